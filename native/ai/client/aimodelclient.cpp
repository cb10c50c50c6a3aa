#include "ai/client/aimodelclient.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace tessary::ai {

namespace {

std::atomic<int> g_abortMs { AiModelClient::kAbortMs };

QString limitText()
{
    return QStringLiteral("回复数据超过大小限制，已停止生成");
}

QString brokenStreamText()
{
    return QStringLiteral("模型返回了损坏的流式数据，未执行本轮工具");
}

QString unreadableText()
{
    return QStringLiteral("模型返回了无法解析的结果");
}

QString droppedText()
{
    return QStringLiteral("连接在服务回复前断开，请求未重发");
}

// The request body as Qt reads it while sending. When the connection closes
// after the request went out but before the reply's headers came, Qt sends
// the request again on a new connection, the method notwithstanding, and
// rewinds the body to do it. A chat request must reach the service once: it
// is paid for and may have been carried out. So the body rewinds only once
// the service has answered with a status (Qt rewinds it then to follow a
// redirect, the service's own request, and on its way to end the reply);
// before that, a resend fails at once (ContentReSendError) instead.
// Unbuffered and sequential, so Qt keeps no copy of its own to send again.
// Used on the thread of the reply it belongs to, its parent.
class RequestBody : public QIODevice
{
public:
    explicit RequestBody(const QByteArray &data)
        : m_data(data)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_data.size(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset; }
    bool atEnd() const override { return m_offset >= m_data.size(); }
    bool reset() override
    {
        const auto *reply = qobject_cast<const QNetworkReply *>(parent());
        if (!reply || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return false;
        m_offset = 0;
        return true;
    }

protected:
    qint64 readData(char *into, qint64 most) override
    {
        const qint64 count = std::min<qint64>(most, m_data.size() - m_offset);
        if (count <= 0)
            return m_offset >= m_data.size() ? -1 : 0;
        std::memcpy(into, m_data.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    qint64 m_offset = 0;
};

} // namespace

AiModelClient::ScopedAbortOverride::ScopedAbortOverride(int milliseconds)
    : m_previous(g_abortMs.exchange(milliseconds))
{
}

AiModelClient::ScopedAbortOverride::~ScopedAbortOverride()
{
    g_abortMs.store(m_previous);
}

AiModelClient::AiModelClient(QObject *parent)
    : AiModelClientPort(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    qRegisterMetaType<tessary::ai::AiModelResponse>("tessary::ai::AiModelResponse");
}

AiModelClient::~AiModelClient()
{
    dropReply();
}

bool AiModelClient::isActive() const
{
    return !m_reply.isNull();
}

void AiModelClient::cancel()
{
    dropReply();
}

void AiModelClient::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void AiModelClient::send(const QUrl &endpoint, const QString &apiKey, const QJsonObject &body)
{
    dropReply();
    m_eventBuffer.clear();
    m_bodyBuffer.clear();
    m_eventStream = false;
    m_doneSeen = false;
    m_finishedHandled = false;
    m_limitError.clear();
    m_protocolError.clear();

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    // The key travels in a header: a redirect may only stay on the origin
    // it was sent to. Any other redirect ends the request as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // Streamed from a body that rewinds only for a redirect (see
    // RequestBody): the request reaches the service once.
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto upload = std::make_unique<RequestBody>(data);
    QNetworkReply *reply = m_manager->post(request, upload.get());
    upload.release()->setParent(reply);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &AiModelClient::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &AiModelClient::onReplyFinished);
    QTimer::singleShot(g_abortMs.load(), reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
}

void AiModelClient::onReadyRead()
{
    if (sender() != m_reply || !m_reply)
        return;
    readAvailable();
}

void AiModelClient::readAvailable()
{
    QNetworkReply *reply = m_reply;
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    m_eventStream = reply->header(QNetworkRequest::ContentTypeHeader)
                        .toString()
                        .contains(QLatin1String("text/event-stream"), Qt::CaseSensitive);
    QByteArray &buffer = m_eventStream ? m_eventBuffer : m_bodyBuffer;
    buffer.append(data);
    if (m_eventBuffer.size() > kBufferLimit || m_bodyBuffer.size() > kBufferLimit) {
        m_limitError = limitText();
        // The abort may finish the reply at once; the finished handler then
        // sees the limit text.
        reply->abort();
        return;
    }
    if (m_eventStream)
        parseEventStream(false);
}

void AiModelClient::parseEventStream(bool final)
{
    QNetworkReply *const reply = m_reply;
    if (final && !m_eventBuffer.isEmpty() && !m_eventBuffer.endsWith('\n'))
        m_eventBuffer.append('\n');
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_eventBuffer.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArray line = m_eventBuffer.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith("data:"))
            continue;
        const QByteArray payload = line.mid(5).trimmed();
        if (payload == "[DONE]") {
            m_doneSeen = true;
            continue;
        }
        if (payload.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error == QJsonParseError::NoError && document.isObject() && !m_doneSeen) {
            emit completionChunk(document.object());
            // A receiver may have cancelled or replaced the request: the
            // rest of this reply's buffer is no longer ours to read.
            if (m_reply != reply)
                return;
        } else {
            m_protocolError = brokenStreamText();
        }
    }
    m_eventBuffer.remove(0, start);
}

void AiModelClient::onReplyFinished()
{
    if (sender() != m_reply || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    if (!m_finishedHandled && m_limitError.isEmpty())
        readAvailable();
    if (m_finishedHandled || m_reply != reply)
        return;
    m_finishedHandled = true;

    AiModelResponse response;
    response.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.networkError = int(reply->error());
    response.errorString = reply->errorString();
    if (reply->error() == QNetworkReply::ContentReSendError) {
        // The connection closed before any answer and the body refused the
        // resend: said as what happened, not as the refusal.
        response.networkError = int(QNetworkReply::RemoteHostClosedError);
        response.errorString = droppedText();
    }
    response.eventStream = m_eventStream;
    response.limitError = m_limitError;

    if (m_eventStream && m_limitError.isEmpty()) {
        parseEventStream(true);
        if (m_reply != reply)
            return; // cancelled from a chunk handler
    } else if (!m_eventStream && m_limitError.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(m_bodyBuffer, &error);
        const int status = response.httpStatus;
        if (error.error == QJsonParseError::NoError && document.isObject())
            response.body = document.object();
        else if (status >= 200 && status <= 299)
            m_protocolError = unreadableText();
        if (status >= 200 && status <= 299) {
            if (response.body.isEmpty())
                m_protocolError = unreadableText();
            if (m_protocolError.isEmpty()) {
                emit completionChunk(response.body);
                if (m_reply != reply)
                    return;
            }
        }
    }
    response.doneSeen = m_doneSeen;
    response.protocolError = m_protocolError;

    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_eventBuffer.clear();
    m_bodyBuffer.clear();
    emit finished(response);
}

} // namespace tessary::ai
