#pragma once

#include "spatial/geometry/geometrytype.h"

#include <QList>
#include <QPointF>

// Whether a feature's geometry meets a selection ring, in whatever plane the
// caller gives (the region selection passes pixels of its region frame). The
// fixed tolerance of 0.001 is in the caller's units. Free, stateless and
// reentrant: the region selection runs them on worker threads.
namespace tessary::spatial {

// Distance from `p` to the nearest point of the segment a-b.
double segmentDistance(const QPointF &p, const QPointF &a, const QPointF &b);

// `p` inside `ring` by the even-odd rule, or within 0.001 of one of its edges
// (the closing edge included). An empty ring contains nothing.
bool ringContains(const QPointF &p, const QList<QPointF> &ring);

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
