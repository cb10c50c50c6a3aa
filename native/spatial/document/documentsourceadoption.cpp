// Source features as document nodes: a feature that a request read from a
// layer's cache becomes an ordinary feature node under its layer, so that it
// can be selected, edited and styled; a trim later drops the ones nobody uses
// (a small document's tables rebuilt on the pool, or short slices on the GUI
// thread), so the node table does not grow without
// bound while the user browses a large source.

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/document/documentsourcejobs_p.h"
#include "spatial/document/sourcenodecompaction.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/translationstate.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tessary::spatial {

namespace {

// Above this many adopted features a trim towards `adoptionTrimLimit` is asked
// for.
constexpr qsizetype adoptionTrimThreshold = 512;
constexpr int adoptionTrimLimit = 384;
// A trim slice examines at most this many entries and runs at most this long,
// so that the interface never waits on it for a frame.
constexpr int trimSliceEntries = 128;
constexpr qint64 trimSliceNs = 3'000'000;
constexpr int trimSliceDelayMs = 1;
// While a region selection or a move job runs the trim waits in these steps.
constexpr int trimBusyDelayMs = 20;
// Above this many adopted features a small document is rebuilt on the pool.
constexpr qsizetype compactionMinimum = 4096;

} // namespace

QString SpatialDocument::adoptSourceFeature(const QString &layerId, SpatialNode node, int part, QString &error)
{
    SpatialNode *layer = editableNode(layerId);
    if (!layer || !layer->source || (layer->edits && layer->edits->removed.contains(node.sourceRow))) {
        error = QStringLiteral("source_feature_removed");
        return {};
    }
    const QString id
        = node.sourceRow > 0 ? layerId + QStringLiteral("/source/") + QString::number(node.sourceRow) : node.id;
    const SpatialNode *existing = lookupNode(id);
    if (existing && existing->geometry)
        return id;
    const SpatialNode previous = existing ? *existing : SpatialNode();
    if (!node.sourceGeometry || node.sourceGeometry->parts.isEmpty()) {
        error = QStringLiteral("source_empty_geometry");
        return {};
    }

    node.id = id;
    node.parentId = layerId;
    // A row that editing added keeps the number it was created with; only
    // cache rows take theirs from the layer's block.
    if (node.sourceRow > 0)
        node.creationId = layer->sourceFirstId + node.sourceRow - 1;
    node.sourcePart = std::clamp(part, 0, int(node.sourceGeometry->parts.size()) - 1);
    node.geometry = std::make_shared<const QList<QPointF>>(node.sourceGeometry->parts.at(node.sourcePart));
    const bool previousFeature = previous.kind == SpatialNode::Feature;
    if (previousFeature) {
        // A node that lost its geometry keeps what the user gave it.
        node.name = previous.name;
        node.style = previous.style;
        node.inheritStyle = previous.inheritStyle;
        node.symbolVisible = previous.symbolVisible;
        node.attributes = previous.attributes;
        node.businessRecords = previous.businessRecords;
        node.labels = previous.labels;
    }
    node.visible = previousFeature ? previous.visible : true;
    node.checkState = node.visible ? SpatialNode::Checked : SpatialNode::Unchecked;

    nodes.insert(id, node);
    if (!layer->children.contains(id))
        layer->children.append(id);
    gridIndex.insert(id, node.bounds, node.sourceRow != 0 && node.construction.isEmpty());
    SourceState &state = ensureSourceState();
    state.adoptedFeatures.insert(id, node);
    if (layer->edits && layer->edits->changes.contains(node.sourceRow)) {
        // Other holders of the old edits (running jobs, history) keep them.
        auto edits = std::make_shared<SourceEdits>(*layer->edits);
        edits->changes.insert(node.sourceRow, node);
        layer->edits = std::move(edits);
    }
    if (state.adoptedFeatures.size() >= adoptionTrimThreshold)
        scheduleSourceNodeTrim(adoptionTrimLimit, { id });
    return id;
}

void SpatialDocument::scheduleSourceNodeTrim(int limit, const QSet<QString> &keep)
{
    if (!sourceState)
        return;
    SourceState &state = *sourceState;
    if (state.adoptedFeatures.size() <= sourceTrimThreshold(limit))
        return;
    // A request while a trim runs may only make it stricter.
    state.trimTarget = state.trimScheduled ? std::min(limit, state.trimTarget) : limit;
    state.trimKeep.unite(keep);
    if (state.trimScheduled)
        return;
    state.trimScheduled = true;
    state.compactionTried = false;
    state.trimCursor = state.adoptedFeatures.isEmpty() ? QString() : state.adoptedFeatures.cbegin().key();
    armSourceNodeTrim(trimSliceDelayMs);
}

qsizetype SpatialDocument::sourceTrimThreshold(int limit) const
{
    rebuildSelectionStats();
    qsizetype selected = 0;
    for (auto it = layerSelectionStats.sourceRows.cbegin(); it != layerSelectionStats.sourceRows.cend(); ++it)
        selected += layerSelectionStats.counts.value(it.key());
    // With many selected source features the trim leaves room for all of
    // them and some browsing besides.
    return selected < limit ? qsizetype(limit) : selected + adoptionTrimLimit;
}

void SpatialDocument::armSourceNodeTrim(int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, held = sourceState] {
        // Content replaced since: the trim of that content is over.
        if (held == sourceState)
            trimSourceNodes();
    });
}

bool SpatialDocument::sourceTrimHeld() const
{
    const QString busy = QStringLiteral("busy");
    return commandInProgress || (sourceState && sourceState->regionSelectionJob.value(busy).toBool())
        || (translationState && translationState->job.value(busy).toBool());
}

void SpatialDocument::startSourceCompaction()
{
    SourceState &state = *sourceState;
    QSet<QString> keep = state.trimKeep;
    if (!selectedNodeId.isEmpty())
        keep.insert(selectedNodeId);
    state.compactionRunning = true;
    // The copy of the node table shares its nodes until either side writes;
    // the rebuild copies the nodes it keeps on the pool, not here.
    runSourceWork<std::shared_ptr<CompactedSourceNodes>>(
        this,
        [rootIds = groupIds, table = nodes, keep] {
            return std::shared_ptr<CompactedSourceNodes>(compactSourceNodes(rootIds, table, keep));
        },
        [this, held = sourceState, stamp = nodes.contentStamp(), selected = selectedNodeId,
            keepCount = state.trimKeep.size()](std::shared_ptr<CompactedSourceNodes> compacted) {
            if (held != sourceState) {
                disposeInBackground(std::move(compacted));
                return;
            }
            SourceState &state = *held;
            state.compactionRunning = false;
            // Only a rebuild of the tables as they still are may replace
            // them: any write since, a feature selected, cut or kept since,
            // or a job that prepared its commit from the tables makes it
            // outdated.
            const bool busy = sourceTrimHeld();
            if (compacted && !busy && nodes.contentStamp() == stamp && selectedFeatureList.isEmpty()
                && clipboardCutIds.isEmpty() && selectedNodeId == selected && state.trimKeep.size() == keepCount) {
                nodes.swap(compacted->nodes);
                state.adoptedFeatures.swap(compacted->adoptedNodes);
                std::swap(gridIndex, compacted->gridIndex);
                featureSearchIndex.valid = false;
                state.trimScheduled = false;
                state.trimCursor.clear();
                disposeInBackground(std::move(compacted));
                disposeInBackground(std::exchange(state.trimKeep, {}));
                return;
            }
            state.compactionTried = !busy;
            disposeInBackground(std::move(compacted));
            armSourceNodeTrim(busy ? trimBusyDelayMs : trimSliceDelayMs);
        });
}

void SpatialDocument::trimSourceNodes()
{
    SourceState &state = *sourceState;
    if (sourceTrimHeld()) {
        // Those jobs prepared their commits from the current tables; a
        // command that lets events run (a large attribute update) holds the
        // features it is about to write.
        armSourceNodeTrim(trimBusyDelayMs);
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const qsizetype threshold = sourceTrimThreshold(state.trimTarget);
    QHash<QString, SpatialNode> &adopted = state.adoptedFeatures;

    if (state.compactionRunning)
        return; // its answer ends the trim or arms the next slice
    if (!state.compactionTried && adopted.size() > compactionMinimum && selectedFeatureList.isEmpty()
        && clipboardCutIds.isEmpty()) {
        startSourceCompaction();
        return;
    }

    auto it = adopted.find(state.trimCursor);
    if (it == adopted.end())
        it = adopted.begin();
    QHash<QString, QSet<QString>> droppedByLayer;
    QList<SpatialNode> dropped;
    int examined = 0;
    while (it != adopted.end() && adopted.size() > threshold && examined < trimSliceEntries
        && elapsed.nsecsElapsed() < trimSliceNs) {
        ++examined;
        const QString &id = it.key();
        if (id == selectedNodeId || selectedFeatureSet.contains(id) || clipboardCutIds.contains(id)
            || state.trimKeep.contains(id)) {
            ++it;
            continue;
        }
        const SpatialNode *layer = lookupNode(it->parentId);
        if (!layer || !layer->source || (layer->edits && layer->edits->changes.contains(it->sourceRow))) {
            ++it;
            continue;
        }
        droppedByLayer[it->parentId].insert(id);
        gridIndex.remove(id);
        dropped.append(nodes.take(id));
        it = adopted.erase(it);
    }
    for (auto layer = droppedByLayer.cbegin(); layer != droppedByLayer.cend(); ++layer) {
        if (SpatialNode *node = editableNode(layer.key())) {
            const QSet<QString> &ids = layer.value();
            node->children.removeIf([&ids](const QString &child) { return ids.contains(child); });
        }
    }
    if (!dropped.isEmpty()) {
        featureSearchIndex.valid = false;
        disposeInBackground(std::move(dropped));
    }
    if (it != adopted.end() && adopted.size() > threshold) {
        state.trimCursor = it.key();
        armSourceNodeTrim(trimSliceDelayMs);
        return;
    }
    state.trimScheduled = false;
    state.trimCursor.clear();
    disposeInBackground(std::exchange(state.trimKeep, {}));
}

} // namespace tessary::spatial
