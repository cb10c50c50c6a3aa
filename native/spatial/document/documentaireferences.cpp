/*
 * Turns selected features into a list of reference ids, and such ids into a map describing each
 * item together with its project and revision. An id is looked up first as a document node; only
 * when that finds nothing is it read as a row of a layer's vector source. Both public methods
 * check for the owner thread before touching any document state.
 */
#include "common/textcut.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"

#include <QSet>

namespace tessary::spatial {

namespace {

constexpr qsizetype maxReferences = 100;
// One more than maxReferences, so a selection cut off here is still too long for
// aiReferenceContext: 250 selected features give 101 ids and the answer reference_limit, not a
// description of the first 100 as if they were all.
constexpr qsizetype maxReferenceIds = 101;
constexpr qsizetype maxReferenceName = 160;

QString kindName(int kind)
{
    switch (kind) {
    case SpatialNode::Layer:
        return QStringLiteral("layer");
    case SpatialNode::Feature:
        return QStringLiteral("feature");
    default:
        return QStringLiteral("group");
    }
}

// The row N of a reference "<layer id>/source/N" when it names a row the
// layer's vector source still shows; 0 otherwise. The id must be the exact
// canonical form, so that one row has exactly one reference.
qint64 sourceReferenceRow(const SpatialDocument &document, const QString &id, const SpatialNode *&layer)
{
    static const QString marker = QStringLiteral("/source/");
    const qsizetype at = id.lastIndexOf(marker);
    // Rejects both a missing marker (-1) and an empty layer id (0). Searching from the end keeps a
    // layer id that itself contains the marker whole.
    if (at < 1)
        return 0;
    bool ok = false;
    const qint64 row = id.mid(at + marker.size()).toLongLong(&ok);
    if (!ok)
        return 0;
    // Set even when a later check returns 0, so callers may use `layer` only with a row of at
    // least 1.
    layer = document.lookupNode(id.left(at));
    if (!layer || !layer->source || !layer->source->raster.isEmpty())
        return 0;
    if (row < 1 || row > layer->source->count)
        return 0;
    // Number parsing is lenient: "007" reads as 7, but the rebuilt id ends in "/source/7" and does
    // not match.
    if (id != layer->id + marker + QString::number(row))
        return 0;
    if (layer->edits && layer->edits->removed.contains(row))
        return 0;
    return row;
}

} // namespace

QStringList SpatialDocument::aiReferenceIds(const QString &targetId, const QString &layerId) const
{
    if (!onOwnerThread())
        return {};
    // A target outside the selection stands alone; one inside it brings the whole selection, still
    // filtered by `layerId`.
    if (!targetId.isEmpty() && !selectedFeatureSet.contains(targetId))
        return { targetId };
    QStringList ids;
    for (const QString &id : selectedFeatureList) {
        if (!layerId.isEmpty()) {
            const SpatialNode *node = lookupNode(id);
            // With a layer given, ids that have no node of their own are dropped too.
            if (!node || node->parentId != layerId)
                continue;
        }
        ids.append(id);
        if (ids.size() >= maxReferenceIds)
            break;
    }
    return ids;
}

QVariantMap SpatialDocument::aiReferenceContext(const QStringList &ids) const
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    // Counts ids before duplicates are dropped, so 101 copies of one id are refused.
    if (ids.isEmpty() || ids.size() > maxReferences)
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("reference_limit") } };

    QVariantList items;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        QVariantMap item { { QStringLiteral("id"), id } };
        if (const SpatialNode *node = lookupNode(id)) {
            item.insert(QStringLiteral("kind"), kindName(node->kind));
            item.insert(QStringLiteral("name"), leftWithoutSplitting(node->name, maxReferenceName));
            if (node->kind != SpatialNode::Group) {
                item.insert(QStringLiteral("geometryType"), geometryTypeName(node->geometryType));
                const SpatialNode *layer = owningLayer(id);
                item.insert(QStringLiteral("layerId"), layer ? layer->id : QString());
                item.insert(QStringLiteral("layerName"),
                    layer ? leftWithoutSplitting(layer->name, maxReferenceName) : QString());
            }
        } else {
            const SpatialNode *layer = nullptr;
            const qint64 row = sourceReferenceRow(*this, id, layer);
            // One unresolved id fails the whole call and discards the items gathered so far.
            if (row < 1)
                return { { QStringLiteral("ok"), false },
                    { QStringLiteral("error"), QStringLiteral("reference_not_found") }, { QStringLiteral("id"), id } };
            item.insert(QStringLiteral("kind"), QStringLiteral("feature"));
            // Built from the row number; the source itself is not read for a name.
            item.insert(QStringLiteral("name"), QStringLiteral("要素 %1").arg(row));
            item.insert(QStringLiteral("geometryType"), geometryTypeName(layer->geometryType));
            item.insert(QStringLiteral("layerId"), layer->id);
            item.insert(QStringLiteral("layerName"), leftWithoutSplitting(layer->name, maxReferenceName));
        }
        items.append(item);
    }
    const QVariantMap project = projectState();
    return { { QStringLiteral("ok"), true }, { QStringLiteral("scope"), instanceId },
        { QStringLiteral("projectId"), project.value(QStringLiteral("id")) },
        { QStringLiteral("projectName"),
            leftWithoutSplitting(project.value(QStringLiteral("name")).toString(), maxReferenceName) },
        { QStringLiteral("revision"), QString::number(revisionNumber) }, { QStringLiteral("items"), items } };
}

} // namespace tessary::spatial
