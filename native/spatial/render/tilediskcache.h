#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

// The tile file of a source: rendered single-layer tiles as PNG in one SQLite
// file per source, "<source key>.tiles" in the source cache folder, with the
// table tiles(key, image, touched). Best effort throughout: a database or file
// failure is a miss or an unstored tile, never a failed tile. Each call opens
// and closes its own connection, so the tile workers call it concurrently.
namespace tessary::spatial {

struct SourceTileRequest;

inline constexpr qint64 kTileFileBudgetBytes = 67108864;
inline constexpr int kTileFileTrimRows = 256;
// All tile files of the folder together; above it whole files go, the least
// recently modified first.
inline constexpr qint64 kTileFolderBudgetBytes = 1073741824;

// The tile file of the request's source; empty when the source has no key
// that can name a file.
QString tileCacheFilePath(const SourceTileRequest &request);

// The stored image of the request's tile, null on a miss, for pending edits
// and on any failure.
QImage loadCachedTile(const SourceTileRequest &request);

// The stored images of several tiles, in request order, as loadCachedTile
// answers each, with one connection and one prepared statement per tile
// file. A request for which `wanted` answers false is skipped (null).
QList<QImage> loadCachedTiles(
    const QList<SourceTileRequest> &requests, const std::function<bool(qsizetype)> &wanted = {});

// Stores the image unless edits are pending, then trims the 256 oldest rows
// when the file holds more than 64 MiB of images, and now and then keeps the
// folder's tile files within their budget.
void storeCachedTile(const SourceTileRequest &request, const QImage &image);

// Deletes whole tile files of `folder`, least recently modified first, while
// all of them together exceed `budget`; files open in this process and
// `keep` stay. Answers the number of files deleted.
int trimTileFolder(const QString &folder, qint64 budget, const QString &keep);

} // namespace tessary::spatial
