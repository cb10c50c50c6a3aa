// Source features as document nodes: a feature that a request read from a
// layer's cache becomes an ordinary feature node under its layer, so that it
// can be selected, edited and styled.

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/document/sourcestate.h"
#include "spatial/document/spatialdocument.h"

#include <algorithm>

namespace tessary::spatial {

namespace {

// Above this many adopted features a trim towards `adoptionTrimLimit` is asked
// for.
constexpr qsizetype adoptionTrimThreshold = 512;
constexpr int adoptionTrimLimit = 384;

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
    // The trim of adopted features that nobody uses any more arrives with its
    // own slices; until then adopted features stay until the content is
    // replaced.
    Q_UNUSED(limit)
    Q_UNUSED(keep)
}

} // namespace tessary::spatial
