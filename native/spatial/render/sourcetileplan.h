#pragma once

#include "spatial/core/spatialnode.h"
#include "spatial/core/sourcetilerecords.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <memory>

// The tile bookkeeping of one source tile scene, without Qt Quick: the memory
// cache of finished images, the tile entries with their armed image keys, the
// queue and the running jobs, and the three things done with them: planning a
// frame from memory, invalidating a layer's tiles, and taking jobs in and
// their results back. Everything here runs on the GUI thread and never
// touches a file, a database or a painter; the scene item owns one planner
// and adds the window, the timers and the futures.
namespace tessary::spatial {

class SourceTaskControl;
class SpatialSource;

// One image presented by the scene.
struct TileImage
{
    QString key;
    QImage image;
    // Where it is drawn, item pixels.
    QRectF targetRect;
    // The part of the image drawn, image pixels.
    QRectF sourceRect;
    // Scaled with linear filtering; false for the pixels of a raster of
    // classes, which are scaled by nearest neighbour.
    bool smooth = true;
};

// A planned tile: its own image, or an empty key with a null image while it
// has none; `fallbacks` are drawn instead while its own cannot be shown.
struct FrameTile : TileImage
{
    QList<TileImage> fallbacks;
    // The band of the map's drawing order the tile is drawn in.
    int band = 0;
};

// The map's drawing order cut into bands: runs of consecutive visible layers
// of one kind, bottom first. A band of source-backed layers is drawn from
// tiles, a band of the document's own layers by the vector scene, and the
// bands are stacked in order, so that either kind lies over the other as the
// layer panel orders them. A hidden layer does not cut a band.
struct LayerBands
{
    // The band of each visible layer, by id.
    QHash<QString, int> ofLayer;
    // Per band: drawn from source tiles.
    QList<bool> tiled;

    static LayerBands of(const QList<SpatialNode> &layersBottomFirst);
    // The bands of the document's own layers only.
    QHash<QString, int> ownLayers() const;
    bool operator==(const LayerBands &other) const = default;
};

struct TileEntry
{
    // Id of the layer, or "source-composite".
    QString nodeId;
    // With its armed cacheKey ("<request key>/image-<n>").
    SourceTileRequest request;
    // Image key of the image shown before the last invalidation.
    QString previousImageKey;
};

// Changed bounds announced by the document for a layer, degrees.
struct PendingChange
{
    quint64 generation = 0;
    QList<QRectF> bounds;
};

// What a frame is planned for.
struct TileFrameView
{
    // View centre in display world units.
    QPointF center;
    double zoom = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool rasterOnly = false;
    bool webMercator = true;
    // The map repeats across 180 degrees (one world in x is 1.0).
    bool wrapsLongitude = false;
    QString crs = QStringLiteral("EPSG:3857");
    bool allowApproximate = false;
    quint64 documentGeneration = 0;
    qint64 displayThreshold = 100000;
    // The band of each layer (LayerBands::ofLayer); 0 for a layer missing.
    QHash<QString, int> layerBands;
};

// A job the scene is to start: its image key, its request and its control.
struct StartedTileJob
{
    QString key;
    SourceTileRequest request;
    std::shared_ptr<SourceTaskControl> control;
};

class SourceTilePlanner
{
public:
    static constexpr qint64 kImageCacheBytes = 33554432;
    static constexpr qint64 kTileImageBytes = 591872; // 272 × 272 × 4 × 2
    static constexpr int kMaxRunning = 2;
    // Tiles one read of the tile files takes at most.
    static constexpr int kDiskReadTiles = 32;
    static constexpr int kMaxZoomLevel = 24;
    static inline const QString kCompositeId = QStringLiteral("source-composite");

    SourceTilePlanner();

    // Tiles a plan may hold for its vector layers, and again for its
    // rasters: 32 MiB of tile images. The cache holds twice that while both
    // kinds are drawn.
    int tileBudget() const;

    // Plans one frame for the drawable layers (visible, symbols shown), in
    // drawing order: fills frameTiles and queuedRequests, drops the entries
    // and cancels the jobs the view no longer needs. Reads memory only. When
    // the layers' tiles would pass the budget, the vector layers of each
    // band are merged into one composite layer (its id kCompositeId,
    // followed by "/" and its first layer's id when there are several); a
    // raster keeps its own tiles and cuts the run of layers it lies in.
    // Rasters over their budget are drawn from a lower level instead.
    // Answers false, having cancelled every job, when no layer is drawable.
    bool plan(const QList<SpatialNode> &layers, const TileFrameView &view);

    // Invalidates the tiles of `node`: all of them (`bounds` null), or the
    // ones the rectangles (degrees) touch, grown by `margin` pixels.
    void invalidateSource(const SpatialNode &node, const QList<QRectF> *bounds, double margin);
    static bool tileTouchesBounds(const SourceTileRequest &request, const QList<QRectF> &bounds, double margin);

    // Takes queued requests while fewer than two jobs run.
    QList<StartedTileJob> takeStartableJobs();
    // Takes the queued tiles that may be in their tile files and were not
    // looked for there yet, as up to one read job per free job slot, each
    // read job counting as one job. Its tiles run until acceptDiskRead.
    QList<QList<StartedTileJob>> takeDiskReads();
    // Takes one tile of a finished read job back (a miss is remembered and
    // queued again at the head of the line, so that the tile is rendered
    // next); finishDiskReadJob once per job.
    QString acceptDiskRead(const QString &key, const std::shared_ptr<SourceTaskControl> &control,
        const SourceTileResult &result);
    void finishDiskReadJob() { --runningDiskReads; }
    // Jobs running: render jobs plus read jobs.
    int runningJobs() const { return int(runningTiles.size() - diskReadTiles.size()) + runningDiskReads; }
    // Takes a finished job back. Answers the error to report, or empty.
    QString acceptResult(const QString &key, const std::shared_ptr<SourceTaskControl> &control,
        const SourceTileResult &result);

    // Raises the cancel flag of every running job.
    void cancelRunning();
    // Drops every image, entry, queued request and failure.
    void clearTiles();

    qint64 cacheBytes() const { return imageCache.totalCost(); }
    qint64 countOverviewTiles() const;
    qint64 fallbackTileCount() const;
    bool loading() const { return !queuedRequests.isEmpty() || !runningTiles.isEmpty(); }

    // The image key of a planned entry's request.
    static QString imageKeyOf(const SourceTileRequest &request);
    // layerSymbolMargin of the style as drawn: the source kind's default
    // symbol when the style is empty.
    static double symbolMargin(const QVariantMap &style, const SourceEdits &edits, const SpatialSource *source);
    static QRect tileRange(const QRectF &worldRect, int z);
    static QString tileKey(int z, int x, int y);

    QCache<QString, QImage> imageCache;
    QMap<QString, std::shared_ptr<SourceTaskControl>> runningTiles;
    QHash<QString, SourceTileRequest> runningRequests;
    QList<SourceTileRequest> queuedRequests;
    QList<FrameTile> frameTiles;
    QSet<QString> failedTiles;
    QHash<QString, QString> requestKeys;
    QHash<QString, TileEntry> tileEntries;
    qint64 imageCounter = 0;
    quint64 invalidatedTiles = 0;
    quint64 fullInvalidations = 0;
    int compositedLayers = 0;
    qint64 completed = 0;
    qint64 diskHits = 0;
    qint64 lastTileMs = 0;
    // Keys looked for in the tile files and not found there.
    QSet<QString> diskMisses;

private:
    QSet<QString> diskReadTiles;
    int runningDiskReads = 0;
    // Misses put back at the head of the queue since it was last taken from.
    qsizetype requeuedMisses = 0;

    struct Candidate
    {
        QString imageKey;
        QRectF worldRect;
        int z = 0;
        double viewZoom = -1.0;
    };
    struct PlanContext;

    SourceTileRequest cachedTile(const QString &nodeId, const SourceTileRequest &request);
    bool appendCachedImage(
        PlanContext &context, QList<TileImage> &list, const QString &key, const QRectF &imageRect, const QRectF &drawRect);
    QList<TileImage> buildFallbacks(PlanContext &context, const SourceTileRequest &request, const QString &previousKey);
    // Forgets the images of the layer whose tile `imageKey` names: a raster
    // that no longer matches its file shows none of what it drew before.
    // Its tiles are asked for again and fail in turn.
    void dropLayerImages(const QString &imageKey);
};

} // namespace tessary::spatial
