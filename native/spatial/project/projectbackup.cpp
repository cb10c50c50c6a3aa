#include "spatial/project/projectbackup.h"

#include "common/claimedworkname.h"
#include "common/localpathcheck.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"
#include "sqlite/sqlitesidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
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

// The name of the file SQLite took for the project's journal, as it is
// written in the folder: on a disk that ignores letter case it may be
// "p.tessary-JOURNAL".
QString journalOnDisk(const QString &project)
{
    const QFileInfo info(project);
    const QString expected = info.fileName() + QStringLiteral("-journal");
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.compare(expected, Qt::CaseInsensitive) == 0)
            return info.dir().filePath(name);
    }
    return project + QStringLiteral("-journal");
}

// A reading connection that found a journal beside the project to roll back
// may not do so (SQLITE_READONLY_ROLLBACK, "attempt to write a readonly
// database"). A journal of the project's own would be rolled back by its
// next save; a file that only bears the name (a backup copied there) would
// be deleted by it.
[[noreturn]] void failOnJournal(const QString &project)
{
    throw std::runtime_error(QStringLiteral(
        "project_backup_failed:工程旁的文件“%1”与工程的日志文件同名，SQLite 把它当作工程未写完的日志，"
        "备份无法读取工程；工程下次保存时 SQLite 会按日志处理并删除它。若它是您的文件（例如复制到此处的备份），"
        "请先把它移到其他文件夹，再重新备份")
                                 .arg(journalOnDisk(project))
                                 .toStdString());
}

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
            SqliteDatabase source;
            try {
                source = openSqlite(sourcePath, false);
                checkProjectIdentity(source.get());
                SqliteStatement id = prepareStatement(source.get(), QStringLiteral("SELECT id FROM project"));
                if (stepStatement(id.get()))
                    projectId = columnText(id.get(), 0);
            } catch (const std::runtime_error &error) {
                // The first read of the connection (its settings) may be the
                // one that meets the journal, before a handle is at hand to
                // ask for the extended code.
                const bool rollback = source ? sqlite3_extended_errcode(source.get()) == SQLITE_READONLY_ROLLBACK
                                             : std::strcmp(error.what(), sqlite3_errstr(SQLITE_READONLY)) == 0;
                if (rollback && QFileInfo::exists(sourcePath + QStringLiteral("-journal")))
                    failOnJournal(sourcePath);
                throw;
            }
            SqliteDatabase copy = openSqlite(temporaryName, true);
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
