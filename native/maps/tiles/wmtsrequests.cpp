/*
 * Turns a tile key into the two GetTile requests that TileNetwork sends. wmtsTileRequests() walks
 * the layer pair and calls wmtsTileUrl() for each layer, which picks the host and the service key
 * from the tile's coordinates alone. The choice therefore needs no shared state, and both layers
 * of a tile use the same host and the same key.
 */
#include "maps/tiles/wmtsrequests.h"

#include "common/processconstants.h"

#include <QUrlQuery>

namespace tessary::spatial {

namespace {

constexpr int kHostCount = 8;

QUrl numberedHostRoot(const MapTiles::Key &key)
{
    // The casts through quint32 turn a negative coordinate into a large positive one, so the
    // remainder stays within 0 to 7, and the 64-bit sum cannot overflow. For x = 13 and y = 6 the
    // sum is 19, which gives host 3.
    const quint64 host = (quint64(quint32(key.x)) + quint64(quint32(key.y))) % kHostCount;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("t%1.tianditu.gov.cn").arg(host));
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace

QStringList wmtsLayers(bool imagery)
{
    if (imagery)
        return { QStringLiteral("img"), QStringLiteral("cia") };
    return { QStringLiteral("vec"), QStringLiteral("cva") };
}

qsizetype wmtsKeyIndex(const MapTiles::Key &key, qsizetype keyCount)
{
    // Unsigned arithmetic wraps for negative coordinates instead of giving a negative index. With
    // x = 3, z = 5, y = 4 and four keys, 93 + 5 + 4 = 102, and 102 mod 4 selects index 2.
    const quint64 sum = 31 * quint64(qint64(key.x)) + quint64(qint64(key.z)) + quint64(qint64(key.y));
    return qsizetype(sum % quint64(keyCount));
}

QUrl wmtsTileUrl(const QUrl &baseUrl, const QStringList &keys, const MapTiles::Key &key, const QString &layer)
{
    // The store never builds a URL without a key; any other caller gets an
    // empty URL rather than a division by zero.
    if (keys.isEmpty())
        return {};
    QUrl url = baseUrl.isEmpty() ? numberedHostRoot(key) : baseUrl;
    QString path = url.path(QUrl::FullyDecoded);
    // A base URL without a trailing slash ("http://host:port" or ".../tiles")
    // still gets the layer as a path segment of its own; otherwise the URL
    // would be invalid or name another folder.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // The path was read decoded and is written decoded, so escaped characters in the base URL are
    // not escaped twice. A base path "/tiles" with layer "img" becomes "/tiles/img_w/wmts".
    url.setPath(path + layer + QStringLiteral("_w/wmts"), QUrl::DecodedMode);

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("SERVICE"), QStringLiteral("WMTS"));
    query.addQueryItem(QStringLiteral("REQUEST"), QStringLiteral("GetTile"));
    query.addQueryItem(QStringLiteral("VERSION"), QStringLiteral("1.0.0"));
    query.addQueryItem(QStringLiteral("LAYER"), layer);
    query.addQueryItem(QStringLiteral("STYLE"), QStringLiteral("default"));
    query.addQueryItem(QStringLiteral("TILEMATRIXSET"), QStringLiteral("w"));
    query.addQueryItem(QStringLiteral("FORMAT"), QStringLiteral("tiles"));
    query.addQueryItem(QStringLiteral("TILEMATRIX"), QString::number(key.z));
    query.addQueryItem(QStringLiteral("TILECOL"), QString::number(key.x));
    query.addQueryItem(QStringLiteral("TILEROW"), QString::number(key.y));
    // This is the item that TileDiskCache removes before filing an answer; under another name the
    // key would become part of the cache entry's URL.
    query.addQueryItem(QStringLiteral("tk"), keys.at(wmtsKeyIndex(key, keys.size())));
    url.setQuery(query);
    return url;
}

QList<QNetworkRequest> wmtsTileRequests(
    const QUrl &baseUrl, const QStringList &keys, const QString &referer, const MapTiles::Key &key)
{
    QList<QNetworkRequest> requests;
    const QStringList layers = wmtsLayers(key.imagery);
    // The order of the layers carries through: TileNetwork reports bodies in request order, so
    // body 0 is the base image and body 1 the annotation, as composeTile() takes them. Without
    // keys both requests would carry an empty URL, so the caller must have a key first.
    for (const QString &layer : layers) {
        QNetworkRequest request(wmtsTileUrl(baseUrl, keys, key, layer));
        request.setRawHeader("User-Agent", tessary::webTileUserAgent);
        request.setRawHeader("Referer", referer.toUtf8());
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setTransferTimeout(kWmtsTransferTimeoutMs);
        requests.append(request);
    }
    return requests;
}

} // namespace tessary::spatial
