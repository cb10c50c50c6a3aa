/*
 * Carries a document's open, create, save and backup work to the project thread and brings the
 * results back. A start step marks the shared binding busy, hands copies to the pool and attaches
 * a watcher, whose finished handler runs the matching finish step on the document's thread. The
 * finish step clears the busy mark, stores the error text and, after a save or backup without
 * error, starts a save for changes that are still pending. Changes are counted as well as flagged,
 * so a finished save can tell whether it covered the latest one.
 */
#include "spatial/project/projecttaskrunner.h"

#include "common/backgroundpools.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/project/projectbackup.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectpaths.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projecttaskhost.h"
#include "spatial/project/recentprojects.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace tessary::spatial {

namespace {

QThreadPool *createPool()
{
    auto *pool = new QThreadPool;
    // One thread turns the pool into a queue, so two tasks cannot work on the same project file at
    // once, even when they come from different documents.
    pool->setMaxThreadCount(1);
    pool->setThreadPriority(QThread::LowPriority);
    // A save still running when the program or a test ends finishes while
    // what it uses is alive.
    waitForPoolBeforeExit(pool);
    return pool;
}

} // namespace

// Built at the first use. At exit the unique_ptr deletes the pool, whose destructor waits for its
// threads.
Q_GLOBAL_STATIC_WITH_ARGS(std::unique_ptr<QThreadPool>, projectPool, (createPool()))

ProjectTaskRunner::ProjectTaskRunner(ProjectTaskHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_binding(std::make_shared<ProjectBinding>())
{
}

// Watchers are children and go first: a running task finishes on the pool
// and its result is dropped.
ProjectTaskRunner::~ProjectTaskRunner() = default;

QThreadPool *ProjectTaskRunner::projectThreadPool()
{
    return projectPool->get();
}

void ProjectTaskRunner::markChanged(const QString &commandName)
{
    if (!isBound() || isProjectNeutralCommand(commandName))
        return;
    // Counted before the save starts, so that save's own count includes this change.
    ++m_binding->changeCount;
    m_binding->dirty = true;
    // While a task runs the change just stays pending, and finishSave or finishBackup picks it up.
    // After an error it waits for one of the explicit retries.
    if (!m_binding->busy && m_binding->error.isEmpty())
        startSave();
    emit stateChanged();
}

// Does not test for a running task: startSave does so itself, while the callers of startOpen and
// startBackup must. The fresh task control keeps a cancel flag raised for an earlier task from
// stopping this one.
void ProjectTaskRunner::beginTask(const QString &operation)
{
    m_binding->busy = true;
    m_binding->operation = operation;
    m_binding->error.clear();
    m_binding->renamedAttachments.clear();
    m_binding->task = std::make_shared<SourceTaskControl>();
}

void ProjectTaskRunner::startSave()
{
    ProjectBinding &b = *m_binding;
    // A stored error does not stop a save here; that is how a rename, a view change or requestSave
    // retries after a failure.
    if (b.busy || b.path.isEmpty() || !b.dirty)
        return;
    // The snapshot and the change count are taken in one go on the document's thread, so the count
    // stands for exactly the changes the snapshot holds.
    ProjectSnapshot current = m_host->currentProjectSnapshot();
    current.id = b.id;
    current.name = b.name;
    beginTask(QStringLiteral("save"));
    const qint64 changeCount = b.changeCount;
    auto *watcher = new QFutureWatcher<ProjectResult>(this);
    connect(watcher, &QFutureWatcher<ProjectResult>::finished, this, [this, watcher, changeCount] {
        watcher->deleteLater();
        finishSave(watcher->result(), changeCount);
    });
    // The task keeps the binding, and with it the project's lock, alive.
    watcher->setFuture(QtConcurrent::run(
        projectThreadPool(), [binding = m_binding, path = b.path, current, base = b.snapshot, task = b.task] {
            // Captured values are const inside the lambda, so the node table is narrowed in a
            // copy.
            ProjectSnapshot collected = current;
            collected.nodes = collectProjectNodes(current.groupIds, current.nodes);
            return saveProjectStore(path, collected, base, task, false);
        }));
    emit stateChanged();
}

// Several requests before the event loop runs cost one save: the first timer makes the binding
// busy and the later ones return at startSave's check. The timer is dropped if the runner is
// destroyed first.
void ProjectTaskRunner::scheduleSave()
{
    // Runs after the command has answered; a save start clears any error.
    QTimer::singleShot(0, this, [this] { startSave(); });
}

void ProjectTaskRunner::requestSave()
{
    m_binding->error.clear();
    if (m_binding->dirty)
        scheduleSave();
}

void ProjectTaskRunner::rename(const QString &name)
{
    m_binding->name = name;
    ++m_binding->changeCount;
    m_binding->dirty = true;
    scheduleSave();
    emit stateChanged();
}

void ProjectTaskRunner::setView(const QVariantMap &view)
{
    m_binding->view = view;
    ++m_binding->changeCount;
    m_binding->dirty = true;
    scheduleSave();
    emit stateChanged();
}

void ProjectTaskRunner::startOpen(const QString &path, const ProjectSnapshot &initial, bool creating)
{
    beginTask(creating ? QStringLiteral("create") : QStringLiteral("open"));
    auto *watcher = new QFutureWatcher<ProjectResult>(this);
    connect(watcher, &QFutureWatcher<ProjectResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Taken out of the future, not copied: the worker still holds the
        // future's results for a moment after it reports them, and a copy
        // left there would keep a refused project's lock after the answer.
        finishOpen(watcher->future().takeResult());
    });
    watcher->setFuture(
        QtConcurrent::run(projectThreadPool(), [path, initial, creating, task = m_binding->task]() -> ProjectResult {
            // Creating is a save against an empty base, and it yields the same result type as
            // opening, so finishOpen serves both.
            if (creating)
                return saveProjectStore(path, initial, ProjectSnapshot(), task, true);
            return openProjectStore(path, task);
        }));
    emit stateChanged();
}

void ProjectTaskRunner::startBackup(const QString &targetPath)
{
    beginTask(QStringLiteral("backup"));
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, targetPath] {
        watcher->deleteLater();
        finishBackup(watcher->result(), targetPath);
    });
    // As in a save, the captured binding holds the project's lock until the copy ends, even if the
    // runner is gone by then.
    watcher->setFuture(QtConcurrent::run(
        projectThreadPool(), [binding = m_binding, source = m_binding->path, targetPath, task = m_binding->task] {
            return backupProjectStore(source, targetPath, task);
        }));
    emit stateChanged();
}

bool ProjectTaskRunner::cancel()
{
    if (!m_binding->busy || m_binding->operation == QLatin1String("save"))
        return false;
    // Only raises the flag: the binding stays busy until the task returns and its finish step
    // runs.
    m_binding->task->canceled = true;
    return true;
}

ProjectTaskRunner::CloseReadiness ProjectTaskRunner::closeReadiness()
{
    ProjectBinding &b = *m_binding;
    // startSave sets the busy mark before it returns, so a close with pending changes is answered
    // Busy and has to be asked again.
    if (b.dirty && !b.busy && b.error.isEmpty())
        startSave();
    if (b.busy)
        return CloseReadiness::Busy;
    if (b.dirty)
        return b.error.isEmpty() ? CloseReadiness::Busy : CloseReadiness::UnsavedAfterFailedSave;
    return CloseReadiness::Ready;
}

void ProjectTaskRunner::finishOpen(ProjectResult result)
{
    ProjectBinding &b = *m_binding;
    b.busy = false;
    b.error = result.error;
    b.milliseconds = result.milliseconds;
    // A failed open leaves the previous project's path, lock and snapshot in the binding
    // untouched.
    if (!b.error.isEmpty()) {
        emit stateChanged();
        return;
    }
    b.renamedAttachments = result.renamedAttachments;
    const QString refused = m_host->checkOpenedProject(result);
    if (!refused.isEmpty()) {
        // The new project's lock goes before the answer does.
        result.lock.reset();
        b.error = QStringLiteral("project_coordinates:") + refused;
        emit stateChanged();
        return;
    }
    b.lock = result.lock;
    b.snapshot = result.snapshot();
    b.id = result.id;
    b.name = result.name;
    b.path = result.path;
    b.view = result.settings.value(QStringLiteral("view")).toMap();
    b.dirty = false;
    b.changeCount = 0;
    // Called after the binding is filled, so whoever reacts to the document's signals already sees
    // the new path, name and clean state.
    m_host->adoptOpenedProject(result);
    recordRecentProject(b.path, b.name, true);
    emit stateChanged();
}

void ProjectTaskRunner::finishSave(const ProjectResult &result, qint64 changeCount)
{
    ProjectBinding &b = *m_binding;
    b.busy = false;
    b.error = result.error;
    b.milliseconds = result.milliseconds;
    if (b.error.isEmpty()) {
        // Compared before the snapshot is replaced, as the old one still holds the name of the
        // last save.
        if (result.name != b.snapshot.name)
            recordRecentProject(b.path, result.name, false);
        b.snapshot = result.snapshot();
        // If the save started at count 5 and a change raised it to 6 meanwhile, the project stays
        // dirty and one more save follows. On failure the old base and the dirty mark both stay.
        b.dirty = changeCount != b.changeCount;
        m_host->rebindSavedSources(result);
    }
    emit stateChanged();
    if (b.dirty && b.error.isEmpty())
        startSave();
}

void ProjectTaskRunner::finishBackup(const QString &error, const QString &target)
{
    ProjectBinding &b = *m_binding;
    b.error = error;
    b.busy = false;
    if (error.isEmpty())
        b.backupPath = target;
    emit stateChanged();
    // Changes counted during the backup could not start a save while it ran, so they are saved
    // now.
    if (b.dirty && b.error.isEmpty())
        startSave();
}

} // namespace tessary::spatial
