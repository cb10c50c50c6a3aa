#include "spatial/render/tilediskcache.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/sourcetilerecords.h"
#include "spatial/render/tilecachekeys.h"
#include "spatial/render/tilepng.h"
#include "sqlite/sqlitehelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

const QString kOverviewText = QStringLiteral("tessary.overview");
const QString kTableStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS tiles(key TEXT PRIMARY KEY,image BLOB,touched INTEGER);");

// Tile files with a connection open in this process, counted, so that the
// folder trim never deletes a file a worker is reading or writing.
QMutex openFilesMutex;
QHash<QString, int> openFiles;

class OpenFileMark
{
public:
    explicit OpenFileMark(const QString &path)
        : path(path)
    {
        QMutexLocker lock(&openFilesMutex);
        ++openFiles[path];
    }
    ~OpenFileMark()
    {
        QMutexLocker lock(&openFilesMutex);
        if (--openFiles[path] <= 0)
            openFiles.remove(path);
    }
    OpenFileMark(const OpenFileMark &) = delete;
    OpenFileMark &operator=(const OpenFileMark &) = delete;

private:
    QString path;
};

// The key of the row: always derived from the request itself, never from the
// scene's per-entry prefix.
QString diskKey(const SourceTileRequest &request)
{
    SourceTileRequest copy = request;
    copy.cacheKey.clear();
    return tileCacheKey(copy);
}

SqliteDatabase openTileFile(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("tile_cache_folder");
    SqliteDatabase db = openSqlite(path, true);
    // The file is a cache: a tile lost to a power failure is drawn again,
    // while a sync per stored tile cost more than drawing it (18 ms a tile
    // on a busy disk, most of a cold view). A crash of the program loses
    // nothing: the written pages are the system's already.
    execSql(db.get(), QStringLiteral("PRAGMA synchronous=OFF;"));
    execSql(db.get(), kTableStatement);
    return db;
}

qint64 pragmaValue(sqlite3 *db, const char *name)
{
    SqliteStatement pragma = prepareStatement(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    return stepStatement(pragma.get()) ? columnInt64(pragma.get(), 0) : 0;
}

// Every 64th store of the process looks at the folder as a whole; a listing
// per tile would cost more than the trim saves.
std::atomic<quint64> storeCount { 0 };

} // namespace

QString tileCacheFilePath(const SourceTileRequest &request)
{
    if (!request.source)
        return {};
    const QString key = request.source->key;
    // The key names a file in the cache folder; anything that could lead
    // elsewhere is no key.
    if (key.isEmpty() || key.contains(u'/') || key.contains(u'\\') || key.startsWith(u'.'))
        return {};
    return QFileInfo(QDir(sourceCacheDirectory()).filePath(key + QStringLiteral(".tiles"))).absoluteFilePath();
}

QImage loadCachedTile(const SourceTileRequest &request)
{
    return loadCachedTiles({ request }).value(0);
}

QList<QImage> loadCachedTiles(const QList<SourceTileRequest> &requests, const std::function<bool(qsizetype)> &wanted)
{
    QList<QImage> images(requests.size());
    // Requests by tile file, in request order within each.
    QHash<QString, QList<qsizetype>> byFile;
    QStringList files;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (hasPendingEdits(requests.at(i).edits))
            continue;
        const QString path = tileCacheFilePath(requests.at(i));
        if (path.isEmpty())
            continue;
        auto it = byFile.find(path);
        if (it == byFile.end()) {
            files.append(path);
            it = byFile.insert(path, {});
        }
        it->append(i);
    }
    for (const QString &path : std::as_const(files)) {
        try {
            OpenFileMark mark(path);
            // A read needs neither the folder nor the table made: a file or a
            // table that is not there yet is a miss, like any other failure.
            SqliteDatabase db = openSqlite(path, false);
            SqliteStatement select = prepareStatement(db.get(), QStringLiteral("SELECT image FROM tiles WHERE key=?"));
            for (const qsizetype i : byFile.value(path)) {
                if (wanted && !wanted(i))
                    continue;
                sqlite3_reset(select.get());
                bindText(select.get(), 1, diskKey(requests.at(i)));
                if (!stepStatement(select.get()))
                    continue;
                QImage image;
                if (!image.loadFromData(columnBlob(select.get(), 0), "PNG"))
                    continue;
                // PNG keeps colours unpremultiplied; tiles are premultiplied, as
                // rendered, so a stored tile shows exactly like a fresh one.
                QImage tile = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                tile.setText(kOverviewText, image.text(kOverviewText));
                images[i] = tile;
            }
        } catch (const std::exception &) {
            continue;
        }
    }
    return images;
}

void storeCachedTile(const SourceTileRequest &request, const QImage &image)
{
    if (hasPendingEdits(request.edits) || image.isNull())
        return;
    const QString path = tileCacheFilePath(request);
    if (path.isEmpty())
        return;
    const QByteArray png = encodeTilePng(image);
    if (png.isEmpty())
        return;
    try {
        OpenFileMark mark(path);
        SqliteDatabase db = openTileFile(path);
        SqliteStatement insert
            = prepareStatement(db.get(), QStringLiteral("INSERT OR REPLACE INTO tiles VALUES(?,?,unixepoch())"));
        bindText(insert.get(), 1, diskKey(request));
        bindBlob(insert.get(), 2, png);
        stepStatement(insert.get());
        // The file holds every blob byte, so while it is within the budget
        // the blobs are too: the sum, which reads every row of the table,
        // runs only once the file has grown past it.
        if (pragmaValue(db.get(), "page_count") * pragmaValue(db.get(), "page_size") > kTileFileBudgetBytes) {
            SqliteStatement total
                = prepareStatement(db.get(), QStringLiteral("SELECT coalesce(sum(length(image)),0) FROM tiles"));
            if (stepStatement(total.get()) && columnInt64(total.get(), 0) > kTileFileBudgetBytes)
                execSql(db.get(),
                    QStringLiteral("DELETE FROM tiles WHERE key IN (SELECT key FROM tiles ORDER BY touched LIMIT %1)")
                        .arg(kTileFileTrimRows));
        }
    } catch (const std::exception &) {
        return;
    }
    if (storeCount.fetch_add(1) % 64 == 0)
        trimTileFolder(QFileInfo(path).absolutePath(), kTileFolderBudgetBytes, path);
}

int trimTileFolder(const QString &folder, qint64 budget, const QString &keep)
{
    QFileInfoList files = QDir(folder).entryInfoList({ QStringLiteral("*.tiles") }, QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : std::as_const(files))
        total += file.size();
    int deleted = 0;
    // Oldest modification first (QDir::Time sorts newest first; reversed).
    for (const QFileInfo &file : std::as_const(files)) {
        if (total <= budget)
            break;
        const QString path = file.absoluteFilePath();
        if (QFileInfo(keep).absoluteFilePath() == path)
            continue;
        {
            QMutexLocker lock(&openFilesMutex);
            if (openFiles.contains(path))
                continue;
        }
        const qint64 size = file.size();
        if (QFile::remove(path)) {
            // SQLite's side files of a file that is gone are of no use.
            QFile::remove(path + QStringLiteral("-journal"));
            total -= size;
            ++deleted;
        }
    }
    return deleted;
}

} // namespace tessary::spatial
