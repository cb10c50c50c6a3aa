#pragma once

#include "spatial/geometry/geometrytype.h"

#include <QList>
#include <QPointF>

// Whether a pointer position hits a feature and whether a feature's geometry
// meets a selection ring, in whatever plane the caller gives. The pointer
// tests take item pixels, so their tolerances are pixels; the ring tests use
// the fixed tolerance 0.001 in the caller's units (the region selection
// passes pixels of its region frame). Free, stateless and reentrant: the
// region selection runs them on worker threads.
namespace tessary::spatial {

// Distance from `p` to the nearest point of the segment a-b.
double segmentDistance(const QPointF &p, const QPointF &a, const QPointF &b);

// `p` inside `ring` by the even-odd rule, or within 0.001 of one of its edges
// (the closing edge included). An empty ring contains nothing.
bool ringContains(const QPointF &p, const QList<QPointF> &ring);

// Whether `p` hits a geometry drawn in item pixels. Points are hit within
// max(symbol size + 2, 9) pixels of a vertex; texts inside the box from 4
// pixels left of the vertex to 4 past the text's end, 18 above to 4 below;
// other kinds within 7 pixels of a segment (a polygon's closing segment
// included), and a polygon also inside its area by the even-odd rule over all
// rings, so a click in a hole is no hit. Empty parts are skipped.
bool hitGeometry(
    const QPointF &p, const QList<QList<QPointF>> &parts, GeometryType kind, double textWidth, double symbolSize);

// hitGeometry() with `points` as the only part.
bool hitCoordinateList(
    const QPointF &p, const QList<QPointF> &points, GeometryType kind, double textWidth, double symbolSize);

// An end of either segment lies within 0.001 of the other segment, or the two
// cross with the ends of each strictly on both sides of the other.
bool segmentsIntersect(const QPointF &a1, const QPointF &a2, const QPointF &b1, const QPointF &b2);

// Whether a geometry meets `ring`: a vertex of a part inside the ring; for
// kinds other than point and text, a part segment (a polygon's closing one
// included) meeting a ring edge; for a polygon, the ring's first vertex
// inside an odd number of its parts, so that a ring drawn inside the polygon
// selects it and one drawn inside a hole does not. A ring of fewer than 3
// vertices meets nothing.
bool geometryIntersectsRing(const QList<QList<QPointF>> &parts, GeometryType kind, const QList<QPointF> &ring);

// geometryIntersectsRing() with `points` as the only part.
bool coordinateListIntersectsRing(const QList<QPointF> &points, GeometryType kind, const QList<QPointF> &ring);

// The same test against one ring for many geometries: the ring's bounding box
// is computed once, and parts whose box is away from it skip the edge tests.
class RingIntersector
{
public:
    explicit RingIntersector(const QList<QPointF> &ring);
    bool intersects(const QList<QList<QPointF>> &parts, GeometryType kind) const;
    // One point of a point or text feature: inside the ring or within the
    // tolerance of an edge.
    bool contains(const QPointF &point) const;

private:
    QList<QPointF> m_ring;
    double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

} // namespace tessary::spatial
