/*
 * Turns bulk edits of one attribute field into lists of converted values for the features of a
 * layer. The three prepare functions follow one pattern: check the key and the field, find each
 * target with featureOfLayer, convert its value, and collect the writes in a local list that is
 * moved out once it is complete. validateAttributeUpdate checks a single item by rules of its own.
 * Where the layer does not define the field, the functions differ in what a value converts by:
 * fill and randomize use the type of the feature's current value, text included, while assign and
 * update leave text untyped.
 */
#include "spatial/attributes/attributewrites.h"

#include "spatial/attributes/randomattributevalue.h"
#include "spatial/core/variantkinds.h"
#include "spatial/schema/fielddefinition.h"

namespace tessary::spatial {

namespace {

// fieldNameOfKey cuts five characters off whatever it is given, which is exactly this prefix:
// "attr:width" gives "width". The two must change together, and a name cut from a key means
// something only if the key starts with the prefix.
const QString attrPrefix = QStringLiteral("attr:");

// The pointer leads into the table's own storage, so it must not be kept across a change of the
// table.
const SpatialNode *findNode(const NodeTable &nodes, const QString &id)
{
    const auto it = nodes.constFind(id);
    return it == nodes.cend() ? nullptr : &it.value();
}

// Membership is decided by the node's own parentId, not by the layer's list of children. An
// unknown id, a node of another kind and a feature of another layer all give null.
const SpatialNode *featureOfLayer(const NodeTable &nodes, const SpatialNode &layer, const QString &id)
{
    const SpatialNode *node = findNode(nodes, id);
    return node && node->kind == SpatialNode::Feature && node->parentId == layer.id ? node : nullptr;
}

// A missing value is written as the stored null, never as an invalid variant.
QVariant storedInput(const QVariant &value)
{
    return isNullFieldValue(value) ? nullFieldValue() : value;
}

} // namespace

QVariantMap fieldDefinitionForFeature(const SpatialNode &layer, const SpatialNode &feature, const QString &name)
{
    QVariantMap definition = layer.fields.value(name).toMap();
    if (!definition.isEmpty())
        return definition;
    const QString type = attributeTypeName(feature.attributes.value(name));
    // "Mixed" names no single type to convert to, so it is treated like having no type at all.
    if (type.isEmpty() || type == QLatin1String("Mixed"))
        return {};
    // The derived definition holds nothing but the type: it brings no length and no default.
    return { { QStringLiteral("type"), type } };
}

// The layer's own maps are asked first, because the search through the children costs one lookup
// for each of them when the name is unknown.
bool layerHasField(const NodeTable &nodes, const SpatialNode &layer, const QString &name)
{
    if (layer.attributes.contains(name) || layer.fields.contains(name))
        return true;
    for (const QString &childId : layer.children) {
        const SpatialNode *child = findNode(nodes, childId);
        if (child && child->attributes.contains(name))
            return true;
    }
    return false;
}

bool coerceFeatureValue(const SpatialNode &layer, const SpatialNode &feature, const QString &key,
    const QVariant &value, QVariant &out, QString &error)
{
    if (!key.startsWith(attrPrefix)) {
        error = QStringLiteral("field_not_editable");
        return false;
    }
    const QVariantMap definition = fieldDefinitionForFeature(layer, feature, fieldNameOfKey(key));
    if (!coerceFieldValue(storedInput(value), definition, out)) {
        error = QStringLiteral("invalid_field_value");
        return false;
    }
    return true;
}

bool prepareFillWrites(const NodeTable &nodes, const SpatialNode &layer, const QString &key, const QVariant &value,
    const QStringList &ids, QList<AttributeWrite> &writes, QString &error)
{
    // Clearing first means that any failure below leaves the list empty, whatever it held before
    // the call.
    writes.clear();
    if (ids.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return false;
    }
    if (!key.startsWith(attrPrefix)) {
        error = QStringLiteral("field_not_editable");
        return false;
    }
    if (!layerHasField(nodes, layer, fieldNameOfKey(key))) {
        error = QStringLiteral("field_not_found");
        return false;
    }
    QList<AttributeWrite> pending;
    pending.reserve(ids.size());
    for (const QString &id : ids) {
        // One foreign id fails the whole fill, whereas assign passes over children that are not
        // features. An id listed twice gives two equal writes.
        const SpatialNode *feature = featureOfLayer(nodes, layer, id);
        if (!feature) {
            error = QStringLiteral("feature_not_in_layer");
            return false;
        }
        QVariant converted;
        // The conversion runs once per feature because, without a layer definition, the type
        // depends on the feature: the same input may be converted to Double for one and to Boolean
        // for the next.
        if (!coerceFeatureValue(layer, *feature, key, value, converted, error))
            return false;
        pending.append({ id, key, converted });
    }
    writes = std::move(pending);
    return true;
}

bool prepareAssignWrites(const NodeTable &nodes, const SpatialNode &layer, const QString &key, const QVariant &value,
    const QSet<QString> &selected, QList<AttributeWrite> &writes, QString &error)
{
    writes.clear();
    if (!key.startsWith(attrPrefix)) {
        error = QStringLiteral("field_not_editable");
        return false;
    }
    const QString name = fieldNameOfKey(key);
    if (!layerHasField(nodes, layer, name)) {
        error = QStringLiteral("field_not_found");
        return false;
    }
    const QVariantMap layerDefinition = layer.fields.value(name).toMap();
    QList<AttributeWrite> pending;
    // Going through the children and not through `selected` gives a fixed order, which a QSet does
    // not have, and silently drops selected ids that are not among the children.
    for (const QString &childId : layer.children) {
        if (!selected.contains(childId))
            continue;
        const SpatialNode *feature = featureOfLayer(nodes, layer, childId);
        if (!feature)
            continue;
        // Each feature starts from a fresh copy, so a type taken from one feature's value does not
        // carry over to the next.
        QVariantMap definition = layerDefinition;
        if (definition.isEmpty()) {
            // Text keeps no type here: whatever the user assigns to a field
            // the layer does not define is stored as given.
            const QString type = attributeTypeName(feature->attributes.value(name));
            if (type == QLatin1String("Boolean") || type == QLatin1String("Double")
                || type == QLatin1String("Integer64"))
                definition.insert(QStringLiteral("type"), type);
        }
        QVariant converted;
        // This calls coerceFieldValue directly because coerceFeatureValue would build its own
        // definition and bring back the "String" type left out above.
        if (!coerceFieldValue(storedInput(value), definition, converted)) {
            error = QStringLiteral("invalid_field_value");
            return false;
        }
        pending.append({ childId, key, converted });
    }
    // Only the loop shows whether a selected id belongs to the layer, so a selection made up of
    // other layers' features ends here and not before the key check.
    if (pending.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return false;
    }
    writes = std::move(pending);
    return true;
}

bool prepareRandomWrites(const NodeTable &nodes, const SpatialNode &layer, const QVariantMap &arguments,
    QList<AttributeWrite> &writes, QString &error)
{
    writes.clear();
    const QString key = arguments.value(QStringLiteral("key")).toString();
    if (!key.startsWith(attrPrefix)) {
        error = QStringLiteral("field_not_editable");
        return false;
    }
    const QString name = fieldNameOfKey(key);
    if (!layerHasField(nodes, layer, name)) {
        error = QStringLiteral("field_not_found");
        return false;
    }
    const QVariantMap generator = arguments.value(QStringLiteral("generator")).toMap();
    // The check answers with an error code or an empty string, so on success this assignment also
    // clears what `error` held before.
    error = checkRandomGenerator(generator);
    if (!error.isEmpty())
        return false;
    // The engine lives outside the loop and its state runs on from one feature to the next. Which
    // feature gets which value therefore depends on the order of the children, and recreating the
    // engine inside the loop would restart the sequence for each feature.
    std::mt19937_64 engine(randomGeneratorSeed(generator));

    QList<AttributeWrite> pending;
    pending.reserve(layer.children.size());
    for (const QString &childId : layer.children) {
        const SpatialNode *feature = featureOfLayer(nodes, layer, childId);
        if (!feature)
            continue;
        const QVariantMap definition = fieldDefinitionForFeature(layer, *feature, name);
        QVariant drawn;
        if (!randomAttributeValue(generator, definition, feature->attributes.value(name), engine, drawn, error))
            return false;
        QVariant converted;
        // A drawn value takes the same conversion as a filled one, so it ends up in the type of
        // the feature's field.
        if (!coerceFeatureValue(layer, *feature, key, drawn, converted, error))
            return false;
        pending.append({ childId, key, converted });
    }
    if (pending.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return false;
    }
    writes = std::move(pending);
    return true;
}

QVariantMap validateAttributeUpdate(
    const NodeTable &nodes, const SpatialNode &layer, const QVariant &item, int index, QString &error)
{
    const QString prefix = QStringLiteral("invalid_update_item:%1:").arg(index);
    if (item.typeId() != QMetaType::QVariantMap) {
        error = prefix + QStringLiteral("expected_object");
        return {};
    }
    const QVariantMap map = item.toMap();
    static const QStringList allowed { QStringLiteral("id"), QStringLiteral("key"), QStringLiteral("value") };
    // Unknown keys are looked for before missing ones. Item 3 with "id", "key" and "val" reports
    // "invalid_update_item:3:unknown_key:val", not the missing "value".
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!allowed.contains(it.key())) {
            error = prefix + QStringLiteral("unknown_key:") + it.key();
            return {};
        }
    }
    for (const QString &name : allowed) {
        if (!map.contains(name)) {
            error = prefix + QStringLiteral("missing_key:") + name;
            return {};
        }
    }
    // The positions 0 and 1 are "id" and "key", so the order of `allowed` matters here. "value"
    // only has to be present; it may be null or of any type.
    for (const QString &name : { allowed.at(0), allowed.at(1) }) {
        const QVariant value = map.value(name);
        if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) {
            error = prefix + name + QStringLiteral("_must_be_non_empty_string");
            return {};
        }
    }
    const QString id = map.value(QStringLiteral("id")).toString();
    const QString key = map.value(QStringLiteral("key")).toString();
    const SpatialNode *feature = featureOfLayer(nodes, layer, id);
    if (!feature) {
        error = QStringLiteral("feature_not_in_layer");
        return {};
    }
    const QString name = fieldNameOfKey(key);
    // This is narrower than layerHasField: a field known only from another feature's attributes is
    // refused, since neither this feature nor the layer has it.
    if (!key.startsWith(attrPrefix)
        || !(feature->attributes.contains(name) || layer.attributes.contains(name) || layer.fields.contains(name))) {
        error = QStringLiteral("field_not_editable");
        return {};
    }
    QVariantMap definition = fieldDefinitionForFeature(layer, *feature, name);
    // Without a layer definition, a current text or null does not bind the new value to a type. A
    // feature holding "12" takes the number 5 unchanged, while one holding the number 12 has its
    // new value converted to that number's type.
    if (layer.fields.value(name).toMap().isEmpty()
        && (definition.value(QStringLiteral("type")).toString() == QLatin1String("String")
            || isNullFieldValue(feature->attributes.value(name))))
        definition.clear();
    QVariant converted;
    if (!coerceFieldValue(storedInput(map.value(QStringLiteral("value"))), definition, converted)) {
        error = QStringLiteral("invalid_field_value");
        return {};
    }
    // A successful answer has three keys, so an empty map marks failure without doubt.
    return { { QStringLiteral("id"), id }, { QStringLiteral("key"), key }, { QStringLiteral("value"), converted } };
}

} // namespace tessary::spatial
