#include "spatial/document/regionselectioncommit.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/source/regionselection.h"
#include "spatial/source/sourcethreadpool.h"
#include "spatial/symbols/builtinsymbols.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace tessary::spatial {

namespace {

// Unused adopted features a region selection leaves in the document; the
// selected, cut and edited ones stay besides.
constexpr int keptAdoptedFeatures = 384;

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

void appendChildren(NodeTable &nodes, const QHash<QString, QStringList> &children)
{
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const auto layer = nodes.find(it.key());
        if (layer != nodes.end())
            layer->children.append(it.value());
    }
}

// How a layer's selected features are drawn: whether the layer is shown (and
// its group, when it has one), and the style of features that inherit it.
struct LayerDrawing
{
    const SpatialNode *layer = nullptr;
    bool shown = false;
    QVariantMap inheritedStyle;
};

LayerDrawing layerDrawing(const NodeTable &nodes, const QString &layerId)
{
    LayerDrawing made;
    const auto layer = nodes.constFind(layerId);
    if (layer == nodes.cend())
        return made;
    made.layer = &*layer;
    const auto group = nodes.constFind(layer->parentId);
    made.shown = layer->visible && (group == nodes.cend() || group->visible);
    made.inheritedStyle
        = layer->style.isEmpty() ? defaultGeometryStyle(geometryTypeName(layer->geometryType)) : layer->style;
    return made;
}

// False when the job was cancelled meanwhile.
bool collectStatistics(RegionSelectionCommit &commit, const std::shared_ptr<SourceTaskControl> &control)
{
    const NodeTable &nodes = commit.nodes;
    commit.selectedSourceFeatures.reserve(commit.selectedFeatureIds.size());
    // Selected features come in runs of one layer: the layer's entries are
    // looked up when the run changes, not for every feature.
    QHash<QString, LayerDrawing> layers;
    QString layerId;
    const LayerDrawing *drawing = nullptr;
    int *count = nullptr;
    QSet<qint64> *rows = nullptr;
    for (const QString &id : std::as_const(commit.selectedFeatureIds)) {
        if (canceled(control))
            return false;
        const auto found = nodes.constFind(id);
        if (found == nodes.cend())
            continue;
        const SpatialNode &feature = *found;
        if (!drawing || feature.parentId != layerId) {
            layerId = feature.parentId;
            auto entry = layers.find(layerId);
            if (entry == layers.end())
                entry = layers.insert(layerId, layerDrawing(nodes, layerId));
            drawing = &entry.value();
            count = &commit.layerSelectionCounts[layerId];
            rows = drawing->layer && drawing->layer->source ? &commit.layerSelectedRows[layerId] : nullptr;
        }
        ++*count;
        if (!rows)
            continue;
        rows->insert(feature.sourceRow);
        const SpatialNode *layer = drawing->layer;
        if (!feature.visible || !feature.geometry || !feature.construction.isEmpty() || !drawing->shown)
            continue;
        // Copied straight into its place in the list: a node moved in after
        // would write each of 100,000 entries twice.
        SpatialNode &drawn = commit.selectedSourceFeatures.emplaceBack(feature);
        if (feature.inheritStyle) {
            // A feature of the layer's own kind takes the layer's style or
            // its default; a text in a point layer only an own style.
            drawn.style = layer->style.isEmpty() && feature.geometryType != layer->geometryType
                ? defaultGeometryStyle(geometryTypeName(feature.geometryType))
                : drawing->inheritedStyle;
            drawn.symbolVisible = layer->symbolVisible;
        } else if (drawn.style.isEmpty()) {
            drawn.style = defaultGeometryStyle(geometryTypeName(feature.geometryType));
        }
    }
    return true;
}

// An adopted feature that leaves the prepared table, with its layer, whose
// children then lose it.
struct EvictedNode
{
    QString id;
    QString layerId;
};

// Files the found features in the grid index and makes the adopted table
// anew from what stays: the found and the earlier adopted features that are
// selected, cut or edited, and 384 others. The others leave the grid now and
// are listed in `evicted` for the table; neither are they copied nor erased
// one by one from the adopted table. Each found feature is looked up once.
// Reads the node table only.
bool settleAdoptedNodes(
    RegionSelectionCommit &commit, const std::shared_ptr<SourceTaskControl> &control, QList<EvictedNode> &evicted)
{
    const NodeTable &nodes = commit.nodes;
    FeatureGridIndex &grid = commit.gridIndex;
    grid.secondary.filings.reserve(grid.secondary.filings.size() + commit.takenIds.size());

    const QHash<QString, SpatialNode> previous = std::exchange(commit.adoptedNodes, {});
    QHash<QString, SpatialNode> &adopted = commit.adoptedNodes;
    adopted.reserve(commit.takenIds.size() + std::min<qsizetype>(previous.size(), commit.selectedFeatureIds.size())
        + commit.cutIds.size() + keptAdoptedFeatures);
    // Features come in runs of one layer; its edits are looked up once a run.
    QString layerId;
    std::shared_ptr<const SourceEdits> edits;
    int unused = 0;
    const auto keep = [&](const QString &id, const SpatialNode &node) {
        if (commit.selectedFeatureSet.contains(id) || commit.cutIds.contains(id))
            return true;
        if (node.parentId != layerId) {
            layerId = node.parentId;
            const auto layer = nodes.constFind(layerId);
            edits = layer != nodes.cend() ? layer->edits : nullptr;
        }
        if (edits && edits->changes.contains(node.sourceRow))
            return true;
        return unused++ < keptAdoptedFeatures;
    };
    QSet<QString> evictedTaken;
    for (const QString &id : std::as_const(commit.takenIds)) {
        if (canceled(control))
            return false;
        const SpatialNode &node = *nodes.constFind(id);
        if (node.sourceRow > 0 && !keep(id, node)) {
            // Not filed at all; an earlier filing of the id goes.
            evictedTaken.insert(id);
            grid.remove(id);
            evicted.append({ id, node.parentId });
            continue;
        }
        grid.insert(id, node.bounds, node.sourceRow != 0 && node.construction.isEmpty());
        if (node.sourceRow > 0)
            adopted.insert(id, node);
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (canceled(control))
            return false;
        if (adopted.contains(it.key()) || evictedTaken.contains(it.key()))
            continue;
        if (keep(it.key(), it.value())) {
            adopted.insert(it.key(), it.value());
            continue;
        }
        grid.remove(it.key());
        // An adopted feature's id names its layer, which it never leaves.
        evicted.append({ it.key(), it.value().parentId });
    }
    return true;
}

} // namespace

void takeRegionNode(RegionSelectionCommit &commit, SpatialNode &&node)
{
    const QString id = node.id;
    const QString layerId = node.parentId;
    const qsizetype before = commit.nodes.size();
    commit.nodes.insert(id, std::move(node));
    if (commit.nodes.size() != before)
        commit.takenChildren[layerId].append(id);
    commit.takenIds.append(id);
}

bool applyRegionSelectionResult(RegionSelectionCommit &commit, RegionSelectionResult &result, bool append, bool toggle,
    const std::shared_ptr<SourceTaskControl> &control)
{
    // The source features found become document nodes; new ones join their
    // layer's children in the order found.
    for (SpatialNode &node : result.nodes) {
        if (canceled(control))
            return false;
        takeRegionNode(commit, std::move(node));
    }
    appendChildren(commit.nodes, commit.takenChildren);
    commit.takenChildren.clear();
    const NodeTable &nodes = commit.nodes;

    if (append || toggle) {
        bool removed = false;
        for (const QString &id : std::as_const(result.ids)) {
            if (canceled(control))
                return false;
            if (commit.selectedFeatureSet.contains(id)) {
                if (toggle) {
                    commit.selectedFeatureSet.remove(id);
                    removed = true;
                }
                continue;
            }
            commit.selectedFeatureIds.append(id);
            commit.selectedFeatureSet.insert(id);
        }
        if (removed) {
            commit.selectedFeatureIds.removeIf(
                [&commit](const QString &id) { return !commit.selectedFeatureSet.contains(id); });
        }
    } else {
        commit.selectedFeatureIds = result.ids;
        commit.selectedFeatureSet = QSet<QString>();
        commit.selectedFeatureSet.reserve(result.ids.size());
        for (const QString &id : std::as_const(result.ids)) {
            if (canceled(control))
                return false;
            commit.selectedFeatureSet.insert(id);
        }
    }

    if (!commit.selectedFeatureSet.contains(commit.selectedId)) {
        if (!commit.fallbackSelectedId.isEmpty())
            commit.selectedId = commit.fallbackSelectedId;
        else if (!commit.selectedFeatureIds.isEmpty())
            commit.selectedId = commit.selectedFeatureIds.first();
    }

    // The statistics only read the table: they run on the pool's other
    // thread while this one files the found features in the grid and settles
    // the adopted ones. Nodes leave the table only once both are done.
    QFuture<bool> statistics
        = QtConcurrent::run(sourceThreadPool(), [&commit, &control] { return collectStatistics(commit, control); });
    QList<EvictedNode> evicted;
    const bool settled = settleAdoptedNodes(commit, control, evicted);
    statistics.waitForFinished();
    if (!settled || !statistics.result())
        return false;

    QSet<QString> evictedLayers;
    QString lastLayer;
    for (const EvictedNode &node : std::as_const(evicted)) {
        if (canceled(control))
            return false;
        if (!commit.nodes.remove(node.id))
            continue;
        if (node.layerId != lastLayer) {
            lastLayer = node.layerId;
            evictedLayers.insert(lastLayer);
        }
    }
    for (const QString &layerId : std::as_const(evictedLayers)) {
        const auto layer = commit.nodes.find(layerId);
        if (layer == commit.nodes.end())
            continue;
        QStringList children = std::exchange(layer->children, {});
        children.removeIf([&nodes](const QString &id) { return !nodes.contains(id); });
        commit.nodes.find(layerId)->children = std::move(children);
    }
    commit.takenIds.clear();
    return true;
}

void keepDocumentAdoptions(RegionSelectionCommit &commit, const NodeTable &documentNodes,
    const QHash<QString, SpatialNode> &documentAdopted, const FeatureGridIndex &documentGrid)
{
    QHash<QString, QStringList> newChildren;
    documentNodes.visitUnsharedShards(
        commit.startNodes, [&](const QString &id, const SpatialNode *now, const SpatialNode *before) {
            // Nothing removes adopted features while a region selection runs:
            // their trim waits for it.
            if (!now)
                return;
            if (now->kind == SpatialNode::Layer) {
                // Loading a feature with a pending change gives its layer new
                // edits that carry the loaded node.
                if (before && before->edits != now->edits) {
                    const auto layer = commit.nodes.find(id);
                    if (layer != commit.nodes.end())
                        layer->edits = now->edits;
                }
                return;
            }
            if (now->kind != SpatialNode::Feature || (before && before->geometry == now->geometry))
                return;
            const auto prepared = std::as_const(commit.nodes).constFind(id);
            const bool inCommit = prepared != commit.nodes.cend();
            // A row of an attribute page has no geometry; the region's node of
            // the same row is complete and stays.
            if (inCommit && prepared->geometry && !now->geometry)
                return;
            commit.nodes.insert(id, *now);
            if (!inCommit)
                newChildren[now->parentId].append(id);
            if (const auto adopted = documentAdopted.constFind(id); adopted != documentAdopted.cend())
                commit.adoptedNodes.insert(id, adopted.value());
            if (documentGrid.secondary.contains(id))
                commit.gridIndex.insert(id, now->bounds, true);
            else if (documentGrid.primary.contains(id))
                commit.gridIndex.insert(id, now->bounds, false);
        });
    appendChildren(commit.nodes, newChildren);
}

} // namespace tessary::spatial
