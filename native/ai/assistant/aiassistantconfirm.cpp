// Confirmations of changing tool calls and the UI intents that the page's
// automation overlay plays for view calls and confirmed changes.
#include "ai/assistant/aiassistant.h"

#include <QUuid>

namespace tessary::ai {

namespace {

// A revision read from a host answer: a whole number of 0 or more, else -1.
qint64 revisionOf(const QVariantMap &map)
{
    const QVariant value = map.value(QStringLiteral("revision"));
    bool ok = false;
    const qint64 revision = value.toLongLong(&ok);
    // QVariant would convert the string "7" to 7 and true to 1, so the type is checked besides the
    // conversion. A missing revision is invalid and also gives -1.
    if (!ok || !value.isValid() || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return -1;
    return revision >= 0 ? revision : -1;
}

// Restores toolExecuting when the operation that set it ends.
class ExecutingScope
{
public:
    explicit ExecutingScope(bool &flag)
        : m_flag(flag)
        , m_previous(flag)
    {
        m_flag = true;
    }
    // Puts back the earlier value and not plain false, so an inner scope would not clear the flag
    // while an outer one is still running.
    ~ExecutingScope() { m_flag = m_previous; }
    // A copy would restore the flag a second time, at the wrong moment.
    ExecutingScope(const ExecutingScope &) = delete;
    ExecutingScope &operator=(const ExecutingScope &) = delete;

private:
    // Held by reference, so the flag has to outlive the scope.
    bool &m_flag;
    bool m_previous;
};

} // namespace

// Decides whether a change is played through the page's controls or run directly. Without
// automation or an intent name it is run directly. Otherwise any one of three reasons is enough:
// with the simulation setting off, requiresUiIntent or a non-empty uiDrawing still sends it to the
// page.
bool AiAssistant::usesControlEvents(const QVariantMap &map) const
{
    if (!m_uiAutomationEnabled || map.value(QStringLiteral("uiIntent")).toString().isEmpty())
        return false;
    return m_simulateHumanOperations || map.value(QStringLiteral("requiresUiIntent")).toBool()
        || !map.value(QStringLiteral("uiDrawing")).toMap().isEmpty();
}

// Turns a tool's answer into a question for the user; the change has not been made yet. The
// revision is kept with the question and handed back on execution, which ties the user's consent
// to the state it was given for. An answer without a usable revision ends the call with an error.
void AiAssistant::requestConfirmation(
    const PendingToolCall &call, const QVariantMap &arguments, const QVariantMap &result)
{
    const qint64 revision = revisionOf(result);
    if (revision < 0) {
        applyToolResult(errorResult(QStringLiteral("missing_confirmation_revision")), {});
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pendingConfirmation = { { QStringLiteral("id"), id }, { QStringLiteral("name"), call.name },
        { QStringLiteral("arguments"), arguments }, { QStringLiteral("revision"), revision },
        { QStringLiteral("actionId"), result.value(QStringLiteral("actionId")).toString() },
        { QStringLiteral("uiIntent"), result.value(QStringLiteral("uiIntent")).toString() } };
    // Copied only when present. requiresUiIntent and uiDrawing must come along, because
    // usesControlEvents is asked again with this map at confirmation and would otherwise choose
    // another route than the card showed.
    for (const QString &key : { QStringLiteral("uiAttribute"), QStringLiteral("uiTemplate"), QStringLiteral("uiStyle"),
             QStringLiteral("uiDrawing"), QStringLiteral("requiresUiIntent"), QStringLiteral("summaryToken") }) {
        if (result.contains(key))
            m_pendingConfirmation.insert(key, result.value(key));
    }
    // The title comes from the answer, then from the tool's definition, and last from the bare
    // tool name, so the card is not left without a heading.
    QString title = result.value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        title = toolDefinition(call.name).value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        title = call.name;
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("state"), QStringLiteral("awaiting_confirmation") },
            { QStringLiteral("confirmationId"), id }, { QStringLiteral("title"), title },
            { QStringLiteral("summary"), result.value(QStringLiteral("summary")).toString() },
            { QStringLiteral("execution"),
                usesControlEvents(result) ? QStringLiteral("control_events") : QStringLiteral("confirmed_command") },
            { QStringLiteral("animate"), m_simulateHumanOperations },
            { QStringLiteral("destructive"), result.value(QStringLiteral("destructive")).toBool() } });
    // The waiting card must be stored before the user is asked. If the save is refused, the
    // remaining calls are cancelled, the run ends in error and no request is emitted.
    if (!saveConversation()) {
        cancelRemainingTools(QStringLiteral("storage_error"));
        finishRun(QStringLiteral("error"));
        return;
    }
    setRunState(QStringLiteral("awaiting_confirmation"));
    emit toolConfirmationChanged();
    emit toolConfirmationRequested(id, call.name, arguments, result.value(QStringLiteral("summary")).toString());
}

// An empty token is turned away first: a confirmation without summaryToken also reads as an empty
// string, and the two would match.
void AiAssistant::onToolCardSummaryChanged(const QString &token, const QString &summary)
{
    // Only the card still waiting for the answer it was built for: one
    // confirmed, refused or replaced meanwhile keeps what it said.
    if (token.isEmpty() || m_toolExecuting
        || token != m_pendingConfirmation.value(QStringLiteral("summaryToken")).toString())
        return;
    // Calls run one at a time, so m_nextToolIndex still points at the waiting card.
    updateToolCard(m_nextToolIndex, { { QStringLiteral("summary"), summary } });
}

// Returns true once the confirmation is accepted, which does not mean the change succeeded; that
// is told by the tool result. A second click with the same id gets false, because the pending map
// is already cleared.
bool AiAssistant::confirmTool(const QString &confirmationId)
{
    if (!m_busy || m_toolExecuting || confirmationId.isEmpty()
        || confirmationId != m_pendingConfirmation.value(QStringLiteral("id")).toString())
        return false;
    // While this is set, stopGenerating postpones itself, and other confirmations, rejections and
    // intent answers are refused.
    ExecutingScope executing(m_toolExecuting);
    // Copied before clearing, since the rest of the method needs the values, while listeners of
    // the signal must already see that nothing is pending.
    const QVariantMap confirmation = m_pendingConfirmation;
    m_pendingConfirmation.clear();
    emit toolConfirmationChanged();
    setRunState(QStringLiteral("executing"));
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("state"), QStringLiteral("running") }, { QStringLiteral("confirmationId"), QString() } });
    // Asked again because automation or the simulation setting may have changed while the card
    // waited; the card is then corrected to the route really taken.
    const bool controlEvents = usesControlEvents(confirmation);
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("execution"),
              controlEvents ? QStringLiteral("control_events") : QStringLiteral("confirmed_command") },
            { QStringLiteral("animate"), m_simulateHumanOperations } });
    // On this route nothing has been executed when the method returns; the call stays open until
    // completeUiIntent brings the page's answer.
    if (controlEvents) {
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_pendingUiIntent = confirmation;
        m_pendingUiIntent.insert(QStringLiteral("requestId"), requestId);
        m_pendingUiIntent.insert(QStringLiteral("animate"), m_simulateHumanOperations);
        announceUiIntent(requestId);
        return true;
    }
    const QVariantMap result = m_toolPort->executeTool(confirmation.value(QStringLiteral("name")).toString(),
        confirmation.value(QStringLiteral("arguments")).toMap(), true,
        confirmation.value(QStringLiteral("revision")).toLongLong());
    if (result.value(QStringLiteral("ok")).toBool())
        m_roundRevision = result.value(QStringLiteral("revision")).toLongLong();
    // A change that only started a background job leaves the call open until the job ends; any
    // other result closes it now.
    if (!awaitStartedJob(result))
        applyToolResult(result, {});
    return true;
}

void AiAssistant::rejectTool(const QString &confirmationId)
{
    if (!m_busy || m_toolExecuting || confirmationId.isEmpty()
        || confirmationId != m_pendingConfirmation.value(QStringLiteral("id")).toString())
        return;
    m_pendingConfirmation.clear();
    // Set before the result is applied, so the refusal is already in force when the task goes on
    // to its next call. The message tells the model not to ask again or try another tool.
    m_writesRejected = true;
    emit toolConfirmationChanged();
    applyToolResult({ { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("user_rejected") },
                        { QStringLiteral("message"),
                            QStringLiteral("用户已拒绝，本次任务剩余写操作不执行；不要重新申请或换工具绕过。") } },
        QStringLiteral("rejected"));
}

// View operations go to the page without a confirmation. Automation, an intent name, an action id
// and a valid revision are all needed, or the call ends with ui_intent_unavailable. The simulation
// setting does not choose the route here; it only sets animate.
void AiAssistant::raiseViewIntent(const PendingToolCall &call, const QVariantMap &arguments, const QVariantMap &result)
{
    const qint64 revision = revisionOf(result);
    if (!m_uiAutomationEnabled || result.value(QStringLiteral("uiIntent")).toString().isEmpty()
        || result.value(QStringLiteral("actionId")).toString().isEmpty() || revision < 0) {
        applyToolResult(errorResult(QStringLiteral("ui_intent_unavailable")), {});
        return;
    }
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pendingUiIntent = { { QStringLiteral("requestId"), requestId }, { QStringLiteral("name"), call.name },
        { QStringLiteral("arguments"), arguments }, { QStringLiteral("revision"), revision },
        { QStringLiteral("actionId"), result.value(QStringLiteral("actionId")).toString() },
        { QStringLiteral("uiIntent"), result.value(QStringLiteral("uiIntent")).toString() },
        { QStringLiteral("uiAction"), result.value(QStringLiteral("uiAction")) },
        { QStringLiteral("animate"), m_simulateHumanOperations }, { QStringLiteral("viewOnly"), true } };
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("title"), result.value(QStringLiteral("title")).toString() },
            { QStringLiteral("execution"), QStringLiteral("control_events") },
            { QStringLiteral("animate"), m_simulateHumanOperations } });
    announceUiIntent(requestId);
}

void AiAssistant::announceUiIntent(const QString &requestId)
{
    // The zero delay lets the caller return first. In confirmTool that also ends its
    // ExecutingScope; a page that answered inside the signal would otherwise find m_toolExecuting
    // set and its completeUiIntent would be ignored. The context is looked up again on firing, so
    // an intent dropped meanwhile is not announced.
    QTimer::singleShot(0, this, [this, requestId] {
        const QVariantMap context = uiIntentContext(requestId);
        if (context.isEmpty())
            return;
        emit uiIntentRequested(requestId, context.value(QStringLiteral("uiIntent")).toString(),
            context.value(QStringLiteral("name")).toString(), context.value(QStringLiteral("arguments")).toMap());
    });
}

// An empty map means that the request is no longer current, so a page can check this before it
// acts.
QVariantMap AiAssistant::uiIntentContext(const QString &requestId) const
{
    if (!m_busy || requestId.isEmpty() || requestId != m_pendingUiIntent.value(QStringLiteral("requestId")).toString())
        return {};
    return m_pendingUiIntent;
}

// The page's answer counts once, and only for the current request: the intent is cleared at the
// start, so a repeated id no longer matches.
void AiAssistant::completeUiIntent(const QString &requestId, const QVariantMap &result)
{
    if (!m_busy || m_toolExecuting || requestId.isEmpty()
        || requestId != m_pendingUiIntent.value(QStringLiteral("requestId")).toString())
        return;
    ExecutingScope executing(m_toolExecuting);
    const QVariantMap intent = m_pendingUiIntent;
    m_pendingUiIntent.clear();
    QVariantMap recorded = result;
    if (result.isEmpty()) {
        recorded = errorResult(QStringLiteral("ui_command_not_submitted"));
    } else if (result.value(QStringLiteral("ok")).toBool()) {
        // Success is believed only if the page names the very command that was asked for and gives
        // the new revision. If actionId is "a" and the page reports ok for "b", an error is
        // recorded and m_roundRevision stays. An answer that is not ok is passed on as it came.
        if (result.value(QStringLiteral("command")).toString() == intent.value(QStringLiteral("actionId")).toString()
            && result.contains(QStringLiteral("revision")))
            m_roundRevision = result.value(QStringLiteral("revision")).toLongLong();
        else
            recorded = errorResult(QStringLiteral("ui_command_not_submitted"));
    }
    if (!awaitStartedJob(recorded))
        applyToolResult(recorded, {});
}

} // namespace tessary::ai
