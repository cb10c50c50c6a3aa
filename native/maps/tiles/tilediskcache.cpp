/*
 * Strips the "tk" item from the URL before each overridden call reaches Qt's disk cache, so
 * lookups, updates, removals and new entries agree on one name. insert() needs no override: the
 * base class files the device it gave out in prepare() under the metadata passed there, which is
 * already rewritten.
 */
#include "maps/tiles/tilediskcache.h"

#include <QUrlQuery>

namespace tessary::spatial {

namespace {

QNetworkCacheMetaData withStoredUrl(QNetworkCacheMetaData metaData)
{
    metaData.setUrl(TileDiskCache::storedUrl(metaData.url()));
    return metaData;
}

} // namespace

TileDiskCache::TileDiskCache(QObject *parent)
    : QNetworkDiskCache(parent)
{
}

QUrl TileDiskCache::storedUrl(const QUrl &url)
{
    // A URL without a query comes back as it is. Otherwise "?LAYER=img&tk=K" becomes "?LAYER=img";
    // the remaining items keep their order.
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("tk"));
    QUrl stored = url;
    stored.setQuery(query);
    return stored;
}

QNetworkCacheMetaData TileDiskCache::metaData(const QUrl &url)
{
    QNetworkCacheMetaData metaData = QNetworkDiskCache::metaData(storedUrl(url));
    // The caller compares against the URL it asked for; that stays in memory.
    if (metaData.isValid())
        metaData.setUrl(url);
    return metaData;
}

void TileDiskCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    QNetworkDiskCache::updateMetaData(withStoredUrl(metaData));
}

QIODevice *TileDiskCache::data(const QUrl &url)
{
    return QNetworkDiskCache::data(storedUrl(url));
}

bool TileDiskCache::remove(const QUrl &url)
{
    return QNetworkDiskCache::remove(storedUrl(url));
}

QIODevice *TileDiskCache::prepare(const QNetworkCacheMetaData &metaData)
{
    return QNetworkDiskCache::prepare(withStoredUrl(metaData));
}

} // namespace tessary::spatial
