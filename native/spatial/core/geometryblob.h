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
