#pragma once

#include "spatial/cache/sourceloader.h"

#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;
class SpatialSource;

// Receives one point row: the producer's row number (stored as `fid`), the
// attributes and the position in longitude (x) / latitude (y) degrees.
// Throws "canceled" once the job is cancelled.
using PointSink = std::function<void(qint64 fid, const QVariantMap &attributes, const QPointF &position)>;
// Calls the sink once per row that becomes a point and answers the facts of
// the import, merged into the source's importInfo.
using PointRowProducer = std::function<QVariantMap(const PointSink &sink)>;

// Builds a cache entry of one point kind file from rows that the system
// produces itself (an Excel sheet with coordinate columns), in the same
// format as the vector loader, and answers its source. An entry that exists
// under the template's key is reused without calling the producer. Runs on
// the caller's worker thread and never throws: every failure is in the
// result, and nothing is left under the key or in the cache root.
SourceLoadResult preparePointSource(const SpatialSource &source, const QString &cacheDirectory,
    const std::shared_ptr<SourceTaskControl> &control, const PointRowProducer &produceRows);

} // namespace tessary::spatial
