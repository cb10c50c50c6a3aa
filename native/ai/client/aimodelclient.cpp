#include "ai/client/aimodelclient.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <atomic>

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

    QNetworkReply *reply = m_manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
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
