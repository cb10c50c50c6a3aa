#include "leftjournal.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace tessary::test {

bool leaveHotJournal(const QString &path)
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
    // A small page cache makes the transaction write pages into the file,
    // which first puts the journal, with its record count, on the disk.
    const bool written = sqlite3_exec(db,
                             "PRAGMA journal_mode=DELETE; PRAGMA cache_size=2; CREATE TABLE t(x);"
                             "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
                             " INSERT INTO t SELECT randomblob(2000) FROM n;",
                             nullptr, nullptr, nullptr)
            == SQLITE_OK
        && QFile::copy(database + QStringLiteral("-journal"), path + QStringLiteral("-journal"));
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return written;
}

} // namespace tessary::test
