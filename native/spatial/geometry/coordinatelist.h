#pragma once

#include "spatial/geometry/geometrytype.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantList>

// Conversion between point lists and the variant form in which coordinates
// travel in command payloads and node maps: a list of [x, y] lists, x the
// longitude and y the latitude in degrees for drawn features.
namespace tessary::spatial {

// Reads a coordinate list for a feature of kind `type`. Kind 0 fails; kind 5
// needs at least 3 pairs, kinds 3 and 4 at least 2, every other kind exactly 1.
// Each item must be a list of exactly two values that convert to finite
// numbers (numeric texts convert too). No range limit applies. Returns false
// and leaves `points` untouched on any failure.
bool parseCoordinateList(const QVariantList &list, GeometryType type, QList<QPointF> &points);

// One [x, y] list of doubles per point, in order; the inverse of
// parseCoordinateList.
QVariantList coordinateListVariant(const QList<QPointF> &points);

// The rectangle from the smallest to the largest x and y; a null rectangle for
// an empty list, a zero-sized one at the point for a single point.
QRectF pointBounds(const QList<QPointF> &points);

} // namespace tessary::spatial
