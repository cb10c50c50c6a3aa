#include "spatial/export/conversionoutput.h"

#include "common/claimedworkname.h"
#include "common/filepublication.h"
#include "common/localpathcheck.h"
#include "common/lockfiles.h"
#include "spatial/export/conversionrun_p.h"
#include "spatial/export/conversionsource.h"
#include "sqlite/sqlitesidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <algorithm>
#include <dirent.h>
#include <string_view>

namespace tessary::spatial {

namespace {

ConversionError notWritable()
{
    return { QStringLiteral("conversion_directory_not_writable"), QStringLiteral("保存目录不可写。") };
}

const QString kFolderPrefix = QStringLiteral(".tessary-convert-");
const QString kLockSuffix = QStringLiteral(".tessary-convert.lock");

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Reads `folder` once, building a name only for the entries a run looks at:
// whether a file's complete base name (the name without its last suffix)
// is `base` but for case, as a Shapefile's companions would be, when `base`
// is not empty; and, into `leftovers` when given, the names of the locks
// that killed runs may have left (their work's and their destinations').
// A folder of a hundred thousand files is read without a hundred thousand
// names or file information entries.
bool scanFolder(const QString &folder, const QString &base, QStringList *leftovers)
{
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    const auto close = qScopeGuard([dir] { closedir(dir); });
    const QByteArray baseBytes = QFile::encodeName(base);
    const bool asciiBase = isAscii(std::string_view(baseBytes.constData(), std::size_t(baseBytes.size())));
    const QByteArray workPrefixBytes = QFile::encodeName(kFolderPrefix);
    const QByteArray destinationLockBytes = QFile::encodeName(kLockSuffix);
    const std::string_view workPrefix(workPrefixBytes.constData(), std::size_t(workPrefixBytes.size()));
    const std::string_view destinationLock(destinationLockBytes.constData(), std::size_t(destinationLockBytes.size()));
    const QDir directory(folder);
    while (const dirent *entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (leftovers && name.ends_with(".lock") && (name.starts_with(workPrefix) || name.ends_with(destinationLock)))
            leftovers->append(QFile::decodeName(entry->d_name));
        if (base.isEmpty())
            continue;
        const std::size_t dot = name.rfind('.');
        const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
        // Names in ASCII are compared as they are; others (a character may
        // fold to an ASCII one) decoded.
        const bool same = asciiBase && isAscii(stem)
            ? stem.size() == std::size_t(baseBytes.size())
                && qstrnicmp(stem.data(), baseBytes.constData(), stem.size()) == 0
            : QFile::decodeName(QByteArray(stem.data(), qsizetype(stem.size()))).compare(base, Qt::CaseInsensitive)
                == 0;
        if (same && QFileInfo(directory.filePath(QFile::decodeName(entry->d_name))).isFile())
            return true;
    }
    return false;
}

// What keeps a destination whose path is fine from being written: a file
// of the folder that the output's own files would meet (a Shapefile's
// companions, a DXF's PRJ). `leftovers` as scanFolder's.
ConversionError companionProblem(const QFileInfo &target, const QString &formatId, QStringList *leftovers)
{
    const bool shapefile = formatId == QLatin1String("shp");
    if ((shapefile || leftovers)
        && scanFolder(target.absolutePath(), shapefile ? target.completeBaseName() : QString(), leftovers)) {
        return { QStringLiteral("conversion_destination_exists"),
            QStringLiteral("同名文件或 SHP 配套文件已存在，请选择新的文件名。") };
    }
    const QStringList suffixes = conversionCompanionSuffixes(formatId);
    for (const QString &suffix : suffixes) {
        const QFileInfo companion(target.absoluteDir().filePath(target.completeBaseName() + u'.' + suffix));
        if (companion.exists() || companion.isSymLink()) {
            return { QStringLiteral("conversion_destination_exists"),
                QStringLiteral("同名配套文件 %1 已存在，请选择新的文件名。").arg(companion.fileName()) };
        }
    }
    return {};
}

// What keeps `destination` itself from being written.
ConversionError pathProblem(const QString &destination)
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

} // namespace

ConversionError checkConversionDestination(const QString &destination, const QString &formatId)
{
    if (ConversionError problem = pathProblem(destination); !problem.code.isEmpty())
        return problem;
    return companionProblem(QFileInfo(destination), formatId, nullptr);
}

ConversionOutput::ConversionOutput(const QString &destination)
    : m_destination(destination)
{
}

ConversionOutput::~ConversionOutput()
{
    release();
}

void ConversionOutput::prepare(const QString &formatId)
{
    if (ConversionError problem = pathProblem(m_destination); !problem.code.isEmpty())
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
    // The same read of the folder finds the companions and what killed runs
    // left.
    QStringList leftovers;
    if (ConversionError problem = companionProblem(target, formatId, &leftovers); !problem.code.isEmpty())
        throw problem;
    removeAbandonedWorkAmong(directory.path(), leftovers, { kFolderPrefix });
    removeAbandonedLocksAmong(directory.path(), leftovers, kLockSuffix, m_lock->fileName());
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
