#pragma once

#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialnode.h"
#include "spatial/editing/editingthreadpools.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <memory>

// The snapper's candidates from source-backed layers: the features near the
// pointer read from the source caches with the layers' pending edits, so
// that pointer moves inside the covered box test a list instead of a cache.
namespace tessary::spatial {

class SourceTaskControl;

struct SnapCandidate
{
    // "<layer id>/source/<row>" for a cache row; a changed row's node id.
    QString id;
    int geometryType = 0;
    // Parts in longitude/latitude degrees.
    SourceGeometry geometry;
};

// Limits of one collection over all layers together.
inline constexpr int maxSnapRows = 2048;
inline constexpr int maxSnapPoints = 50000;
inline constexpr int maxSnapBlobBytes = 2097152;

// Candidates of the vector source-backed `layers` (copies, in order) whose
// stored bounds meet the world rectangle `world`: cache rows first, skipping
// removed and changed rows, oversized and undecodable blobs, then the visible
// changed rows. Stops at 2048 rows examined, 50000 points kept or the cancel
// flag; errors of a cache visit end that layer's cache rows only. Runs on
// any thread.
QList<SnapCandidate> collectSnapCandidates(
    const QList<SpatialNode> &layers, const QRectF &world, const std::shared_ptr<SourceTaskControl> &control);


} // namespace tessary::spatial
