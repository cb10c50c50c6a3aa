// Reads of the document tree (group trees, layer-tree rows with search, the
// active nodes, visible features, feature pages, attribute columns) and the
// two tree rules the commands rely on: check-state propagation and effective
// visibility.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

namespace {

QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

constexpr int maxPageSize = 1000;

} // namespace

bool SpatialDocument::isEffectivelyVisible(const SpatialNode &node) const
{
    // Bounded by the tree's depth (group, layer, feature); a broken parent
    // link ends the walk as if the parent were missing.
    const SpatialNode *current = &node;
    for (int depth = 0; current && depth <= SpatialNode::Feature; ++depth) {
        if (!current->visible)
            return false;
        current = current->parentId.isEmpty() ? nullptr : lookupNode(current->parentId);
    }
    return true;
}

void SpatialDocument::updateCheckStates(const QString &id)
{
    QString currentId = id;
    for (int depth = 0; depth <= SpatialNode::Feature; ++depth) {
        SpatialNode *node = editableNode(currentId);
        if (!node)
            return;
        if (node->kind != SpatialNode::Feature && !node->children.isEmpty()) {
            bool allChecked = true;
            bool allUnchecked = true;
            for (const QString &childId : std::as_const(node->children)) {
                const SpatialNode *child = lookupNode(childId);
                const int state = child ? child->checkState : SpatialNode::Unchecked;
                allChecked = allChecked && state == SpatialNode::Checked;
                allUnchecked = allUnchecked && state == SpatialNode::Unchecked;
            }
            node->checkState = allChecked ? SpatialNode::Checked
                : allUnchecked            ? SpatialNode::Unchecked
                                          : SpatialNode::PartiallyChecked;
            node->visible = !allUnchecked;
        } else {
            node->checkState = node->visible ? SpatialNode::Checked : SpatialNode::Unchecked;
        }
        if (node->parentId.isEmpty())
            return;
        currentId = node->parentId;
    }
}

QVariantList SpatialDocument::groupMaps(bool withChildren, bool withGeometry) const
{
    QVariantList list;
    if (!onOwnerThread())
        return list;
    for (const QString &groupId : groupIds) {
        if (const SpatialNode *group = lookupNode(groupId))
            list.append(nodeToMap(*group, withChildren, withGeometry));
    }
    return list;
}

QVariantList SpatialDocument::groups() const
{
    return groupMaps(true, true);
}

QVariantList SpatialDocument::groupSummaries() const
{
    return groupMaps(false, false);
}

QVariantList SpatialDocument::rows() const
{
    return filteredRows(QString());
}

QVariantList SpatialDocument::filteredRows(const QString &query) const
{
    QVariantList result;
    if (!onOwnerThread())
        return result;
    const QString q = query.trimmed();
    const bool searching = !q.isEmpty();
    const auto matches
        = [&](const SpatialNode &node) { return searching && node.name.contains(q, Qt::CaseInsensitive); };
    const auto row = [this](const SpatialNode &node, int depth) {
        return QVariantMap { { QStringLiteral("node"), nodeToMap(node, false, false) },
            { QStringLiteral("depth"), depth } };
    };

    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        const bool groupMatches = matches(*group);
        QVariantList groupRows;
        if (group->expanded || searching) {
            for (const QString &layerId : group->children) {
                const SpatialNode *layer = lookupNode(layerId);
                if (!layer)
                    continue;
                const bool layerMatches = groupMatches || matches(*layer);
                QVariantList layerRows;
                if (layer->expanded || searching) {
                    for (const QString &featureId : layer->children) {
                        const SpatialNode *feature = lookupNode(featureId);
                        if (feature && (!searching || layerMatches || matches(*feature)))
                            layerRows.append(row(*feature, 2));
                    }
                }
                if (!searching || layerMatches || !layerRows.isEmpty()) {
                    groupRows.append(row(*layer, 1));
                    groupRows.append(layerRows);
                }
            }
        }
        if (!searching || groupMatches || !groupRows.isEmpty()) {
            result.append(row(*group, 0));
            result.append(groupRows);
        }
    }
    return result;
}

QVariantList SpatialDocument::visibleFeatures() const
{
    QVariantList result;
    if (!onOwnerThread())
        return result;
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        for (const QString &layerId : group->children) {
            const SpatialNode *layer = lookupNode(layerId);
            if (!layer || !isEffectivelyVisible(*layer))
                continue;
            for (const QString &featureId : layer->children) {
                const SpatialNode *feature = lookupNode(featureId);
                if (feature && feature->visible)
                    result.append(nodeToMap(*feature, false, true));
            }
        }
    }
    return result;
}

int SpatialDocument::visibleFeatureCount() const
{
    // Off the document's thread source-backed layers are left out, as their
    // counts come from shared source records.
    const bool ownerThread = onOwnerThread();
    qint64 count = 0;
    for (const SpatialNode &node : nodes) {
        if (node.source) {
            if (ownerThread && node.visible) {
                const SpatialNode *parent = lookupNode(node.parentId);
                if (!parent || isEffectivelyVisible(*parent))
                    count += featureCountOf(node);
            }
            continue;
        }
        if (node.kind != SpatialNode::Feature || !node.visible || node.sourceRow != 0)
            continue;
        const SpatialNode *layer = lookupNode(node.parentId);
        if (layer && !layer->source && isEffectivelyVisible(*layer))
            ++count;
    }
    return int(qMin<qint64>(count, std::numeric_limits<int>::max()));
}

QVariant SpatialDocument::activeGroup() const
{
    const SpatialNode *group = onOwnerThread() ? owningGroup(selectedNodeId) : nullptr;
    return group ? QVariant(nodeToMap(*group, false, false)) : nullValue();
}

QVariant SpatialDocument::layerMapOfSelection(bool withChildren, bool withGeometry) const
{
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    return layer ? QVariant(nodeToMap(*layer, withChildren, withGeometry)) : nullValue();
}

QVariant SpatialDocument::activeLayer() const
{
    return layerMapOfSelection(true, true);
}

QVariant SpatialDocument::activeLayerSummary() const
{
    return layerMapOfSelection(false, false);
}

QVariant SpatialDocument::selection() const
{
    const SpatialNode *node = onOwnerThread() ? lookupNode(selectedNodeId) : nullptr;
    if (!node)
        return nullValue();
    return QVariantMap { { QStringLiteral("node"), nodeToMap(*node, false, true) } };
}

QVariantList SpatialDocument::attributeFeatures() const
{
    QVariantList result;
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    if (!layer)
        return result;
    result.reserve(layer->children.size());
    for (const QString &featureId : layer->children) {
        if (const SpatialNode *feature = lookupNode(featureId))
            result.append(nodeToMap(*feature, false, false));
    }
    return result;
}

QStringList SpatialDocument::attributeFields() const
{
    QStringList fields;
    const SpatialNode *layer = onOwnerThread() ? owningLayer(selectedNodeId) : nullptr;
    if (!layer)
        return fields;
    fields = layer->attributes.keys();
    QSet<QString> seen(fields.cbegin(), fields.cend());
    for (const QString &featureId : layer->children) {
        const SpatialNode *feature = lookupNode(featureId);
        if (!feature)
            continue;
        for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                fields.append(it.key());
            }
        }
    }
    return fields;
}

QVariantMap SpatialDocument::queryFeatures(const QString &layerId, int offset, int limit) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer || offset < 0 || limit < 1 || limit > maxPageSize)
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("invalid_query") } };

    const qint64 total = layer->children.size();
    const qint64 end = qMin<qint64>(qint64(offset) + limit, total);
    QVariantList items;
    for (qint64 index = offset; index < end; ++index) {
        if (const SpatialNode *feature = lookupNode(layer->children.at(index)))
            items.append(nodeToMap(*feature, false, false));
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items }, { QStringLiteral("total"), total },
        { QStringLiteral("nextOffset"), end < total ? QVariant(end) : QVariant(-1) },
        { QStringLiteral("revision"), revisionNumber } };
}

} // namespace tessary::spatial
