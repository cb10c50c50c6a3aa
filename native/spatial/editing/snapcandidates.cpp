/*
 * Gathers feature geometries around a rectangle, layer after layer, against one shared budget of
 * rows and points. Within a layer the cache visit delivers the untouched rows, and a second loop
 * adds the edited ones, reading the stored geometry where an edit carries none. Cancellation is
 * polled between rows and is not an error: the caller gets whatever was collected up to then.
 */
#include "spatial/editing/snapcandidates.h"

#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/query/sourcespatialqueries.h"


namespace tessary::spatial {

namespace {

// The running totals for the whole call; they carry over from one layer to the next.
struct Collection
{
    int rows = 0;
    int points = 0;
    QList<SnapCandidate> candidates;

    bool full() const { return rows >= maxSnapRows || points >= maxSnapPoints; }

    bool add(const QString &id, int type, SourceGeometry geometry)
    {
        const qint64 count = geometry.pointCount();
        // A geometry is taken whole or not at all: with 49,990 points kept, one of 20 points is
        // refused and the total stays put. The sum is formed in 64 bits, so a huge count cannot
        // wrap.
        if (points + count > maxSnapPoints)
            return false;
        points += int(count);
        candidates.append({ id, type, std::move(geometry) });
        return true;
    }
};

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    // Relaxed order is enough because the flag alone matters; no other data is published through
    // it. A null control means the call cannot be canceled.
    return control && control->canceled.load(std::memory_order_relaxed);
}

} // namespace

QList<SnapCandidate> collectSnapCandidates(
    const QList<SpatialNode> &layers, const QRectF &world, const std::shared_ptr<SourceTaskControl> &control)
{
    Collection collection;
    const QPointF corner1 = worldToLonLat(world.topLeft());
    const QPointF corner2 = worldToLonLat(world.bottomRight());
    // Normalizing makes top() the smaller latitude and bottom() the larger, which the bounds test
    // for edited rows depends on.
    const QRectF degrees = QRectF(corner1, corner2).normalized();
    for (const SpatialNode &layer : layers) {
        if (canceled(control) || collection.full())
            break;
        if (!layer.source)
            continue;
        const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
        const QString prefix = layer.id + QStringLiteral("/source/");
        QString error;
        visitSourceBounds(
            *layer.source, world, control,
            [&](qint64 row, const QByteArray &blob, const QRectF &) {
                if (canceled(control))
                    return false;
                // Rows skipped further down have already been counted, so they use up the budget
                // too.
                if (++collection.rows > maxSnapRows)
                    return false;
                // Edited rows come from the loop below; taking them here as well would offer their
                // old shape beside the new one.
                if (edits.removed.contains(row) || edits.changes.contains(row))
                    return true;
                // Returning true skips this row only, while false ends the visit.
                if (blob.size() > maxSnapBlobBytes)
                    return true;
                SourceGeometry geometry;
                if (!decodeSourceGeometry(blob, geometry))
                    return true;
                for (QList<QPointF> &part : geometry.parts) {
                    for (QPointF &point : part)
                        point = worldToLonLat(point);
                }
                return collection.add(prefix + QString::number(row), layer.geometryType, std::move(geometry));
            },
            error);
        for (auto change = edits.changes.cbegin(); change != edits.changes.cend(); ++change) {
            if (canceled(control) || collection.full())
                break;
            const SpatialNode &changed = change.value();
            if (!changed.visible || !changed.symbolVisible || edits.removed.contains(change.key()))
                continue;
            SpatialNode node = changed;
            // An edit without a geometry borrows the stored one, together with the bounds that the
            // test below needs. A failed read drops this feature and the loop goes on.
            if (!node.geometry) {
                QString readError;
                const SpatialNode read = readSourceFeature(*layer.source, change.key(), readError);
                if (!readError.isEmpty())
                    continue;
                node.geometry = read.geometry;
                node.sourceGeometry = read.sourceGeometry;
                node.bounds = read.bounds;
            }
            // Edited nodes are tested in degrees, since the cache visit filtered only its own
            // rows. Boxes that merely touch still count as meeting.
            const QRectF &b = node.bounds;
            if (b.right() < degrees.left() || b.left() > degrees.right() || b.bottom() < degrees.top()
                || b.top() > degrees.bottom())
                continue;
            ++collection.rows;
            if (!collection.add(changed.id, layer.geometryType, nodeGeometry(node, false)))
                break;
        }
    }
    return collection.candidates;
}

} // namespace tessary::spatial
