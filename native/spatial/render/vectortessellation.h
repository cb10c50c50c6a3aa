#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

class QPainterPath;

// The shapes of the vector scene as plain coloured triangles: three
// consecutive vertices make a triangle, in item pixels, without indices.
// Every function appends to `out` and keeps nothing between calls.
namespace tessary::spatial {

struct Vertex
{
    double x = 0.0;
    double y = 0.0;
    QColor colour;
};

// 20 triangles fanning around `centre`, whatever the radius.
void appendCircle(QList<Vertex> &out, const QPointF &centre, double radius, const QColor &colour);
// A stroke of `width` along the points: one quad per segment (or per drawn
// dash of 6 on, 4 off, the phase running on across segments), and for a
// solid stroke a disc at every point for round joins and ends.
void appendStroke(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour, double width, bool closed,
    bool dashed);
// The two legs of an open arrow head at the last point, with round joints.
void appendArrowHead(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour, double width);
// The inside of a ring (odd-even) or of a path of several rings as a stack of
// scanline trapezoids.
void appendPolygonFill(QList<Vertex> &out, const QList<QPointF> &points, const QColor &colour);
void appendPolygonFill(QList<Vertex> &out, const QPainterPath &path, const QColor &colour);

} // namespace tessary::spatial
