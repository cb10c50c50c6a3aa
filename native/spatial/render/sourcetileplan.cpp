#include "spatial/render/sourcetileplan.h"

#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/raster/rasterdescription.h"
#include "spatial/render/sourcetilerender.h"
#include "spatial/render/tilecachekeys.h"
#include "spatial/symbols/symbolrenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

// Tile images carry a margin around the tile proper; this is the part that gets drawn.
const QRectF kTileSourceRect(kTileMargin, kTileMargin, kTileSize, kTileSize);

bool isRasterLayer(const SpatialNode &layer)
{
    return layer.source && !layer.source->raster.isEmpty();
}

// Left squared, which is enough for comparing distances and spares the root.
double squaredDistance(const QPointF &a, const QPointF &b)
{
    const QPointF d = a - b;
    return QPointF::dotProduct(d, d);
}

// Rounds down for negative tile numbers too: -1 gives -1, where integer division would give 0.
int floorHalf(int value)
{
    return int(std::floor(value / 2.0));
}

} // namespace

// Numbers runs of neighbouring visible layers of the same kind. Layers with source, source, none,
// source get bands 0, 0, 1, 2. A hidden layer is skipped, so it does not split a run.
LayerBands LayerBands::of(const QList<SpatialNode> &layersBottomFirst)
{
    LayerBands bands;
    for (const SpatialNode &layer : layersBottomFirst) {
        if (!layer.visible)
            continue;
        const bool tiled = bool(layer.source);
        if (bands.tiled.isEmpty() || bands.tiled.last() != tiled)
            bands.tiled.append(tiled);
        bands.ofLayer.insert(layer.id, int(bands.tiled.size()) - 1);
    }
    return bands;
}

// Picks the layers in bands that are not tiled, with their band numbers.
QHash<QString, int> LayerBands::ownLayers() const
{
    QHash<QString, int> own;
    for (auto it = ofLayer.cbegin(); it != ofLayer.cend(); ++it) {
        if (!tiled.value(it.value()))
            own.insert(it.key(), it.value());
    }
    return own;
}

double SourceTilePlanner::symbolMargin(const QVariantMap &style, const SourceEdits &edits, const SpatialSource *source)
{
    // An empty style is drawn with the default symbol of the source's kind,
    // which reaches beyond the geometry like any other.
    return layerSymbolMargin(style.isEmpty() && source ? resolvedLayerSymbol(style, source->type) : style, edits);
}

// Working state of one plan call. The index and candidates are rebuilt for each drawn layer.
struct SourceTilePlanner::PlanContext
{
    // The view in world units, moved by whole worlds while a tile of another copy is planned.
    QRectF viewRect;
    // Logical pixels per world unit.
    double scale = 1.0;
    // Cached images of the layer by tile position, one for each position; the list below holds the
    // same ones, coarsest level first.
    QHash<QString, Candidate> index;
    QList<Candidate> candidates;
    // Whether the layer planned is drawn smoothed when scaled.
    bool smooth = true;
};

SourceTilePlanner::SourceTilePlanner()
    : imageCache(kImageCacheBytes)
{
}

// How many full tile images fit into the basic cache size; plans keep their tile counts near it.
int SourceTilePlanner::tileBudget() const
{
    return int(kImageCacheBytes / kTileImageBytes);
}

// Empty for an entry that was invalidated and not planned since, so it names no image.
QString SourceTilePlanner::imageKeyOf(const SourceTileRequest &request)
{
    return request.cacheKey.isEmpty() ? QString() : tileCacheKey(request);
}

// Both ends are inclusive. At level 2, world x from 0.3 to 0.6 becomes 1.2 to 2.4 and thus columns
// 1 to 2.
QRect SourceTilePlanner::tileRange(const QRectF &worldRect, int z)
{
    const double n = std::ldexp(1.0, z);
    return QRect(QPoint(int(std::floor(worldRect.left() * n)), int(std::floor(worldRect.top() * n))),
        QPoint(int(std::floor(worldRect.right() * n)), int(std::floor(worldRect.bottom() * n))));
}

QString SourceTilePlanner::tileKey(int z, int x, int y)
{
    return QString::number(z) + u'/' + QString::number(x) + u'/' + QString::number(y);
}

// Entries are found by the plain request key, while the stored request carries an additional image
// number. That number changes after an invalidation, so neither an old image nor the late result
// of an old job is taken for the new one. The request passed in must still have the layer's plain
// key.
SourceTileRequest SourceTilePlanner::cachedTile(const QString &nodeId, const SourceTileRequest &request)
{
    TileEntry &entry = tileEntries[tileCacheKey(request)];
    if (entry.nodeId.isEmpty())
        entry.nodeId = nodeId;
    // An empty key marks a new or invalidated entry. Otherwise the stored request stays as it is,
    // with the edits it was first planned with.
    if (entry.request.cacheKey.isEmpty()) {
        entry.request = request;
        ++imageCounter;
        entry.request.cacheKey += QStringLiteral("/image-") + QString::number(imageCounter);
    }
    // A composite's members are refreshed even while its image key stays the same.
    if (!request.nodes.isEmpty())
        entry.request.nodes = request.nodes;
    return entry.request;
}

// Adds the part of a cached image that covers drawRect, which must lie inside imageRect. Returns
// false when the image is not cached.
bool SourceTilePlanner::appendCachedImage(
    PlanContext &context, QList<TileImage> &list, const QString &key, const QRectF &imageRect, const QRectF &drawRect)
{
    if (key.isEmpty())
        return false;
    QImage *image = imageCache.object(key);
    if (!image)
        return false;
    // Image pixels per world unit: a tile drawn from its parent is half as wide and so uses half
    // of the parent's pixels each way.
    const double f = kTileSize / imageRect.width();
    TileImage tile;
    tile.key = key;
    tile.image = *image;
    tile.smooth = context.smooth;
    tile.targetRect = QRectF((drawRect.topLeft() - context.viewRect.topLeft()) * context.scale,
        drawRect.size() * context.scale);
    tile.sourceRect = QRectF((drawRect.topLeft() - imageRect.topLeft()) * f + QPointF(kTileMargin, kTileMargin),
        drawRect.size() * f);
    list.append(tile);
    return true;
}

QList<TileImage> SourceTilePlanner::buildFallbacks(
    PlanContext &context, const SourceTileRequest &request, const QString &previousKey)
{
    QList<TileImage> list;
    const QRectF wr = request.worldRect();
    if (appendCachedImage(context, list, previousKey, wr, wr))
        return list;
    int cx = request.x;
    int cy = request.y;
    // Begins at the tile's own level, where an image made for another view zoom may exist, and
    // climbs from there: column 5 at level 3 becomes 2 at level 2 and 1 at level 1.
    for (int k = request.z; k >= 0; --k) {
        const auto it = context.index.constFind(tileKey(k, cx, cy));
        if (it != context.index.cend()) {
            appendCachedImage(context, list, it->imageKey, it->worldRect, wr);
            return list;
        }
        cx = floorHalf(cx);
        cy = floorHalf(cy);
    }
    QList<QRectF> chosen;
    // Candidates come coarsest first, so a finer tile inside one already chosen is skipped instead
    // of being drawn over it.
    for (const Candidate &candidate : std::as_const(context.candidates)) {
        if (candidate.z <= request.z || !candidate.worldRect.intersects(wr))
            continue;
        const bool covered = std::any_of(chosen.cbegin(), chosen.cend(),
            [&](const QRectF &rect) { return rect.contains(candidate.worldRect); });
        if (covered)
            continue;
        if (appendCachedImage(context, list, candidate.imageKey, candidate.worldRect, candidate.worldRect))
            chosen.append(candidate.worldRect);
    }
    return list;
}

// Returns false when no layer is to be drawn. Otherwise the frame tiles and the queue are
// replaced, and the jobs already running are kept or canceled at the end.
bool SourceTilePlanner::plan(const QList<SpatialNode> &allLayers, const TileFrameView &view)
{
    // The queue is built anew for each view; requests not yet started are simply dropped and asked
    // for again if still needed.
    frameTiles.clear();
    queuedRequests.clear();
    requeuedMisses = 0;
    compositedLayers = 0;

    QList<SpatialNode> layers;
    for (const SpatialNode &layer : allLayers) {
        if (layer.visible && layer.symbolVisible)
            layers.append(layer);
    }
    if (layers.isEmpty()) {
        // Cached images and entries stay, so a layer shown again can be drawn from them.
        cancelRunning();
        // Nothing is drawn, so nothing fails: a hidden layer's failures go.
        failedTiles.clear();
        return false;
    }

    PlanContext context;
    // The world is one unit wide, so at zoom 1 it spans two tiles.
    context.scale = std::exp2(view.zoom) * kTileSize;
    context.viewRect = QRectF(view.center.x() - view.width / (2 * context.scale),
        view.center.y() - view.height / (2 * context.scale), view.width / context.scale, view.height / context.scale);
    // A reference, not a copy: it follows the context's rectangle when that is shifted for another
    // world copy below.
    const QRectF &viewRect = context.viewRect;
    // Zoom 5.7 uses level 5, whose tiles are drawn about 1.6 times enlarged.
    int level = std::clamp(int(std::floor(view.zoom)), 0, kMaxZoomLevel);
    // Replaces the level computed from a zoom that is infinite or not a number.
    if (!std::isfinite(view.zoom))
        level = 0;
    const int budget = tileBudget();
    // Rasters and vector layers each have the budget, as a scene of each
    // would, and the cache holds both.
    const qint64 rasters = std::count_if(layers.cbegin(), layers.cend(), isRasterLayer);
    qint64 vectors = layers.size() - rasters;
    const qint64 cacheBytes = rasters > 0 && vectors > 0 ? 2 * kImageCacheBytes : kImageCacheBytes;
    if (imageCache.maxCost() != cacheBytes)
        imageCache.setMaxCost(cacheBytes);

    // What is drawn from tiles of its own: a layer, or a band's layers
    // merged into one composite layer (its `members`).
    struct Drawn
    {
        SpatialNode layer;
        QList<SpatialNode> members;
        int band = 0;
    };
    QList<Drawn> drawn;
    drawn.reserve(layers.size());
    for (const SpatialNode &layer : std::as_const(layers))
        drawn.append({ layer, {}, view.layerBands.value(layer.id, 0) });
    // Estimates the tiles the vector layers need, with one extra on each axis for a view that
    // starts inside a tile. A view 3.2 tiles wide and 2.5 high counts 5 by 4, so 20 for each
    // layer.
    if (!view.rasterOnly
        && vectors * (qint64(std::ceil(view.width / kTileSize)) + 1) * (qint64(std::ceil(view.height / kTileSize)) + 1)
            > budget) {
        // Layers of one band lie next to each other in the drawing order;
        // merging only those keeps what lies between the bands between them.
        // A raster keeps tiles of its own and cuts the run it lies in: a
        // raster whose file changed fails its tiles, which must not take the
        // layers merged with it off the map, and a raster of classes is
        // drawn unsmoothed while vector tiles are not.
        QList<Drawn> merged;
        // Within one band, vectors A and B, raster R and vector C become the composite of A and B,
        // then R, then C. An entry without members is a raster and cannot be joined.
        for (const Drawn &entry : std::as_const(drawn)) {
            if (isRasterLayer(entry.layer))
                merged.append(entry);
            else if (!merged.isEmpty() && merged.last().band == entry.band && !merged.last().members.isEmpty())
                merged.last().members.append(entry.layer);
            else
                merged.append({ entry.layer, { entry.layer }, entry.band });
        }
        // A run of one layer needs no composite: the layer is drawn from its
        // own tiles, which its tile file keeps.
        for (Drawn &entry : merged) {
            if (entry.members.size() == 1)
                entry.members.clear();
        }
        // Counted first because the ids depend on it: a sole composite has a fixed id whichever
        // layer comes first in it, while several need ids that differ.
        const qsizetype composites = std::count_if(
            merged.cbegin(), merged.cend(), [](const Drawn &entry) { return !entry.members.isEmpty(); });
        for (Drawn &entry : merged) {
            if (entry.members.isEmpty())
                continue;
            compositedLayers += int(entry.members.size());
            entry.layer = entry.members.first();
            entry.layer.id = composites == 1 ? kCompositeId : kCompositeId + u'/' + entry.members.first().id;
            // The members bring their own edits; those of the first must not stand for the whole
            // composite.
            entry.layer.edits.reset();
        }
        drawn = std::move(merged);
        vectors = drawn.size() - rasters;
    }
    // Over the budget, the level is lowered: each step quarters the tiles.
    auto levelFor = [&](qint64 count) {
        int z = level;
        while (z > 0) {
            const QRect r = tileRange(viewRect, z);
            if (count * qint64(r.width()) * qint64(r.height()) <= budget)
                break;
            --z;
        }
        return z;
    };
    // Vectors and rasters are judged apart, so many vector layers do not coarsen the rasters.
    const int vectorLevel = levelFor(vectors);
    const int rasterLevel = levelFor(rasters);
    // A copy to restore from, since the context's rectangle is moved during the tile loop.
    const QRectF wholeView = viewRect;

    struct QueuedTile
    {
        // Lower values start first.
        double priority;
        SourceTileRequest request;
    };
    QList<QueuedTile> queued;
    // Image keys this frame asks for; they protect entries from pruning and jobs from being
    // canceled.
    QSet<QString> wanted;
    QSet<QString> drawnIds;

    for (const Drawn &entry : std::as_const(drawn)) {
        const SpatialNode &layer = entry.layer;
        const QList<SpatialNode> &members = entry.members;
        const int n = members.isEmpty() && isRasterLayer(layer) ? rasterLevel : vectorLevel;
        const QRect range = tileRange(viewRect, n);
        // A view across 180 degrees of a map that wraps shows the world
        // beside it: the same tiles, held in the same entries, shifted by
        // whole worlds. `copies` holds the shifts the view reaches.
        const int worldTiles = 1 << n;
        // With 8 tiles across the world, column -1 lies in world -1 and column 8 in world 1.
        // Without wrapping the answer is 0 and columns are used as they are.
        const auto worldOf = [&](int x) { return view.wrapsLongitude ? int(std::floor(double(x) / worldTiles)) : 0; };
        QList<int> copies;
        for (int k = worldOf(range.left()); k <= worldOf(range.right()); ++k)
            copies.append(k);
        drawnIds.insert(layer.id);
        // A raster of classes keeps each pixel one of its classes' colours
        // at every scale.
        context.smooth = !members.isEmpty() || !isRasterLayer(layer) || !rasterHoldsClasses(layer.source->raster);
        // Template for the layer's tiles; only position and image key differ from tile to tile.
        SourceTileRequest t;
        t.source = layer.source;
        if (layer.edits)
            t.edits = *layer.edits;
        t.nodes = members;
        t.crs = view.crs;
        t.allowApproximate = view.allowApproximate;
        t.style = layer.style;
        t.layerKey = QString::number(view.documentGeneration) + u'/' + layer.id;
        // A raster's tiles depend on neither the display threshold nor the
        // fractional zoom of the view.
        if (!members.isEmpty() || !isRasterLayer(layer)) {
            t.displayThreshold = view.displayThreshold;
            t.viewZoom = view.zoom;
        }
        // The key is built without edits and kept by layer id, so editing does not rename the
        // tiles. Touched tiles get a new image through invalidateSource instead.
        auto known = requestKeys.constFind(layer.id);
        if (known == requestKeys.cend()) {
            SourceTileRequest keyed = t;
            keyed.edits = SourceEdits();
            known = requestKeys.insert(layer.id, requestCacheKey(keyed) + u'/' + t.layerKey);
        }
        t.cacheKey = *known;

        // Images of this layer at other levels or view zooms, for fallbacks.
        context.index.clear();
        const QString prefix = t.cacheKey + u'/';
        for (auto it = tileEntries.cbegin(); it != tileEntries.cend(); ++it) {
            const SourceTileRequest &r = it->request;
            if (!it.key().startsWith(prefix) || r.cacheKey.isEmpty())
                continue;
            if (r.z == n && r.viewZoom == t.viewZoom)
                continue;
            if (!std::any_of(copies.cbegin(), copies.cend(),
                    [&](int k) { return r.worldRect().translated(k, 0).intersects(viewRect); }))
                continue;
            const QString imageKey = tileCacheKey(r);
            if (!imageCache.contains(imageKey))
                continue;
            const QString key = tileKey(r.z, r.x, r.y);
            const Candidate candidate { imageKey, r.worldRect(), r.z, r.viewZoom };
            auto existing = context.index.find(key);
            // Of several images at one position the one made nearest to the current view zoom
            // wins: at 5.5, an image made at 5.4 replaces one made at 5.0.
            if (existing == context.index.end())
                context.index.insert(key, candidate);
            else if (std::abs(candidate.viewZoom - t.viewZoom) < std::abs(existing->viewZoom - t.viewZoom))
                *existing = candidate;
        }
        context.candidates = context.index.values();
        std::stable_sort(context.candidates.begin(), context.candidates.end(),
            [](const Candidate &a, const Candidate &b) { return a.z < b.z; });

        // A composite is given the whole world instead of the extent of its first member.
        QRectF extent = members.isEmpty() && t.source ? t.source->worldExtent : QRectF(0, 0, 1, 1);
        // The extent is in Web Mercator world units, so tiles are skipped by it in that projection
        // alone.
        if (view.webMercator) {
            // Edited rows may lie outside the extent recorded for the source, and their tiles must
            // not be skipped.
            for (const SpatialNode &row : std::as_const(t.edits.changes)) {
                const QRectF box
                    = QRectF(lonLatToWorld(row.bounds.topLeft()), lonLatToWorld(row.bounds.bottomRight())).normalized();
                extent = extent.isNull() ? box : extent.united(box);
            }
            // The symbol scale is asked of a request that already has the level set.
            SourceTileRequest atLevel = t;
            atLevel.z = n;
            // Turns the reach of symbols and the tile margin from pixels into world units: at
            // level 3, half a tile is 1/16 of the world.
            const double grow = (symbolMargin(t.style, t.edits, t.source.get()) * atLevel.symbolScale() + kTileMargin)
                * std::ldexp(1.0, -n) / kTileSize;
            extent.adjust(-grow, -grow, grow, grow);
        }

        double best = std::numeric_limits<double>::max();
        bool found = false;
        SourceTileRequest parentCandidate;
        for (int y = range.top(); y <= range.bottom(); ++y) {
            for (int x = range.left(); x <= range.right(); ++x) {
                // A tile of another copy is planned as its own world's tile,
                // against the view moved back by the copy's shift.
                const int k = worldOf(x);
                // With 8 tiles across, column 8 belongs to world 1: it is planned as column 0
                // against the view moved left by one world, which gives the same place on screen.
                context.viewRect = wholeView.translated(-k, 0);
                const QPointF center = view.center - QPointF(k, 0);
                SourceTileRequest r = t;
                r.z = n;
                r.x = x - k * worldTiles;
                r.y = y;
                if (view.webMercator && !extent.intersects(r.worldRect()))
                    continue;
                // Taken before cachedTile adds the image number, as entries are stored under the
                // plain key.
                const QString entryKey = tileCacheKey(r);
                r = cachedTile(layer.id, r);
                const QString imageKey = tileCacheKey(r);
                const QRectF wr = r.worldRect();
                const QRectF target((wr.topLeft() - viewRect.topLeft()) * context.scale, wr.size() * context.scale);
                const QString previous = tileEntries.value(entryKey).previousImageKey;
                const QList<TileImage> fallbacks = buildFallbacks(context, r, previous);
                if (QImage *image = imageCache.object(imageKey)) {
                    FrameTile tile;
                    tile.key = imageKey;
                    tile.image = *image;
                    tile.targetRect = target;
                    tile.sourceRect = kTileSourceRect;
                    tile.smooth = context.smooth;
                    tile.fallbacks = fallbacks;
                    tile.band = entry.band;
                    frameTiles.append(tile);
                } else {
                    if (!failedTiles.contains(imageKey)) {
                        wanted.insert(imageKey);
                        queued.append({ squaredDistance(wr.center(), center), r });
                    }
                    if (!fallbacks.isEmpty()) {
                        FrameTile tile;
                        tile.fallbacks = fallbacks;
                        tile.band = entry.band;
                        frameTiles.append(tile);
                    }
                }
                if (n >= 1) {
                    SourceTileRequest p = r;
                    // Back to the plain key, because r carries the image number of its own entry.
                    p.cacheKey = t.cacheKey;
                    p.z = n - 1;
                    p.x = floorHalf(r.x);
                    p.y = floorHalf(y);
                    // Stays empty for a parent without a valid entry. No image, failure or job has
                    // an empty key, so such a parent qualifies.
                    QString parentKey;
                    const auto entry = tileEntries.constFind(tileCacheKey(p));
                    if (entry != tileEntries.cend() && !entry->request.cacheKey.isEmpty())
                        parentKey = tileCacheKey(entry->request);
                    const double distance = squaredDistance(p.worldRect().center(), center);
                    // A parent already rendering is not asked for again: the
                    // next one nearest starts beside it. Asked for while it
                    // ran, it held back every other parent, which then came
                    // one a frame after the view's own tiles, with one of
                    // the two workers idle.
                    if (!imageCache.contains(parentKey) && !failedTiles.contains(parentKey)
                        && !runningTiles.contains(parentKey) && distance < best) {
                        best = distance;
                        parentCandidate = p;
                        found = true;
                    }
                }
            }
        }
        // The next layer and the pruning below need the unshifted view again.
        context.viewRect = wholeView;
        if (found) {
            // Only the chosen parent gets an entry; those merely considered leave no trace.
            const SourceTileRequest parent = cachedTile(layer.id, parentCandidate);
            wanted.insert(tileCacheKey(parent));
            // Distances are not negative, so parents go ahead of the view's own tiles.
            queued.append({ -1.0, parent });
        }
    }

    // Stable, so tiles equally far from the centre keep the order in which they were planned.
    std::stable_sort(
        queued.begin(), queued.end(), [](const QueuedTile &a, const QueuedTile &b) { return a.priority < b.priority; });
    for (const QueuedTile &tile : std::as_const(queued))
        queuedRequests.append(tile.request);

    // Prune: what is neither cached, running nor wanted goes, except failures
    // of layers still drawn within twice the view, which stay so the failure
    // is remembered there. A hidden or removed layer's failures go with it.
    const QRectF keepRect = viewRect.adjusted(
        -viewRect.width() / 2, -viewRect.height() / 2, viewRect.width() / 2, viewRect.height() / 2);
    QSet<QString> kept;
    for (auto it = tileEntries.begin(); it != tileEntries.end();) {
        const QString key = imageKeyOf(it->request);
        // An entry with an empty key was invalidated and not planned again, so it goes.
        const bool stays = !key.isEmpty()
            && (imageCache.contains(key) || runningTiles.contains(key) || wanted.contains(key)
                || (failedTiles.contains(key) && drawnIds.contains(it->nodeId)
                    && keepRect.intersects(it->request.worldRect())));
        if (stays) {
            // The previous image is given up once its replacement is cached, not before, as it
            // stands in until then.
            if (imageCache.contains(key) && !it->previousImageKey.isEmpty()) {
                // Nothing names the replaced image any more; it would only
                // take room until the cache evicted it.
                imageCache.remove(it->previousImageKey);
                it->previousImageKey.clear();
            }
            kept.insert(key);
            ++it;
        } else {
            failedTiles.remove(key);
            it = tileEntries.erase(it);
        }
    }

    for (auto it = runningTiles.cbegin(); it != runningTiles.cend(); ++it) {
        if (wanted.contains(it.key()))
            continue;
        bool goesOn = false;
        const auto request = runningRequests.constFind(it.key());
        // After an invalidation the entry names another image, so the job for the old one fails
        // this test and is stopped.
        if (request != runningRequests.cend() && kept.contains(it.key())) {
            // A request with a view zoom is worth finishing for that exact zoom; one without it,
            // while it lies near the view.
            if (request->viewZoom >= 0)
                goesOn = request->viewZoom == view.zoom;
            else
                goesOn = keepRect.intersects(request->worldRect());
        }
        // This just raises the flag. The job keeps its place among the running ones until its
        // result is handed back.
        if (!goesOn)
            it.value()->canceled = true;
    }
    return true;
}

// With bounds, touched tiles are rendered anew while their old images stand in. Without bounds the
// node's entries and images go altogether, so nothing outdated is shown.
void SourceTilePlanner::invalidateSource(const SpatialNode &node, const QList<QRectF> *bounds, double margin)
{
    if (!bounds)
        ++fullInvalidations;
    for (auto it = tileEntries.begin(); it != tileEntries.end();) {
        if (it->nodeId != node.id || (bounds && !tileTouchesBounds(it->request, *bounds, margin))) {
            ++it;
            continue;
        }
        const QString key = imageKeyOf(it->request);
        if (!key.isEmpty()) {
            // The job was started with the state before the change, so its result is no longer
            // wanted.
            if (const auto running = runningTiles.constFind(key); running != runningTiles.cend())
                running.value()->canceled = true;
            // Forgotten so that the tile may be tried again after the change.
            failedTiles.remove(key);
            // When two edits follow quickly the second finds no finished image; the key from the
            // first then stays, and its image goes on standing in.
            if (imageCache.contains(key))
                it->previousImageKey = key;
            ++invalidatedTiles;
        }
        if (bounds) {
            // The empty key makes the next plan store its request, with the current edits, under a
            // new image number.
            it->request.cacheKey.clear();
            ++it;
        } else {
            imageCache.remove(key);
            imageCache.remove(it->previousImageKey);
            it = tileEntries.erase(it);
        }
    }
}

// Tells whether a change within the given degree rectangles can show in the tile. An empty list
// touches nothing, whatever the projection.
bool SourceTilePlanner::tileTouchesBounds(const SourceTileRequest &request, const QList<QRectF> &bounds, double margin)
{
    if (bounds.isEmpty())
        return false;
    // In other projections tile and bounds are not compared, and the tile counts as touched.
    if (request.crs != QLatin1String("EPSG:3857"))
        return true;
    const QRectF world = request.worldRect();
    const double w = world.width();
    const double extent = symbolMargin(request.style, SourceEdits(), request.source.get());
    // Symbols reach beyond their geometry, so the tile is grown by the larger of the layer's reach
    // and the caller's margin. A reach of a quarter tile pads by a quarter of the tile's width.
    const double pad = w * (request.symbolScale() * std::max(extent, margin) + kTileMargin) / kTileSize;
    const QRectF grown = world.adjusted(-pad, -pad, pad, pad);
    for (const QRectF &degrees : bounds) {
        const QRectF box = QRectF(lonLatToWorld(degrees.topLeft()), lonLatToWorld(degrees.bottomRight())).normalized();
        // Compared by hand with inclusive edges, since a point's box has no size and
        // QRectF::intersects would reject it.
        if (box.left() <= grown.right() && box.right() >= grown.left() && box.top() <= grown.bottom()
            && box.bottom() >= grown.top())
            return true;
    }
    return false;
}

// Takes render jobs from the head of the queue while there is room. They count as running from
// here on, so the caller must start each one and hand its result back, even when canceled.
QList<StartedTileJob> SourceTilePlanner::takeStartableJobs()
{
    QList<StartedTileJob> started;
    // Taking from the head removes misses put back there, so the next one starts at the front
    // again.
    requeuedMisses = 0;
    while (runningJobs() < kMaxRunning && !queuedRequests.isEmpty()) {
        const SourceTileRequest request = queuedRequests.takeFirst();
        const QString key = tileCacheKey(request);
        // Such a request just leaves the queue; a later plan asks again if the tile is still
        // needed.
        if (runningTiles.contains(key) || imageCache.contains(key) || failedTiles.contains(key))
            continue;
        auto control = std::make_shared<SourceTaskControl>();
        runningTiles.insert(key, control);
        runningRequests.insert(key, request);
        started.append({ key, request, control });
    }
    return started;
}

// Groups queued tiles into reading jobs, at most one for each free place. What is not taken keeps
// its order in the queue for takeStartableJobs.
QList<QList<StartedTileJob>> SourceTilePlanner::takeDiskReads()
{
    const int free = kMaxRunning - runningJobs();
    if (free <= 0)
        return {};
    // Only single-layer vector tiles without pending edits are ever stored.
    auto stored = [](const SourceTileRequest &request) {
        return request.nodes.isEmpty() && request.source && request.source->raster.isEmpty()
            && !hasPendingEdits(request.edits);
    };
    // Tiles are dealt out in turn: with two free places the first job gets the 1st, 3rd and 5th
    // tile and the second the 2nd, 4th and 6th.
    QList<QList<StartedTileJob>> jobs(free);
    int taken = 0;
    QList<SourceTileRequest> rest;
    for (const SourceTileRequest &request : std::as_const(queuedRequests)) {
        if (taken == free * kDiskReadTiles || !stored(request)) {
            rest.append(request);
            continue;
        }
        const QString key = tileCacheKey(request);
        // A tile already looked for in vain stays in the queue to be rendered instead of being
        // read again.
        if (runningTiles.contains(key) || imageCache.contains(key) || failedTiles.contains(key)
            || diskMisses.contains(key)) {
            rest.append(request);
            continue;
        }
        auto control = std::make_shared<SourceTaskControl>();
        runningTiles.insert(key, control);
        runningRequests.insert(key, request);
        diskReadTiles.insert(key);
        // In turn, so that every job starts with the first tiles in line.
        jobs[taken % free].append({ key, request, control });
        ++taken;
    }
    queuedRequests = rest;
    // With fewer tiles than free places some jobs stay empty; they are removed before the count so
    // that they take up no place.
    jobs.removeIf([](const QList<StartedTileJob> &job) { return job.isEmpty(); });
    runningDiskReads += int(jobs.size());
    return jobs;
}

// Called for a single tile of a reading job. No image and no error, without cancellation, means
// the tile was not stored.
QString SourceTilePlanner::acceptDiskRead(
    const QString &key, const std::shared_ptr<SourceTaskControl> &control, const SourceTileResult &result)
{
    diskReadTiles.remove(key);
    const bool miss = !control->canceled.load() && result.image.isNull() && result.error.isEmpty();
    // Copied before acceptResult below, which removes the running request.
    const SourceTileRequest request = miss ? runningRequests.value(key) : SourceTileRequest();
    if (miss) {
        // A long session looks for many tiles; forgetting the misses only
        // costs another look.
        if (diskMisses.size() >= 16384)
            diskMisses.clear();
        diskMisses.insert(key);
    }
    const QString failure = acceptResult(key, control, result);
    // The miss goes back to the head of the line, in the order read, to be
    // rendered by the next pump: waiting for the next plan cost a frame and
    // the pump interval per tile where tiles are planned one at a time.
    if (miss) {
        // Misses A and B go to positions 0 and 1, so A stays ahead of B. The bound covers a queue
        // that has become shorter than the count.
        queuedRequests.insert(std::min<qsizetype>(requeuedMisses, queuedRequests.size()), request);
        ++requeuedMisses;
    }
    return failure;
}

// Frees the job's place and files its result. Returns the error text to report, or an empty string
// for success, cancellation and a plain miss.
QString SourceTilePlanner::acceptResult(
    const QString &key, const std::shared_ptr<SourceTaskControl> &control, const SourceTileResult &result)
{
    runningTiles.remove(key);
    runningRequests.remove(key);
    // Checked before the image: a canceled job may still have finished one, which is dropped.
    if (control->canceled.load())
        return {};
    if (!result.image.isNull()) {
        // Rendered, it is in the tile file now (or never will be).
        if (!result.diskHit)
            diskMisses.remove(key);
        // The cache owns the copy and may evict older images to make room for its bytes.
        imageCache.insert(key, new QImage(result.image), result.image.sizeInBytes());
        ++completed;
        if (result.diskHit)
            ++diskHits;
        lastTileMs = result.milliseconds;
        return {};
    }
    if (!result.error.isEmpty()) {
        failedTiles.insert(key);
        // These errors concern the layer's file as a whole, so tiles already drawn from it must
        // not stay on the map either.
        if (result.error.startsWith(u"raster_changed") || result.error.startsWith(u"raster_offline"))
            dropLayerImages(key);
        return result.error;
    }
    return {};
}

// The layer is found through the entry that names the image. If none does any more, nothing is
// dropped.
void SourceTilePlanner::dropLayerImages(const QString &imageKey)
{
    QString nodeId;
    for (const TileEntry &entry : std::as_const(tileEntries)) {
        if (imageKeyOf(entry.request) == imageKey) {
            nodeId = entry.nodeId;
            break;
        }
    }
    if (nodeId.isEmpty())
        return;
    for (TileEntry &entry : tileEntries) {
        if (entry.nodeId != nodeId)
            continue;
        // The entries keep their keys, so the next plan finds the images missing and queues those
        // that have not failed.
        imageCache.remove(imageKeyOf(entry.request));
        imageCache.remove(entry.previousImageKey);
        entry.previousImageKey.clear();
    }
}

// Raises the flags without waiting; the jobs leave the running list as their results come in.
void SourceTilePlanner::cancelRunning()
{
    for (const auto &control : std::as_const(runningTiles))
        control->canceled = true;
}

// Forgets images, entries, failures and layer keys. Running jobs are not canceled here;
// cancelRunning does that.
void SourceTilePlanner::clearTiles()
{
    imageCache.clear();
    tileEntries.clear();
    requestKeys.clear();
    queuedRequests.clear();
    frameTiles.clear();
    failedTiles.clear();
}

qint64 SourceTilePlanner::countOverviewTiles() const
{
    auto overview = [](const QImage &image) { return image.text(QStringLiteral("tessary.overview")) == u"1"; };
    qint64 count = 0;
    for (const FrameTile &tile : frameTiles) {
        if (!tile.image.isNull()) {
            count += overview(tile.image) ? 1 : 0;
        } else {
            count += std::any_of(tile.fallbacks.cbegin(), tile.fallbacks.cend(),
                         [&](const TileImage &fallback) { return overview(fallback.image); })
                ? 1
                : 0;
        }
    }
    return count;
}

qint64 SourceTilePlanner::fallbackTileCount() const
{
    return std::count_if(frameTiles.cbegin(), frameTiles.cend(), [](const FrameTile &tile) { return tile.image.isNull(); });
}

} // namespace tessary::spatial
