#pragma once

#include "spatial/core/spatialnode.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceEdits;
class SourceTaskControl;
class SpatialSource;

// The row of one source-backed layer under a map point: the cache rows whose
// index box meets the tolerance square, then the layer's visible changed and
// added rows, which win over cache rows (the last hit in key order wins). A
// point is hit within one tolerance, a polygon when it contains the point
// (even-odd) or passes within about one tolerance of it, a line within about
// one tolerance. `tolerance` is in normalised Web-Mercator world units.
// Answers the row (negative for an added row) and sets `part` to the hit part,
// or 0 when nothing is hit or on failure, which sets `error` ("canceled", or a
// reader's text). Runs on a worker thread with its own connection.
qint64 pickSourceFeature(const SpatialSource &source, const SourceEdits &edits, const QPointF &coordinate,
    double tolerance, const std::shared_ptr<SourceTaskControl> &control, int &part, QString &error);

// What a map pick found: the layer, the feature node in degrees and its part;
// an empty layer id when nothing was hit.
struct SourcePickHit
{
    QString layerId;
    SpatialNode node;
    int part = 0;
    QString error;
};

// Picks through `layers` (copies of source-backed layer nodes, the one to try
// first at the front) and stops at the first hit, a failure or a cancel. The
// hit node is the layer's edited node of that row when it has geometry, else
// the row read from the cache.
SourcePickHit pickSourceLayers(const QList<SpatialNode> &layers, const QPointF &coordinate, double tolerance,
    const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
