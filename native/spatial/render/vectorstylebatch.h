#pragma once

#include "spatial/render/vectorbatch.h"

#include <QFont>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>

// Features drawn from a small style map (colour, widths, point radius, fill)
// and the measurement labels of corner lines, as triangles and images of a
// vector batch.
namespace tessary::spatial {

// The frame's shared image budget: symbol images and measurement labels.
struct ImageBudget
{
    static constexpr int kMaxImages = 1000;
    static constexpr qint64 kMaxBytes = 33554432;
    qint64 bytes = 0;
    int count = 0;
    bool open() const { return count < kMaxImages && bytes < kMaxBytes; }
};

// "Microsoft YaHei UI" on Windows, "Noto Sans CJK SC" elsewhere, 14 pixels.
QFont labelFont();

// Appends the drawing of a feature given in item points. An absent, null or
// invalid "color", "width" or "size" takes the default (the kind's colour,
// width 2, radius 5).
void buildStyleBatch(VectorBatch &batch, double pixelRatio, int geometryType, const QList<QPointF> &points,
    const QString &text, const QVariantMap &style, bool selected);

// The length and turn labels of a corner line. `positions` are the item
// positions of the line's coordinates, `segments` their measureSegments().
void buildMeasurementLabels(VectorBatch &batch, double pixelRatio, const QRectF &itemRect,
    const QList<QPointF> &positions, const QVariantList &segments, const QColor &colour, ImageBudget &budget);

// Whether a symbol map is drawn as a symbol image rather than from its plain
// style: it has "layers", or an image or SVG source.
bool isSymbolImageStyle(const QVariantMap &symbol);

// The text of a length in metres: "1.235公里", "12.50米".
QString measurementLengthText(double meters);

} // namespace tessary::spatial
