#pragma once

#include "spatial/core/spatialnode.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// What the map scenes need of a feature before its label is laid out: does
// it show at the current scale, what are its text lines, and at which point
// of its geometry does it sit. Free functions on copies; reentrant, so the
// scenes' worker threads call them many at a time. Planar coordinates of the
// caller (item pixels, y downwards). "No anchor" is the point (NaN, NaN).
namespace tessary::spatial {

using LabelCancelCheck = std::function<bool()>;

// True when a point is the "no anchor" answer.
bool isNoLabelAnchor(const QPointF &point);

// Labels enabled and, when a scale range is on, `scale` within it (bounds
// inclusive; a scale of 0 or below is always within).
bool labelVisibleAtScale(const QVariantMap &settings, double scale);

// The layer's own labels show, or a pending change of its source (not
// removed, visible) has labels of its own that show.
bool layerLabelsVisibleAtScale(const SpatialNode &layer, double scale);

// The label's lines: the field's text (at most 512 characters) in field mode,
// else one line per active region expression. On an expression error an
// empty list with the message in `error`.
QStringList composeLabelText(const QVariantMap &settings, const SpatialNode &feature, QString &error);

// The anchor over the whole geometry: the middle of a line's length, a point
// inside a polygon, else the first point.
QPointF labelAnchorPoint(int geometryType, const QList<QPointF> &points);

// The anchor inside `visible`: a point inside the visible part of a polygon,
// the middle of a line's longest visible piece, else the first point inside.
QPointF visibleLabelAnchor(int geometryType, const QList<QPointF> &points, const QRectF &visible);

// A point inside the odd-even polygon of `rings` within `rect`, preferring
// the middle of its bounds, else the middle of the widest of nine scan-line
// spans. Checks `cancel` before every ring, every scan line and every 1024
// vertices; a stop gives no anchor.
QPointF polygonLabelPoint(const QList<QPolygonF> &rings, const QRectF &rect, const LabelCancelCheck &cancel);

} // namespace tessary::spatial
