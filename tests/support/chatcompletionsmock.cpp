/*
 * Answers chat-completion requests from a script and builds the JSON and event-stream bodies for
 * such answers. The constructor gives the server a callback that logs a matching POST and then
 * picks its answer. The builders are layered: delta() makes one chunk, textDelta(),
 * reasoningDelta(), finishEvent() and toolCallFragments() fill it, textStream() and
 * toolCallStream() put chunks in order, sse() turns them into text, and stream() wraps that text
 * as an answer.
 */
#include "chatcompletionsmock.h"

#include <QJsonDocument>

namespace tessary::test {

ChatCompletionsMock::ChatCompletionsMock(WmtsServer &server)
{
    // The callback keeps a bare pointer to this object, so the mock must stay alive for as long as
    // the server may call it.
    server.setScript([this](const WmtsServer::Request &request) {
        // Other requests are neither logged nor given a queued answer, so a stray one does not
        // shift the script.
        if (request.method != "POST" || !request.url.path().endsWith(QLatin1String("/chat/completions"))) {
            WmtsServer::Answer missing;
            missing.status = 404;
            missing.body = "not found";
            missing.contentType = "text/plain";
            return missing;
        }
        Call call;
        // A body that is not a JSON object decodes to an empty one; the bytes as received remain
        // in call.request.
        call.body = QJsonDocument::fromJson(request.body).object();
        call.authorization = request.headers.value("authorization");
        call.request = request;
        // Logged before an answer is chosen: a request that ends in the 500 below counts too, and
        // a handler that asks for callCount() finds its own call included.
        m_calls.append(call);
        if (!m_queue.isEmpty())
            return m_queue.takeFirst();
        if (m_handler)
            return m_handler(call);
        return error(500, QStringLiteral("no scripted answer"));
    });
}

QJsonObject ChatCompletionsMock::delta(const QJsonObject &delta, const QString &finishReason)
{
    QJsonObject choice { { QStringLiteral("index"), 0 }, { QStringLiteral("delta"), delta } };
    // The key is present in every chunk, as JSON null until a reason is given.
    choice.insert(QStringLiteral("finish_reason"), finishReason.isEmpty() ? QJsonValue() : QJsonValue(finishReason));
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("chatcmpl-mock") },
        { QStringLiteral("object"), QStringLiteral("chat.completion.chunk") },
        { QStringLiteral("model"), QStringLiteral("deepseek-flash") },
        { QStringLiteral("choices"), QJsonArray { choice } } };
}

QJsonObject ChatCompletionsMock::textDelta(const QString &content)
{
    return delta({ { QStringLiteral("content"), content } });
}

QJsonObject ChatCompletionsMock::reasoningDelta(const QString &reasoning)
{
    return delta({ { QStringLiteral("reasoning_content"), reasoning } });
}

QJsonObject ChatCompletionsMock::finishEvent(const QString &reason)
{
    return delta({ { QStringLiteral("content"), QString() } }, reason);
}

QJsonObject ChatCompletionsMock::usageEvent(int promptTokens, int completionTokens)
{
    // The choices array is empty here, so a reader that takes the first choice unchecked fails on
    // this chunk. The defaults 12 and 34 give a total of 46.
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("chatcmpl-mock") },
        { QStringLiteral("choices"), QJsonArray() },
        { QStringLiteral("usage"),
            QJsonObject { { QStringLiteral("prompt_tokens"), promptTokens },
                { QStringLiteral("completion_tokens"), completionTokens },
                { QStringLiteral("total_tokens"), promptTokens + completionTokens } } } };
}

QList<QJsonObject> ChatCompletionsMock::toolCallFragments(int index, const ToolCall &call, int pieces)
{
    QList<QJsonObject> events;
    const qsizetype size = call.arguments.size();
    pieces = std::max(1, pieces);
    // Rounded up, so that there are never more than `pieces` fragments: 10 characters in 3 pieces
    // give a step of 4 and the parts 4, 4 and 2. Short arguments may give fewer: 4 characters in 3
    // pieces give a step of 2 and two parts. The minimum of 1 keeps the loop moving.
    const qsizetype step = std::max<qsizetype>(1, (size + pieces - 1) / pieces);
    // The test on n lets empty arguments still give one fragment, which carries the id and the
    // name.
    for (qsizetype offset = 0, n = 0; offset < size || n == 0; offset += step, ++n) {
        QJsonObject function { { QStringLiteral("arguments"), call.arguments.mid(offset, step) } };
        QJsonObject entry { { QStringLiteral("index"), index } };
        if (n == 0) {
            entry.insert(QStringLiteral("id"), call.id);
            entry.insert(QStringLiteral("type"), QStringLiteral("function"));
            function.insert(QStringLiteral("name"), call.name);
        }
        entry.insert(QStringLiteral("function"), function);
        events.append(delta({ { QStringLiteral("tool_calls"), QJsonArray { entry } } }));
    }
    return events;
}

QByteArray ChatCompletionsMock::sse(const QList<QJsonObject> &events, bool done)
{
    QByteArray text;
    // Compact JSON escapes line breaks inside strings, so an event stays on one data line; the
    // blank line ends it.
    for (const QJsonObject &event : events)
        text += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    if (done)
        text += "data: [DONE]\n\n";
    return text;
}

QByteArray ChatCompletionsMock::textStream(const QString &text, const QString &reasoning)
{
    QList<QJsonObject> events;
    // Pieces of 7 for the reasoning and 5 for the text make a reader join them: a text of 12
    // arrives as 5, 5 and 2. An empty string adds no event.
    for (qsizetype i = 0; i < reasoning.size(); i += 7)
        events.append(reasoningDelta(reasoning.mid(i, 7)));
    for (qsizetype i = 0; i < text.size(); i += 5)
        events.append(textDelta(text.mid(i, 5)));
    events.append(finishEvent(QStringLiteral("stop")));
    events.append(usageEvent());
    return sse(events);
}

QByteArray ChatCompletionsMock::toolCallStream(const QList<ToolCall> &calls, const QString &text)
{
    QList<QJsonObject> events;
    if (!text.isEmpty())
        events.append(textDelta(text));
    // Fragments of the slots take turns, as the service sends them.
    QList<QList<QJsonObject>> perSlot;
    for (qsizetype i = 0; i < calls.size(); ++i)
        perSlot.append(toolCallFragments(int(i), calls.at(i)));
    // Each pass takes one fragment from every slot that has some left: slots with 3 and 1
    // fragments give A1, B1, A2, A3. The loop ends after a pass that found all slots empty, which
    // is the first pass when there are no calls.
    for (bool more = true; more;) {
        more = false;
        for (QList<QJsonObject> &slot : perSlot) {
            if (!slot.isEmpty()) {
                events.append(slot.takeFirst());
                more = true;
            }
        }
    }
    events.append(finishEvent(QStringLiteral("tool_calls")));
    events.append(usageEvent());
    return sse(events);
}

WmtsServer::Answer ChatCompletionsMock::stream(const QByteArray &sseText)
{
    WmtsServer::Answer answer;
    answer.status = 200;
    answer.body = sseText;
    answer.contentType = "text/event-stream; charset=utf-8";
    answer.closeAfterBody = true;
    return answer;
}

WmtsServer::Answer ChatCompletionsMock::json(const QJsonObject &object, int status)
{
    WmtsServer::Answer answer;
    answer.status = status;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    answer.contentType = "application/json";
    return answer;
}

WmtsServer::Answer ChatCompletionsMock::error(int status, const QString &message)
{
    return json(QJsonObject { { QStringLiteral("error"),
                    QJsonObject { { QStringLiteral("message"), message },
                        { QStringLiteral("type"), QStringLiteral("invalid_request_error") },
                        { QStringLiteral("code"), QJsonValue() } } } },
        status);
}

QJsonObject ChatCompletionsMock::completion(
    const QString &text, const QList<ToolCall> &calls, const QString &finishReason)
{
    QJsonObject message { { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("content"), text } };
    // Without calls the key is left out rather than sent as an empty array. The finish reason does
    // not follow from the calls: a caller that wants "tool_calls" has to pass it.
    if (!calls.isEmpty()) {
        QJsonArray array;
        for (const ToolCall &call : calls)
            array.append(
                QJsonObject { { QStringLiteral("id"), call.id }, { QStringLiteral("type"), QStringLiteral("function") },
                    { QStringLiteral("function"),
                        QJsonObject { { QStringLiteral("name"), call.name },
                            { QStringLiteral("arguments"), call.arguments } } } });
        message.insert(QStringLiteral("tool_calls"), array);
    }
    // The usage comes from usageEvent(), so plain and streamed answers report the same default
    // numbers.
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("chatcmpl-mock") },
        { QStringLiteral("object"), QStringLiteral("chat.completion") },
        { QStringLiteral("choices"),
            QJsonArray { QJsonObject { { QStringLiteral("index"), 0 }, { QStringLiteral("message"), message },
                { QStringLiteral("finish_reason"), finishReason } } } },
        { QStringLiteral("usage"), usageEvent().value(QStringLiteral("usage")) } };
}

} // namespace tessary::test
