#include "common/claimedworkname.h"

#include "common/lockfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSet>

namespace tessary {

namespace {

constexpr int kRandomLength = 6;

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
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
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

void removeAbandonedLock(const QString &lockPath)
{
    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    if (tryLockFile(lock))
        lock.unlock();
}

void removeAbandonedWork(const QString &folder, const QStringList &prefixes, const QStringList &companionSuffixes)
{
    const QDir dir(folder);
    QStringList filters;
    for (const QString &prefix : prefixes)
        filters << prefix + u'*';
    removeAbandonedWorkAmong(folder,
        dir.entryList(filters, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted),
        prefixes, companionSuffixes);
}

void removeAbandonedWorkAmong(
    const QString &folder, const QStringList &names, const QStringList &prefixes, const QStringList &companionSuffixes)
{
    const QDir dir(folder);
    const QStringList tails = companionSuffixes + QStringList { QStringLiteral(".lock") };
    QSet<QString> works;
    for (const QString &name : names) {
        for (const QString &prefix : prefixes) {
            if (!name.startsWith(prefix) || !isRandomPart(QStringView(name).mid(prefix.size())))
                continue;
            const qsizetype baseLength = prefix.size() + kRandomLength;
            const QString tail = name.mid(baseLength);
            if (tail.isEmpty() || tails.contains(tail))
                works.insert(name.left(baseLength));
        }
    }
    for (const QString &work : std::as_const(works))
        removeWorkIfAbandoned(dir.filePath(work), companionSuffixes);
}

} // namespace tessary
