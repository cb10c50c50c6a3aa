#pragma once

#include <QString>
#include <QStringList>

namespace tessary {

// The files SQLite keeps beside a database at `path`: its rollback journal,
// write-ahead log and the log's index (path + "-journal", "-wal", "-shm").
QStringList sqliteSideFiles(const QString &path);

// The refusal "not_regular_file:…", with a Chinese sentence that names the
// file, when the database at `path` or one of its side files is there and is
// not a regular file (links followed); empty otherwise. SQLite opens a
// journal it finds to roll it back, and the log and its index on every
// transaction: a named pipe among them stops the open for good, out of reach
// of any cancel, and fails every save with a bare "disk I/O error". The side
// files are those beside the file a link at `path` leads to, as SQLite names
// them. Reads only the files' status; any thread.
QString irregularSqliteFileError(const QString &path);

// Readies the free name `path` to receive a finished database by rename:
// side files that an earlier database of that name left behind are removed
// (links themselves, never what they lead to). SQLite would take a left
// journal for the new file's unfinished transaction and roll it back over the
// new file's pages, and replay a left log into them: the new file would be
// lost on its first open. Returns a Chinese sentence that names the first
// side file that stays (a folder, a named pipe or device, a file the folder
// does not let go), for the publisher to refuse with; empty when none does.
// Removes nothing while a file (or a link) of the name `path` is there: the
// side files are then that database's own. Use publishSqliteDatabase.
QString clearStaleSqliteSideFiles(const QString &path);

// Moves the finished database `from` to the free name `to`, never replacing
// a file: the name is looked at once more right before the stale side files
// are cleared (clearStaleSqliteSideFiles) and the file is moved with
// renameWithoutReplacing. A database that another program created at `to`
// while the caller worked keeps its log and journal: they hold its committed
// rows not yet copied into it and what rolls back its unfinished transaction,
// lost for good once removed. True when published; otherwise `refusal`
// receives clearStaleSqliteSideFiles' sentence when a side file stays, and
// is cleared when the name is taken or the move failed.
// The name `to` is refused with a sentence as well when it is the journal,
// log or log index of a database beside it (or of an empty file, which
// SQLite takes for a new database), in any letter case: SQLite would delete
// the published file as a stale side file the next time that database is
// opened or saved.
bool publishSqliteDatabase(const QString &from, const QString &to, QString *refusal);

// Whether the file at `path` begins with SQLite's file header. Opens only a
// regular file.
bool isSqliteDatabaseFile(const QString &path);

// The file change counter in the header of the database at `path` (4 bytes
// at offset 24), which a commit in rollback-journal mode increments: two
// commits within one millisecond of file time, that leave the file its size,
// still differ in it. Empty when the file is no regular file that begins with
// SQLite's header. Any thread.
QByteArray sqliteFileChangeCounter(const QString &path);

} // namespace tessary
