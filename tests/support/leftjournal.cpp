#include "leftjournal.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace tessary::test {

namespace {

// Runs `sql` on a scratch database beside `path` and, while the connection
// is still open, copies the scratch's side file `suffix` to `path` + `suffix`.
bool copySideFileOfScratch(const QString &path, const char *sql, const QString &suffix)
{
    const QTemporaryDir scratch(QFileInfo(path).absolutePath() + QStringLiteral("/.journal-XXXXXX"));
    if (!scratch.isValid())
        return false;
    const QString database = scratch.filePath(QStringLiteral("left.db"));
    sqlite3 *db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const bool written = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK
        && QFile::copy(database + suffix, path + suffix);
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return written;
}

} // namespace

bool leaveHotJournal(const QString &path)
{
    // A small page cache makes the transaction write pages into the file,
    // which first puts the journal, with its record count, on the disk.
    return copySideFileOfScratch(path,
        "PRAGMA journal_mode=DELETE; PRAGMA cache_size=2; CREATE TABLE t(x);"
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
        " INSERT INTO t SELECT randomblob(2000) FROM n;",
        QStringLiteral("-journal"));
}

bool leaveStaleLog(const QString &path)
{
    return copySideFileOfScratch(path,
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE left_behind(x);"
        "INSERT INTO left_behind VALUES(1);",
        QStringLiteral("-wal"));
}

} // namespace tessary::test
