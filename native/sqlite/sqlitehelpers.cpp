/*
 * Wraps SQLite's C calls so that result codes become exceptions and handles release themselves. A
 * caller opens a connection, prepares a statement, binds its parameters, steps it and reads
 * columns while stepStatement answers true, then resets it before the next run. Bind and step
 * failures find the connection through the statement and throw its latest message, so they must be
 * checked before another call on that connection replaces it.
 */
#include "sqlite/sqlitehelpers.h"

#include "sqlite/sqlitesidefiles.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary {

namespace {

[[noreturn]] void throwConnectionError(sqlite3 *db)
{
    throw std::runtime_error(db ? sqlite3_errmsg(db) : "out of memory");
}

} // namespace

void SqliteCloser::operator()(sqlite3 *db) const
{
    // With statements still open, this call defers the real close until the last one is finalized,
    // so a SqliteStatement may outlive its SqliteDatabase.
    sqlite3_close_v2(db);
}

void SqliteFinalizer::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

SqliteDatabase openSqliteConnection(const QString &path, bool writable, const char *vfs)
{
    // Checked before SQLite opens anything: it would wait on a named pipe.
    if (const QString irregular = irregularSqliteFileError(path); !irregular.isEmpty())
        throw std::runtime_error(irregular.toStdString());
    sqlite3 *raw = nullptr;
    const int flags
        = SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, vfs);
    // SQLite usually hands back a handle even when opening fails. Owning it before the check
    // closes it as the exception passes, after its message has been copied.
    SqliteDatabase db(raw);
    if (rc != SQLITE_OK)
        throwConnectionError(raw);
    return db;
}

SqliteDatabase openSqlite(const QString &path, bool writable, const char *vfs)
{
    SqliteDatabase db = openSqliteConnection(path, writable, vfs);
    sqlite3_busy_timeout(db.get(), 1000);
    execSql(db.get(), QStringLiteral("PRAGMA cache_size=-8192; PRAGMA temp_store=FILE; PRAGMA mmap_size=0;"));
    return db;
}

SqliteStatement prepareStatement(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    // Compiles only the first statement in the text; execSql runs several.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throwConnectionError(db);
    }
    return SqliteStatement(raw);
}

bool stepStatement(sqlite3_stmt *statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwConnectionError(sqlite3_db_handle(statement));
}

void resetStatement(sqlite3_stmt *statement)
{
    // The result is ignored because it only repeats the failure of the last step, which
    // stepStatement has already thrown.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void execSql(sqlite3 *db, const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

void enableWriteAheadLog(sqlite3 *db, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (int pause = 2;; pause = std::min(pause * 2, 50)) {
        const int code = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            return;
        // The low byte is the primary code, so extended busy codes are retried too: 517 & 0xff is
        // 5, SQLITE_BUSY. The clock is read before sleeping, so a waitMs of 0 allows a single try.
        if ((code & 0xff) != SQLITE_BUSY || clock.elapsed() >= waitMs)
            throwConnectionError(db);
        QThread::msleep(pause);
    }
}

void bindText(sqlite3_stmt *statement, int index, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text now, as `bytes` dies on return.
    throwOnSqliteError(statement,
        sqlite3_bind_text64(
            statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void bindBlobUntilReset(sqlite3_stmt *statement, int index, QByteArrayView value)
{
    static const char empty = 0;
    throwOnSqliteError(statement,
        sqlite3_bind_blob64(statement, index, value.isNull() ? &empty : value.data(), sqlite3_uint64(value.size()),
            SQLITE_STATIC));
}

void bindBlob(sqlite3_stmt *statement, int index, const QByteArray &value)
{
    // A null QByteArray would bind SQL NULL; an empty blob is still a blob.
    static const char empty = 0;
    throwOnSqliteError(statement,
        sqlite3_bind_blob64(statement, index, value.isNull() ? &empty : value.constData(), sqlite3_uint64(value.size()),
            SQLITE_TRANSIENT));
}

void bindInt64(sqlite3_stmt *statement, int index, qint64 value)
{
    throwOnSqliteError(statement, sqlite3_bind_int64(statement, index, value));
}

void bindDouble(sqlite3_stmt *statement, int index, double value)
{
    throwOnSqliteError(statement, sqlite3_bind_double(statement, index, value));
}

void bindNull(sqlite3_stmt *statement, int index)
{
    throwOnSqliteError(statement, sqlite3_bind_null(statement, index));
}

void bindRect(sqlite3_stmt *statement, const QRectF &rect)
{
    // A rectangle at (10, 20) of 30 x 40 binds 40, 10, 60, 20.
    bindDouble(statement, 1, rect.right());
    bindDouble(statement, 2, rect.left());
    bindDouble(statement, 3, rect.bottom());
    bindDouble(statement, 4, rect.top());
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return QString();
    // The size is asked for after the text, since fetching the text may convert the value and
    // change its byte count.
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

QByteArray columnBlob(sqlite3_stmt *statement, int column)
{
    const void *data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    // SQLite gives a null pointer for a zero-length blob too, so SQL NULL and an empty blob both
    // come back as a null array.
    if (!data || size <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char *>(data), size);
}

qint64 columnInt64(sqlite3_stmt *statement, int column)
{
    return sqlite3_column_int64(statement, column);
}

double columnDouble(sqlite3_stmt *statement, int column)
{
    return sqlite3_column_double(statement, column);
}

void throwOnSqliteError(sqlite3_stmt *statement, int code)
{
    if (code != SQLITE_OK)
        throwConnectionError(sqlite3_db_handle(statement));
}

void throwIfCanceled(const std::shared_ptr<std::atomic<bool>> &canceled)
{
    if (canceled && canceled->load())
        throw std::runtime_error("canceled");
}

QString sqlIdentifier(const QString &name)
{
    QString quoted = name;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled as
    // well.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace tessary
