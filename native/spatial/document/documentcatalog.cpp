// The catalogues of attribute templates and business table definitions, and
// the business records of features: the document's side of the commands
// (checks in spatial/attributes, lists stored here) and the reads the
// template manager, the business dialogs and the assistant call.

#include "spatial/attributes/businessrecords.h"
#include "spatial/attributes/attributetemplates.h"
#include "spatial/attributes/templatecatalog.h"
#include "spatial/commands/resourceentries.h"
#include "spatial/document/spatialdocument.h"

#include <QTimer>
#include <algorithm>

namespace tessary::spatial {

namespace {

// Commands on the template catalogues and on business records are checked against the current
// lists, and the changed lists are stored as a whole. Catalogue commands go through
// applyCatalogCommand, which works on the shared resources; record commands go through
// applyBusinessCommand, which finds a feature, its layer and the attached table before it acts.
// New record lists end in storeBusinessRecords, which gives missing ids. With validateOnly, record
// and attach commands stop before writing and mostly answer with a normal form of their arguments.
// The read methods answer on the owner thread alone and return copies.
const QString recordPrefix = QStringLiteral("business-record");

// Sets the code and returns an invalid QVariant, so a failed check is a single return statement.
QVariant fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return {};
}

} // namespace

// runCatalogCommand works out the new lists by kind and puts them in changed. They reach resources
// below, after it has finished without an error, so a failed command leaves the catalogues as they
// were.
QVariant SpatialDocument::applyCatalogCommand(
    const QString &name, const QVariantMap &arguments, QString &error, bool validateOnly)
{
    QHash<QString, QVariantList> changed;
    const QVariant value = runCatalogCommand(
        resources, name, arguments, validateOnly, [this](const QString &kind) { return nextId(kind); }, changed, error);
    // Success is judged by the error text, not by value.
    if (!error.isEmpty())
        return {};
    // Each entry replaces the complete list of its kind.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        resources.insert(it.key(), it.value());
    return value;
}

QVariantMap SpatialDocument::attributeTemplateDetails(const QString &id, bool business) const
{
    if (!onOwnerThread())
        return {};
    const QVariantMap entry
        = entryById(resources.value(business ? QStringLiteral("businessTables") : QStringLiteral("attributes")), id);
    // A business table is returned as stored, while an attribute template passes through
    // completeTemplateEntry first.
    return business ? entry : completeTemplateEntry(entry);
}

QVariantList SpatialDocument::attributeTemplateCategories(bool business) const
{
    if (!onOwnerThread())
        return {};
    return templateCategories(resources, business);
}

// Adds the document's revision to the page, so a caller can tell whether two pages were read from
// the same state. On a wrong thread the answer is an error map, not an empty page.
QVariantMap SpatialDocument::queryAttributeTemplates(const QVariantMap &options, int offset, int limit, bool business) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    QVariantMap page = templateCatalogIndex.query(resources, options, offset, limit, business);
    page.insert(QStringLiteral("revision"), revisionNumber);
    return page;
}

// The flag merges a burst of calls into one run: ten calls before the event loop turns lead to a
// single prepare, which sees the lists as the last change left them.
void SpatialDocument::queueCatalogPreparation()
{
    // Over 10,000 definitions the copies take some milliseconds, most of
    // them reading maps that have left the processor's caches: once per
    // burst of changes, when nothing else waits.
    if (catalogPreparationQueued)
        return;
    catalogPreparationQueued = true;
    // With this as context object, the call is dropped if the document is destroyed first. The
    // flag is cleared before preparing, so a change arriving from then on can queue another run.
    QTimer::singleShot(0, this, [this] {
        catalogPreparationQueued = false;
        templateCatalogIndex.prepare(resources);
    });
}

// Table definitions, attach and ensure are handled first because they do not name one feature's
// records. The remaining commands share the lookup in the middle and then differ in the list they
// build.
QVariant SpatialDocument::applyBusinessCommand(
    const QString &name, const QVariantMap &arguments, QString &error, bool validateOnly)
{
    if (name.startsWith(QLatin1String("spatial.business.table.")))
        return applyCatalogCommand(name, arguments, error, validateOnly);
    if (name == QLatin1String("spatial.business.attach"))
        return applyBusinessAttach(arguments, error, validateOnly);
    if (name == QLatin1String("spatial.business.records.ensure")) {
        QList<std::pair<QString, QVariantList>> pending;
        QVariantMap summary;
        // The plan covers every feature before the first list is stored, so a failure halfway
        // through planning writes nothing. The summary is the same whether or not the command is
        // carried out.
        if (!planBusinessEnsure(nodes, arguments, pending, summary, error))
            return {};
        if (!validateOnly) {
            const QString tableId = arguments.value(QStringLiteral("tableId")).toString();
            for (auto &[featureId, list] : pending)
                storeBusinessRecords(featureId, tableId, std::move(list));
        }
        return summary;
    }

    // Common start of the commands on one feature's records.
    const QString featureId = arguments.value(QStringLiteral("featureId")).toString();
    const QString tableId = arguments.value(QStringLiteral("tableId")).toString();
    const SpatialNode *feature = lookupNode(featureId);
    // An unknown feature, an id that is no feature and a table not attached to the layer all end
    // in the same empty snapshot. Past that check feature is known to be set, and the code below
    // uses it without testing again.
    const SpatialNode *layer = feature && feature->kind == SpatialNode::Feature ? lookupNode(feature->parentId) : nullptr;
    const QVariantMap snapshot = layer ? businessSnapshot(*layer, tableId) : QVariantMap();
    if (snapshot.isEmpty())
        return fail(error, "business_relation_not_found");
    const QVariantList records = feature->businessRecords.value(tableId);
    const QString id = arguments.value(QStringLiteral("id")).toString();
    qsizetype index = -1;
    // Stops at the first match. The index stays -1 both for an empty id and for one that is not
    // found; the commands below tell these apart by looking at id.
    for (qsizetype i = 0; i < records.size() && index < 0 && !id.isEmpty(); ++i) {
        if (records.at(i).toMap().value(QStringLiteral("id")).toString() == id)
            index = i;
    }

    if (name == QLatin1String("spatial.business.record.remove")) {
        if (index < 0)
            return fail(error, "business_record_not_found");
        if (validateOnly)
            return QVariantMap { { QStringLiteral("featureId"), featureId }, { QStringLiteral("tableId"), tableId },
                { QStringLiteral("id"), id } };
        QVariantList list = records;
        list.removeAt(index);
        storeBusinessRecords(featureId, tableId, std::move(list));
        return true;
    }
    if (name == QLatin1String("spatial.business.record.save")) {
        // A non-empty id has to exist already: a caller cannot create a record under an id of its
        // own choice.
        if (!id.isEmpty() && index < 0)
            return fail(error, "business_record_not_found");
        // The limit applies to new records alone, so a record in a full list can still be edited.
        if (id.isEmpty() && records.size() >= maxBusinessRecords)
            return fail(error, "business_record_limit");
        QVariantMap values;
        // The validator returns its error code as text, empty on success, and writes the accepted
        // values to the third argument. Those are stored, not the raw ones from the command.
        error = validateBusinessValues(arguments.value(QStringLiteral("values")).toMap(), snapshot, values);
        if (!error.isEmpty())
            return {};
        // Leaves before nextId is called, so a check uses up no id. For a new record the id in
        // this answer is empty.
        if (validateOnly)
            return QVariantMap { { QStringLiteral("featureId"), featureId }, { QStringLiteral("tableId"), tableId },
                { QStringLiteral("id"), id }, { QStringLiteral("values"), values } };
        QVariantList list = records;
        const QVariantMap record { { QStringLiteral("id"), id.isEmpty() ? nextId(recordPrefix) : id },
            { QStringLiteral("values"), values } };
        // An edited record keeps its place in the list, and a new one goes to the end.
        if (index >= 0)
            list[index] = record;
        else
            list.append(record);
        storeBusinessRecords(featureId, tableId, std::move(list));
        return record.value(QStringLiteral("id"));
    }
    if (name == QLatin1String("spatial.business.records.applyPage")) {
        // Replaces a window of the record list with the given page. The window starts at offset
        // and is as long as originalIds, while the page may have a different length.
        QVariantList page;
        if (!planBusinessPage(records, snapshot, arguments, page, error))
            return {};
        // The normal form compares pages, not how they were written down: an
        // offset of 0 and of 0.0, ids as a string list or a plain list.
        if (validateOnly)
            return QVariantMap { { QStringLiteral("featureId"), featureId }, { QStringLiteral("tableId"), tableId },
                { QStringLiteral("offset"), qint64(arguments.value(QStringLiteral("offset")).toDouble()) },
                { QStringLiteral("originalIds"), arguments.value(QStringLiteral("originalIds")).toStringList() },
                { QStringLiteral("records"), page } };
        const qsizetype offset = qsizetype(arguments.value(QStringLiteral("offset")).toDouble());
        const qsizetype windowSize = arguments.value(QStringLiteral("originalIds")).toList().size();
        // The three parts are the records before the window, the page, and the records after it.
        // With 10 records, offset 4, three original ids and a page of 2, records 0 to 3 and 7 to 9
        // stay around the page, 9 in all.
        QVariantList list = records.mid(0, offset);
        list.append(page);
        list.append(records.mid(offset + windowSize));
        storeBusinessRecords(featureId, tableId, std::move(list));
        return true;
    }
    // Reached after the relation check, so an unknown command for a table that is not attached
    // reports the relation first.
    error = QStringLiteral("unknown_command");
    return {};
}

// Collects the new table list in a copy and stores it once every id is found and the limit holds;
// one unknown id means that no table is attached.
QVariant SpatialDocument::applyBusinessAttach(const QVariantMap &arguments, QString &error, bool validateOnly)
{
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return fail(error, "invalid_layer");
    const QStringList tableIds = arguments.value(QStringLiteral("tableIds")).toStringList();
    // Counts the ids as given, repeats included.
    if (tableIds.isEmpty() || tableIds.size() > maxBusinessTables)
        return fail(error, "business_table_limit");
    QVariantList tables = layer->businessTables;
    const QVariantList definitions = resources.value(QStringLiteral("businessTables"));
    for (const QString &tableId : tableIds) {
        const QVariantMap definition = entryById(definitions, tableId);
        if (definition.isEmpty())
            return fail(error, "template_not_found");
        // The first test covers tables the layer already has, the second those added in this call:
        // ids a, a append a once. Attaching a table again is therefore no error. The layer gets
        // its own copy of the definition.
        if (businessSnapshot(*layer, tableId).isEmpty() && entryById(tables, tableId).isEmpty())
            tables.append(definition);
    }
    // The check above looked at the request alone; this one counts the tables already on the layer
    // too.
    if (tables.size() > maxBusinessTables)
        return fail(error, "business_table_limit");
    if (validateOnly) {
        // Repeats and order make no difference to the result, so they are removed from the normal
        // form: b, a, b and a, b both become a, b.
        QStringList ids(tableIds);
        ids.removeDuplicates();
        std::sort(ids.begin(), ids.end());
        return QVariantMap { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tableIds"), ids } };
    }
    editableNode(layerId)->businessTables = tables;
    return true;
}

// Replaces the feature's whole list for one table. The feature must exist, as the node is used
// without a test; the single-record commands look it up first.
void SpatialDocument::storeBusinessRecords(const QString &featureId, const QString &tableId, QVariantList records)
{
    // Records a command adds get their ids only now, once every check passed.
    for (QVariant &record : records) {
        QVariantMap map = record.toMap();
        // Records that have an id keep it, so a save or a page change does not break references to
        // them. The map is a copy and has to be written back into the list.
        if (map.value(QStringLiteral("id")).toString().isEmpty()) {
            map.insert(QStringLiteral("id"), nextId(recordPrefix));
            record = map;
        }
    }
    editableNode(featureId)->businessRecords.insert(tableId, records);
}

QVariantList SpatialDocument::businessTables(const QString &layerId) const
{
    if (!onOwnerThread())
        return {};
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer)
        return {};
    QVariantList tables;
    for (const QVariant &table : layer->businessTables) {
        const QVariantMap map = table.toMap();
        // Just the id and name are passed on, which keeps the field definitions out of the answer.
        tables.append(QVariantMap { { QStringLiteral("id"), map.value(QStringLiteral("id")) },
            { QStringLiteral("name"), map.value(QStringLiteral("name")) } });
    }
    return tables;
}

// Returns one page of a feature's records with the field definitions needed to show them. An
// offset or limit out of range is moved into range, not refused.
QVariantMap SpatialDocument::queryBusinessRecords(const QString &featureId, const QString &tableId, int offset, int limit) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    const SpatialNode *feature = lookupNode(featureId);
    const SpatialNode *layer = feature && feature->kind == SpatialNode::Feature ? lookupNode(feature->parentId) : nullptr;
    const QVariantMap snapshot = layer ? businessSnapshot(*layer, tableId) : QVariantMap();
    if (snapshot.isEmpty())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("business_relation_not_found") } };
    const QVariantList records = feature->businessRecords.value(tableId);
    const qsizetype count = records.size();
    limit = std::clamp(limit, 1, 100);
    // With 45 records an offset of 60 becomes 44 and gives the last record. The inner max keeps
    // the upper bound at 0 for an empty list, where count - 1 would be below the lower bound.
    const qsizetype first = std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(0, count - 1));
    QVariantList items;
    items.reserve(std::min<qsizetype>(limit, count - first));
    for (qsizetype i = first; i < count && items.size() < limit; ++i) {
        // Values are answered as text. A record whose values all are text
        // or empty already is answered as it is stored, without a copy.
        QVariantMap record = records.at(i).toMap();
        const QVariantMap values = record.value(QStringLiteral("values")).toMap();
        // Null values count as text, so they stay null in the answer and can be told from an empty
        // string.
        const auto isText = [](const QVariant &value) { return value.isNull() || value.typeId() == QMetaType::QString; };
        if (std::all_of(values.cbegin(), values.cend(), isText)) {
            items.append(record);
            continue;
        }
        QVariantMap display = values;
        // Changes a copy of the values; the stored record keeps its numbers and other types.
        for (auto it = display.begin(); it != display.end(); ++it) {
            if (!isText(it.value()))
                it.value() = QVariant(it.value().toString());
        }
        record.insert(QStringLiteral("values"), display);
        items.append(record);
    }
    QVariantList fields;
    for (const QVariant &definition : snapshot.value(QStringLiteral("fieldDefinitions")).toList()) {
        QVariantMap map = definition.toMap();
        const QVariant defaultValue = map.value(QStringLiteral("defaultValue"));
        // Defaults are turned into text like the values above. A missing or null default stays as
        // it is, so it does not appear as an empty text.
        if (defaultValue.isValid() && !defaultValue.isNull())
            map.insert(QStringLiteral("defaultValue"), defaultValue.toString());
        fields.append(map);
    }
    // With 250 records, offset 100 and limit 500, the limit becomes 100 and the next offset is
    // 200. The page from there has 50 records and reaches 250, so nextOffset is -1 and reading
    // ends.
    const qsizetype next = first + items.size();
    return { { QStringLiteral("ok"), true }, { QStringLiteral("items"), items }, { QStringLiteral("fields"), fields },
        { QStringLiteral("total"), qint64(count) }, { QStringLiteral("offset"), qint64(first) },
        { QStringLiteral("nextOffset"), next < count ? qint64(next) : qint64(-1) },
        { QStringLiteral("featureName"), feature->name }, { QStringLiteral("featureId"), featureId },
        { QStringLiteral("featureDisplayId"), QString::number(feature->creationId) },
        { QStringLiteral("revision"), revisionNumber } };
}

} // namespace tessary::spatial
