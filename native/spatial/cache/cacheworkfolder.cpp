#include "spatial/cache/cacheworkfolder.h"

#include "common/lockfiles.h"
#include "spatial/cache/cachepublication.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

namespace tessary::spatial {

namespace {

// Prefixes of the work folders that the builders of this library create
// below the cache root; only folders made through CacheWorkFolder carry the
// lock that tells a live folder from an abandoned one.
const QStringList kWorkPrefixes
    = { QStringLiteral("loading-"), QStringLiteral("point-preparing-"), QStringLiteral("excel-preparing-"),
        QStringLiteral("raster-preparing-"), QStringLiteral("sql-parsing-") };

QString randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    return suffix;
}

std::unique_ptr<QLockFile> lockFor(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral(".lock"));
    // Only a dead holder makes a lock stale: loads may run for a long time.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

CacheWorkFolder::CacheWorkFolder(const QString &root, const QString &prefix)
{
    const QDir dir(root);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString candidate = dir.filePath(prefix + randomSuffix());
        // The lock comes first, so the clean-up never sees an unlocked folder
        // that a builder is about to fill.
        auto lock = lockFor(candidate);
        if (!tryLockFile(*lock))
            continue;
        if (QFileInfo::exists(candidate) || !dir.mkdir(QFileInfo(candidate).fileName()))
            continue; // `lock` unlocks and removes its file
        m_path = candidate;
        m_lock = std::move(lock);
        return;
    }
}

CacheWorkFolder::~CacheWorkFolder()
{
    if (!m_path.isEmpty() && !m_published)
        QDir(m_path).removeRecursively();
    if (m_lock)
        m_lock->unlock();
}

CacheWorkFolder::Publish CacheWorkFolder::publish(const QString &entryFolder)
{
    if (m_path.isEmpty())
        return Publish::Failed;
    // QDir::rename does not replace an existing target.
    if (!QFileInfo::exists(entryFolder) && QDir().rename(m_path, entryFolder)) {
        m_published = true;
        return Publish::Published;
    }
    return QFileInfo::exists(entryFolder) ? Publish::EntryExists : Publish::Failed;
}

CacheWorkFolder::Publish CacheWorkFolder::publishRetrying(
    const QString &entryFolder, const std::shared_ptr<SourceTaskControl> &control)
{
    if (m_path.isEmpty())
        return Publish::Failed;
    if (!QFileInfo::exists(entryFolder) && publishDirectory(m_path, entryFolder, control)) {
        m_published = true;
        return Publish::Published;
    }
    return QFileInfo::exists(entryFolder) ? Publish::EntryExists : Publish::Failed;
}

void CacheWorkFolder::removeAbandoned(const QString &root)
{
    static QMutex mutex;
    static QSet<QString> cleaned;
    const QString key = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    {
        QMutexLocker locker(&mutex);
        if (cleaned.contains(key))
            return;
        cleaned.insert(key);
    }
    QStringList filters;
    for (const QString &prefix : kWorkPrefixes)
        filters << prefix + u'*';
    const QDir dir(key);
    const QFileInfoList entries
        = dir.entryInfoList(filters, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            auto lock = lockFor(entry.absoluteFilePath());
            if (!tryLockFile(*lock))
                continue; // a live process still works in it
            QDir(entry.absoluteFilePath()).removeRecursively();
            lock->unlock();
        } else if (entry.fileName().endsWith(QLatin1String(".lock"))) {
            // A lock whose folder is gone: tryLock removes it when its holder died.
            const QString folder = entry.absoluteFilePath().chopped(5);
            if (QFileInfo::exists(folder))
                continue;
            auto lock = lockFor(folder);
            if (tryLockFile(*lock))
                lock->unlock();
        }
    }
}

} // namespace tessary::spatial
