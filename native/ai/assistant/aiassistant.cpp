/*
 * Sets the assistant up around its three ports, guards its settings and closes a running task when
 * it is stopped. Model output comes in through the client's signals: chunks go to the stream code,
 * and the final response is stored before the same drain that the timer drives is run once more.
 * Edits to m_messages are followed by messagesChanged, which brings the list model for QML into
 * line. The setters emit only on a real change. Stopping is the shared way out for the user, a
 * change of host and destruction, and it has to wait while a tool is executing.
 */
#include "ai/assistant/aiassistant.h"

#include "ai/client/aiendpoint.h"
#include "ai/client/aimodelclient.h"
#include "ai/keys/aikeystore.h"
#include "ai/keys/aikeytasks.h"
#include "ai/store/aiconversationstore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSettings>

namespace tessary::ai {

namespace {

// These keys name values already in users' settings; renaming one makes the stored choice fall
// back to its default.
const QString kModelKey = QStringLiteral("AiAssistant/model");
const QString kSimulateKey = QStringLiteral("AiAssistant/simulateHumanOperations");
const QString kDefaultModel = QStringLiteral("deepseek-flash");

} // namespace

AiAssistant::AiAssistant(QObject *parent)
    : AiAssistant(nullptr, nullptr, nullptr, parent)
{
}

AiAssistant::AiAssistant(AiModelClientPort *client, AiConversationStorePort *store, AiToolPort *tools, QObject *parent)
    : QObject(parent)
{
    initialise(client, store, tools);
}

// A null port means the assistant makes its own, while an injected client or store stays the
// caller's property and has to outlive this object. Both constructors end up here, so the
// connections are made once.
void AiAssistant::initialise(AiModelClientPort *client, AiConversationStorePort *store, AiToolPort *tools)
{
    m_endpoint = chatCompletionsEndpoint();
    if (client) {
        m_client = client;
    } else {
        m_client = new AiModelClient(this);
        m_ownsClient = true;
    }
    if (store) {
        m_store = store;
    } else {
        m_ownedStore = std::make_unique<AiConversationStore>();
        m_store = m_ownedStore.get();
    }
    // The built-in tool port is a member, so nothing is allocated or freed for it. setToolHost
    // later compares against its address to tell whether the port was injected.
    m_toolPort = tools ? tools : &m_legacyToolPort;

    // This is connected first, so the model is synchronised before slots connected later see the
    // same signal. Code that changes m_messages must emit messagesChanged, or the view keeps the
    // old rows.
    connect(this, &AiAssistant::messagesChanged, this, [this] { m_messageModel.sync(m_messages); });
    connect(m_client, &AiModelClientPort::completionChunk, this, &AiAssistant::onCompletionChunk);
    connect(m_client, &AiModelClientPort::finished, this, &AiAssistant::onModelFinished);
    m_streamTimer.setInterval(24);
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_streamTimer, &QTimer::timeout, this, &AiAssistant::drainStreamQueue);

    QSettings settings;
    // What local files hold is the key at once; a key that only the secret
    // store holds arrives from the key store's thread, as a keyring that
    // hangs would hold the window for seconds.
    m_apiKey = AiKeyStore::localKey();
    // The lambda keeps a copy of the generation as it is now, 0 during construction. If the user
    // sets a key before the load answers, the member is 1, the comparison fails and the older
    // stored key cannot replace the new one.
    AiKeyTasks::load(this, [this, generation = m_apiKeyGeneration](const QString &key) {
        if (generation != m_apiKeyGeneration || key == m_apiKey)
            return;
        m_apiKey = key;
        emit apiKeyChanged();
    });
    m_simulateHumanOperations = settings.value(kSimulateKey, true).toBool();
    // A stored value of only spaces trims to nothing, so the default is applied again after
    // reading; m_model is never left empty.
    m_model = settings.value(kModelKey, kDefaultModel).toString().trimmed();
    if (m_model.isEmpty())
        m_model = kDefaultModel;
}

AiAssistant::~AiAssistant()
{
    // A running task is closed as stopped and saved; the deferral of a stop
    // while a tool answer is recorded cannot happen from here.
    m_toolExecuting = false;
    stopGenerating();
    // Queued saves answer this object: they are written before it goes.
    m_store->flush();
    disconnect(m_toolHostConnection);
    // Disconnected by hand because QObject's own cleanup runs only after the members are gone, and
    // a signal in between would reach destroyed state.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    // The client is also a child of this object. Deleting it here takes it off the child list, so
    // it is not deleted a second time.
    if (m_ownsClient)
        delete m_client;
}

QString AiAssistant::apiKeyProblem(const QString &key) const
{
    return AiKeyStore::problem(key.trimmed());
}

void AiAssistant::setApiKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    // A refused key changes only the notice: the key in use and its generation stay, so a save
    // still under way may report as before.
    if (const QString problem = AiKeyStore::problem(trimmed); !problem.isEmpty()) {
        setApiKeyNotice(problem);
        return;
    }
    if (trimmed == m_apiKey)
        return;
    // The key serves this run at once; the key store's thread keeps it, and
    // its answer says where.
    m_apiKey = trimmed;
    // Setting two keys quickly gives, say, generations 1 and 2. When the first save answers with 1
    // it is ignored, and only the answer for 2 writes the notice.
    const quint64 generation = ++m_apiKeyGeneration;
    setApiKeyNotice(trimmed.isEmpty() ? QString() : QStringLiteral("正在保存 API Key"));
    emit apiKeyChanged();
    AiKeyTasks::save(
        trimmed, this, [this, generation, removed = trimmed.isEmpty()](bool saved, AiKeyStore::Backend where) {
            if (generation != m_apiKeyGeneration)
                return; // a newer key's save tells
            // Failure is tested first because it covers a failed removal as well; where the key
            // went means something only after a successful save of a key that is not empty.
            if (!saved)
                setApiKeyNotice(QStringLiteral("API Key 未能保存：系统凭据存储与本机文件都无法写入，仅本次运行有效"));
            else if (removed)
                setApiKeyNotice(QString());
            else if (where == AiKeyStore::Backend::File)
                setApiKeyNotice(
                    QStringLiteral("API Key 已保存到仅当前用户可读的本机文件（系统凭据存储不可用或未解锁）：%1")
                        .arg(AiKeyStore::fallbackPath()));
            else
                setApiKeyNotice(QStringLiteral("API Key 已保存到系统凭据存储"));
        });
}

void AiAssistant::setApiKeyNotice(const QString &notice)
{
    if (notice == m_apiKeyNotice)
        return;
    m_apiKeyNotice = notice;
    emit apiKeyNoticeChanged();
}

void AiAssistant::setModel(const QString &model)
{
    const QString trimmed = model.trimmed();
    // Accepted names have 1 to 128 UTF-16 units after trimming. Anything else is dropped without
    // an error and the current model stays.
    if (trimmed.isEmpty() || trimmed.size() > 128 || trimmed == m_model)
        return;
    m_model = trimmed;
    QSettings().setValue(kModelKey, m_model);
    emit modelChanged();
}

void AiAssistant::setSimulateHumanOperations(bool value)
{
    if (value == m_simulateHumanOperations)
        return;
    m_simulateHumanOperations = value;
    QSettings().setValue(kSimulateKey, value);
    // A card already waiting shows how its change will be carried out, and usesControlEvents reads
    // the member set just above, so the label is worked out again. With automation on and an
    // intent that neither requires the interface nor carries a drawing, switching to false turns
    // control_events into confirmed_command.
    if (!m_pendingConfirmation.isEmpty()) {
        updateToolCard(m_nextToolIndex,
            { { QStringLiteral("execution"),
                  usesControlEvents(m_pendingConfirmation) ? QStringLiteral("control_events")
                                                           : QStringLiteral("confirmed_command") },
                { QStringLiteral("animate"), value } });
    }
    emit simulateHumanOperationsChanged();
}

void AiAssistant::setAssistantMode(const QString &mode)
{
    // Anything other than "agent", ignoring case and outer spaces, counts as "ask", so an unknown
    // mode gets the ask tools.
    const QString value
        = mode.trimmed().toLower() == QLatin1String("agent") ? QStringLiteral("agent") : QStringLiteral("ask");
    // Refused while busy, so a running task keeps the mode it began with.
    if (value == m_assistantMode || m_busy)
        return;
    m_assistantMode = value;
    emit assistantModeChanged();
}

void AiAssistant::setToolHost(QObject *host)
{
    if (host == m_toolHost)
        return;
    // The task is stopped while m_toolHost still names the old host, so calls begun there are
    // closed before the new one takes over.
    stopGenerating();
    // Queued saves answer this object: they are written before it goes.
    m_store->flush();
    disconnect(m_toolHostConnection);
    disconnect(m_toolHostSummaryConnection);
    clearPendingReferences();
    m_toolHost = host;
    // Only the built-in port is told about the host; an injected port gets nothing from here.
    if (m_toolPort == &m_legacyToolPort)
        m_legacyToolPort.setHost(host);
    if (host) {
        m_toolHostConnection = connect(host, &QObject::destroyed, this, &AiAssistant::onToolHostDestroyed);
        // A host that finishes a card's summary later (a row count in the
        // background) says so by this signal, by name: the host is any object.
        if (host->metaObject()->indexOfSignal("aiToolCardSummaryChanged(QString,QString)") >= 0)
            m_toolHostSummaryConnection = connect(host, SIGNAL(aiToolCardSummaryChanged(QString, QString)), this,
                SLOT(onToolCardSummaryChanged(QString, QString)));
    }
    emit toolHostChanged();
}

// Qt clears QPointers before it emits destroyed, so listeners of toolHostChanged already read a
// null host.
void AiAssistant::onToolHostDestroyed()
{
    stopGenerating();
    clearPendingReferences();
    emit toolHostChanged();
}

void AiAssistant::setUiAutomationEnabled(bool enabled)
{
    if (enabled == m_uiAutomationEnabled)
        return;
    m_uiAutomationEnabled = enabled;
    // Only an intent already handed to the page ends the task, which would otherwise wait on an
    // answer from a disabled overlay. A waiting confirmation survives, because confirmTool decides
    // its route afresh.
    if (!enabled && !m_pendingUiIntent.isEmpty())
        stopGenerating();
    emit uiAutomationEnabledChanged();
}

QVariantList AiAssistant::pendingReferences() const
{
    return m_pendingReferenceContext.value(QStringLiteral("items")).toList();
}

void AiAssistant::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    emit busyChanged();
}

void AiAssistant::setError(const QString &text)
{
    if (text == m_error)
        return;
    m_error = text;
    emit errorChanged();
}

void AiAssistant::setRunState(const QString &state)
{
    if (state == m_runState)
        return;
    m_runState = state;
    emit runStateChanged();
}

void AiAssistant::finishRun(const QString &state)
{
    // A round's save still being written no longer holds anything up.
    m_awaitedRoundSave = 0;
    // The state is set before busy drops, so a handler of busyChanged already reads how the run
    // ended.
    setRunState(state);
    setBusy(false);
}

void AiAssistant::appendMessage(const QVariantMap &record)
{
    m_messages.append(record);
    m_conversationDirty = true;
    emit messagesChanged();
}

// Text goes only to a trailing assistant message; with any other last role it is dropped. The map
// is a copy and has to be written back into the list.
void AiAssistant::appendStreamText(const QString &content, const QString &reasoning)
{
    if ((content.isEmpty() && reasoning.isEmpty()) || m_messages.isEmpty())
        return;
    QVariantMap last = m_messages.last().toMap();
    if (last.value(QStringLiteral("role")).toString() != QLatin1String("assistant"))
        return;
    if (!reasoning.isEmpty())
        last.insert(QStringLiteral("reasoning"), last.value(QStringLiteral("reasoning")).toString() + reasoning);
    if (!content.isEmpty()) {
        last.insert(QStringLiteral("content"), last.value(QStringLiteral("content")).toString() + content);
        // The first answer text folds the reasoning away.
        last.insert(QStringLiteral("reasoningCollapsed"), true);
    }
    last.insert(QStringLiteral("streaming"), true);
    m_messages.last() = last;
    m_conversationDirty = true;
    m_replyStreamed = true;
    emit messagesChanged();
}

// Drops a reply placeholder that never received anything. A message with tool_calls stays even
// without text, since tool results refer to it.
void AiAssistant::removeEmptyAssistantMessage()
{
    if (m_messages.isEmpty())
        return;
    const QVariantMap last = m_messages.last().toMap();
    if (last.value(QStringLiteral("role")).toString() != QLatin1String("assistant")
        || !last.value(QStringLiteral("content")).toString().isEmpty()
        || !last.value(QStringLiteral("reasoning")).toString().isEmpty() || last.contains(QStringLiteral("tool_calls")))
        return;
    m_messages.removeLast();
    emit messagesChanged();
}

// Content may be one string or a list of parts: ["a", {"text": "b"}] gives "ab". Parts without
// text add nothing, and other JSON types give an empty string.
QString AiAssistant::contentText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    QString text;
    for (const QJsonValue &part : value.toArray()) {
        if (part.isString())
            text += part.toString();
        else if (part.isObject())
            text += part.toObject().value(QStringLiteral("text")).toString();
    }
    return text;
}

QVariantList AiAssistant::modeToolDefinitions()
{
    if (!m_toolPort->isAvailable())
        return {};
    QVariantList definitions = m_toolPort->toolDefinitions(m_assistantMode);
    // The plan tool is the assistant's own and not the host's, yet it is offered only when the
    // port is available.
    if (m_assistantMode == QLatin1String("agent"))
        definitions.prepend(planToolDefinition());
    return definitions;
}

QString AiAssistant::masked(const QString &text, qsizetype limit) const
{
    return maskedText(text, m_apiKey, limit);
}

void AiAssistant::onModelFinished(const AiModelResponse &response)
{
    // A stopped task is no longer busy, so a response that arrives late is ignored here.
    if (!m_busy)
        return;
    m_lastResponse = response;
    // An error already held is kept; the response's protocolError only fills an empty one.
    if (m_streamError.isEmpty())
        m_streamError = response.protocolError;
    m_replyFinished = true;
    drainStreamQueue();
}

void AiAssistant::stopGenerating()
{
    m_toolPort->cancel();
    if (m_toolExecuting) {
        // Tried again on each pass of the event loop until the tool call has returned, because
        // closing the round beneath it would leave its result without a place.
        QTimer::singleShot(0, this, &AiAssistant::stopGenerating);
        return;
    }
    if (!m_busy)
        return;
    m_client->cancel();
    m_streamTimer.stop();
    m_replyFinished = false;
    // Text received but not yet shown is kept. A queue of reasoning "a", content "b" and content
    // "c" becomes reasoning "a" and content "bc", added in one step.
    QString content;
    QString reasoning;
    for (const StreamPiece &piece : std::as_const(m_streamQueue))
        (piece.reasoning ? reasoning : content) += piece.text;
    m_streamQueue.clear();
    appendStreamText(content, reasoning);
    cancelRemainingTools(QStringLiteral("stopped"));
    removeEmptyAssistantMessage();
    if (!m_messages.isEmpty()) {
        // This must follow appendStreamText, which sets streaming to true again.
        QVariantMap last = m_messages.last().toMap();
        last.insert(QStringLiteral("streaming"), false);
        m_messages.last() = last;
        m_conversationDirty = true;
        emit messagesChanged();
    }
    m_replyStreamed = false;
    m_lastResponse = AiModelResponse();
    m_streamedToolCalls.clear();
    finishRun(QStringLiteral("stopped"));
    // Saved last, so the stored conversation holds the cancelled tools and the cleared streaming
    // flag.
    saveConversation();
}

QString AiAssistant::messageText(int index) const
{
    if (index < 0 || index >= m_messages.size())
        return {};
    return m_messages.at(index).toMap().value(QStringLiteral("content")).toString();
}

bool AiAssistant::copyMessage(int index)
{
    const QString text = messageText(index);
    if (text.isEmpty())
        return false;
    // The clipboard needs a QGuiApplication; under a plain QCoreApplication the copy reports
    // false.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    // Reading the text back makes true mean that the clipboard really holds it.
    return clipboard->text(QClipboard::Clipboard) == text;
}

} // namespace tessary::ai
