#include "spatial/export/conversionoutput.h"

#include "common/localpathcheck.h"
#include "common/lockfiles.h"

#include "spatial/export/conversionsource.h"
#include "sqlite/sqlitesidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

namespace tessary::spatial {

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
    // The lock file's name would be cut at a NUL onto another file.
    if (!isPlainLocalPath(m_destination))
        throw ConversionError { QStringLiteral("invalid_conversion_options"), QStringLiteral("请选择结果文件的保存位置。") };
    const QFileInfo target(m_destination);
    const QDir directory = target.absoluteDir();
    if (!directory.exists())
        throw ConversionError { QStringLiteral("conversion_directory_missing"), QStringLiteral("保存目录不存在。") };
    if (target.exists() || target.isSymLink()) {
        throw ConversionError { QStringLiteral("conversion_destination_exists"),
            QStringLiteral("结果文件已存在，请选择新的文件名。") };
    }
    m_lock = std::make_unique<QLockFile>(m_destination + QStringLiteral(".tessary-convert.lock"));
    if (!tryLockFile(*m_lock)) {
        const QString irregular = irregularLockFileError(m_lock->fileName());
        m_lock.reset();
        if (!irregular.isEmpty()) {
            throw ConversionError { QStringLiteral("not_regular_file"),
                irregular.mid(irregular.indexOf(u':') + 1) + u'。' };
        }
        throw ConversionError { QStringLiteral("conversion_destination_busy"),
            QStringLiteral("该结果文件正在被另一个任务使用。") };
    }
    if (shapefile) {
        const QString base = target.completeBaseName();
        const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            if (entry.completeBaseName().compare(base, Qt::CaseInsensitive) == 0) {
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
    m_folder = std::make_unique<QTemporaryDir>(directory.filePath(QStringLiteral(".tessary-convert-XXXXXX")));
    if (!m_folder->isValid()) {
        m_folder.reset();
        throw ConversionError { QStringLiteral("conversion_directory_not_writable"),
            QStringLiteral("保存目录不可写。") };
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
        // QFile::rename refuses an existing target instead of replacing it.
        const QString moved = target.absoluteFilePath(name);
        if (isSqliteDatabaseFile(source.filePath(name))) {
            if (const QString stale = clearStaleSqliteSideFiles(moved); !stale.isEmpty())
                throw ConversionError { QStringLiteral("conversion_publish_failed"), stale + u'。' };
        }
        if (!QFile::rename(source.filePath(name), moved)) {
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
    m_folder.reset();
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

} // namespace tessary::spatial
