/*
 * Checks and plans changes to the records that features keep per business table: planBusinessPage
 * replaces one window of a single record list, planBusinessEnsure inserts or updates a batch of
 * records in several features. Both take their field definitions from a table snapshot and bring
 * incoming values to a complete form with validateBusinessValues. The batch then finds stored
 * counterparts by comparing byte keys from businessMatchKey. The planners work on copies and hand
 * over their plan after the last check, so a failure leaves only an error code. A planned record
 * that has no stored counterpart carries an empty id.
 */
#include "spatial/attributes/businessrecords.h"

#include "spatial/schema/fielddefinition.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr qsizetype maxEnsureFeatures = 100;
constexpr qsizetype maxEnsureRecords = 100;
constexpr qsizetype maxMatchFields = 8;
// Both byte limits are measured on compact JSON: 1 MiB for the arguments of one call, 8 MiB for
// the resulting lists. The scan, result and argument limits count for the whole call, not per
// feature.
constexpr qint64 maxEnsureArgumentBytes = 1048576;
constexpr qint64 maxEnsureScan = 100000;
constexpr qint64 maxEnsureResultBytes = 8388608;
constexpr qsizetype maxPageIds = 100;
constexpr qsizetype maxPageRecords = 200;

const SpatialNode *findNode(const NodeTable &nodes, const QString &id)
{
    const auto it = nodes.constFind(id);
    return it == nodes.cend() ? nullptr : &it.value();
}

// Dates, lists and maps are refused, so a date can come in only as text. An invalid variant is
// refused as well, which is why validateBusinessValues tests for null first.
bool isRecordValueType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString fieldNameOf(const QVariant &definition)
{
    return definition.toMap().value(QStringLiteral("name")).toString();
}

// Returning false from here lets a check set its code and leave the function in one statement.
bool fail(QString &error, const QString &code)
{
    error = code;
    return false;
}

} // namespace

// Walks the definitions and not the given values, so the result has a key for every defined field.
// An empty return string means success, and `out` is written only then.
QString validateBusinessValues(const QVariantMap &values, const QVariantMap &snapshot, QVariantMap &out)
{
    QVariantMap normalized;
    QSet<QString> names;
    for (const QVariant &entry : snapshot.value(QStringLiteral("fieldDefinitions")).toList()) {
        const QVariantMap definition = entry.toMap();
        const QString name = definition.value(QStringLiteral("name")).toString();
        names.insert(name);
        // A key that is present wins even when its value is null: the default fills in for fields
        // left out, not for fields set to null.
        const QVariant value = values.contains(name) ? values.value(name) : definition.value(QStringLiteral("defaultValue"));
        if (!isNullFieldValue(value) && !isRecordValueType(value))
            return QStringLiteral("invalid_field_value:") + name;
        QVariant converted;
        if (!coerceFieldValue(isNullFieldValue(value) ? nullFieldValue() : value, definition, converted))
            return QStringLiteral("invalid_field_value:") + name;
        normalized.insert(name, converted);
    }
    // This runs after the conversions, so when one value is invalid and another name is unknown,
    // the invalid value is the one reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!names.contains(it.key()))
            return QStringLiteral("unknown_field:") + it.key();
    }
    out = normalized;
    return {};
}

// Builds the key by streaming the values in the order of `matchFields`; two keys can be compared
// only if both were made with the same list. One null among the fields makes the whole key empty,
// which the callers read as "cannot match".
QByteArray businessMatchKey(const QVariantMap &values, const QStringList &matchFields)
{
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    for (const QString &field : matchFields) {
        const QVariant value = values.value(field);
        if (isNullFieldValue(value))
            return {};
        // The type travels with the value: 1 and "1" are different keys.
        stream << value;
    }
    return key;
}

// The first table with the id is taken; an empty map means that the layer has none.
QVariantMap businessSnapshot(const SpatialNode &layer, const QString &tableId)
{
    for (const QVariant &table : layer.businessTables) {
        const QVariantMap map = table.toMap();
        if (map.value(QStringLiteral("id")).toString() == tableId)
            return map;
    }
    return {};
}

bool planBusinessPage(const QVariantList &records, const QVariantMap &snapshot, const QVariantMap &arguments,
    QVariantList &page, QString &error)
{
    const QString invalid = QStringLiteral("invalid_business_page");
    const QVariant offsetValue = arguments.value(QStringLiteral("offset"));
    const int type = offsetValue.typeId();
    const bool numeric = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong || type == QMetaType::Double;
    const double offsetNumber = offsetValue.toDouble();
    if (!numeric || !std::isfinite(offsetNumber) || offsetNumber != std::floor(offsetNumber) || offsetNumber < 0
        || offsetNumber > double(records.size()))
        return fail(error, invalid);
    const qsizetype offset = qsizetype(offsetNumber);
    const QVariant idsValue = arguments.value(QStringLiteral("originalIds"));
    QStringList originalIds;
    // A missing "originalIds", or one that is not a list, counts as an empty window: nothing is
    // replaced, and the given records are additions at the offset. Inside a list, an element that
    // is not a string is an error.
    if (idsValue.typeId() == QMetaType::QVariantList || idsValue.typeId() == QMetaType::QStringList) {
        for (const QVariant &id : idsValue.toList()) {
            if (id.typeId() != QMetaType::QString)
                return fail(error, invalid);
            originalIds.append(id.toString());
        }
    }
    const QVariantList given = arguments.value(QStringLiteral("records")).toList();
    // The window has to lie within the list: offset 4 with 2 ids reaches 6 and fails when there
    // are 5 records.
    if (originalIds.size() > maxPageIds || offset + originalIds.size() > records.size() || given.size() > maxPageRecords)
        return fail(error, invalid);
    // This is the size the list would have afterwards: 50 records with a window of 10 and 12 given
    // ones make 52.
    if (records.size() - originalIds.size() + given.size() > maxBusinessRecords)
        return fail(error, QStringLiteral("business_record_limit"));
    QHash<QString, QVariantMap> window;
    for (qsizetype i = 0; i < originalIds.size(); ++i) {
        const QVariantMap stored = records.at(offset + i).toMap();
        // The ids are compared position by position, so records that were inserted, removed or
        // moved inside the window since it was read give a conflict instead of being overwritten.
        if (stored.value(QStringLiteral("id")).toString() != originalIds.at(i))
            return fail(error, QStringLiteral("business_page_conflict"));
        window.insert(originalIds.at(i), stored);
    }
    QVariantList planned;
    QSet<QString> used;
    for (const QVariant &value : given) {
        if (value.typeId() != QMetaType::QVariantMap)
            return fail(error, invalid);
        const QVariantMap record = value.toMap();
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            if (it.key() != QLatin1String("id") && it.key() != QLatin1String("values"))
                return fail(error, invalid);
        }
        if ((record.contains(QStringLiteral("id")) && record.value(QStringLiteral("id")).typeId() != QMetaType::QString)
            || record.value(QStringLiteral("values")).typeId() != QMetaType::QVariantMap)
            return fail(error, invalid);
        const QString id = record.value(QStringLiteral("id")).toString();
        // A record may keep an id only if it stands in the window, and only once. Records without
        // an id are new, and any number of them may appear.
        if (!id.isEmpty() && (!window.contains(id) || used.contains(id)))
            return fail(error, QStringLiteral("business_record_not_found"));
        used.insert(id);
        // A known record starts from its stored values, so fields left out keep them: stored name
        // "A" and size 4, given size 5, become name "A" and size 5. For a new record, the fields
        // still missing get their defaults in the validation that follows.
        QVariantMap merged = window.value(id).value(QStringLiteral("values")).toMap();
        const QVariantMap values = record.value(QStringLiteral("values")).toMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            merged.insert(it.key(), it.value());
        QVariantMap normalized;
        error = validateBusinessValues(merged, snapshot, normalized);
        if (!error.isEmpty())
            return false;
        planned.append(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("values"), normalized } });
    }
    // The page follows the order of the given records. A window id that none of them repeats is
    // absent from it.
    page = std::move(planned);
    return true;
}

bool planBusinessEnsure(const NodeTable &nodes, const QVariantMap &arguments,
    QList<std::pair<QString, QVariantList>> &pending, QVariantMap &summary, QString &error)
{
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    const QString tableId = arguments.value(QStringLiteral("tableId")).toString();
    const SpatialNode *layer = findNode(nodes, layerId);
    // A missing layer, a node of another kind and a table the layer does not have all lead to the
    // empty snapshot and the same error.
    const QVariantMap snapshot = layer && layer->kind == SpatialNode::Layer ? businessSnapshot(*layer, tableId) : QVariantMap();
    if (snapshot.isEmpty())
        return fail(error, QStringLiteral("business_relation_not_found"));

    // Every bound that limits the work comes before the work.
    const QStringList featureIds = arguments.value(QStringLiteral("featureIds")).toStringList();
    const QStringList matchFields = arguments.value(QStringLiteral("matchFields")).toStringList();
    const QVariantList records = arguments.value(QStringLiteral("records")).toList();
    const QString onConflict = arguments.value(QStringLiteral("onConflict")).toString();
    // The counts come first in the condition, so a call with too many records is refused before
    // its arguments are turned into JSON to be measured.
    if (featureIds.isEmpty() || featureIds.size() > maxEnsureFeatures || matchFields.isEmpty()
        || matchFields.size() > maxMatchFields || records.isEmpty() || records.size() > maxEnsureRecords
        || (onConflict != QLatin1String("error") && onConflict != QLatin1String("skip")
            && onConflict != QLatin1String("update"))
        || QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact).size()
            > maxEnsureArgumentBytes)
        return fail(error, QStringLiteral("invalid_business_batch"));

    QSet<QString> fieldNames;
    for (const QVariant &definition : snapshot.value(QStringLiteral("fieldDefinitions")).toList())
        fieldNames.insert(fieldNameOf(definition));
    // The set drops repeats, so a smaller size than the list's means that a field was named twice.
    if (QSet<QString>(matchFields.cbegin(), matchFields.cend()).size() != matchFields.size())
        return fail(error, QStringLiteral("invalid_business_match_fields"));
    for (const QString &field : matchFields) {
        if (!fieldNames.contains(field))
            return fail(error, QStringLiteral("invalid_business_match_fields"));
    }

    // Both forms of the values are needed. An insert writes `normalized`, defaults included; an
    // update writes only the fields named in `given`, so that a default never replaces a stored
    // value.
    struct BatchRecord
    {
        QVariantMap given;
        QVariantMap normalized;
        QByteArray key;
    };
    QList<BatchRecord> batch;
    QSet<QByteArray> keys;
    for (const QVariant &value : records) {
        // The map may hold "values" and nothing else. Records of a batch are found by their match
        // fields, so an id is refused.
        const QVariantMap record = value.toMap();
        if (value.typeId() != QMetaType::QVariantMap || record.size() != 1
            || record.value(QStringLiteral("values")).typeId() != QMetaType::QVariantMap)
            return fail(error, QStringLiteral("invalid_business_batch_record"));
        const QVariantMap given = record.value(QStringLiteral("values")).toMap();
        // Tested on the given values, before defaults are filled in; otherwise a default could
        // silently become part of the key.
        for (const QString &field : matchFields) {
            if (!given.contains(field))
                return fail(error, QStringLiteral("business_match_value_required:") + field);
        }
        QVariantMap normalized;
        error = validateBusinessValues(given, snapshot, normalized);
        if (!error.isEmpty())
            return false;
        // The key is made from the converted values, so two inputs that convert to the same value
        // count as duplicates. Two records with one key would both aim at the same stored record.
        const QByteArray key = businessMatchKey(normalized, matchFields);
        if (key.isEmpty() || keys.contains(key))
            return fail(error, QStringLiteral("business_duplicate_or_null_key"));
        keys.insert(key);
        batch.append({ given, normalized, key });
    }

    QList<std::pair<QString, QVariantList>> lists;
    QVariantList items;
    qint64 scanned = 0;
    qint64 bytes = 0;
    qint64 inserted = 0, updated = 0, skipped = 0;
    QSet<QString> seen;
    for (const QString &featureId : featureIds) {
        const SpatialNode *feature = findNode(nodes, featureId);
        // A repeated id is refused as well: its second pass would start from the stored list
        // again, without the changes planned in the first.
        if (!feature || feature->kind != SpatialNode::Feature || feature->parentId != layerId || seen.contains(featureId))
            return fail(error, QStringLiteral("invalid_business_batch_target"));
        seen.insert(featureId);
        // The list is a copy, so the edits below do not reach the node. Its size is added to the
        // total before any key is computed, which keeps the scan within its bound.
        QVariantList list = feature->businessRecords.value(tableId);
        scanned += list.size();
        if (scanned > maxEnsureScan)
            return fail(error, QStringLiteral("business_batch_scan_limit"));
        QHash<QByteArray, qsizetype> stored;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QByteArray key
                = businessMatchKey(list.at(i).toMap().value(QStringLiteral("values")).toMap(), matchFields);
            // Only stored records that the batch asks for are indexed. Stored duplicates therefore
            // matter only if a record of the batch would have to choose between them.
            if (key.isEmpty() || !keys.contains(key))
                continue;
            if (stored.contains(key))
                return fail(error, QStringLiteral("business_ambiguous_match:") + featureId);
            // The index stays valid through the loop below, because new records are appended at
            // the end and updates replace in place.
            stored.insert(key, i);
        }
        qint64 featureInserted = 0, featureUpdated = 0, featureSkipped = 0;
        for (const BatchRecord &record : std::as_const(batch)) {
            const auto match = stored.constFind(record.key);
            if (match == stored.cend()) {
                // The new record is not added to `stored`; the keys of the batch are distinct, so
                // no later record could match it.
                list.append(QVariantMap { { QStringLiteral("id"), QString() }, { QStringLiteral("values"), record.normalized } });
                ++featureInserted;
                continue;
            }
            // With "error", a single match fails the whole call, including the features planned
            // before this one.
            if (onConflict == QLatin1String("error"))
                return fail(error, QStringLiteral("business_record_exists:") + featureId);
            if (onConflict == QLatin1String("skip")) {
                ++featureSkipped;
                continue;
            }
            QVariantMap storedRecord = list.at(match.value()).toMap();
            const QVariantMap old = storedRecord.value(QStringLiteral("values")).toMap();
            QVariantMap merged = old;
            // The names come from `given`, the values from `normalized`. Stored code "A" and size
            // 4, given only code "A" with a default size of 1, stays at size 4; the merge then
            // equals the old values and counts as skipped.
            for (auto it = record.given.cbegin(); it != record.given.cend(); ++it)
                merged.insert(it.key(), record.normalized.value(it.key()));
            if (merged == old) {
                ++featureSkipped;
                continue;
            }
            storedRecord.insert(QStringLiteral("values"), merged);
            list[match.value()] = storedRecord;
            ++featureUpdated;
        }
        // Checked after the merge, because only then is it known how many records were inserted
        // and how many matched.
        if (list.size() > maxBusinessRecords)
            return fail(error, QStringLiteral("business_record_limit"));
        // The whole list is measured, unchanged records included, and so are features without a
        // change. Testing after each feature stops the call before further lists are built.
        bytes += QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact).size();
        if (bytes > maxEnsureResultBytes)
            return fail(error, QStringLiteral("business_batch_memory_limit"));
        // Features without a change get no list in the plan, but they still appear in the items
        // with their counts. The list is moved away here, so nothing after this may read it.
        if (featureInserted > 0 || featureUpdated > 0)
            lists.append({ featureId, std::move(list) });
        items.append(QVariantMap { { QStringLiteral("featureId"), featureId },
            { QStringLiteral("inserted"), featureInserted }, { QStringLiteral("updated"), featureUpdated },
            { QStringLiteral("skipped"), featureSkipped } });
        inserted += featureInserted;
        updated += featureUpdated;
        skipped += featureSkipped;
    }
    // "unchanged" is read from `lists`, so the summary has to be built before the move below
    // empties it.
    summary = { { QStringLiteral("inserted"), inserted }, { QStringLiteral("updated"), updated },
        { QStringLiteral("skipped"), skipped }, { QStringLiteral("featureCount"), int(featureIds.size()) },
        { QStringLiteral("items"), items }, { QStringLiteral("unchanged"), lists.isEmpty() } };
    pending = std::move(lists);
    return true;
}

} // namespace tessary::spatial
