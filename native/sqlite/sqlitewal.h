#pragma once

#include <QByteArray>
#include <QString>

namespace tessary {

// What the write-ahead log beside the database at `path` ("-wal", beside the
// file a link leads to) adds to the database's content, as bytes that differ
// whenever a transaction has been committed to it since: where readers stop
// in the log (its salts, new each time a writer starts the log over, the
// last frame and that frame's running checksum), as the log's index ("-shm")
// tells it, or as the log's last valid commit frame tells it where the index
// is rebuilt by the next reader; and the log's own header and last commit.
// Another program that holds a database open in write-ahead-log mode commits
// into the log and leaves the database file's size and time alone until a
// checkpoint, so a fingerprint of the file alone misses its commits.
//
// Empty whenever the log adds nothing a reader would take: no log, an empty
// log, a log without a valid commit frame (a torn or foreign frame ends it,
// as SQLite's recovery ends it), together with no index or the index of an
// empty log. Any reader's open of a database in this mode makes an empty log
// and its index where there were none (and a reader that cannot checkpoint
// leaves them), and rebuilds a missing index from the log: the database's
// content, and so this state, stays the same. A side file that is no regular
// file answers a fixed marker without being read. Reads the log's frames and
// the index's header; any thread.
QByteArray sqliteWalCommitState(const QString &path);

// Whether the log beside the database at `path` holds committed
// transactions that no reader here can take: the log has a valid commit
// frame, and its index ("-shm") is missing and cannot be made (the folder
// is read-only, a read-only mount, or not writable for this user) or is
// there and cannot be read. SQLite then refuses to open the database, and a
// reader that falls back to reading the file alone (GDAL opens it
// "immutable") answers the values from before those commits. False for a
// file that is no SQLite database. Any thread.
bool sqliteWalCommitsUnreadable(const QString &path);

// The refusal of such a file, as its code and a Chinese sentence that tells
// the user to copy the file and its log to a writable folder.
inline constexpr char kWalCommitsUnreadableCode[] = "wal_commits_unreadable";
inline constexpr char kWalCommitsUnreadableSentence[]
    = "此文件有尚未并入主文件的修改（保存在同名的 -wal 日志文件中），在只读文件夹或只读磁盘中无法读取这些修改。"
      "请把该文件连同同名的 -wal 文件复制到可写的文件夹后再打开。";

} // namespace tessary
