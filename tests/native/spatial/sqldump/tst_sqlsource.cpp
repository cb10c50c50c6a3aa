/*
 * Opens small hand-written dumps through openSqlSource and checks what stays on disk and what the
 * dataset reports. An entry of the cache is a folder named after the SHA-256 of the dump's bytes,
 * with a lock file beside it. The tests plant broken entries or hold that lock at the same path,
 * then look at parsedCacheHit to tell a parse from a reuse. The control object passed to an open
 * carries the counters of the read and the cancel flag, which still acts on layers read later.
 */
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/sqldump/sqlsource.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// Two tables: "t" with three rows and "Other" with none. In COPY text \N is NULL, so row 2 has no
// geometry and row 3 no value for ok. The text has seven lines, each ended by a line break; the
// test of a changed file relies on that number.
const QByteArray kDump = "CREATE TABLE t (id integer, ok boolean, geom geometry(Point,4326));\n"
                         "COPY t (id, ok, geom) FROM stdin;\n"
                         "1\tt\t0101000020E6100000000000000000F03F0000000000000040\n"
                         "2\tf\t\\N\n"
                         "3\t\\N\t0101000020E610000000000000000008400000000000001040\n"
                         "\\.\n"
                         "CREATE TABLE \"Other\" (v text);\n";

// Turns the exception of a failed open into its text, so that tests can compare it; an empty
// string means success. With `out` the caller gets the dataset, otherwise it is closed on return.
QString open(const QString &path, const QString &cache, std::shared_ptr<SourceTaskControl> control = {},
    std::unique_ptr<SqlDataset> *out = nullptr)
{
    try {
        // A caller that neither cancels nor reads counters may leave the control out and gets a
        // fresh one.
        auto dataset = openSqlSource(path, cache, control ? control : std::make_shared<SourceTaskControl>());
        if (out)
            *out = std::move(dataset);
        return QString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// Builds the path where openSqlSource keeps the entry for these bytes: "sql-v1-" and the 64 hex
// digits of their SHA-256. It has to follow the program's naming, or the tests below would plant
// folders and locks that no open looks at.
QString entryPath(const QString &cache, const QByteArray &bytes)
{
    return QDir(cache).filePath(
        QStringLiteral("sql-v1-") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

} // namespace

// The staging cache of dumps and the dataset over it: reuse by content,
// a broken entry rebuilt, the cross-process lock and its waits, and the
// layers' reading states.
class TestSqlSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { OGRRegisterAll(); }

    void reusesTheEntryByContent()
    {
        TempFolder data;
        TempFolder cache;
        // Two files with different names and the same bytes, so only the content can lead the
        // second open to the first one's entry.
        const QString first = data.writeFile(QStringLiteral("a.sql"), kDump);
        const QString second = data.writeFile(QStringLiteral("copy of a.sql"), kDump);
        std::unique_ptr<SqlDataset> dataset;
        QCOMPARE(open(first, cache.path(), {}, &dataset), QString());
        QVariantMap info = dataset->info();
        QCOMPARE(info.value(QStringLiteral("parsedCacheHit")).toBool(), false);
        QCOMPARE(info.value(QStringLiteral("format")).toString(), QStringLiteral("sql"));
        QCOMPARE(info.value(QStringLiteral("sourceBytes")).toLongLong(), kDump.size());
        QCOMPARE(info.value(QStringLiteral("parserVersion")).toInt(), 1);
        QCOMPARE(info.value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(kDump, QCryptographicHash::Sha256).toHex()));
        // Closes the first dataset, so the second open has to find the entry on disk.
        dataset.reset();
        auto control = std::make_shared<SourceTaskControl>();
        QCOMPARE(open(second, cache.path(), control, &dataset), QString());
        QCOMPARE(dataset->info().value(QStringLiteral("parsedCacheHit")).toBool(), true);
        // The hash pass still reads the whole file.
        QCOMPARE(control->readBytes.load(), kDump.size());
        QCOMPARE(control->fileReading.load(), false);
        // One folder for both files. The lock file is not counted, because the filter takes
        // folders only.
        QCOMPARE(QDir(cache.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }

    void byteOrderMarkIsHashedAndSkipped()
    {
        TempFolder data;
        TempFolder cache;
        // The mark is part of the hashed bytes, so this file gets another entry than kDump alone.
        // It must not reach the parser as text, or the first CREATE TABLE would not be recognised.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + kDump;
        std::unique_ptr<SqlDataset> dataset;
        QCOMPARE(open(data.writeFile(QStringLiteral("bom.sql"), bytes), cache.path(), {}, &dataset), QString());
        QCOMPARE(dataset->info().value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(dataset->layerCount(), 2);
    }

    void brokenEntryIsSetAsideAndRebuilt_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The content selects what the test plants: nothing for the empty array, a database with
        // an empty catalogue for "[]", and the bytes themselves for anything else.
        QTest::newRow("folder without its database") << QByteArray();
        QTest::newRow("database that is not SQLite") << QByteArray("not a database");
        QTest::newRow("empty catalogue") << QByteArray("[]");
    }
    void brokenEntryIsSetAsideAndRebuilt()
    {
        QFETCH(QByteArray, content);
        TempFolder data;
        TempFolder cache;
        // The broken entry is made before the first open, at the very path where the open will
        // look for a finished one.
        const QString entry = entryPath(cache.path(), kDump);
        QVERIFY(QDir().mkpath(entry));
        const QString database = QDir(entry).filePath(QStringLiteral("source.sqlite"));
        if (content == "[]") {
            // A readable SQLite file with the expected tables but a catalogue that lists no
            // layers. It shows that being able to open the database is not enough for reuse.
            auto db = openSqlite(database, true);
            execSql(db.get(), QStringLiteral("CREATE TABLE metadata(value BLOB NOT NULL); INSERT INTO metadata "
                                             "VALUES(CAST('[]' AS BLOB)); CREATE TABLE skipped_rows(name,rows);"));
        } else if (!content.isEmpty()) {
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        std::unique_ptr<SqlDataset> dataset;
        QCOMPARE(open(data.writeFile(QStringLiteral("a.sql"), kDump), cache.path(), {}, &dataset), QString());
        QCOMPARE(dataset->info().value(QStringLiteral("parsedCacheHit")).toBool(), false);
        QCOMPARE(dataset->layerCount(), 2);
        // The broken folder is renamed and not deleted, so one folder with the ".invalid-" mark
        // remains. The temporary "sql-parsing-" folder has to be gone once the rebuild is done.
        const QStringList setAside = QDir(cache.path()).entryList({ QStringLiteral("sql-v1-*.invalid-*") }, QDir::Dirs);
        QCOMPARE(setAside.size(), 1);
        QVERIFY(QDir(cache.path()).entryList({ QStringLiteral("sql-parsing-*") }, QDir::Dirs).isEmpty());
    }

    // Another holder's lock, even one older than Qt's default stale time,
    // keeps an open waiting, and a cancel ends the wait at once.
    void waitsForTheLockAndStaysCancellable()
    {
        TempFolder data;
        TempFolder cache;
        const QString dump = data.writeFile(QStringLiteral("a.sql"), kDump);
        // The same path as the open's own lock: the entry's path with ".lock" added.
        QLockFile held(entryPath(cache.path(), kDump) + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        // Sets the lock file's time back by 120 seconds, well beyond Qt's default stale time of
        // 30. The file has to be open for its time to be set.
        QFile lockFile(entryPath(cache.path(), kDump) + QStringLiteral(".lock"));
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        lockFile.close();
        // Shared between the two threads: the worker's open watches it while this thread sets the
        // cancel flag.
        auto control = std::make_shared<SourceTaskControl>();
        QFuture<QString> waiting = QtConcurrent::run([&] { return open(dump, cache.path(), control); });
        // Gives the worker time to reach the lock. If it had taken the old lock as stale, this
        // small dump would be parsed by then and the future finished.
        QTest::qWait(400);
        QVERIFY(!waiting.isFinished());
        control->canceled.store(true);
        // The open waits for as long as the lock is held: that it ends, with
        // the lock still held, is the cancel's doing.
        waiting.waitForFinished();
        QCOMPARE(waiting.result(), QStringLiteral("canceled"));
        QVERIFY(held.isLocked());
        // Released, the same open parses.
        held.unlock();
        QCOMPARE(open(dump, cache.path()), QString());
    }

    void twoOpensAtOnceParseOnce()
    {
        TempFolder data;
        TempFolder cache;
        const QString dump = data.writeFile(QStringLiteral("a.sql"), kDump);
        auto run = [&] {
            std::unique_ptr<SqlDataset> dataset;
            const QString error = open(dump, cache.path(), {}, &dataset);
            // A failed open counts as false, like a parse, so an error cannot pass for a reuse.
            return error.isEmpty() ? dataset->info().value(QStringLiteral("parsedCacheHit")).toBool() : false;
        };
        QFuture<bool> a = QtConcurrent::run(run);
        QFuture<bool> b = QtConcurrent::run(run);
        // The sum is 1 when one open parsed and the other waited and reused its entry. Two parses,
        // or a failure, would give 0.
        QCOMPARE(int(a.result()) + int(b.result()), 1);
    }

    void layerReadingStates()
    {
        TempFolder data;
        TempFolder cache;
        auto control = std::make_shared<SourceTaskControl>();
        std::unique_ptr<SqlDataset> dataset;
        QCOMPARE(open(data.writeFile(QStringLiteral("a.sql"), kDump), cache.path(), control, &dataset), QString());
        // The dump has two layers, so the valid indexes are 0 and 1. Both neighbours of that range
        // give null.
        QCOMPARE(dataset->layer(-1), nullptr);
        QCOMPARE(dataset->layer(2), nullptr);
        // Layer names are matched by case: "other" finds nothing, while "Other" does.
        QCOMPARE(dataset->layerByName(QStringLiteral("other")), nullptr);
        OGRLayer *other = dataset->layerByName(QStringLiteral("Other"));
        QVERIFY(other);
        QCOMPARE(other->GetGeomType(), wkbNone);
        QVERIFY(!std::unique_ptr<OGRFeature>(other->GetNextFeature()));

        OGRLayer *layer = dataset->layer(0);
        // Capability names are compared without regard to case, as OGR's own drivers do.
        QVERIFY(layer->TestCapability("fastfeaturecount"));
        QVERIFY(layer->TestCapability(OLCStringsAsUTF8));
        QVERIFY(!layer->TestCapability(OLCRandomRead));
        // No filter is applied, and the count stays the catalogue's.
        layer->SetSpatialFilterRect(100, 100, 101, 101);
        QCOMPARE(layer->GetFeatureCount(TRUE), 3);
        QList<qint64> ids;
        // GetNextFeature hands the feature over to the caller, so each one is deleted here.
        while (OGRFeature *feature = layer->GetNextFeature()) {
            ids << feature->GetFID();
            delete feature;
        }
        QCOMPARE(ids, (QList<qint64> { 1, 2, 3 }));
        // After the last row the layer keeps giving null until ResetReading starts it again.
        QVERIFY(!std::unique_ptr<OGRFeature>(layer->GetNextFeature()));
        layer->ResetReading();
        std::unique_ptr<OGRFeature> first(layer->GetNextFeature());
        QCOMPARE(first->GetFID(), 1);
        // Field 1 is ok, after id; the geometry is not counted among the fields. The dump's "t" is
        // read as 1.
        QCOMPARE(first->GetFieldAsInteger(1), 1);
        QVERIFY(first->GetGeometryRef()->getSpatialReference()->IsSame(layer->GetSpatialRef()));
        // The control given at the open is still watched while rows are read. The cancel comes out
        // as an exception, because a null feature would look like the normal end of the layer.
        control->canceled.store(true);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, delete layer->GetNextFeature());
    }

    void fileChangedDuringTheParse()
    {
        TempFolder data;
        TempFolder cache;
        const QString dump = data.writeFile(QStringLiteral("a.sql"), kDump);
        // parseSqlDump is called directly here, without the cache around it, so the test has to
        // create the table that takes the rows.
        auto db = openSqlite(cache.filePath(QStringLiteral("staging.sqlite")), true);
        execSql(db.get(),
            QStringLiteral("CREATE TABLE rows(table_id INTEGER NOT NULL,row_id INTEGER NOT NULL,attributes BLOB NOT "
                           "NULL,geometry BLOB NOT NULL,PRIMARY KEY(table_id,row_id)) WITHOUT ROWID;"));
        try {
            // The file itself is not touched: the parser is handed a hash that is not the one of
            // these bytes, as if the content had changed after the hashing pass.
            parseSqlDump(dump, db.get(), std::make_shared<SourceTaskControl>(), QByteArray(32, '\0'));
            QFAIL("parsed");
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                QStringLiteral("source_changed_during_read:第 8 行，解析期间文件发生变化，请重新读取"));
        }
    }

    // The field preview of a dump's table shows its decimals as the dump
    // wrote them, not in the exponent form ("1e-04").
    void previewShowsPlainDecimals()
    {
        TempFolder data;
        TempFolder cache;
        // inspectSourceCatalog takes its cache folder from this variable, since it has no argument
        // for it.
        const EnvOverride cacheRoot("TESSARY_SOURCE_CACHE", cache.path().toUtf8());
        const QString dump = data.writeFile(QStringLiteral("decimals.sql"),
            "CREATE TABLE m (v double precision, geom geometry(Point,4326));\n"
            "COPY m (v, geom) FROM stdin;\n"
            "0.0001\t0101000020E6100000000000000000F03F0000000000000040\n"
            "0.000001\t0101000020E6100000000000000000F03F0000000000000040\n"
            "1.5e-07\t0101000020E6100000000000000000F03F0000000000000040\n"
            "123456789.123\t0101000020E6100000000000000000F03F0000000000000040\n"
            "\\.\n");
        const MultiLayerFileOpener opener
            = [](const QString &path, const QString &root,
                  const std::shared_ptr<SourceTaskControl> &control) -> std::unique_ptr<MultiLayerDataset> {
            return openSqlSource(path, root, control);
        };
        const QVariantMap preview = inspectSourceCatalog(dump, 0, 100, std::make_shared<SourceTaskControl>(), QString(),
            QStringLiteral("m"), QVariantMap(), {}, opener);
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), QString());
        // Each preview row holds a map of its values by field name, so the column's text is two
        // maps deep.
        QStringList values;
        for (const QVariant &row : preview.value(QStringLiteral("rows")).toList())
            values.append(row.toMap().value(QStringLiteral("values")).toMap().value(QStringLiteral("v")).toString());
        // The third value shows the rule best: the dump has 1.5e-07 and the preview writes it out
        // as 0.00000015.
        QCOMPARE(values,
            (QStringList { QStringLiteral("0.0001"), QStringLiteral("0.000001"), QStringLiteral("0.00000015"),
                QStringLiteral("123456789.123") }));
    }

    void unreadableFiles()
    {
        TempFolder cache;
        // The error is a code, a colon and the message for the user.
        QCOMPARE(open(cache.filePath(QStringLiteral("missing.sql")), cache.path()),
            QStringLiteral("sql_open_failed:无法打开 SQL 文件"));
        auto control = std::make_shared<SourceTaskControl>();
        // Canceled before the open starts: the file is readable, yet the result is "canceled" and
        // no dataset.
        control->canceled.store(true);
        TempFolder data;
        QCOMPARE(open(data.writeFile(QStringLiteral("a.sql"), kDump), cache.path(), control),
            QStringLiteral("canceled"));
    }
};

QTEST_GUILESS_MAIN(TestSqlSource)
#include "tst_sqlsource.moc"
