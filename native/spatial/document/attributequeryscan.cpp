// The scan, sort and filter of an attribute query of a layer held in the
// document, and the cache that keeps them between queries.

#include "spatial/core/variantkinds.h"
#include "spatial/document/attributequeryscan_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/attributequeryrules.h"

#include <algorithm>
#include <numeric>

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

// The options that choose and order the rows, the key of kept rows.
QVariantMap rowOptions(const QVariantMap &options)
{
    QVariantMap kept = options;
    for (const char *page : { "uniqueField", "uniqueSearch", "columns", "includeDisplayCells", "maxResponseBytes" })
        kept.remove(QString::fromLatin1(page));
    return kept;
}

// Equal texts; names taken from one source share their data, which settles
// the comparison without reading the characters.
bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool isQueryOperator(const QString &op)
{
    static const QStringList operators { QStringLiteral("contains"), QStringLiteral("equals"),
        QStringLiteral("notEquals"), QStringLiteral("greater"), QStringLiteral("less"), QStringLiteral("empty") };
    return operators.contains(op);
}

// Column types by field name: the layer's defaults, then every feature's
// values merged in child order, then the field definitions, which win.
QMap<QString, QString> resolveFieldTypes(const SpatialNode &layer, const QList<const SpatialNode *> &features)
{
    QMap<QString, QString> types;
    for (auto it = layer.attributes.cbegin(); it != layer.attributes.cend(); ++it)
        types.insert(it.key(), attributeTypeName(it.value()));
    // Each name gets a slot; a feature whose names stand where the previous
    // feature's did (the common case in a layer) finds its slots by position
    // and needs no lookup.
    QHash<QString, qsizetype> slotOf;
    QStringList slotNames;
    QStringList slotTypes;
    QStringList lastNames;
    QList<qsizetype> lastSlots;
    for (const SpatialNode *feature : features) {
        qsizetype position = 0;
        for (auto it = feature->attributes.cbegin(); it != feature->attributes.cend(); ++it, ++position) {
            qsizetype slot = -1;
            if (position < lastNames.size() && sameText(lastNames.at(position), it.key())) {
                slot = lastSlots.at(position);
            } else {
                slot = slotOf.value(it.key(), -1);
                if (slot < 0) {
                    slot = slotNames.size();
                    slotOf.insert(it.key(), slot);
                    slotNames.append(it.key());
                    slotTypes.append(types.value(it.key()));
                }
                if (position < lastNames.size()) {
                    lastNames[position] = it.key();
                    lastSlots[position] = slot;
                } else {
                    lastNames.append(it.key());
                    lastSlots.append(slot);
                }
            }
            mergeAttributeType(slotTypes[slot], attributeTypeName(it.value()));
        }
    }
    for (qsizetype slot = 0; slot < slotNames.size(); ++slot)
        types.insert(slotNames.at(slot), slotTypes.at(slot));
    for (auto it = layer.fields.cbegin(); it != layer.fields.cend(); ++it)
        types.insert(it.key(), it.value().toMap().value(QStringLiteral("type")).toString());
    return types;
}

// The positions of all `features` in the order of `sortField`, as a stable
// sort would give it, child order breaking ties. Each feature's sort cell is
// read once rather than per comparison.
std::vector<qsizetype> sortOrder(
    const QList<const SpatialNode *> &features, const QString &sortField, const QString &sortType, bool descending)
{
    const qsizetype count = features.size();
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (sortField == QLatin1String("id")) {
        std::vector<quint64> numbers(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i)
            numbers[size_t(i)] = quint64(features.at(i)->creationId);
        std::sort(order.begin(), order.end(), [&numbers, descending](qsizetype a, qsizetype b) {
            const quint64 x = numbers[size_t(a)];
            const quint64 y = numbers[size_t(b)];
            if (x != y)
                return descending ? x > y : x < y;
            return a < b;
        });
        return order;
    }
    const QString name = sortField.mid(5);
    std::vector<const QVariant *> cells(static_cast<size_t>(count), nullptr);
    for (qsizetype i = 0; i < count; ++i) {
        const QVariantMap &attributes = features.at(i)->attributes;
        const auto found = attributes.constFind(name);
        if (found != attributes.cend())
            cells[size_t(i)] = &found.value();
    }
    const bool integer = sortType == QLatin1String("Integer64");
    const bool numeric = integer || sortType == QLatin1String("Double");
    static const QVariant missing = QVariant::fromValue(nullptr);
    std::sort(order.begin(), order.end(), [&cells, integer, numeric, descending](qsizetype a, qsizetype b) {
        const QVariant *x = cells[size_t(a)];
        const QVariant *y = cells[size_t(b)];
        const int order = compareAttributeCells(x ? *x : missing, y ? *y : missing, integer, numeric);
        if (order != 0)
            return descending ? order > 0 : order < 0;
        return a < b;
    });
    return order;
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

LayerScan scanLayer(const NodeTable &nodes, const SpatialNode &layer)
{
    LayerScan scan;
    scan.layerId = layer.id;
    scan.childCount = layer.children.size();
    // Each child is looked up once: the table is large and its lookups
    // dominate a query otherwise.
    scan.features.reserve(layer.children.size());
    for (const QString &childId : layer.children) {
        if (const auto found = nodes.constFind(childId); found != nodes.cend())
            scan.features.append(&found.value());
    }
    scan.fields.append(
        QVariantMap { { QStringLiteral("key"), QStringLiteral("id") }, { QStringLiteral("name"), QStringLiteral("ID") },
            { QStringLiteral("type"), QStringLiteral("Integer64") }, { QStringLiteral("editable"), false } });
    const QMap<QString, QString> types = resolveFieldTypes(layer, scan.features);
    for (const QString &name : orderedFieldNames(types.keys(), layer.fields))
        scan.fields.append(fieldDescriptor(name, types.value(name), layer.fields.value(name).toMap()));
    for (const QVariant &entry : std::as_const(scan.fields)) {
        const QVariantMap descriptor = entry.toMap();
        const QString key = descriptor.value(QStringLiteral("key")).toString();
        scan.keys.append(key);
        scan.keyTypes.insert(key, descriptor.value(QStringLiteral("type")).toString());
    }
    return scan;
}

bool knownQueryOptions(const QVariantMap &options)
{
    return std::all_of(
        options.keyBegin(), options.keyEnd(), [](const QString &name) { return queryOptionNames().contains(name); });
}

QueryFilter parseQueryFilter(const LayerScan &scan, const QVariantMap &options)
{
    QueryFilter filter;
    filter.sortField = options.value(QStringLiteral("sortField"), QStringLiteral("id")).toString();
    filter.descending = options.value(QStringLiteral("descending")).toBool();
    filter.field = options.value(QStringLiteral("field")).toString();
    filter.op = options.value(QStringLiteral("operator"), QStringLiteral("contains")).toString();
    if ((!filter.field.isEmpty() && !scan.keyTypes.contains(filter.field)) || !scan.keyTypes.contains(filter.sortField)
        || !isQueryOperator(filter.op)) {
        filter.error = QStringLiteral("invalid_query_field_or_operator");
        return filter;
    }
    if (filter.field.isEmpty() && (filter.op == QLatin1String("greater") || filter.op == QLatin1String("less"))) {
        filter.error = QStringLiteral("condition_requires_field");
        return filter;
    }
    const QString search = options.value(QStringLiteral("search")).toString();
    filter.value
        = options.contains(QStringLiteral("value")) ? options.value(QStringLiteral("value")).toString() : search;
    filter.selectedOnly = options.value(QStringLiteral("selectedOnly")).toBool();
    filter.condition = compileCondition(options.value(QStringLiteral("expression")).toString(), scan.fields,
        options.value(QStringLiteral("ignoreFieldCase"), true).toBool());
    filter.error = filter.condition.error;
    return filter;
}

SortOrder sortOrderOf(const LayerScan &scan, const QString &sortField, bool descending)
{
    return std::make_shared<const std::vector<qsizetype>>(
        sortOrder(scan.features, sortField, scan.keyTypes.value(sortField), descending));
}

Query filterRows(const LayerScan &scan, const QueryFilter &filter, const std::vector<qsizetype> &order,
    const QSet<QString> &selection)
{
    Query query;
    query.fields = scan.fields;
    const QStringList &keys = scan.keys;
    const matchesOperator passes { filter.op, filter.value, scan.keyTypes, filter.field };
    // "contains" with an empty value holds for every text, so every feature
    // passes the operator; an empty condition keeps every feature.
    const bool everyFeaturePasses = filter.op == QLatin1String("contains") && filter.value.isEmpty();
    const bool everyFeatureMatches = !filter.condition.root;
    // Without any selection no feature needs its own look-up.
    const bool anySelected = !selection.isEmpty();
    query.total = int(scan.childCount);
    // Filtering the sorted features keeps their order.
    query.rows.reserve(scan.features.size());
    for (const qsizetype index : order) {
        const SpatialNode *feature = scan.features.at(index);
        const bool selected = anySelected && selection.contains(feature->id);
        if (selected)
            ++query.selected;
        if (filter.selectedOnly && !selected)
            continue;
        if (!everyFeaturePasses) {
            const bool kept = filter.field.isEmpty() ? std::any_of(keys.cbegin(), keys.cend(),
                                  [&](const QString &key) { return passes(attributeCellValue(*feature, key)); })
                                                     : passes(attributeCellValue(*feature, filter.field));
            if (!kept)
                continue;
        }
        if (!everyFeatureMatches
            && !filter.condition.matches([feature](const QString &key) { return attributeCellValue(*feature, key); }))
            continue;
        query.rows.append(feature);
    }
    return query;
}

AttributeQueryScans &AttributeQueryScans::of(const SpatialDocument &document)
{
    auto &cache = document.attributeQueryScans;
    if (!cache)
        cache = std::make_shared<AttributeQueryScans>();
    if (cache->stamp != document.nodes.contentStamp()) {
        cache->layers.clear();
        cache->filtered.clear();
        cache->stamp = document.nodes.contentStamp();
    }
    return *cache;
}

std::shared_ptr<LayerScan> AttributeQueryScans::keptScan(const SpatialDocument &document, const QString &layerId)
{
    QList<std::shared_ptr<LayerScan>> &layers = of(document).layers;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers.at(i)->layerId == layerId) {
            layers.move(i, layers.size() - 1);
            return layers.last();
        }
    }
    return {};
}

std::shared_ptr<LayerScan> AttributeQueryScans::scanOf(const SpatialDocument &document, const SpatialNode &layer)
{
    if (std::shared_ptr<LayerScan> kept = keptScan(document, layer.id))
        return kept;
    return adoptScan(document, std::make_shared<LayerScan>(scanLayer(document.nodes, layer)), {}, {});
}

std::shared_ptr<LayerScan> AttributeQueryScans::adoptScan(
    const SpatialDocument &document, std::shared_ptr<LayerScan> scan, const QString &orderKey, SortOrder order)
{
    if (std::shared_ptr<LayerScan> kept = keptScan(document, scan->layerId))
        scan = kept;
    else {
        QList<std::shared_ptr<LayerScan>> &layers = of(document).layers;
        if (layers.size() >= maxLayers)
            layers.removeFirst();
        layers.append(scan);
    }
    if (order && !scan->orders.contains(orderKey)) {
        if (scan->orders.size() >= maxOrdersPerLayer)
            scan->orders.clear();
        scan->orders.insert(orderKey, std::move(order));
    }
    return scan;
}

QString AttributeQueryScans::orderKey(const QString &sortField, bool descending)
{
    return sortField + (descending ? u'-' : u'+');
}

SortOrder AttributeQueryScans::orderOf(LayerScan &scan, const QString &sortField, bool descending)
{
    const QString key = orderKey(sortField, descending);
    if (const auto found = scan.orders.constFind(key); found != scan.orders.cend())
        return found.value();
    if (scan.orders.size() >= maxOrdersPerLayer)
        scan.orders.clear();
    SortOrder order = sortOrderOf(scan, sortField, descending);
    scan.orders.insert(key, order);
    return order;
}

std::shared_ptr<const Query> AttributeQueryScans::keptRows(
    const SpatialDocument &document, const QString &layerId, const QVariantMap &options)
{
    QList<Filtered> &filtered = of(document).filtered;
    const QVariantMap key = rowOptions(options);
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        const Filtered &entry = filtered.at(i);
        // Equal selections share their data and compare at once.
        if (entry.layerId == layerId && entry.options == key && entry.selection == document.selectionSetCopy()) {
            filtered.move(i, filtered.size() - 1);
            return filtered.last().query;
        }
    }
    return {};
}

void AttributeQueryScans::keepRows(const SpatialDocument &document, const QString &layerId, const QVariantMap &options,
    std::shared_ptr<const Query> query, Page page)
{
    QList<Filtered> &filtered = of(document).filtered;
    if (filtered.size() >= maxFiltered)
        filtered.removeFirst();
    filtered.append(
        { layerId, rowOptions(options), document.selectionSetCopy(), std::move(query), options, std::move(page) });
}

QVariantMap AttributeQueryScans::keptPage(
    const SpatialDocument &document, const QString &layerId, const QVariantMap &options, int offset, int limit)
{
    const std::shared_ptr<const Query> rows = keptRows(document, layerId, options);
    if (!rows)
        return {};
    // keptRows moved the entry last.
    const Filtered &entry = of(document).filtered.last();
    if (entry.page.offset != offset || entry.page.limit != limit || entry.pageOptions != options)
        return {};
    return entry.page.answer;
}

Query prepare(const SpatialDocument &document, const QString &layerId, const QVariantMap &options)
{
    Query query;
    const SpatialNode *layer = document.lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer) {
        query.error = QStringLiteral("layer_not_found");
        return query;
    }
    if (!knownQueryOptions(options)) {
        query.error = QStringLiteral("invalid_query_option");
        return query;
    }
    if (const std::shared_ptr<const Query> kept = AttributeQueryScans::keptRows(document, layerId, options))
        return *kept;

    const std::shared_ptr<LayerScan> scan = AttributeQueryScans::scanOf(document, *layer);
    const QueryFilter filter = parseQueryFilter(*scan, options);
    if (!filter.error.isEmpty()) {
        query.fields = scan->fields;
        query.error = filter.error;
        return query;
    }
    const SortOrder order = AttributeQueryScans::orderOf(*scan, filter.sortField, filter.descending);
    auto filtered = std::make_shared<const Query>(filterRows(*scan, filter, *order, document.selectionSetCopy()));
    AttributeQueryScans::keepRows(document, layerId, options, filtered, {});
    return *filtered;
}

} // namespace tessary::spatial
