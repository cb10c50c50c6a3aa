#include "spatial/cache/sourcesqlite.h"
#include "spatial/cache/sqlitereadahead.h"
#include "spatial/core/spatialsource.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QTest>
#include <sqlite3.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

struct ConnectionCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection openReader(const QString &path, const char *vfs)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs);
    Connection connection(db);
    execSql(db, QStringLiteral("PRAGMA cache_size=-8192; PRAGMA mmap_size=0;"));
    return connection;
}

// A hash over the rows a statement gives, column by column.
QByteArray rowsHash(sqlite3 *db, const QString &sql)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    SqliteStatement statement = prepareStatement(db, sql);
    qint64 rows = 0;
    while (stepStatement(statement.get())) {
        ++rows;
        for (int column = 0; column < sqlite3_column_count(statement.get()); ++column)
            hash.addData(columnBlob(statement.get(), column));
    }
    hash.addData(QByteArray::number(rows));
    return hash.result();
}

// Rows of varying size, so that pages fill unevenly and the file does not end
// on a window boundary.
void fillTable(sqlite3 *db, int rows, char seed)
{
    execSql(db, QStringLiteral("BEGIN"));
    SqliteStatement insert = prepareStatement(db, QStringLiteral("INSERT OR REPLACE INTO t(id,payload) VALUES(?,?)"));
    for (int i = 1; i <= rows; ++i) {
        bindInt64(insert.get(), 1, i);
        bindBlob(insert.get(), 2, QByteArray(100 + (i * 37) % 700, char(seed + i % 50)));
        stepStatement(insert.get());
        resetStatement(insert.get());
    }
    execSql(db, QStringLiteral("COMMIT"));
}

} // namespace

class TestSqliteReadAhead : public QObject
{
    Q_OBJECT
private:
    TempFolder m_folder;
    QString m_path;

private slots:
    void initTestCase()
    {
        QVERIFY(sqliteReadAheadVfs());
        m_path = m_folder.filePath(QStringLiteral("rows.sqlite"));
        SqliteDatabase db = openSqlite(m_path, true);
        execSql(db.get(), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, payload BLOB)"));
        // About 9 MB with a few overflow pages: forward scans stream, the
        // rest reads page by page.
        fillTable(db.get(), 20000, 'a');
        execSql(db.get(), QStringLiteral("INSERT INTO t(id,payload) VALUES(20001, zeroblob(20000))"));
    }

    // Every kind of read gives through the read-ahead VFS what it gives
    // through the default one.
    void readsMatchDefaultVfs_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("forward scan") << QStringLiteral("SELECT id,payload FROM t ORDER BY id");
        QTest::newRow("backward scan") << QStringLiteral("SELECT id,payload FROM t ORDER BY id DESC");
        QTest::newRow("count") << QStringLiteral("SELECT count(*), sum(length(payload)) FROM t");
        QTest::newRow("lookups") << QStringLiteral("SELECT payload FROM t WHERE id IN (7, 19999, 3, 20001, 12000)");
        QTest::newRow("tail") << QStringLiteral("SELECT id,payload FROM t WHERE id > 19000");
    }

    void readsMatchDefaultVfs()
    {
        QFETCH(QString, sql);
        Connection plain = openReader(m_path, nullptr);
        Connection streaming = openReader(m_path, sqliteReadAheadVfs());
        QVERIFY(plain && streaming);
        const QByteArray expected = rowsHash(plain.get(), sql);
        QCOMPARE(rowsHash(streaming.get(), sql), expected);
        // Twice on the same connection: nothing stale in between.
        QCOMPARE(rowsHash(streaming.get(), sql), expected);
    }

    // A file that changed between two read transactions of one connection is
    // read as it is now, not as it was read ahead before.
    void changesBetweenTransactionsAreSeen()
    {
        const QString path = m_folder.filePath(QStringLiteral("changing.sqlite"));
        SqliteDatabase writer = openSqlite(path, true);
        execSql(writer.get(), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, payload BLOB)"));
        fillTable(writer.get(), 8000, 'a');
        const QString scan = QStringLiteral("SELECT id,payload FROM t ORDER BY id");
        Connection streaming = openReader(path, sqliteReadAheadVfs());
        const QByteArray before = rowsHash(streaming.get(), scan);

        fillTable(writer.get(), 8000, 'A');
        Connection plain = openReader(path, nullptr);
        // The last rows lie in the window read ahead at the end of the scan.
        const QString tail = QStringLiteral("SELECT id,payload FROM t WHERE id > 7990");
        const QByteArray tailAfter = rowsHash(plain.get(), tail);
        QCOMPARE(rowsHash(streaming.get(), tail), tailAfter);
        const QByteArray after = rowsHash(plain.get(), scan);
        QVERIFY(after != before);
        QCOMPARE(rowsHash(streaming.get(), scan), after);
    }

    // Source databases of cache entries go through it; the connection still
    // reads everything the default one does.
    void sourceDatabasesUseIt()
    {
        SpatialSource source;
        source.databasePath = m_path;
        SqliteDatabase db = openSourceDatabase(source);
        QCOMPARE(rowsHash(db.get(), QStringLiteral("SELECT count(*) FROM t")),
            rowsHash(openReader(m_path, nullptr).get(), QStringLiteral("SELECT count(*) FROM t")));
        sqlite3_vfs *vfs = nullptr;
        QCOMPARE(sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
        QVERIFY(vfs);
        QCOMPARE(QByteArray(vfs->zName), QByteArray(sqliteReadAheadVfs()));
    }
};

QTEST_GUILESS_MAIN(TestSqliteReadAhead)
#include "tst_sqlitereadahead.moc"
