#pragma once

#include "maps/tiles/maptiles.h"

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

// The request side of the web base map: each tile is fetched as two WMTS
// GetTile images, a base layer and an annotation layer painted over it. These
// functions build the URLs and requests; they run on the tile store's thread
// and report nothing (a failed reply is judged by the store).
namespace tessary::spatial {

// Body limit of one tile reply, and the time a transfer may stand still.
inline constexpr qint64 kWmtsMaxReplyBytes = 2 * 1024 * 1024;
inline constexpr int kWmtsTransferTimeoutMs = 10000;

// The layer pair of a tile, base first: "img"/"cia" for imagery, "vec"/"cva"
// for the vector map.
QStringList wmtsLayers(bool imagery);

// Index of the key a tile uses: (31 x + z + y) mod keyCount in unsigned 64-bit
// arithmetic, so a tile keeps its key (and its cached URL) while the list is
// unchanged. keyCount must be above 0.
qsizetype wmtsKeyIndex(const MapTiles::Key &key, qsizetype keyCount);

// The GetTile URL of one layer of one tile. An empty base URL selects one of
// the service's eight numbered HTTPS hosts, (x + y) mod 8. Empty when `keys`
// is empty.
QUrl wmtsTileUrl(const QUrl &baseUrl, const QStringList &keys, const MapTiles::Key &key, const QString &layer);

// The two requests of a tile, base layer first, with the program's
// User-Agent, the given Referer, a preference for the disk cache and the
// transfer time-out.
QList<QNetworkRequest> wmtsTileRequests(
    const QUrl &baseUrl, const QStringList &keys, const QString &referer, const MapTiles::Key &key);

} // namespace tessary::spatial
