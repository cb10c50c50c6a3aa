#pragma once

#include <QByteArray>
#include <QString>

namespace tessary {

// What the write-ahead log beside the database at `path` ("-wal", beside the
// file a link leads to) adds to the database's content, as bytes that differ
// whenever a transaction has been committed to it since. Another program
// that holds a database open in write-ahead-log mode commits into the log and
// leaves the database file's size and time alone until a checkpoint, so a
// fingerprint of the file alone misses its commits.
//
// Taken from what SQLite will read. Where another process holds the log's
// index ("-shm") open, readers stop where the index says: its salts, last
// frame and that frame's running checksum, and the log's header; nothing
// else of the log is read. Where no process holds it (its writer was killed
// or closed) SQLite rebuilds the index from the log whatever it says, so the
// index counts for nothing: a log of up to 8 MiB is read for its last valid
// commit frame as SQLite's recovery finds it (a torn or foreign frame ends
// it), a larger one is named by its file's device, inode, size, modification
// time and header, which every write to it changes.
//
// Empty whenever the log adds nothing a reader would take: no log, an empty
// log, a small log without a valid commit frame, or a held index of an empty
// log. Reading a database held by SqliteReadOnlyFile changes none of its
// files, so an unchanged file keys the same before and after the read. A side
// file that is no regular file answers a fixed marker without being read.
// Any thread.
QByteArray sqliteWalCommitState(const QString &path);

// Why the committed transactions in the log beside the database at `path`
// cannot be read here, when they cannot: SQLite would refuse the database,
// and GDAL then reads the file alone (it opens it "immutable") and answers
// the values from before those commits.
enum class WalUnreadable {
    No,
    // The log is a symbolic link (SQLite opens none) or cannot be opened
    // for reading.
    Log,
    // The log has a valid commit frame and its index is there but cannot
    // be read.
    Index,
};
// Looks at the log's and the index's status first; reads the log only for
// an index that is there and cannot be read. No for a file that is no
// SQLite database, and where there is no index: a read through
// SqliteReadOnlyFile builds it in memory. Any thread.
WalUnreadable sqliteWalCommitsUnreadable(const QString &path);

// The refusals of such files, as their codes and Chinese sentences.
inline constexpr char kWalCommitsUnreadableCode[] = "wal_commits_unreadable";
inline constexpr char kWalCommitsUnreadableSentence[]
    = "此文件有尚未并入主文件的修改（保存在同名的 -wal 日志文件中），但同名的 -shm 索引文件无法读取，无法读取这些修改。"
      "请把该文件连同同名的 -wal 文件复制到可写的文件夹后再打开。";
inline constexpr char kWalLogUnreadableCode[] = "wal_log_unreadable";
inline constexpr char kWalLogUnreadableSentence[]
    = "此文件同名的 -wal 日志文件是符号链接或无法读取，其中可能有尚未并入主文件的修改，不能只读取主文件。"
      "请把日志文件本身（而不是指向它的链接）放在该文件旁，并确保可以读取后再打开。";

// The code and sentence of `reason`, as "code:sentence"; empty for No.
QString walUnreadableRefusal(WalUnreadable reason);

} // namespace tessary
