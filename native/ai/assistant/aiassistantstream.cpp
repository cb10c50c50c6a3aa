// The streamed reply: text queued in pieces and shown from a 24 ms timer,
// tool calls assembled from their fragments, and the reply judged once the
// end record arrived and everything queued has been shown.
#include "ai/assistant/aiassistant.h"
#include "ai/client/aimodelclientport.h"
#include "common/networkfailuretext.h"

#include <QJsonArray>
#include <QNetworkReply>

namespace tessary::ai {

namespace {

// These limits are compared with QString::size(), so they count UTF-16 code units, not bytes. They
// apply to the assembled call, after each fragment has been merged into it.
constexpr qsizetype kMaxCallId = 256;
constexpr qsizetype kMaxToolName = 128;
constexpr qsizetype kMaxArguments = 8388608;

} // namespace

// Folds one chunk into the reply state: text goes to the queue, tool fragments to
// m_streamedToolCalls, the finish reason to its own field. A problem is only recorded in
// m_streamError; finishReply decides later what it means for the run.
void AiAssistant::onCompletionChunk(const QJsonObject &chunk)
{
    if (chunk.contains(QStringLiteral("error"))) {
        const QString message
            = chunk.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        // The service's own words get the prefix an HTTP error gets, so that
        // the user reads both as the service's refusal.
        m_streamError = message.isEmpty()
            ? QStringLiteral("模型服务返回流式错误")
            : QStringLiteral("DeepSeek 请求失败（流式回复）：%1").arg(masked(message));
        return;
    }
    const QJsonArray choices = chunk.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return;
    const QJsonObject choice = choices.at(0).toObject();
    // A streamed fragment sits under "delta"; a reply sent in one piece sits under "message" and
    // takes the same path from here on.
    const bool event = choice.contains(QStringLiteral("delta"));
    const QJsonObject part = choice.value(event ? QStringLiteral("delta") : QStringLiteral("message")).toObject();
    queueStreamText(contentText(part.value(QStringLiteral("reasoning_content"))), true);
    queueStreamText(contentText(part.value(QStringLiteral("content"))), false);

    const QJsonArray calls = part.value(QStringLiteral("tool_calls")).toArray();
    for (qsizetype position = 0; position < calls.size(); ++position) {
        const QJsonObject element = calls.at(position).toObject();
        int slot = int(position);
        // A whole message numbers its calls by position. A fragment must say which call it
        // continues, because a chunk may carry only a piece of call 2 at array position 0.
        if (event) {
            const QJsonValue index = element.value(QStringLiteral("index"));
            const double number = index.isDouble() ? index.toDouble() : -1;
            // The range is tested before the conversion, since converting an out-of-range double
            // to int is undefined. 2.0 gives slot 2; 1.5, -1, a string or a missing index gives -1
            // and is refused below.
            slot = number == std::floor(number) && number >= 0 && number < kMaxToolCallsPerReply ? int(number) : -1;
        }
        if (slot < 0 || slot >= kMaxToolCallsPerReply) {
            m_streamError = QStringLiteral("工具调用索引无效或超过单轮 16 项限制");
            return;
        }
        // An index may run ahead: index 2 on an empty list appends three entries. Entries that
        // never get an id make beginToolCalls refuse the round.
        while (m_streamedToolCalls.size() <= slot)
            m_streamedToolCalls.append(PendingToolCall());
        PendingToolCall &entry = m_streamedToolCalls[slot];
        const QString id = element.value(QStringLiteral("id")).toString();
        const QJsonObject function = element.value(QStringLiteral("function")).toObject();
        const QString name = function.value(QStringLiteral("name")).toString();
        // Later fragments may leave out or repeat the id and name, but not change them. A type,
        // where present, must be "function".
        const bool conflict = (!id.isEmpty() && !entry.id.isEmpty() && id != entry.id)
            || (!name.isEmpty() && !entry.name.isEmpty() && name != entry.name)
            || (element.contains(QStringLiteral("type"))
                && element.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("function")));
        if (conflict) {
            m_streamError = QStringLiteral("工具调用在流式回复中发生不一致变化");
            return;
        }
        if (!id.isEmpty())
            entry.id = id;
        if (!name.isEmpty())
            entry.name = name;
        // Fragments join in arrival order, so {"a" and :1} become {"a":1}. The text is not parsed
        // before processNextTool.
        entry.argumentsText += function.value(QStringLiteral("arguments")).toString();
        if (entry.id.size() > kMaxCallId || entry.name.size() > kMaxToolName
            || entry.argumentsText.size() > kMaxArguments) {
            m_streamError = QStringLiteral("工具调用参数超过大小限制");
            return;
        }
    }
    const QString reason = choice.value(QStringLiteral("finish_reason")).toString();
    // Chunks without a reason leave the earlier one standing.
    if (!reason.isEmpty())
        m_finishReason = reason;
}

void AiAssistant::queueStreamText(const QString &text, bool reasoning)
{
    if (text.isEmpty())
        return;
    // Text that would pass the limit is dropped whole. The stop waits for the next event loop pass
    // because onCompletionChunk is still at work and goes on writing stream state after this
    // returns.
    if (m_streamedCharacters + text.size() > kMaxStreamedCharacters) {
        QTimer::singleShot(0, this, [this] {
            stopGenerating();
            setError(QStringLiteral("回复超过长度限制，已停止生成"));
        });
        return;
    }
    m_streamedCharacters += text.size();
    for (qsizetype start = 0; start < text.size();) {
        qsizetype length = std::min<qsizetype>(kPieceSize, text.size() - start);
        const qsizetype end = start + length;
        // A surrogate pair must not be split, or half a character would be shown until the next
        // piece. With a piece size of 4 and a high surrogate as the fourth unit, the piece takes
        // 5.
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            ++length;
        m_streamQueue.append({ text.mid(start, length), reasoning });
        start += length;
    }
    // With the timer idle, the first piece is shown at once instead of one interval later;
    // otherwise the running timer picks it up.
    if (!m_streamTimer.isActive()) {
        m_streamTimer.start();
        drainStreamQueue();
    }
}

// Shows one tick's worth of text. The reply is finished from here only when the queue is empty, so
// its outcome never overtakes its text.
void AiAssistant::drainStreamQueue()
{
    if (m_streamQueue.isEmpty()) {
        m_streamTimer.stop();
        if (m_replyFinished)
            finishReply();
        return;
    }
    QString content;
    QString reasoning;
    int pieces = 0;
    qsizetype moved = 0;
    // The character count is tested before a piece is taken, so a tick may pass the limit by part
    // of one piece.
    while (!m_streamQueue.isEmpty() && pieces < kPiecesPerTick && moved < kCharactersPerTick) {
        const StreamPiece piece = m_streamQueue.takeFirst();
        (piece.reasoning ? reasoning : content) += piece.text;
        moved += piece.text.size();
        ++pieces;
    }
    appendStreamText(content, reasoning);
    // Tested again after the move so that the reply ends in the tick that shows its last piece,
    // not in the next one.
    if (m_streamQueue.isEmpty()) {
        m_streamTimer.stop();
        if (m_replyFinished)
            finishReply();
    }
}

// Judges the reply in a fixed order: transport failure, stream error, tool calls, text, empty
// reply. Each outcome either ends the run or hands it to the tool loop.
void AiAssistant::finishReply()
{
    // Cleared first, so that a later drain cannot finish the same reply twice.
    m_replyFinished = false;
    const AiModelResponse response = m_lastResponse;
    if (!m_messages.isEmpty()) {
        QVariantMap last = m_messages.last().toMap();
        if (last.value(QStringLiteral("role")).toString() == QLatin1String("assistant")
            && last.value(QStringLiteral("streaming")).toBool()) {
            last.insert(QStringLiteral("streaming"), false);
            m_messages.last() = last;
            m_conversationDirty = true;
            emit messagesChanged();
        }
    }
    const bool transportFailed = !response.limitError.isEmpty() || response.networkError != 0
        || response.httpStatus < 200 || response.httpStatus > 299;
    if (transportFailed) {
        const QString service = masked(
            response.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(), -1);
        QString text;
        if (!response.limitError.isEmpty()) {
            text = response.limitError;
        } else if (response.networkError == QNetworkReply::OperationCanceledError) {
            text = QStringLiteral("请求超时或已取消");
        } else {
            const bool answered = response.httpStatus > 0;
            const QString status = answered ? QString::number(response.httpStatus) : QStringLiteral("网络");
            // Qt's own text is English and quotes the service's address.
            QString reason = service;
            if (reason.isEmpty() && answered)
                reason = httpStatusText(response.httpStatus);
            else if (reason.isEmpty())
                reason = networkFailureText(QNetworkReply::NetworkError(response.networkError));
            text = QStringLiteral("DeepSeek 请求失败（%1）：%2").arg(status, masked(reason));
        }
        setError(text);
        // Text already shown stays in the conversation; only a reply that showed nothing loses its
        // message.
        if (!m_replyStreamed)
            removeEmptyAssistantMessage();
        m_streamedToolCalls.clear();
        finishRun(QStringLiteral("error"));
        saveConversation();
        return;
    }
    // Each of these checks runs only while m_streamError is empty, so the first cause is the one
    // reported. The end record is demanded of an event stream only; a finish reason is demanded of
    // both forms.
    if (m_streamError.isEmpty() && ((response.eventStream && !response.doneSeen) || m_finishReason.isEmpty()))
        m_streamError = QStringLiteral("回复连接提前结束，未执行本轮工具；可以重新提问");
    if (m_streamError.isEmpty() && m_finishReason != QLatin1String("stop")
        && m_finishReason != QLatin1String("tool_calls"))
        m_streamError = QStringLiteral("模型回复未完整结束（%1），未执行本轮工具").arg(m_finishReason);
    // Calls under the reason "stop" are not run, as their arguments may be incomplete.
    if (m_streamError.isEmpty() && !m_streamedToolCalls.isEmpty() && m_finishReason != QLatin1String("tool_calls"))
        m_streamError = QStringLiteral("工具调用未完整结束，未执行本轮工具");

    if (m_streamError.isEmpty()) {
        // Calls take precedence over text, so a reply with both goes on to the tools.
        // beginToolCalls ends the run itself when it refuses, hence the ignored return value.
        if (!m_streamedToolCalls.isEmpty()) {
            beginToolCalls();
        } else if (m_replyStreamed) {
            finishRun(QStringLiteral("completed"));
        } else {
            setError(QStringLiteral("DeepSeek 返回了空回复"));
            removeEmptyAssistantMessage();
            finishRun(QStringLiteral("error"));
        }
    } else {
        setError(masked(m_streamError));
        m_streamedToolCalls.clear();
        removeEmptyAssistantMessage();
        finishRun(QStringLiteral("error"));
    }
    saveConversationLater();
}

} // namespace tessary::ai
