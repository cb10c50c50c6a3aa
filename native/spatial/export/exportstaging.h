#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace tessary {
class ClaimedWorkName;
}

namespace tessary::spatial {

class SourceTaskControl;

// What a vector export holds while it writes next to its destination: the
// checks that it may write there, the lock that keeps a second export of the
// same destination away, and the private staging folder beside the
// destination. Everything is released (and the folder removed with its
// files) when the object goes, so a failed export leaves nothing behind.
// The folder is a claimed work name (".tessary-snapshot-XXXXXX"): the folders
// of exports that were killed are removed by the next export into the same
// folder, never one that a live export works in; an export that takes the
// lock also removes the locks killed exports left on their destinations.
//
// Constructing it throws the failure code: "export_directory_missing",
// "export_requires_new_name:…", "export_destination_busy" (only when a lock
// is asked for and another export holds it) or
// "export_directory_not_writable".
class ExportStaging
{
public:
    ExportStaging(const QString &destination, bool takeLock);
    ~ExportStaging();
    ExportStaging(const ExportStaging &) = delete;
    ExportStaging &operator=(const ExportStaging &) = delete;

    // The destination's absolute path.
    QString destination() const { return m_destination; }
    // A file inside the staging folder.
    QString filePath(const QString &name) const;

private:
    QString m_destination;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<ClaimedWorkName> m_folder;
};

// Throws "canceled" when the cancel flag is raised or the job's owner has
// claimed the job for cancelling (phase 1).
void throwIfExportCanceled(const SourceTaskControl &control);

} // namespace tessary::spatial
