#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <functional>

namespace tessary::spatial {

// Cuts a longitude/latitude path into the pieces a display projection can
// draw and maps them to item positions through `project`.
//
// `extent` is the projection's longitude/latitude area (left west, top south).
// For Web Mercator, or when every point lies inside the extent, the whole
// path is one piece; otherwise a closed path of at least three points is
// intersected with the extent as a polygon and an open path is clipped segment
// by segment, each visible segment a two-point piece of its own. Each piece is refined with refineProjectedSegment() so
// that curved projections stay smooth; a piece with a point that does not project is dropped. An empty path gives no
// piece. Never fails loudly.
QList<QList<QPointF>> projectDisplayPath(const QList<QPointF> &path, bool closed, const QRectF &extent,
    bool webMercator, const std::function<QPointF(const QPointF &)> &project);

} // namespace tessary::spatial
