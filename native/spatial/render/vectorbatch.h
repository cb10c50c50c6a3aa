#pragma once

#include "spatial/render/vectortessellation.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

// An image of a vector batch, drawn at its device-independent size.
struct BatchImage
{
    QPointF topLeft;
    QImage image;
};

// The drawing of one feature (or of the drawing overlay) in item pixels:
// coloured triangles and images above them. Immutable once built, shared
// between the frame, the batch cache and the paint nodes.
struct VectorBatch
{
    QString key;
    // The layer of the feature; empty for the drawing overlay.
    QString layerId;
    bool movesWithSelection = false;
    QList<Vertex> vertices;
    QList<BatchImage> images;
    // What the batch took from the frame's image budget.
    qint64 budgetBytes = 0;
    int budgetCount = 0;
    int measurementLabels = 0;
    // Feature label images: the last of `images`.
    int featureLabels = 0;
    // The image budget used before this batch when its content depended on
    // it; -1 otherwise.
    qint64 budgetBytesAtBuild = -1;
    int budgetCountAtBuild = -1;
};

// Whether two batches draw the same: the same triangles and the same images
// (by their cache keys) at the same places.
inline bool sameDrawing(const VectorBatch &a, const VectorBatch &b)
{
    if (a.vertices.size() != b.vertices.size() || a.images.size() != b.images.size())
        return false;
    for (qsizetype i = 0; i < a.vertices.size(); ++i) {
        const Vertex &u = a.vertices.at(i);
        const Vertex &v = b.vertices.at(i);
        if (u.x != v.x || u.y != v.y || u.colour != v.colour)
            return false;
    }
    for (qsizetype i = 0; i < a.images.size(); ++i) {
        if (a.images.at(i).topLeft != b.images.at(i).topLeft
            || a.images.at(i).image.cacheKey() != b.images.at(i).image.cacheKey())
            return false;
    }
    return true;
}

// Bounds of a batch's triangles and images; null when it has neither.
inline QRectF batchBounds(const VectorBatch &batch)
{
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const Vertex &vertex : batch.vertices) {
        left = std::min(left, double(vertex.x));
        right = std::max(right, double(vertex.x));
        top = std::min(top, double(vertex.y));
        bottom = std::max(bottom, double(vertex.y));
    }
    QRectF bounds = left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
    for (const BatchImage &image : batch.images) {
        const QRectF rect(image.topLeft, image.image.deviceIndependentSize());
        bounds = bounds.isNull() ? rect : bounds.united(rect);
    }
    return bounds;
}

} // namespace tessary::spatial
