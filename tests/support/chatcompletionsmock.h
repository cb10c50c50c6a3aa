#pragma once

#include "wmtsserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

namespace tessary::test {

// The model service's chat-completions API, spoken by the tests' loopback
// HTTP server: every POST to ".../chat/completions" is decoded and logged
// (its JSON body and Authorization header), and answered by the next
// scripted answer, or by a handler. Without either it answers 500. Builders
// make the service's server-sent events: text and reasoning deltas, tool
// calls split across chunks, usage, finish reasons and "[DONE]".
class ChatCompletionsMock
{
public:
    struct Call
    {
        QJsonObject body;
        QByteArray authorization; // the header as sent
        WmtsServer::Request request;
    };
    using Handler = std::function<WmtsServer::Answer(const Call &)>;

    // Installs the mock as the server's script.
    explicit ChatCompletionsMock(WmtsServer &server);

    // Answers taken in order, one per request; a handler answers once the
    // queue is empty.
    void enqueue(const WmtsServer::Answer &answer) { m_queue.append(answer); }
    void onChat(Handler handler) { m_handler = std::move(handler); }
    qsizetype queued() const { return m_queue.size(); }
    void clearQueue() { m_queue.clear(); }

    QList<Call> calls() const { return m_calls; }
    qsizetype callCount() const { return m_calls.size(); }
    Call lastCall() const { return m_calls.value(m_calls.size() - 1); }
    void clearCalls() { m_calls.clear(); }

    // One tool call of a reply.
    struct ToolCall
    {
        QString id;
        QString name;
        QString arguments; // JSON text
    };

    // Events.
    static QJsonObject delta(const QJsonObject &delta, const QString &finishReason = {});
    static QJsonObject textDelta(const QString &content);
    static QJsonObject reasoningDelta(const QString &reasoning);
    static QJsonObject finishEvent(const QString &reason);
    static QJsonObject usageEvent(int promptTokens = 12, int completionTokens = 34);
    // Fragments of call `index`: the first carries id, type and name with
    // the first piece of arguments; later ones only further pieces.
    static QList<QJsonObject> toolCallFragments(int index, const ToolCall &call, int pieces = 3);

    // "data: <compact json>\n\n" for every event, then "data: [DONE]\n\n".
    static QByteArray sse(const QList<QJsonObject> &events, bool done = true);
    // A whole streamed answer: reasoning, text in pieces, stop, usage, done.
    static QByteArray textStream(const QString &text, const QString &reasoning = {});
    // Tool calls whose fragments interleave across slots, reason
    // "tool_calls", usage, done.
    static QByteArray toolCallStream(const QList<ToolCall> &calls, const QString &text = {});

    // Answers.
    static WmtsServer::Answer stream(const QByteArray &sseText);
    static WmtsServer::Answer json(const QJsonObject &object, int status = 200);
    // {"error": {"message": message, "type": ..., "code": ...}} with the status.
    static WmtsServer::Answer error(int status, const QString &message);
    // A plain (not streamed) completion of text and tool calls.
    static QJsonObject completion(
        const QString &text, const QList<ToolCall> &calls = {}, const QString &finishReason = QStringLiteral("stop"));

private:
    QList<WmtsServer::Answer> m_queue;
    Handler m_handler;
    QList<Call> m_calls;
};

} // namespace tessary::test
