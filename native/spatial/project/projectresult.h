#pragma once

#include "spatial/project/projectsnapshot.h"

#include <QLockFile>
#include <QVariantList>
#include <memory>

namespace tessary::spatial {

// The outcome of opening, creating or saving a project, produced on the
// project thread and adopted by the document. The snapshot fields (id to
// settings) are filled and cleared together: a failed result carries only its
// error, path and milliseconds, never a partly loaded tree.
struct ProjectResult : ProjectSnapshot
{
    // Empty on success, else the error code or SQLite's message.
    QString error;
    // Absolute path of the project file.
    QString path;
    // The held lock on the project file (open and create); null otherwise.
    std::shared_ptr<QLockFile> lock;
    qint64 milliseconds = 0;
    // Of an open: the attachments restored under another name than the one
    // they were archived with, as the attachment archive reports them.
    QVariantList renamedAttachments;

    const ProjectSnapshot &snapshot() const { return *this; }
    void setSnapshot(const ProjectSnapshot &snapshot) { static_cast<ProjectSnapshot &>(*this) = snapshot; }
    void clearSnapshot() { setSnapshot(ProjectSnapshot()); }
};

} // namespace tessary::spatial
