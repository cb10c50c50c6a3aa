#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

// A label drawn as a small transparent image next to its anchor point: the
// lines become one outline path (blocks arranged by the region layout,
// aligned on the anchor, rotated), which is then painted with its halo.
// Only local fonts, paths and images are used, so the map scenes' workers
// call these many at a time. A label too large (over 2048 logical pixels a
// side or 1,048,576 device pixels) or without text is not drawn.
namespace tessary::spatial {

struct LabelLayout
{
    // Glyph outlines and decoration bars in logical pixels, anchor at (0, 0).
    QPainterPath path;
    // The path's bounds widened by the outline margin.
    QRectF bounds;
    // Where the image's top-left corner goes, relative to the anchor.
    QPointF origin;
    // Device pixels; invalid when there is nothing to draw.
    QSize imageSize;
    double devicePixelRatio = 1.0;
};

struct LabelImage
{
    // ARGB32 premultiplied with its device pixel ratio; null when nothing.
    QImage image;
    QPointF origin;
};

LabelLayout layoutLabel(const QVariantMap &settings, const QStringList &lines, double devicePixelRatio);
LabelImage renderLabelImage(const QVariantMap &settings, const LabelLayout &layout);
LabelImage renderLabel(const QVariantMap &settings, const QStringList &lines, double devicePixelRatio);

} // namespace tessary::spatial
