#include "spatial/export/exportstaging.h"

#include "common/claimedworkname.h"
#include "common/localpathcheck.h"
#include "common/lockfiles.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <stdexcept>

namespace tessary::spatial {

namespace {

const QString kStagingPrefix = QStringLiteral(".tessary-snapshot-");
const QString kDestinationLockSuffix = QStringLiteral(".tessary-export.lock");

} // namespace

ExportStaging::ExportStaging(const QString &destination, bool takeLock)
{
    // The lock file's name would be cut at a NUL onto another file.
    if (!isPlainLocalPath(destination))
        throw std::runtime_error("local_file_required");
    const QFileInfo target(destination);
    m_destination = target.absoluteFilePath();
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        throw std::runtime_error("export_directory_missing");
    // A dangling link counts as existing: the rename would replace it.
    if (target.exists() || target.isSymLink())
        throw std::runtime_error("export_requires_new_name:请选择新的文件名，原文件不会被覆盖");
    if (takeLock) {
        m_lock = std::make_unique<QLockFile>(m_destination + kDestinationLockSuffix);
        // A long export must not lose its lock to the age rule; a lock of a
        // process that no longer runs is still taken over.
        m_lock->setStaleLockTime(0);
        if (!tryLockFile(*m_lock)) {
            throwIfIrregularLockFile(*m_lock);
            // Only a lock file that is there belongs to another export; one
            // that cannot even be made says the folder takes no file.
            if (m_lock->error() != QLockFile::LockFailedError)
                throw std::runtime_error("export_directory_not_writable");
            throw std::runtime_error("export_destination_busy");
        }
    }
    // Folders of exports killed on the way, and the locks they held on
    // their destinations' names, stay for good unless a later export into
    // the folder takes them away.
    removeAbandonedWork(folder.path(), { kStagingPrefix });
    if (m_lock)
        removeAbandonedLocks(folder.path(), kDestinationLockSuffix, m_lock->fileName());
    m_folder = std::make_unique<ClaimedWorkName>(folder.path(), kStagingPrefix, ClaimedWorkName::Kind::PrivateFolder);
    if (!m_folder->isValid())
        throw std::runtime_error("export_directory_not_writable");
}

ExportStaging::~ExportStaging()
{
    // The folder goes before its claim does.
    if (m_folder && m_folder->isValid())
        QDir(m_folder->path()).removeRecursively();
}

QString ExportStaging::filePath(const QString &name) const
{
    return QDir(m_folder->path()).filePath(name);
}

void throwIfExportCanceled(const SourceTaskControl &control)
{
    if (control.canceled.load() || control.phase.load() == SourceTaskControl::PhaseCancelClaimed)
        throw std::runtime_error("canceled");
}

} // namespace tessary::spatial
