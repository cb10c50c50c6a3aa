#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRectF>
#include <QString>
#include <atomic>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tessary {

// The SQLite helpers shared by every area that keeps data in SQLite files.
// Failures throw std::runtime_error whose text is SQLite's own message for
// the connection (sqlite3_errmsg) unless a function says otherwise.
// Connections are opened without SQLite's internal mutex: one thread at a
// time uses each of them.

struct SqliteCloser
{
    void operator()(sqlite3 *db) const;
};
struct SqliteFinalizer
{
    void operator()(sqlite3_stmt *statement) const;
};
// Closes the connection when it goes out of scope, also when an exception passes.
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteCloser>;
// Finalizes the statement when it goes out of scope.
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens `path` read-only, or read-write with create, through the given VFS
// (null for the default one). The connection has no settings yet; a failed
// open closes the half-open handle and throws SQLite's message. A database
// or side file that is not a regular file is refused first, with the text of
// irregularSqliteFileError.
SqliteDatabase openSqliteConnection(const QString &path, bool writable, const char *vfs = nullptr);
// openSqliteConnection with a busy timeout of 1000 ms, an 8 MiB page cache,
// temporary data in files and no memory mapping.
SqliteDatabase openSqlite(const QString &path, bool writable, const char *vfs = nullptr);

SqliteStatement prepareStatement(sqlite3 *db, const QString &sql);
// true for a row, false when done; any other result throws.
bool stepStatement(sqlite3_stmt *statement);
// Resets the statement and clears its bindings for the next use.
void resetStatement(sqlite3_stmt *statement);
void execSql(sqlite3 *db, const QString &sql);
// Puts the file into write-ahead-log mode. When two connections switch a new
// file at the same moment, SQLite refuses one of them at once ("database is
// locked", without waiting out the busy timeout, as waiting could deadlock);
// the switch changes nothing else, so a refused one is tried again, for up
// to `waitMs`, before the refusal is thrown.
void enableWriteAheadLog(sqlite3 *db, int waitMs = 5000);

void bindText(sqlite3_stmt *statement, int index, const QString &value);
void bindBlob(sqlite3_stmt *statement, int index, const QByteArray &value);
// Binds the bytes without SQLite's copy of them: they must stay as they are
// until the statement has been stepped and reset (a writer's own buffer).
void bindBlobUntilReset(sqlite3_stmt *statement, int index, QByteArrayView value);
void bindInt64(sqlite3_stmt *statement, int index, qint64 value);
void bindDouble(sqlite3_stmt *statement, int index, double value);
void bindNull(sqlite3_stmt *statement, int index);
// Binds parameters 1 to 4 as right, left, bottom, top for the overlap test
// "b.minx<=?1 AND b.maxx>=?2 AND b.miny<=?3 AND b.maxy>=?4".
void bindRect(sqlite3_stmt *statement, const QRectF &rect);

// UTF-8 text of a column; an SQL NULL gives an empty string.
QString columnText(sqlite3_stmt *statement, int column);
QByteArray columnBlob(sqlite3_stmt *statement, int column);
qint64 columnInt64(sqlite3_stmt *statement, int column);
double columnDouble(sqlite3_stmt *statement, int column);

// Throws the message of the statement's connection when `code` is not SQLITE_OK.
void throwOnSqliteError(sqlite3_stmt *statement, int code);
// Throws "canceled" when the flag is set and raised. Listings share a bare
// atomic flag with their owner.
void throwIfCanceled(const std::shared_ptr<std::atomic<bool>> &canceled);

// `name` as a quoted SQL identifier ("a""b"), for the few places where a
// name read from a file must become part of SQL text rather than a bound value.
QString sqlIdentifier(const QString &name);

} // namespace tessary
