/*
 * Scripts a chat server for QML tests. Each enqueue method builds one streamed answer and adds it
 * to the queue of m_mock, which is built on m_server; the counters, the paths and the last body
 * read back what the two have recorded. The constructor makes both objects, but listening begins
 * only with start(), so a test calls that before it creates the assistant.
 */
#include "chatservicemock.h"

#include <QJsonDocument>
#include <QQmlEngine>

using tessary::test::ChatCompletionsMock;
using tessary::test::WmtsServer;

// The mock is built from *m_server, so the header has to declare m_server before m_mock: members
// are initialised in that order and destroyed in the reverse one.
ChatServiceMock::ChatServiceMock(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<WmtsServer>())
    , m_mock(std::make_unique<ChatCompletionsMock>(*m_server))
{
    connect(m_server.get(), &WmtsServer::requestReceived, this, &ChatServiceMock::requestsChanged);
}

ChatServiceMock::~ChatServiceMock() = default;

QString ChatServiceMock::baseUrl() const
{
    return m_server->baseUrl().toString();
}

int ChatServiceMock::chatCount() const
{
    return int(m_mock->callCount());
}

int ChatServiceMock::requestCount() const
{
    return int(m_server->requestCount());
}

bool ChatServiceMock::start()
{
    if (!m_server->listen())
        return false;
    // Set only once listen() has succeeded, so a failed start leaves the variable as it was.
    qputenv("TESSARY_AI_BASE_URL", m_server->baseUrl().toString().toUtf8());
    return true;
}

void ChatServiceMock::enqueueText(const QString &text, const QString &reasoning)
{
    m_mock->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(text, reasoning)));
}

void ChatServiceMock::enqueueTrickledText(const QString &text, int chunk, int trickleBytes, int intervalMs)
{
    QList<QJsonObject> events;
    // qMax keeps the loop moving when chunk is zero or negative. "abcdefg" with chunk 3 gives
    // "abc", "def" and "g"; with chunk 0 it gives seven single characters. An empty text gives no
    // delta, only the finish and usage events.
    for (qsizetype i = 0; i < text.size(); i += qMax(1, chunk))
        events.append(ChatCompletionsMock::textDelta(text.mid(i, qMax(1, chunk))));
    events.append(ChatCompletionsMock::finishEvent(QStringLiteral("stop")));
    events.append(ChatCompletionsMock::usageEvent());
    WmtsServer::Answer answer = ChatCompletionsMock::stream(ChatCompletionsMock::sse(events));
    answer.trickleBytes = trickleBytes;
    answer.trickleIntervalMs = intervalMs;
    m_mock->enqueue(answer);
}

void ChatServiceMock::enqueueToolCalls(const QVariantList &calls, const QString &text)
{
    QList<ChatCompletionsMock::ToolCall> list;
    for (const QVariant &entry : calls) {
        // A missing key becomes an empty string. The arguments have to be text already, since
        // toString() on a nested map is empty too.
        const QVariantMap call = entry.toMap();
        list.append({ call.value(QStringLiteral("id")).toString(), call.value(QStringLiteral("name")).toString(),
            call.value(QStringLiteral("arguments")).toString() });
    }
    m_mock->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::toolCallStream(list, text)));
}

void ChatServiceMock::enqueueHeldText(const QString &text)
{
    WmtsServer::Answer answer = ChatCompletionsMock::stream(ChatCompletionsMock::textStream(text));
    answer.hold = true;
    m_mock->enqueue(answer);
}

void ChatServiceMock::releaseHeld()
{
    m_server->releaseHeld();
}

void ChatServiceMock::reset()
{
    m_mock->clearQueue();
    m_server->releaseHeld();
}

QVariantMap ChatServiceMock::lastChatBody() const
{
    return m_mock->lastCall().body.toVariantMap();
}

QStringList ChatServiceMock::requestPaths() const
{
    QStringList paths;
    const QList<WmtsServer::Request> requests = m_server->requests();
    for (const WmtsServer::Request &request : requests)
        paths.append(request.url.path());
    return paths;
}

QString ChatServiceMock::useFreshAiHome()
{
    auto home = std::make_shared<QTemporaryDir>();
    if (!home->isValid())
        return {};
    // QTemporaryDir deletes its folder when destroyed, so the list keeps it beyond this call.
    // Earlier folders stay as well, for an assistant still using one.
    m_homes.append(home);
    qputenv("TESSARY_AI_HOME", home->path().toUtf8());
    return home->path();
}

void ChatServiceMock::registerQmlType()
{
    qmlRegisterType<ChatServiceMock>("Tessary.Test", 1, 0, "ChatServiceMock");
}
