#pragma once

#include "spatial/core/nodetable.h"
#include "spatial/core/spatialnode.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>

class QThreadPool;

namespace tessary::spatial {

class SourceTaskControl;

// What one selection raster job draws and where: the highlight of a large
// selection of source-backed features as one transparent image around the
// view. Containers are implicitly shared with the scene's plan and the
// document, so the worker's copy never sees later changes.
struct SelectionRasterRequest
{
    // Features to draw, their effective style already resolved.
    QList<SpatialNode> nodes;
    // The node table in which `ids` and their layers and groups are found.
    NodeTable lookups;
    QStringList ids;
    // Never drawn: the feature being edited, features being moved.
    QSet<QString> excluded;
    QPointF centre;
    QSizeF size { -1.0, -1.0 };
    QString crs;
    bool allowApproximate = false;
    double zoom = 0.0;
    double devicePixelRatio = 1.0;
};

struct SelectionRasterResult
{
    QImage image;
    double milliseconds = 0.0;
    QString error;
};

// Renders the request: yellow outlines, dots and highlighted symbols on a
// transparent image of at most 4096 pixels a side and 4,194,304 in all.
// Touches no shared state; fails with "canceled" when the flag is raised.
SelectionRasterResult renderSelection(
    const SelectionRasterRequest &request, const std::shared_ptr<SourceTaskControl> &control);

// The process-wide pool of one thread the selection raster runs on.
QThreadPool *selectionRasterPool();

} // namespace tessary::spatial
