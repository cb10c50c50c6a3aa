#include "spatial/cache/cacheworkfolder.h"

#include "common/claimedworkname.h"
#include "spatial/cache/cachepublication.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace tessary::spatial {

namespace {

// Prefixes of the work folders that the builders of this library create
// below the cache root; only folders made through CacheWorkFolder carry the
// lock that tells a live folder from an abandoned one.
const QStringList kWorkPrefixes = { QStringLiteral("loading-"), QStringLiteral("point-preparing-"),
    QStringLiteral("excel-preparing-"), QStringLiteral("raster-preparing-"), QStringLiteral("sql-parsing-") };

} // namespace

CacheWorkFolder::CacheWorkFolder(const QString &root, const QString &prefix)
    : m_claim(std::make_unique<ClaimedWorkName>(root, prefix, ClaimedWorkName::Kind::Folder))
    , m_path(m_claim->path())
{
}

CacheWorkFolder::~CacheWorkFolder()
{
    if (!m_path.isEmpty() && !m_published)
        QDir(m_path).removeRecursively();
    m_claim->release();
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
        // The cache root is this program's own: any name of a prefix is a
        // builder's folder, or the lock of one whose folder is gone.
        if (entry.isDir())
            removeWorkIfAbandoned(entry.absoluteFilePath());
        else if (entry.fileName().endsWith(QLatin1String(".lock"))
            && !QFileInfo::exists(entry.absoluteFilePath().chopped(5)))
            removeAbandonedLock(entry.absoluteFilePath());
    }
}

} // namespace tessary::spatial
