#pragma once

#include "spatial/project/projectbinding.h"
#include "spatial/project/projectresult.h"

#include <QObject>
#include <memory>

class QThreadPool;

namespace tessary::spatial {

class ProjectTaskHost;

// Runs a document's project tasks (open, create, save, backup) on the one
// process-wide low-priority project thread and keeps its binding.
//
// Lives on the document's thread, which runs every start and finish step;
// workers get copies and never touch the binding. Saving is automatic and
// coalescing: a counted change starts a save when no task runs and the last
// save did not fail; changes counted during a save are written by exactly one
// follow-up save. A failed save is not retried until `requestSave`, a rename
// or a view change.
class ProjectTaskRunner : public QObject
{
    Q_OBJECT
public:
    // `host` must outlive the runner (the document owns both).
    explicit ProjectTaskRunner(ProjectTaskHost *host, QObject *parent = nullptr);
    ~ProjectTaskRunner() override;

    // One thread at low priority for all documents of the process; tasks run
    // one at a time in the order they were started.
    static QThreadPool *projectThreadPool();

    const ProjectBinding &binding() const { return *m_binding; }
    QVariantMap projectState() const { return m_binding->stateMap(); }
    bool isBound() const { return !m_binding->path.isEmpty(); }
    bool isBusy() const { return m_binding->busy; }

    // Counts a change of the bound project; starts a save when one is due.
    // Neutral commands (isProjectNeutralCommand) count nothing.
    void markChanged(const QString &commandName);
    // Starts a save when bound, idle and dirty.
    void startSave();
    // "spatial.project.save": clears the error and schedules a save when dirty.
    void requestSave();
    // Rename and view change: count a change and schedule a save. The name
    // and camera are checked by the caller (checkedProjectName,
    // isValidProjectCamera).
    void rename(const QString &name);
    void setView(const QVariantMap &view);
    // Open (creating false, `initial` unused) or create with the initial
    // snapshot of a new project.
    void startOpen(const QString &path, const ProjectSnapshot &initial, bool creating);
    void startBackup(const QString &targetPath);
    // Raises the cancel flag of a running open, create or backup; false when
    // nothing cancelable runs ("project_task_not_cancelable").
    bool cancel();

    // The project side of closing a document, for `projectCanClose()`:
    // Ready when saved and idle; Busy while a task runs or a save was just
    // started for pending changes; UnsavedAfterFailedSave when changes are
    // pending and the last save failed — the close waits until the user saves
    // again, and the document decides what to tell the user.
    enum class CloseReadiness { Ready, Busy, UnsavedAfterFailedSave };
    CloseReadiness closeReadiness();

signals:
    // After every change of the binding (projectStateChanged).
    void stateChanged();

private:
    void scheduleSave();
    void beginTask(const QString &operation);
    void finishOpen(ProjectResult result);
    void finishSave(const ProjectResult &result, qint64 changeCount);
    void finishBackup(const QString &error, const QString &target);

    ProjectTaskHost *m_host;
    std::shared_ptr<ProjectBinding> m_binding;
};

} // namespace tessary::spatial
