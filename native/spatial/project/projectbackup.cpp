#include "spatial/project/projectbackup.h"

#include "common/localpathcheck.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "sqlite/sqlitesidefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

constexpr int kPagesPerStep = 256;

} // namespace

QString backupProjectStore(
    const QString &sourcePath, const QString &targetPath, const std::shared_ptr<SourceTaskControl> &control)
{
    QString temporaryName;
    try {
        // A NUL would cut the target back to an existing file's name.
        if (!isPlainLocalPath(sourcePath) || !isPlainLocalPath(targetPath))
            fail("local_project_path_required");
        const QFileInfo target(targetPath);
        if (target.exists() || target.isSymLink())
            fail("backup_requires_new_path");
        {
            QTemporaryFile file(target.absolutePath() + QStringLiteral("/.tessary-backup-XXXXXX"));
            file.setAutoRemove(false);
            if (!file.open())
                fail("backup_directory_not_writable");
            temporaryName = file.fileName();
        }
        QString projectId;
        {
            SqliteDatabase source = openSqlite(sourcePath, false);
            SqliteDatabase copy = openSqlite(temporaryName, true);
            checkProjectIdentity(source.get());
            {
                SqliteStatement id = prepareStatement(source.get(), QStringLiteral("SELECT id FROM project"));
                if (stepStatement(id.get()))
                    projectId = columnText(id.get(), 0);
            }
            sqlite3_backup *backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
            if (!backup)
                fail("project_backup_failed");
            int rc = SQLITE_OK;
            do {
                if (control && control->isCanceled()) {
                    sqlite3_backup_finish(backup);
                    fail("canceled");
                }
                rc = sqlite3_backup_step(backup, kPagesPerStep);
                if (control) {
                    const int pages = sqlite3_backup_pagecount(backup);
                    const int remaining = sqlite3_backup_remaining(backup);
                    control->progress = pages > 0 ? int(qint64(pages - remaining) * 100 / pages) : 0;
                }
            } while (rc == SQLITE_OK);
            const bool done = rc == SQLITE_DONE;
            if (sqlite3_backup_finish(backup) != SQLITE_OK || !done)
                fail("project_backup_failed");
        }
        const QString archiveError = ProjectServices::archiveProjectFiles(
            sourcePath, projectId, false, temporaryName, [control] { return control && control->isCanceled(); });
        if (!archiveError.isEmpty())
            throw std::runtime_error(archiveError.toStdString());
        throwIfCanceled(control);
        if (const QString stale = clearStaleSqliteSideFiles(targetPath); !stale.isEmpty())
            throw std::runtime_error("project_backup_publish_failed:" + stale.toStdString());
        if (!QFile::rename(temporaryName, targetPath))
            fail("project_backup_publish_failed");
        return QString();
    } catch (const std::exception &error) {
        if (!temporaryName.isEmpty()) {
            QFile::remove(temporaryName);
            QFile::remove(temporaryName + QStringLiteral("-wal"));
            QFile::remove(temporaryName + QStringLiteral("-shm"));
        }
        return QString::fromUtf8(error.what());
    }
}

} // namespace tessary::spatial
