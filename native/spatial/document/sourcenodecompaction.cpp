#include "spatial/document/sourcenodecompaction.h"

#include "spatial/core/sourceedits.h"

namespace tessary::spatial {

namespace {

// Beyond these sizes the copy would itself stall the GUI thread; the slices
// take over.
constexpr qsizetype maxRootIds = 512;
constexpr qsizetype maxKeepIds = 2048;
constexpr qsizetype maxCopiedNodes = 512;
// Buckets only: the entries themselves are allocated as they come.
constexpr qsizetype adoptedRoom = 8192;

bool hasPendingEdits(const SpatialNode &node)
{
    return node.edits && (!node.edits->changes.isEmpty() || !node.edits->removed.isEmpty());
}

} // namespace

std::unique_ptr<CompactedSourceNodes> compactSourceNodes(
    const QStringList &rootIds, const NodeTable &nodes, const QSet<QString> &keep)
{
    if (rootIds.size() > maxRootIds || keep.size() > maxKeepIds)
        return nullptr;
    auto result = std::make_unique<CompactedSourceNodes>();
    for (const QString &rootId : rootIds) {
        const auto root = nodes.constFind(rootId);
        if (root == nodes.cend() || result->nodes.size() >= maxCopiedNodes)
            return nullptr;
        result->nodes.insert(rootId, *root);
        for (const QString &childId : root->children) {
            const auto child = nodes.constFind(childId);
            if (child == nodes.cend() || result->nodes.size() >= maxCopiedNodes || hasPendingEdits(*child))
                return nullptr;
            SpatialNode copy = *child;
            if (copy.source) {
                // Its features come back below, only those to keep.
                copy.children.clear();
                result->nodes.insert(childId, std::move(copy));
                continue;
            }
            if (result->nodes.size() + 1 + copy.children.size() > maxCopiedNodes)
                return nullptr;
            const QStringList features = copy.children;
            result->nodes.insert(childId, std::move(copy));
            for (const QString &featureId : features) {
                const auto feature = nodes.constFind(featureId);
                if (feature == nodes.cend())
                    continue;
                result->nodes.insert(featureId, *feature);
                if (feature->geometry)
                    result->gridIndex.insert(featureId, feature->bounds, false);
            }
        }
    }
    // Room for the pages browsed until the next trim: the table the trim
    // leaves would otherwise be rehashed again on each of them.
    result->adoptedNodes.reserve(adoptedRoom);
    for (const QString &id : keep) {
        const auto feature = nodes.constFind(id);
        if (feature == nodes.cend() || feature->kind != SpatialNode::Feature || feature->sourceRow <= 0)
            continue;
        const auto layer = result->nodes.find(feature->parentId);
        if (layer == result->nodes.end() || !layer->source)
            continue;
        layer->children.append(id);
        result->nodes.insert(id, *feature);
        result->adoptedNodes.insert(id, *feature);
        if (feature->geometry)
            result->gridIndex.insert(id, feature->bounds, feature->construction.isEmpty());
    }
    return result;
}

} // namespace tessary::spatial
