#pragma once

#include "spatial/document/spatialdocument.h"
#include "spatial/project/projecttaskhost.h"
#include "spatial/project/projecttaskrunner.h"

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// The binding of a document to its project file, created by the first project
// command and kept for the life of the document.
//
// The binding record itself (path, id, name, view, base snapshot, lock, the
// running task) belongs to the task runner, which shares it with every
// running save and backup: a document destroyed mid-task leaves the record,
// and the lock of the bound project, to the task until it ends. This struct
// is the document's side of those tasks: it hands the runner what the
// document holds and takes opened projects into the document. Lives on the
// document's thread (documentprojecttasks.cpp).
struct SpatialDocument::ProjectState final : ProjectTaskHost
{
    explicit ProjectState(SpatialDocument &owner);

    const ProjectBinding &binding() const { return runner.binding(); }
    bool isBound() const { return runner.isBound(); }
    // The operation of the running task; empty while none runs.
    QString busyOperation() const { return runner.isBusy() ? runner.binding().operation : QString(); }
    // The twelve entries of `projectState`.
    QVariantMap toMap() const { return runner.projectState(); }
    const QVariantMap &view() const { return runner.binding().view; }

    ProjectSnapshot currentProjectSnapshot() override;
    QString checkOpenedProject(const ProjectResult &result) override;
    void adoptOpenedProject(const ProjectResult &result) override;
    void rebindSavedSources(const ProjectResult &result) override;

    SpatialDocument &document;
    ProjectTaskRunner runner;
    // The user gave up the changes that a failed save could not write, so
    // that the document may close without them. Dropped by the next save.
    bool discardUnsaved = false;
};

} // namespace tessary::spatial
