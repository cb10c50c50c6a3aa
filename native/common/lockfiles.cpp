#include "common/lockfiles.h"

#include "common/localpathcheck.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <stdexcept>

namespace tessary {

namespace {

// A live holder writes its process id a moment after it creates the file.
constexpr qint64 kUnwrittenLockGraceMs = 5000;

bool namesNoHolder(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return false;
    const QDateTime modified = QFileInfo(lock.fileName()).lastModified();
    return modified.isValid() && qAbs(modified.msecsTo(QDateTime::currentDateTime())) >= kUnwrittenLockGraceMs;
}

} // namespace

QString irregularLockFileError(const QString &lockPath)
{
    // QLockFile reads the guard the same way when it finds it taken.
    for (const QString &file : { lockPath, lockPath + QStringLiteral(".rmlock") }) {
        if (!isRegularFileOrNothing(file)) {
            return QStringLiteral("not_regular_file:锁文件“%1”是命名管道、设备等特殊文件，无法读取；请删除该文件后重试")
                .arg(file);
        }
    }
    return QString();
}

void throwIfIrregularLockFile(const QLockFile &lock)
{
    const QString error = irregularLockFileError(lock.fileName());
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

bool tryLockFile(QLockFile &lock, int timeoutMs)
{
    if (!irregularLockFileError(lock.fileName()).isEmpty())
        return false;
    if (lock.tryLock(timeoutMs))
        return true;
    if (lock.error() != QLockFile::LockFailedError || !namesNoHolder(lock))
        return false;
    // The same guard file QLockFile takes before it removes a stale lock, so
    // two takers never remove each other's fresh lock. removeStaleLockFile()
    // also leaves a file whose native lock a live process holds.
    QLockFile guard(lock.fileName() + QStringLiteral(".rmlock"));
    if (!guard.tryLock(0))
        return false;
    const bool removed = namesNoHolder(lock) && lock.removeStaleLockFile();
    guard.unlock();
    return removed && lock.tryLock(0);
}

} // namespace tessary
