#include "spatial/cache/sourcesqlite.h"

#include "spatial/cache/sqlitereadahead.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"

#include <QRegularExpression>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

SqliteDatabase openSourceDatabase(const SpatialSource &source)
{
    static const QRegularExpression tablePrefix(QStringLiteral("^l_[0-9a-f]{32}$"));
    if (!source.projectTable.isEmpty() && !tablePrefix.match(source.projectTable).hasMatch())
        throw std::runtime_error("invalid_project_table");
    // A cache file never changes once written, and readers scan it front to
    // back: it is read through the read-ahead VFS. A project file keeps the
    // default one.
    SqliteDatabase db
        = openSqlite(source.databasePath, false, source.projectTable.isEmpty() ? sqliteReadAheadVfs() : nullptr);
    if (!source.projectTable.isEmpty()) {
        // The prefix was checked above, so it cannot change the statement.
        execSql(db.get(),
            QStringLiteral("CREATE TEMP VIEW features AS SELECT * FROM main.%1_features;"
                           "CREATE TEMP VIEW bounds AS SELECT * FROM main.%1_bounds;")
                .arg(source.projectTable));
    }
    return db;
}

void throwIfCanceled(const SourceTaskControl *control)
{
    if (control && control->canceled.load())
        throw std::runtime_error("canceled");
}

void throwIfCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    throwIfCanceled(control.get());
}

int sqliteCancelHandler(void *control)
{
    const auto *task = static_cast<const SourceTaskControl *>(control);
    return task && task->canceled.load() ? 1 : 0;
}

void installCancelHandler(sqlite3 *db, SourceTaskControl *control, int period)
{
    if (control)
        sqlite3_progress_handler(db, period, &sqliteCancelHandler, control);
}

} // namespace tessary::spatial
