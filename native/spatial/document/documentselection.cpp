// The selected node, the feature selection, the active tool and its
// permission rules. None of these operations raises the revision or emits a
// signal: the command path compares before and after and announces changes.

#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"

namespace tessary::spatial {

namespace {

// Large selections are freed on a pool thread instead of in place.
constexpr qsizetype backgroundDisposalThreshold = 256;

// These tools draw nothing, so canUseTool accepts them whatever node is selected.
bool isNavigationTool(const QString &tool)
{
    return tool == QLatin1String("pan") || tool == QLatin1String("select") || tool == QLatin1String("box-select")
        || tool == QLatin1String("lasso");
}

} // namespace

// The set answers membership quickly, while selectedFeatureList keeps the order of selection. Both
// hold the same ids between operations, so code that changes one must change the other.
bool SpatialDocument::isSelected(const QString &id) const
{
    return onOwnerThread() && selectedFeatureSet.contains(id);
}

bool SpatialDocument::canDraw(const QString &tool) const
{
    if (!onOwnerThread())
        return false;
    // The selected node may be a feature inside the layer, so the layer is looked up from it. With
    // no owning layer there is nothing to draw into.
    const SpatialNode *layer = owningLayer(selectedNodeId);
    if (!layer)
        return false;
    // Source-backed layers keep their rows in the source cache, which stores
    // no text features.
    if (layer->source && tool == QLatin1String("text"))
        return false;
    return geometryTypeAccepts(layer->geometryType, geometryTypeForTool(tool));
}

bool SpatialDocument::canUseTool(const QString &tool) const
{
    if (!onOwnerThread())
        return false;
    return isNavigationTool(tool) || canDraw(tool);
}

// Compares two type names and reads no document state, so it needs no thread check and ignores the
// selected layer.
bool SpatialDocument::allowed(const QString &layerType, const QString &tool) const
{
    return geometryTypeAccepts(geometryTypeForTool(layerType), geometryTypeForTool(tool));
}

// Anything other than "point" and "line", an empty string included, gets the polygon label.
QString SpatialDocument::typeName(const QString &type) const
{
    if (type == QLatin1String("point"))
        return QStringLiteral("点");
    if (type == QLatin1String("line"))
        return QStringLiteral("线");
    return QStringLiteral("面");
}

// Has to follow a change of the selected node, since the new layer may not accept the active tool.
// Pan is a navigation tool and so needs no layer.
void SpatialDocument::applyToolFallback()
{
    if (!canUseTool(activeToolName))
        activeToolName = QStringLiteral("pan");
}

// An unknown id leaves the selection as it was. The feature selection is not touched here.
void SpatialDocument::setSelectedId(const QString &id)
{
    if (!lookupNode(id))
        return;
    selectedNodeId = id;
    applyToolFallback();
}

// Only marks the counts as stale; rebuildSelectionStats works them out at the next read. Every
// change to the selected features needs this call, or the old counts would be served.
void SpatialDocument::invalidateSelectionStats()
{
    layerSelectionStats.valid = false;
}

// Replaces the selection, or adds to it with append, or flips each id with toggle, which keeps the
// rest even without append. With a and b selected, toggling b, c, c drops b, adds c once and
// leaves a, c. Afterwards the selected node is brought into line with the result.
void SpatialDocument::applyFeatureSelection(
    const QStringList &ids, bool includeHidden, bool keepLayer, bool append, bool toggle)
{
    QString keptLayerId;
    if (keepLayer) {
        if (const SpatialNode *layer = owningLayer(selectedNodeId))
            keptLayerId = layer->id;
    }

    if (!append && !toggle) {
        if (selectedFeatureList.size() > backgroundDisposalThreshold) {
            // The exchange leaves the member empty and ready for use at once, while the old
            // contents go to the pool.
            disposeInBackground(std::exchange(selectedFeatureList, {}));
            disposeInBackground(std::exchange(selectedFeatureSet, {}));
        } else {
            selectedFeatureList.clear();
            selectedFeatureSet.clear();
        }
    }

    QSet<QString> seen;
    bool toggledOff = false;
    // Selecting a whole layer passes every feature of it: its visibility is
    // worked out once per layer, not once per feature.
    QString visibleLayerId;
    QString hiddenLayerId;
    if (!toggle)
        selectedFeatureSet.reserve(selectedFeatureSet.size() + ids.size());
    for (const QString &id : ids) {
        if (toggle) {
            // Each id flips once per call. Without this, a selected id given twice would leave the
            // set and be appended again while its old list entry is still there, and the list
            // would hold it twice.
            if (seen.contains(id))
                continue;
            seen.insert(id);
        }
        const SpatialNode *node = lookupNode(id);
        if (!node || node->kind != SpatialNode::Feature)
            continue;
        // This comes before the toggle step, so a hidden feature that is selected cannot be
        // toggled off unless includeHidden is set.
        if (!includeHidden) {
            if (!node->visible || (!hiddenLayerId.isEmpty() && node->parentId == hiddenLayerId))
                continue;
            // Only the last visible and the last hidden layer are remembered. Ids that alternate
            // between two visible layers still give the right result, but the visibility is worked
            // out each time.
            if (node->parentId != visibleLayerId) {
                const SpatialNode *layer = lookupNode(node->parentId);
                if (layer && !isEffectivelyVisible(*layer)) {
                    hiddenLayerId = node->parentId;
                    continue;
                }
                visibleLayerId = node->parentId;
            }
        }
        if (selectedFeatureSet.contains(id)) {
            if (toggle) {
                // Only the set changes here. The list is filtered once after the loop, which
                // avoids searching it for every id toggled off.
                selectedFeatureSet.remove(id);
                toggledOff = true;
            }
            continue;
        }
        selectedFeatureList.append(id);
        selectedFeatureSet.insert(id);
    }
    if (toggledOff) {
        selectedFeatureList.removeIf([this](const QString &id) { return !selectedFeatureSet.contains(id); });
    }
    invalidateSelectionStats();

    // With a kept layer, the selected node returns to that layer unless it is itself one of the
    // selected features.
    if (!keptLayerId.isEmpty()) {
        if (!selectedFeatureSet.contains(selectedNodeId) && lookupNode(keptLayerId)) {
            selectedNodeId = keptLayerId;
            applyToolFallback();
        }
    } else if (selectedFeatureList.isEmpty()) {
        // Nothing is selected any more, so a selected feature node gives way to its layer. Other
        // nodes stay selected.
        const SpatialNode *node = lookupNode(selectedNodeId);
        if (node && node->kind == SpatialNode::Feature)
            setSelectedId(node->parentId);
    } else if (!selectedFeatureSet.contains(selectedNodeId)) {
        if (lookupNode(selectedFeatureList.first())) {
            selectedNodeId = selectedFeatureList.first();
            applyToolFallback();
        }
    }
}

void SpatialDocument::removeSelectedFeatures()
{
    // Must happen before the nodes are removed, because the parent is read from the node itself.
    if (const SpatialNode *selected = lookupNode(selectedNodeId);
        selected && selectedFeatureSet.contains(selectedNodeId))
        selectedNodeId = selected->parentId;

    // Each layer's child list is filtered once: removing the ids one by one
    // would walk it once for every selected feature.
    QSet<QString> touchedLayers;
    for (const QString &id : std::as_const(selectedFeatureList)) {
        const SpatialNode *node = lookupNode(id);
        if (!node)
            continue;
        // The parent id is read before nodes.remove below, after which the node pointer must not
        // be used.
        touchedLayers.insert(node->parentId);
        gridIndex.remove(id);
        nodes.remove(id);
    }
    for (const QString &layerId : std::as_const(touchedLayers)) {
        // The filter asks selectedFeatureSet, so the selection can be cleared only after this
        // loop.
        if (SpatialNode *layer = editableNode(layerId))
            layer->children.removeIf([this](const QString &id) { return selectedFeatureSet.contains(id); });
    }

    if (selectedFeatureList.size() > backgroundDisposalThreshold) {
        disposeInBackground(std::exchange(selectedFeatureList, {}));
        disposeInBackground(std::exchange(selectedFeatureSet, {}));
    } else {
        selectedFeatureList.clear();
        selectedFeatureSet.clear();
    }
    invalidateSelectionStats();

    // Runs after the child lists are filtered, so that the removed features no longer count as
    // children.
    for (const QString &layerId : std::as_const(touchedLayers))
        updateCheckStates(layerId);
}

// Filled on the first read after a change, and then reused until invalidateSelectionStats is
// called. Ids without a node are left out, and source rows are gathered only for layers that have
// a source. The valid flag is set last, once both tables are complete.
void SpatialDocument::rebuildSelectionStats() const
{
    if (layerSelectionStats.valid)
        return;
    layerSelectionStats.counts.clear();
    layerSelectionStats.sourceRows.clear();
    for (const QString &id : selectedFeatureList) {
        const SpatialNode *node = lookupNode(id);
        if (!node)
            continue;
        ++layerSelectionStats.counts[node->parentId];
        const SpatialNode *layer = lookupNode(node->parentId);
        if (layer && layer->source)
            layerSelectionStats.sourceRows[node->parentId].insert(node->sourceRow);
    }
    layerSelectionStats.valid = true;
}

int SpatialDocument::layerSelectionCount(const QString &layerId) const
{
    if (!onOwnerThread())
        return 0;
    rebuildSelectionStats();
    // A layer without selected features is not in the table, and value then gives 0 without adding
    // it.
    return layerSelectionStats.counts.value(layerId);
}

// The result is empty for a layer without a source, even when features of it are selected, and
// also off the owner thread.
QSet<qint64> SpatialDocument::selectedSourceRows(const QString &layerId) const
{
    if (!onOwnerThread())
        return {};
    rebuildSelectionStats();
    return layerSelectionStats.sourceRows.value(layerId);
}

} // namespace tessary::spatial
