#pragma once

#include "spatial/project/projectsnapshot.h"

#include <QLockFile>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The binding of a document to its project file and the bookkeeping of its
// background tasks. Owned through a shared pointer by the task runner; a
// running save or backup holds a further reference, so the record (and the
// lock of the bound project) outlives a document destroyed mid-task.
// Touched only on the document's thread.
struct ProjectBinding
{
    // Absolute path of the bound project file; empty while none is bound.
    QString path;
    QString id;
    QString name;
    // Error of the last task; cleared when a task starts.
    QString error;
    // "open", "create", "save" or "backup": the running or last task.
    QString operation;
    QString backupPath;
    // Of the last open: the attachments restored under another name.
    QVariantList renamedAttachments;
    bool busy = false;
    // Changes exist that no finished save has covered.
    bool dirty = false;
    qint64 changeCount = 0;
    qint64 milliseconds = 0;
    // {"camera": {longitude, latitude, zoom}, "imagery": ...}
    QVariantMap view;
    // The project as the file holds it after the last open, create or save.
    ProjectSnapshot snapshot;
    std::shared_ptr<SourceTaskControl> task;
    std::shared_ptr<QLockFile> lock;

    // The twelve entries of the document's `projectState`, and
    // "renamedAttachments" after an open that renamed some.
    QVariantMap stateMap() const;
};

} // namespace tessary::spatial
