/*
 * Shifts features by an offset in the world plane, and replays or reverts such a shift on a node
 * table. For each feature, translateFeatures first notes the old state in the undo record, then
 * moves its copy and notes the new state in the redo record, and last files the moved node in a
 * working copy of its layer's edits. Both records keep the points in one flat list cut up by
 * running part ends, so the apply functions must read them in the order they were written. Redo
 * works on the table from before the move, undo on the table after it.
 */
#include "spatial/editing/featuretranslation.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/nodetable.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/coordinatelist.h"

#include <QElapsedTimer>
#include <cmath>

namespace tessary::spatial {

namespace {

// Thrown inside the worker to end it with a code.
struct TranslationFailure
{
    // Reaches the caller unchanged as TranslationResult::error.
    QString code;
};

// Carries one point, or a list of them, through the projection. It holds the projection by
// reference and the control as a plain pointer, so both must outlive it; a null control means the
// job cannot be canceled.
class PointMover
{
public:
    PointMover(const DisplayProjection &projection, const QPointF &offset, const SourceTaskControl *control)
        : m_projection(projection)
        , m_offset(offset)
        , m_control(control)
    {
    }

    QPointF move(const QPointF &point) const
    {
        // Relaxed order is enough because the flag guards no other data; seeing it a few points
        // late only delays the stop. Throwing leaves all the nested loops at once.
        if (m_control && m_control->canceled.load(std::memory_order_relaxed))
            throw TranslationFailure { QStringLiteral("canceled") };
        // The offset is in world units, so it can only be added between the two conversions, not
        // to the point itself.
        const QPointF moved = m_projection.fromWorld(m_projection.toWorld(point) + m_offset);
        // A projection can answer infinity or NaN for a point outside its range. One such point
        // ends the whole job, so that no feature is left partly moved.
        if (!std::isfinite(moved.x()) || !std::isfinite(moved.y()))
            throw TranslationFailure { QStringLiteral("invalid_geometry") };
        return moved;
    }

    void move(QList<QPointF> &points) const
    {
        // Overwrites the list as it goes, so a throw leaves it half moved. The callers pass local
        // copies, which are then dropped.
        for (QPointF &point : points)
            point = move(point);
    }

private:
    const DisplayProjection &m_projection;
    QPointF m_offset;
    const SourceTaskControl *m_control;
};

// Takes corners by minimum and maximum because QRectF::united ignores a rectangle of zero width
// and height, such as the bounds of a single point. Here a point at (3, 4) and a square from (0,
// 0) to (1, 1) give (0, 0) to (3, 4).
QRectF spanning(const QRectF &a, const QRectF &b)
{
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
        QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

// Exactly equal, unlike QRectF's own comparison, which allows for rounding.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// The bounds over the non-empty parts, or `fallback` when all are empty.
QRectF partsBounds(const QList<QList<QPointF>> &parts, const QRectF &fallback)
{
    QRectF bounds = fallback;
    bool any = false;
    for (const QList<QPointF> &part : parts) {
        if (part.isEmpty())
            continue;
        const QRectF partBounds = pointBounds(part);
        // The first part with points replaces the fallback and later ones widen it. Widening the
        // fallback itself would keep the feature's old place in its new bounds.
        bounds = any ? spanning(bounds, partBounds) : partBounds;
        any = true;
    }
    return bounds;
}

// Installs the moved parts: the bounds over them, the edited part as the
// node's geometry and, for a source feature, the whole source geometry. The
// move, its redo and its undo all end here, so that each writes what the
// move would.
void installMovedParts(SpatialNode &node, SourceGeometry geometry)
{
    node.bounds = partsBounds(geometry.parts, node.bounds);
    if (!geometry.parts.isEmpty()) {
        // An index out of range falls to the nearest part: with three parts, 5 becomes 2 and -1
        // becomes 0. When the chosen part is empty, the node keeps the geometry it had.
        const qsizetype index = std::clamp<qsizetype>(node.sourcePart, 0, geometry.parts.size() - 1);
        if (!geometry.parts.at(index).isEmpty())
            node.geometry = std::make_shared<const QList<QPointF>>(geometry.parts.at(index));
        // Comes last because it moves `geometry` away, after the bounds and the edited part were
        // taken from it. New shared objects are made, so other nodes holding the old ones are not
        // changed.
        if (node.sourceGeometry)
            node.sourceGeometry = std::make_shared<const SourceGeometry>(std::move(geometry));
    }
}

// Whether two nodes hold the same values: an edit entry equal to its
// feature is given back from the feature instead of being kept.
bool sameNode(const SpatialNode &a, const SpatialNode &b)
{
    // Equal pointers, also two nulls, count as the same without comparing points. A null against a
    // set pointer counts as different.
    const auto sameGeometry = [](const auto &x, const auto &y) { return x == y || (x && y && *x == *y); };
    const auto sameSourceGeometry = [](const auto &x, const auto &y) {
        return x == y || (x && y && x->parts == y->parts && x->polygonStarts == y->polygonStarts);
    };
    // Every member that an undo must bring back has to be compared here. If one is left out, an
    // entry differing only in that member is taken for equal and comes back with the feature's
    // value instead.
    return a.id == b.id && a.parentId == b.parentId && a.name == b.name && a.kind == b.kind
        && a.geometryType == b.geometryType && a.children == b.children && sameGeometry(a.geometry, b.geometry)
        && a.construction == b.construction && sameRect(a.bounds, b.bounds) && a.text == b.text && a.style == b.style
        && a.inheritStyle == b.inheritStyle && a.symbolVisible == b.symbolVisible && a.attributes == b.attributes
        && a.fields == b.fields && a.businessTables == b.businessTables && a.businessRecords == b.businessRecords
        && a.labels == b.labels && a.visible == b.visible && a.expanded == b.expanded
        && a.checkState == b.checkState && a.creationId == b.creationId && a.source == b.source
        && a.edits == b.edits && a.sourceFirstId == b.sourceFirstId && a.sourceRow == b.sourceRow
        && sameSourceGeometry(a.sourceGeometry, b.sourceGeometry) && a.sourcePart == b.sourcePart;
}

// Appends the feature as it stands before its move to `undo`, with what its
// key held in the layer's pending edits (`entry`, null for none).
void keepUnmoved(const SpatialNode &node, const SpatialNode *entry, TranslationUndo &undo)
{
    // The position this record gets when it is appended below; the side tables for bounds and
    // source geometry use it as their key.
    const auto index = qint32(undo.features.size());
    const SourceGeometry geometry = nodeGeometry(node, false);
    TranslationUndo::Feature record;
    record.id = node.id;
    record.construction = node.construction;
    record.sourceRow = node.sourceRow;
    record.partCount = qint32(geometry.parts.size());
    for (const QList<QPointF> &part : geometry.parts) {
        // Ends run on across features: parts of 3 and 2 points give the ends 3 and 5, and a next
        // feature with one part of 4 points gives 9.
        undo.points.append(part);
        undo.partEnds.append(qint32(undo.points.size()));
    }
    // The undo recomputes bounds from the parts, so bounds are kept only where that would give
    // another rectangle. The test is exact, as a rounding difference would otherwise be lost.
    if (!sameRect(partsBounds(geometry.parts, node.bounds), node.bounds))
        undo.bounds.insert(index, node.bounds);
    if (node.sourceGeometry
        && (node.sourceGeometry->parts != geometry.parts
            || node.sourceGeometry->polygonStarts != geometry.polygonStarts))
        undo.sourceGeometries.insert(index, node.sourceGeometry);
    // The marker saves a second copy of the node; the undo then files the restored feature itself
    // under the key.
    if (entry && sameNode(*entry, node)) {
        record.entry = TranslationUndo::SameAsFeature;
    } else if (entry) {
        record.entry = qint32(undo.entries.size());
        undo.entries.append(*entry);
    }
    undo.features.append(std::move(record));
}

// Moves the node and appends its moved parts to `redo`.
void moveFeature(SpatialNode &node, const PointMover &mover, TranslationRedo &redo)
{
    // Only the controls of a constructed line are moved, and its points are built anew from them.
    // This happens before nodeGeometry is called below, so that it is handed the node with its new
    // points.
    if (!node.construction.isEmpty()) {
        QList<QPointF> controls = nodeControlPoints(node);
        mover.move(controls);
        QList<QPointF> points;
        QVariantMap construction;
        QString error;
        if (!constructLine(node.construction.value(QStringLiteral("tool")).toString(), controls,
                constructionOptions(node.construction), points, construction, error, 0.1))
            throw TranslationFailure { error };
        node.geometry = std::make_shared<const QList<QPointF>>(std::move(points));
        node.construction = construction;
    }
    SourceGeometry geometry = nodeGeometry(node, false);
    // Rebuilt points already hold the offset; moving them here would shift them twice.
    if (node.construction.isEmpty()) {
        for (QList<QPointF> &part : geometry.parts)
            mover.move(part);
    }
    TranslationRedo::Feature record;
    record.id = node.id;
    record.construction = node.construction;
    // The count of ends so far is the index where this feature's first end will stand.
    record.firstPart = qint32(redo.partEnds.size());
    record.partCount = qint32(geometry.parts.size());
    for (const QList<QPointF> &part : std::as_const(geometry.parts)) {
        redo.points.append(part);
        redo.partEnds.append(qint32(redo.points.size()));
    }
    redo.features.append(std::move(record));
    // The points must be in `redo` by now, since this call takes `geometry` over.
    installMovedParts(node, std::move(geometry));
}

} // namespace

TranslationResult translateFeatures(QList<SpatialNode> features, const QList<SpatialNode> &sourceLayers,
    const QPointF &offset, const QString &crs, bool allowApproximate, const std::shared_ptr<SourceTaskControl> &control)
{
    QElapsedTimer timer;
    timer.start();
    TranslationResult result;
    try {
        DisplayProjection projection;
        QString error;
        if (!projection.setCrs(crs, allowApproximate, &error))
            throw TranslationFailure { error };
        // Borrows the projection and the control, which both last until the end of the job.
        const PointMover mover(projection, offset, control.get());

        // One editable copy of the pending edits per source-backed layer, also for layers that
        // have none yet. Copies for layers without moved features are dropped at the end.
        QHash<QString, SourceEdits> working;
        for (const SpatialNode &layer : sourceLayers)
            working.insert(layer.id, layer.edits ? *layer.edits : SourceEdits());

        auto redo = std::make_shared<TranslationRedo>();
        auto undo = std::make_shared<TranslationUndo>();
        redo->features.reserve(features.size());
        undo->features.reserve(features.size());
        for (SpatialNode &node : features) {
            // Must be read before the move, which overwrites the node's bounds.
            const QRectF oldBounds = node.bounds;
            // The key a feature of a source-backed layer goes under, and
            // what that key holds before the move.
            const auto edits = working.find(node.parentId);
            qint64 key = node.sourceRow;
            const SpatialNode *entry = nullptr;
            if (edits != working.end()) {
                // Row 0 means the feature has no key yet: creation number 12 gives key -12, while
                // a feature with row 7 keeps 7.
                if (key == 0)
                    key = -node.creationId;
                if (const auto found = edits->changes.constFind(key); found != edits->changes.cend())
                    entry = &*found;
            }
            // Has to run before moveFeature changes the node and before the insert below, which
            // replaces the value `entry` points to and may move the hash's storage.
            keepUnmoved(node, entry, *undo);
            moveFeature(node, mover, *redo);
            // The parent is not one of the source layers, so there is no pending edit to write and
            // no dirty area to report.
            if (edits == working.end()) {
                redo->features.last().sourceRow = node.sourceRow;
                continue;
            }
            // Set before the node is copied into the edits, so that the entry carries its own key.
            // The undo later reads the key back from the node's row.
            node.sourceRow = key;
            redo->features.last().sourceRow = key;
            edits->changes.insert(key, node);
            // Covers the place left as well as the new one: bounds from (0, 0) to (1, 1) moved by
            // 5 to the right give (0, 0) to (6, 1).
            const QRectF moved = spanning(oldBounds, node.bounds);
            const auto dirty = result.dirtyBounds.constFind(node.parentId);
            result.dirtyBounds.insert(
                node.parentId, dirty == result.dirtyBounds.cend() ? moved : spanning(*dirty, moved));
        }
        // Only layers with moved features are listed, so an undo leaves the others alone.
        for (const SpatialNode &layer : sourceLayers) {
            if (result.dirtyBounds.contains(layer.id))
                undo->layerGenerations.insert(layer.id, layer.edits ? layer.edits->generation : -1);
        }
        for (auto dirty = result.dirtyBounds.cbegin(); dirty != result.dirtyBounds.cend(); ++dirty) {
            SourceEdits edits = working.value(dirty.key());
            // Generation 4 becomes 5. The redo keeps the number itself, so a replay gives 5 again
            // whatever it finds in the table.
            ++edits.generation;
            redo->layerGenerations.insert(dirty.key(), edits.generation);
            result.sourceEdits.insert(dirty.key(), std::make_shared<const SourceEdits>(std::move(edits)));
        }
        result.features = std::move(features);
        result.redo = std::move(redo);
        result.undo = std::move(undo);
    } catch (const TranslationFailure &failure) {
        // Drops whatever was gathered before the failure, including dirty bounds. The time is set
        // afterwards and so is reported for failed jobs too.
        result = TranslationResult();
        result.error = failure.code;
    }
    result.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

bool isMovableFeature(const SpatialNode &node)
{
    // The null test must stand before the emptiness test. The part has to be in range (0 to 2 for
    // three parts), or installMovedParts would clamp to a neighbouring part.
    return node.kind == SpatialNode::Feature && node.geometry && !node.geometry->isEmpty()
        && (!node.sourceGeometry || (node.sourcePart >= 0 && node.sourcePart < node.sourceGeometry->parts.size()));
}

bool applyTranslationRedo(const TranslationRedo &redo, NodeTable &table)
{
    // As the move did: each feature written, then each layer's edits with the
    // moved features of that layer under their row keys.
    QHash<QString, SourceEdits> working;
    // Looks up every layer before any feature is written, so a missing layer fails with the table
    // still unchanged.
    for (auto generation = redo.layerGenerations.cbegin(); generation != redo.layerGenerations.cend(); ++generation) {
        const auto layer = table.constFind(generation.key());
        if (layer == table.cend())
            return false;
        working.insert(generation.key(), layer->edits ? *layer->edits : SourceEdits());
    }
    for (const TranslationRedo::Feature &record : redo.features) {
        const auto found = table.find(record.id);
        if (found == table.end())
            return false;
        SpatialNode &node = *found;
        node.construction = record.construction;
        SourceGeometry geometry = nodeGeometry(node, false);
        // With another number of parts, the recorded ends would not match this geometry's parts.
        if (geometry.parts.size() != record.partCount)
            return false;
        // A part starts where the one before it in the flat list ends. With ends 3, 5 and 9, a
        // feature whose first part is 2 starts at 5 and takes the four points up to 9.
        qint32 start = record.firstPart > 0 ? redo.partEnds.at(record.firstPart - 1) : 0;
        for (qint32 part = 0; part < record.partCount; ++part) {
            const qint32 end = redo.partEnds.at(record.firstPart + part);
            geometry.parts[part] = redo.points.mid(start, end - start);
            start = end;
        }
        installMovedParts(node, std::move(geometry));
        // Written before the copy into the edits, which is filed under this row and must hold it.
        node.sourceRow = record.sourceRow;
        if (const auto edits = working.find(node.parentId); edits != working.end())
            edits->changes.insert(node.sourceRow, node);
    }
    for (auto edits = working.begin(); edits != working.end(); ++edits) {
        edits->generation = redo.layerGenerations.value(edits.key());
        // The lookup cannot fail here: the first loop found each of these layers and no node is
        // removed in between.
        table.find(edits.key())->edits = std::make_shared<const SourceEdits>(std::move(*edits));
    }
    return true;
}

bool applyTranslationUndo(const TranslationUndo &undo, NodeTable &table)
{
    // The layers' edits as the move left them, to take its entries out of.
    QHash<QString, SourceEdits> working;
    for (auto generation = undo.layerGenerations.cbegin(); generation != undo.layerGenerations.cend(); ++generation) {
        const auto layer = table.constFind(generation.key());
        // The move left edits on each layer it recorded, so a layer without any is not in the
        // state this undo belongs to.
        if (layer == table.cend() || !layer->edits)
            return false;
        working.insert(generation.key(), *layer->edits);
    }
    // Undo records hold no first part, so this counter runs on over all features. Skipping a
    // feature or changing the order would give the later ones the wrong points.
    qsizetype nextPart = 0;
    for (qsizetype index = 0; index < undo.features.size(); ++index) {
        const TranslationUndo::Feature &record = undo.features.at(index);
        const auto found = table.find(record.id);
        if (found == table.end())
            return false;
        SpatialNode &node = *found;
        // The key the move filed the feature under is the row it has now.
        const qint64 movedKey = node.sourceRow;
        SourceGeometry geometry = nodeGeometry(node, false);
        if (geometry.parts.size() != record.partCount || nextPart + record.partCount > undo.partEnds.size())
            return false;
        qint32 start = nextPart > 0 ? undo.partEnds.at(nextPart - 1) : 0;
        for (qint32 part = 0; part < record.partCount; ++part, ++nextPart) {
            const qint32 end = undo.partEnds.at(nextPart);
            geometry.parts[part] = undo.points.mid(start, end - start);
            start = end;
        }
        node.construction = record.construction;
        installMovedParts(node, std::move(geometry));
        // Must follow installMovedParts, which sets the bounds from the parts and would overwrite
        // the kept ones. The same holds for the source geometry below.
        if (const auto bounds = undo.bounds.constFind(qint32(index)); bounds != undo.bounds.cend())
            node.bounds = *bounds;
        if (const auto kept = undo.sourceGeometries.constFind(qint32(index)); kept != undo.sourceGeometries.cend())
            node.sourceGeometry = *kept;
        // Comes after `movedKey` was read from this member, and before the edits are changed,
        // since SameAsFeature files a copy of the node and needs it fully restored.
        node.sourceRow = record.sourceRow;
        const auto edits = working.find(node.parentId);
        if (edits == working.end())
            continue;
        // The entry is found under the moved key, not the restored row. An added feature first
        // moved under -12 gets row 0 back and its entry -12 is removed.
        if (record.entry == TranslationUndo::NoEntry)
            edits->changes.remove(movedKey);
        else
            edits->changes.insert(movedKey,
                record.entry == TranslationUndo::SameAsFeature ? node : undo.entries.at(record.entry));
    }
    for (auto edits = working.begin(); edits != working.end(); ++edits) {
        const qint64 generation = undo.layerGenerations.value(edits.key());
        SpatialNode &layer = *table.find(edits.key());
        // The layer had no edits before the move and none are left, so the pointer goes back to
        // null instead of to an empty object.
        if (generation < 0 && edits->changes.isEmpty() && edits->removed.isEmpty()) {
            layer.edits.reset();
            continue;
        }
        // Turns the marker -1 into 0 when other edits remain in the layer, so that a stored
        // generation is not negative.
        edits->generation = std::max<qint64>(generation, 0);
        layer.edits = std::make_shared<const SourceEdits>(std::move(*edits));
    }
    return true;
}

} // namespace tessary::spatial
