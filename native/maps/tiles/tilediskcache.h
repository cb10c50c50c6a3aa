#pragma once

#include <QNetworkDiskCache>
#include <QUrl>

namespace tessary::spatial {

// The HTTP disk cache of the web tiles. Tile URLs carry the map-service key in
// their "tk" query item; this cache files every answer under the URL with
// that item removed, so the key never lands on disk in clear and a tile keeps
// its cache entry when the key changes. Lives on the tile network thread.
class TileDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    explicit TileDiskCache(QObject *parent = nullptr);

    // The URL under which an answer for `url` is stored.
    static QUrl storedUrl(const QUrl &url);

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;
    QIODevice *data(const QUrl &url) override;
    bool remove(const QUrl &url) override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
};

} // namespace tessary::spatial
