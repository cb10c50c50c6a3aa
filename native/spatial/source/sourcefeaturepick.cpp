/*
 * Finds the source-backed feature under a map point. Layers are tried in the order given; for
 * each, cached rows near the point are hit-tested first, then the layer's pending changes, whose
 * hits replace a cached one. Both go through the same geometry test in world units, with the
 * tolerance scaled to 1. The row number links the steps: 0 means no hit, and another value is used
 * to fetch the feature node for the answer.
 */
#include "spatial/source/sourcefeaturepick.h"

#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/query/sourcespatialqueries.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <limits>

namespace tessary::spatial {

namespace {

// Hit-tests one geometry (world units) around `pick`; on a hit sets `part`.
bool hitGeometry(const SourceGeometry &geometry, int type, const QPointF &pick, double tolerance, int &part)
{
    // In tolerance units around the pick point the test is against the unit
    // circle, whatever the zoom.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    double nearest = std::numeric_limits<double>::infinity();
    int nearestPart = 0;
    for (int i = 0; i < geometry.parts.size(); ++i) {
        const QList<QPointF> &points = geometry.parts.at(i);
        for (int j = 0; j < points.size(); ++j) {
            // The tolerance divides here, so it must be above zero. With tolerance 0.001, a vertex
            // 0.0005 to the right of the pick becomes (0.5, 0), squared distance 0.25, inside the
            // unit circle.
            const QPointF q = (points.at(j) - pick) / tolerance;
            const double distance = QPointF::dotProduct(q, q);
            if (type == GeometryPoint && distance <= 1.0) {
                part = i;
                return true;
            }
            // The reported part of a line or polygon is the one with the nearest vertex, not the
            // nearest edge; on a tie the earlier part stays.
            if (distance < nearest) {
                nearest = distance;
                nearestPart = i;
            }
            if (j == 0)
                path.moveTo(q);
            else
                path.lineTo(q);
        }
        if (type == GeometryPolygon && !points.isEmpty())
            path.closeSubpath();
    }
    if (type == GeometryPoint)
        return false;
    // All parts share one path, so under the odd-even rule a ring inside another is a hole, and a
    // pick there hits only if it is close to an edge.
    bool hit = type == GeometryPolygon && path.contains(QPointF(0, 0));
    if (!hit) {
        QPainterPathStroker stroker;
        // A width of 2 reaches one unit, that is one tolerance, to each side of the outline.
        stroker.setWidth(2.0);
        hit = stroker.createStroke(path).contains(QPointF(0, 0));
    }
    if (hit)
        part = nearestPart;
    return hit;
}

// Whether the world box of longitude/latitude bounds meets the square, edges
// included: the bounds of a point have no area, which QRectF::intersects
// would never let meet anything.
bool boundsMeet(const QRectF &degrees, const QRectF &square)
{
    // Converting the corners can turn the box upside down, as latitude and world y may run in
    // opposite directions; the comparisons below need ordered edges.
    const QRectF box = QRectF(lonLatToWorld(degrees.topLeft()), lonLatToWorld(degrees.bottomRight())).normalized();
    return box.left() <= square.right() && square.left() <= box.right() && box.top() <= square.bottom()
        && square.top() <= box.bottom();
}

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

} // namespace

qint64 pickSourceFeature(const SpatialSource &source, const SourceEdits &edits, const QPointF &coordinate,
    double tolerance, const std::shared_ptr<SourceTaskControl> &control, int &part, QString &error)
{
    if (canceled(control)) {
        error = QStringLiteral("canceled");
        return 0;
    }
    const QPointF pick = lonLatToWorld(coordinate);
    const QRectF square(pick.x() - tolerance, pick.y() - tolerance, 2 * tolerance, 2 * tolerance);

    qint64 found = 0;
    const bool visited = visitSourceBounds(
        source, square, control,
        [&](qint64 id, const QByteArray &blob, const QRectF &) {
            // The edits decide for removed and changed rows.
            if (edits.removed.contains(id) || edits.changes.contains(id))
                return true;
            SourceGeometry geometry;
            if (!decodeSourceGeometry(blob, geometry))
                return true;
            if (!hitGeometry(geometry, source.type, pick, tolerance, part))
                return true;
            found = id;
            return false;
        },
        error);
    if (!visited)
        return 0;

    // The loop doesn't stop at a hit, so a later changed row replaces an earlier one as well as
    // the cached row.
    for (auto it = edits.changes.cbegin(); it != edits.changes.cend(); ++it) {
        if (canceled(control)) {
            error = QStringLiteral("canceled");
            return 0;
        }
        const SpatialNode &node = it.value();
        if (!node.visible || edits.removed.contains(it.key()) || !boundsMeet(node.bounds, square))
            continue;
        SourceGeometry geometry;
        if (node.geometry || node.sourceGeometry) {
            geometry = nodeGeometry(node, true);
        } else {
            // A change without geometry of its own is tested with the geometry read for its row.
            const SpatialNode read = readSourceFeature(source, it.key(), error);
            if (!error.isEmpty())
                return 0;
            geometry = nodeGeometry(read, true);
        }
        int hitPart = 0;
        if (hitGeometry(geometry, source.type, pick, tolerance, hitPart)) {
            found = it.key();
            part = hitPart;
        }
    }
    return found;
}

SourcePickHit pickSourceLayers(const QList<SpatialNode> &layers, const QPointF &coordinate, double tolerance,
    const std::shared_ptr<SourceTaskControl> &control)
{
    SourcePickHit hit;
    for (const SpatialNode &layer : layers) {
        const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
        int part = 0;
        QString error;
        const qint64 row = pickSourceFeature(*layer.source, edits, coordinate, tolerance, control, part, error);
        // A failure or cancel ends the whole pick with an empty layer id, rather than letting a
        // layer further back answer in its place.
        if (!error.isEmpty() || canceled(control)) {
            hit.error = error;
            return hit;
        }
        // Compared with 0 exactly, because added rows have negative numbers and are hits too.
        if (row == 0)
            continue;
        hit.layerId = layer.id;
        hit.part = part;
        const auto edited = edits.changes.constFind(row);
        if (edited != edits.changes.cend() && edited->geometry) {
            hit.node = edited.value();
        } else {
            hit.node = readSourceFeature(*layer.source, row, error);
            // If this read fails, the layer id and part stay set beside the error, so the layer id
            // alone doesn't prove that the node is usable.
            hit.error = error;
        }
        return hit;
    }
    return hit;
}

} // namespace tessary::spatial
