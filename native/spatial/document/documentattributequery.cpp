// The attribute query of layers whose features live in the document's node
// tree: the options checked, the columns resolved from the stored values and
// the field definitions, the features filtered and sorted. Layers backed by a
// source cache are queried in the cache instead (spatial/query).

#include "spatial/document/attributequery_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/attributequeryrules.h"
#include "spatial/query/spatialcondition.h"

#include <QSet>
#include <algorithm>

namespace tessary::spatial {

namespace {

// `prepare` acts on the first nine; the attribute pages read the rest.
const QSet<QString> &queryOptionNames()
{
    static const QSet<QString> names { QStringLiteral("search"), QStringLiteral("field"), QStringLiteral("operator"),
        QStringLiteral("value"), QStringLiteral("sortField"), QStringLiteral("descending"),
        QStringLiteral("selectedOnly"), QStringLiteral("expression"), QStringLiteral("ignoreFieldCase"),
        QStringLiteral("uniqueField"), QStringLiteral("uniqueSearch"), QStringLiteral("columns"),
        QStringLiteral("includeDisplayCells"), QStringLiteral("maxResponseBytes") };
    return names;
}

bool isQueryOperator(const QString &op)
{
    static const QStringList operators { QStringLiteral("contains"), QStringLiteral("equals"),
        QStringLiteral("notEquals"), QStringLiteral("greater"), QStringLiteral("less"), QStringLiteral("empty") };
    return operators.contains(op);
}

// Column types by field name: the layer's defaults, then every feature's
// values merged in child order, then the field definitions, which win.
QMap<QString, QString> resolveFieldTypes(const SpatialDocument &document, const SpatialNode &layer)
{
    QMap<QString, QString> types;
    for (auto it = layer.attributes.cbegin(); it != layer.attributes.cend(); ++it)
        types.insert(it.key(), attributeTypeName(it.value()));
    for (const QString &childId : layer.children) {
        const SpatialNode *feature = document.lookupNode(childId);
        if (!feature)
            continue;
        for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it)
            mergeAttributeType(types[it.key()], attributeTypeName(it.value()));
    }
    for (auto it = layer.fields.cbegin(); it != layer.fields.cend(); ++it)
        types.insert(it.key(), it.value().toMap().value(QStringLiteral("type")).toString());
    return types;
}

QVariantMap fieldDescriptor(const QString &name, const QString &type, const QVariantMap &definition)
{
    QVariantMap descriptor = definition;
    descriptor.insert(QStringLiteral("key"), QStringLiteral("attr:") + name);
    descriptor.insert(QStringLiteral("name"), name);
    descriptor.insert(QStringLiteral("displayName"), name == QLatin1String("KVR_NAME") ? QStringLiteral("名称") : name);
    descriptor.insert(QStringLiteral("type"), type.isEmpty() ? QStringLiteral("String") : type);
    descriptor.insert(QStringLiteral("editable"), true);
    return descriptor;
}

} // namespace

Query prepare(const SpatialDocument &document, const QString &layerId, const QVariantMap &options)
{
    Query query;
    const SpatialNode *layer = document.lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer) {
        query.error = QStringLiteral("layer_not_found");
        return query;
    }
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (!queryOptionNames().contains(it.key())) {
            query.error = QStringLiteral("invalid_query_option");
            return query;
        }
    }

    query.fields.append(
        QVariantMap { { QStringLiteral("key"), QStringLiteral("id") }, { QStringLiteral("name"), QStringLiteral("ID") },
            { QStringLiteral("type"), QStringLiteral("Integer64") }, { QStringLiteral("editable"), false } });
    const QMap<QString, QString> types = resolveFieldTypes(document, *layer);
    for (const QString &name : orderedFieldNames(types.keys(), layer->fields))
        query.fields.append(fieldDescriptor(name, types.value(name), layer->fields.value(name).toMap()));

    QStringList keys;
    QHash<QString, QString> keyTypes;
    for (const QVariant &entry : std::as_const(query.fields)) {
        const QVariantMap descriptor = entry.toMap();
        const QString key = descriptor.value(QStringLiteral("key")).toString();
        keys.append(key);
        keyTypes.insert(key, descriptor.value(QStringLiteral("type")).toString());
    }

    const QString field = options.value(QStringLiteral("field")).toString();
    const QString sortField = options.value(QStringLiteral("sortField"), QStringLiteral("id")).toString();
    const QString op = options.value(QStringLiteral("operator"), QStringLiteral("contains")).toString();
    if ((!field.isEmpty() && !keyTypes.contains(field)) || !keyTypes.contains(sortField) || !isQueryOperator(op)) {
        query.error = QStringLiteral("invalid_query_field_or_operator");
        return query;
    }
    if (field.isEmpty() && (op == QLatin1String("greater") || op == QLatin1String("less"))) {
        query.error = QStringLiteral("condition_requires_field");
        return query;
    }

    const QString search = options.value(QStringLiteral("search")).toString();
    const QString value
        = options.contains(QStringLiteral("value")) ? options.value(QStringLiteral("value")).toString() : search;
    const bool selectedOnly = options.value(QStringLiteral("selectedOnly")).toBool();
    const SpatialCondition condition = compileCondition(options.value(QStringLiteral("expression")).toString(),
        query.fields, options.value(QStringLiteral("ignoreFieldCase"), true).toBool());
    if (!condition.error.isEmpty()) {
        query.error = condition.error;
        return query;
    }

    const matchesOperator passes { op, value, keyTypes, field };
    query.total = int(layer->children.size());
    for (const QString &childId : layer->children) {
        const SpatialNode *feature = document.lookupNode(childId);
        if (!feature)
            continue;
        const bool selected = document.isSelected(childId);
        if (selected)
            ++query.selected;
        if (selectedOnly && !selected)
            continue;
        const bool kept = field.isEmpty() ? std::any_of(keys.cbegin(), keys.cend(),
                              [&](const QString &key) { return passes(attributeCellValue(*feature, key)); })
                                          : passes(attributeCellValue(*feature, field));
        if (!kept || !condition.matches([feature](const QString &key) { return attributeCellValue(*feature, key); }))
            continue;
        query.rows.append(feature);
    }

    const bool descending = options.value(QStringLiteral("descending")).toBool();
    const QString sortType = keyTypes.value(sortField);
    const bool numeric = sortType == QLatin1String("Integer64") || sortType == QLatin1String("Double");
    std::stable_sort(
        query.rows.begin(), query.rows.end(), attributeRowLess { sortField, keyTypes, numeric, descending });
    return query;
}

} // namespace tessary::spatial
