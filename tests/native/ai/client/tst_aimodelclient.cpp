// The chat-completions client against the loopback mock: event splitting,
// plain bodies, HTTP failures, limits, the abort timer, redirects, TLS, and
// requests that are cancelled or replaced while they stream.
#include "ai/client/aiendpoint.h"
#include "ai/client/aimodelclient.h"
#include "chatcompletionsmock.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tessary::ai;
using namespace tessary::test;

namespace {

// Bearer token handed to each send() in these tests; headersAndBody() compares the Authorization
// header with it.
constexpr auto kKey = "sk-test-7f3a9c1e5b";

// What run() collected from one request. The end records are counted instead of flagged, so a
// request that reports its end twice shows up as 2.
struct Outcome
{
    QList<QJsonObject> chunks;
    AiModelResponse response;
    int finishedCount = 0;
};

// Sends one request and waits for its end record.
// `settleMs` longer, late reports would still be counted.
Outcome run(AiModelClient &client, const QUrl &endpoint, const QJsonObject &body = { { u"model"_qs, u"m"_qs } },
    int settleMs = 20)
{
    // The lambdas below write to `outcome` by reference. `guard` is declared after it and so
    // destroyed first, which cuts both connections before `outcome` goes away. It also lets one
    // client go through run() repeatedly without earlier lambdas firing again.
    Outcome outcome;
    QObject guard;
    QObject::connect(&client, &AiModelClient::completionChunk, &guard,
        [&outcome](const QJsonObject &chunk) { outcome.chunks.append(chunk); });
    QObject::connect(&client, &AiModelClient::finished, &guard, [&outcome](const AiModelResponse &response) {
        outcome.response = response;
        ++outcome.finishedCount;
    });
    client.send(endpoint, QString::fromLatin1(kKey), body);
    // If no end record arrives within 15 seconds, run() returns with finishedCount 0 and an empty
    // response, so a caller has to check one of these. The waiting uses qWait() because client and
    // mock both live on this thread and need its event loop.
    QDeadlineTimer deadline(15000);
    while (outcome.finishedCount == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    QTest::qWait(settleMs);
    return outcome;
}

QUrl endpointOf(const WmtsServer &server)
{
    return server.baseUrl().resolved(QUrl(u"chat/completions"_qs));
}

// Compact JSON has no raw line feeds, so the result fits on one `data:` line. Equal objects give
// equal bytes, which the byte-for-byte comparisons and the offset search in streamCutAtEveryByte()
// depend on.
QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a slot once per row of the
// `_data` slot of the same name. The class has no data members, so tests pass nothing to each
// other through it.
class TestAiModelClient : public QObject
{
    Q_OBJECT
private slots:
    void eventStreamEdges_data();
    void eventStreamEdges();
    void headersAndBody();
    void plainBodies_data();
    void plainBodies();
    void bufferLimit_data();
    void bufferLimit();
    void abortTimer();
    void droppedBeforeHeadersSentOnce_data();
    void droppedBeforeHeadersSentOnce();
    void cancelAndResend();
    void cancelFromChunkHandler();
    void resendFromChunkHandler();
    void streamCutAtEveryByte();
    void crossOriginRedirect();
    void sameOriginRedirect();
    void selfSignedHttps();
    void endpointOverride_data();
    void endpointOverride();
    void masking();
    void outsideReaders();
};

// Each row is a raw reply body with the content type it is sent under, followed by the number of
// chunks reported, whether `[DONE]` was seen and the expected protocol error. An empty error
// string means the stream counts as intact.
void TestAiModelClient::eventStreamEdges_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("protocolError");

    const QByteArray a = jsonText(ChatCompletionsMock::textDelta(u"甲"_qs));
    const QByteArray b = jsonText(ChatCompletionsMock::textDelta(u"乙"_qs));
    const QByteArray sse = "text/event-stream";
    // Compared word for word with the client's message, so a change of wording there has to be
    // made here too.
    const QString broken = u"模型返回了损坏的流式数据，未执行本轮工具"_qs;
    // The end of the reply also ends the last line, so `b` is reported although no line feed
    // follows. A stream that stops without `[DONE]` is no protocol error; only `doneSeen` tells
    // the two apart.
    QTest::newRow("last line without line feed") << "data: " + a + "\n\ndata: " + b << sse << 2 << false << QString();
    QTest::newRow("carriage returns") << "data: " + a + "\r\n\r\ndata: [DONE]\r\n" << sse << 1 << true << QString();
    // The space after the colon is optional, and blanks around the payload are dropped before it
    // is parsed or compared with `[DONE]`.
    QTest::newRow("no blank after colon, blanks around") << "data:" + a + "\n\ndata:   " + b + "   \n\ndata: [DONE]\n\n"
                                                         << sse << 2 << true << QString();
    QTest::newRow("event, comment and blank lines")
        << "event: message\n: keep-alive\n\nid: 4\nretry: 10\n\ndata: " + a + "\n\ndata: [DONE]\n\n"
        << sse << 1 << true << QString();
    // The event-stream standard would join these two `data:` lines into one event. The client
    // takes each line as a payload of its own, hence two chunks.
    QTest::newRow("multi-line event is two events") << "data: " + a + "\ndata: " + b + "\n\n"
                                                    << sse << 2 << false << QString();
    // What follows `[DONE]` is not reported as a chunk but does mark the stream as broken, while
    // `doneSeen` stays true.
    QTest::newRow("data after done") << "data: " + a + "\n\ndata: [DONE]\n\ndata: " + b + "\n\n"
                                     << sse << 1 << true << broken;
    // `[1,2]` is valid JSON but not an object, so it sets the error. Parsing goes on: `a` is still
    // reported and `[DONE]` still seen.
    QTest::newRow("array payload, later events still come") << "data: [1,2]\n\ndata: " + a + "\n\ndata: [DONE]\n\n"
                                                            << sse << 1 << true << broken;
    // A line that cannot be parsed does not end the stream either: `b` after it gives the one
    // chunk, and the error stays set until the end record.
    QTest::newRow("not JSON") << "data: {oops\n\ndata: " + b + "\n\n" << sse << 1 << false << broken;
    // Payloads that are empty after trimming are skipped, neither reported nor treated as broken
    // JSON.
    QTest::newRow("empty data lines") << QByteArray("data:\n\ndata:    \n\ndata: [DONE]\n") << sse << 0 << true
                                      << QString();
    // The content type is matched with regard to letter case. This reply is therefore read as one
    // whole JSON body, and since it starts with `data:` it fails with the plain-body message
    // instead of the stream one.
    QTest::newRow("event-stream in other letter case is a plain body") << "data: " + a
            + "\n\n" << QByteArray("Text/Event-Stream") << 0 << false << u"模型返回了无法解析的结果"_qs;
    QTest::newRow("charset parameter") << "data: " + a + "\n\n"
                                       << QByteArray("text/event-stream; charset=utf-8") << 1 << false << QString();
}

void TestAiModelClient::eventStreamEdges()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, chunks);
    QFETCH(bool, done);
    QFETCH(QString, protocolError);

    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    WmtsServer::Answer answer = ChatCompletionsMock::stream(body);
    // Replaces the content type set by stream(), so a row can send event-stream bytes under
    // another type.
    answer.contentType = contentType;
    mock.enqueue(answer);
    AiModelClient client;
    const Outcome outcome = run(client, endpointOf(server));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.chunks.size(), chunks);
    QCOMPARE(outcome.response.doneSeen, done);
    QCOMPARE(outcome.response.protocolError, protocolError);
    QCOMPARE(outcome.response.httpStatus, 200);
    // A damaged stream is still a successful transfer: status 200 and no network error, with the
    // damage reported in `protocolError` alone.
    QCOMPARE(outcome.response.networkError, 0);
    QCOMPARE(outcome.response.eventStream, contentType.startsWith("text/event-stream"));
    QVERIFY(!client.isActive());
}

void TestAiModelClient::headersAndBody()
{
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    // The answer's text has 5 characters and the reasoning 3, so each fits into a single piece;
    // this is where the chunk count checked below comes from.
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"你好，世界"_qs, u"想一想"_qs)));
    AiModelClient client;
    const QJsonObject body { { u"model"_qs, u"deepseek-flash"_qs }, { u"stream"_qs, true },
        { u"messages"_qs, QJsonArray { QJsonObject { { u"role"_qs, u"user"_qs }, { u"content"_qs, u"问"_qs } } } } };
    const Outcome outcome = run(client, endpointOf(server), body);
    QCOMPARE(mock.callCount(), 1);
    const ChatCompletionsMock::Call call = mock.lastCall();
    QCOMPARE(call.body, body);
    QCOMPARE(call.authorization, QByteArray("Bearer ") + kKey);
    QCOMPARE(call.request.headers.value("accept"), QByteArray("text/event-stream"));
    QCOMPARE(call.request.headers.value("cache-control"), QByteArray("no-cache"));
    // Qt offers compressed transfer by itself unless the request sets this header; `identity` asks
    // for the bytes as they are.
    QCOMPARE(call.request.headers.value("accept-encoding"), QByteArray("identity"));
    QCOMPARE(call.request.headers.value("content-type"), QByteArray("application/json"));
    // The comparison of parsed objects above would accept any spacing. This one pins the bytes on
    // the wire to compact JSON.
    QCOMPARE(call.request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Reasoning in pieces of 7, text in pieces of 5, finish, usage.
    QCOMPARE(outcome.chunks.size(), 1 + 1 + 1 + 1);
    QVERIFY(outcome.response.doneSeen);
    QVERIFY(outcome.response.eventStream);
    // `body` is for plain replies; what an event stream carried is reported through the chunks
    // only.
    QVERIFY(outcome.response.body.isEmpty());
}

// `keepsBody` tells whether the end record carries the parsed reply object. A plain 200 reply with
// a non-empty object is also reported as one chunk, so callers get their content the same way with
// and without streaming.
void TestAiModelClient::plainBodies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<QString>("protocolError");
    QTest::addColumn<bool>("keepsBody");
    const QByteArray completion = jsonText(ChatCompletionsMock::completion(u"好"_qs));
    const QByteArray failure
        = jsonText(QJsonObject { { u"error"_qs, QJsonObject { { u"message"_qs, u"bad key sk-1"_qs } } } });
    QTest::newRow("200 completion") << 200 << completion << 1 << QString() << true;
    QTest::newRow("200 array") << 200 << QByteArray("[1]") << 0 << u"模型返回了无法解析的结果"_qs << false;
    // An empty object parses but holds nothing to report, so it gets the same error as unreadable
    // text.
    QTest::newRow("200 empty object") << 200 << QByteArray("{}") << 0 << u"模型返回了无法解析的结果"_qs << true;
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << 0 << u"模型返回了无法解析的结果"_qs << false;
    // For an HTTP failure the error object is kept for the caller but never reported as a chunk.
    // There is no protocol error even when the body is not JSON, as in the 500 row, because the
    // status already tells what went wrong.
    QTest::newRow("401 error object") << 401 << failure << 0 << QString() << true;
    QTest::newRow("429 error object") << 429 << failure << 0 << QString() << true;
    QTest::newRow("500 not JSON") << 500 << QByteArray("oops") << 0 << QString() << false;
}

void TestAiModelClient::plainBodies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, chunks);
    QFETCH(QString, protocolError);
    QFETCH(bool, keepsBody);
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    WmtsServer::Answer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = "application/json";
    mock.enqueue(answer);
    AiModelClient client;
    const Outcome outcome = run(client, endpointOf(server));
    QCOMPARE(outcome.chunks.size(), chunks);
    // Comparing text works because the completion body was itself written by jsonText() in the
    // same compact form.
    if (chunks)
        QCOMPARE(QJsonDocument(outcome.chunks.first()).toJson(QJsonDocument::Compact), body);
    QCOMPARE(outcome.response.httpStatus, status);
    QCOMPARE(outcome.response.eventStream, false);
    QCOMPARE(outcome.response.protocolError, protocolError);
    // The reply `{}` parses to an object that is itself empty, so isEmpty() cannot tell whether it
    // was kept; the second term counts that row as kept.
    QCOMPARE(!outcome.response.body.isEmpty() || body == "{}", keepsBody);
    // Qt turns HTTP error statuses into network errors, so the 401, 429 and 500 rows must have one
    // and the 200 rows must not.
    QCOMPARE(outcome.response.networkError != 0, status >= 300);
}

// The limit is inclusive: 8388608 bytes pass and 8388609 do not. It holds for a whole plain body
// and also for a single stream line that has not ended yet.
void TestAiModelClient::bufferLimit_data()
{
    QTest::addColumn<bool>("stream");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("limited");
    QTest::newRow("plain, exactly 8 MiB") << false << AiModelClient::kBufferLimit << false;
    QTest::newRow("plain, 8 MiB + 1") << false << AiModelClient::kBufferLimit + 1 << true;
    QTest::newRow("stream line, exactly 8 MiB") << true << AiModelClient::kBufferLimit << false;
    QTest::newRow("stream line, 8 MiB + 1") << true << AiModelClient::kBufferLimit + 1 << true;
}

void TestAiModelClient::bufferLimit()
{
    QFETCH(bool, stream);
    QFETCH(qint64, bytes);
    QFETCH(bool, limited);
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    WmtsServer::Answer answer;
    answer.contentType = stream ? "text/event-stream" : "application/json";
    answer.fillBytes = bytes; // one endless line of filler
    answer.closeAfterBody = true;
    mock.enqueue(answer);
    AiModelClient client;
    const Outcome outcome = run(client, endpointOf(server));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.chunks.size(), 0);
    if (limited) {
        // Going over the limit ends the request with the same network error as the abort timer.
        // `limitError` is what distinguishes this case, so it has to be set along with the
        // cancellation.
        QCOMPARE(outcome.response.limitError, u"回复数据超过大小限制，已停止生成"_qs);
        QCOMPARE(outcome.response.networkError, int(QNetworkReply::OperationCanceledError));
    } else {
        QCOMPARE(outcome.response.limitError, QString());
        QCOMPARE(outcome.response.networkError, 0);
        // A filler body is no JSON; a filler line is no "data:" line.
        QCOMPARE(outcome.response.protocolError.isEmpty(), stream);
    }
}

// The held reply sends no headers, so only the client's own timer can end the request before run()
// gives up after 15 seconds.
void TestAiModelClient::abortTimer()
{
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    WmtsServer::Answer held = ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"迟到"_qs));
    held.hold = true;
    mock.enqueue(held);
    // Shortens the limit to 300 ms for as long as this object lives; it is created before the
    // client and outlives it.
    AiModelClient::ScopedAbortOverride shortened(300);
    AiModelClient client;
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = run(client, endpointOf(server));
    // Leaves 50 ms for a timer that fires a little early. An end well before that would mean the
    // request failed for some other reason.
    QVERIFY(timer.elapsed() >= 250);
    QCOMPARE(outcome.response.networkError, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(outcome.response.httpStatus, 0);
    QCOMPARE(outcome.chunks.size(), 0);
}

void TestAiModelClient::droppedBeforeHeadersSentOnce_data()
{
    QTest::addColumn<bool>("reusedConnection");
    QTest::newRow("new connection") << false;
    // The keep-alive connection of a completed reply: the case in which a
    // dropped request looks like a stale connection to Qt.
    QTest::newRow("kept-alive connection") << true;
}

// A chat request costs money and may change the conversation on the service:
// when the connection drops after the request went out but before any reply
// header came back, the request fails instead of being sent again.
void TestAiModelClient::droppedBeforeHeadersSentOnce()
{
    QFETCH(bool, reusedConnection);
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    AiModelClient client;
    if (reusedConnection) {
        mock.enqueue(ChatCompletionsMock::json(ChatCompletionsMock::completion(u"先答一次"_qs)));
        const Outcome first = run(client, endpointOf(server));
        QCOMPARE(first.response.httpStatus, 200);
        // Confirms that the first reply left its connection open. Without it this row could
        // silently test a new connection, the same as the other row.
        QCOMPARE(server.openConnectionCount(), 1);
    }
    // The reused row has already logged one call, so the check below counts the difference: 2 - 1
    // there and 1 - 0 in the other row.
    const qsizetype before = mock.callCount();
    WmtsServer::Answer dropped;
    dropped.drop = true;
    // Every further attempt is dropped too, so a resend could only show up
    // as another logged POST.
    mock.onChat([dropped](const ChatCompletionsMock::Call &) { return dropped; });
    const Outcome outcome = run(client, endpointOf(server));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(mock.callCount() - before, 1);
    // Status 0 stands for "no reply header arrived", which separates this failure from an HTTP
    // error sent by the service.
    QCOMPARE(outcome.response.httpStatus, 0);
    QCOMPARE(outcome.response.networkError, int(QNetworkReply::RemoteHostClosedError));
    QCOMPARE(outcome.response.errorString, u"连接在服务回复前断开，请求未重发"_qs);
    QCOMPARE(outcome.chunks.size(), 0);
}

void TestAiModelClient::cancelAndResend()
{
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    // 400 characters of three bytes each are 1200 bytes of text alone. At 64 bytes every 30 ms
    // that takes more than half a second, so the stream is still running when the test cancels or
    // replaces it.
    const QByteArray slow = ChatCompletionsMock::textStream(QString(400, u'慢'));
    WmtsServer::Answer paced = ChatCompletionsMock::stream(slow);
    paced.trickleBytes = 64;
    paced.trickleIntervalMs = 30;
    // Answers are used up in the order the requests arrive: the first for the cancelled request,
    // the second for the replaced one, the last for its replacement.
    mock.enqueue(paced);
    mock.enqueue(paced);
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"新"_qs)));

    AiModelClient client;
    QSignalSpy chunks(&client, &AiModelClient::completionChunk);
    QSignalSpy finished(&client, &AiModelClient::finished);
    // Cancel after the first chunk: nothing more is reported.
    client.send(endpointOf(server), QString::fromLatin1(kKey), {});
    QTRY_VERIFY(chunks.size() > 0);
    client.cancel();
    QVERIFY(!client.isActive());
    // The count is taken right after cancel(), with no event loop in between. The 600 ms that
    // follow would be time for about 20 more portions of the paced reply, none of which may
    // surface as a chunk or an end record.
    const qsizetype seen = chunks.size();
    QTest::qWait(600);
    QCOMPARE(chunks.size(), seen);
    QCOMPARE(finished.size(), 0);

    // Replace a streaming request: only the new one reports.
    chunks.clear();
    client.send(endpointOf(server), QString::fromLatin1(kKey), {});
    QTRY_VERIFY(chunks.size() > 0);
    // No event is processed between this clear and the next send(), so whatever the spy holds
    // afterwards was reported after the replacement.
    chunks.clear();
    client.send(endpointOf(server), QString::fromLatin1(kKey), {});
    QTRY_COMPARE(finished.size(), 1);
    QTest::qWait(400);
    // The replaced request gets no end record; a second one arriving late would be caught after
    // the extra wait.
    QCOMPARE(finished.size(), 1);
    // Joins the text of all chunks, so a single leftover `慢` from the replaced stream would make
    // the comparison fail. Events without content, such as the finish event, add an empty string.
    QString text;
    for (const QList<QVariant> &args : std::as_const(chunks)) {
        const QJsonObject chunk = args.first().toJsonObject();
        text += chunk[u"choices"_qs][0][u"delta"_qs][u"content"_qs].toString();
    }
    QCOMPARE(text, u"新"_qs);
}

// Ten characters make two text events, and the second may already be received when the handler for
// the first runs. The client has to notice after reporting a chunk that it was cancelled, and then
// report neither the rest nor an end record.
void TestAiModelClient::cancelFromChunkHandler()
{
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"一二三四五六七八九十"_qs)));
    AiModelClient client;
    int chunks = 0;
    int finished = 0;
    connect(&client, &AiModelClient::completionChunk, this, [&] {
        ++chunks;
        client.cancel();
    });
    connect(&client, &AiModelClient::finished, this, [&] { ++finished; });
    client.send(endpointOf(server), QString::fromLatin1(kKey), {});
    QTRY_COMPARE(chunks, 1);
    // Gives a second chunk or an end record time to arrive; the check above is satisfied as soon
    // as the first chunk is in.
    QTest::qWait(300);
    QCOMPARE(chunks, 1);
    QCOMPARE(finished, 0);
}

void TestAiModelClient::resendFromChunkHandler()
{
    // The first reply's remaining events must not leak into the new request.
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"一二三四五六七八九十"_qs)));
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"新的"_qs)));
    AiModelClient client;
    QString text;
    int finished = 0;
    bool resent = false;
    connect(&client, &AiModelClient::completionChunk, this, [&](const QJsonObject &chunk) {
        text += chunk[u"choices"_qs][0][u"delta"_qs][u"content"_qs].toString();
        // The handler also receives the chunks of the second request. Without the flag it would
        // send again on each of them.
        if (!resent) {
            resent = true;
            client.send(endpointOf(server), QString::fromLatin1(kKey), {});
        }
    });
    connect(&client, &AiModelClient::finished, this, [&] { ++finished; });
    client.send(endpointOf(server), QString::fromLatin1(kKey), {});
    QTRY_COMPARE(finished, 1);
    QTest::qWait(200);
    QCOMPARE(finished, 1);
    // `一二三四五` is the first piece of the first reply and `新的` the whole second one. The first
    // reply's other piece, `六七八九十`, would appear between or after them if it leaked.
    QCOMPARE(text, u"一二三四五新的"_qs);
}

// Runs one request per prefix of the stream, whole.size() + 1 in all, and works out from byte
// positions what the client must report for each.
void TestAiModelClient::streamCutAtEveryByte()
{
    // Two text events with three-byte UTF-8 characters, a split tool call,
    // the finish reason and [DONE]; the connection closes after each prefix.
    const QList<QJsonObject> events { ChatCompletionsMock::textDelta(u"地图"_qs),
        ChatCompletionsMock::toolCallFragments(0, { u"c1"_qs, u"spatial_get_context"_qs, u"{}"_qs }, 1).first(),
        ChatCompletionsMock::finishEvent(u"tool_calls"_qs) };
    const QByteArray whole = ChatCompletionsMock::sse(events);
    // Byte ranges of each event's JSON text and of the [DONE] payload.
    QList<std::pair<qsizetype, qsizetype>> spans;
    qsizetype from = 0;
    for (const QJsonObject &e : events) {
        const QByteArray json = jsonText(e);
        // Searching from the end of the previous event keeps a later event from matching earlier
        // text. It relies on sse() writing the same compact bytes as jsonText().
        const qsizetype at = whole.indexOf(json, from);
        spans.append({ at, at + json.size() });
        from = at + json.size();
    }
    const qsizetype doneAt = whole.indexOf("[DONE]");

    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    AiModelClient client;
    // Both ends count: cut 0 is a reply with an empty body, and the last cut is the whole stream.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        mock.enqueue(ChatCompletionsMock::stream(whole.left(cut)));
        // The settling time is cut to 1 ms because the loop makes one request for every byte.
        const Outcome outcome = run(client, endpointOf(server), { { u"model"_qs, u"m"_qs } }, 1);
        int complete = 0;
        bool inside = false;
        for (const auto &[start, end] : spans) {
            // Take an event whose JSON covers bytes 6 to 49, so its span is {6, 50}. Cut 6 leaves
            // an empty payload, which is skipped; cuts 7 to 49 leave broken JSON; from cut 50 on
            // the event is complete even without its line feed.
            if (cut >= end)
                ++complete;
            else if (cut > start)
                inside = true;
        }
        // 6 is the length of `[DONE]`; as with the events, the line feed after it is not needed.
        const bool done = cut >= doneAt + 6;
        if (cut > doneAt && !done)
            inside = true; // "[DON" is no JSON
        const QString at = u"cut at byte %1"_qs.arg(cut);
        QVERIFY2(outcome.finishedCount == 1, qPrintable(at));
        // One call per prefix so far, so no cut made the client send its request again, not even
        // the one with an empty body.
        QVERIFY2(mock.callCount() == cut + 1, qPrintable(at + u" calls %1"_qs.arg(mock.callCount())));
        QVERIFY2(outcome.chunks.size() == complete, qPrintable(at));
        for (int i = 0; i < complete; ++i)
            QVERIFY2(outcome.chunks.at(i) == events.at(i), qPrintable(at));
        QVERIFY2(outcome.response.doneSeen == done, qPrintable(at));
        // A cut between events is no protocol error, even at byte 0; only a payload that was begun
        // and not finished is.
        QVERIFY2(outcome.response.protocolError.isEmpty() == !inside, qPrintable(at));
    }
}

void TestAiModelClient::crossOriginRedirect()
{
    // A second server on another port, which makes it another origin. It has a good answer queued,
    // so following the redirect would show up as a success with chunks.
    WmtsServer elsewhere;
    QVERIFY(elsewhere.listen());
    ChatCompletionsMock other(elsewhere);
    other.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"不该到这里"_qs)));

    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    WmtsServer::Answer redirect = ChatCompletionsMock::error(307, u"moved"_qs);
    redirect.headers.append({ "Location", endpointOf(elsewhere).toEncoded() });
    mock.enqueue(redirect);
    AiModelClient client;
    const Outcome outcome = run(client, endpointOf(server));
    // The redirect itself becomes the end of the request: its status is reported together with a
    // network error.
    QCOMPARE(outcome.response.httpStatus, 307);
    QVERIFY(outcome.response.networkError != 0);
    QCOMPARE(outcome.chunks.size(), 0);
    // Counts every request and not just chat calls, so nothing at all, the bearer token included,
    // reached the other origin.
    QCOMPARE(elsewhere.requestCount(), 0);
}

// A redirect that stays on the origin is the service asking for the request
// elsewhere: it is followed with the whole body, unlike a resend.
void TestAiModelClient::sameOriginRedirect()
{
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    // 307 obliges the client to repeat the same method and body, which is why the second call must
    // carry the full JSON.
    WmtsServer::Answer redirect = ChatCompletionsMock::error(307, u"moved"_qs);
    const QUrl moved = server.baseUrl().resolved(QUrl(u"v2/chat/completions"_qs));
    redirect.headers.append({ "Location", moved.toEncoded() });
    mock.enqueue(redirect);
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"到了"_qs)));
    AiModelClient client;
    const QJsonObject body { { u"model"_qs, u"m"_qs }, { u"stream"_qs, true } };
    const Outcome outcome = run(client, endpointOf(server), body);
    QCOMPARE(mock.callCount(), 2);
    QCOMPARE(mock.lastCall().request.url.path(), moved.path());
    QCOMPARE(mock.lastCall().body, body);
    // The end record describes the reply at the end of the redirect; the 307 in between is not
    // reported.
    QCOMPARE(outcome.response.httpStatus, 200);
    QCOMPARE(outcome.response.networkError, 0);
    QVERIFY(outcome.response.doneSeen);
}

void TestAiModelClient::selfSignedHttps()
{
    TempFolder folder;
    const QString certificate = folder.filePath(u"cert.pem"_qs);
    const QString key = folder.filePath(u"key.pem"_qs);
    QProcess openssl;
    openssl.start(u"openssl"_qs,
        { u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs, u"2"_qs, u"-subj"_qs,
            u"/CN=127.0.0.1"_qs, u"-addext"_qs, u"subjectAltName=IP:127.0.0.1"_qs, u"-keyout"_qs, key, u"-out"_qs,
            certificate });
    // False also when openssl cannot be started, so on a machine without it this test fails
    // instead of being skipped.
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    WmtsServer https;
    QVERIFY(https.listenTls(certificate, key));
    ChatCompletionsMock mock(https);
    mock.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"不该到这里"_qs)));
    AiModelClient client;
    const Outcome outcome = run(client, endpointOf(https));
    QCOMPARE(outcome.response.httpStatus, 0);
    QVERIFY(outcome.response.networkError != 0);
    QCOMPARE(outcome.chunks.size(), 0);
    QCOMPARE(mock.callCount(), 0); // the key never left the handshake
}

// The environment variable may only point the client at the local machine. Another host, a URL
// with user info or another scheme is ignored without a report, and the service address is used.
void TestAiModelClient::endpointOverride_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QString>("endpoint");
    const QString service = u"https://api.deepseek.com/chat/completions"_qs;
    QTest::newRow("unset") << QByteArray() << service;
    QTest::newRow("loopback") << QByteArray("http://127.0.0.1:4321/") << u"http://127.0.0.1:4321/chat/completions"_qs;
    // The base has no trailing slash and still keeps `v1`. Plain relative resolution, as in
    // endpointOf(), would replace that segment.
    QTest::newRow("loopback with path") << QByteArray("http://localhost:9/v1")
                                        << u"http://localhost:9/v1/chat/completions"_qs;
    QTest::newRow("other host") << QByteArray("https://evil.example.com/") << service;
    QTest::newRow("user info") << QByteArray("http://u:p@127.0.0.1:1/") << service;
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/") << service;
}

void TestAiModelClient::endpointOverride()
{
    QFETCH(QByteArray, base);
    QFETCH(QString, endpoint);
    // An empty `base` stands for removing the variable, not for setting it to an empty value.
    EnvOverride override("TESSARY_AI_BASE_URL", base.isEmpty() ? std::nullopt : std::optional<QByteArray>(base));
    QCOMPARE(chatCompletionsEndpoint(), endpoint);
}

void TestAiModelClient::masking()
{
    const QString key = u"sk-abcdef"_qs;
    // The key straddles the 500-character cut: no prefix of it may remain.
    const QString text = QString(495, u'x') + key + u" again "_qs + key;
    // The key has 9 characters and starts at 495, so cutting at 500 first would leave `sk-ab`.
    // Masking first puts the 5 characters of `[已隐藏]` there, and 495 + 5 is exactly 500. The order
    // of the two steps is what keeps the key out.
    const QString masked = maskedText(text, key, 500);
    QCOMPARE(masked.size(), 500);
    QVERIFY(!masked.contains(u"sk-"_qs));
    QVERIFY(masked.endsWith(u"x[已隐藏]"_qs));
    QCOMPARE(maskedText(u"a sk-abcdef b"_qs, key), u"a [已隐藏] b"_qs);
    // Only the exact key is replaced; the same letters in another case are left alone.
    QCOMPARE(maskedText(u"SK-ABCDEF"_qs, key), u"SK-ABCDEF"_qs);
}

// Checks the client and the mock against two independent readers run under Node: one splits the
// raw stream into events, the other makes a real chat request to the mock. Without the npm
// packages the test is skipped.
void TestAiModelClient::outsideReaders()
{
    const QString modules = QFileInfo(npmDataFile(u"openai"_qs)).absolutePath();
    if (!QFileInfo::exists(modules + u"/openai/package.json"_qs)
        || !QFileInfo::exists(modules + u"/eventsource-parser/package.json"_qs))
        QSKIP("the npm test data (tools/packages/ai.npm) is not installed");
    // Reasoning, text with multi-byte characters, two tool calls whose
    // fragments interleave, usage and [DONE]: what the mock sends.
    const QByteArray stream
        = ChatCompletionsMock::sse(QList<QJsonObject> { ChatCompletionsMock::reasoningDelta(u"先想"_qs),
                                       ChatCompletionsMock::textDelta(u"查询图层，"_qs) })
              .replace("data: [DONE]\n\n", "")
        + ChatCompletionsMock::toolCallStream(
            { { u"call_1"_qs, u"spatial_list_layers"_qs, u"{\"filter\":\"道路\"}"_qs },
                { u"call_2"_qs, u"spatial_get_node"_qs, u"{\"id\":\"L1\",\"limit\":5}"_qs } });
    TempFolder folder;
    const QString file = folder.writeFile(u"stream.txt"_qs, stream);
    const QString script = QDir::cleanPath(testDataDir() + u"/../native/ai/client/sse-oracle.cjs"_qs);
    QVERIFY(QFileInfo::exists(script));

    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock mock(server);
    // Queued twice, once for this client and once for the OpenAI client further down. The parser
    // reads the stream from the file and takes no answer.
    mock.enqueue(ChatCompletionsMock::stream(stream));
    mock.enqueue(ChatCompletionsMock::stream(stream));
    AiModelClient client;
    const Outcome ours = run(client, endpointOf(server));
    QVERIFY(ours.response.doneSeen);

    // Runs the script with the given arguments and returns its trimmed output. A failing script
    // only logs a warning here; its missing output makes the comparisons below fail.
    const auto node = [&](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TESSARY_NPM_MODULES"_qs, modules);
        process.setProcessEnvironment(environment);
        process.start(u"node"_qs, QStringList { script } + arguments);
        // The mock answers from this thread: keep the event loop turning.
        QDeadlineTimer deadline(30000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (process.exitCode() != 0)
            qWarning("%s", process.readAllStandardError().constData());
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };

    // eventsource-parser sees the same payloads, in order, as ours.
    const QStringList payloads = node({ u"parse"_qs, file }).split(u'\n');
    QStringList expected;
    for (const QJsonObject &chunk : ours.chunks)
        expected.append(QString::fromUtf8(jsonText(chunk)));
    QStringList theirs;
    for (const QString &line : payloads) {
        // Each output line is one JSON value holding a payload as a string. Wrapping it in
        // brackets makes an array of it, a form QJsonDocument accepts at the top level.
        const QString data = QJsonDocument::fromJson(u"[%1]"_qs.arg(line).toUtf8()).array().at(0).toString();
        // Writing the payload again in compact form removes differences in spacing and key order,
        // so the lists compare by content.
        if (data != u"[DONE]"_qs)
            theirs.append(QString::fromUtf8(QJsonDocument::fromJson(data.toUtf8()).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(theirs, expected);
    QVERIFY(payloads.last().contains(u"[DONE]"_qs));

    // The OpenAI client, talking to the mock, assembles the same calls.
    const QJsonObject assembled
        = QJsonDocument::fromJson(node({ u"chat"_qs, server.baseUrl().toString() }).toUtf8()).object();
    QCOMPARE(assembled[u"content"_qs].toString(), u"查询图层，"_qs);
    QCOMPARE(assembled[u"reasoning"_qs].toString(), u"先想"_qs);
    QCOMPARE(assembled[u"finishReason"_qs].toString(), u"tool_calls"_qs);
    const QJsonArray calls = assembled[u"toolCalls"_qs].toArray();
    // The fragments of the two calls arrive interleaved, so the right count, order and complete
    // arguments show that they were put together by index.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0)[u"arguments"_qs].toString(), u"{\"filter\":\"道路\"}"_qs);
    QCOMPARE(calls.at(1)[u"name"_qs].toString(), u"spatial_get_node"_qs);
    QCOMPARE(calls.at(1)[u"arguments"_qs].toString(), u"{\"id\":\"L1\",\"limit\":5}"_qs);
    // A token other than kKey, which shows that the last logged call came from the script and not
    // from the client under test.
    QCOMPARE(mock.lastCall().authorization, QByteArray("Bearer sk-oracle"));
}

// Starts a QCoreApplication without any GUI; the network code needs its event loop but no display.
QTEST_GUILESS_MAIN(TestAiModelClient)
#include "tst_aimodelclient.moc"
