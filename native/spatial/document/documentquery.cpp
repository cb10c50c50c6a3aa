// The spatial query the scenes, the hit test, the snapper and the region
// selection ask for the features of a map rectangle, and the extents the map
// zooms to.

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <algorithm>
#include <tuple>

namespace tessary::spatial {

namespace {

// Up to this many selected features are added directly instead of searching
// the grid of source features.
constexpr qsizetype directSelectionLimit = 256;

// Edge-wise union: QRectF::united drops zero-sized rectangles, but a point
// feature's bounds are exactly that.
struct Extent
{
    // The zeros mean nothing while empty is true. The first add replaces them; otherwise a lone
    // point at (100, 30) would give an extent reaching back to (0, 0).
    double west = 0, south = 0, east = 0, north = 0;
    bool empty = true;

    void add(const QRectF &rect)
    {
        if (empty) {
            west = rect.left();
            east = rect.right();
            // Map y grows northward while QRectF calls its smaller y top, so top is the south
            // edge.
            south = rect.top();
            north = rect.bottom();
            empty = false;
            return;
        }
        west = std::min(west, rect.left());
        east = std::max(east, rect.right());
        south = std::min(south, rect.top());
        north = std::max(north, rect.bottom());
    }

    QVariantMap toMap(bool ok) const
    {
        return { { QStringLiteral("ok"), ok }, { QStringLiteral("west"), west }, { QStringLiteral("south"), south },
            { QStringLiteral("east"), east }, { QStringLiteral("north"), north } };
    }
};

QVariantMap extentError(const QString &code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code } };
}

// Edges count as inside. QRectF::intersects is false for a zero-sized rectangle, while here a
// point at x 5 meets a rectangle from 5 to 10, as 5 <= 10 and 5 >= 5.
bool meets(const QRectF &bounds, const QRectF &rect)
{
    return bounds.left() <= rect.right() && bounds.right() >= rect.left() && bounds.top() <= rect.bottom()
        && bounds.bottom() >= rect.top();
}

} // namespace

// Collects ids from the grid through passes, drops hidden ones and those outside the rectangle,
// and returns copies in paint order with their effective symbols filled in. A call off the owner
// thread gets an empty list.
QList<SpatialNode> SpatialDocument::query(
    const QRectF &rect, const QSet<QString> &skip, bool includeSourceFeatures, bool selectedSourceOnly) const
{
    QList<SpatialNode> result;
    if (!onOwnerThread())
        return result;

    const auto isSourceFeature = [this](const SpatialNode &node) {
        const SpatialNode *layer = lookupNode(node.parentId);
        return layer && layer->source;
    };
    const auto passes = [&](const QString &id) {
        const SpatialNode *node = lookupNode(id);
        if (skip.contains(id)) {
            if (!selectedSourceOnly)
                return false;
            // With selectedSourceOnly, skip hides just the source features without a construction;
            // other ids in it go on to the tests below.
            if (node && isSourceFeature(*node) && node->construction.isEmpty())
                return false;
        }
        // An id without a node passes here and is dropped by the lookup in the candidate loop.
        if (!node || (includeSourceFeatures && !selectedSourceOnly))
            return true;
        if (!isSourceFeature(*node))
            return true;
        if (!includeSourceFeatures)
            return false;
        if (selectedFeatureSet.contains(id))
            return true;
        return !node->construction.isEmpty();
    };

    const bool smallSelection = selectedFeatureList.size() <= directSelectionLimit;
    // The secondary part of the grid holds source rows without a construction. It is left out when
    // source features are unwanted, when up to 256 selected ones are added directly, and when skip
    // equals the selection: passes would then reject the selected rows through skip and the others
    // as unselected.
    const bool searchSecondary
        = includeSourceFeatures && (!selectedSourceOnly || (!smallSelection && skip != selectedFeatureSet));
    QSet<QString> found = gridIndex.query(rect, {}, passes, searchSecondary);
    if (includeSourceFeatures && selectedSourceOnly && smallSelection) {
        // No rectangle test yet; meets does it for these ids below. The set absorbs ids the grid
        // already returned.
        for (const QString &id : selectedFeatureList) {
            if (passes(id))
                found.insert(id);
        }
    }

    struct Candidate
    {
        SpatialNode node;
        qint64 groupOrder = 0;
        int layerPosition = 0;
        qint64 inLayerOrder = 0;
    };
    QList<Candidate> candidates;
    candidates.reserve(found.size());
    for (const QString &id : std::as_const(found)) {
        const SpatialNode *node = lookupNode(id);
        if (!node || !node->visible || !meets(node->bounds, rect))
            continue;
        const SpatialNode *layer = lookupNode(node->parentId);
        if (layer && !isEffectivelyVisible(*layer))
            continue;
        Candidate candidate { *node };
        candidate.node.style = effectiveSymbolOf(*node);
        candidate.node.symbolVisible = effectiveSymbolVisibleOf(*node);
        candidates.append(std::move(candidate));
    }

    // indexOf walks the group's children, so a layer's position is looked up once and not again
    // for each feature.
    QHash<QString, int> layerPositions;
    for (Candidate &candidate : candidates) {
        const QString &layerId = candidate.node.parentId;
        const SpatialNode *layer = lookupNode(layerId);
        if (!layerPositions.contains(layerId)) {
            const SpatialNode *group = layer ? lookupNode(layer->parentId) : nullptr;
            layerPositions.insert(layerId, group ? int(std::max<qsizetype>(group->children.indexOf(layerId), 0)) : 0);
        }
        const SpatialNode *group = owningGroup(candidate.node.id);
        candidate.groupOrder = group ? group->creationId : 0;
        candidate.layerPosition = layerPositions.value(layerId);
        // Creation numbers and list positions are different scales, but they are not mixed: the
        // sort compares layer ids before this value.
        if (layer && layer->source)
            candidate.inLayerOrder = candidate.node.creationId;
        else if (layer)
            candidate.inLayerOrder = featurePositions(*layer).value(candidate.node.id);
    }

    // Painted in list order: groups in creation order, within a group the top
    // layer last, within a layer the first-listed (or earliest created
    // source) feature last. Layer and node ids break ties so the order is
    // total.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        // Swapping a and b for layerPosition and inLayerOrder sorts these two downward and the
        // rest upward: of layers at positions 0 and 1, the one at 1 comes first and the one at 0
        // is painted over it.
        return std::forward_as_tuple(a.groupOrder, b.layerPosition, a.node.parentId, b.inLayerOrder, a.node.id)
            < std::forward_as_tuple(b.groupOrder, a.layerPosition, b.node.parentId, a.inLayerOrder, b.node.id);
    });
    result.reserve(candidates.size());
    for (Candidate &candidate : candidates)
        result.append(std::move(candidate.node));
    return result;
}

// The returned reference points into the cache, which a later call may clear or rehash, so it has
// to be used before calling again.
const QHash<QString, int> &SpatialDocument::featurePositions(const SpatialNode &layer) const
{
    // Entries of deleted layers would linger; a small bound keeps the cache
    // from growing with them.
    constexpr qsizetype maxCachedLayers = 64;
    auto it = featureOrderCache.find(layer.id);
    // The cached list shares its data with the layer's until a write to the layer's list detaches
    // it. Sharing thus proves the positions current, without any notice from editing code.
    if (it != featureOrderCache.end() && it->children.isSharedWith(layer.children))
        return it->positions;
    if (it == featureOrderCache.end()) {
        if (featureOrderCache.size() >= maxCachedLayers)
            featureOrderCache.clear();
        it = featureOrderCache.insert(layer.id, {});
    }
    it->children = layer.children;
    it->positions.clear();
    it->positions.reserve(layer.children.size());
    for (qsizetype index = 0; index < layer.children.size(); ++index) {
        // The first place counts for a repeated id: a, b, a gives a 0 and b 1.
        if (!it->positions.contains(layer.children.at(index)))
            it->positions.insert(layer.children.at(index), int(index));
    }
    return it->positions;
}

QVariantMap SpatialDocument::nodeExtent(const QString &id) const
{
    if (!onOwnerThread())
        return extentError(QStringLiteral("wrong_thread"));
    const SpatialNode *node = lookupNode(id);
    if (!node || node->kind == SpatialNode::Group)
        return extentError(QStringLiteral("invalid_extent_node"));

    Extent extent;
    if (node->sourceRow != 0 && !node->geometry) {
        extent.add(node->bounds);
        return extent.toMap(true);
    }
    if (node->source) {
        // Edits can widen the source's own extent but not narrow it.
        extent.add(node->source->extent);
        if (node->edits) {
            for (const SpatialNode &changed : node->edits->changes)
                extent.add(changed.bounds);
        }
        // When this is false, the map carries the edges as well as the error, unlike the one from
        // extentError.
        const bool ok = node->source->vertices > 0 || !node->source->raster.isEmpty() || !node->children.isEmpty();
        QVariantMap map = extent.toMap(ok);
        if (!ok)
            map.insert(QStringLiteral("error"), QStringLiteral("empty_extent"));
        return map;
    }

    const auto addWithGeometry = [&extent](const SpatialNode &feature) {
        if (feature.geometry && !feature.geometry->isEmpty())
            extent.add(feature.bounds);
    };
    if (node->kind == SpatialNode::Feature) {
        addWithGeometry(*node);
    } else {
        for (const QString &childId : node->children) {
            if (const SpatialNode *child = lookupNode(childId))
                addWithGeometry(*child);
        }
    }
    // Tests the flag, not the size, so a single point gives a valid extent of zero width and
    // height.
    if (extent.empty)
        return extentError(QStringLiteral("empty_extent"));
    return extent.toMap(true);
}

QList<SpatialNode> SpatialDocument::regionSelectionNodes(bool &valid) const
{
    // Tells an empty selection from an unfilled cache: when valid is false, the empty list says
    // nothing about what is selected.
    valid = selectedNodeCache.valid;
    return valid ? selectedNodeCache.nodes : QList<SpatialNode>();
}

} // namespace tessary::spatial
