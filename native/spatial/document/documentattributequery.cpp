// The attribute query of layers whose features live in the document's node
// tree: the options checked, the columns resolved from the stored values and
// the field definitions, the features filtered and sorted. Layers backed by a
// source cache are queried in the cache instead (spatial/query). Also the
// pages the document answers from such a query, the unique values of a
// column, the condition check and the schema view of a layer's fields.

#include "spatial/document/attributequery.h"

#include "common/eventbreather.h"

#include "spatial/core/compactjson.h"
#include "spatial/core/echoedinput.h"
#include "spatial/core/variantkinds.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/export/attributequeryrules.h"
#include "spatial/query/spatialcondition.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <numeric>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr int kMaxPageRows = 1000;
constexpr int kMaxColumns = 32;
constexpr int kMinBudget = 4096;
constexpr int kMaxBudget = 1048576;
constexpr qint64 kMaxBudgetCellBytes = 4096;
constexpr qint64 kFieldBudgetReserve = 1024;
constexpr int kMaxUniqueValues = 200;
constexpr int kMinimumWidth = 255;
constexpr int kUnlimitedSourceWidth = 65535;
constexpr qsizetype kMaxFieldNames = 256;

bool onDocumentThread(const SpatialDocument &document)
{
    return document.thread() == QThread::currentThread();
}

QVariantMap failure(const QString &error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } };
}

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

// What a query reads of a layer before any option acts: its features in
// child order, its columns, and the orders asked for so far.
struct LayerScan
{
    QString layerId;
    QList<const SpatialNode *> features;
    QVariantList fields;
    QStringList keys;
    QHash<QString, QString> keyTypes;
    // By sort field and direction ("attr:name" + "+" or "-").
    QHash<QString, std::shared_ptr<const std::vector<qsizetype>>> orders;
};

LayerScan scanLayer(const SpatialDocument &document, const SpatialNode &layer)
{
    LayerScan scan;
    scan.layerId = layer.id;
    // Each child is looked up once: the table is large and its lookups
    // dominate a query otherwise.
    scan.features.reserve(layer.children.size());
    for (const QString &childId : layer.children) {
        if (const SpatialNode *feature = document.lookupNode(childId))
            scan.features.append(feature);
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

} // namespace

// The attribute table pages, sorts and filters one layer again and again
// while nothing changes: its scan and sort orders are kept for a few layers
// as long as the node table's content stamp stays, which also keeps the
// feature pointers valid.
struct AttributeQueryScans
{
    static constexpr qsizetype maxLayers = 4;
    static constexpr qsizetype maxOrdersPerLayer = 4;
    quint64 stamp = 0;
    // Most recently used last.
    QList<std::shared_ptr<LayerScan>> layers;

    static std::shared_ptr<LayerScan> scanOf(const SpatialDocument &document, const SpatialNode &layer)
    {
        auto &cache = document.attributeQueryScans;
        if (!cache)
            cache = std::make_shared<AttributeQueryScans>();
        if (cache->stamp != document.nodes.contentStamp()) {
            cache->layers.clear();
            cache->stamp = document.nodes.contentStamp();
        }
        QList<std::shared_ptr<LayerScan>> &layers = cache->layers;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            if (layers.at(i)->layerId == layer.id) {
                layers.move(i, layers.size() - 1);
                return layers.last();
            }
        }
        if (layers.size() >= maxLayers)
            layers.removeFirst();
        layers.append(std::make_shared<LayerScan>(scanLayer(document, layer)));
        return layers.last();
    }

    static std::shared_ptr<const std::vector<qsizetype>> orderOf(
        LayerScan &scan, const QString &sortField, bool descending)
    {
        const QString key = sortField + (descending ? u'-' : u'+');
        if (const auto found = scan.orders.constFind(key); found != scan.orders.cend())
            return found.value();
        if (scan.orders.size() >= maxOrdersPerLayer)
            scan.orders.clear();
        auto order = std::make_shared<const std::vector<qsizetype>>(
            sortOrder(scan.features, sortField, scan.keyTypes.value(sortField), descending));
        scan.orders.insert(key, order);
        return order;
    }
};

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

    const std::shared_ptr<LayerScan> scan = AttributeQueryScans::scanOf(document, *layer);
    query.fields = scan->fields;
    const QStringList &keys = scan->keys;
    const QHash<QString, QString> &keyTypes = scan->keyTypes;

    const QString sortField = options.value(QStringLiteral("sortField"), QStringLiteral("id")).toString();
    const QString field = options.value(QStringLiteral("field")).toString();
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
    // "contains" with an empty value holds for every text, so every feature
    // passes the operator; an empty condition keeps every feature.
    const bool everyFeaturePasses = op == QLatin1String("contains") && value.isEmpty();
    const bool everyFeatureMatches = !condition.root;
    // Without any selection no feature needs its own look-up.
    const bool anySelected = document.selectedFeatureCount() > 0;
    query.total = int(layer->children.size());
    // Filtering the sorted features keeps their order.
    const std::shared_ptr<const std::vector<qsizetype>> order
        = AttributeQueryScans::orderOf(*scan, sortField, options.value(QStringLiteral("descending")).toBool());
    query.rows.reserve(scan->features.size());
    for (const qsizetype index : *order) {
        const SpatialNode *feature = scan->features.at(index);
        const bool selected = anySelected && document.isSelected(feature->id);
        if (selected)
            ++query.selected;
        if (selectedOnly && !selected)
            continue;
        if (!everyFeaturePasses) {
            const bool kept = field.isEmpty() ? std::any_of(keys.cbegin(), keys.cend(),
                                  [&](const QString &key) { return passes(attributeCellValue(*feature, key)); })
                                              : passes(attributeCellValue(*feature, field));
            if (!kept)
                continue;
        }
        if (!everyFeatureMatches
            && !condition.matches([feature](const QString &key) { return attributeCellValue(*feature, key); }))
            continue;
        query.rows.append(feature);
    }
    return query;
}

namespace {

// The distinct values of one column over the query's rows, in sorted-row
// order until 200 are found, listed by their literal.
QVariantMap uniqueValues(const SpatialDocument &document, const Query &query, const QVariantMap &options)
{
    const QString key = options.value(QStringLiteral("uniqueField")).toString();
    const bool known = std::any_of(query.fields.cbegin(), query.fields.cend(),
        [&key](const QVariant &field) { return field.toMap().value(QStringLiteral("key")).toString() == key; });
    if (!known)
        return failure(QStringLiteral("field_not_found"));
    const QString search = options.value(QStringLiteral("uniqueSearch")).toString();
    QMap<QString, QVariant> collected;
    // A layer repeats few values many times: a value met before, known by its
    // type and text, is passed over before its literal is written again.
    QSet<QString> seen;
    bool truncated = false;
    for (const SpatialNode *feature : query.rows) {
        const QVariant value = attributeCellValue(*feature, key);
        const bool isNull = !value.isValid() || value.isNull();
        const QString text = isNull ? QStringLiteral("NULL") : attributeValueText(value);
        const QString seenKey = (isNull ? QString() : QString::number(value.typeId())) + u'\x1f' + text;
        if (seen.contains(seenKey))
            continue;
        seen.insert(seenKey);
        if (!text.contains(search, Qt::CaseInsensitive))
            continue;
        const QString literal = conditionLiteral(value);
        if (collected.contains(literal))
            continue;
        if (collected.size() >= kMaxUniqueValues) {
            truncated = true;
            break;
        }
        collected.insert(literal, QVariantMap { { QStringLiteral("text"), text }, { QStringLiteral("literal"), literal } });
    }
    return { { QStringLiteral("ok"), true }, { QStringLiteral("values"), QVariantList(collected.cbegin(), collected.cend()) },
        { QStringLiteral("truncated"), truncated }, { QStringLiteral("revision"), document.revision() } };
}

// The result's columns: the descriptors named by "columns", in its order, or
// every field. Empty with `error` set when the list is refused.
QVariantList resultColumns(const Query &query, const QVariantMap &options, QString &error)
{
    if (!options.contains(QStringLiteral("columns")))
        return query.fields;
    const QStringList keys = options.value(QStringLiteral("columns")).toStringList();
    if (keys.isEmpty() || keys.size() > kMaxColumns) {
        error = QStringLiteral("invalid_attribute_columns");
        return {};
    }
    QVariantList columns;
    QSet<QString> seen;
    for (const QString &key : keys) {
        const auto found = std::find_if(query.fields.cbegin(), query.fields.cend(),
            [&key](const QVariant &field) { return field.toMap().value(QStringLiteral("key")).toString() == key; });
        if (found == query.fields.cend() || seen.contains(key)) {
            error = QStringLiteral("invalid_attribute_column:") + echoedInput(key);
            return {};
        }
        seen.insert(key);
        columns.append(*found);
    }
    return columns;
}

} // namespace

QVariantMap SpatialDocument::queryAttributes(
    const QString &layerId, const QVariantMap &options, int offset, int limit) const
{
    if (!onOwnerThread())
        return failure(QStringLiteral("wrong_thread"));
    QElapsedTimer timer;
    timer.start();
    if (offset < 0 || limit < 1 || limit > kMaxPageRows)
        return failure(QStringLiteral("invalid_page"));
    const bool uniqueMode = options.contains(QStringLiteral("uniqueField"));
    const Query query = prepare(*this, layerId, options);
    if (!query.error.isEmpty()) {
        QVariantMap answer = failure(query.error);
        answer.insert(QStringLiteral("fields"), query.fields);
        return answer;
    }
    if (uniqueMode)
        return uniqueValues(*this, query, options);

    const int rowCount = int(query.rows.size());
    const int budget = options.value(QStringLiteral("maxResponseBytes")).toInt();
    // Without a budget a page past the end shows the last page, as a table
    // scrolled beyond a shrunken result expects; the assistant, paging with a
    // budget, is told there is nothing more instead.
    int start = 0;
    if (budget >= 1)
        start = std::min(offset, rowCount);
    else if (rowCount > 0)
        start = std::min(offset, (rowCount - 1) - ((rowCount - 1) % limit));

    QString columnError;
    const QVariantList columns = resultColumns(query, options, columnError);
    if (!columnError.isEmpty())
        return failure(columnError);
    const bool includeDisplayCells = options.value(QStringLiteral("includeDisplayCells"), true).toBool();
    if (budget != 0 && (budget < kMinBudget || budget > kMaxBudget))
        return failure(QStringLiteral("invalid_response_budget"));
    qint64 used = compactJsonSize(columns) + kFieldBudgetReserve;
    if (budget != 0 && used > budget / 2) {
        QVariantMap answer = failure(QStringLiteral("attribute_fields_too_large"));
        answer.insert(QStringLiteral("message"), QStringLiteral("字段元数据超过预算，请用 columns 指定所需字段"));
        answer.insert(QStringLiteral("revision"), revision());
        return answer;
    }

    QStringList keys;
    QList<bool> integerColumn;
    for (const QVariant &column : columns) {
        const QVariantMap descriptor = column.toMap();
        keys.append(descriptor.value(QStringLiteral("key")).toString());
        integerColumn.append(descriptor.value(QStringLiteral("type")).toString() == QLatin1String("Integer64"));
    }

    QVariantList items;
    const int end = std::min(rowCount, start + limit);
    for (int index = start; index < end; ++index) {
        const SpatialNode *feature = query.rows.at(index);
        QVariantMap cells;
        QVariantMap displayCells;
        QVariantMap omittedCells;
        for (qsizetype column = 0; column < keys.size(); ++column) {
            const QString &key = keys.at(column);
            const QVariant value = attributeCellValue(*feature, key);
            const bool isNull = !value.isValid() || value.isNull();
            if (budget != 0 && value.typeId() == QMetaType::QString) {
                const qint64 bytes = value.toString().toUtf8().size();
                if (bytes > kMaxBudgetCellBytes) {
                    omittedCells.insert(key,
                        QVariantMap { { QStringLiteral("reason"), QStringLiteral("cell_too_large") },
                            { QStringLiteral("bytes"), bytes } });
                    continue;
                }
            }
            // A reader that takes no display texts gets 64-bit integers as
            // text, since JSON readers keep only 53 bits of a number.
            if (!includeDisplayCells && integerColumn.at(column) && !isNull)
                cells.insert(key, attributeValueText(value));
            else
                cells.insert(key, value);
            if (includeDisplayCells)
                displayCells.insert(key, attributeValueText(value));
        }
        QVariantMap row { { QStringLiteral("id"), feature->id }, { QStringLiteral("number"), index + 1 },
            { QStringLiteral("cells"), cells }, { QStringLiteral("selected"), selectedFeatureSet.contains(feature->id) } };
        if (includeDisplayCells)
            row.insert(QStringLiteral("displayCells"), displayCells);
        if (!omittedCells.isEmpty())
            row.insert(QStringLiteral("omittedCells"), omittedCells);
        if (budget != 0) {
            const qint64 rowBytes = compactJsonSize(row) + 1;
            if (used + rowBytes > budget) {
                if (!items.isEmpty())
                    break;
                QVariantMap answer = failure(QStringLiteral("attribute_row_too_large"));
                answer.insert(QStringLiteral("offset"), start);
                answer.insert(QStringLiteral("message"), QStringLiteral("单行超过预算，请用 columns 指定所需字段"));
                answer.insert(QStringLiteral("revision"), revision());
                return answer;
            }
            used += rowBytes;
        }
        items.append(row);
    }

    const qint64 next = qint64(start) + items.size();
    const bool hasMore = next < rowCount;
    return {
        { QStringLiteral("ok"), true },
        { QStringLiteral("items"), items },
        { QStringLiteral("fields"), columns },
        { QStringLiteral("total"), query.total },
        { QStringLiteral("filtered"), rowCount },
        { QStringLiteral("selected"), query.selected },
        { QStringLiteral("nextOffset"), hasMore ? next : qint64(-1) },
        { QStringLiteral("hasMore"), hasMore },
        { QStringLiteral("offset"), start },
        { QStringLiteral("revision"), revision() },
        { QStringLiteral("queryMs"), double(timer.nsecsElapsed()) / 1000000.0 },
    };
}

QVariantMap SpatialDocument::validateAttributeCondition(
    const QString &expression, const QVariantList &fields, bool ignoreFieldCase) const
{
    if (!onOwnerThread())
        return failure(QStringLiteral("wrong_thread"));
    const QString error = compileCondition(expression, fields, ignoreFieldCase).error;
    return { { QStringLiteral("ok"), error.isEmpty() }, { QStringLiteral("error"), error } };
}

QVariantList attributeFieldDescriptors(
    const SpatialDocument &document, const QString &layerId, QString &error, EventBreather *breather)
{
    if (!onDocumentThread(document)) {
        error = QStringLiteral("wrong_thread");
        return {};
    }
    const SpatialNode *layer = document.lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    QMap<QString, QString> types;
    QHash<QString, int> widths;
    bool fits = mergeFieldTypes(types, widths, layer->attributes);
    // The features of a source-backed layer held here are only the few the
    // map adopted; its columns come from the definitions its source wrote.
    if (fits && !layer->source) {
        // A copy of the list: events may run at a step.
        const QStringList children = layer->children;
        for (const QString &childId : children) {
            if (breather)
                breather->step();
            const SpatialNode *feature = document.lookupNode(childId);
            if (feature && !mergeFieldTypes(types, widths, feature->attributes)) {
                fits = false;
                break;
            }
        }
    }
    for (auto it = layer->fields.cbegin(); fits && it != layer->fields.cend(); ++it) {
        const QString type = it.value().toMap().value(QStringLiteral("type")).toString();
        types.insert(it.key(), type.isEmpty() ? QStringLiteral("String") : type);
        fits = types.size() <= kMaxFieldNames;
    }
    if (!fits) {
        error = QStringLiteral("invalid_layer_field_count");
        return {};
    }

    QVariantList descriptors;
    for (const QString &name : orderedFieldNames(types.keys(), layer->fields)) {
        const QVariantMap definition = layer->fields.value(name).toMap();
        const QString type = types.value(name).isEmpty() ? QStringLiteral("String") : types.value(name);
        QVariantMap descriptor { { QStringLiteral("name"), name }, { QStringLiteral("oldName"), name },
            { QStringLiteral("type"), type },
            { QStringLiteral("label"), definition.value(QStringLiteral("label"), name) } };
        const auto ownDefault = layer->attributes.constFind(name);
        if (ownDefault != layer->attributes.cend())
            descriptor.insert(QStringLiteral("defaultValue"), *ownDefault);
        else
            descriptor.insert(QStringLiteral("defaultValue"),
                definition.value(QStringLiteral("defaultValue"), QVariant::fromValue(nullptr)));
        if (type == QLatin1String("String")) {
            int length = definition.contains(QStringLiteral("length"))
                ? definition.value(QStringLiteral("length")).toInt()
                : widths.value(name, kMinimumWidth);
            if (length < 1)
                length = layer->source ? kUnlimitedSourceWidth : kMinimumWidth;
            descriptor.insert(QStringLiteral("length"), length);
        }
        if (definition.contains(QStringLiteral("precision")) && type == QLatin1String("Double"))
            descriptor.insert(QStringLiteral("precision"), definition.value(QStringLiteral("precision")));
        if (definition.contains(QStringLiteral("unit")))
            descriptor.insert(QStringLiteral("unit"), definition.value(QStringLiteral("unit")));
        descriptors.append(descriptor);
    }
    return descriptors;
}

} // namespace tessary::spatial
