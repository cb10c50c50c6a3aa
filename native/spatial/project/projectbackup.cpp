#include "spatial/project/projectbackup.h"

#include "common/claimedworkname.h"
#include "common/localpathcheck.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "sqlite/sqlitesidefiles.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

constexpr int kPagesPerStep = 256;

const QString kTemporaryPrefix = QStringLiteral(".tessary-backup-");

} // namespace

QString backupProjectStore(
    const QString &sourcePath, const QString &targetPath, const std::shared_ptr<SourceTaskControl> &control)
{
    QString temporaryName;
    // Released last, once the copy is published or removed.
    std::unique_ptr<ClaimedWorkName> claim;
    try {
        // A NUL would cut the target back to an existing file's name.
        if (!isPlainLocalPath(sourcePath) || !isPlainLocalPath(targetPath))
            fail("local_project_path_required");
        const QFileInfo target(targetPath);
        if (target.exists() || target.isSymLink())
            fail("backup_requires_new_path");
        // Copies of backups that were killed on the way stay for good
        // unless a later backup into the folder takes them away, with the
        // journal or log a copy has (the suffixes of the side files).
        removeAbandonedWork(target.absolutePath(), { kTemporaryPrefix }, sqliteSideFiles(QString()));
        claim = std::make_unique<ClaimedWorkName>(target.absolutePath(), kTemporaryPrefix, ClaimedWorkName::Kind::File);
        if (!claim->isValid())
            fail("backup_directory_not_writable");
        temporaryName = claim->path();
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
        QString stale;
        if (!publishSqliteDatabase(temporaryName, targetPath, &stale)) {
            if (!stale.isEmpty())
                throw std::runtime_error("project_backup_publish_failed:" + stale.toStdString());
            fail("project_backup_publish_failed");
        }
        return QString();
    } catch (const std::exception &error) {
        if (!temporaryName.isEmpty()) {
            for (const QString &file : QStringList { temporaryName } + sqliteSideFiles(temporaryName))
                QFile::remove(file);
        }
        return QString::fromUtf8(error.what());
    }
}

} // namespace tessary::spatial
