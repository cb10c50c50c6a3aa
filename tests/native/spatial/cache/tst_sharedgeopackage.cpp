#include "sourcefixtures.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "sqlite/sqlitewal.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::cache;
using tessary::sqliteWalCommitState;
using tessary::test::TempFolder;

namespace {

// The "name" of every row of a loaded source, in row order.
QStringList loadedNames(const SpatialSource &source)
{
    return loadedValues(source, QStringLiteral("name"));
}

// What the file holds now, as SQLite itself reads it (log included).
QString committedName(const QString &path)
{
    SqliteDatabase db = openSqlite(path, false);
    SqliteStatement select = prepareStatement(db.get(), QStringLiteral("SELECT max(name) FROM cities"));
    return stepStatement(select.get()) ? columnText(select.get(), 0) : QString();
}

// The sqlite3 shell as the other program: it holds the database open and
// runs each batch it is given to its end.
class SqliteShell
{
public:
    explicit SqliteShell(const QString &path)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), path });
    }
    ~SqliteShell()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    // Runs `sql`; answers what it printed besides the end mark.
    QByteArray run(const QByteArray &sql)
    {
        static int batch = 0;
        const QByteArray mark = "end-of-batch-" + QByteArray::number(++batch);
        m_process.write(sql + "\nSELECT '" + mark + "';\n");
        QByteArray output;
        while (!output.contains(mark)) {
            if (!m_process.waitForReadyRead(30000))
                return "no answer: " + output;
            output += m_process.readAll();
        }
        return output.left(output.indexOf(mark)).trimmed();
    }

private:
    QProcess m_process;
};

const char kBusyWriter[] = R"(
import select, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA busy_timeout=5000")
db.execute("PRAGMA journal_mode=" + sys.argv[2])
k = 0
while k == 0 or not select.select([sys.stdin], [], [], 0)[0]:
    k += 1
    db.execute("UPDATE cities SET name=?", ("%08d" % k,))
    print("%08d" % k, flush=True)
    time.sleep(0.002)
)";

} // namespace

// A GeoPackage that another program (a desktop GIS) holds open and commits
// to while it is loaded: every load answers what the file holds at that
// moment, from the cache or afresh, and a load that overlapped a commit says
// so instead of answering a mix.
class TestSharedGeoPackage : public QObject
{
    Q_OBJECT
private:
    TempFolder m_data;

    // Five cities, without a spatial index: its triggers need functions
    // that only GDAL gives SQLite, and the other programs here change names.
    QString makeGeoPackage(const QString &name)
    {
        const QString path = m_data.filePath(name);
        const QString error = ogr2ogr(
            { QStringLiteral("-f"), QStringLiteral("GPKG"), path, naturalEarth(QStringLiteral("naturalearth_cities")),
                QStringLiteral("-nln"), QStringLiteral("cities"), QStringLiteral("-where"), QStringLiteral("FID < 5"),
                QStringLiteral("-lco"), QStringLiteral("SPATIAL_INDEX=NO") });
        return error.isEmpty() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(naturalEarth(QStringLiteral("naturalearth_cities"))))
            QSKIP("python3-geopandas (tools/packages/cache.txt) is not installed");
    }

    // Commits in the write-ahead log, which leave the file's size and time
    // alone, reach the next load; so does a commit that starts the log over
    // after a checkpoint.
    void commitsInTheLog()
    {
        const QString path = makeGeoPackage(QStringLiteral("log.gpkg"));
        QVERIFY(!path.isEmpty());
        TempFolder cache;
        SqliteShell shell(path);
        QCOMPARE(shell.run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE cities SET name='first';"),
            QByteArray("wal\n0"));
        // Read now: a QFileInfo reads the file's facts when first asked.
        const qint64 sizeBefore = QFileInfo(path).size();
        const QDateTime timeBefore = QFileInfo(path).lastModified();
        // Empty when a load answers `name` in every row, from the cache or not.
        const auto load = [&](bool hit, const QString &name) {
            const SourceLoadResult result = loadSource(path, QString(), QString(), cache.path(), nullptr, false);
            if (!result.error.isEmpty())
                return result.error;
            const QStringList names = loadedNames(*result.sources.first());
            if (names != QStringList(5, name) || result.cacheHit != hit) {
                return QStringLiteral("expected %1%2, the load answered %3%4")
                    .arg(name, hit ? QStringLiteral(" from the cache") : QString(), names.join(u','),
                        result.cacheHit ? QStringLiteral(" from the cache") : QString());
            }
            return QString();
        };
        QCOMPARE(load(false, QStringLiteral("first")), QString());
        QCOMPARE(load(true, QStringLiteral("first")), QString());

        QCOMPARE(shell.run("UPDATE cities SET name='second';"), QByteArray());
        // The file itself is as it was: the commit is in the log alone.
        QCOMPARE(QFileInfo(path).size(), sizeBefore);
        QCOMPARE(QFileInfo(path).lastModified(), timeBefore);
        QCOMPARE(committedName(path), QStringLiteral("second"));
        QCOMPARE(load(false, QStringLiteral("second")), QString());
        QCOMPARE(load(true, QStringLiteral("second")), QString());

        // The checkpoint copies the log into the file; the next commit writes
        // the log again from its start, over frames of the same size.
        const qint64 logSize = QFileInfo(path + QStringLiteral("-wal")).size();
        // Not busy, and every frame of the log copied.
        const QList<QByteArray> checkpoint = shell.run("PRAGMA wal_checkpoint(PASSIVE);").split('|');
        QCOMPARE(checkpoint.size(), 3);
        QCOMPARE(checkpoint.at(0), QByteArray("0"));
        QCOMPARE(checkpoint.at(2), checkpoint.at(1));
        QCOMPARE(load(false, QStringLiteral("second")), QString());
        QCOMPARE(shell.run("UPDATE cities SET name='third';"), QByteArray());
        QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), logSize);
        QCOMPARE(load(false, QStringLiteral("third")), QString());
        QCOMPARE(load(true, QStringLiteral("third")), QString());

        // A transaction not yet committed changes nothing.
        QCOMPARE(shell.run("BEGIN; UPDATE cities SET name='open';"), QByteArray());
        QCOMPARE(load(true, QStringLiteral("third")), QString());
        QCOMPARE(shell.run("ROLLBACK;"), QByteArray());
    }

    // In rollback-journal mode a commit writes the file itself; two commits
    // within one millisecond leave it the same time (and here the same size),
    // made here by setting the time back. The file's change counter tells
    // them apart.
    void commitsWithinOneMillisecond()
    {
        const QString path = makeGeoPackage(QStringLiteral("counter.gpkg"));
        QVERIFY(!path.isEmpty());
        TempFolder cache;
        SqliteShell shell(path);
        QCOMPARE(shell.run("PRAGMA journal_mode=DELETE; UPDATE cities SET name='first';"), QByteArray("delete"));
        const qint64 sizeBefore = QFileInfo(path).size();
        const QDateTime timeBefore = QFileInfo(path).lastModified();
        const SourceLoadResult first = loadSource(path, QString(), QString(), cache.path(), nullptr, false);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QCOMPARE(loadedNames(*first.sources.first()), QStringList(5, QStringLiteral("first")));

        QCOMPARE(shell.run("UPDATE cities SET name='later';"), QByteArray());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(timeBefore, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(QFileInfo(path).size(), sizeBefore);
        QCOMPARE(QFileInfo(path).lastModified(), timeBefore);
        const SourceLoadResult later = loadSource(path, QString(), QString(), cache.path(), nullptr, false);
        QVERIFY2(later.error.isEmpty(), qPrintable(later.error));
        QCOMPARE(loadedNames(*later.sources.first()), QStringList(5, QStringLiteral("later")));
        QVERIFY(!later.cacheHit);
    }

    // A writer puts a transaction's frames into the log before it tells
    // readers of them in the log's index ("-shm"). A key taken in between
    // must not be the key of the committed state: a load would read the
    // state before and publish it under the new one. The moment is made
    // from copies, held open as the writer holds its index: the file and log
    // of one commit with the index of the one before.
    void indexBehindTheLog()
    {
        const QString path = makeGeoPackage(QStringLiteral("index.gpkg"));
        QVERIFY(!path.isEmpty());
        SqliteShell shell(path);
        QCOMPARE(shell.run("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE cities SET name='a';"),
            QByteArray("wal\n0"));
        const auto read = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray indexBefore = read(path + QStringLiteral("-shm"));
        QCOMPARE(shell.run("UPDATE cities SET name='b';"), QByteArray());
        TempFolder copies;
        const auto copy = [&](const QString &name, const QByteArray &index) {
            const QString to = copies.filePath(name);
            copies.writeFile(name, read(path));
            copies.writeFile(name + QStringLiteral("-wal"), read(path + QStringLiteral("-wal")));
            copies.writeFile(name + QStringLiteral("-shm"), index);
            return to;
        };
        const QString committedCopy = copy(QStringLiteral("b.gpkg"), read(path + QStringLiteral("-shm")));
        const QString betweenCopy = copy(QStringLiteral("between.gpkg"), indexBefore);
        // An index that no process holds is rebuilt from the log by the next
        // reader, whatever it says: the copies are held as a connection
        // holds an index, by a shared lock on its byte 128.
        QProcess holder;
        holder.start(QStringLiteral("python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import fcntl, os, sys\n"
                               "held = [os.open(name + '-shm', os.O_RDONLY) for name in sys.argv[1:]]\n"
                               "for fd in held:\n"
                               "    fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 128)\n"
                               "print('held', flush=True)\n"
                               "sys.stdin.read()\n"),
                committedCopy, betweenCopy });
        const auto release = qScopeGuard([&] {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(30000))
                holder.kill();
        });
        QByteArray held;
        while (!held.contains("held") && holder.waitForReadyRead(30000))
            held += holder.readAllStandardOutput();
        QVERIFY2(held.contains("held"), holder.readAllStandardError().constData());
        const QByteArray committed = sqliteWalCommitState(committedCopy);
        const QByteArray between = sqliteWalCommitState(betweenCopy);
        QVERIFY(!committed.isEmpty());
        QVERIFY(between != committed);
        QCOMPARE(sqliteWalCommitState(path), committed);
    }

    // A writer that commits every 2 ms, with automatic checkpoints or in
    // rollback-journal mode: a load answers values no older than those
    // committed before it started, or that the file changed while it read.
    void busyWriter_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("write-ahead log") << QStringLiteral("wal");
        QTest::newRow("rollback journal") << QStringLiteral("delete");
    }
    void busyWriter()
    {
        QFETCH(QString, journalMode);
        const QString path = makeGeoPackage(QStringLiteral("busy-%1.gpkg").arg(journalMode));
        QVERIFY(!path.isEmpty());
        TempFolder cache;
        QProcess writer;
        writer.start(
            QStringLiteral("python3"), { QStringLiteral("-c"), QString::fromLatin1(kBusyWriter), path, journalMode });
        const auto stopWriter = qScopeGuard([&] {
            if (writer.state() != QProcess::NotRunning) {
                writer.kill();
                writer.waitForFinished();
            }
        });
        QVERIFY(writer.waitForStarted());
        // The last value the writer reported committed: a lower bound of what
        // the file holds from then on.
        QString committed;
        const auto drain = [&] {
            while (writer.canReadLine())
                committed = QString::fromLatin1(writer.readLine().trimmed());
        };
        while (committed.isEmpty() && writer.waitForReadyRead(30000))
            drain();
        QVERIFY2(!committed.isEmpty(), writer.readAllStandardError().constData());

        int loaded = 0;
        int changed = 0;
        for (int i = 0; i < 20; ++i) {
            writer.waitForReadyRead(0);
            drain();
            const SourceLoadResult result = loadSource(path, QString(), QString(), cache.path(), nullptr, false);
            if (!result.error.isEmpty()) {
                QCOMPARE(result.error, QStringLiteral("source_changed_during_load"));
                ++changed;
                continue;
            }
            ++loaded;
            const QStringList names = loadedNames(*result.sources.first());
            QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 1);
            // Zero-padded numbers compare as text.
            QVERIFY2(names.first() >= committed,
                qPrintable(QStringLiteral("load %1%2 answered %3, the file held %4 before it")
                               .arg(i + 1)
                               .arg(result.cacheHit ? QStringLiteral(" (from the cache)") : QString(), names.first(),
                                   committed)));
        }
        QCOMPARE(loaded + changed, 20);
        qInfo("%d loads answered, %d found the file changed while they read it", loaded, changed);

        writer.write("stop\n");
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        drain();
        const QString last = committed;
        QCOMPARE(committedName(path), last);
        const SourceLoadResult result = loadSource(path, QString(), QString(), cache.path(), nullptr, false);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(loadedNames(*result.sources.first()), QStringList(5, last));
    }
};

QTEST_GUILESS_MAIN(TestSharedGeoPackage)
#include "tst_sharedgeopackage.moc"
