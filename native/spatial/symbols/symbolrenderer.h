#pragma once

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVariantMap>

class QPainter;

// Drawing symbols along geometries already projected to pixels: straight onto
// a tile's painter, into standalone images for the overlay and the selection
// raster, and as the small previews of the style editors. Lengths are in the
// painter's device-independent pixels, y downwards, angles clockwise.
//
// Nothing is kept between calls except the per-thread picture cache and a
// per-thread cache of parsed SVG pictures, so the tile workers and the GUI
// thread draw at the same time without locks.
namespace tessary::spatial {

struct SymbolImage
{
    QPointF topLeft;
    // Premultiplied ARGB32 with its device pixel ratio; null when empty.
    QImage image;

    // Where the image goes in the path's space. Draw it into this rectangle:
    // a ratio below 1 (a capped large area, a tile for a view zoomed in past
    // its level) is taken as 1 when an image is drawn at a point.
    QRectF rect() const { return { topLeft, image.deviceIndependentSize() }; }
};

// Draws every enabled layer of `symbol` along `path`. `clip` is the part of
// the path's space that will be seen: it decides which markers are placed
// (lines and fills are drawn whole). The painter's state is kept.
void renderSymbol(QPainter &painter, const QVariantMap &symbol, const QPainterPath &path, const QRectF &clip);

// The symbol rasterised around `path` within `clip`, at `pixelRatio` but
// never more than about 1,048,576 device pixels and 2048 a side. With
// `highlight` every line is 2 pixels wide and every drawn pixel yellow.
SymbolImage renderSymbolImage(
    const QVariantMap &symbol, const QPainterPath &path, const QRectF &clip, double pixelRatio, bool highlight);
// The same along the path through `points` (closed for polygon symbols);
// empty when a coordinate is not finite.
SymbolImage renderSymbolImageForPoints(
    const QVariantMap &symbol, const QList<QPointF> &points, const QRectF &clip, double pixelRatio, bool highlight);

// How far the drawing may reach beyond the geometry on any side, in pixels.
double symbolPixelExtent(const QVariantMap &symbol);

// One axis of a Liang-Barsky clip of the segment p0 + t·dp to [low, high]:
// narrows `range` (tMin, tMax) and answers whether anything is left.
bool clipSegmentToSlab(QPointF &range, double p0, double dp, double low, double high);

// A copy of `symbol` whose layers' width, size, spacing and offsets are
// multiplied by `factor`; the result always carries "layers".
QVariantMap scaleSymbol(const QVariantMap &symbol, double factor);

// The picture of a symbol on a sample geometry of its kind, for the style
// editors: `size` bounded to 1x1..800x600, background "dark", "light",
// "grid" or anything else, the symbol scaled by `scale`.
QImage renderSymbolPreview(const QVariantMap &symbol, const QSize &size, const QString &background, double scale);

} // namespace tessary::spatial
