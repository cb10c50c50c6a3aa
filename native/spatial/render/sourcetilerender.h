#pragma once

#include "spatial/core/sourcetilerecords.h"
#include "spatial/render/pointstamp.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>
#include <memory>

class QPainter;

// The tile worker of the source tile scene: one request into one 272-pixel
// tile image, drawn with the layer's symbols through the symbol renderer,
// from the tile file when it holds the tile, stored there when it did not.
// Runs on the tile pool, several at a time, each with its own painter,
// projection and connections; the only shared state is the cancel record.
namespace tessary::spatial {

class DisplayProjection;
class SourceEdits;
class SourceGeometry;
class SourceTaskControl;

// Whether a rendered tile goes into its tile file before the result is
// answered (Now), or is answered in the result's `unstored` for the caller
// to write with storeCachedTile (Later): the scene hands the stores to a
// thread of their own, so that a view's tiles are not held up by encoding
// and writing the ones before them.
enum class TileStoring { Now, Later };

// Whether a single-layer tile is first looked for in its tile file (Look),
// or drawn at once (Draw) because the caller has just looked there and not
// found it: the scene reads a view's stored tiles in batches before it
// renders the misses, and reading each again cost an open of the file, and
// a wait of milliseconds whenever the store thread was writing it.
enum class TileLookup { Look, Draw };

// The tile: every layer of a composite request stacked (first at the bottom),
// a raster source through the raster renderer, or one vector layer.
SourceTileResult renderSourceTile(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control,
    TileStoring storing = TileStoring::Now, TileLookup lookup = TileLookup::Look);

// Several single-layer tiles read from their tile files in one job, one
// result per request in order: the stored image as a disk hit, "canceled"
// when the tile's flag went up before its read, else neither image nor
// error (a miss, to be rendered by renderSourceTile).
QList<SourceTileResult> readStoredTiles(
    const QList<SourceTileRequest> &requests, const QList<std::shared_ptr<SourceTaskControl>> &controls);

// The farthest any symbol of the layer may reach beyond its geometry, in
// pixels: of `style` and of every changed row's own style.
double layerSymbolMargin(const QVariantMap &style, const SourceEdits &edits);

// The symbol a layer of the source's kind is drawn with: its style, or the
// default style of its geometry kind when it has none; "geometry" names the kind.
QVariantMap resolvedLayerSymbol(const QVariantMap &style, int sourceType);

// A rectangle of the display's world units as a rectangle of the source
// cache's Web-Mercator units.
QRectF displayRectToSourceRect(const DisplayProjection &projection, const QRectF &rect);

// Where and how one tile is being drawn, in painter units (the painter is
// scaled by the tile's symbol scale e).
struct SourceTileCanvas
{
    QPainter *painter = nullptr;
    // The image the painter draws on, where the stamp goes straight into
    // its pixels (as directStamp); null otherwise.
    QImage *image = nullptr;
    PointStamp directStamp;
    const DisplayProjection *projection = nullptr;
    bool webMercator = true;
    // GeometryType of the source: 1 point, 3 line, 5 polygon.
    int type = 0;
    // The tile's top-left world point.
    QPointF topLeft;
    // Painter units per world unit: 256 / (tile world width × e).
    double pixelsPerWorld = 1.0;
    // 8 / e.
    double margin = 8.0;
    // 272 / e.
    double size = 272.0;
    bool overview = false;
    // The layer symbol's marker drawn once around (0, 0) at the painter's
    // scale, stamped at every point of a point layer's base rows: the same
    // pixels as drawing the symbol at each point, without parsing it again
    // for each of a million points. Null for other kinds.
    QImage stamp;
    QRectF stampRect; // the stamp's rectangle around its point
    // symbolPixelExtent of the layer symbol, read once per tile: parsing
    // the symbol map for each of a million points cost more than drawing.
    double stampExtent = 0.0;
    std::shared_ptr<SourceTaskControl> control;
    qint64 features = 0;
};

// Draws one geometry (world units) with `symbol`; false only when the job was
// cancelled. With `stamped` a point layer's points take the canvas's stamp.
bool paintSourceFeature(
    SourceTileCanvas &canvas, const SourceGeometry &geometry, const QVariantMap &symbol, bool stamped = false);

} // namespace tessary::spatial
