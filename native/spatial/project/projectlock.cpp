#include "spatial/project/projectlock.h"

#include "common/lockfiles.h"
#include "sqlite/sqlitehelpers.h"
#include "sqlite/sqlitesidefiles.h"

#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>
#include <QSysInfo>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// A lock file holds the holder's process id, program and machine name in a
// few dozen bytes; a volume that cannot take that much is full.
constexpr qint64 kLockFileRoom = 4096;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

[[noreturn]] void failHeld(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString program;
    // A holder on this machine that is not running any more has been taken
    // over already; what stays held here is held by a running program, or
    // names a machine whose programs no one here can see.
    if (!lock.getLockInfo(&pid, &host, &program) || host.isEmpty() || host == QSysInfo::machineHostName())
        fail(QStringLiteral("project_in_use"));
    fail(QStringLiteral("project_locked_elsewhere:此工程已被计算机“%1”上的程序“%2”（进程 %3）锁定；该锁不会自动失效。"
                        "若该程序已不再使用此工程，请删除锁文件“%4”后重新打开")
             .arg(host, program.isEmpty() ? QStringLiteral("未知") : program)
             .arg(pid)
             .arg(lock.fileName()));
}

// Folds the project's write-ahead log back into the file and removes the log
// and its index (-wal, -shm), which SQLite does when the last connection to
// a database closes: the connections that only read the project (the
// layers' readers, the open) cannot, and one of them is often the last to go.
// A project that went away meanwhile is left alone, never made anew.
void settleJournal(const QString &projectPath)
{
    // SQLite would wait on a named pipe among the side files for good.
    if (!irregularSqliteFileError(projectPath).isEmpty())
        return;
    sqlite3 *raw = nullptr;
    const int rc
        = sqlite3_open_v2(projectPath.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const SqliteDatabase db(raw);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, 1000);
        sqlite3_exec(raw, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
    }
}

} // namespace

std::shared_ptr<QLockFile> lockProjectFile(const QString &projectPath)
{
    // The journal is settled while the lock still keeps other documents out.
    std::shared_ptr<QLockFile> lock(
        new QLockFile(projectPath + QStringLiteral(".lock")), [projectPath](QLockFile *held) {
            if (held->isLocked())
                settleJournal(projectPath);
            delete held;
        });
    lock->setStaleLockTime(0);
    if (tryLockFile(*lock))
        return lock;
    throwIfIrregularLockFile(*lock);
    if (lock->error() == QLockFile::LockFailedError)
        failHeld(*lock);
    const QStorageInfo volume(QFileInfo(projectPath).absolutePath());
    if (lock->error() == QLockFile::PermissionError || (volume.isValid() && volume.isReadOnly())) {
        fail(QStringLiteral("project_read_only:工程所在的文件夹或磁盘只读，无法写入工程锁，不能打开此工程进行编辑；"
                            "请将工程复制到可写的文件夹后再打开"));
    }
    if (volume.isValid() && volume.bytesAvailable() < kLockFileRoom)
        fail(QStringLiteral("project_disk_full:工程所在磁盘已满，无法写入工程锁；请释放磁盘空间后重试"));
    fail(QStringLiteral("project_lock_failed:无法在工程所在文件夹写入工程锁，请检查文件夹的写入权限后重试"));
}

} // namespace tessary::spatial
