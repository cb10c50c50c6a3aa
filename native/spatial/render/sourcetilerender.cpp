/*
 * Turns a tile request into an image. A request with nodes is drawn layer by layer, each through
 * renderSourceTile, and stacked; one without nodes goes to the raster renderer, is answered from
 * the tile cache, or is painted from the source's rows and then from the edited ones. Painting
 * shares one SourceTileCanvas, which carries the painter, the projection, the units and the cancel
 * control. Cancellation is polled along the way and ends, like other failures, in a result with an
 * error and no image. Stored tiles can also be read in batches, without rendering.
 */
#include "spatial/render/sourcetilerender.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/geometryblob.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/query/sourcespatialqueries.h"
#include "spatial/raster/rastertile.h"
#include "spatial/render/pointstamp.h"
#include "spatial/render/tilediskcache.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolrenderer.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

// The overview flag travels as text inside the image, so a tile that comes back from the cache can
// still tell whether it was drawn from an overview.
const QString kOverviewText = QStringLiteral("tessary.overview");
const QString kCanceled = QStringLiteral("canceled");

// A null control counts as not canceled, so callers may pass none.
bool isCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

// Starts transparent, because composites draw layer images over one another and the lower layers
// must show through.
QImage blankTile()
{
    QImage image(kTileImageSize, kTileImageSize, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    return image;
}

// Edges that touch count as meeting.
bool rectsMeet(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
}

// normalized() puts the corners in order whichever way the y axes run; rectsMeet needs left <=
// right and top <= bottom.
QRectF worldBoxOfDegrees(const QRectF &degrees)
{
    return QRectF(lonLatToWorld(degrees.topLeft()), lonLatToWorld(degrees.bottomRight())).normalized();
}

SourceTileResult failed(const QString &error, const QElapsedTimer &timer)
{
    SourceTileResult result;
    result.error = error;
    result.milliseconds = timer.elapsed();
    return result;
}

// The first node is drawn at the bottom. One failing layer fails the whole tile, so a composite
// never appears with a layer silently left out. The composite itself is not stored here: its
// layers are, or they come back in `unstored` for the caller to store.
SourceTileResult renderComposite(
    const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control, TileStoring storing)
{
    QElapsedTimer timer;
    timer.start();
    QImage image = blankTile();
    QPainter painter(&image);
    SourceTileResult result;
    // Starts true and is and-ed with each drawn layer, so a single freshly rendered layer makes
    // the composite count as rendered.
    result.diskHit = true;
    const QRectF tile = request.worldRect();
    for (const SpatialNode &node : request.nodes) {
        if (isCanceled(control))
            return failed(kCanceled, timer);
        SourceTileRequest layer;
        layer.displayThreshold = request.displayThreshold;
        layer.crs = request.crs;
        layer.allowApproximate = request.allowApproximate;
        layer.z = request.z;
        layer.viewZoom = request.viewZoom;
        layer.x = request.x;
        layer.y = request.y;
        layer.source = node.source;
        if (node.edits)
            layer.edits = *node.edits;
        layer.style = node.style;
        // The node id keeps the keys of the layers within one composite apart.
        layer.layerKey = request.layerKey + u'/' + node.id;
        // Only a layer without changed rows may be skipped by its source's count and extent, since
        // a changed row can lie outside both. Removed rows do not matter here: they can only make
        // the layer emptier.
        if (layer.edits.changes.isEmpty() && node.source) {
            const SpatialSource &source = *node.source;
            if (source.count == 0 && source.raster.isEmpty())
                continue;
            // The symbol's extent times the scale gives image pixels, the margin is added, and
            // tile.width() / kTileSize converts to world units. An extent of 10 at scale 2 reaches
            // 20 pixels beyond the margin.
            const double grow
                = (symbolPixelExtent(layer.style) * layer.symbolScale() + kTileMargin) * tile.width() / kTileSize;
            // worldExtent is in Web Mercator units, so it compares with the tile's rectangle only
            // in that projection. In other ones the layer is rendered without this shortcut.
            if (layer.crs == QLatin1String("EPSG:3857")
                && !rectsMeet(source.worldExtent, tile.adjusted(-grow, -grow, grow, grow)))
                continue;
        }
        const SourceTileResult sub = renderSourceTile(layer, control, storing);
        if (!sub.error.isEmpty())
            return failed(sub.error, timer);
        // A result can carry neither an error nor an image; drawing it would leave the layer out
        // unnoticed.
        if (sub.image.isNull())
            return failed(QStringLiteral("source_tile_empty"), timer);
        painter.drawImage(QPointF(0, 0), sub.image);
        result.features += sub.features;
        result.diskHit = result.diskHit && sub.diskHit;
        result.overview = result.overview || sub.overview;
        result.unstored += sub.unstored;
    }
    painter.end();
    if (isCanceled(control))
        return failed(kCanceled, timer);
    image.setText(kOverviewText, result.overview ? QStringLiteral("1") : QStringLiteral("0"));
    result.image = image;
    result.milliseconds = timer.elapsed();
    return result;
}

// Where a source point (Web-Mercator world units) lies in painter units;
// false when it does not project to a finite display position.
bool painterPosition(const SourceTileCanvas &canvas, const QPointF &point, QPointF &u)
{
    // In Web Mercator the source units are already the display units. Otherwise the point goes
    // back to degrees and through the display projection, which may have no finite position for
    // it.
    const QPointF world = canvas.webMercator ? point : canvas.projection->toWorld(worldToLonLat(point));
    if (!isFinitePoint(world))
        return false;
    u = QPointF(canvas.margin, canvas.margin) + (world - canvas.topLeft) * canvas.pixelsPerWorld;
    return true;
}

// Whether a point's symbol of extent `a` around painter position u reaches
// into the image.
bool reachesImage(const SourceTileCanvas &canvas, const QPointF &u, double a)
{
    // Both ends are inclusive: with a size of 272 and an extent of 5, x from -5 to 277 passes.
    return u.x() >= -a && u.x() <= canvas.size + a && u.y() >= -a && u.y() <= canvas.size + a;
}

// The points of one base row of a point layer, stamped: what
// paintSourceFeature draws for them, without building a geometry.
bool paintStampedPoints(SourceTileCanvas &canvas, const QList<QPointF> &points)
{
    if (isCanceled(canvas.control))
        return false;
    qint64 counter = 0;
    for (const QPointF &point : points) {
        // Polled every 1024 points, so that a row with very many points can still be canceled
        // midway.
        if (++counter % 1024 == 0 && isCanceled(canvas.control))
            return false;
        QPointF u;
        if (!painterPosition(canvas, point, u) || !reachesImage(canvas, u, canvas.stampExtent))
            continue;
        // canvas.image is set only when renderLayer found that the stamp can be written straight
        // into the pixels; otherwise the painter draws it.
        if (canvas.image)
            stampPoint(*canvas.image, canvas.directStamp, canvas.stampRect.topLeft() + u);
        else
            canvas.painter->drawImage(canvas.stampRect.translated(u), canvas.stamp);
    }
    // Counts rows, not points, and also a row whose points all miss the image.
    ++canvas.features;
    return true;
}

// The symbol of a changed row: its own when it does not inherit and has one.
QVariantMap rowSymbol(const SpatialNode &row, const QVariantMap &layerSymbol, int sourceType)
{
    // layerSymbolMargin tests the same condition. The two must agree, or a row's larger symbol
    // would not be counted in the margin the tile's query is grown by.
    if (!row.inheritStyle && !row.style.isEmpty())
        return resolvedLayerSymbol(row.style, sourceType);
    return layerSymbol;
}

SourceTileResult renderLayer(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control,
    TileStoring storing, TileLookup lookup)
{
    // Rasters leave before the cache lookup and the feature painting below, which serve sources
    // made of rows.
    if (request.source && !request.source->raster.isEmpty())
        return renderRasterTile(request, control);
    QElapsedTimer timer;
    timer.start();
    if (isCanceled(control))
        return failed(kCanceled, timer);
    if (!request.source)
        return failed(QStringLiteral("invalid_source_cache"), timer);
    const SpatialSource &source = *request.source;

    // A null image means a miss, or that the caller asked not to look; both go on to rendering.
    const QImage cached = lookup == TileLookup::Look ? loadCachedTile(request) : QImage();
    if (!cached.isNull()) {
        SourceTileResult result;
        result.image = cached;
        result.overview = cached.text(kOverviewText) == QLatin1String("1");
        result.diskHit = true;
        result.milliseconds = timer.elapsed();
        return result;
    }

    DisplayProjection projection;
    QString error;
    if (!projection.setCrs(request.crs, request.allowApproximate, &error))
        return failed(error, timer);

    QImage image = blankTile();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double e = request.symbolScale();
    // From here on a painter unit is e image pixels, so symbols come out scaled by e. The canvas
    // sizes below are divided by e to match.
    painter.scale(e, e);
    const QVariantMap symbol = resolvedLayerSymbol(request.style, source.type);
    const double g = layerSymbolMargin(symbol, request.edits);
    const QRectF tile = request.worldRect();

    SourceTileCanvas canvas;
    // The canvas holds plain pointers to locals of this function and must not outlive the call.
    canvas.painter = &painter;
    canvas.projection = &projection;
    canvas.webMercator = projection.isWebMercator();
    canvas.type = source.type;
    canvas.topLeft = tile.topLeft();
    // With e = 2 this is half the pixels per world unit, and the painter's scale doubles it again.
    // The tile's top left corner lands at margin / e, which is image pixel kTileMargin.
    canvas.pixelsPerWorld = kTileSize / (tile.width() * e);
    canvas.margin = kTileMargin / e;
    canvas.size = kTileImageSize / e;
    canvas.control = control;
    // A point layer's symbol is rendered once around the origin and then copied to each point. The
    // rectangle leaves two units of room around it: an extent of 6 gives -8 to 8.
    if (source.type == GeometryPoint) {
        QPainterPath origin;
        origin.moveTo(0, 0);
        const double reach = symbolPixelExtent(symbol) + 2;
        const SymbolImage stamp
            = renderSymbolImage(symbol, origin, QRectF(-reach, -reach, 2 * reach, 2 * reach), e, false);
        canvas.stamp = stamp.image;
        canvas.stampRect = stamp.rect();
        canvas.stampExtent = symbolPixelExtent(symbol);
        if (canStampDirectly(painter, image, canvas.stamp)) {
            canvas.image = &image;
            // Prepared with the painter's current transform, so the scale has to be set before
            // this.
            canvas.directStamp = PointStamp(canvas.stamp, painter.transform());
        }
    }

    // Widens the query so that a feature just outside the tile is still fetched when its symbol
    // reaches in. g is in painter units, hence the factor e.
    const double grow = (kTileMargin + g * e) * tile.width() / kTileSize;
    const QRectF query = displayRectToSourceRect(projection, tile.adjusted(-grow, -grow, grow, grow));
    const SourceEdits &edits = request.edits;

    // A point row's coordinates go straight from the blob to the stamp,
    // through one list kept for the whole tile.
    QList<QPointF> points;
    const bool fetched = sampleSourceOverview(
        source, query, control,
        [&](qint64 id, const QByteArray &blob, const QRectF &) {
            // Removed rows are not drawn, and changed ones are drawn from the edits further down;
            // drawing the stored row too would show its old state beneath the new one. Returning
            // true goes on to the next row.
            if (edits.removed.contains(id) || edits.changes.contains(id))
                return true;
            // Only point sources have a stamp, so their rows skip building a SourceGeometry.
            if (!canvas.stamp.isNull()) {
                if (!decodeGeometryBlobPoints(blob, points)) {
                    error = QStringLiteral("invalid_source_geometry");
                    return false;
                }
                return paintStampedPoints(canvas, points);
            }
            SourceGeometry geometry;
            if (!decodeSourceGeometry(blob, geometry)) {
                error = QStringLiteral("invalid_source_geometry");
                return false;
            }
            return paintSourceFeature(canvas, geometry, symbol, true);
        },
        canvas.overview, error, edits, request.displayThreshold);

    // Changed rows come after the stored ones and so lie on top of them. They are left out when
    // the fetch was stopped or failed, as the tile is then given up.
    if (fetched && error.isEmpty()) {
        for (auto it = edits.changes.cbegin(); it != edits.changes.cend(); ++it) {
            if (isCanceled(control))
                break;
            SpatialNode row = it.value();
            if (!row.visible || !(row.inheritStyle || row.symbolVisible))
                continue;
            // Both rectangles are in Web Mercator world units; the query was converted from
            // display units above.
            if (!rectsMeet(worldBoxOfDegrees(row.bounds), query))
                continue;
            // A changed row may carry no geometry of its own, for instance when only its style was
            // edited. It is then read from the source by its id, into a copy, so the request's
            // edits stay as they are. Ids of zero or below are not looked up.
            if (!row.geometry && !row.sourceGeometry && it.key() > 0) {
                const SpatialNode read = readSourceFeature(source, it.key(), error);
                if (!error.isEmpty())
                    break;
                row.geometry = read.geometry;
                row.sourceGeometry = read.sourceGeometry;
                row.sourcePart = read.sourcePart;
                row.geometryType = read.geometryType;
            }
            if (!paintSourceFeature(canvas, nodeGeometry(row, true), rowSymbol(row, symbol, source.type)))
                break;
        }
    }
    painter.end();
    // Cancellation replaces any other error. This check also keeps a half-painted tile from being
    // stored or returned, since the loops above merely stop.
    if (isCanceled(control))
        error = kCanceled;
    if (!error.isEmpty())
        return failed(error, timer);
    // Has to be written before the image is stored, because later reads take the flag from the
    // stored image.
    image.setText(kOverviewText, canvas.overview ? QStringLiteral("1") : QStringLiteral("0"));
    SourceTileResult result;
    if (storing == TileStoring::Now)
        storeCachedTile(request, image);
    else
        result.unstored.append({ request, image });
    result.image = image;
    result.features = canvas.features;
    result.overview = canvas.overview;
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace

// `lookup` reaches only a single layer's tile; a composite passes on `storing` alone.
SourceTileResult renderSourceTile(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control,
    TileStoring storing, TileLookup lookup)
{
    return request.nodes.isEmpty() ? renderLayer(request, control, storing, lookup)
                                   : renderComposite(request, control, storing);
}

// Results line up with the requests by index. A miss has no error, a null image and a false
// diskHit, which tells it from a canceled tile. A missing control counts as not canceled.
QList<SourceTileResult> readStoredTiles(
    const QList<SourceTileRequest> &requests, const QList<std::shared_ptr<SourceTaskControl>> &controls)
{
    QElapsedTimer timer;
    timer.start();
    const QList<QImage> images
        = loadCachedTiles(requests, [&controls](qsizetype i) { return !isCanceled(controls.value(i)); });
    QList<SourceTileResult> results(requests.size());
    // The batch is timed as a whole and shared out evenly in whole milliseconds: 4 tiles in 10 ms
    // give 2 each. An empty batch must not divide by zero.
    const qint64 milliseconds = requests.isEmpty() ? 0 : timer.elapsed() / requests.size();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        SourceTileResult &result = results[i];
        result.milliseconds = milliseconds;
        // Checked again after the read, so a tile canceled meanwhile is reported as canceled even
        // if its image was loaded.
        if (isCanceled(controls.value(i))) {
            result.error = kCanceled;
        } else if (!images.at(i).isNull()) {
            result.image = images.at(i);
            result.overview = images.at(i).text(kOverviewText) == QLatin1String("1");
            result.diskHit = true;
        }
    }
    return results;
}

// The largest extent among the layer's symbol and the changed rows' own ones, before scaling: a
// layer of 6 with a changed row of 10 gives 10. Rows that inherit, or have an empty style, add
// nothing.
double layerSymbolMargin(const QVariantMap &style, const SourceEdits &edits)
{
    double margin = symbolPixelExtent(style);
    for (const SpatialNode &row : edits.changes) {
        if (!row.inheritStyle && !row.style.isEmpty())
            margin = std::max(margin, symbolPixelExtent(row.style));
    }
    return margin;
}

QVariantMap resolvedLayerSymbol(const QVariantMap &style, int sourceType)
{
    const QString kind = geometryTypeName(sourceType);
    QVariantMap symbol = style.isEmpty() ? defaultGeometryStyle(kind) : style;
    // Overwrites any geometry kind the style names, so the symbol follows the source's type. The
    // insert works on a copy of the style.
    symbol.insert(QStringLiteral("geometry"), kind);
    return symbol;
}

// Answers a box in Web Mercator world units that is meant to be too large rather than too small,
// as it selects the rows to read. Outside Web Mercator a rectangle's edges may curve, so a grid of
// 17 by 17 points is converted, interior included, not just the corners.
QRectF displayRectToSourceRect(const DisplayProjection &projection, const QRectF &rect)
{
    if (projection.isWebMercator())
        return rect;
    double minX = 1, minY = 1, maxX = 0, maxY = 0;
    for (int i = 0; i <= 16; ++i) {
        for (int j = 0; j <= 16; ++j) {
            const QPointF lonLat
                = projection.fromWorld(QPointF(rect.left() + rect.width() * i / 16, rect.top() + rect.height() * j / 16));
            // One point without a position makes the sampled box unreliable, so the projection's
            // whole extent is used.
            if (!isFinitePoint(lonLat))
                return worldBoxOfDegrees(projection.extent());
            const QPointF world = lonLatToWorld(lonLat);
            minX = std::min(minX, world.x());
            minY = std::min(minY, world.y());
            maxX = std::max(maxX, world.x());
            maxY = std::max(maxY, world.y());
        }
    }
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    // A rectangle across 180 degrees has samples at both ends of the world: longitudes 179 and
    // -179 give x of about 0.997 and 0.003, a span of 0.994. The box between them would be
    // meaningless, so the whole world is queried.
    if (spanX > 0.5)
        return QRectF(0, 0, 1, 1);
    // Allows for curves bulging between the samples: a span of 0.064 grows by 0.001 on each side.
    // The constant keeps the box from having zero size.
    const double growX = spanX / 64 + 1e-8;
    const double growY = spanY / 64 + 1e-8;
    return QRectF(QPointF(minX - growX, minY - growY), QPointF(maxX + growX, maxY + growY));
}

// Points are drawn one by one as they are met, while lines and polygons gather all parts in one
// path, so that the odd-even rule cuts the holes. Answers false only when canceled; a feature
// outside the image still counts and answers true.
bool paintSourceFeature(SourceTileCanvas &canvas, const SourceGeometry &geometry, const QVariantMap &symbol, bool stamped)
{
    if (isCanceled(canvas.control))
        return false;
    const bool points = canvas.type == GeometryPoint;
    const bool stamp = points && stamped && !canvas.stamp.isNull();
    const double a = !points ? 0.0 : stamp ? canvas.stampExtent : symbolPixelExtent(symbol);
    const QRectF clip(0, 0, canvas.size, canvas.size);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // Setting the fill rule gives the path a first move to (0, 0): only a
    // point that really entered it counts, or every point row of an
    // overview tile drew a dot at the image's corner.
    bool entered = false;
    qint64 counter = 0;
    for (const QList<QPointF> &part : geometry.parts) {
        bool penDown = false;
        QPointF last;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (++counter % 1024 == 0 && isCanceled(canvas.control))
                return false;
            QPointF u;
            if (!painterPosition(canvas, part.at(i), u)) {
                // A vertex without a position breaks the line: the next good one starts a new
                // subpath instead of being joined across the gap.
                penDown = false;
                continue;
            }
            if (points) {
                if (reachesImage(canvas, u, a)) {
                    if (stamp) {
                        canvas.painter->drawImage(canvas.stampRect.translated(u), canvas.stamp);
                        continue;
                    }
                    QPainterPath single;
                    single.moveTo(u);
                    renderSymbol(*canvas.painter, symbol, single, clip);
                }
                continue;
            }
            entered = true;
            if (!penDown) {
                path.moveTo(u);
                last = u;
                penDown = true;
            } else if (std::abs(u.x() - last.x()) + std::abs(u.y() - last.y()) >= 0.35 || i == part.size() - 1) {
                // Vertices closer than 0.35 to the last one drawn, in x and y distance added, are
                // left out. `last` moves only when a vertex is drawn, so small steps add up: with
                // steps of 0.2 along x the second, at 0.4, is drawn. The final vertex is kept so
                // that the part ends where it should.
                path.lineTo(u);
                last = u;
            }
        }
        if (canvas.type == GeometryPolygon && penDown)
            path.closeSubpath();
    }
    if (canvas.overview && entered) {
        // In an overview a tiny shape is replaced by a square of 1.5 units so that it stays
        // visible: a box of 0.4 by 0.2 around (100, 50) becomes 99.25 to 100.75 by 49.25 to 50.75.
        // A shape that is long in one direction is kept.
        const QRectF box = path.boundingRect();
        if (box.width() < 1.5 && box.height() < 1.5) {
            path = QPainterPath();
            path.setFillRule(Qt::OddEvenFill);
            path.addRect(QRectF(box.center() - QPointF(0.75, 0.75), QSizeF(1.5, 1.5)));
        }
    }
    // For points the path holds at most its initial move, which isEmpty() counts as empty, so
    // nothing is drawn a second time.
    if (!path.isEmpty())
        renderSymbol(*canvas.painter, symbol, path, clip);
    ++canvas.features;
    return true;
}

} // namespace tessary::spatial
