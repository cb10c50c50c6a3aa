#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QTransform>

class QPainter;

// A point layer's stamp put straight into a tile's pixels. QPainter's call
// per point (checks, state, clipping) cost as much as the blend of a small
// stamp itself, and a dense tile stamps some 90,000 points. Where the
// painter would take its fast image path (no transformation, source-over,
// full opacity, no clip, premultiplied pixels on both sides), this gives its
// pixels bit for bit: the same position rounding, the same edge tests and
// the same blend. A painter that scales (a tile drawn for a view zoom between
// two levels, or a parent tile) draws an image by sampling it at the nearest
// pixel in 16.16 fixed point; the stamp samples it the same way.
namespace tessary::spatial {

// A stamp with the span of pixels that are not clear on each of its rows:
// a marker's image holds its symbol's whole reach, and most of it is clear.
struct PointStamp
{
    QImage image;
    QList<int> rowBegin;
    QList<int> rowEnd;
    // The painter's transform: none, or a scale (with an offset) that maps
    // the stamp's rectangle in painter units into the target's pixels.
    QTransform transform;

    explicit PointStamp(const QImage &stamp = QImage(), const QTransform &painterTransform = QTransform());
};

// Whether `stamp` drawn through `painter` onto `target` may go through
// stampPoint instead.
bool canStampDirectly(const QPainter &painter, const QImage &target, const QImage &stamp);

// Draws the stamp with its top-left corner at `topLeft` (painter units) as
// QPainter::drawImage(QRectF(topLeft, image.deviceIndependentSize()), image)
// would there.
void stampPoint(QImage &target, const PointStamp &stamp, const QPointF &topLeft);

} // namespace tessary::spatial
