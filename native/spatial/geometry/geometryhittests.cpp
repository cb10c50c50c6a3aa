/*
 * Tests a pointer position or a selection ring against the parts of a feature, using two building
 * blocks: the distance to a segment and the even-odd rule. hitGeometry() applies them to a pointer
 * position, and RingIntersector applies them to a ring, which it copies together with a slightly
 * widened bounding box. The free ring functions build a RingIntersector for a single call. Contact
 * with an edge returns at once, while the inside of a polygon is a flag that each containing part
 * flips, so holes need no marking and the order of the parts does not matter.
 */
#include "spatial/geometry/geometryhittests.h"

#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

// Shared by the edge tests and the margins of the boxes. If the margins were smaller, a box test
// could reject a point that the edge test would accept.
constexpr double tolerance = 0.001;

// The sign tells on which side of the line o-a the point b lies; 0 means the three are collinear.
// With o (0,0), a (1,0) and b (0,1) the result is 1.
double cross(const QPointF &o, const QPointF &a, const QPointF &b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

struct Box
{
    double left, top, right, bottom;
};

// Starts from the first point, so `points` must not be empty; both callers return or skip on an
// empty list first.
Box boxOf(const QList<QPointF> &points)
{
    Box box { points.first().x(), points.first().y(), points.first().x(), points.first().y() };
    for (const QPointF &p : points) {
        box.left = std::min(box.left, p.x());
        box.right = std::max(box.right, p.x());
        box.top = std::min(box.top, p.y());
        box.bottom = std::max(box.bottom, p.y());
    }
    return box;
}

} // namespace

double segmentDistance(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    // Coinciding ends would make the division below 0 / 0, so the segment is treated as a single
    // point.
    if (length2 == 0.0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    // t is the place of the projection along a-b, and clamping keeps it on the segment. For p
    // (5,3), a (0,0) and b (4,0), t is 20 / 16 = 1.25 and becomes 1, so the distance is measured
    // to b.
    const double t = std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / length2, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * d.x()), p.y() - (a.y() + t * d.y()));
}

bool ringContains(const QPointF &p, const QList<QPointF> &ring)
{
    if (ring.isEmpty())
        return false;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is tested without the
    // ring repeating its first vertex.
    for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const QPointF &pi = ring.at(i);
        const QPointF &pj = ring.at(j);
        if (segmentDistance(p, pj, pi) < tolerance)
            return true;
        // Only an edge with one end above p and the other not can count, which skips horizontal
        // edges and keeps the divisor from being 0. In the square (0,0), (4,0), (4,4), (0,4), the
        // point (1,2) has only the edge at x = 4 to its right, so it flips once and is inside.
        if ((p.y() < pi.y()) != (p.y() < pj.y())
            && p.x() < (p.y() - pi.y()) * (pj.x() - pi.x()) / (pj.y() - pi.y()) + pi.x())
            inside = !inside;
    }
    return inside;
}

bool hitGeometry(
    const QPointF &p, const QList<QList<QPointF>> &parts, GeometryType kind, double textWidth, double symbolSize)
{
    constexpr double lineTolerance = 7.0;
    const bool polygon = kind == GeometryPolygon;
    bool insideArea = false;
    for (const QList<QPointF> &part : parts) {
        if (part.isEmpty())
            continue;
        if (kind == GeometryPoint) {
            const double radius = std::max(symbolSize + 2.0, 9.0);
            for (const QPointF &v : part) {
                if (std::hypot(p.x() - v.x(), p.y() - v.y()) <= radius)
                    return true;
            }
            continue;
        }
        if (kind == GeometryText) {
            for (const QPointF &v : part) {
                // For a vertex at (100,50) and a text width of 40 the box runs from 96 to 144 in x
                // and from 32 to 54 in y.
                const double left = v.x() - 4.0;
                const double top = v.y() - 18.0;
                if (p.x() >= left && p.x() <= left + textWidth + 8.0 && p.y() >= top && p.y() <= top + 22.0)
                    return true;
            }
            continue;
        }
        // A line of one vertex has no segment and is not hit. A polygon of one vertex still can
        // be, because its closing segment below shrinks to that point.
        for (qsizetype i = 1; i < part.size(); ++i) {
            if (segmentDistance(p, part.at(i - 1), part.at(i)) <= lineTolerance)
                return true;
        }
        if (!polygon)
            continue;
        if (segmentDistance(p, part.last(), part.first()) <= lineTolerance)
            return true;
        // An outer ring and a hole that both contain p cancel out. The edge tests return earlier,
        // so a click inside a hole but within 7 pixels of its edge is still a hit.
        if (ringContains(p, part))
            insideArea = !insideArea;
    }
    return insideArea;
}

bool hitCoordinateList(
    const QPointF &p, const QList<QPointF> &points, GeometryType kind, double textWidth, double symbolSize)
{
    return hitGeometry(p, { points }, kind, textWidth, symbolSize);
}

bool coordinateListIntersectsRing(const QList<QPointF> &points, GeometryType kind, const QList<QPointF> &ring)
{
    return geometryIntersectsRing({ points }, kind, ring);
}

bool segmentsIntersect(const QPointF &a1, const QPointF &a2, const QPointF &b1, const QPointF &b2)
{
    // Touching ends and collinear overlaps give cross products of 0, which the strict sign test
    // below does not count, so they are settled here by distance.
    if (segmentDistance(a1, b1, b2) < tolerance || segmentDistance(a2, b1, b2) < tolerance
        || segmentDistance(b1, a1, a2) < tolerance || segmentDistance(b2, a1, a2) < tolerance)
        return true;
    return cross(b1, b2, a1) * cross(b1, b2, a2) < 0.0 && cross(a1, a2, b1) * cross(a1, a2, b2) < 0.0;
}

bool geometryIntersectsRing(const QList<QList<QPointF>> &parts, GeometryType kind, const QList<QPointF> &ring)
{
    return RingIntersector(ring).intersects(parts, kind);
}

// An empty ring keeps the zero box, which is not read, since both methods refuse rings of fewer
// than 3 vertices first.
RingIntersector::RingIntersector(const QList<QPointF> &ring)
    : m_ring(ring)
{
    if (ring.isEmpty())
        return;
    const Box box = boxOf(ring);
    m_left = box.left - tolerance;
    m_top = box.top - tolerance;
    m_right = box.right + tolerance;
    m_bottom = box.bottom + tolerance;
}

bool RingIntersector::contains(const QPointF &point) const
{
    return m_ring.size() >= 3 && point.x() >= m_left && point.x() <= m_right && point.y() >= m_top
        && point.y() <= m_bottom && ringContains(point, m_ring);
}

bool RingIntersector::intersects(const QList<QList<QPointF>> &parts, GeometryType kind) const
{
    if (m_ring.size() < 3)
        return false;
    const bool polygon = kind == GeometryPolygon;
    const bool segments = kind != GeometryPoint && kind != GeometryText;
    const QPointF &first = m_ring.first();
    bool enclosed = false;
    for (const QList<QPointF> &part : parts) {
        if (part.isEmpty())
            continue;
        const Box box = boxOf(part);
        // A part whose box stays clear of the ring's box has no vertex in the
        // ring and no segment meeting it; only the enclosure test remains.
        const bool near = box.right >= m_left && box.left <= m_right && box.bottom >= m_top && box.top <= m_bottom;
        if (near) {
            for (const QPointF &point : part) {
                if (ringContains(point, m_ring))
                    return true;
            }
            if (segments) {
                const qsizetype count = part.size();
                // A polygon of 3 vertices has 3 segments and a line of 3 has 2. A polygon of 2
                // vertices gets one, as its closing segment would only repeat the first.
                const qsizetype segmentCount = polygon && count > 2 ? count : count - 1;
                for (qsizetype s = 0; s < segmentCount; ++s) {
                    const QPointF &a = part.at(s);
                    const QPointF &b = part.at((s + 1) % count);
                    for (qsizetype e = 0; e < m_ring.size(); ++e) {
                        if (segmentsIntersect(a, b, m_ring.at(e), m_ring.at((e + 1) % m_ring.size())))
                            return true;
                    }
                }
            }
        }
        // Reached only when this part touched no ring edge, so the whole ring lies on one side of
        // the part's boundary and one ring vertex can speak for all.
        if (polygon && first.x() >= box.left - tolerance && first.x() <= box.right + tolerance
            && first.y() >= box.top - tolerance && first.y() <= box.bottom + tolerance && ringContains(first, part))
            enclosed = !enclosed;
    }
    return enclosed;
}

} // namespace tessary::spatial
