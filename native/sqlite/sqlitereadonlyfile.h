#pragma once

#include <QString>
#include <string>

namespace tessary {

// Keeps every SQLite connection of this process to the database at `path`
// (GDAL's included, which open it through SQLite's default VFS) from
// writing the user's file or the files beside it, for as long as it lives.
//
// A read-only SQLite connection alone does not do that. Its reads of a
// database in write-ahead-log mode write the log's index ("-shm"): it marks
// where it reads, rebuilds an index that no process holds, and makes a
// missing log and index. And GDAL reopens a file it read read-only for
// writing when it closes it, so that the last connection copies the log into
// the database (a checkpoint, which gives the file a new time and checksum)
// and deletes the log and its index.
//
// While such an object lives, the process's default VFS refuses to open that
// database for writing (SQLITE_CANTOPEN), never takes more than a shared
// lock on it (so no close checkpoints it), opens its log read-only (a missing
// log reads as an empty one, nothing is created), reads the index read-only
// (SQLite then takes an index that no process holds for stale and builds its
// own from the log in memory, as it does on a read-only disk), reads the log
// through an index in memory where there is none, and deletes none of the
// database's side files. What is read is what SQLite reads from the files as
// they are: the database with the log's committed transactions. Several
// objects may name the same file, from any thread; the VFS is installed as
// the default at the first one and passes every other file through as it was.
class SqliteReadOnlyFile
{
public:
    explicit SqliteReadOnlyFile(const QString &path);
    ~SqliteReadOnlyFile();
    SqliteReadOnlyFile(const SqliteReadOnlyFile &) = delete;
    SqliteReadOnlyFile &operator=(const SqliteReadOnlyFile &) = delete;

private:
    std::string m_key;
};

} // namespace tessary
