#pragma once

#include <QString>

namespace tessary::test {

// Leaves at `path` + "-journal" the rollback journal that a writer killed in
// the middle of a transaction on another database of that name left: SQLite
// takes it for the unfinished transaction of whatever database then sits at
// `path` and rolls it back on the first open, writing the other database's
// two pages over it and cutting it to them. Made by a real transaction on a
// scratch database beside `path`, which is removed again. False when it could
// not be made.
bool leaveHotJournal(const QString &path);

// Leaves at `path` + "-wal" the write-ahead log of another database of that
// name, with a committed transaction not yet copied into its file: SQLite
// replays it into whatever database in log mode then sits at `path`, which
// then holds the other database's table in place of its own. False when it
// could not be made.
bool leaveStaleLog(const QString &path);

} // namespace tessary::test
