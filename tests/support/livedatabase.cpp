/*
 * A second run of the test executable creates an SQLite database, brings it into a state that
 * rests partly in its log or journal, says "ready" and blocks on its input, while the LiveDatabase
 * constructor in the parent waits for that word. Flag, path and mode word cross between the two as
 * command-line arguments, so both ends must agree on their order and spelling. theirRows then
 * reads the database from the test's process, and theirCommittedRows gives the list to compare its
 * answer with.
 */
#include "livedatabase.h"

#include <QFile>
#include <cstdio>
#include <sqlite3.h>

namespace tessary::test {

namespace {

const char kHolderFlag[] = "--hold-live-database";

int exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // A failing sqlite3_exec may leave the message null, so the text for the result code stands
    // in; sqlite3_free accepts null.
    if (rc != SQLITE_OK)
        std::fprintf(stderr, "%s\n", message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

int holdDatabase(const char *path, const char *mode)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK)
        return 1;
    const bool log = qstrcmp(mode, "wal") == 0;
    // Without automatic checkpoints the commits below stay in the log instead of being copied into
    // the database file.
    const char *setup = log ? "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" : "PRAGMA journal_mode=DELETE;";
    // A row to a page, so that each change below is a page of its own.
    if (exec(db, setup) != SQLITE_OK
        || exec(db,
               "CREATE TABLE theirs(id INTEGER PRIMARY KEY, value TEXT, pad BLOB);"
               "INSERT INTO theirs(value, pad) VALUES ('committed', zeroblob(3000)), ('committed', zeroblob(3000)),"
               " ('committed', zeroblob(3000));")
            != SQLITE_OK)
        return 1;
    if (!log) {
        // A page cache of two pages makes the transaction write its pages
        // into the file (after the journal that undoes them), the changed
        // rows among them: the file alone now holds them "uncommitted".
        if (exec(db,
                "PRAGMA cache_size=2; BEGIN; UPDATE theirs SET value='uncommitted';"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
                " INSERT INTO theirs(value, pad) SELECT 'added', randomblob(2000) FROM n;")
            != SQLITE_OK)
            return 1;
        // Read as a plain file, because a query on this connection would show the changed rows
        // whether or not they had been written out.
        QFile file(QString::fromLocal8Bit(path));
        if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("uncommitted")) {
            std::fprintf(stderr, "the changed rows stayed in the page cache\n");
            return 1;
        }
    }
    // Output to a pipe is buffered: without the flush the parent would go on waiting for the word
    // while this process waits for input.
    std::printf("ready\n");
    std::fflush(stdout);
    // Held until killed; a closed input ends the holder without a commit.
    while (std::getchar() != EOF) { }
    // The connection is not closed here, since closing the last one in log mode would checkpoint
    // the log and delete it.
    return 0;
}

} // namespace

LiveDatabase::LiveDatabase(const QString &path, Mode mode)
    : StandingChild({ QLatin1String(kHolderFlag), path,
                        mode == Mode::WriteAheadLog ? QStringLiteral("wal") : QStringLiteral("journal") },
        "ready")
{
}

QStringList theirRows(const QString &path)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database; write
    // access lets SQLite recover from a log or journal.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        rows = { QString::fromUtf8(sqlite3_errmsg(db)) };
        sqlite3_close(db);
        return rows;
    }
    for (const char *sql : { "PRAGMA integrity_check", "SELECT value FROM theirs ORDER BY id" }) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            rows.append(QString::fromUtf8(sqlite3_errmsg(db)));
            break;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        // SQLITE_DONE is the normal end of the rows; another code adds its error text, so the list
        // no longer equals the expected one.
        if (rc != SQLITE_DONE)
            rows.append(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

QStringList theirCommittedRows()
{
    QStringList rows { QStringLiteral("ok") };
    for (int i = 0; i < LiveDatabase::kCommittedRows; ++i)
        rows.append(QStringLiteral("committed"));
    return rows;
}

int runLiveDatabaseIfAsked(int argc, char **argv)
{
    // Four arguments are the program name, the flag, the path and the mode; -1 cannot be mistaken
    // for the holder's 0 or 1.
    if (argc != 4 || qstrcmp(argv[1], kHolderFlag) != 0)
        return -1;
    return holdDatabase(argv[2], argv[3]);
}

} // namespace tessary::test
