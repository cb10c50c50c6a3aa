// The document's side of the background project tasks: what a save takes
// from the document, the check and adoption of an opened or created project,
// and pointing layers at the project file once a save copied their rows in.
// Runs on the document's thread, called by the project state's task runner.

#include "maps/crs/displayprojection.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/projectstate.h"
#include "spatial/symbols/builtinsymbols.h"

namespace tessary::spatial {

namespace {

// Above this many ids a dropped selection is freed on a pool thread.
constexpr qsizetype backgroundDisposalThreshold = 256;

QString settingText(const QVariantMap &settings, const char *key, const char *fallback)
{
    const auto it = settings.constFind(QLatin1String(key));
    return it == settings.cend() ? QString::fromLatin1(fallback) : it->toString();
}

} // namespace

SpatialDocument::ProjectState::ProjectState(SpatialDocument &owner)
    : document(owner)
    , runner(this)
{
    QObject::connect(&runner, &ProjectTaskRunner::stateChanged, &document, [this] {
        const ProjectBinding &state = runner.binding();
        if (state.busy)
            discardUnsaved = false;
        emit document.projectStateChanged();
        // Only a failed save holds automatic saving back. A failed open or
        // backup says nothing about writing the bound project, whose changes
        // would otherwise wait unsaved until the next rename or view change.
        if (!state.busy && state.dirty && !state.error.isEmpty() && state.operation != QLatin1String("save"))
            runner.startSave();
    });
}

ProjectSnapshot SpatialDocument::ProjectState::currentProjectSnapshot()
{
    const SpatialDocument &d = document;
    ProjectSnapshot snapshot;
    snapshot.revision = qint64(d.revisionNumber);
    snapshot.nextId = d.idCounter;

    // The whole table by reference; the project thread narrows it to what a
    // save stores.
    snapshot.nodes = d.nodes;
    snapshot.groupIds = d.groupIds;
    snapshot.resources = d.resources;
    snapshot.settings = { { QStringLiteral("selectedId"), d.selectedNodeId },
        { QStringLiteral("coordinateDisplay"), d.coordinateDisplayId },
        { QStringLiteral("coordinateFormat"), d.coordinateFormatName },
        { QStringLiteral("coordinateApproximate"), d.coordinateApproximateAllowed },
        { QStringLiteral("coordinatePolicy"),
            d.coordinateApproximateAllowed ? QStringLiteral("automatic") : QStringLiteral("strict") },
        { QStringLiteral("view"), view() } };
    return snapshot;
}

QString SpatialDocument::ProjectState::checkOpenedProject(const ProjectResult &result)
{
    const QString format = settingText(result.settings, "coordinateFormat", "decimal");
    const QString policy = settingText(result.settings, "coordinatePolicy", "automatic");
    if (format != QLatin1String("decimal") && format != QLatin1String("dms"))
        return QStringLiteral("invalid_coordinate_format");
    if (policy != QLatin1String("automatic") && policy != QLatin1String("strict"))
        return QStringLiteral("invalid_coordinate_policy");
    DisplayProjection scratch;
    QString code;
    if (!scratch.setCrs(settingText(result.settings, "coordinateDisplay", "EPSG:3857"),
            policy == QLatin1String("automatic"), &code))
        return code;
    return {};
}

void SpatialDocument::ProjectState::adoptOpenedProject(const ProjectResult &result)
{
    SpatialDocument &d = document;
    const QVariantMap &settings = result.settings;

    // The tables replaced here may hold a large project; they are freed off
    // this thread.
    disposeInBackground(std::exchange(d.nodes, result.nodes));
    d.groupIds = result.groupIds;
    d.resources = result.resources;
    migrateSymbolCatalog(d.resources);
    d.ensureQuickTemplateCategories();
    d.idCounter = result.nextId;
    d.revisionNumber = std::max(d.revisionNumber + 1, quint64(result.revision));
    d.queueCatalogPreparation();
    d.featureOrderCache.clear();

    if (d.selectedFeatureList.size() > backgroundDisposalThreshold)
        disposeInBackground(std::exchange(d.selectedFeatureList, {}));
    d.selectedFeatureList.clear();
    d.selectedFeatureSet.clear();
    d.selectedNodeCache.valid = false;
    if (!d.selectedNodeCache.nodes.isEmpty())
        disposeInBackground(std::exchange(d.selectedNodeCache.nodes, {}));

    d.selectedNodeId = settings.value(QStringLiteral("selectedId")).toString();
    if (!d.nodes.contains(d.selectedNodeId) && !d.groupIds.isEmpty()) {
        const SpatialNode *group = d.lookupNode(d.groupIds.constFirst());
        d.selectedNodeId = group && !group->children.isEmpty() ? group->children.constFirst() : d.groupIds.constFirst();
    }
    d.activeToolName = QStringLiteral("pan");

    d.clipboardFeatures.clear();
    d.clipboardLayers.clear();
    d.clipboardCutIds.clear();
    ++d.clipboardRevision;
    d.layerClipboard.clear();

    // A freshly bound project starts with an empty undo history: an entry
    // of the previous content would put it back into this one.
    d.resetHistory(QString());

    const QString policy = settingText(settings, "coordinatePolicy", "automatic");
    d.coordinateDisplayId = settingText(settings, "coordinateDisplay", "EPSG:3857");
    d.coordinateFormatName = settingText(settings, "coordinateFormat", "decimal");
    d.coordinateApproximateAllowed = policy == QLatin1String("automatic");

    disposeInBackground(std::exchange(d.gridIndex, FeatureGridIndex()));
    for (auto it = d.nodes.cbegin(); it != d.nodes.cend(); ++it) {
        const SpatialNode &node = it.value();
        if (node.kind == SpatialNode::Feature && node.geometry && !node.geometry->isEmpty())
            d.gridIndex.insert(it.key(), node.bounds, node.sourceRow > 0 && node.construction.isEmpty());
    }

    // Source work of the previous content would deliver into the new one.
    d.cancelSourceWork();

    emit d.selectedIdChanged();
    emit d.selectedFeatureIdsChanged();
    emit d.activeToolChanged();
    emit d.groupsChanged();
    emit d.sourceDataChanged();
    emit d.projectOpened();
}

void SpatialDocument::ProjectState::rebindSavedSources(const ProjectResult &result)
{
    SpatialDocument &d = document;
    bool changed = false;
    // Sources belong to layers, and the save rebinds those of the group
    // order: they are looked up instead of walking every saved feature on
    // this thread.
    for (const QString &groupId : result.groupIds) {
        const auto group = result.nodes.constFind(groupId);
        if (group == result.nodes.cend())
            continue;
        for (const QString &layerId : group->children) {
            const auto layer = result.nodes.constFind(layerId);
            if (layer == result.nodes.cend() || !layer->source)
                continue;
            const std::shared_ptr<const SpatialSource> &saved = layer->source;
            // Looked up read-only first: a writable lookup would copy the
            // layer's shard, which the saved snapshot shares, for nothing.
            const SpatialNode *node = d.lookupNode(layerId);
            if (!node || !node->source || node->source->key != saved->key)
                continue;
            if (node->source->databasePath != saved->databasePath
                || node->source->projectTable != saved->projectTable) {
                d.editableNode(layerId)->source = saved;
                changed = true;
            }
        }
    }
    if (changed)
        emit d.sourceDataChanged();
}

} // namespace tessary::spatial
