// The project store's counting limits as the commands that add nodes see
// them. The store refuses to save a document beyond them (whatever saves must
// also open), so a command that would pass one is refused before it changes
// anything, with the store's own code.

#include "spatial/core/sourceedits.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/document/storedbytes_p.h"
#include "spatial/project/layerobjectwriter.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectschema.h"

#include <exception>
#include <utility>

namespace tessary::spatial {

QString SpatialDocument::storeTreeLimit(qsizetype groups, qsizetype layers) const
{
    if (groups > 0 && groupIds.size() + groups > kProjectGroupLimit)
        return QStringLiteral("project_group_limit");
    if (layers <= 0)
        return {};
    qsizetype existing = 0;
    for (const QString &groupId : groupIds) {
        if (const SpatialNode *group = lookupNode(groupId))
            existing += group->children.size();
    }
    return existing + layers > kProjectLayerLimit ? QStringLiteral("project_layer_limit") : QString();
}

QString SpatialDocument::storeFeatureLimit(const SpatialNode &layer, qsizetype features) const
{
    // A source-backed layer stores only its pending changes.
    const qsizetype stored
        = layer.source ? (layer.edits ? layer.edits->changes.size() : 0) : layer.children.size();
    const qsizetype limit = layer.source ? kSourceLayerFeatureLimit : kPlainLayerFeatureLimit;
    return stored + features > limit ? QStringLiteral("project_resident_feature_limit") : QString();
}

namespace {

// The resident bytes of a layer's own row: its style, labels and default
// attribute records. (The source record of a source-backed layer, a few
// hundred bytes, is left out.)
qint64 storedLayerBytes(const SpatialNode &layer)
{
    qint64 bytes = 0;
    for (const QVariant &record : { QVariant(layer.style), QVariant(layer.labels), QVariant(layer.attributes) }) {
        const qint64 size = projectRecordSize(record);
        if (size > kProjectRecordLimit)
            throw std::runtime_error("project_record_limit");
        bytes += size;
    }
    return bytes;
}

// What the store keeps of a node: a feature's row or a layer's row with the
// pending features of its source; 0 for anything else.
qint64 storedNodeBytes(const SpatialNode &node)
{
    if (node.kind == SpatialNode::Feature)
        return storedFeatureBytes(node);
    if (node.kind != SpatialNode::Layer)
        return 0;
    qint64 bytes = storedLayerBytes(node);
    if (node.source && node.edits)
        for (const SpatialNode &feature : node.edits->changes)
            bytes += storedFeatureBytes(feature);
    return bytes;
}

// How many resident bytes `node` adds over `before` (null for a new node).
// Only features whose stored form changed are counted again, so a layer
// whose pending features changed costs the changed ones.
qint64 addedNodeBytes(const SpatialNode &node, const SpatialNode *before)
{
    if (!before || before->kind != node.kind)
        return storedNodeBytes(node);
    if (sameProjectObject(node, *before) && node.edits == before->edits && node.style == before->style
        && node.labels == before->labels && node.attributes == before->attributes)
        return 0;
    if (node.kind == SpatialNode::Feature)
        return storedFeatureBytes(node) - storedFeatureBytes(*before);
    if (node.kind != SpatialNode::Layer)
        return 0;
    qint64 bytes = storedLayerBytes(node) - storedLayerBytes(*before);
    if (node.edits == before->edits || !node.source)
        return bytes;
    const QMap<qint64, SpatialNode> none;
    const QMap<qint64, SpatialNode> &changes = node.edits ? node.edits->changes : none;
    const QMap<qint64, SpatialNode> &previous = before->edits && before->source ? before->edits->changes : none;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const auto old = previous.constFind(it.key());
        if (old == previous.cend())
            bytes += storedFeatureBytes(*it);
        else if (!sameProjectObject(*it, *old))
            bytes += storedFeatureBytes(*it) - storedFeatureBytes(*old);
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        if (!changes.contains(it.key()))
            bytes -= storedFeatureBytes(*it);
    return bytes;
}

} // namespace

qint64 addedStoredBytes(const NodeTable &after, const NodeTable &before)
{
    qint64 added = 0;
    after.visitUnsharedShards(before, [&](const QString &, const SpatialNode *node, const SpatialNode *old) {
        if (node)
            added += addedNodeBytes(*node, old);
    });
    return added;
}

qint64 SpatialDocument::storedDocumentBytes() const
{
    qint64 bytes = 0;
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        for (const QString &layerId : group->children) {
            const SpatialNode *layer = lookupNode(layerId);
            if (!layer || layer->kind != SpatialNode::Layer)
                continue;
            bytes += storedNodeBytes(*layer);
            if (layer->source)
                continue;
            for (const QString &featureId : layer->children)
                if (const SpatialNode *feature = lookupNode(featureId))
                    bytes += storedNodeBytes(*feature);
        }
    }
    return bytes;
}

QString SpatialDocument::storeByteLimit(const NodeTable &before)
{
    try {
        // Only what the command wrote is visited: the parts of the table it
        // left alone are still shared with `before`. Removed nodes are not
        // subtracted, so the running figure stays an upper bound and a
        // deletion costs nothing here.
        // A job that prepared the new table off this thread may have counted
        // the growth there, over the same two tables.
        const StoredBytesGrowth growth = std::exchange(storedBytesGrowth, {});
        const bool counted
            = growth.before != 0 && growth.before == before.contentStamp() && growth.after == nodes.contentStamp();
        if (counted && !growth.error.isEmpty())
            return growth.error;
        const qint64 added = counted ? growth.added : addedStoredBytes(nodes, before);
        const bool known = storedBytesBound >= 0 && storedBytesStamp == before.contentStamp();
        if (!known && added <= 0) {
            // Nothing grew: the limit holds as it held before the command.
            storedBytesBound = -1;
            return {};
        }
        qint64 bound = known ? storedBytesBound + std::max<qint64>(added, 0) : -1;
        // The exact count, over every stored node, only when the bound is
        // unknown (the nodes changed outside the commands that count) or
        // would pass the limit.
        if (bound < 0 || bound > kProjectResidentByteLimit)
            bound = storedDocumentBytes();
        if (bound > kProjectResidentByteLimit)
            return QStringLiteral("project_resident_byte_limit");
        storedBytesBound = bound;
        storedBytesStamp = nodes.contentStamp();
        return {};
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace tessary::spatial
