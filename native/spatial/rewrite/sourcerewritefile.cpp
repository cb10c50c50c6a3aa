/*
 * Copies a source's SQLite file into a new one in a private temporary folder, letting the caller
 * replace the name and attributes of chosen rows. The constructor prepares the folder and the new
 * source object, and open connects both files and starts the write transaction. The caller then
 * alternates nextRow with one of the copyRow calls, copies the spatial index with copyBounds and
 * ends with finish, which commits and hands out the source. Failures are thrown as exceptions, and
 * the folder goes with its last owner.
 */
#include "spatial/rewrite/sourcerewritefile.h"

#include "spatial/cache/packedrtree.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialnode.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/schema/namefield.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kDiskReserve = 268435456;
constexpr int kRewriteCancelPeriod = 2000;
// Longest string, blob or row in bytes that SQLite accepts on either connection when open is asked
// for the limit.
constexpr int kMaxValueLength = 67108864;
// Must equal the number of columns in the features table and of placeholders in the insert.
constexpr int kRowColumns = 11;

// The page size must be set before the first table is created. Without a journal or syncing a
// broken write cannot be recovered, which is acceptable because the file is handed out only after
// finish. The transaction opened at the end stays open until then.
const QString kCreateRewriteFile = QStringLiteral(
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=4096; PRAGMA max_page_count=16777216;"
    "CREATE TABLE features(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,geom BLOB,minx REAL,maxx REAL,"
    "miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
    "CREATE VIRTUAL TABLE bounds USING rtree(id,minx,maxx,miny,maxy); BEGIN;");

} // namespace

SourceRewriteFile::SourceRewriteFile(
    const SpatialSource &source, const QString &cacheDirectory, const QString &folderTemplate, const QString &fileName)
{
    if (!QDir().mkpath(cacheDirectory))
        throw std::runtime_error("source_cache_not_writable");
    auto folder = std::make_shared<QTemporaryDir>(QDir(cacheDirectory).filePath(folderTemplate));
    if (!folder->isValid())
        throw std::runtime_error("source_cache_not_writable");
    // Measured on the file system that holds the new folder. A source of 1000000000 bytes needs
    // 2268435456 bytes free.
    if (QStorageInfo(folder->path()).bytesAvailable() < 2 * source.bytes + kDiskReserve)
        throw std::runtime_error("source_disk_space");
    m_folder = folder;
    // The deleter holds the folder, so it lives exactly as long as the source.
    m_source = std::shared_ptr<SpatialSource>(new SpatialSource(source), [folder](SpatialSource *s) { delete s; });
    m_source->key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_source->databasePath = folder->filePath(fileName);
    // The new file names its index plain "bounds", so a prefix kept from the old source would
    // point to tables that are not there.
    m_source->projectTable.clear();
}

SourceRewriteFile::~SourceRewriteFile() = default;

void SourceRewriteFile::open(const SpatialSource &oldSource, SourceTaskControl *control, bool lengthLimit)
{
    m_old = openSourceDatabase(oldSource);
    // openSourceDatabase has checked the prefix.
    m_oldBounds = oldSource.projectTable.isEmpty() ? QStringLiteral("bounds")
                                                   : oldSource.projectTable + QStringLiteral("_bounds");
    m_new = openSqlite(m_source->databasePath, true);
    for (sqlite3 *db : { m_old.get(), m_new.get() }) {
        if (lengthLimit)
            sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueLength);
        installCancelHandler(db, control, kRewriteCancelPeriod);
    }
    // The tables must exist before the insert is prepared, because SQLite resolves table names at
    // that point.
    execSql(m_new.get(), kCreateRewriteFile);
    // Callers number records in this id order and read columns by index, such as 0 for the id and
    // 3 for the attributes.
    m_select = prepareStatement(m_old.get(), QStringLiteral("SELECT * FROM features ORDER BY id"));
    m_insert = prepareStatement(m_new.get(), QStringLiteral("INSERT INTO features VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
}

// False means the rows are used up. The row must be copied before the next call, which replaces
// its values.
bool SourceRewriteFile::nextRow()
{
    return stepStatement(m_select.get());
}

void SourceRewriteFile::bindStoredRow()
{
    // Bound as the values SQLite holds, so every column keeps its storage
    // class (a NULL stays NULL, an integer stays an integer).
    for (int column = 0; column < kRowColumns; ++column)
        throwOnSqliteError(m_insert.get(),
            sqlite3_bind_value(m_insert.get(), column + 1, sqlite3_column_value(m_select.get(), column)));
}

// The reset makes the statement ready for the next row; SQLite keeps old bindings, but each copy
// binds all columns again.
void SourceRewriteFile::insertRow()
{
    stepStatement(m_insert.get());
    resetStatement(m_insert.get());
}

void SourceRewriteFile::copyRow()
{
    bindStoredRow();
    insertRow();
}

// The stored row is bound first and three parameters are then overwritten; the reverse order would
// bring the old values back. Parameters count from 1, so 3, 4 and 11 are name, attrs and search.
// Id, geometry and box stay as stored.
void SourceRewriteFile::copyRow(const QString &name, const QVariantMap &attributes)
{
    bindStoredRow();
    bindText(m_insert.get(), 3, name);
    bindBlob(m_insert.get(), 4, encodeSourceValue(attributes));
    bindText(m_insert.get(), 11, sourceSearchText(attributes));
    insertRow();
}

// The old index still fits the new rows because copying changes neither ids nor boxes. The tables
// are copied whole where possible, otherwise entry by entry.
void SourceRewriteFile::copyBounds(SourceTaskControl *control)
{
    if (copyRtreeTables(m_old.get(), m_oldBounds, m_new.get(), control))
        return;
    SqliteStatement select = prepareStatement(m_old.get(), QStringLiteral("SELECT * FROM bounds"));
    SqliteStatement insert = prepareStatement(m_new.get(), QStringLiteral("INSERT INTO bounds VALUES(?,?,?,?,?)"));
    while (true) {
        throwIfCanceled(control);
        if (!stepStatement(select.get()))
            break;
        bindInt64(insert.get(), 1, columnInt64(select.get(), 0));
        for (int column = 1; column <= 4; ++column)
            bindDouble(insert.get(), column + 1, columnDouble(select.get(), column));
        stepStatement(insert.get());
        resetStatement(insert.get());
    }
}

// Call once, last. Statements go before their connections, since SQLite will not fully close a
// connection with live statements, and the size is read only after the commit and close. The
// returned source keeps the folder alive even when this object is gone.
std::shared_ptr<SpatialSource> SourceRewriteFile::finish()
{
    m_insert.reset();
    m_select.reset();
    execSql(m_new.get(), QStringLiteral("COMMIT;"));
    m_new.reset();
    m_old.reset();
    m_source->bytes = QFileInfo(m_source->databasePath).size();
    return m_source;
}

void reportRewriteProgress(SourceTaskControl *control, qint64 records, qint64 total)
{
    if (!control)
        return;
    control->processed = records;
    // Records fill the scale up to 90, leaving the rest for the index: 500 of 1000 gives 45. A
    // total of 0 divides by 1.
    control->progress = int(std::min<qint64>(90, records * 90 / std::max<qint64>(total, 1)));
}

// Call after changing a node's attributes, since the name is derived from them.
void refreshFeatureName(SpatialNode &node)
{
    node.name = featureNameText(node.attributes);
    if (node.geometryType == 2)
        node.text = node.name;
}

} // namespace tessary::spatial
