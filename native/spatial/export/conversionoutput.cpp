#include "spatial/export/conversionoutput.h"

#include "common/claimedworkname.h"
#include "common/filepublication.h"
#include "common/localpathcheck.h"
#include "common/lockfiles.h"
#include "spatial/export/conversionsource.h"
#include "sqlite/sqlitesidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace tessary::spatial {

namespace {

ConversionError notWritable()
{
    return { QStringLiteral("conversion_directory_not_writable"), QStringLiteral("保存目录不可写。") };
}

const QString kFolderPrefix = QStringLiteral(".tessary-convert-");
const QString kLockSuffix = QStringLiteral(".tessary-convert.lock");

// What runs killed on the way left in `directory`, whose entries are
// `names`: their private folders and the locks of their destinations, each
// only when its lock records a run that no longer lives.
void removeAbandonedRuns(const QDir &directory, const QStringList &names, const QString &ownLock)
{
    removeAbandonedWorkAmong(directory.path(), names, { kFolderPrefix });
    removeAbandonedLocksAmong(directory.path(), names, kLockSuffix, ownLock);
}

// `name` without its last suffix, as QFileInfo::completeBaseName() reads it.
QStringView completeBaseName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

} // namespace

ConversionError checkConversionDestination(const QString &destination)
{
    // The lock file's name would be cut at a NUL onto another file.
    if (!isPlainLocalPath(destination))
        return { QStringLiteral("invalid_conversion_options"), QStringLiteral("请选择结果文件的保存位置。") };
    const QFileInfo target(destination);
    if (!target.absoluteDir().exists())
        return { QStringLiteral("conversion_directory_missing"), QStringLiteral("保存目录不存在。") };
    if (target.exists() || target.isSymLink())
        return { QStringLiteral("conversion_destination_exists"),
            QStringLiteral("结果文件已存在，请选择新的文件名。") };
    return {};
}

ConversionOutput::ConversionOutput(const QString &destination)
    : m_destination(destination)
{
}

ConversionOutput::~ConversionOutput()
{
    release();
}

void ConversionOutput::prepare(bool shapefile, const QStringList &companionSuffixes)
{
    if (ConversionError problem = checkConversionDestination(m_destination); !problem.code.isEmpty())
        throw problem;
    const QFileInfo target(m_destination);
    const QDir directory = target.absoluteDir();
    m_lock = std::make_unique<QLockFile>(m_destination + kLockSuffix);
    if (!tryLockFile(*m_lock)) {
        const QString irregular = irregularLockFileError(m_lock->fileName());
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (!irregular.isEmpty()) {
            throw ConversionError { QStringLiteral("not_regular_file"),
                irregular.mid(irregular.indexOf(u':') + 1) + u'。' };
        }
        // Only a lock file that is there belongs to another run; one that
        // cannot even be made says the folder takes no file.
        if (error != QLockFile::LockFailedError)
            throw notWritable();
        throw ConversionError { QStringLiteral("conversion_destination_busy"),
            QStringLiteral("该结果文件正在被另一个任务使用。") };
    }
    // The folder is read once for the checks and the clean-up below, in no
    // order: one with a hundred thousand files takes a while to list.
    const QStringList names
        = directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (shapefile) {
        const QString base = target.completeBaseName();
        for (const QString &name : names) {
            if (completeBaseName(name).compare(base, Qt::CaseInsensitive) == 0
                && QFileInfo(directory.filePath(name)).isFile()) {
                throw ConversionError { QStringLiteral("conversion_destination_exists"),
                    QStringLiteral("同名文件或 SHP 配套文件已存在，请选择新的文件名。") };
            }
        }
    }
    for (const QString &suffix : companionSuffixes) {
        const QFileInfo companion(directory.filePath(target.completeBaseName() + u'.' + suffix));
        if (companion.exists() || companion.isSymLink()) {
            throw ConversionError { QStringLiteral("conversion_destination_exists"),
                QStringLiteral("同名配套文件 %1 已存在，请选择新的文件名。").arg(companion.fileName()) };
        }
    }
    removeAbandonedRuns(directory, names, m_lock->fileName());
    m_folder = std::make_unique<ClaimedWorkName>(directory.path(), kFolderPrefix, ClaimedWorkName::Kind::PrivateFolder);
    if (!m_folder->isValid()) {
        m_folder.reset();
        throw notWritable();
    }
}

QString ConversionOutput::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

QString ConversionOutput::folderFilePath(const QString &name) const
{
    return QDir(folder()).filePath(name);
}

void ConversionOutput::publish()
{
    const QDir source(folder());
    const QStringList names = source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty())
        throw ConversionError { QStringLiteral("conversion_empty_output"), QStringLiteral("未生成有效结果文件。") };
    const QDir target = QFileInfo(m_destination).absoluteDir();
    for (const QString &name : names) {
        const QString moved = target.absoluteFilePath(name);
        const QString from = source.filePath(name);
        QString stale;
        const bool done = isSqliteDatabaseFile(from) ? publishSqliteDatabase(from, moved, &stale)
                                                     : renameWithoutReplacing(from, moved);
        if (!stale.isEmpty())
            throw ConversionError { QStringLiteral("conversion_publish_failed"), stale + u'。' };
        if (!done) {
            throw ConversionError { QStringLiteral("conversion_publish_failed"),
                QStringLiteral("结果文件无法发布，目标可能已存在或被占用。") };
        }
        m_published.append(moved);
    }
}

void ConversionOutput::removePublished()
{
    for (const QString &file : std::as_const(m_published))
        QFile::remove(file);
    m_published.clear();
}

void ConversionOutput::release()
{
    if (m_folder)
        QDir(m_folder->path()).removeRecursively();
    m_folder.reset();
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

} // namespace tessary::spatial
