#pragma once

#include "spatial/core/sourcegeometry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointF>

namespace tessary::spatial {

// The stored form of a SourceGeometry, shared by source caches and project
// files: Qt's data stream (version 22) of the parts, then the polygon start
// indices. Above this size a blob is refused.
inline constexpr qint64 kGeometryBlobLimit = 20 * 1024 * 1024;

QByteArray encodeGeometryBlob(const SourceGeometry &geometry);

// The same bytes written over `out`, whose storage is kept: a writer of many
// rows reuses one buffer instead of allocating (and touching anew) one per
// row.
void encodeGeometryBlob(const SourceGeometry &geometry, QByteArray &out);

// Writes the bytes of encodeGeometryBlob over `out` part by part, each
// part's points placed straight in the blob by the caller, and keeps the box
// of all points: a reader converting rows needs no list of points per part.
class GeometryBlobWriter
{
public:
    explicit GeometryBlobWriter(QByteArray &out);

    // A new polygon, whose outer ring is the next part.
    void startPolygon() { m_polygonStarts.append(m_parts); }
    // Room for `count` points as native doubles, x then y, 16 bytes each,
    // without alignment: valid until endPart().
    char *beginPart(qsizetype count);
    // The part keeps the first `kept` (1 or more) of the points written in
    // the room.
    void endPart(qsizetype kept);
    // Completes the blob.
    void finish();

    // The box of the points so far (all 0 without points).
    double left() const { return m_left; }
    double right() const { return m_right; }
    double top() const { return m_top; }
    double bottom() const { return m_bottom; }

private:
    QByteArray &m_out;
    qsizetype m_partAt = 0;
    int m_parts = 0;
    QList<int> m_polygonStarts;
    bool m_any = false;
    double m_left = 0;
    double m_right = 0;
    double m_top = 0;
    double m_bottom = 0;
};

// Reads a blob written by encodeGeometryBlob. Every count is checked against
// the bytes really left before anything is allocated, so a damaged blob can
// never make the reader reserve more memory than the blob's own size. Answers
// false (and leaves `geometry` alone) on a blob over the limit, a truncated or
// inconsistent one. Bytes after the polygon starts are ignored.
bool decodeGeometryBlob(const QByteArray &bytes, SourceGeometry &geometry);

// Every point of every part of a blob, in order, into `points` (cleared
// first, its storage kept): for drawers that need neither the parts nor the
// polygon starts, without a list per part. Refuses what decodeGeometryBlob
// refuses.
bool decodeGeometryBlobPoints(QByteArrayView bytes, QList<QPointF> &points);

} // namespace tessary::spatial
