#include "spatial/document/regionselectioncommit.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/source/regionselection.h"
#include "spatial/symbols/builtinsymbols.h"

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
// its group, when it has one).
struct LayerDrawing
{
    const SpatialNode *layer = nullptr;
    bool shown = false;
};

void collectStatistics(RegionSelectionCommit &commit, const std::shared_ptr<SourceTaskControl> &control, bool &ok)
{
    const NodeTable &nodes = commit.nodes;
    QHash<QString, LayerDrawing> layers;
    for (const QString &id : std::as_const(commit.selectedFeatureIds)) {
        if (canceled(control)) {
            ok = false;
            return;
        }
        const auto found = nodes.constFind(id);
        if (found == nodes.cend())
            continue;
        const SpatialNode &feature = *found;
        ++commit.layerSelectionCounts[feature.parentId];
        auto drawing = layers.find(feature.parentId);
        if (drawing == layers.end()) {
            LayerDrawing made;
            const auto layer = nodes.constFind(feature.parentId);
            if (layer != nodes.cend()) {
                made.layer = &*layer;
                const auto group = nodes.constFind(layer->parentId);
                made.shown = layer->visible && (group == nodes.cend() || group->visible);
            }
            drawing = layers.insert(feature.parentId, made);
        }
        const SpatialNode *layer = drawing->layer;
        if (!layer || !layer->source)
            continue;
        commit.layerSelectedRows[feature.parentId].insert(feature.sourceRow);
        if (!feature.visible || !feature.geometry || !feature.construction.isEmpty() || !drawing->shown)
            continue;
        SpatialNode drawn = feature;
        drawn.style = feature.inheritStyle ? layer->style : feature.style;
        if (drawn.style.isEmpty())
            drawn.style = defaultGeometryStyle(geometryTypeName(feature.geometryType));
        if (feature.inheritStyle)
            drawn.symbolVisible = layer->symbolVisible;
        commit.selectedSourceFeatures.append(std::move(drawn));
    }
}

} // namespace

bool applyRegionSelectionResult(RegionSelectionCommit &commit, RegionSelectionResult &result, bool append,
    bool toggle, const std::shared_ptr<SourceTaskControl> &control)
{
    // The source features found become document nodes; new ones join their
    // layer's children in the order found.
    QHash<QString, QStringList> newChildren;
    for (SpatialNode &node : result.nodes) {
        if (canceled(control))
            return false;
        const QString id = node.id;
        if (!commit.nodes.contains(id))
            newChildren[node.parentId].append(id);
        commit.gridIndex.insert(id, node.bounds, node.sourceRow != 0 && node.construction.isEmpty());
        if (node.sourceRow > 0)
            commit.adoptedNodes.insert(id, node);
        commit.nodes.insert(id, std::move(node));
    }
    appendChildren(commit.nodes, newChildren);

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

    bool ok = true;
    collectStatistics(commit, control, ok);
    if (!ok)
        return false;

    // Adopted features nobody uses any more go, so that repeated selections
    // do not grow the node table without bound.
    int unused = 0;
    QHash<QString, QSet<QString>> evicted;
    for (auto it = commit.adoptedNodes.begin(); it != commit.adoptedNodes.end();) {
        if (canceled(control))
            return false;
        const QString &id = it.key();
        const SpatialNode &node = it.value();
        bool keep = commit.selectedFeatureSet.contains(id) || commit.cutIds.contains(id);
        if (!keep) {
            const auto layer = std::as_const(commit.nodes).constFind(node.parentId);
            keep = layer != commit.nodes.cend() && layer->edits && layer->edits->changes.contains(node.sourceRow);
        }
        if (keep || unused++ < keptAdoptedFeatures) {
            ++it;
            continue;
        }
        evicted[node.parentId].insert(id);
        commit.gridIndex.remove(id);
        commit.nodes.remove(id);
        it = commit.adoptedNodes.erase(it);
    }
    for (auto it = evicted.cbegin(); it != evicted.cend(); ++it) {
        const auto layer = commit.nodes.find(it.key());
        if (layer == commit.nodes.end())
            continue;
        const QSet<QString> &gone = it.value();
        layer->children.removeIf([&gone](const QString &id) { return gone.contains(id); });
    }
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
            if (documentGrid.secondary.idCells.contains(id) || documentGrid.secondary.oversize.contains(id))
                commit.gridIndex.insert(id, now->bounds, true);
            else if (documentGrid.primary.idCells.contains(id) || documentGrid.primary.oversize.contains(id))
                commit.gridIndex.insert(id, now->bounds, false);
        });
    appendChildren(commit.nodes, newChildren);
}

} // namespace tessary::spatial
