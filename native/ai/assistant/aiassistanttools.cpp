// The tool-call loop: the calls of a finished reply become tool cards, run
// one at a time through the tool port, and each result goes back to the
// model as a tool message; the local plan tool is answered here.
#include "ai/assistant/aiassistant.h"
#include "ai/assistant/aitooltexts.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace tessary::ai {

namespace {

// Serves as round id and as the token by which a late callback is recognised as stale.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// After one of these codes applyToolResult stops the whole round instead of letting the next call
// run against a state that may no longer match.
const QStringList kRecoveryCodes { QStringLiteral("ui_intent_unavailable"), QStringLiteral("ui_intent_cancelled"),
    QStringLiteral("ui_input_rejected"), QStringLiteral("ui_command_mismatch"),
    QStringLiteral("ui_command_not_submitted"), QStringLiteral("revision_conflict"),
    QStringLiteral("drawing_view_changed"), QStringLiteral("drawing_draft_changed"),
    QStringLiteral("drawing_point_outside_view") };

const QString kUpdateHint = QStringLiteral("每项只能包含 id、key、value，id 用 items[].id，key 用 fields[].key。");

// The four rewrites of failure summaries whose codes carry a detail.
QString rewriteSummary(const QString &summary)
{
    // "invalid_update_item:2:bad:key" is split into index 2, shown to the user as item 3, and the
    // detail "bad:key", whose own colons are put back by the join. Without a usable index the
    // sentence leaves the number out.
    if (summary.startsWith(QLatin1String("invalid_update_item:"))) {
        const QStringList parts = summary.split(QLatin1Char(':'));
        bool valid = false;
        const int n = parts.value(1).toInt(&valid, 10);
        if (valid && n >= 0)
            return QStringLiteral("updates 第 %1 项结构错误（%2）；")
                       .arg(n + 1)
                       .arg(parts.mid(2).join(QLatin1Char(':')))
                + kUpdateHint;
        return QStringLiteral("updates 项结构错误；") + kUpdateHint;
    }
    // Must stand before the general invalid_argument case below, which would match the same text.
    // The prefix "invalid_argument:" is 17 characters long, so "updates[0].key" remains as the
    // detail.
    if (summary.startsWith(QLatin1String("invalid_argument:updates[")))
        return QStringLiteral("属性单元格参数结构错误（%1）；").arg(summary.mid(17)) + kUpdateHint;
    const QString random = QStringLiteral("invalid_random_generator:");
    if (summary.startsWith(random))
        return QStringLiteral(
            "随机生成器参数错误（%1）；只能使用 type、min、max、decimals、length、prefix、from、to、seed。")
            .arg(summary.mid(random.size()));
    const QString expression = QStringLiteral("invalid_expression:");
    if (summary.startsWith(expression))
        return QStringLiteral("属性条件表达式无效（%1）；请检查字段括号、比较运算符、AND/OR 和字符串引号。")
            .arg(summary.mid(expression.size()));
    // An argument the call got wrong, named in words where it has a name the
    // user knows.
    static const QHash<QString, QString> argumentNames { { QStringLiteral("layerId"), QStringLiteral("图层") },
        { QStringLiteral("groupId"), QStringLiteral("分组") }, { QStringLiteral("id"), QStringLiteral("对象") },
        { QStringLiteral("key"), QStringLiteral("字段") }, { QStringLiteral("value"), QStringLiteral("值") },
        { QStringLiteral("name"), QStringLiteral("名称") }, { QStringLiteral("type"), QStringLiteral("类型") },
        { QStringLiteral("start"), QStringLiteral("起始行") }, { QStringLiteral("end"), QStringLiteral("结束行") },
        { QStringLiteral("expression"), QStringLiteral("条件") },
        { QStringLiteral("mode"), QStringLiteral("选择方式") },
        { QStringLiteral("generator"), QStringLiteral("随机生成器") },
        { QStringLiteral("direction"), QStringLiteral("排序方向") },
        { QStringLiteral("style"), QStringLiteral("样式") }, { QStringLiteral("symbol"), QStringLiteral("符号") },
        { QStringLiteral("scope"), QStringLiteral("范围") }, { QStringLiteral("path"), QStringLiteral("源文件") },
        { QStringLiteral("destination"), QStringLiteral("保存位置") },
        { QStringLiteral("format"), QStringLiteral("输出格式") },
        { QStringLiteral("targetCrs"), QStringLiteral("目标坐标系") } };
    // "missing_argument:layerId" is shown with the word for layer; an argument that is not in the
    // table appears under its own name.
    for (const auto &[prefix, sentence] :
        { std::pair { QStringLiteral("invalid_argument:"), QStringLiteral("参数“%1”的值无效，本次未执行。") },
            std::pair { QStringLiteral("missing_argument:"), QStringLiteral("缺少参数“%1”，本次未执行。") },
            std::pair { QStringLiteral("unknown_argument:"), QStringLiteral("此操作不接受参数“%1”，本次未执行。") } }) {
        if (summary.startsWith(prefix)) {
            const QString argument = summary.mid(prefix.size());
            return sentence.arg(argumentNames.value(argument, argument));
        }
    }
    // A summary with none of these prefixes, such as one already translated, passes unchanged.
    return summary;
}

} // namespace

// Map keys come out sorted, so the same arguments give the same text whatever order the model
// wrote them in. The keys of m_failedCallCounts rely on this.
QString AiAssistant::compactJson(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// Failures decided here have the same ok/error shape that applyToolResult reads from the tool
// port's results.
QVariantMap AiAssistant::errorResult(const QString &code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code } };
}

// A result without "ok" counts as failed, but only the listed codes call for recovery.
bool AiAssistant::requiresRecovery(const QVariantMap &result)
{
    return !result.value(QStringLiteral("ok")).toBool()
        && kRecoveryCodes.contains(result.value(QStringLiteral("error")).toString());
}

// Searches only the tools held for the current request. An empty map means the tool was not
// offered, which processNextTool answers as unknown. If a name occurs twice, the later definition
// wins.
QVariantMap AiAssistant::toolDefinition(const QString &name) const
{
    QVariantMap found;
    for (const QVariant &entry : m_requestTools) {
        const QVariantMap definition = entry.toMap();
        if (definition.value(QStringLiteral("name")).toString() == name)
            found = definition;
    }
    return found;
}

// Falls back from the request's tools to the port's agent list, then to the bare name, so the
// result is empty only when the name is.
QString AiAssistant::toolTitle(const QString &name)
{
    QString title = toolDefinition(name).value(QStringLiteral("title")).toString();
    if (title.isEmpty() && m_toolPort) {
        const QVariantList all = m_toolPort->toolDefinitions(QStringLiteral("agent"));
        for (const QVariant &entry : all) {
            const QVariantMap known = entry.toMap();
            if (known.value(QStringLiteral("name")).toString() == name)
                title = known.value(QStringLiteral("title")).toString();
        }
    }
    return title.isEmpty() ? name : title;
}

// Checks the whole round before touching the conversation, then attaches the calls and their cards
// to the last message and saves. Returns false when there is nothing to run or the round was
// refused; a refusal has already ended the run.
bool AiAssistant::beginToolCalls()
{
    if (m_streamedToolCalls.isEmpty())
        return false;
    const auto refuse = [this](const QString &text) {
        setError(text);
        m_streamedToolCalls.clear();
        removeEmptyAssistantMessage();
        finishRun(QStringLiteral("error"));
        return false;
    };
    // Ids pair each result with its call, so they must be unique within the reply and across the
    // earlier rounds of the task. The round's ids join the task's set only after all have passed.
    QSet<QString> roundIds;
    for (const PendingToolCall &call : std::as_const(m_streamedToolCalls)) {
        if (call.id.isEmpty() || call.name.isEmpty() || roundIds.contains(call.id)
            || m_taskToolCallIds.contains(call.id))
            return refuse(QStringLiteral("模型返回了缺失或重复的工具调用标识，未执行本轮工具"));
        roundIds.insert(call.id);
    }
    m_taskToolCallIds.unite(roundIds);
    // The counters are raised before the test, so the round that exactly reaches a limit still
    // runs. The budget is judged for the round as a whole: with three calls left and four
    // requested, none of the four is run.
    ++m_taskRounds;
    m_taskToolCalls += int(m_streamedToolCalls.size());
    if (m_taskRounds > kMaxRounds || m_taskToolCalls > kMaxTaskToolCalls)
        return refuse(QStringLiteral("已达到本次任务的工具预算，已停止；可核对现有结果后继续提问"));

    // Two views of the same calls: toolCalls is the form the model's protocol uses, cards the form
    // the user sees. Both keep the order of m_streamedToolCalls, because updateToolCard finds a
    // card by the call's index.
    QVariantList toolCalls;
    QVariantList cards;
    for (const PendingToolCall &call : std::as_const(m_streamedToolCalls)) {
        toolCalls.append(
            QVariantMap { { QStringLiteral("id"), call.id }, { QStringLiteral("type"), QStringLiteral("function") },
                { QStringLiteral("function"),
                    QVariantMap { { QStringLiteral("name"), call.name },
                        { QStringLiteral("arguments"), call.argumentsText } } } });
        cards.append(QVariantMap { { QStringLiteral("id"), call.id }, { QStringLiteral("name"), call.name },
            { QStringLiteral("title"), call.name }, { QStringLiteral("argumentsText"), call.argumentsText },
            { QStringLiteral("state"), QStringLiteral("pending") } });
    }
    // The last message takes this id. updateToolCard and updateAgentPlan find the message by it,
    // and delayed callbacks compare it to learn whether their round still runs.
    m_toolRoundId = newId();
    QVariantMap last = m_messages.isEmpty() ? QVariantMap() : m_messages.last().toMap();
    last.insert(QStringLiteral("id"), m_toolRoundId);
    last.insert(QStringLiteral("streaming"), false);
    last.insert(QStringLiteral("reasoningCollapsed"), true);
    last.insert(QStringLiteral("tool_calls"), toolCalls);
    last.insert(QStringLiteral("toolCards"), cards);
    if (m_messages.isEmpty())
        m_messages.append(last);
    else
        m_messages.last() = last;
    m_conversationDirty = true;
    m_nextToolIndex = 0;
    emit messagesChanged();
    // The first tool is scheduled only once the round is saved. If saving fails, no tool has run,
    // and each call is answered with storage_error.
    saveRoundThen([this] { scheduleNextTool(); },
        [this] {
            cancelRemainingTools(QStringLiteral("storage_error"));
            finishRun(QStringLiteral("error"));
        });
    return true;
}

// Going through the event loop keeps a long round from nesting one tool inside another and lets a
// stop come in between. A timer left over from an earlier round finds a different or empty id and
// does nothing.
void AiAssistant::scheduleNextTool()
{
    const QString round = m_toolRoundId;
    QTimer::singleShot(0, this, [this, round] {
        if (m_toolRoundId == round)
            processNextTool();
    });
}

// Takes the call at m_nextToolIndex through its checks and runs it. A refused call is not an error
// of the run: it goes to applyToolResult like any other failure, so the model reads the reason and
// the next call gets its turn.
void AiAssistant::processNextTool()
{
    // An open confirmation, view intent, asynchronous answer or save blocks the round, so two
    // calls never overlap. Whatever closes such a wait must also move the round on.
    if (!m_busy || m_toolRoundId.isEmpty() || !m_pendingConfirmation.isEmpty() || m_toolExecuting
        || !m_asyncToolToken.isEmpty() || !m_pendingUiIntent.isEmpty() || m_awaitedRoundSave != 0)
        return;
    // Every call has its result. Once they are saved, the round id is cleared, which makes late
    // callbacks stale, and an empty assistant message is appended before the model is asked again.
    if (m_nextToolIndex >= m_streamedToolCalls.size()) {
        saveRoundThen(
            [this] {
                m_toolRoundId.clear();
                appendMessage(emptyReply());
                startModelRound();
            },
            [this] { finishRun(QStringLiteral("error")); });
        return;
    }
    const PendingToolCall call = m_streamedToolCalls.at(m_nextToolIndex);
    const QVariantMap definition = toolDefinition(call.name);
    if (definition.isEmpty()) {
        // A tool of the other mode (a change asked for in ask mode) is
        // refused under the title it shows there, not its internal name.
        updateToolCard(m_nextToolIndex, { { QStringLiteral("title"), toolTitle(call.name) } });
        applyToolResult(errorResult(QStringLiteral("unknown_or_unavailable_tool")), {});
        return;
    }
    QJsonParseError parseError;
    // The assembled text is parsed here for the first time. Empty text, broken JSON and a
    // top-level array are all refused, since a tool takes named arguments.
    const QJsonDocument parsed = QJsonDocument::fromJson(call.argumentsText.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !parsed.isObject()) {
        applyToolResult(errorResult(QStringLiteral("invalid_json_arguments")), {});
        return;
    }
    const QVariantMap arguments = parsed.object().toVariantMap();
    // A flag missing from the definition reads as false, so a tool that declares neither is
    // treated as one that changes data.
    const bool readOnly = definition.value(QStringLiteral("readOnly")).toBool();
    const bool viewOnly = definition.value(QStringLiteral("viewOnly")).toBool();
    const QString title = definition.value(QStringLiteral("title")).toString();
    // Only the card gets the title and the indented arguments; the message's tool_calls keep the
    // text exactly as the model sent it.
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("title"), title.isEmpty() ? call.name : title }, { QStringLiteral("readOnly"), readOnly },
            { QStringLiteral("viewOnly"), viewOnly },
            { QStringLiteral("argumentsText"),
                QString::fromUtf8(QJsonDocument(parsed.object()).toJson(QJsonDocument::Indented)).trimmed() } });
    // Two failures with the same tool and arguments are allowed; the third attempt is refused
    // without running. Any change in the arguments makes a new key and starts from zero.
    if (m_failedCallCounts.value(call.name + compactJson(arguments)) >= 2) {
        applyToolResult(errorResult(QStringLiteral("repeated_failed_call")), {});
        return;
    }
    const bool changing = !readOnly && !viewOnly;
    // Once changes are marked as rejected, further changing calls are answered without being run,
    // while reading and view tools carry on.
    if (changing && m_writesRejected) {
        applyToolResult(errorResult(QStringLiteral("user_rejected")), QStringLiteral("rejected"));
        return;
    }
    // Being offered in the request is not enough: a changing tool also needs agent mode at the
    // moment it runs.
    if (changing && m_assistantMode != QLatin1String("agent")) {
        applyToolResult(errorResult(QStringLiteral("agent_mode_required")), {});
        return;
    }
    setRunState(QStringLiteral("executing"));
    updateToolCard(m_nextToolIndex, { { QStringLiteral("state"), QStringLiteral("running") } });
    emit toolCallStarted(call.id, call.name, arguments);

    const QString round = m_toolRoundId;
    // The plan tool touches only the conversation and is answered here. A reading tool is sent -1
    // in place of a revision, the others the round's revision.
    const QVariantMap result = call.name == QLatin1String("agent_update_plan")
        ? updateAgentPlan(arguments)
        : m_toolPort->executeTool(call.name, arguments, false, readOnly ? -1 : m_roundRevision);
    // Both tests are needed: after a stop a new run may have set m_busy again, but under another
    // round id.
    if (!m_busy || m_toolRoundId != round)
        return; // stopped while the call ran
    // Three kinds of result leave the call open, and each is accepted only from its own kind of
    // tool. A reading tool that asks for confirmation, for example, falls through and its result
    // is applied as it stands.
    if (readOnly && result.value(QStringLiteral("requiresAsync")).toBool()) {
        const QString token = newId();
        // Set before the request goes out, so that an answer delivered during the call itself is
        // already recognised.
        m_asyncToolToken = token;
        m_toolPort->executeToolAsync(this, call.name, arguments, [this, token, round](const QVariantMap &answer) {
            if (!m_busy || m_asyncToolToken != token || m_toolRoundId != round)
                return;
            // The token must go before the result is applied, because processNextTool does nothing
            // while one is set.
            m_asyncToolToken.clear();
            applyToolResult(answer, {});
        });
    } else if (viewOnly && result.value(QStringLiteral("requiresUiIntent")).toBool()) {
        raiseViewIntent(call, arguments, result);
    } else if (!readOnly && result.value(QStringLiteral("requiresConfirmation")).toBool()) {
        requestConfirmation(call, arguments, result);
    } else {
        applyToolResult(result, {});
    }
}

// Prefers the result's own message. Without one, a success with 12 entries in "items" reads "已读取
// 12 项", and a failure starts from its error code, which the steps below put into words.
QString AiAssistant::resultSummary(const QVariantMap &result)
{
    const bool ok = result.value(QStringLiteral("ok")).toBool();
    QString summary = result.value(QStringLiteral("message")).toString();
    if (summary.isEmpty()) {
        if (ok)
            summary = result.contains(QStringLiteral("items"))
                ? QStringLiteral("已读取 %1 项").arg(result.value(QStringLiteral("items")).toList().size())
                : QStringLiteral("执行成功");
        else
            summary = result.value(QStringLiteral("error")).toString();
    }
    if (ok)
        return summary;
    // A text the table does not know stays a raw code, and rewriteSummary at the end can still
    // recognise its prefix.
    const QString tableText = toolErrorText(summary);
    if (!tableText.isEmpty())
        summary = tableText;
    if (result.contains(QStringLiteral("reason"))) {
        const QString reason = result.value(QStringLiteral("reason")).toString();
        const QString reasonText = toolReasonText(reason);
        summary
            += QStringLiteral(" 原因：%1；步骤：%2。")
                   .arg(reasonText.isEmpty() ? reason : reasonText, result.value(QStringLiteral("phase")).toString());
    }
    return rewriteSummary(summary);
}

// Closes the current call: card, tool message, failure count and index, in that order, then either
// stops the round for recovery or saves and schedules the next call. An empty cardState lets "ok"
// choose between succeeded and failed.
void AiAssistant::applyToolResult(QVariantMap result, const QString &cardState)
{
    if (m_nextToolIndex >= m_streamedToolCalls.size())
        return;
    const PendingToolCall call = m_streamedToolCalls.at(m_nextToolIndex);
    // The size is that of the compact JSON in UTF-8 bytes, the text the model would receive. An
    // oversized result keeps ok, revision and error, so a change that succeeded is still reported
    // as done; a key it lacked becomes null.
    if (compactJson(result).toUtf8().size() > kMaxToolResultBytes) {
        const auto valueOf = [&result](const QString &key) { return result.value(key, QVariant::fromValue(nullptr)); };
        result = QVariantMap { { QStringLiteral("ok"), valueOf(QStringLiteral("ok")) },
            { QStringLiteral("revision"), valueOf(QStringLiteral("revision")) },
            { QStringLiteral("error"), valueOf(QStringLiteral("error")) }, { QStringLiteral("truncated"), true },
            { QStringLiteral("message"), QStringLiteral("工具结果超过 32 KiB，请缩小分页或查询范围") } };
    }
    const bool ok = result.value(QStringLiteral("ok")).toBool();
    const QString summary = resultSummary(result);
    const QString text = compactJson(result);
    // The card's summary is cut to 500 UTF-16 units, but resultText holds the same full text the
    // model gets. Clearing confirmationId detaches the card from a confirmation that has been
    // settled.
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("state"),
              cardState.isEmpty() ? (ok ? QStringLiteral("succeeded") : QStringLiteral("failed")) : cardState },
            { QStringLiteral("confirmationId"), QString() }, { QStringLiteral("resultSummary"), summary.left(500) },
            { QStringLiteral("resultText"), text } });
    appendMessage({ { QStringLiteral("role"), QStringLiteral("tool") }, { QStringLiteral("tool_call_id"), call.id },
        { QStringLiteral("content"), text } });
    if (!ok) {
        // This key has to match the one processNextTool looks up, so the arguments are parsed and
        // written out again rather than used raw. Arguments that do not parse count under an empty
        // object.
        const QJsonObject arguments = QJsonDocument::fromJson(call.argumentsText.toUtf8()).object();
        ++m_failedCallCounts[call.name + compactJson(arguments.toVariantMap())];
    }
    // Advanced before the recovery branch, so that cancelRemainingTools starts at the next call
    // and does not answer this one twice.
    ++m_nextToolIndex;
    emit toolCallFinished(call.id, call.name, result, !ok);

    if (requiresRecovery(result)) {
        // Both counts must be taken before cancelRemainingTools, which clears the round id and
        // moves the index to the end. With five calls, two successes and a failure on the third,
        // the message reports 2 succeeded and 5 - 3 = 2 not executed.
        int succeeded = 0;
        for (const QVariant &entry : std::as_const(m_messages)) {
            const QVariantMap message = entry.toMap();
            if (message.value(QStringLiteral("id")).toString() != m_toolRoundId)
                continue;
            for (const QVariant &card : message.value(QStringLiteral("toolCards")).toList())
                succeeded += card.toMap().value(QStringLiteral("state")).toString() == QLatin1String("succeeded");
            break;
        }
        const int notExecuted = int(m_streamedToolCalls.size()) - m_nextToolIndex;
        cancelRemainingTools(QStringLiteral("recovery_required"));
        appendMessage({ { QStringLiteral("role"), QStringLiteral("assistant") },
            { QStringLiteral("content"),
                QStringLiteral("本轮操作已停止：%1 项成功，1 项失败，%2 项未执行。已成功的修改保留。%3 "
                               "恢复操作前请继续对话，先重新查询实际数据和版本，再确认剩余修改。")
                    .arg(succeeded)
                    .arg(notExecuted)
                    .arg(summary) } });
        // Saved at once rather than later, because the run's final state depends on whether the
        // save worked.
        finishRun(saveConversation() ? QStringLiteral("needs_attention") : QStringLiteral("error"));
        return;
    }
    // The next call waits until this result is stored, so a storage failure stops the round before
    // anything more is changed.
    saveRoundThen([this] { scheduleNextTool(); },
        [this] {
            cancelRemainingTools(QStringLiteral("storage_error"));
            finishRun(QStringLiteral("error"));
        });
}

// Handles a result that only says a background job was started: ok, a true "pending" and a job id.
// Returns false, with nothing changed, for any other result. True means the call stays open and
// the job's final answer will be applied to it.
bool AiAssistant::awaitStartedJob(const QVariantMap &result)
{
    const QVariantMap value = result.value(QStringLiteral("value")).toMap();
    if (!result.value(QStringLiteral("ok")).toBool() || !value.value(QStringLiteral("pending")).toBool()
        || value.value(QStringLiteral("jobId")).toString().isEmpty() || m_nextToolIndex >= m_streamedToolCalls.size())
        return false;
    // The start is no outcome: a card that turned green here, and a model
    // told "ok", would both stand for a job that may yet fail.
    const QString token = newId();
    const QString round = m_toolRoundId;
    // The token holds processNextTool back until the job ends, and m_awaitingJob lets
    // cancelRemainingTools tell a running job from an ordinary asynchronous read.
    m_asyncToolToken = token;
    m_awaitingJob = true;
    updateToolCard(m_nextToolIndex,
        { { QStringLiteral("state"), QStringLiteral("running") },
            { QStringLiteral("resultSummary"), QStringLiteral("已在后台开始，正在等待任务结束…") } });
    m_toolPort->awaitToolJob(
        this, m_streamedToolCalls.at(m_nextToolIndex).name, result, [this, token, round](const QVariantMap &answer) {
            if (!m_busy || m_asyncToolToken != token || m_toolRoundId != round)
                return;
            m_asyncToolToken.clear();
            m_awaitingJob = false;
            // A job that succeeded may have moved the revision on. Later changing calls of this
            // round must be sent the new one, not the one from before the job.
            if (answer.value(QStringLiteral("ok")).toBool() && answer.contains(QStringLiteral("revision")))
                m_roundRevision = answer.value(QStringLiteral("revision")).toLongLong();
            applyToolResult(answer, {});
        });
    return true;
}

// Closes every open wait, then answers all calls from m_nextToolIndex onwards with the given code.
// Clearing the token and the round id turns callbacks still under way into no-ops.
void AiAssistant::cancelRemainingTools(const QString &code)
{
    // A job already started goes on without the run: its card must not say
    // it never ran.
    const bool jobUnderWay = m_awaitingJob && !m_asyncToolToken.isEmpty();
    m_awaitingJob = false;
    m_asyncToolToken.clear();
    if (!m_pendingUiIntent.isEmpty()) {
        const QString requestId = m_pendingUiIntent.value(QStringLiteral("requestId")).toString();
        // The intent is emptied before the signal, so a handler that looks at it finds none open;
        // the id is read out beforehand for the same reason.
        m_pendingUiIntent.clear();
        emit uiIntentCancelled(requestId);
    }
    m_pendingConfirmation.clear();
    emit toolConfirmationChanged();
    if (m_toolRoundId.isEmpty())
        return;
    // Only the first remaining call can own the running job, because awaitStartedJob leaves the
    // index where it is. The calls after it never started and say so.
    for (bool first = true; m_nextToolIndex < m_streamedToolCalls.size(); first = false) {
        updateToolCard(m_nextToolIndex,
            { { QStringLiteral("state"), QStringLiteral("cancelled") }, { QStringLiteral("confirmationId"), QString() },
                { QStringLiteral("resultSummary"),
                    first && jobUnderWay
                        ? QStringLiteral("已停止等待；后台任务已开始，可能仍在进行，请查询核实实际状态")
                        : QStringLiteral("已停止，未执行") } });
        // Unexecuted calls get a tool message too: the chat protocol expects an answer to each
        // call id before the conversation can go on.
        appendMessage({ { QStringLiteral("role"), QStringLiteral("tool") },
            { QStringLiteral("tool_call_id"), m_streamedToolCalls.at(m_nextToolIndex).id },
            { QStringLiteral("content"), compactJson(errorResult(code)) } });
        ++m_nextToolIndex;
    }
    // Cleared last, since updateToolCard needs the id to find the cards in the loop above.
    m_toolRoundId.clear();
}

// Merges the given fields into one card of the current round; keys not named keep their values.
// Without a round, or with an index outside the cards, nothing changes and no signal is sent.
void AiAssistant::updateToolCard(int index, const QVariantMap &fields)
{
    if (m_toolRoundId.isEmpty())
        return;
    for (QVariant &entry : m_messages) {
        QVariantMap message = entry.toMap();
        if (message.value(QStringLiteral("id")).toString() != m_toolRoundId)
            continue;
        QVariantList cards = message.value(QStringLiteral("toolCards")).toList();
        if (index < 0 || index >= cards.size())
            return;
        QVariantMap card = cards.at(index).toMap();
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            card.insert(it.key(), it.value());
        // toMap and toList return copies, so the change has to be carried back step by step: card
        // into list, list into message, message into m_messages.
        cards[index] = card;
        message.insert(QStringLiteral("toolCards"), cards);
        entry = message;
        m_conversationDirty = true;
        emit messagesChanged();
        return;
    }
}

// The JSON schema offered to the model for its plan. Its limits, 1 to 8 steps and titles of up to
// 160 characters, are checked again in updateAgentPlan, so the two must be changed together.
QVariantMap AiAssistant::planToolDefinition()
{
    const QVariantMap item { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"),
            QVariantMap { { QStringLiteral("title"),
                              QVariantMap { { QStringLiteral("type"), QStringLiteral("string") },
                                  { QStringLiteral("maxLength"), 160 } } },
                { QStringLiteral("status"),
                    QVariantMap { { QStringLiteral("type"), QStringLiteral("string") },
                        { QStringLiteral("enum"),
                            QVariantList { QStringLiteral("pending"), QStringLiteral("in_progress"),
                                QStringLiteral("completed") } } } } } },
        { QStringLiteral("required"), QVariantList { QStringLiteral("title"), QStringLiteral("status") } },
        { QStringLiteral("additionalProperties"), false } };
    const QVariantMap parameters { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"),
            QVariantMap { { QStringLiteral("steps"),
                QVariantMap { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("minItems"), 1 },
                    { QStringLiteral("maxItems"), 8 }, { QStringLiteral("items"), item } } } } },
        { QStringLiteral("required"), QVariantList { QStringLiteral("steps") } },
        { QStringLiteral("additionalProperties"), false } };
    // Marked read-only because it changes no project data; processNextTool therefore runs it
    // outside agent mode and after rejected changes as well.
    return { { QStringLiteral("name"), QStringLiteral("agent_update_plan") },
        { QStringLiteral("title"), QStringLiteral("更新任务计划") }, { QStringLiteral("readOnly"), true },
        { QStringLiteral("description"),
            QStringLiteral("创建或更新用户可见的任务计划。复杂任务先拆解步骤；执行后按真实结果更新状态。只影响对话，不"
                           "修改工程。") },
        { QStringLiteral("parameters"), parameters } };
}

// Checks every step before touching the message, so a refused plan leaves the earlier one in
// place.
QVariantMap AiAssistant::updateAgentPlan(const QVariantMap &arguments)
{
    const QVariant stepsValue = arguments.value(QStringLiteral("steps"));
    const QVariantList steps = stepsValue.toList();
    // "steps" must be the only argument. The type is tested on the value itself, because toList
    // alone would turn a wrong type into an empty or converted list.
    if (arguments.size() != 1 || stepsValue.typeId() != QMetaType::QVariantList || steps.isEmpty() || steps.size() > 8)
        return errorResult(QStringLiteral("invalid_plan"));
    int inProgress = 0;
    for (const QVariant &entry : steps) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return errorResult(QStringLiteral("invalid_plan"));
        const QVariantMap step = entry.toMap();
        const QVariant title = step.value(QStringLiteral("title"));
        const QVariant status = step.value(QStringLiteral("status"));
        // With exactly two fields, both of them strings, an extra or misspelt key is refused, as
        // the schema's additionalProperties demands.
        if (step.size() != 2 || title.typeId() != QMetaType::QString || status.typeId() != QMetaType::QString)
            return errorResult(QStringLiteral("invalid_plan"));
        // Trimming serves the length test only: a title of blanks is refused, while accepted steps
        // are stored as they were sent.
        const QString trimmed = title.toString().trimmed();
        const QString state = status.toString();
        if (trimmed.isEmpty() || trimmed.size() > 160
            || (state != QLatin1String("pending") && state != QLatin1String("in_progress")
                && state != QLatin1String("completed")))
            return errorResult(QStringLiteral("invalid_plan"));
        inProgress += state == QLatin1String("in_progress");
    }
    // Having no step in progress is allowed, as in a plan just drawn up or fully completed.
    if (inProgress > 1)
        return errorResult(QStringLiteral("only_one_step_in_progress"));
    for (QVariant &entry : m_messages) {
        QVariantMap message = entry.toMap();
        if (message.value(QStringLiteral("id")).toString() != m_toolRoundId)
            continue;
        // The new steps replace the whole plan of this round's message; nothing is merged, so the
        // model has to send the complete list each time.
        message.insert(QStringLiteral("plan"), steps);
        entry = message;
        m_conversationDirty = true;
        emit messagesChanged();
        break;
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("message"), QStringLiteral("任务计划已更新") } };
}

} // namespace tessary::ai
