#pragma once

#include "ai/assistant/aimessagemodel.h"
#include "ai/assistant/legacyaitoolport.h"
#include "ai/client/aimodelresponse.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class QImage;

namespace tessary::ai {

class AiModelClientPort;
class AiConversationStorePort;

// The chat assistant of one session (QML: Tessary.AI 1.0 AiAssistant). It
// keeps the user's settings, the conversation and the pending image and
// references, streams the model's reply, and runs the reply's tool calls one
// at a time through the session's tool host: every change waits for the
// user's confirmation, and interface operations go to the page as UI
// intents. Conversations are saved to the store at every step that changes
// them. Three ports reach the outside (model client, conversation store,
// tool port); each may be injected, else the assistant makes its own.
//
// The work lives in per-domain files: aiassistant.cpp (object, settings,
// helpers, stop), aiassistantrequest.cpp (sending and the request),
// aiassistantinputs.cpp (pending image and references), aiassistantstream.cpp
// (the streamed reply), aiassistanttools.cpp (the tool-call loop and plan),
// aiassistantconfirm.cpp (confirmations and UI intents) and
// aiassistantconversation.cpp (store, trimming, repair).
//
// GUI thread only. Continuations (next tool call, intent announcements,
// deferred stops) run on zero-delay timers bound to the assistant; late
// answers are accepted only while their token (round, request, confirmation,
// asynchronous call) is still current. Errors for the user go to `error`;
// nothing is thrown.
class AiAssistant : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    // Where the last key set went, or why it was refused, in Chinese; empty
    // before any and after the key was removed. The key itself is taken at
    // once; where it went is said once the key store's thread has kept it.
    Q_PROPERTY(QString apiKeyNotice READ apiKeyNotice NOTIFY apiKeyNoticeChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool simulateHumanOperations READ simulateHumanOperations WRITE setSimulateHumanOperations NOTIFY
            simulateHumanOperationsChanged)
    Q_PROPERTY(QString endpoint READ endpoint CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QObject *messageModel READ messageModel CONSTANT)
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY conversationChanged)
    Q_PROPERTY(QString conversationTitle READ conversationTitle NOTIFY conversationChanged)
    Q_PROPERTY(QString pendingImageDataUrl READ pendingImageDataUrl NOTIFY pendingImageChanged)
    Q_PROPERTY(bool hasPendingImage READ hasPendingImage NOTIFY pendingImageChanged)
    Q_PROPERTY(QVariantList pendingReferences READ pendingReferences NOTIFY pendingReferencesChanged)
    Q_PROPERTY(QString assistantMode READ assistantMode WRITE setAssistantMode NOTIFY assistantModeChanged)
    Q_PROPERTY(QObject *toolHost READ toolHost WRITE setToolHost NOTIFY toolHostChanged)
    Q_PROPERTY(bool toolConfirmationPending READ toolConfirmationPending NOTIFY toolConfirmationChanged)
    Q_PROPERTY(QString runState READ runState NOTIFY runStateChanged)
    Q_PROPERTY(bool uiAutomationEnabled READ uiAutomationEnabled WRITE setUiAutomationEnabled NOTIFY
            uiAutomationEnabledChanged)

public:
    // Task and reply limits.
    static constexpr int kMaxTextLength = 12000;
    static constexpr qint64 kMaxRequestBytes = 25165824;
    static constexpr qint64 kMaxStreamedCharacters = 524288;
    static constexpr int kPieceSize = 256;
    static constexpr int kPiecesPerTick = 8;
    static constexpr int kCharactersPerTick = 2048;
    static constexpr int kMaxToolCallsPerReply = 16;
    static constexpr int kMaxRounds = 16;
    static constexpr int kMaxTaskToolCalls = 48;
    static constexpr qint64 kMaxToolResultBytes = 32768;
    static constexpr int kMaxHistoryMessages = 80;

    explicit AiAssistant(QObject *parent = nullptr);
    AiAssistant(
        AiModelClientPort *client, AiConversationStorePort *store, AiToolPort *tools, QObject *parent = nullptr);
    ~AiAssistant() override;

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    QString apiKeyNotice() const { return m_apiKeyNotice; }
    // Why `key` (trimmed) cannot be used, in Chinese; empty when it can.
    Q_INVOKABLE QString apiKeyProblem(const QString &key) const;
    QString model() const { return m_model; }
    void setModel(const QString &model);
    bool simulateHumanOperations() const { return m_simulateHumanOperations; }
    void setSimulateHumanOperations(bool value);
    QString endpoint() const { return m_endpoint; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QVariantList messages() const { return m_messages; }
    QObject *messageModel() { return &m_messageModel; }
    QString conversationId() const { return m_conversationId; }
    QString conversationTitle() const { return m_conversationTitle; }
    QString pendingImageDataUrl() const { return m_pendingImageDataUrl; }
    bool hasPendingImage() const { return !m_pendingImageDataUrl.isEmpty(); }
    QVariantList pendingReferences() const;
    QString assistantMode() const { return m_assistantMode; }
    void setAssistantMode(const QString &mode);
    QObject *toolHost() const { return m_toolHost; }
    void setToolHost(QObject *host);
    bool toolConfirmationPending() const { return !m_pendingConfirmation.isEmpty(); }
    QString runState() const { return m_runState; }
    bool uiAutomationEnabled() const { return m_uiAutomationEnabled; }
    void setUiAutomationEnabled(bool enabled);

    // The stored revision of the conversation (0 before its first save).
    qint64 conversationRevision() const { return m_conversationRevision; }
    // The base prompt and interface block sent as the system message.
    static QString basePrompt();
    static QString interfacePrompt();
    // The whole system message for the current mode and settings.
    QString systemPrompt() const;

    Q_INVOKABLE bool sendMessage(const QString &text);
    Q_INVOKABLE bool addReferences(const QStringList &ids);
    Q_INVOKABLE void removeReference(const QString &id);
    Q_INVOKABLE void clearPendingReferences();
    Q_INVOKABLE bool clipboardHasImage() const;
    Q_INVOKABLE bool pasteImageFromClipboard();
    Q_INVOKABLE bool loadImageFromFile(const QString &pathOrUrl);
    Q_INVOKABLE void clearPendingImage();
    Q_INVOKABLE void clearConversation();
    Q_INVOKABLE bool newConversation();
    Q_INVOKABLE QVariantMap queryConversations(const QString &search, int offset, int limit);
    Q_INVOKABLE QVariantMap queryConversations(const QString &search, int offset);
    Q_INVOKABLE QVariantMap queryConversations(const QString &search);
    Q_INVOKABLE QVariantMap queryConversations();
    Q_INVOKABLE bool openConversation(const QString &id);
    Q_INVOKABLE bool deleteConversation(const QString &id, qint64 revision);
    Q_INVOKABLE bool copyMessage(int index);
    Q_INVOKABLE QString messageText(int index) const;
    Q_INVOKABLE void stopGenerating();
    Q_INVOKABLE bool confirmTool(const QString &confirmationId);
    Q_INVOKABLE void rejectTool(const QString &confirmationId);
    Q_INVOKABLE QVariantMap uiIntentContext(const QString &requestId) const;
    Q_INVOKABLE void completeUiIntent(const QString &requestId, const QVariantMap &result);

signals:
    void apiKeyChanged();
    void apiKeyNoticeChanged();
    void modelChanged();
    void simulateHumanOperationsChanged();
    void busyChanged();
    void errorChanged();
    void messagesChanged();
    void conversationChanged();
    void historyChanged();
    void pendingImageChanged();
    void pendingReferencesChanged();
    void assistantModeChanged();
    void toolHostChanged();
    void toolConfirmationChanged();
    void runStateChanged();
    void uiAutomationEnabledChanged();
    void toolCallStarted(const QString &id, const QString &name, const QVariantMap &arguments);
    void toolCallFinished(const QString &id, const QString &name, const QVariantMap &result, bool isError);
    void toolConfirmationRequested(
        const QString &confirmationId, const QString &name, const QVariantMap &arguments, const QString &summary);
    void uiIntentRequested(
        const QString &requestId, const QString &uiIntent, const QString &toolName, const QVariantMap &arguments);
    void uiIntentCancelled(const QString &requestId);

private:
    struct PendingToolCall
    {
        QString id;
        QString name;
        QString argumentsText;
    };
    struct StreamPiece
    {
        QString text;
        bool reasoning = false;
    };

    // aiassistant.cpp
    void initialise(AiModelClientPort *client, AiConversationStorePort *store, AiToolPort *tools);
    void setBusy(bool value);
    void setError(const QString &text);
    void setRunState(const QString &state);
    void finishRun(const QString &state);
    void appendMessage(const QVariantMap &record);
    void appendStreamText(const QString &content, const QString &reasoning);
    void removeEmptyAssistantMessage();
    static QString contentText(const QJsonValue &value);
    QVariantList modeToolDefinitions();
    void onModelFinished(const tessary::ai::AiModelResponse &response);
    void onToolHostDestroyed();
    Q_SLOT void onToolCardSummaryChanged(const QString &token, const QString &summary);
    QString masked(const QString &text, qsizetype limit = 500) const;
    void setApiKeyNotice(const QString &notice);

    // aiassistantrequest.cpp
    void startModelRound();
    QJsonObject buildRequestBody();
    static QVariantMap emptyReply();

    // aiassistantinputs.cpp
    bool setPendingImage(const QImage &image);
    QStringList pendingReferenceIds() const;
    bool resolveReferences(const QStringList &ids);

    // aiassistantstream.cpp
    void onCompletionChunk(const QJsonObject &chunk);
    void queueStreamText(const QString &text, bool reasoning);
    void drainStreamQueue();
    void finishReply();

    // aiassistanttools.cpp
    bool beginToolCalls();
    void processNextTool();
    void applyToolResult(QVariantMap result, const QString &cardState);
    void scheduleNextTool();
    void cancelRemainingTools(const QString &code);
    // A confirmed change whose command started a background job: the card
    // stays running and the call ends with the job's end. False (nothing
    // done) for any other result.
    bool awaitStartedJob(const QVariantMap &result);
    void updateToolCard(int index, const QVariantMap &fields);
    static bool requiresRecovery(const QVariantMap &result);
    static QString compactJson(const QVariant &value);
    static QVariantMap errorResult(const QString &code);
    QVariantMap toolDefinition(const QString &name) const;
    // The title a tool is shown under: that of the task's definition, or, for
    // a tool of the other mode, the title agent mode shows; the name itself
    // for a tool no mode knows.
    QString toolTitle(const QString &name);
    QVariantMap updateAgentPlan(const QVariantMap &arguments);
    static QVariantMap planToolDefinition();
    static QString resultSummary(const QVariantMap &result);

    // aiassistantconfirm.cpp
    void requestConfirmation(const PendingToolCall &call, const QVariantMap &arguments, const QVariantMap &result);
    bool usesControlEvents(const QVariantMap &map) const;
    void raiseViewIntent(const PendingToolCall &call, const QVariantMap &arguments, const QVariantMap &result);
    void announceUiIntent(const QString &requestId);

    // aiassistantconversation.cpp
    bool saveConversation();
    // The save at the end of a reply and of each tool round step: queued behind earlier saves and
    // written off the GUI thread; a refusal shows as the error later.
    // `then` gets whether it was written, once it was (at once when there
    // was nothing to save).
    void saveConversationLater(std::function<void(bool saved)> then = {});
    // A tool round's save, written off the GUI thread: the round goes on
    // (`next`) only once its step is on disk, and ends on a refused save
    // (`failed`); neither runs when the task stopped or moved on meanwhile.
    void saveRoundThen(std::function<void()> next, std::function<void()> failed);
    void resetConversation();
    void trimHistory();
    void restoreInterruptedTools();

    AiMessageModel m_messageModel;
    LegacyAiToolPort m_legacyToolPort;
    AiModelClientPort *m_client = nullptr;
    AiConversationStorePort *m_store = nullptr;
    AiToolPort *m_toolPort = nullptr;
    bool m_ownsClient = false;
    std::unique_ptr<AiConversationStorePort> m_ownedStore;

    QString m_apiKey;
    QString m_apiKeyNotice;
    // Moves with every key set: a load or save answered for an older key
    // changes nothing.
    quint64 m_apiKeyGeneration = 0;
    QString m_model;
    bool m_simulateHumanOperations = true;
    QString m_endpoint;
    bool m_busy = false;
    QString m_error;
    QVariantList m_messages;
    QString m_conversationId;
    QString m_conversationTitle;
    qint64 m_conversationRevision = 0;
    bool m_conversationDirty = false;
    QString m_pendingImageDataUrl;
    QVariantMap m_pendingReferenceContext;
    QString m_assistantMode = QStringLiteral("ask");
    QPointer<QObject> m_toolHost;
    QMetaObject::Connection m_toolHostConnection;
    QMetaObject::Connection m_toolHostSummaryConnection;
    QString m_runState = QStringLiteral("idle");
    bool m_uiAutomationEnabled = false;

    // Task and round state.
    qint64 m_streamedCharacters = 0;
    QVariantMap m_pendingConfirmation;
    QVariantMap m_pendingUiIntent;
    int m_taskRounds = 0;
    int m_taskToolCalls = 0;
    int m_nextToolIndex = 0;
    QString m_toolRoundId;
    // The outstanding asynchronous answer is a started job's end.
    bool m_awaitingJob = false;
    QString m_asyncToolToken;
    bool m_writesRejected = false;
    bool m_toolExecuting = false;
    // A tool round's save under way (its number; 0: none): the round's next
    // call waits for it.
    quint64 m_awaitedRoundSave = 0;
    quint64 m_roundSaves = 0;
    QVariantList m_requestTools;
    // m_requestTools as the wire takes them, made at the task's first round
    // and reused by its later rounds; "writes" says a tool changes data.
    struct WireTool
    {
        bool writes = false;
        QJsonObject entry;
    };
    QList<WireTool> m_requestToolsWire;
    qint64 m_roundRevision = -1;
    QVariantMap m_roundContext;
    QSet<QString> m_taskToolCallIds;
    QHash<QString, int> m_failedCallCounts;
    QList<PendingToolCall> m_streamedToolCalls;

    // Reply state.
    bool m_replyStreamed = false;
    QString m_finishReason;
    QString m_streamError;
    QList<StreamPiece> m_streamQueue;
    QTimer m_streamTimer;
    bool m_replyFinished = false;
    AiModelResponse m_lastResponse;
};

} // namespace tessary::ai
