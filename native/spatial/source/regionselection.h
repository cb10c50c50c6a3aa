#pragma once

#include "spatial/core/spatialnode.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

// The box and lasso selection of the map, on the worker's side: the region a
// command describes, and which features meet it. The region is tested in its
// region frame, the plane of the display projection in which it was drawn,
// scaled to pixels, with its first vertex at the origin; on a projection that
// wraps longitude, points on both sides of the date line lie side by side
// there. Features are tested in that frame, so the tolerance of the ring test
// (0.001) is a thousandth of a pixel.
namespace tessary::spatial {

class SourceTaskControl;

struct RegionSelection
{
    // Longitude (x) and latitude (y) in degrees, not closed.
    QList<QPointF> ring;
    // Longitude/latitude rectangle around the region, with a margin.
    QRectF bounds;
    QString crs = QStringLiteral("EPSG:3857");
    bool allowApproximate = false;
    // Pixels per unit of the display projection's world plane.
    double pixelsPerWorld = 1048576.0;
};

struct RegionSelectionResult
{
    // Ids of the features that meet the region, in the order found.
    QStringList ids;
    // The source features among them as complete feature nodes: their whole
    // geometry, part 0 as the edited part, in degrees.
    QList<SpatialNode> nodes;
    QString error;
    // Features tested.
    qint64 candidates = 0;
    // Number of ids, kept after a job has released ids and nodes.
    qint64 count = 0;
    // Estimated memory of the selected features.
    qint64 bytes = 0;
    double queryMs = 0.0;
};

// Reads "ring" (3 to 4096 [longitude, latitude] pairs of numbers within
// ±180/±90), "crs" (default "EPSG:3857"), "allowApproximate" and
// "pixelsPerWorld" (a number from 1 to 4294967296, default 1048576) and
// finds the region's bounds by sampling the region frame. Fails with
// "invalid_selection_region", or with the display projection's code for a
// crs it cannot use.
bool parseRegionSelection(const QVariantMap &arguments, RegionSelection &selection, QString &error);

// Receives each source feature found, as it is found.
using RegionNodeSink = std::function<void(SpatialNode &&node)>;

// Tests `candidates` (document features, in degrees) and then the features
// of the visible layers of `sourceLayers` (source-backed layer copies) inside
// the region's bounds, read from their caches with their pending edits
// applied. The source features found are complete nodes with ids
// "<layer>/source/<row>" (an added row keeps its id); they go to `takeNode`
// when one is given, otherwise into the result's nodes. A selection of
// 100,000 features passes them on one by one rather than growing a list of
// 34 MB that is only moved on. Stops at a cancel with "canceled"; on any
// error ids and nodes are empty. Any thread.
RegionSelectionResult queryRegionSelection(const RegionSelection &selection, const QList<SpatialNode> &candidates,
    const QList<SpatialNode> &sourceLayers, const std::shared_ptr<SourceTaskControl> &control,
    const RegionNodeSink &takeNode = {});

} // namespace tessary::spatial
