#include "common/claimedworkname.h"

#include "common/lockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <algorithm>

namespace tessary {

namespace {

constexpr int kRandomLength = 6;
const QString kLockSuffix = QStringLiteral(".lock");

QString randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < kRandomLength; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return suffix;
}

bool isRandomPart(QStringView text)
{
    if (text.size() < kRandomLength)
        return false;
    for (int i = 0; i < kRandomLength; ++i) {
        const QChar c = text.at(i);
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

std::unique_ptr<QLockFile> claimLock(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(path + kLockSuffix);
    // Only a dead holder loses the claim: jobs may run for a long time.
    lock->setStaleLockTime(0);
    return lock;
}

bool create(const QString &path, ClaimedWorkName::Kind kind)
{
    if (kind == ClaimedWorkName::Kind::Folder)
        return QDir().mkdir(path);
    // As a temporary folder is made: its files are nobody else's to read
    // before they are published.
    if (kind == ClaimedWorkName::Kind::PrivateFolder)
        return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Private to the owner until published, as a temporary file is.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

void removeEntry(const QString &path)
{
    const QFileInfo entry(path);
    // A link goes itself; what it leads to is somebody else's.
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else if (entry.exists() || entry.isSymLink())
        QFile::remove(path);
}

} // namespace

ClaimedWorkName::ClaimedWorkName(const QString &folder, const QString &prefix, Kind kind)
{
    const QDir dir(folder);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString candidate = dir.filePath(prefix + randomSuffix());
        auto lock = claimLock(candidate);
        if (!tryLockFile(*lock))
            continue;
        const QFileInfo taken(candidate);
        if (taken.exists() || taken.isSymLink() || !create(candidate, kind))
            continue; // `lock` unlocks and removes its file
        m_path = candidate;
        m_lock = std::move(lock);
        return;
    }
}

ClaimedWorkName::~ClaimedWorkName()
{
    release();
}

void ClaimedWorkName::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool removeWorkIfAbandoned(const QString &path, const QStringList &companionSuffixes)
{
    auto lock = claimLock(path);
    if (!tryLockFile(*lock))
        return false;
    removeEntry(path);
    for (const QString &suffix : companionSuffixes)
        removeEntry(path + suffix);
    lock->unlock();
    return true;
}

std::unique_ptr<QLockFile> takeAbandonedLock(const QString &lockPath)
{
    // A pipe or device under the name is read by no one.
    if (!irregularLockFileError(lockPath).isEmpty() || !QFileInfo(lockPath).isFile())
        return nullptr;
    auto lock = std::make_unique<QLockFile>(lockPath);
    lock->setStaleLockTime(0);
    qint64 pid = 0;
    QString host;
    QString application;
    // With a stale time of 0, only a holder that no longer runs loses the
    // lock; a file that records no holder is never taken.
    if (!lock->getLockInfo(&pid, &host, &application) || !lock->tryLock(0))
        return nullptr;
    return lock;
}

void removeAbandonedLock(const QString &lockPath)
{
    if (const auto lock = takeAbandonedLock(lockPath))
        lock->unlock();
}

void removeAbandonedLocksAmong(
    const QString &folder, const QStringList &names, const QString &suffix, const QString &ownLock)
{
    const QDir dir(folder);
    for (const QString &name : names) {
        if (!name.endsWith(suffix))
            continue;
        const QString lock = dir.filePath(name);
        // A lock beside a file of its own name is that file's (a project's).
        const QFileInfo owner(lock.chopped(kLockSuffix.size()));
        if (lock != ownLock && !owner.exists() && !owner.isSymLink())
            removeAbandonedLock(lock);
    }
}

void removeAbandonedLocks(const QString &folder, const QString &suffix, const QString &ownLock)
{
    removeAbandonedLocksAmong(
        folder, QDir(folder).entryList({ u'*' + suffix }, QDir::Files | QDir::Hidden | QDir::System), suffix, ownLock);
}

void removeAbandonedWork(const QString &folder, const QStringList &prefixes, const QStringList &companionSuffixes)
{
    QStringList filters;
    for (const QString &prefix : prefixes)
        filters << prefix + u'*' + kLockSuffix;
    removeAbandonedWorkAmong(folder,
        QDir(folder).entryList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted), prefixes,
        companionSuffixes);
}

void removeAbandonedWorkAmong(
    const QString &folder, const QStringList &names, const QStringList &prefixes, const QStringList &companionSuffixes)
{
    const QDir dir(folder);
    for (const QString &name : names) {
        if (!name.endsWith(kLockSuffix))
            continue;
        const QString work = name.chopped(kLockSuffix.size());
        const bool named = std::any_of(prefixes.begin(), prefixes.end(), [&work](const QString &prefix) {
            return work.size() == prefix.size() + kRandomLength && work.startsWith(prefix)
                && isRandomPart(QStringView(work).mid(prefix.size()));
        });
        if (!named)
            continue;
        // A job claims its name before its work exists: what a killed one
        // left always sits beside a lock that records it. Names of that form
        // without such a lock are somebody else's.
        const auto lock = takeAbandonedLock(dir.filePath(name));
        if (!lock)
            continue;
        removeEntry(dir.filePath(work));
        for (const QString &suffix : companionSuffixes)
            removeEntry(dir.filePath(work + suffix));
        lock->unlock();
    }
}

} // namespace tessary
