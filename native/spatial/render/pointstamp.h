#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

class QPainter;

// A point layer's stamp put straight into a tile's pixels. QPainter's call
// per point (checks, state, clipping) cost as much as the blend of a small
// stamp itself, and a dense tile stamps some 90,000 points. Where the
// painter would take its fast image path (no transformation, source-over,
// full opacity, no clip, premultiplied pixels on both sides), this gives its
// pixels bit for bit: the same position rounding, the same edge tests and
// the same blend.
namespace tessary::spatial {

// A stamp with the span of pixels that are not clear on each of its rows:
// a marker's image holds its symbol's whole reach, and most of it is clear.
struct PointStamp
{
    QImage image;
    QList<int> rowBegin;
    QList<int> rowEnd;

    explicit PointStamp(const QImage &stamp = QImage());
};

// Whether `stamp` drawn through `painter` onto `target` may go through
// stampPoint instead.
bool canStampDirectly(const QPainter &painter, const QImage &target, const QImage &stamp);

// Draws the stamp with its top-left corner at `topLeft` (pixels of `target`)
// as QPainter::drawImage would there.
void stampPoint(QImage &target, const PointStamp &stamp, const QPointF &topLeft);

} // namespace tessary::spatial
