#pragma once

#include "standingchild.h"

#include <QString>
#include <QStringList>

namespace tessary::test {

// Another program's SQLite database, created at a path while a job of ours
// works towards that very name, and held there by a second process: this
// test executable run again (its main must call runLiveDatabaseIfAsked
// first). The database has one table "theirs" with kCommittedRows committed
// rows whose value is "committed".
class LiveDatabase : private StandingChild
{
public:
    enum class Mode {
        // In write-ahead-log mode, the committed rows still in the log only
        // (never checkpointed): removing the log loses them.
        WriteAheadLog,
        // In rollback-journal mode, a transaction left open that turned
        // every row "uncommitted" and added more, large enough to have been
        // written into the file: removing the journal makes it permanent.
        OpenTransaction,
    };
    static constexpr int kCommittedRows = 3;

    // Starts the holder and waits until the database is in that state.
    // failure() tells when it is not; kill() ends the holder as a program
    // that crashes ends, its log or journal left as they were.
    LiveDatabase(const QString &path, Mode mode);
    using StandingChild::failure;
    using StandingChild::kill;
};

// What another program finds in the database at `path` (SQLite replays a
// log and rolls a hot journal back on opening): "ok" and the values of
// "theirs" in row order, or the error that stopped the reading, or the
// integrity check's complaint.
QStringList theirRows(const QString &path);
// What theirRows answers for a database the job left alone.
QStringList theirCommittedRows();

// Call first in main: when the arguments ask for a holder, runs it (until it
// is killed) and answers its exit code; otherwise -1.
int runLiveDatabaseIfAsked(int argc, char **argv);

} // namespace tessary::test
