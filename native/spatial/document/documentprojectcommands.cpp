// The project commands: binding the document to a project file, renaming it,
// storing its map view, saving and backing it up, and the project side of
// closing the tab. Everything here runs on the document's thread and only
// checks, records and starts; the file work runs as background tasks of the
// project state (documentprojecttasks.cpp), whose outcome shows in
// `projectState` and through `projectOpened`.

#include "spatial/document/projectstate.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/project/projectpaths.h"
#include "spatial/project/recentprojects.h"
#include "spatial/schema/namefield.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace tessary::spatial {

namespace {

QString newUuid()
{
    // The braces are left out because this text also becomes the file name of a project created
    // without a path.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A new project: one group "业务图层" holding the line layer "默认图层", with
// the built-in resources of a fresh document, not those of this one.
ProjectSnapshot newProjectSnapshot(const QString &name, quint64 revision)
{
    ProjectSnapshot snapshot;
    snapshot.id = newUuid();
    snapshot.name = name;

    SpatialNode group;
    group.id = QStringLiteral("group-1");
    group.name = QStringLiteral("业务图层");
    group.creationId = 1;
    group.children = { QStringLiteral("layer-2") };

    SpatialNode layer;
    layer.id = QStringLiteral("layer-2");
    layer.name = QStringLiteral("默认图层");
    layer.kind = SpatialNode::Layer;
    layer.geometryType = GeometryLine;
    layer.parentId = group.id;
    layer.creationId = 2;
    ensureNameField(layer.fields, layer.attributes);

    snapshot.nodes.insert(group.id, group);
    snapshot.nodes.insert(layer.id, layer);
    snapshot.groupIds = { group.id };
    // The highest number used in the ids above, not the next free one; adoption copies it into the
    // document's idCounter.
    snapshot.nextId = 2;
    // One above the asking document: at revision 7 the new project starts with 8.
    snapshot.revision = qint64(revision + 1);
    {
        const SpatialDocument fresh;
        snapshot.resources = fresh.resourceLists();
    }
    // The coordinate values equal the fallbacks of checkOpenedProject, so a project file lacking
    // these settings opens with the same coordinate setup.
    snapshot.settings = { { QStringLiteral("selectedId"), layer.id },
        { QStringLiteral("coordinateDisplay"), QStringLiteral("EPSG:3857") },
        { QStringLiteral("coordinateFormat"), QStringLiteral("decimal") },
        { QStringLiteral("coordinatePolicy"), QStringLiteral("automatic") } };
    return snapshot;
}

bool is(const QString &name, const char *command)
{
    return name == QLatin1String(command);
}

} // namespace

// Created on the first project command. Until then the missing record stands for having no
// project: markProjectChanged does nothing, and projectCanClose sees no unsaved changes to wait
// for.
SpatialDocument::ProjectState &SpatialDocument::ensureProjectState()
{
    if (!projectStateRecord) {
        projectStateRecord = std::make_shared<ProjectState>(*this);
        // From now on `projectState` has all its entries.
        emit projectStateChanged();
    }
    return *projectStateRecord;
}

// Commands that must work while a task runs or changes are unsaved come first; the pending check
// then turns the rest away, which leaves backup, create, restore and open. A true answer means
// accepted or started, not finished. A refusal is an invalid QVariant with its code in error.
QVariant SpatialDocument::applyProjectCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    ProjectState &state = ensureProjectState();
    ProjectTaskRunner &runner = state.runner;
    const ProjectBinding &binding = state.binding();
    const auto fail = [&error](const char *code) {
        error = QLatin1String(code);
        return QVariant();
    };

    if (is(name, "spatial.project.activate")) {
        if (state.isBound())
            recordRecentProject(binding.path, binding.name, true);
        return true;
    }
    if (is(name, "spatial.project.cancel"))
        return runner.cancel() ? QVariant(true) : fail("project_task_not_cancelable");
    if (is(name, "spatial.project.save")) {
        if (!state.isBound())
            return fail("project_not_bound");
        // A clean project answers true without saving; a dirty one is saved
        // once this command has answered.
        runner.requestSave();
        emit projectStateChanged();
        return true;
    }
    if (is(name, "spatial.project.rename") || is(name, "spatial.project.view")) {
        if (!state.isBound())
            return fail("project_not_bound");
        if (is(name, "spatial.project.rename")) {
            const QString projectName = checkedProjectName(arguments.value(QStringLiteral("name")).toString());
            if (projectName.isEmpty())
                return fail("invalid_project_name");
            runner.rename(projectName);
        } else {
            const QVariantMap camera = arguments.value(QStringLiteral("camera")).toMap();
            if (!isValidProjectCamera(camera))
                return fail("invalid_project_view");
            runner.setView({ { QStringLiteral("camera"), camera },
                { QStringLiteral("imagery"), arguments.value(QStringLiteral("imagery")) } });
        }
        return true;
    }

    // Opening another project, or copying this one, waits until everything
    // counted so far is in the file.
    if (runner.isBusy() || binding.dirty || sourceJob().value(QStringLiteral("busy")).toBool())
        return fail("project_save_pending");

    if (is(name, "spatial.project.backup")) {
        if (!state.isBound())
            return fail("project_not_bound");
        const QString target = normalizeProjectPath(arguments.value(QStringLiteral("path")).toString());
        if (target.isEmpty())
            return fail("local_project_path_required");
        runner.startBackup(target);
        return true;
    }

    // Create, open and restore are reduced to a path and the creating flag. Restore ignores the
    // path argument: with a last project it acts as an open of that path, without one it becomes a
    // create under a generated file name in projectHome.
    bool creating = is(name, "spatial.project.create");
    QString path = arguments.value(QStringLiteral("path")).toString();
    if (is(name, "spatial.project.restore")) {
        path = lastProjectPath();
        creating = path.isEmpty();
    } else if (!creating && !is(name, "spatial.project.open")) {
        return fail("unknown_command");
    }
    if (creating && path.isEmpty())
        path = QDir(projectHome()).filePath(newUuid() + QStringLiteral(".tessary"));
    path = normalizeProjectPath(path);
    if (path.isEmpty())
        return fail("local_project_path_required");
    // The document already shows this file. Returning here keeps a create aimed at the bound path
    // from reaching startOpen with a blank project.
    if (path == binding.path)
        return true;

    ProjectSnapshot initial;
    if (creating) {
        // The default name applies when the argument is missing. One that is present but empty is
        // checked as given and not replaced.
        const QString projectName = checkedProjectName(arguments.contains(QStringLiteral("name"))
                ? arguments.value(QStringLiteral("name")).toString()
                : QStringLiteral("默认工程"));
        if (projectName.isEmpty())
            return fail("invalid_project_name");
        initial = newProjectSnapshot(projectName, revisionNumber);
    }
    runner.startOpen(path, initial, creating);
    return true;
}

void SpatialDocument::markProjectChanged(const QString &name)
{
    if (projectStateRecord)
        projectStateRecord->runner.markChanged(name);
}

QVariantList SpatialDocument::recentProjects() const
{
    if (!onOwnerThread())
        return {};
    const bool bound = projectStateRecord && projectStateRecord->isBound();
    const QFileInfo current = bound ? QFileInfo(projectStateRecord->binding().path) : QFileInfo();
    QVariantList list = readRecentProjects();
    for (QVariant &entry : list) {
        QVariantMap map = entry.toMap();
        const QFileInfo file(map.value(QStringLiteral("path")).toString());
        map.insert(QStringLiteral("available"), file.isFile());
        // QFileInfo compares file locations rather than path text, so another spelling of the
        // bound path is still recognized. Comparing two empty ones is undefined, hence the test of
        // bound first.
        map.insert(QStringLiteral("current"), bound && file == current);
        entry = map;
    }
    return list;
}

// More than a question: it may cancel a source job and then answers false, so the caller has to
// ask again.
bool SpatialDocument::projectCanClose()
{
    if (!onOwnerThread() || fileOperationCount > 0 || commandInProgress)
        return false;
    const QVariantMap job = sourceJob();
    const QString kind = job.value(QStringLiteral("kind")).toString();
    // These kinds are canceled for the sake of the close, but the answer stays false this time;
    // the next call looks at the job afresh. Other kinds are left running.
    if (job.value(QStringLiteral("busy")).toBool()
        && (kind == QLatin1String("inspect") || kind == QLatin1String("excelPreview")
            || kind == QLatin1String("load"))) {
        executeCommand(QStringLiteral("spatial.source.cancel"),
            { { QStringLiteral("jobId"), job.value(QStringLiteral("id")) } }, -1);
        return false;
    }
    if (!projectStateRecord)
        return true;
    switch (projectStateRecord->runner.closeReadiness()) {
    case ProjectTaskRunner::CloseReadiness::Busy:
        return false;
    // discardUnsaved is set by discardUnsavedProject and cleared once the runner reports a busy
    // task, so consent to lose changes does not outlast a new attempt to save.
    case ProjectTaskRunner::CloseReadiness::UnsavedAfterFailedSave:
        if (!projectStateRecord->discardUnsaved)
            return false;
        break;
    case ProjectTaskRunner::CloseReadiness::Ready:
        break;
    }
    // A running export or reprojection keeps the document open.
    return !sourceJob().value(QStringLiteral("busy")).toBool();
}

// Consent counts only while the project is bound, dirty, idle and has an error on record. During a
// running save the call has no effect, as that save may still store the changes.
void SpatialDocument::discardUnsavedProject()
{
    if (!onOwnerThread() || !projectStateRecord)
        return;
    const ProjectBinding &binding = projectStateRecord->binding();
    if (projectStateRecord->isBound() && binding.dirty && !binding.busy && !binding.error.isEmpty())
        projectStateRecord->discardUnsaved = true;
}

void SpatialDocument::beginFileOperation()
{
    // A count instead of a flag, so overlapping operations hold the document open until the last
    // one ends.
    ++fileOperationCount;
}

void SpatialDocument::endFileOperation()
{
    // An end without a begin stops at 0. From -1 the next begin would only bring the count back to
    // 0, and projectCanClose would no longer see that operation.
    fileOperationCount = std::max(0, fileOperationCount - 1);
}

} // namespace tessary::spatial
