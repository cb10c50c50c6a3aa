#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The outlines of the area shape tools ("square", "rectangle",
// "rectangle-3point", "regular-polygon", "circle", "ellipse", "sector") built
// from the control points the user clicked. Shapes are computed in Web-Mercator
// world coordinates, so that on the map a square has equal sides and a circle
// is round; controls and the ring are longitude/latitude in degrees.
// Free, stateless and reentrant.
namespace tessary::spatial {

// Builds the open ring (first point not repeated) of an area shape from its
// controls (each [longitude, latitude]) and its options ("sides" 3..128 of a
// regular polygon, "clockwise" of a sector). `ring` and `error` are cleared on
// entry; on success `ring` holds the outline, on failure `error` holds one of
// "invalid_area_control_count", "invalid_polygon_sides",
// "invalid_shape_options", "invalid_area_coordinate", "area_crosses_dateline",
// "degenerate_area", "area_outside_mercator".
bool constructArea(const QString &tool, const QVariantList &controls, const QVariantMap &shapeOptions,
    QList<QPointF> &ring, QString &error);

} // namespace tessary::spatial
