#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Lines built from control points: the corner line (a polyline through the
// controls), the Bézier curve (one curve of degree controls − 1) and the
// clamped NURBS curve. A constructed feature keeps its controls and curve
// options in its construction map ("tool", "controls", and for "nurbs"
// "degree", "weights" and "knots"), so it can be rebuilt when its controls
// move. Curves are evaluated in Web-Mercator world coordinates and tessellated
// until they deviate from the true curve by no more than a tolerance.
// Free, stateless and reentrant.
namespace tessary::spatial {

struct SpatialNode;

// Builds the line of `tool` through `controls` (longitude/latitude) with the
// curve options ("degree", "weights", "knots"; "nurbs" only). The tolerance in
// metres is clamped to 0.001..1000. All three outputs are cleared on entry; on
// success `points` holds the line (a curve holds at most 8192 points; its ends
// are exactly the first and last control) and `construction` the normalised
// construction map. On failure `error` holds one of
// "invalid_curve_control_count", "invalid_curve_coordinate",
// "curve_crosses_dateline", "degenerate_curve", "invalid_curve_option",
// "invalid_nurbs_degree", "invalid_nurbs_weights", "invalid_nurbs_knots",
// "nurbs_requires_clamped_knots", "discontinuous_nurbs_knots",
// "curve_tessellation_limit".
bool constructLine(const QString &tool, const QList<QPointF> &controls, const QVariantMap &curveOptions,
    QList<QPointF> &points, QVariantMap &construction, QString &error, double toleranceMetres);

// The curve options of a construction map: the map without "tool" and
// "controls".
QVariantMap constructionOptions(const QVariantMap &construction);

// The controls of a constructed feature (empty when its stored controls do not
// read as a line of at least two points), or a copy of the vertex list of any
// other feature.
QList<QPointF> nodeControlPoints(const SpatialNode &node);

// Geodesic measures of a polyline (longitude/latitude) on the WGS 84
// ellipsoid, shown while a corner line is drawn: one map per segment with
// "segment" (its index) and "meters", and from the second segment on
// "turnDegrees", the change of direction at its start vertex (0 to 180).
// Fewer than two points give an empty list.
QVariantList measureSegments(const QList<QPointF> &points);

} // namespace tessary::spatial
