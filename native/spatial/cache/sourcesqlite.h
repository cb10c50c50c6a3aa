#pragma once

#include "sqlite/sqlitehelpers.h"

#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;

// The generic helpers keep answering to their old spatial names, so code that
// names them through this namespace goes on compiling.
using tessary::bindBlob;
using tessary::bindDouble;
using tessary::bindInt64;
using tessary::bindNull;
using tessary::bindRect;
using tessary::bindText;
using tessary::columnBlob;
using tessary::columnDouble;
using tessary::columnInt64;
using tessary::columnText;
using tessary::execSql;
using tessary::openSqlite;
using tessary::prepareStatement;
using tessary::resetStatement;
using tessary::sqlIdentifier;
using tessary::SqliteCloser;
using tessary::SqliteDatabase;
using tessary::SqliteFinalizer;
using tessary::SqliteStatement;
using tessary::stepStatement;
using tessary::throwOnSqliteError;

// The source side of the SQLite helpers: opening a source's rows and tying a
// connection to a job's cancel record. The generic helpers (statements,
// binding, reading, error texts) live in "sqlite/sqlitehelpers.h".

// Opens the rows of a source read-only. A source stored inside a project file
// gets the temporary views `features` and `bounds` over its own tables, so
// every reader can use the same table names; a malformed table prefix throws
// "invalid_project_table".
SqliteDatabase openSourceDatabase(const SpatialSource &source);

// Throws "canceled" when the control is set and its cancel flag is raised.
void throwIfCanceled(const std::shared_ptr<SourceTaskControl> &control);
void throwIfCanceled(const SourceTaskControl *control);
// Progress-handler callback: interrupts (non-zero) while the control given as
// `control` has its cancel flag raised.
int sqliteCancelHandler(void *control);
// Installs sqliteCancelHandler on the connection with the given period in
// virtual-machine steps (1000 for readers, 2000 for the rewrites). A null
// control installs nothing.
void installCancelHandler(sqlite3 *db, SourceTaskControl *control, int period = 1000);

} // namespace tessary::spatial
