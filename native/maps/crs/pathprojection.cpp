/*
 * Cuts a longitude/latitude path to the projection's area, then projects and refines what is left
 * of it piece by piece. Closed paths are cut as filled shapes through Qt's path intersection, open
 * ones segment by segment with Liang-Barsky. Each piece starts its own output list, so one that
 * fails to project is left out without spoiling the others.
 */
#include "maps/crs/pathprojection.h"

#include "maps/crs/displayprojection.h"

#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

namespace tessary::spatial {

namespace {

// Points on the edges count as inside. A NaN coordinate fails the comparisons and so gives false.
bool inside(const QRectF &area, const QPointF &p)
{
    return p.x() >= area.left() && p.x() <= area.right() && p.y() >= area.top() && p.y() <= area.bottom();
}

// Liang-Barsky clipping of one segment; false when nothing of it is inside.
bool clipSegment(const QRectF &area, QPointF &a, QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { a.x() - area.left(), area.right() - a.x(), a.y() - area.top(), area.bottom() - a.y() };
    for (int i = 0; i < 4; ++i) {
        // A zero here means the segment runs parallel to this edge: it lies wholly beyond it (q
        // below 0) or the edge does not limit it. Skipping also avoids dividing by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // The share of the way from a to b at which this edge is crossed. For an area from x 0 to
        // 10 and a segment from x -5 to 15, the left edge gives -5 / -20 = 0.25 for t0 and the
        // right edge 15 / 20 = 0.75 for t1.
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // Both ends are measured from the old start, so it is kept before `a` is overwritten.
    const QPointF start = a;
    a = start + QPointF(dx, dy) * t0;
    b = start + QPointF(dx, dy) * t1;
    return true;
}

// Every visible segment of an open path is a piece of its own, even where it
// meets the next one: the pieces are then projected and refined alone.
QList<QList<QPointF>> clipOpenPath(const QList<QPointF> &path, const QRectF &area)
{
    QList<QList<QPointF>> pieces;
    for (qsizetype i = 1; i < path.size(); ++i) {
        QPointF a = path[i - 1];
        QPointF b = path[i];
        if (clipSegment(area, a, b))
            pieces.append({ a, b });
    }
    return pieces;
}

QList<QList<QPointF>> clipClosedPath(const QList<QPointF> &path, const QRectF &area)
{
    QPainterPath shape;
    shape.addPolygon(QPolygonF(path));
    shape.closeSubpath();
    QPainterPath box;
    box.addRect(area);
    QList<QList<QPointF>> pieces;
    const QList<QPolygonF> polygons = shape.intersected(box).toFillPolygons();
    for (const QPolygonF &polygon : polygons) {
        QList<QPointF> piece(polygon.begin(), polygon.end());
        // Rings go on without a repeated first point; projectDisplayPath() adds the closing
        // segment itself.
        if (piece.size() > 1 && piece.first() == piece.last())
            piece.removeLast();
        if (piece.size() >= 3)
            pieces.append(piece);
    }
    return pieces;
}

} // namespace

QList<QList<QPointF>> projectDisplayPath(const QList<QPointF> &path, bool closed, const QRectF &extent,
    bool webMercator, const std::function<QPointF(const QPointF &)> &project)
{
    if (path.isEmpty())
        return {};
    QList<QList<QPointF>> pieces;
    const bool allInside
        = std::all_of(path.begin(), path.end(), [&extent](const QPointF &p) { return inside(extent, p); });
    if (webMercator || allInside)
        pieces.append(path);
    else if (closed && path.size() >= 3)
        pieces = clipClosedPath(path, extent);
    else
        pieces = clipOpenPath(path, extent);

    QList<QList<QPointF>> result;
    for (const QList<QPointF> &piece : std::as_const(pieces)) {
        QList<QPointF> output;
        QPointF previousProjected = project(piece.first());
        if (!isFinitePoint(previousProjected))
            continue;
        output.append(previousProjected);
        bool complete = true;
        for (qsizetype i = 1; i < piece.size() && complete; ++i) {
            const QPointF projected = project(piece[i]);
            complete = refineProjectedSegment(piece[i - 1], piece[i], previousProjected, projected, 0, project, output);
            previousProjected = projected;
        }
        // The way back to the first point is refined like the other segments, as it may curve too.
        // A path that already repeats its first point has had that segment in the loop.
        if (complete && closed && piece.size() > 2 && piece.first() != piece.last())
            complete = refineProjectedSegment(
                piece.last(), piece.first(), previousProjected, project(piece.first()), 0, project, output);
        if (!complete)
            continue;
        if (output.size() > 1 && output.last() == output.first())
            output.removeLast();
        result.append(output);
    }
    return result;
}

} // namespace tessary::spatial
