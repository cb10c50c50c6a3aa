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
#include "spatial/document/attributequeryscan_p.h"
#include "spatial/document/documentsourcejobs_p.h"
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
        const QString text = isNull ? QStringLiteral("NULL") : attributeDisplayText(value);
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

// The page of `query` from `offset`, `limit` rows at most, as
// queryAttributes answers it (without "queryMs"); any thread.
QVariantMap queryPage(const Query &query, const QVariantMap &options, int offset, int limit,
    const QSet<QString> &selection, quint64 revision)
{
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
        answer.insert(QStringLiteral("revision"), revision);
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
                displayCells.insert(key, attributeDisplayText(value));
        }
        QVariantMap row { { QStringLiteral("id"), feature->id }, { QStringLiteral("number"), index + 1 },
            { QStringLiteral("cells"), cells }, { QStringLiteral("selected"), selection.contains(feature->id) } };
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
                answer.insert(QStringLiteral("revision"), revision);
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
        { QStringLiteral("revision"), revision },
    };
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
    // A page a pool thread read ahead for this very query (prepareAttributeQuery).
    QVariantMap answer = AttributeQueryScans::keptPage(*this, layerId, options, offset, limit);
    if (answer.isEmpty()) {
        const Query query = prepare(*this, layerId, options);
        if (!query.error.isEmpty()) {
            answer = failure(query.error);
            answer.insert(QStringLiteral("fields"), query.fields);
            return answer;
        }
        if (uniqueMode)
            return uniqueValues(*this, query, options);
        answer = queryPage(query, options, offset, limit, selectedFeatureSet, revision());
    } else {
        answer.insert(QStringLiteral("revision"), revision());
    }
    if (answer.value(QStringLiteral("ok")).toBool())
        answer.insert(QStringLiteral("queryMs"), double(timer.nsecsElapsed()) / 1000000.0);
    return answer;
}

namespace {

// Up to this many features a layer's rows are scanned, sorted and filtered
// within a frame's time; a larger layer is queried on a pool thread first.
constexpr qsizetype kForegroundFeatures = 5000;

// A query run on a pool thread: the scan and order it made (or was given)
// and its rows.
struct PreparedAttributeQuery
{
    std::shared_ptr<LayerScan> scan;
    SortOrder order;
    std::shared_ptr<const Query> query;
    // The page asked for with it, or empty.
    QVariantMap page;
};

} // namespace

QString SpatialDocument::prepareAttributeQuery(
    const QString &layerId, const QVariantMap &options, int offset, int limit)
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer || layer->children.size() <= kForegroundFeatures
        || !knownQueryOptions(options) || AttributeQueryScans::keptRows(*this, layerId, options))
        return {};
    std::shared_ptr<const LayerScan> scan = AttributeQueryScans::keptScan(*this, layerId);
    SortOrder order;
    if (scan) {
        // A refused query is answered at once.
        const QueryFilter filter = parseQueryFilter(*scan, options);
        if (!filter.error.isEmpty())
            return {};
        order = scan->orders.value(AttributeQueryScans::orderKey(filter.sortField, filter.descending));
    }
    const QString id = QStringLiteral("attributes-%1").arg(++attributeQueryCounter);
    const quint64 stamp = nodes.contentStamp();
    const QSet<QString> selection = selectedFeatureSet;
    const quint64 revisionThen = revisionNumber;
    const bool pageAsked = offset >= 0 && limit >= 1 && limit <= kMaxPageRows && !options.contains(QStringLiteral("uniqueField"));
    // The worker reads the nodes through its own copy of the table: a change
    // here meanwhile writes to copies of the shards it touches, and the
    // nodes the worker points to live as long as its copy.
    runSourceWork<PreparedAttributeQuery>(
        this,
        [table = nodes, layerId, options, scan, order, selection, revisionThen, pageAsked, offset, limit] {
            PreparedAttributeQuery work;
            const auto layer = table.constFind(layerId);
            work.scan = scan ? std::const_pointer_cast<LayerScan>(scan)
                             : std::make_shared<LayerScan>(scanLayer(table, layer.value()));
            const QueryFilter filter = parseQueryFilter(*work.scan, options);
            if (!filter.error.isEmpty())
                return work;
            work.order = order ? order : sortOrderOf(*work.scan, filter.sortField, filter.descending);
            work.query = std::make_shared<const Query>(filterRows(*work.scan, filter, *work.order, selection));
            if (pageAsked)
                work.page = queryPage(*work.query, options, offset, limit, selection, revisionThen);
            return work;
        },
        [this, id, stamp, selection, layerId, options, offset, limit](PreparedAttributeQuery work) {
            // Kept only while the nodes and the selection are those it read;
            // otherwise the next query of the table reads them again.
            if (stamp == nodes.contentStamp()) {
                const QString key = work.order ? AttributeQueryScans::orderKey(
                                                     options.value(QStringLiteral("sortField"), QStringLiteral("id")).toString(),
                                                     options.value(QStringLiteral("descending")).toBool())
                                               : QString();
                AttributeQueryScans::adoptScan(*this, work.scan, key, work.order);
                if (work.query && selection == selectedFeatureSet)
                    AttributeQueryScans::keepRows(*this, layerId, options, work.query, { offset, limit, work.page });
            }
            emit attributeQueryPrepared(id);
        });
    return id;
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
