#include "maps/services/mapservicerequests.h"

#include "common/networkfailuretext.h"
#include "maps/services/mapserviceendpoint.h"
#include "maps/tiles/mapservicekeys.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

namespace tessary::spatial {

namespace {

constexpr qsizetype kErrorPageBytes = 240;
constexpr qint64 kReadAheadBytes = 1024 * 1024;

const QByteArray &defaultUserAgent()
{
    static const QByteArray agent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                                      "(KHTML, like Gecko) Chrome/124.0 Safari/537.36");
    return agent;
}

// An environment value made of spaces only counts as unset.
QString headerVariable(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

QString siteOrigin()
{
    QString site = mapServiceSiteAddress();
    if (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

// scheme://host[:port] of the Referer in use, or the site's own origin when
// the Referer is no absolute URL.
QString originFromReferer(const QString &referer)
{
    const QUrl url(referer, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return siteOrigin();
    QString origin = QStringLiteral("%1://%2").arg(url.scheme(), url.host(QUrl::FullyDecoded));
    if (url.port() > 0)
        origin += QStringLiteral(":%1").arg(url.port());
    return origin;
}

QNetworkRequest webApiRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    const QString agent = headerVariable("TESSARY_TDT_USER_AGENT");
    request.setHeader(
        QNetworkRequest::UserAgentHeader, agent.isEmpty() ? QString::fromLatin1(defaultUserAgent()) : agent);
    QString referer = headerVariable("TESSARY_TDT_REFERER");
    if (referer.isEmpty())
        referer = mapServiceSiteAddress();
    request.setRawHeader("Referer", referer.toUtf8());
    QString origin = headerVariable("TESSARY_TDT_ORIGIN");
    if (origin.isEmpty())
        origin = originFromReferer(referer);
    request.setRawHeader("Origin", origin.toUtf8());
    // Each call stands alone: nothing is kept from or for another call.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

// The first `limit` bytes of UTF-8 text, without a character cut in half.
QByteArray utf8Head(const QByteArray &bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = limit;
    // Step back over continuation bytes to the start of the cut character,
    // and drop it unless it ends exactly at the limit.
    qsizetype start = end;
    while (start > 0 && (quint8(bytes.at(start)) & 0xC0) == 0x80)
        --start;
    if (start < end) {
        const quint8 lead = quint8(bytes.at(start));
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + length > end)
            end = start;
    }
    return bytes.left(end);
}

QString networkErrorMessage(QNetworkReply *reply, const QByteArray &body, const QString &key)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString message = status.isValid() && status.toInt() > 0
        ? QStringLiteral("天地图服务请求失败（HTTP %1）").arg(status.toInt())
        : QStringLiteral("天地图服务连接失败（%1）").arg(networkFailureText(reply->error()));
    // Scrub before cutting, so that a key across the cut leaves nothing.
    const QString head = scrubMapServiceKey(QString::fromUtf8(body.left(kErrorPageBytes + 4 * (key.size() + 1))), key);
    const QString page = QString::fromUtf8(utf8Head(head.toUtf8(), kErrorPageBytes));
    if (!page.trimmed().isEmpty())
        message += QStringLiteral("：") + page;
    return message;
}

QString queryKey(const QUrl &url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("tk"), QUrl::FullyDecoded);
}

QVariantMap keyMissing()
{
    return mapServiceFailure(QStringLiteral("tianditu_key_missing"), QStringLiteral("未找到天地图企业级 Key"));
}

// The request URL: every value percent-encoded but for the unreserved
// characters, so that "+", "&", "=" or "%" in a keyword reach the service as
// they were written (a bare "+" would be read as a space).
QUrl requestUrl(const QString &path, const QList<std::pair<QString, QString>> &items)
{
    QUrl url(mapServiceApiRoot().toString() + path, QUrl::TolerantMode);
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QUrl postRequestUrl(const QString &path, const QJsonObject &request, const QString &type, const QString &key)
{
    const QString postStr = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return requestUrl(path,
        { { QStringLiteral("postStr"), postStr }, { QStringLiteral("type"), type }, { QStringLiteral("tk"), key } });
}

// The reply as a JSON object, or the failure to answer.
bool readJsonObject(const QByteArray &body, QJsonObject &object, QVariantMap &failure)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (document.isObject()) {
        object = document.object();
        return true;
    }
    const QString detail
        = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("不是 JSON 对象");
    failure = mapServiceFailure(
        QStringLiteral("tianditu_invalid_response"), QStringLiteral("天地图服务返回的内容无法解析：") + detail);
    return false;
}

QVariantMap serviceError(const QString &text, const QString &key)
{
    const QString message
        = text.trimmed().isEmpty() ? QStringLiteral("天地图服务返回错误，未说明原因") : scrubMapServiceKey(text, key);
    return mapServiceFailure(QStringLiteral("tianditu_service_error"), message);
}

int jsonInteger(const QJsonValue &value)
{
    return value.isDouble() ? value.toInt() : 0;
}

} // namespace

QVariantMap mapServiceFailure(const QString &code, const QString &message)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code },
        { QStringLiteral("message"), message } };
}

QVariantMap mapServiceCancelled()
{
    return mapServiceFailure(QStringLiteral("cancelled"), QStringLiteral("地图定位已取消"));
}

QString scrubMapServiceKey(QString text, const QString &key)
{
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("***"), Qt::CaseInsensitive);
    return text;
}

QVariantMap tiandituGet(const QUrl &url, QByteArray &body, int timeoutMs, const MapServiceCancelTest &cancel)
{
    if (url.query().isEmpty())
        return keyMissing();
    const QString key = queryKey(url);

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(webApiRequest(url));
    // The network thread keeps at most this much ahead of the reads below, so
    // that a reply past the cap is noticed soon after it passes it and never
    // sits in memory twice.
    reply->setReadBufferSize(kReadAheadBytes);

    bool tooLarge = false;
    const qsizetype start = body.size();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &body, &tooLarge, start] {
        if (tooLarge)
            return;
        // Room for the largest accepted body at once: growing it step by
        // step would copy it again and again while it streams in. Pages that
        // are never written are never touched.
        if (body.capacity() - start <= kMapServiceMaxReplyBytes)
            body.reserve(start + kMapServiceMaxReplyBytes + 1);
        // Never more than one byte past the cap: that byte proves the reply
        // too large, and what follows is not read at all.
        const qint64 room = kMapServiceMaxReplyBytes + 1 - (body.size() - start);
        body += reply->read(std::min(room, reply->bytesAvailable()));
        if (body.size() - start > kMapServiceMaxReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kMapServiceCancelPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancel()) {
            reply->abort();
            loop.quit();
        }
    });
    if (cancel)
        poll.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(std::max(timeoutMs, 0));
    loop.exec();
    poll.stop();
    deadline.stop();

    // From here on only this call's own objects are touched: a request run
    // inside this wait has ended with its own answer already.
    reply->disconnect();
    const auto finish = [&] {
        if (!reply->isFinished())
            reply->abort();
        delete reply;
    };
    if (cancel && cancel()) {
        finish();
        return mapServiceCancelled();
    }
    if (tooLarge) {
        finish();
        return mapServiceFailure(
            QStringLiteral("tianditu_response_too_large"), QStringLiteral("天地图服务响应超过 16 MiB，已停止读取"));
    }
    if (reply->isFinished()) {
        body += reply->readAll();
        QVariantMap answer { { QStringLiteral("ok"), true } };
        if (reply->error() != QNetworkReply::NoError)
            answer = mapServiceFailure(QStringLiteral("tianditu_network_error"), networkErrorMessage(reply, body, key));
        finish();
        return answer;
    }
    finish();
    return mapServiceFailure(QStringLiteral("tianditu_timeout"), QStringLiteral("天地图服务请求超时"));
}

QVariantMap tiandituApiCall(
    const QString &path, const QJsonObject &request, const QString &type, const MapServiceCancelTest &cancel)
{
    const QString key = mapServiceKey(QString());
    if (key.isEmpty())
        return keyMissing();
    QByteArray body;
    const QVariantMap answer
        = tiandituGet(postRequestUrl(path, request, type, key), body, mapServiceRequestDeadlineMs(), cancel);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    return { { QStringLiteral("ok"), true }, { QStringLiteral("xml"), QString::fromUtf8(body) } };
}

QVariantMap tiandituSearchCall(
    const QString &path, const QJsonObject &request, const QString &type, const MapServiceCancelTest &cancel)
{
    const QString key = mapServiceKey(QString());
    if (key.isEmpty())
        return keyMissing();
    QByteArray body;
    QVariantMap answer
        = tiandituGet(postRequestUrl(path, request, type, key), body, mapServiceRequestDeadlineMs(), cancel);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    QJsonObject object;
    if (!readJsonObject(body, object, answer))
        return answer;
    const QJsonObject status = object.value(QStringLiteral("status")).toObject();
    if (!status.isEmpty() && jsonInteger(status.value(QStringLiteral("infocode"))) != 1000)
        return serviceError(status.value(QStringLiteral("cndesc")).toString(), key);
    return { { QStringLiteral("ok"), true }, { QStringLiteral("data"), object.toVariantMap() } };
}

QVariantMap tiandituAdministrativeCall(
    const QString &keyword, int childLevel, int timeoutMs, const MapServiceCancelTest &cancel)
{
    const QString key = mapServiceKey(QString());
    if (key.isEmpty())
        return keyMissing();
    const QUrl url = requestUrl(QStringLiteral("v2/administrative"),
        { { QStringLiteral("keyword"), keyword },
            { QStringLiteral("childLevel"), QString::number(std::clamp(childLevel, 0, 3)) },
            { QStringLiteral("extensions"), QStringLiteral("true") }, { QStringLiteral("tk"), key } });
    QByteArray body;
    QVariantMap answer = tiandituGet(url, body, timeoutMs, cancel);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    QJsonObject object;
    if (!readJsonObject(body, object, answer))
        return answer;
    if (jsonInteger(object.value(QStringLiteral("status"))) != 200)
        return serviceError(object.value(QStringLiteral("message")).toString(), key);
    return { { QStringLiteral("ok"), true },
        { QStringLiteral("data"), object.value(QStringLiteral("data")).toObject().toVariantMap() } };
}

} // namespace tessary::spatial
