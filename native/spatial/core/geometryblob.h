#pragma once

#include "spatial/core/sourcegeometry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointF>
#include <QtEndian>
#include <algorithm>
#include <cstring>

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

// The box of points added one by one (all 0 without points).
struct PointBox
{
    bool any = false;
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;

    void add(double x, double y)
    {
        if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
        } else {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
};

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
    // The same, the points left as native doubles for
    // completeNativePoints(), which may run on another thread; the box
    // then stays empty. A blob's parts all end the one way or the other.
    void endNativePart(qsizetype kept);
    // Completes the blob.
    void finish();

    // The box of the points so far.
    const PointBox &box() const { return m_box; }

    // Maps every point of a finished blob whose parts were ended with
    // endNativePart() through `convert` (QPointF to QPointF), writes it in
    // the stored byte order and answers the box of the converted points.
    template <typename Convert> static PointBox completeNativePoints(QByteArray &blob, Convert &&convert);

private:
    static void storePoint(uchar *at, double x, double y);

    QByteArray &m_out;
    qsizetype m_partAt = 0;
    int m_parts = 0;
    QList<int> m_polygonStarts;
    PointBox m_box;
};

template <typename Convert> PointBox GeometryBlobWriter::completeNativePoints(QByteArray &blob, Convert &&convert)
{
    PointBox box;
    auto *at = reinterpret_cast<uchar *>(blob.data());
    const quint32 parts = qFromBigEndian<quint32>(at);
    at += 4;
    for (quint32 part = 0; part < parts; ++part) {
        const quint32 count = qFromBigEndian<quint32>(at);
        at += 4;
        for (quint32 i = 0; i < count; ++i, at += 16) {
            double xy[2];
            std::memcpy(xy, at, sizeof xy);
            const QPointF p = convert(QPointF(xy[0], xy[1]));
            box.add(p.x(), p.y());
            storePoint(at, p.x(), p.y());
        }
    }
    return box;
}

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
