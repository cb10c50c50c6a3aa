// The attribute commands of a layer ("spatial.attributes.*" but the export):
// bulk values, the selection within the layer and the field schema. The
// checks and conversions live in spatial/attributes; this file finds the
// layer, routes source-backed layers to their jobs and applies the complete
// lists those answer, so that a failing command changes nothing.

#include "spatial/attributes/attributereplace.h"
#include "spatial/attributes/attributewrites.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/rewrite/sourceattributewrite.h"
#include "spatial/rewrite/sourcerewritefile.h"

#include "common/eventbreather.h"

#include <QCoreApplication>
#include <QUuid>

namespace tessary::spatial {

namespace {

bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

// Updates above this many items publish their progress.
constexpr qsizetype largeUpdate = 1000;
// Progress goes out at each multiple of this and at the last item.
constexpr qsizetype updateReportStep = 500;
constexpr qsizetype maxUpdateItems = 100000;

// A missing mode reads as an empty string and is refused too. The command and its advance check
// both call this, so they refuse the same modes.
QString checkSelectionMode(const QVariantMap &arguments)
{
    if (!isOneOf(arguments.value(QStringLiteral("mode")).toString(), { "all", "invert", "clear" }))
        return QStringLiteral("invalid_selection_mode");
    return {};
}

// These commands find their features by themselves or from their arguments, and on a source-backed
// layer they become a source write. Assigning is left out because it works on the selection and is
// prepared the same way for either kind of layer.
bool isBulkWrite(const QString &name)
{
    return isOneOf(name,
        { "spatial.attributes.fill", "spatial.attributes.fillRange", "spatial.attributes.fillWhere",
            "spatial.attributes.randomize" });
}

} // namespace

// Publishes the progress of a large update in `attributeWriteJob` and lets
// the interface repaint for up to 2 ms. Input events stay queued until the
// command returns, so nothing the user does can act on a half-written layer.
class SpatialDocument::AttributeWriteReporter
{
public:
    // Members are initialised in the order they are declared, so m_large has to stay ahead of
    // m_jobId, which reads it.
    AttributeWriteReporter(SpatialDocument &document, qsizetype total)
        : m_document(document)
        , m_total(total)
        , m_large(total > largeUpdate)
        , m_jobId(m_large ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString())
    {
    }

    bool large() const { return m_large; }

    // An error ends the busy state whatever the number processed. Since events run before this
    // returns, callers must not keep a node pointer across a call.
    void report(const QString &phase, qsizetype processed, const QString &message, const QString &error)
    {
        if (!m_large)
            return;
        publish(error.isEmpty() && processed < m_total, processed, phase, message, error);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 2);
    }

    // Publishes the final state without running events, so the command returns right after it.
    void complete(qsizetype writes)
    {
        if (!m_large)
            return;
        publish(false, m_total, QStringLiteral("complete"), QStringLiteral("已写入 %1 项属性").arg(writes), QString());
    }

private:
    void publish(bool busy, qsizetype processed, const QString &phase, const QString &message, const QString &error)
    {
        // Whole percent, rounded down: 1500 of 4000 gives 37. The test for a total of 0 comes
        // before the division that it would break.
        const qint64 progress = phase == QLatin1String("complete") ? 100
            : m_total == 0                                          ? 100
                                                                    : qint64(processed) * 100 / qint64(m_total);
        // The state is replaced as a whole before the signal is emitted, so a slot that reads it
        // sees the values the signal stands for.
        m_document.attributeWriteJobState = QVariantMap { { QStringLiteral("id"), m_jobId },
            { QStringLiteral("busy"), busy }, { QStringLiteral("progress"), progress },
            { QStringLiteral("processed"), qint64(processed) }, { QStringLiteral("total"), qint64(m_total) },
            { QStringLiteral("phase"), phase }, { QStringLiteral("message"), message },
            { QStringLiteral("error"), error } };
        emit m_document.attributeWriteJobChanged();
    }

    SpatialDocument &m_document;
    const qsizetype m_total;
    const bool m_large;
    // Stays the same for all reports of one update, and is empty for a small update, which
    // publishes nothing.
    const QString m_jobId;
};

// Finds the layer and hands the command to its branch. A refusal sets the error and returns an
// invalid variant. The branches carried out here follow one pattern: the complete list of changes
// is prepared first, and nodes are edited only once that has succeeded.
QVariant SpatialDocument::applyAttributeCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    const SpatialNode *found = lookupNode(layerId);
    if (!found || found->kind != SpatialNode::Layer) {
        error = QStringLiteral("layer_not_found");
        return {};
    }
    // A copy: writes to the features may move the layer's node.
    const SpatialNode layer = *found;
    const bool bulk = isBulkWrite(name);
    // The children of a source-backed layer are only the features the map adopted, so filling
    // through them would miss the other rows. The source write takes over before any branch below
    // can do that.
    if (layer.source && bulk)
        return startSourceAttributeWrite(layerId, name, arguments, error);

    if (isOneOf(name, { "spatial.attributes.field.save", "spatial.attributes.field.remove" }))
        return applyFieldCommand(name, arguments, error);
    if (bulk || name == QLatin1String("spatial.attributes.assign")) {
        QList<AttributeWrite> writes;
        // The list is used only when the whole preparation succeeded, so a refused item leaves no
        // earlier one written.
        if (!prepareLayerWrites(name, layer, arguments, writes, error))
            return {};
        return applyAttributeWrites(writes);
    }
    if (name == QLatin1String("spatial.attributes.selection"))
        return applyLayerSelection(layer, arguments, error);
    if (name == QLatin1String("spatial.attributes.deleteSelected"))
        return applyDeleteSelected(layer, error);
    if (isOneOf(name, { "spatial.attributes.fields.apply", "spatial.attributes.template.replace" }))
        return applyFieldMigrationCommand(name, layer, arguments, error);
    if (name == QLatin1String("spatial.attributes.update"))
        return applyAttributeUpdate(layer, arguments, error);
    if (name == QLatin1String("spatial.attributes.replace")) {
        AttributeChanges changes;
        quint32 count = 0;
        // The preparation also fills the count that is returned; the loop below only stores the
        // values it is given.
        if (!prepareAttributeReplace(nodes, layer, arguments, selectedFeatureSet, changes, count, error))
            return {};
        for (const auto &[featureId, values] : changes) {
            // The node is fetched anew for each feature, because an edit may move nodes. The
            // pointer is used without a null check, so the changes may name only features that
            // exist.
            SpatialNode *feature = editableNode(featureId);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                feature->attributes.insert(it.key(), it.value());
            // Runs once per feature, after all its new values are stored.
            refreshFeatureName(*feature);
        }
        return count;
    }
    error = QStringLiteral("unknown_attribute_command");
    return {};
}

// Stores a list that has already been checked; nothing is tested here, so callers must pass only
// what a preparation returned. The result counts writes and not features: two fields of one
// feature count as 2.
int SpatialDocument::applyAttributeWrites(const QList<AttributeWrite> &writes)
{
    for (const AttributeWrite &write : writes) {
        SpatialNode *feature = editableNode(write.featureId);
        // Writes carry a column key, while the attributes are stored under the field name. If two
        // writes name the same feature and field, the later one wins.
        feature->attributes.insert(fieldNameOfKey(write.key), write.value);
        refreshFeatureName(*feature);
    }
    return int(writes.size());
}

// Turns a bulk or assign command into a list of writes and changes no node. Applying a command and
// checking it in advance both go through here, so they accept the same arguments. The error must
// be empty on entry, because the search branch reads it as its result.
bool SpatialDocument::prepareLayerWrites(const QString &name, const SpatialNode &layer, const QVariantMap &arguments,
    QList<AttributeWrite> &writes, QString &error) const
{
    const QString key = arguments.value(QStringLiteral("key")).toString();
    const QVariant value = arguments.value(QStringLiteral("value"));
    if (name == QLatin1String("spatial.attributes.randomize"))
        return prepareRandomWrites(nodes, layer, arguments, writes, error);
    if (name == QLatin1String("spatial.attributes.assign"))
        return prepareAssignWrites(nodes, layer, key, value, selectedFeatureSet, writes, error);
    QStringList ids;
    if (name == QLatin1String("spatial.attributes.fill")) {
        ids = layer.children;
    } else if (name == QLatin1String("spatial.attributes.fillRange")) {
        const qint64 start = arguments.value(QStringLiteral("start")).toLongLong();
        const qint64 end = arguments.value(QStringLiteral("end")).toLongLong();
        // The range counts from 1 and includes its end. A missing or unreadable start converts to
        // 0 and is refused by the first test, and a range on a layer without children always fails
        // the last one.
        if (start < 1 || end < start || end > layer.children.size()) {
            error = QStringLiteral("invalid_attribute_range");
            return false;
        }
        // A range of 3 to 5 becomes mid(2, 3), the third to fifth children.
        ids = layer.children.mid(start - 1, end - start + 1);
    } else {
        const QString layerId = layer.id;
        // The search reads the layer through queryAttributes, so the condition is judged by the
        // same query that fills the table. Field names ignore case unless the caller asks
        // otherwise.
        ids = findFeaturesWhere(
            [this, layerId](const QVariantMap &options, int offset, int limit) {
                return queryAttributes(layerId, options, offset, limit);
            },
            arguments.value(QStringLiteral("expression")).toString(),
            arguments.value(QStringLiteral("ignoreFieldCase"), true).toBool(), error);
        // An empty list may simply mean that nothing matched, so only the error tells a failed
        // search from one without hits.
        if (!error.isEmpty())
            return false;
    }
    return prepareFillWrites(nodes, layer, key, value, ids, writes, error);
}

// Rehearses a command without applying it and returns the error it would meet, or an empty string.
// Commands outside the bulk, assign and selection groups are not examined and also give an empty
// string. The row count is left as the caller set it where no number is worked out, as for a
// change of selection.
QString SpatialDocument::attributeCommandRefusal(const QString &name, const QVariantMap &arguments, qint64 &rows) const
{
    const bool bulk = isBulkWrite(name);
    const bool selection = isOneOf(name, { "spatial.attributes.selection", "spatial.attributes.deleteSelected" });
    if (!bulk && !selection && name != QLatin1String("spatial.attributes.assign"))
        return {};
    const SpatialNode *layer = lookupNode(arguments.value(QStringLiteral("layerId")).toString());
    if (!layer || layer->kind != SpatialNode::Layer)
        return QStringLiteral("layer_not_found");
    QString error;
    if (name == QLatin1String("spatial.attributes.selection"))
        return checkSelectionMode(arguments);
    if (name == QLatin1String("spatial.attributes.deleteSelected")) {
        QStringList mine, others;
        // Only selected features of this layer count, since those are the ones the command
        // deletes.
        if (selectedFeaturesOf(*layer, mine, others, error))
            rows = mine.size();
        return error;
    }
    // Mirrors the routing in applyAttributeCommand, so a source-backed layer is checked by the
    // rules of the source write. The prepared write is dropped, and only the row count and the
    // error are kept.
    if (layer->source && bulk) {
        SourceAttributeWrite write;
        prepareSourceAttributeWrite(*layer, name, arguments, write, rows, error);
        return error;
    }
    QList<AttributeWrite> writes;
    // The writes are built in full just to be counted, then discarded.
    if (prepareLayerWrites(name, *layer, arguments, writes, error))
        rows = writes.size();
    return error;
}

// Works in two passes, checking every item and then writing, so an invalid item at the end of the
// list still leaves the layer as it was. The layer is the caller's copy, which stays valid while
// events run in between.
QVariant SpatialDocument::applyAttributeUpdate(const SpatialNode &layer, const QVariantMap &arguments, QString &error)
{
    const QVariantList items = arguments.value(QStringLiteral("updates")).toList();
    // Checked before the reporter exists, so a refused size publishes no progress.
    if (items.isEmpty() || items.size() > maxUpdateItems) {
        error = QStringLiteral("invalid_update_count");
        return {};
    }
    AttributeWriteReporter reporter(*this, items.size());
    // Besides the reports every 500 items: the first writes into a shared
    // node table copy whole blocks of it, so a few hundred of them can take
    // longer than a frame.
    EventBreather breather(reporter.large());
    reporter.report(QStringLiteral("validate"), 0, QStringLiteral("正在校验大批量属性写入…"), QString());

    QList<AttributeWrite> writes;
    writes.reserve(items.size());
    for (qsizetype index = 0; index < items.size(); ++index) {
        breather.step();
        const QVariantMap write = validateAttributeUpdate(nodes, layer, items.at(index), int(index), error);
        // The processed number is 0 because nothing has been written yet, however many items
        // passed before this one.
        if (!error.isEmpty()) {
            reporter.report(QStringLiteral("failed"), 0, QStringLiteral("属性写入失败"), error);
            return {};
        }
        writes.append({ write.value(QStringLiteral("id")).toString(), write.value(QStringLiteral("key")).toString(),
            write.value(QStringLiteral("value")) });
        const qsizetype done = index + 1;
        // An update of 1200 items reports at 500, 1000 and 1200; the second test covers the
        // remainder after the last full step.
        if (reporter.large() && (done % updateReportStep == 0 || done == items.size()))
            reporter.report(QStringLiteral("validate"), done,
                QStringLiteral("正在校验 %1 / %2 项…").arg(done).arg(items.size()), QString());
    }

    // Starts counting from 0 again, so the progress runs through its range once for checking and
    // once for writing.
    reporter.report(QStringLiteral("commit"), 0, QStringLiteral("正在写入 %1 项属性…").arg(writes.size()), QString());
    // Events run between slices of the writes; the feature a slice writes is
    // looked up again each time, since nothing may hold a node pointer across
    // them.
    for (qsizetype k = 0; k < writes.size(); ++k) {
        breather.step();
        const AttributeWrite &write = writes.at(k);
        SpatialNode *feature = editableNode(write.featureId);
        feature->attributes.insert(fieldNameOfKey(write.key), write.value);
        refreshFeatureName(*feature);
        const qsizetype done = k + 1;
        if (reporter.large() && (done % updateReportStep == 0 || done == writes.size()))
            reporter.report(QStringLiteral("commit"), done,
                QStringLiteral("正在写入 %1 / %2 项…").arg(done).arg(writes.size()), QString());
    }
    reporter.complete(writes.size());
    return int(writes.size());
}

// Builds the complete new selection of the document: what is selected in other layers is kept, and
// this layer's part is worked out again from the mode.
QVariant SpatialDocument::applyLayerSelection(const SpatialNode &layer, const QVariantMap &arguments, QString &error)
{
    error = checkSelectionMode(arguments);
    if (!error.isEmpty())
        return {};
    const QString mode = arguments.value(QStringLiteral("mode")).toString();
    QStringList ids;
    for (const QString &id : std::as_const(selectedFeatureList)) {
        const SpatialNode *node = lookupNode(id);
        // Ids that no longer resolve to a node are dropped here.
        if (node && node->parentId != layer.id)
            ids.append(id);
    }
    for (const QString &childId : layer.children) {
        // With children a, b and c and only b selected, "all" adds the three, "invert" adds a and
        // c, and "clear" adds none.
        if (mode == QLatin1String("all") || (mode == QLatin1String("invert") && !selectedFeatureSet.contains(childId)))
            ids.append(childId);
    }
    applyFeatureSelection(ids, true, false, false, false);
    // Read after the change, and counts the selected features of all layers, not just this one.
    return int(selectedFeatureList.size());
}

// Splits the selection into this layer's features and the rest. The lists are appended to, so they
// must come in empty. An id without a node goes to the others, and the call fails only when this
// layer has nothing selected.
bool SpatialDocument::selectedFeaturesOf(
    const SpatialNode &layer, QStringList &mine, QStringList &others, QString &error) const
{
    for (const QString &id : std::as_const(selectedFeatureList)) {
        const SpatialNode *node = lookupNode(id);
        if (node && node->parentId == layer.id)
            mine.append(id);
        else
            others.append(id);
    }
    if (mine.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return false;
    }
    return true;
}

// The removal acts on the current selection, so the selection is first narrowed to this layer's
// features and afterwards set to those of the other layers. Without the first step, selected
// features of other layers would be deleted too. An empty selection returns before anything is
// touched.
QVariant SpatialDocument::applyDeleteSelected(const SpatialNode &layer, QString &error)
{
    QStringList mine;
    QStringList others;
    if (!selectedFeaturesOf(layer, mine, others, error))
        return {};
    applyFeatureSelection(mine, true, false, false, false);
    removeSelectedFeatures();
    applyFeatureSelection(others, true, false, false, false);
    // Counted from the local list, since the selection no longer holds the deleted features.
    return int(mine.size());
}

} // namespace tessary::spatial
