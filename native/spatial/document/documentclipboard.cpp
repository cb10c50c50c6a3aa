// Copy, cut, paste and delete of the selected features. Copy and cut only
// fill the feature clipboard (a cut marks its features; the paste that uses
// it removes them), so neither enters the undo history; delete and paste do.
// The checks and the mapping of a paste live in spatial/editing; this file
// fills the clipboard, hands it over and commits the answer.

#include "spatial/core/sourcegeometry.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editing/featurepaste.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/query/sourcepagereads.h"

namespace tessary::spatial {

namespace {

// Moves features through a clipboard made of three members that are replaced together: the copied
// features, a snapshot of each layer they came from, and the ids marked by a cut. Copying
// completes geometry that is still only in a source and builds everything locally before touching
// those members. Pasting and previewing go through one planning step, and only pasting writes its
// plan into the node table and the grid index. A revision counter moves whenever the clipboard is
// filled or used up by a cut.
constexpr qsizetype maxClipboardFields = 256;

} // namespace

QVariant SpatialDocument::applyClipboardCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    // Paste works from the clipboard, so it is routed before the check that refuses an empty
    // selection.
    if (name == QLatin1String("spatial.selection.paste"))
        return applyPaste(arguments, error);
    if (selectedFeatureList.isEmpty()) {
        error = QStringLiteral("empty_selection");
        return {};
    }
    if (name == QLatin1String("spatial.selection.delete")) {
        removeSelectedFeatures();
        return true;
    }
    if (!copyToClipboard(selectedFeatureList, name == QLatin1String("spatial.selection.cut"), error))
        return {};
    return true;
}

// A job state without a "busy" entry reads as not busy. Copy, cut and paste ask this first; delete
// and the paste preview do not.
bool SpatialDocument::clipboardJobBusy() const
{
    const QString busy = QStringLiteral("busy");
    return sourceJob().value(busy).toBool() || regionSelectionJob().value(busy).toBool()
        || attributeWriteJob().value(busy).toBool();
}

// Appends to features as it goes, so after a failure the list may be partly filled and the caller
// must discard it. The error must be empty on entry, because the source read is judged by whether
// it left one.
bool SpatialDocument::loadFeatureNodes(const QStringList &ids, QList<SpatialNode> &features, QString &error) const
{
    for (const QString &id : ids) {
        const SpatialNode *node = lookupNode(id);
        if (!node || node->kind != SpatialNode::Feature) {
            error = QStringLiteral("feature_not_found");
            return false;
        }
        SpatialNode copy = *node;
        if (copy.geometry) {
            features.append(std::move(copy));
            continue;
        }
        // A source feature whose vertices live only in the cache.
        const SpatialNode *layer = lookupNode(copy.parentId);
        // Source rows count from 1 here; a row of 0 or less cannot be read back.
        if (!layer || !layer->source || copy.sourceRow <= 0) {
            error = QStringLiteral("invalid_geometry");
            return false;
        }
        const SpatialNode read = readSourceFeature(*layer->source, copy.sourceRow, error);
        if (!error.isEmpty())
            return false;
        // Only the geometry and its bounds come from the source; the other values stay as the
        // document's node holds them.
        copy.geometry = read.geometry;
        copy.sourceGeometry = read.sourceGeometry;
        copy.bounds = read.bounds;
        copy.sourcePart = 0;
        features.append(std::move(copy));
    }
    return true;
}

// Any failure returns before the clipboard members are assigned, so a refused copy leaves the
// previous clipboard usable.
bool SpatialDocument::copyToClipboard(const QStringList &ids, bool cut, QString &error)
{
    if (clipboardJobBusy()) {
        error = QStringLiteral("edit_job_busy");
        return false;
    }
    QList<SpatialNode> features;
    if (!loadFeatureNodes(ids, features, error))
        return false;
    QHash<QString, SpatialNode> layers;
    qsizetype fieldCount = 0;
    for (const SpatialNode &feature : std::as_const(features)) {
        if (layers.contains(feature.parentId))
            continue;
        const SpatialNode *layer = lookupNode(feature.parentId);
        if (!layer) {
            error = QStringLiteral("layer_not_found");
            return false;
        }
        const QVariantList descriptors = attributeFieldDescriptors(*this, layer->id, error);
        if (!error.isEmpty())
            return false;
        fieldCount += descriptors.size();
        // The limit covers the sum over the distinct layers, not each one: layers with 200 and 56
        // fields pass at 256, and one field more is refused. The error text repeats the number, so
        // the two must change together.
        if (fieldCount > maxClipboardFields) {
            error = QStringLiteral("clipboard_field_limit:256");
            return false;
        }
        // The snapshot keeps what a later paste needs even when the layer
        // changes meanwhile: the fields as they were and the look it had.
        SpatialNode snapshot = *layer;
        snapshot.children.clear();
        snapshot.edits.reset();
        snapshot.style = effectiveSymbolOf(*layer);
        snapshot.fields.clear();
        for (const QVariant &descriptor : descriptors) {
            const QVariantMap map = descriptor.toMap();
            snapshot.fields.insert(map.value(QStringLiteral("name")).toString(), map);
        }
        layers.insert(layer->id, std::move(snapshot));
    }
    clipboardFeatures = std::move(features);
    clipboardLayers = std::move(layers);
    // A plain copy also clears the marks of an earlier cut; otherwise the next paste would remove
    // those features.
    clipboardCutIds = cut ? QSet<QString>(ids.cbegin(), ids.cend()) : QSet<QString>();
    ++clipboardRevision;
    return true;
}

// The layer id is given only when all copied features share one parent. For parents A, A, B the
// loop stops at B and the id is empty, as it is for an empty clipboard.
QVariantMap SpatialDocument::clipboardState() const
{
    if (!onOwnerThread())
        return {};
    QString layerId = clipboardFeatures.isEmpty() ? QString() : clipboardFeatures.first().parentId;
    for (const SpatialNode &feature : clipboardFeatures) {
        if (feature.parentId != layerId) {
            layerId.clear();
            break;
        }
    }
    return { { QStringLiteral("count"), int(clipboardFeatures.size()) },
        { QStringLiteral("cut"), !clipboardCutIds.isEmpty() }, { QStringLiteral("layerId"), layerId },
        { QStringLiteral("revision"), clipboardRevision } };
}

// Shared by applyPaste and previewPaste, so a preview follows the same rules as the paste. It
// changes nothing in the document, and the two output containers are filled only on success.
bool SpatialDocument::pasteIntoLayers(const QVariantMap &arguments, QList<SpatialNode> &features,
    QHash<QString, SpatialNode> &layers, QVariantMap &summary, QString &error) const
{
    const PasteInput input { clipboardFeatures, clipboardLayers, !clipboardCutIds.isEmpty(), quint64(clipboardRevision),
        revisionNumber, [this](const QString &id) { return lookupNode(id); },
        [this](const QString &id, QString &failure) { return attributeFieldDescriptors(*this, id, failure); } };
    PastePlan plan;
    if (!planPaste(input, arguments, plan, summary, error))
        return false;
    features = std::move(plan.features);
    layers = std::move(plan.layers);
    return true;
}

QVariant SpatialDocument::applyPaste(const QVariantMap &arguments, QString &error)
{
    if (clipboardJobBusy()) {
        error = QStringLiteral("edit_job_busy");
        return {};
    }
    QList<SpatialNode> features;
    QHash<QString, SpatialNode> layers;
    QVariantMap summary;
    if (!pasteIntoLayers(arguments, features, layers, summary, error))
        return {};

    // Each assignment replaces the whole layer node, its child list included, so it must come
    // before the loop that appends the new ids.
    for (auto layer = layers.cbegin(); layer != layers.cend(); ++layer) {
        if (SpatialNode *stored = editableNode(layer.key()))
            *stored = layer.value();
    }
    QSet<QString> touched;
    QStringList newIds;
    for (SpatialNode &feature : features) {
        feature.id = nextId(QStringLiteral("feature"));
        feature.creationId = idCounter;
        // Row 0 detaches the copy from any source: from here on it relies on the geometry it
        // carries.
        feature.sourceRow = 0;
        feature.visible = true;
        feature.checkState = SpatialNode::Checked;
        // These values are copied out first because the feature is moved into the node table
        // below.
        const QString id = feature.id;
        const QString layerId = feature.parentId;
        const QRectF bounds = feature.bounds;
        nodes.insert(id, std::move(feature));
        SpatialNode *layer = editableNode(layerId);
        layer->children.append(id);
        layer->expanded = true;
        if (SpatialNode *group = editableNode(layer->parentId))
            group->expanded = true;
        // No longer a source row: always the primary grid.
        gridIndex.insert(id, bounds, false);
        touched.insert(layerId);
        newIds.append(id);
    }
    // The originals go only after the plan has succeeded and the copies are stored, so a refused
    // paste loses nothing. Ids deleted since the cut are skipped.
    if (!clipboardCutIds.isEmpty()) {
        for (const QString &id : std::as_const(clipboardCutIds)) {
            const SpatialNode *node = lookupNode(id);
            if (!node)
                continue;
            // Copied because the node it belongs to is removed two steps later.
            const QString layerId = node->parentId;
            touched.insert(layerId);
            gridIndex.remove(id);
            nodes.remove(id);
            if (SpatialNode *layer = editableNode(layerId))
                layer->children.removeAll(id);
        }
        // A cut can be pasted once, while a plain copy stays for further pastes.
        clipboardFeatures.clear();
        clipboardLayers.clear();
        clipboardCutIds.clear();
        ++clipboardRevision;
    }
    // Runs after all additions and removals, once per layer, including the layers that lost
    // features.
    for (const QString &layerId : std::as_const(touched))
        updateCheckStates(layerId);
    applyFeatureSelection(newIds, true, false, false, false);
    return newIds;
}

QVariantMap SpatialDocument::previewPaste(const QVariantMap &arguments)
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    QList<SpatialNode> features;
    QHash<QString, SpatialNode> layers;
    QVariantMap summary;
    QString error;
    const bool ok = pasteIntoLayers(arguments, features, layers, summary, error);
    summary.insert(QStringLiteral("ok"), ok);
    summary.insert(QStringLiteral("error"), error);
    return summary;
}

// An empty search matches every layer name. A call from another thread is answered with the same
// error as a bad page.
QVariantMap SpatialDocument::queryPasteLayers(const QString &search, int offset, int limit) const
{
    if (!onOwnerThread() || offset < 0 || limit < 1 || limit > 100)
        return { { QStringLiteral("items"), QVariantList() }, { QStringLiteral("total"), 0 },
            { QStringLiteral("error"), QStringLiteral("invalid_page") } };
    QVariantList items;
    int total = 0;
    for (const QString &groupId : groupIds) {
        const SpatialNode *group = lookupNode(groupId);
        if (!group)
            continue;
        for (const QString &childId : group->children) {
            const SpatialNode *layer = lookupNode(childId);
            if (!layerAcceptsPaste(layer, clipboardFeatures) || !layer->name.contains(search, Qt::CaseInsensitive))
                continue;
            // The total counts every match, also those outside the page. With five matches, offset
            // 2 and limit 2, the third and fourth are returned and the total is 5.
            if (total++ < offset || items.size() >= limit)
                continue;
            items.append(QVariantMap { { QStringLiteral("id"), layer->id }, { QStringLiteral("name"), layer->name },
                { QStringLiteral("label"), group->name + QStringLiteral(" / ") + layer->name },
                { QStringLiteral("geometry"), geometryTypeName(layer->geometryType) } });
        }
    }
    // In that example the next offset is 4; the page from there holds one item, reaches 5 and
    // answers -1 for the end.
    const int next = offset + int(items.size());
    return { { QStringLiteral("items"), items }, { QStringLiteral("total"), total },
        { QStringLiteral("offset"), offset }, { QStringLiteral("nextOffset"), next < total ? next : -1 } };
}

} // namespace tessary::spatial
