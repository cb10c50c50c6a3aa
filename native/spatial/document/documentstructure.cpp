// Tree-structure commands: creating and deleting groups, creating layers.
// Every refusal is found before the first change, so a failed command leaves
// the document as it was (the id counter included).

#include "spatial/document/spatialdocument.h"
#include "spatial/schema/layerdefinition.h"
#include "spatial/schema/namefield.h"
#include "spatial/symbols/symbolmodel.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyGroupCreate(const QVariantMap &arguments, QString &error)
{
    const QString name = arguments.value(QStringLiteral("name")).toString().trimmed();
    if (!isStorableNodeName(name)) {
        error = QStringLiteral("invalid_name");
        return {};
    }
    // storeTreeLimit answers an empty string when one more group fits, so the assignment in the
    // condition leaves error empty on success and holds the refusal code otherwise.
    if (error = storeTreeLimit(1, 0); !error.isEmpty())
        return {};
    SpatialNode group;
    group.id = nextId(QStringLiteral("group"));
    // Reads the counter after nextId has run, so these two lines must keep their order.
    group.creationId = idCounter;
    group.name = name;
    groupIds.append(group.id);
    nodes.insert(group.id, group);
    setSelectedId(group.id);
    return group.id;
}

QVariant SpatialDocument::applyGroupDelete(const QString &id, QString &error)
{
    const SpatialNode *group = lookupNode(id);
    if (!group || group->kind != SpatialNode::Group) {
        error = QStringLiteral("group_not_found");
        return {};
    }
    // Copied because the group's node is removed below, while the list is still needed for the
    // selection test.
    const QStringList layerIds = group->children;

    // A child link that names no node is passed over, never followed.
    QStringList removal;
    for (const QString &layerId : layerIds) {
        const SpatialNode *layer = lookupNode(layerId);
        if (!layer)
            continue;
        // Each layer is followed by its own features: a layer L1 holding F1 and F2 adds L1, F1,
        // F2. The group itself is not in the list and is removed separately.
        removal.append(layerId);
        removal.append(layer->children);
    }
    const QSet<QString> removed(removal.cbegin(), removal.cend());

    for (const QString &removedId : std::as_const(removal)) {
        gridIndex.remove(removedId);
        nodes.remove(removedId);
    }
    // The selection is kept twice, as an ordered list and as a set for lookups, so removed ids
    // must leave both.
    if (!selectedFeatureList.isEmpty()) {
        selectedFeatureList.removeIf([&removed](const QString &featureId) { return removed.contains(featureId); });
        for (const QString &removedId : std::as_const(removal))
            selectedFeatureSet.remove(removedId);
    }

    // Testing layerIds as well as removed also catches a selection that names a child link without
    // a node, since such links never reach the removal list.
    const bool selectionInside
        = selectedNodeId == id || layerIds.contains(selectedNodeId) || removed.contains(selectedNodeId);
    nodes.remove(id);
    groupIds.removeAll(id);
    // Selection falls to the first remaining group, and stays empty when the deleted group was the
    // last one. groupIds must already have lost this id, or the deleted group could be chosen
    // again.
    if (selectionInside) {
        selectedNodeId.clear();
        if (!groupIds.isEmpty())
            setSelectedId(groupIds.first());
    }
    return true;
}

// Builds a detached node: it has no id, no creation number and no entry in the group's children.
// applyLayerCreate supplies those once nothing can fail any more.
SpatialNode SpatialDocument::layerNodeFromDefinition(const LayerDefinition &definition, const SpatialNode &group)
{
    SpatialNode layer;
    layer.kind = SpatialNode::Layer;
    layer.parentId = group.id;
    layer.name = definition.name;
    layer.geometryType = definition.geometryType;
    layer.fields = definition.fields;
    layer.attributes = definition.attributes;
    if (definition.hasStyle)
        layer.style = definition.style;
    // A layer made in a hidden group starts hidden and unchecked, so that it agrees with its
    // group.
    layer.visible = group.visible;
    layer.checkState = group.visible ? SpatialNode::Checked : SpatialNode::Unchecked;
    return layer;
}

QVariant SpatialDocument::applyLayerCreate(const QVariantMap &arguments, QString &error)
{
    const QString groupId = arguments.value(QStringLiteral("groupId")).toString();
    const SpatialNode *group = lookupNode(groupId);
    if (!group || group->kind != SpatialNode::Group) {
        error = QStringLiteral("group_not_found");
        return {};
    }
    LayerDefinition definition;
    // Passing normalizeSymbol in means a style in the definition can go through the same function
    // that resolveNodeStyle uses.
    if (!prepareLayerDefinition(arguments, definition, error, normalizeSymbol))
        return {};
    if (error = storeTreeLimit(0, 1); !error.isEmpty())
        return {};

    SpatialNode layer = layerNodeFromDefinition(definition, *group);
    layer.id = nextId(QStringLiteral("layer"));
    layer.creationId = idCounter;
    ensureNameField(layer.fields, layer.attributes);

    // Kept aside because the node is moved into the table on the next line.
    const QString layerId = layer.id;
    nodes.insert(layerId, std::move(layer));
    // The insertion may have moved the group's node; look it up again.
    SpatialNode *parent = editableNode(groupId);
    parent->children.append(layerId);
    parent->expanded = true;
    // Runs after the new child is linked, so that the group's check state can take it into
    // account.
    updateCheckStates(groupId);
    setSelectedId(layerId);
    return layerId;
}

} // namespace tessary::spatial
