// Commands that change a whole layer: copy and paste through the layer
// clipboard, the feature names from a name source, the definition of an
// empty layer, its place among its siblings and its removal; and the label
// settings of layers and features. Every check runs before the first change.

#include "common/processconstants.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/attributefieldmigration.h"
#include "spatial/schema/fieldmigration.h"
#include "spatial/schema/layerdefinition.h"
#include "spatial/schema/namefield.h"
#include "spatial/symbols/symbolmodel.h"

#include <algorithm>

namespace tessary::spatial {

// Failure is reported through a filled error and an invalid QVariant; what a success returns
// depends on the command.
QVariant SpatialDocument::applyLayerCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    // These commands and paste are sent on before the layer lookup, because they name features or
    // a group and would fail on a missing layerId.
    if (name == QLatin1String("spatial.feature.labels") || name == QLatin1String("spatial.feature.batchLabels"))
        return applyFeatureLabels(name, arguments, error);
    if (name == QLatin1String("spatial.layer.paste"))
        return applyLayerPaste(arguments, error);

    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    const SpatialNode *found = lookupNode(layerId);
    if (!found || found->kind != SpatialNode::Layer) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    // The handlers get a copy, since they replace or remove the stored node while they still read
    // the old values from this one.
    const SpatialNode layer = *found;
    if (name == QLatin1String("spatial.layer.labels")) {
        const QVariantMap settings = arguments.value(QStringLiteral("settings")).toMap();
        error = validateLayerLabelSettings(layerId, settings);
        if (!error.isEmpty())
            return {};
        editableNode(layerId)->labels = settings;
        return true;
    }
    if (name == QLatin1String("spatial.layer.copy")) {
        QList<SpatialNode> copies { layer };
        // The clipboard holds the layer first and its features after it, in child order;
        // applyLayerPaste relies on this. A source layer is copied alone, without child ids.
        if (layer.source) {
            copies.first().children.clear();
        } else {
            for (const QString &childId : layer.children) {
                if (const SpatialNode *child = lookupNode(childId))
                    copies.append(*child);
            }
        }
        // The clipboard holds node copies rather than ids, so it can still be pasted after the
        // layer was deleted.
        layerClipboard = std::move(copies);
        return true;
    }
    if (name == QLatin1String("spatial.layer.nameField"))
        return applyLayerNameField(layer, arguments.value(QStringLiteral("nameField")).toString(), error);
    if (name == QLatin1String("spatial.layer.update"))
        return applyLayerUpdate(layer, arguments, error);
    if (name == QLatin1String("spatial.layer.move"))
        return applyLayerMove(layer, arguments.value(QStringLiteral("direction")).toString(), error);
    if (name == QLatin1String("spatial.layer.delete"))
        return applyLayerDelete(layer);
    error = QStringLiteral("unknown_command");
    return {};
}

QVariantMap SpatialDocument::layerMenuState(const QString &layerId) const
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return {};
    const bool raster = layer->source && !layer->source->raster.isEmpty();
    const SpatialNode *parent = lookupNode(layer->parentId);
    // Without a parent the list stays empty, and the checks below then switch off both moves
    // before they would call first() or last() on it.
    const QStringList siblings = parent ? parent->children : QStringList();
    // canEdit follows the same conditions as applyLayerUpdate, so change them together. Of the
    // siblings A, B and C, A can only go down, C only up and B both ways.
    return { { QStringLiteral("id"), layer->id }, { QStringLiteral("name"), layer->name },
        { QStringLiteral("fileSource"), layer->source && !raster }, { QStringLiteral("rasterSource"), raster },
        { QStringLiteral("canEdit"), !raster && featureCountOf(*layer) == 0 },
        { QStringLiteral("groupId"), layer->parentId },
        { QStringLiteral("canUp"), !siblings.isEmpty() && siblings.first() != layer->id },
        { QStringLiteral("canDown"), !siblings.isEmpty() && siblings.last() != layer->id },
        { QStringLiteral("canPaste"), !layerClipboard.isEmpty() }, { QStringLiteral("revision"), revisionNumber } };
}

QVariantMap SpatialDocument::layerNameFieldDetails(const QString &layerId) const
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *layer = lookupNode(layerId);
    // Raster layers get the empty map too, as if the layer didn't exist.
    if (!layer || layer->kind != SpatialNode::Layer || (layer->source && !layer->source->raster.isEmpty()))
        return {};
    QString error;
    // An error here doesn't empty the answer: the map is still returned, with ok set to false and
    // the error text beside it.
    const QVariantList fields = attributeFieldDescriptors(*this, layerId, error);
    return { { QStringLiteral("ok"), error.isEmpty() }, { QStringLiteral("error"), error },
        { QStringLiteral("fields"), fields }, { QStringLiteral("nameField"), layerNameSourceField(layer->fields) },
        { QStringLiteral("defaultNameExample"), defaultNameExample(GeometryType(layer->geometryType)) },
        { QStringLiteral("layer"), nodeSummary(layerId) }, { QStringLiteral("revision"), revisionNumber } };
}

// Builds the new layer and its features from the clipboard under fresh ids. The clipboard itself
// is left as it was, so the same content can be pasted again.
QVariant SpatialDocument::applyLayerPaste(const QVariantMap &arguments, QString &error)
{
    const QString groupId = arguments.value(QStringLiteral("groupId")).toString();
    const SpatialNode *group = lookupNode(groupId);
    if (!group || group->kind != SpatialNode::Group) {
        error = QStringLiteral("group_not_found");
        return {};
    }
    if (layerClipboard.isEmpty()) {
        error = QStringLiteral("empty_clipboard");
        return {};
    }
    SpatialNode layer = layerClipboard.first();
    layer.id = nextId(QStringLiteral("layer"));
    // Read after nextId has run, so keep the two lines in this order. applyLayerNameField later
    // sorts features by this value.
    layer.creationId = idCounter;
    layer.parentId = groupId;
    layer.name += QStringLiteral(" 副本");
    // The copied ids belong to the original features; the loop below fills the list with the new
    // ones.
    layer.children.clear();
    if (layer.source)
        registerSourceLayer(layer);
    // Starts at 1 because entry 0 is the layer. For a source layer the clipboard ends there and
    // the loop does nothing.
    for (qsizetype i = 1; i < layerClipboard.size(); ++i) {
        SpatialNode feature = layerClipboard.at(i);
        feature.id = nextId(QStringLiteral("feature"));
        feature.creationId = idCounter;
        feature.parentId = layer.id;
        layer.children.append(feature.id);
        // The index entry goes under the new id, and the bounds are read before the feature is
        // moved into the node table. The flag is true only for a feature that has a source row and
        // no construction.
        gridIndex.insert(feature.id, feature.bounds, feature.sourceRow != 0 && feature.construction.isEmpty());
        nodes.insert(feature.id, std::move(feature));
    }
    // Kept apart because the layer is moved away on the next line, while its id is needed down to
    // the return.
    const QString layerId = layer.id;
    nodes.insert(layerId, std::move(layer));
    SpatialNode *parent = editableNode(groupId);
    parent->children.append(layerId);
    parent->expanded = true;
    // Both calls know the layer only by its id, so they come after it is stored and listed under
    // its group.
    updateCheckStates(layerId);
    setSelectedId(layerId);
    return layerId;
}

QVariant SpatialDocument::applyLayerNameField(const SpatialNode &layer, const QString &nameSource, QString &error)
{
    AttributeFieldMigration migration;
    if (!planNameFieldMigration(layer.id, nameSource, migration, error))
        return {};
    // A layer with a source takes its own path with the same plan, and that call's result becomes
    // the result of the command.
    if (layer.source)
        return startSourceFieldMigration(layer.id, migration, error);

    // Generated names number the features in the order they were made.
    QList<const SpatialNode *> features;
    for (const QString &childId : layer.children) {
        if (const SpatialNode *child = lookupNode(childId))
            features.append(child);
    }
    // Child order can differ from creation order once layers are edited, so the numbers follow
    // creationId: children with 7, 3 and 5 are numbered 3, 1 and 2. The stable sort keeps child
    // order where two ids are equal.
    std::stable_sort(features.begin(), features.end(),
        [](const SpatialNode *a, const SpatialNode *b) { return a->creationId < b->creationId; });
    QList<std::pair<QString, QVariant>> names;
    names.reserve(features.size());
    for (qsizetype i = 0; i < features.size(); ++i) {
        QVariantMap migrated;
        QString failure;
        // The new attributes go into a separate map, so one value that can't be converted ends the
        // command before any feature has changed. The caller gets a fixed error code instead of
        // the detail in failure.
        if (!migrateFeatureAttributes(features.at(i)->attributes, migration, migrated, failure, i + 1)) {
            error = QStringLiteral("invalid_name_field_value");
            return {};
        }
        // Keeps ids and values, not node pointers, so the loop that writes them fetches each node
        // through editableNode.
        names.append({ features.at(i)->id, migrated.value(reservedNameField) });
    }

    // From here on nothing can fail. The layer receives the field definition and the default, then
    // each feature its converted value.
    SpatialNode *target = editableNode(layer.id);
    target->fields.insert(reservedNameField, migration.definitions.value(reservedNameField));
    target->attributes.insert(reservedNameField, migration.defaults.value(reservedNameField));
    for (const auto &[featureId, value] : names) {
        SpatialNode *feature = editableNode(featureId);
        feature->attributes.insert(reservedNameField, value);
        // Comes after the insert so that the refresh sees the new value.
        refreshFeatureName(*feature);
    }
    return QVariantMap { { QStringLiteral("count"), int(names.size()) }, { QStringLiteral("nameField"), nameSource } };
}

QVariant SpatialDocument::applyLayerUpdate(const SpatialNode &layer, const QVariantMap &arguments, QString &error)
{
    const bool raster = layer.source && !layer.source->raster.isEmpty();
    // The child list alone isn't enough: features of a source are counted through featureCountOf.
    // Raster layers are refused with the same code.
    if (!layer.children.isEmpty() || raster || featureCountOf(layer) != 0) {
        error = QStringLiteral("layer_not_empty");
        return {};
    }
    const QString groupId = arguments.value(QStringLiteral("groupId")).toString();
    const SpatialNode *group = lookupNode(groupId);
    if (!group || group->kind != SpatialNode::Group) {
        error = QStringLiteral("group_not_found");
        return {};
    }
    LayerDefinition definition;
    // The last check that can refuse the command; the stored layer is still untouched here.
    if (!prepareLayerDefinition(arguments, definition, error, normalizeSymbol))
        return {};

    // All changes go into a copy that replaces the stored node in one insert.
    SpatialNode updated = layer;
    updated.name = definition.name;
    // A symbol made for another geometry wouldn't fit, so a change from point to polygon drops it.
    // A style in the definition is set further down and wins; with neither, effectiveSymbolOf
    // falls back to the default.
    if (updated.geometryType != int(definition.geometryType))
        updated.style.clear();
    updated.geometryType = definition.geometryType;
    updated.fields = definition.fields;
    updated.attributes = definition.attributes;
    if (definition.hasStyle)
        updated.style = definition.style;
    // Must follow the assignment of the fields, because the labels are checked against the new
    // ones.
    resetInvalidLabels(updated);
    // An updated layer holds its features itself from now on.
    updated.source.reset();
    // The edits belong to the source that was just released, so they go with it.
    updated.edits.reset();
    updated.sourceFirstId = 0;
    const QString oldParentId = layer.parentId;
    updated.parentId = groupId;
    nodes.insert(layer.id, std::move(updated));

    // Within the same group the layer keeps its place; in another group it is added at the end.
    // The old group may be missing, while the new one was found above.
    if (groupId != oldParentId) {
        if (SpatialNode *oldParent = editableNode(oldParentId))
            oldParent->children.removeAll(layer.id);
        SpatialNode *parent = editableNode(groupId);
        parent->children.append(layer.id);
        parent->expanded = true;
        // The old group no longer lists the layer, so the call with the layer's id below wouldn't
        // reach it.
        updateCheckStates(oldParentId);
    }
    updateCheckStates(layer.id);
    setSelectedId(selectedNodeId);
    return layer.id;
}

// Only works out the positions and changes nothing. Both index and target are meant to be used
// only when it returns true.
bool SpatialDocument::layerMoveTarget(
    const SpatialNode &layer, const QString &direction, qsizetype &index, qsizetype &target, QString &error) const
{
    if (direction != QLatin1String("top") && direction != QLatin1String("up") && direction != QLatin1String("down")) {
        error = QStringLiteral("invalid_direction");
        return false;
    }
    const SpatialNode *parent = lookupNode(layer.parentId);
    if (!parent) {
        error = QStringLiteral("layer_not_found");
        return false;
    }
    index = parent->children.indexOf(layer.id);
    // In a group of three, the layer at index 2 gets 1 for "up" and 3 for "down", and 3 is refused
    // below as past the end. "top" gives 0 from every position.
    target = direction == QLatin1String("top") ? 0 : direction == QLatin1String("up") ? index - 1 : index + 1;
    if (target < 0 || target >= parent->children.size()) {
        error = QStringLiteral("layer_order_boundary");
        return false;
    }
    return true;
}

QVariant SpatialDocument::applyLayerMove(const SpatialNode &layer, const QString &direction, QString &error)
{
    qsizetype index = 0;
    qsizetype target = 0;
    if (!layerMoveTarget(layer, direction, index, target, error))
        return {};
    // "top" on a layer that is already first passes the boundary test and succeeds without a
    // change, whereas "up" on it fails.
    if (target != index)
        editableNode(layer.parentId)->children.move(index, target);
    return true;
}

QVariant SpatialDocument::applyLayerDelete(const SpatialNode &layer)
{
    // A set, because the selection list is tested against it once per selected feature.
    const QSet<QString> removed(layer.children.cbegin(), layer.children.cend());
    for (const QString &childId : layer.children) {
        // A feature is held in the grid index, the node table and the selection, so it has to
        // leave all three or a stale id would remain.
        gridIndex.remove(childId);
        nodes.remove(childId);
        selectedFeatureSet.remove(childId);
    }
    if (!removed.isEmpty() && !selectedFeatureList.isEmpty()) {
        // The set of selected features was cleaned in the loop above; the list has to match it,
        // and the statistics built on the selection are then out of date.
        selectedFeatureList.removeIf([&removed](const QString &id) { return removed.contains(id); });
        invalidateSelectionStats();
    }
    // Covers the layer itself and its children. The selection moves only after the group has
    // dropped the layer, and then to that group.
    const bool selectionInside = selectedNodeId == layer.id || removed.contains(selectedNodeId);
    nodes.remove(layer.id);
    if (SpatialNode *parent = editableNode(layer.parentId))
        parent->children.removeAll(layer.id);
    if (selectionInside)
        setSelectedId(layer.parentId);
    // The group's check state depends on the layers it still has, so it is worked out after the
    // removal.
    updateCheckStates(layer.parentId);
    return true;
}

} // namespace tessary::spatial
