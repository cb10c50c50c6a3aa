/*
 * Opens a SQL dump through a SQLite staging database cached under the SHA-256 of the dump's bytes,
 * and serves each parsed table as an OGR layer. An open hashes the file, takes the lock of that
 * digest's entry, and then reads the published entry or parses the dump in a work folder,
 * publishes the result and reads it back by the same path. The layers share the dataset's single
 * connection and hold statements on it, so they have to be destroyed before it closes. The task
 * control is shared as well: it carries progress out and a cancel in. Failures travel as
 * exceptions whose text is a code or an SQLite message.
 */
#include "spatial/sqldump/sqlsource.h"

#include "common/lockfiles.h"
#include "common/regularfileopen.h"
#include "spatial/cache/cachepublication.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/variantkinds.h"
#include "spatial/sqldump/sqldumpparser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <cmath>
#include <cpl_error.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kChunkBytes = 1048576;
// Bounds both the dump itself and the staging database made from it. Exactly 64 GiB still passes,
// since both checks compare with `>`.
constexpr qint64 kDiskBudget = 68719476736LL; // 64 GiB
constexpr int kTableLimit = 10000;

// The text is either a bare code such as "sql_cache_invalid" or a code, a colon and a message, as
// in "sql_open_failed:…". Code that compares the text has to allow for both shapes.
[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Whether the dump opens with pg_dump's header but lacks the comment pg_dump
// writes after its last statement: a dump cut between two statements parses
// cleanly and would otherwise pass for complete. Reads the first and the last
// few kilobytes only.
bool lacksPgDumpEnd(const QString &path)
{
    constexpr qint64 kEdgeBytes = 8192;
    QFile file;
    // A false answer means "no sign of a cut", so a file that cannot be opened, or that does not
    // start with pg_dump's header, is not reported as truncated.
    if (openRegularFile(file, path) != RegularOpen::Opened)
        return false;
    QByteArray head = file.read(kEdgeBytes);
    // A byte order mark or Windows line ends would defeat the literal comparison with the header,
    // so both are normalised in the copy in memory. The tail gets the same line end treatment
    // below.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head.replace("\r\n", "\n");
    if (!head.startsWith("--\n-- PostgreSQL database dump\n"))
        return false;
    // A 20000-byte dump is read again from offset 11808. One shorter than 8192 bytes would give a
    // negative offset, so it is clamped to 0 and the tail is then the whole file.
    if (!file.seek(std::max<qint64>(0, file.size() - kEdgeBytes)))
        return false;
    QByteArray tail = file.read(kEdgeBytes);
    tail.replace("\r\n", "\n");
    // The leading newline makes the comment match only at the start of a line. It is searched for
    // rather than expected at the very end, because pg_dump still writes a "--" line and blank
    // lines after it.
    return !tail.contains("\n-- PostgreSQL database dump complete\n");
}

// Call this before any other use of `db`: the message belongs to the connection's latest call and
// a later one may overwrite it. The exception keeps its own copy of the text.
[[noreturn]] void failSqlite(sqlite3 *db)
{
    throw std::runtime_error(sqlite3_errmsg(db));
}

// `fileReading` is raised for the whole open, hash pass and parse alike.
struct FileReadingFlag
{
    // Not owned, and may be null for an open without a task. The control has to outlive the flag,
    // whose destructor lowers `fileReading` on a normal return and on an exception alike.
    SourceTaskControl *control;
    explicit FileReadingFlag(SourceTaskControl *task)
        : control(task)
    {
        if (control)
            control->fileReading.store(true);
    }
    ~FileReadingFlag()
    {
        if (control)
            control->fileReading.store(false);
    }
};

// One table of the staging database as a GDAL layer. It reads its rows in
// row order straight from the staging connection and applies no filter.
class SqlLayer final : public OGRLayer
{
public:
    SqlLayer(sqlite3 *connection, std::shared_ptr<SourceTaskControl> control, const QVariantMap &entry)
        : m_connection(connection)
        , m_control(std::move(control))
    {
        // `entry` is one element of the catalogue stored in the metadata table; its keys "name",
        // "geometryType", "srid", "fields", "id" and "rows" are the contract with the parser that
        // wrote it.
        m_definition = new OGRFeatureDefn(entry.value(QStringLiteral("name")).toString().toUtf8().constData());
        // A new definition starts with a reference count of 0, so the layer takes its own
        // reference here and gives it back in the destructor. Features hold references too, which
        // keeps the definition alive for one that outlives its layer.
        m_definition->Reference();
        m_definition->SetGeomType(OGRwkbGeometryType(entry.value(QStringLiteral("geometryType")).toInt()));
        const int srid = entry.value(QStringLiteral("srid")).toInt();
        if (srid > 0) {
            auto *reference = new OGRSpatialReference();
            // An SRID of the dump's own spatial_ref_sys rows is unknown here:
            // the layer then has no reference, without a message.
            CPLPushErrorHandler(CPLQuietErrorHandler);
            const OGRErr imported = reference->importFromEPSG(srid);
            CPLPopErrorHandler();
            if (imported == OGRERR_NONE) {
                // Keeps x as longitude and y as latitude. EPSG:4326, for example, is defined with
                // latitude first, and without this GDAL would take the stored coordinates in that
                // order.
                reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
                m_reference = reference;
                // With the geometry type wkbNone the definition has no geometry field, and asking
                // for field 0 would be an error. The field takes a reference of its own, apart
                // from the one in `m_reference`.
                if (m_definition->GetGeomFieldCount() > 0)
                    m_definition->GetGeomFieldDefn(0)->SetSpatialRef(m_reference);
            } else {
                reference->Release();
            }
        }
        for (const QVariant &item : entry.value(QStringLiteral("fields")).toList()) {
            const QVariantMap field = item.toMap();
            const QString type = field.value(QStringLiteral("type")).toString();
            // Text is the fallback: a type other than the three named below stays OFTString, and
            // GetNextFeature then stores its value as UTF-8 text.
            OGRFieldDefn definition(field.value(QStringLiteral("name")).toString().toUtf8().constData(), OFTString);
            if (type == QLatin1String("Integer64")) {
                definition.SetType(OFTInteger64);
            } else if (type == QLatin1String("Double")) {
                definition.SetType(OFTReal);
            } else if (type == QLatin1String("Boolean")) {
                // OGR has no boolean type of its own, only an integer with a boolean subtype.
                // OFTInteger is set for nothing else here, which is why GetNextFeature may turn
                // each OFTInteger value into 0 or 1.
                definition.SetType(OFTInteger);
                definition.SetSubType(OFSTBoolean);
            }
            m_definition->AddFieldDefn(&definition);
        }
        m_tableId = entry.value(QStringLiteral("id")).toInt();
        m_rows = entry.value(QStringLiteral("rows")).toLongLong();
    }

    ~SqlLayer() override
    {
        m_definition->Release();
        if (m_reference)
            m_reference->Release();
        m_reading.reset();
        m_control.reset();
    }

    void ResetReading() override
    {
        // Dropping the statement is enough to rewind, as the next GetNextFeature prepares a new
        // one from the first row. `m_ended` has to be cleared with it, or the layer would stay at
        // its end.
        m_reading.reset();
        m_ended = false;
    }

    OGRFeature *GetNextFeature() override
    {
        // Checked once per row, so a long read can be stopped between two features. The cancel
        // leaves as an exception and not as a null feature, which a caller would take for the end
        // of the table.
        if (m_control && m_control->canceled.load())
            fail("canceled");
        if (m_ended)
            return nullptr;
        if (!m_reading) {
            // The statement is prepared on the first read, so a layer nobody reads costs none. The
            // primary key of `rows` is (table_id, row_id), so this query walks one stretch of it
            // in order and needs no sort.
            m_reading = prepareStatement(
                m_connection, QStringLiteral("SELECT row_id,attributes,geometry FROM rows WHERE table_id=? ORDER BY row_id"));
            if (sqlite3_bind_int64(m_reading.get(), 1, m_tableId) != SQLITE_OK)
                failSqlite(m_connection);
        }
        const int stepped = sqlite3_step(m_reading.get());
        if (stepped == SQLITE_DONE) {
            // Remembered because SQLite restarts a finished statement when it is stepped again:
            // without the flag, a call after the last row would begin the table anew instead of
            // returning null once more.
            m_ended = true;
            return nullptr;
        }
        if (stepped != SQLITE_ROW)
            failSqlite(m_connection);
        // Owned by the smart pointer until the last line, so that a throw over a damaged row does
        // not leak the half-filled feature.
        std::unique_ptr<OGRFeature> feature(new OGRFeature(m_definition));
        feature->SetFID(sqlite3_column_int64(m_reading.get(), 0));
        const auto *json = static_cast<const char *>(sqlite3_column_blob(m_reading.get(), 1));
        // Attributes are a JSON array matched to the fields by position, without names. Text that
        // is not valid JSON gives an empty array, which the size check below rejects for any table
        // that has fields.
        const QVariantList values
            = QJsonDocument::fromJson(QByteArray(json, sqlite3_column_bytes(m_reading.get(), 1))).array().toVariantList();
        if (values.size() != m_definition->GetFieldCount())
            fail("sql_cache_invalid");
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &value = values.at(i);
            if (!value.isValid() || value.isNull()) {
                // SetFieldNull marks the field as null, which OGR keeps apart from a field that
                // was never set.
                feature->SetFieldNull(i);
                continue;
            }
            switch (m_definition->GetFieldDefn(i)->GetType()) {
            case OFTInteger64:
                feature->SetField(i, GIntBig(value.toLongLong()));
                break;
            case OFTInteger:
                feature->SetField(i, value.toBool() ? 1 : 0);
                break;
            case OFTReal: {
                double number = 0;
                attributeRealNumber(value, number);
                feature->SetField(i, number);
                break;
            }
            default:
                feature->SetField(i, value.toString().toUtf8().constData());
                break;
            }
        }
        const int bytes = sqlite3_column_bytes(m_reading.get(), 2);
        // The geometry column is declared NOT NULL, so a row without a geometry carries an empty
        // blob. Its feature is returned without one and is no error.
        if (bytes > 0) {
            const auto *wkb = static_cast<const unsigned char *>(sqlite3_column_blob(m_reading.get(), 2));
            OGRGeometry *geometry = nullptr;
            if (OGRGeometryFactory::createFromWkb(wkb, m_reference, &geometry, bytes, wkbVariantOldOgc) != OGRERR_NONE
                || !geometry) {
                delete geometry;
                fail("sql_cache_invalid");
            }
            // The feature takes over the geometry here, so it must not be deleted afterwards.
            feature->SetGeometryDirectly(geometry);
        }
        return feature.release();
    }

    OGRFeatureDefn *GetLayerDefn() override { return m_definition; }
    OGRSpatialReference *GetSpatialRef() override { return m_reference; }
    // Answers with the row count from the catalogue, without running a query; that is what lets
    // TestCapability report OLCFastFeatureCount.
    GIntBig GetFeatureCount(int) override { return m_rows; }
    int TestCapability(const char *capability) override
    {
        return EQUAL(capability, OLCFastFeatureCount) || EQUAL(capability, OLCStringsAsUTF8);
    }

private:
    // Borrowed from the SqlDataset that owns the layer, and never closed here.
    sqlite3 *m_connection = nullptr;
    std::shared_ptr<SourceTaskControl> m_control;
    SqliteStatement m_reading;
    OGRFeatureDefn *m_definition = nullptr;
    OGRSpatialReference *m_reference = nullptr;
    qint32 m_tableId = 0;
    qint64 m_rows = 0;
    bool m_ended = false;
};

} // namespace

// Fills a dataset from a published entry; throws when the entry cannot be
// read as one.
struct SqlDatasetBuilder
{
    static void open(SqlDataset &dataset, const QString &entry, const std::shared_ptr<SourceTaskControl> &control)
    {
        // The layers made below keep the raw pointer of this connection, so it is stored in the
        // dataset first and has to stay there as long as they exist. Only the catalogue and the
        // skip lists are read at this point; damage in the `rows` table shows up later, in
        // GetNextFeature.
        dataset.m_connection = openSqlite(QDir(entry).filePath(QStringLiteral("source.sqlite")), false);
        sqlite3 *db = dataset.m_connection.get();
        QVariantList catalogue;
        {
            SqliteStatement metadata = prepareStatement(db, QStringLiteral("SELECT value FROM metadata"));
            if (!stepStatement(metadata.get()))
                fail("sql_cache_invalid");
            catalogue = QJsonDocument::fromJson(columnBlob(metadata.get(), 0)).array().toVariantList();
        }
        // An entry has to describe between 1 and 10000 tables. JSON that does not parse comes out
        // as an empty list and is refused here too.
        if (catalogue.isEmpty() || catalogue.size() > kTableLimit)
            fail("sql_cache_invalid");
        QVariantMap skipped;
        {
            SqliteStatement rows = prepareStatement(db, QStringLiteral("SELECT name,rows FROM skipped_rows"));
            while (stepStatement(rows.get()))
                skipped.insert(columnText(rows.get(), 0), columnInt64(rows.get(), 1));
        }
        // Entries written before objects were read past lack the table: the
        // open fails and the entry is built again.
        QStringList objects;
        {
            SqliteStatement rows
                = prepareStatement(db, QStringLiteral("SELECT name FROM skipped_objects ORDER BY rowid"));
            while (stepStatement(rows.get()))
                objects.append(columnText(rows.get(), 0));
        }
        for (const QVariant &entryValue : std::as_const(catalogue))
            dataset.m_layers.push_back(std::make_unique<SqlLayer>(db, control, entryValue.toMap()));
        dataset.m_info.insert(QStringLiteral("skippedRows"), skipped);
        dataset.m_info.insert(QStringLiteral("skippedObjects"), objects);
    }

    static void close(SqlDataset &dataset)
    {
        // Undoes an open that may have stopped halfway, so that the same dataset can be filled
        // again. Layers go before the connection their statements belong to.
        dataset.m_layers.clear();
        dataset.m_connection.reset();
        dataset.m_info.clear();
    }
};

SqlDataset::SqlDataset() = default;

SqlDataset::~SqlDataset()
{
    // The same order as in SqlDatasetBuilder::close: the layers finalise their statements while
    // the connection is still open.
    m_info.clear();
    for (auto &layer : m_layers)
        layer.reset();
    m_layers.clear();
    m_connection.reset();
}

OGRLayer *SqlDataset::layer(int index) const
{
    // The test for a negative index has to come before the cast to size_t, which would turn -1
    // into a huge number.
    return index < 0 || index >= int(m_layers.size()) ? nullptr : m_layers[size_t(index)].get();
}

OGRLayer *SqlDataset::layerByName(const QString &name) const
{
    // Names are compared exactly, case included, and the first match in catalogue order wins.
    for (const auto &candidate : m_layers) {
        if (QString::fromUtf8(candidate->GetName()) == name)
            return candidate.get();
    }
    return nullptr;
}

QByteArray hashSqlDump(const QString &path, const std::shared_ptr<SourceTaskControl> &control)
{
    // A named pipe (or a link to one) would keep the job waiting for a
    // writer, in the open or in a read, out of reach of its cancel.
    QFile file;
    const RegularOpen opened = openRegularFile(file, path);
    if (opened == RegularOpen::NotRegular)
        fail(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        fail("sql_open_failed:无法打开 SQL 文件");
    const qint64 size = file.size();
    if (size > kDiskBudget)
        throw std::runtime_error("source_disk_budget:SQL 文件超过 64 GiB");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    while (!file.atEnd()) {
        // Checked before each chunk, so a cancel waits for the reading of 1 MiB at most.
        throwIfCanceled(control);
        const qint64 read = file.read(chunk.data(), kChunkBytes);
        if (read < 0 || file.error() != QFileDevice::NoError)
            fail("sql_open_failed");
        if (read == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), read));
        if (control) {
            // The total was taken before the loop, so both numbers describe one file size as of
            // the start. For a 3 MiB dump the pairs are 1, 2 and 3 MiB of 3 MiB.
            control->readBytes.store(file.pos());
            control->readTotal.store(size);
        }
    }
    return hash.result();
}

QVariantList parseSqlDump(const QString &path, sqlite3 *staging, const std::shared_ptr<SourceTaskControl> &control,
    const QByteArray &expectedDigest, QVariantMap *skippedRows, QStringList *skippedObjects)
{
    SqlDumpParser parser(path, staging, control);
    // The out parameters are written only after this returns; when the parse throws, the caller's
    // maps stay as they were.
    const QVariantList catalogue = parser.runStatements(expectedDigest);
    if (skippedRows)
        *skippedRows = parser.skippedRows();
    if (skippedObjects)
        *skippedObjects = parser.skippedObjects();
    return catalogue;
}

std::unique_ptr<SqlDataset> openSqlSource(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
{
    auto dataset = std::make_unique<SqlDataset>();
    throwIfCanceled(control);
    if (!QDir().mkpath(cacheRoot))
        fail("source_cache_not_writable");
    CacheWorkFolder::removeAbandoned(cacheRoot);
    FileReadingFlag reading(control.get());
    // The digest names the cache entry, so the hash pass runs on each open, even when the tables
    // turn out to be cached. A renamed or copied dump finds the same entry, and one with a changed
    // byte gets a new one.
    const QByteArray digest = hashSqlDump(path, control);
    const QString hex = QString::fromLatin1(digest.toHex());
    const QString entry = QDir(cacheRoot).filePath(QStringLiteral("sql-v1-") + hex);

    QLockFile lock(entry + QStringLiteral(".lock"));
    // Only a dead holder makes the lock stale: a parse may run for long.
    lock.setStaleLockTime(0);
    // Short tries instead of one long wait, so that a cancel is noticed while another process
    // parses the same dump. Errors other than "held by someone else" will not pass by waiting and
    // end the open.
    while (!tryLockFile(lock, 50)) {
        throwIfCanceled(control);
        throwIfIrregularLockFile(lock);
        if (lock.error() != QLockFile::LockFailedError)
            fail("source_cache_not_writable");
    }

    bool cacheHit = false;
    // Looked up only once the lock is held: whoever held it before may just have published this
    // very entry, and the parse is then not needed.
    if (QFileInfo::exists(entry)) {
        try {
            SqlDatasetBuilder::open(*dataset, entry, control);
            cacheHit = true;
        } catch (const std::exception &) {
            // Has to run before the entry is set aside, because the failed open may have left its
            // connection to the file in the dataset.
            SqlDatasetBuilder::close(*dataset);
            throwIfCanceled(control);
            // A broken entry would fail every later open: build it again.
            if (!setAsideBrokenEntry(entry))
                fail("source_cache_publish_failed");
        }
    }
    if (!cacheHit) {
        CacheWorkFolder folder(cacheRoot, QStringLiteral("sql-parsing-"));
        if (!folder.isValid())
            fail("source_cache_not_writable");
        const QString staging = QDir(folder.path()).filePath(QStringLiteral("source.sqlite"));
        {
            // The inner scope closes the staging database before its folder is published under the
            // final name.
            SqliteDatabase db = openSqlite(staging, true);
            // Rollback journal and syncing are switched off for speed, which gives up recovery
            // after a crash. That is bearable because the file sits in a work folder and reaches
            // the entry's name only after the COMMIT. The transaction begun here spans the whole
            // parse and the inserts after it.
            execSql(db.get(),
                QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                               "CREATE TABLE rows(table_id INTEGER NOT NULL,row_id INTEGER NOT NULL,"
                               "attributes BLOB NOT NULL,geometry BLOB NOT NULL,PRIMARY KEY(table_id,row_id)) "
                               "WITHOUT ROWID; CREATE TABLE metadata(value BLOB NOT NULL); "
                               "CREATE TABLE skipped_rows(name TEXT NOT NULL,rows INTEGER NOT NULL); "
                               "CREATE TABLE skipped_objects(name TEXT NOT NULL); BEGIN;"));
            QVariantMap skipped;
            QStringList objects;
            const QVariantList catalogue = parseSqlDump(path, db.get(), control, digest, &skipped, &objects);
            {
                SqliteStatement insert = prepareStatement(db.get(), QStringLiteral("INSERT INTO metadata VALUES(?)"));
                // Written as one row holding the whole catalogue, which is why
                // SqlDatasetBuilder::open reads a single row from this table.
                bindBlob(insert.get(), 1, QJsonDocument(QJsonArray::fromVariantList(catalogue)).toJson(QJsonDocument::Compact));
                stepStatement(insert.get());
            }
            {
                SqliteStatement insert
                    = prepareStatement(db.get(), QStringLiteral("INSERT INTO skipped_rows VALUES(?,?)"));
                for (auto it = skipped.cbegin(); it != skipped.cend(); ++it) {
                    bindText(insert.get(), 1, it.key());
                    bindInt64(insert.get(), 2, it.value().toLongLong());
                    stepStatement(insert.get());
                    resetStatement(insert.get());
                }
            }
            {
                SqliteStatement insert
                    = prepareStatement(db.get(), QStringLiteral("INSERT INTO skipped_objects VALUES(?)"));
                for (const QString &object : std::as_const(objects)) {
                    bindText(insert.get(), 1, object);
                    stepStatement(insert.get());
                    resetStatement(insert.get());
                }
            }
            execSql(db.get(), QStringLiteral("COMMIT;"));
            // Measured after the COMMIT, since pages may be held in memory until then and the file
            // would look too small.
            if (QFileInfo(staging).size() > kDiskBudget)
                fail("source_disk_budget");
        }
        throwIfCanceled(control);
        if (folder.publishRetrying(entry, control) != CacheWorkFolder::Publish::Published)
            fail("source_cache_publish_failed");
        // A fresh entry goes through the same checks as a cached one, but a failure here is not
        // caught, so there is no second attempt at building it.
        SqlDatasetBuilder::open(*dataset, entry, control);
    }

    // Added after the open because SqlDatasetBuilder::close empties the map. These values describe
    // this open and are not stored in the entry; "truncated" is therefore worked out from the dump
    // on a cache hit as well.
    dataset->m_info.insert(QStringLiteral("format"), QStringLiteral("sql"));
    dataset->m_info.insert(QStringLiteral("sha256"), hex);
    dataset->m_info.insert(QStringLiteral("parsedCacheHit"), cacheHit);
    dataset->m_info.insert(QStringLiteral("sourceBytes"), QFileInfo(path).size());
    dataset->m_info.insert(QStringLiteral("parserVersion"), 1);
    dataset->m_info.insert(QStringLiteral("truncated"), lacksPgDumpEnd(path));
    // Held until the entry has been opened, so that no other process taking this lock can set it
    // aside in between. On an exception the destructor of the lock releases it.
    lock.unlock();
    return dataset;
}

} // namespace tessary::spatial
