#pragma once

#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialnode.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

// What of one cached source lies in a rectangle, for the code that draws and
// hits the map. Rectangles and geometries are in world coordinates. Each call
// opens its own read-only connection and runs on the calling worker thread.
//
// Visitors return true to go on and false to stop; stopping is no failure.
// The functions answer true when they finished or were stopped, false on a
// failure, which only then sets `error` ("canceled", "invalid_source_cache",
// "invalid_source_geometry", "invalid_project_table" or SQLite's message).
namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceTaskControl;

using SourceFeatureVisitor = std::function<bool(SpatialNode node, SourceGeometry geometry)>;
// The geometry blob lends SQLite's own bytes for the call only: a visitor
// that keeps it copies it first (QByteArray(geometry.constData(), geometry.size())).
using SourceRowBoxVisitor = std::function<bool(qint64 id, const QByteArray &geometry, const QRectF &box)>;

// Every feature inside `rect`, with the pending edits applied: cache rows
// that are neither removed nor changed, then the visible changed and added
// rows whose box meets the rectangle, in ascending key order.
bool visitSourceFeatures(const SpatialSource &source, const SourceEdits &edits, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceFeatureVisitor &visitor, QString &error);

// The raw cache rows whose R*Tree box meets `rect`, edits not applied.
// control may be empty.
bool visitSourceBounds(const SpatialSource &source, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor, QString &error);

// At most `limit` label candidates spread over a 12 × 8 grid of `rect`, edited
// rows first; rows of more than 20000 vertices are passed over.
bool collectLabelCandidates(const SpatialSource &source, const SourceEdits &edits, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, int limit, const SourceFeatureVisitor &visitor, QString &error);

// Whether `row` is below the row count of the source with its edits.
bool containsSourceRow(const SpatialSource &source, const SourceEdits &edits, qint64 row);

// The rows a source tile draws: every row in `rect` while the edited row count
// is at most `threshold` or the rectangle holds few rows (4096 rows, 262144
// vertices), otherwise an even sample over a 16 × 16 grid (`sampled` true).
bool sampleSourceOverview(const SpatialSource &source, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor, bool &sampled,
    QString &error, const SourceEdits &edits, qint64 threshold);

} // namespace tessary::spatial
