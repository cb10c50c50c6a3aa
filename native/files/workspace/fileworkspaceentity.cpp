// Binding a workspace to one feature of the open project, its validity,
// the names and locations the file dialogs show, and file links.
#include "files/store/filelocations.h"
#include "files/workspace/fileworkspace.h"
#include "files/workspace/fileworkspace_p.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <QDir>

namespace tessary::files {

using spatial::SpatialDocument;
using spatial::SpatialNode;

// Ties a workspace to one feature of a project document, notices when that tie breaks, and turns
// paths into the names shown to the user. Opening or inheriting stores the document pointer and a
// map of ids and names, and bindDocument then routes the document's signals to checkEntity. That
// one asks entityValid and, on failure, clears the valid flag, after which navigation and listing
// refuse to act because they ask entityValid too.
bool FileWorkspace::openEntity(SpatialDocument *target, const QString &layer, const QString &feature)
{
    // These refusals leave the error untouched and emit nothing, unlike the one below.
    if (!target || target->thread() != thread() || writing)
        return false;
    const QVariantMap project = target->projectState();
    const SpatialNode *featureNode = target->lookupNode(feature);
    const SpatialNode *layerNode = target->lookupNode(layer);
    // A running save does not stand in the way; a project busy with another operation is refused.
    const bool busyProject = project.value(QStringLiteral("busy")).toBool()
        && project.value(QStringLiteral("operation")).toString() != QLatin1String("save");
    if (!project.value(QStringLiteral("bound")).toBool() || busyProject || !featureNode || !layerNode
        || featureNode->kind != SpatialNode::Feature || featureNode->parentId != layer) {
        error = kEntityRefused;
        emit changed();
        return false;
    }
    // Without this the former document would go on running checkEntity here, and opening twice on
    // the same document would run it twice per signal.
    if (document)
        disconnect(document, nullptr, this, nullptr);
    document = target;
    context = QVariantMap {};
    context.insert(QStringLiteral("projectId"), project.value(QStringLiteral("id")));
    context.insert(QStringLiteral("projectPath"), project.value(QStringLiteral("path")));
    context.insert(QStringLiteral("projectName"), project.value(QStringLiteral("name")));
    context.insert(QStringLiteral("layerId"), layer);
    context.insert(QStringLiteral("featureId"), feature);
    context.insert(QStringLiteral("layerName"), layerNode->name);
    context.insert(QStringLiteral("featureName"), featureNode->name);
    // With layer "Roads", a feature named "F1" gives "Roads_F1"; an unnamed one with id "f7" gives
    // "Roads_f7".
    title = layerNode->name + u'_' + (featureNode->name.isEmpty() ? feature : featureNode->name);
    // entityValid answers false until this is set, so it comes before the command below.
    valid = true;
    bindDocument(target);
    reloadPreferences();
    // A false result does not undo the binding: document, context and title stay set.
    return executeCommand(QStringLiteral("files.entity.prepare"), { { QStringLiteral("context"), context } }, -1)
        .value(QStringLiteral("ok"))
        .toBool();
}

void FileWorkspace::bindDocument(SpatialDocument *target)
{
    connect(target, &SpatialDocument::projectOpened, this, &FileWorkspace::checkEntity);
    connect(target, &SpatialDocument::groupsChanged, this, &FileWorkspace::checkEntity);
    // QObject emits destroyed from its own destructor, when the SpatialDocument part is already
    // gone. The pointer must be null before checkEntity runs, or entityValid would call into it.
    connect(target, &QObject::destroyed, this, [this] {
        document = nullptr;
        checkEntity();
    });
}

bool FileWorkspace::inheritContext(FileWorkspace *source, const QString &path)
{
    if (!source || source->thread() != thread() || !source->entityValid() || writing)
        return false;
    document = source->document;
    context = source->context;
    // In entity mode navigate measures the path against this root, so it is copied first.
    root = source->root;
    title = source->title;
    // A source outside entity mode passes entityValid without a document, so there may be nothing
    // to connect.
    if (document)
        bindDocument(document);
    reloadPreferences();
    return navigate(path);
}

bool FileWorkspace::entityValid() const
{
    if (!valid)
        return false;
    if (!entityMode())
        return true;
    if (!document)
        return false;
    const QVariantMap project = document->projectState();
    // The same document object can come to hold another project, so id and path must both match
    // those stored at binding.
    if (project.value(QStringLiteral("id")) != context.value(QStringLiteral("projectId"))
        || project.value(QStringLiteral("path")) != context.value(QStringLiteral("projectPath")))
        return false;
    const QString layerId = context.value(QStringLiteral("layerId")).toString();
    const QString featureId = context.value(QStringLiteral("featureId")).toString();
    const SpatialNode *layer = document->lookupNode(layerId);
    if (!layer)
        return false;
    if (const SpatialNode *feature = document->lookupNode(featureId))
        return feature->kind == SpatialNode::Feature && feature->parentId == layerId;
    // A feature without a node can still be a row of the layer's source, named by its id. For
    // layer "L1" with 500 rows, "L1/source/500" passes, while "L1/source/0" and "L1/source/501"
    // fail: rows count from 1.
    const QString prefix = layerId + QStringLiteral("/source/");
    if (!layer->source || !featureId.startsWith(prefix))
        return false;
    bool ok = false;
    const qint64 row = QStringView(featureId).mid(prefix.size()).toLongLong(&ok, 10);
    if (!ok || row < 1 || row > layer->source->count)
        return false;
    // A removed row still lies within the source's count, so the edits have to be asked as well.
    return !(layer->edits && layer->edits->removed.contains(row));
}

void FileWorkspace::checkEntity()
{
    if (entityValid())
        return;
    // Cleared before abandonListing, which emits changed: a listener reading the state then
    // already finds the workspace invalid.
    valid = false;
    stopTagDrag();
    abandonListing();
    error = kEntityInvalidated;
    emit changed();
    emit invalidated();
}

bool FileWorkspace::openLink(const QString &link)
{
    return executeCommand(QStringLiteral("files.link.resolve"),
        { { QStringLiteral("link"), link }, { QStringLiteral("context"), context } }, -1)
        .value(QStringLiteral("ok"))
        .toBool();
}

QString FileWorkspace::displayName(const QString &path) const
{
    if (path == virtualRoot())
        return QStringLiteral("独立文件");
    for (const QVariant &row : entries) {
        const QVariantMap entry = row.toMap();
        if (entry.value(QStringLiteral("path")).toString() == path)
            return entry.value(QStringLiteral("name")).toString();
    }
    if (path == directory && summary.value(QStringLiteral("catalog")).toBool() && !entityMode())
        return summary.value(QStringLiteral("title")).toString();
    const QString local = localPath(path);
    // The feature's root folder goes by layer and feature instead of its name on disk. Empty parts
    // are left out, so "Roads" without a feature name stays "Roads", with no trailing underscore.
    if (entityMode() && !local.isEmpty() && local.toCaseFolded() == root.toCaseFolded()) {
        QStringList parts;
        for (const char *key : { "layerName", "featureName" }) {
            const QString part = context.value(QLatin1String(key)).toString();
            if (!part.isEmpty())
                parts.append(part);
        }
        return parts.isEmpty() ? QStringLiteral("要素文件") : parts.join(u'_');
    }
    const QString name = QFileInfo(local).fileName();
    // The root of a drive has no file name, so its whole path is shown.
    return name.isEmpty() ? QDir::toNativeSeparators(local) : name;
}

QVariantMap FileWorkspace::folderLocation(const QString &path) const
{
    QString text = path.trimmed();
    // Accepts a path pasted in quotes. The size test keeps a lone quote from counting as both the
    // opening and the closing one.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    const QString local = localPath(text);
    if (local.isEmpty())
        return { { QStringLiteral("path"), QString() }, { QStringLiteral("name"), QString() },
            { QStringLiteral("location"), QString() }, { QStringLiteral("url"), QUrl() } };
    QString location = QDir::toNativeSeparators(local);
    if (entityMode()) {
        // Inside the root the location is told from the feature down: "photos" below it reads
        // "Roads_F1 / photos". Anything outside keeps its full path. Testing for "../" with the
        // slash lets a folder named "..old" count as inside.
        const QString relative = QDir(root).relativeFilePath(local);
        if (relative.isEmpty() || relative == QLatin1String("."))
            location = displayName(root);
        else if (QDir::isRelativePath(relative) && relative != QLatin1String("..")
            && !relative.startsWith(QLatin1String("../")))
            location = displayName(root) + QStringLiteral(" / ") + relative;
    }
    return { { QStringLiteral("path"), local }, { QStringLiteral("name"), displayName(local) },
        { QStringLiteral("location"), location }, { QStringLiteral("url"), QUrl::fromLocalFile(local) } };
}

} // namespace tessary::files
