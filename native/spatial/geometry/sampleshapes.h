#pragma once

#include <QList>
#include <QPointF>
#include <QString>

namespace tessary::spatial {

// The control points of a named sample shape in the unit square (x to the
// right, y downwards), which the drawing assistant scales into the area it
// draws in: "point", "rectangle" (two opposite corners), "line", "polygon" (a
// triangle) and "star" (ten points, the first tip straight up). Names are
// compared case-sensitively; any other name gives an empty list.
QList<QPointF> sampleShapePoints(const QString &name);

} // namespace tessary::spatial
