#pragma once

#include <QList>
#include <QPointF>

namespace tessary::spatial {

// The geometry of one source row. In caches the points are normalised
// Web-Mercator world coordinates (x 0..1 from longitude -180 to 180, y 0..1
// from the northern to the southern limit); readers that hand geometry to the
// document convert it to degrees.
//
// Rings never repeat their first point at the end, and empty parts are never
// stored. A plain value with implicitly shared lists.
class SourceGeometry
{
public:
    // One part per point of a (multi-)point row, one per line string of a line
    // row, one per ring of a polygon row.
    QList<QList<QPointF>> parts;
    // For each polygon of a polygon row, the index in `parts` of its outer
    // ring; the parts up to the next start are its inner rings.
    QList<int> polygonStarts;

    // Total number of points over all parts.
    qint64 pointCount() const;
};

} // namespace tessary::spatial
