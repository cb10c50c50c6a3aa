#include "spatial/scenes/sourcetilescene.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcespatialqueries.h"
#include "spatial/render/sourcetilerender.h"
#include "spatial/render/tilecachekeys.h"
#include "spatial/render/tilediskcache.h"
#include "spatial/render/tilepools.h"

#include <QFutureWatcher>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

qint64 editGeneration(const SpatialNode &node)
{
    return node.edits ? node.edits->generation : 0;
}

bool sameSource(const SpatialNode &a, const SpatialNode &b)
{
    const QString keyA = a.source ? a.source->key : QString();
    const QString keyB = b.source ? b.source->key : QString();
    return keyA == keyB;
}

// Whether the layer's feature count with its edits lies above the threshold.
bool overThreshold(const SpatialNode &node, qint64 threshold)
{
    static const SourceEdits none;
    return node.source && containsSourceRow(*node.source, node.edits ? *node.edits : none, threshold);
}

} // namespace

SourceTileScene::SourceTileScene(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
    pumpTimer.setSingleShot(true);
    pumpTimer.setInterval(24);
    settleTimer.setSingleShot(true);
    settleTimer.setInterval(80);
    connect(&pumpTimer, &QTimer::timeout, this, [this] {
        pump();
        pumpLabels();
    });
    connect(&settleTimer, &QTimer::timeout, this, [this] { repaintAfterFrame(); });
    connect(this, &QQuickItem::visibleChanged, this, &SourceTileScene::repaint);
    heldRepaintTimer.setSingleShot(true);
    heldRepaintTimer.setInterval(100);
    connect(&heldRepaintTimer, &QTimer::timeout, this, &SourceTileScene::heldRepaintTimeout);
    connect(this, &QQuickItem::windowChanged, this, &SourceTileScene::watchWindow);
    // An item made with a parent already in a window got its window before
    // the connection above.
    watchWindow(window());
}

SourceTileScene::~SourceTileScene()
{
    if (m_vectorScene)
        m_vectorScene->setLayerHost(nullptr, {});
    // The jobs finish on their pools; their watchers go with the item and
    // nobody takes their results.
    tiles.cancelRunning();
    cancelLabelJob();
    // The swap counter's connection lives on the window, not on the item.
    for (const QMetaObject::Connection &connection : std::as_const(windowConnections))
        disconnect(connection);
}

void SourceTileScene::repaint()
{
    heldRepaintTimer.stop();
    heldPlan = heldPaint = false;
    polish();
    update();
}

void SourceTileScene::repaintAfterFrame(bool plan)
{
    // A stored tile not found leaves the queue and comes back with the next
    // plan: until then the scene is still loading.
    planOwed = planOwed || (plan && window());
    announceLoading();
    heldPlan = heldPlan || plan;
    heldPaint = true;
    if (frameCounts->synced.load() == frameCounts->swapped.load()) {
        releaseHeldRepaint();
        return;
    }
    if (!heldRepaintTimer.isActive()) {
        heldSince.start();
        heldRepaintTimer.start();
    }
}

void SourceTileScene::heldRepaintTimeout()
{
    // A sync that changed nothing is never rendered, so no swap follows it;
    // a frame that has begun to render ends in a swap, which lets the held
    // repaint go. Letting it go earlier would make the GUI thread wait for
    // the rest of that frame.
    constexpr qint64 kLongestFrameMs = 5000;
    const quint64 synced = frameCounts->synced.load();
    if (frameCounts->swapped.load() != synced && frameCounts->rendering.load() == synced
        && heldSince.elapsed() < kLongestFrameMs) {
        heldRepaintTimer.start();
        return;
    }
    releaseHeldRepaint();
}

void SourceTileScene::releaseHeldRepaint()
{
    heldRepaintTimer.stop();
    if (heldPlan)
        polish();
    if (heldPaint)
        update();
    heldPlan = heldPaint = false;
}

void SourceTileScene::watchWindow(QQuickWindow *window)
{
    for (const QMetaObject::Connection &connection : std::as_const(windowConnections))
        disconnect(connection);
    windowConnections.clear();
    frameCounts->swapped.store(frameCounts->synced.load());
    frameCounts->rendering.store(frameCounts->synced.load());
    // A window paints the scene from a tree of its own, which starts with
    // no texture: the plan is on screen again only once painted there.
    paintedKeys.clear();
    comparePlanWithPaint();
    announceLoading();
    if (!window)
        return;
    update();
    // The first two connections run on the render thread and touch only the
    // counters, which outlive the item; the third lets a held repaint go on
    // this item's thread.
    const std::shared_ptr<FrameCounts> counts = frameCounts;
    windowConnections.append(connect(
        window, &QQuickWindow::beforeRendering, window, [counts] { counts->rendering.store(counts->synced.load()); },
        Qt::DirectConnection));
    windowConnections.append(connect(
        window, &QQuickWindow::frameSwapped, window, [counts] { counts->swapped.store(counts->synced.load()); },
        Qt::DirectConnection));
    windowConnections.append(connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            if ((heldPlan || heldPaint) && frameCounts->synced.load() == frameCounts->swapped.load())
                releaseHeldRepaint();
        },
        Qt::QueuedConnection));
}

void SourceTileScene::cancelLabelJob()
{
    if (labelControl)
        labelControl->canceled = true;
}

void SourceTileScene::setDocument(SpatialDocument *document)
{
    if (m_document == document)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(documentConnections))
        disconnect(connection);
    documentConnections.clear();
    tiles.cancelRunning();
    cancelLabelJob();
    wantedLabelKey.clear();
    appliedLabelKey.clear();
    labelStyleKey.clear();
    labelResult = SourceLabelResult();
    m_labelImages.clear();
    tiles.imageCache.clear();
    layerNodes.clear();
    tiles.requestKeys.clear();
    tiles.tileEntries.clear();
    pendingChanges.clear();
    nodesDirty = true;
    labelPlanKey.clear();
    ++sourceSetGeneration;
    ++documentGeneration;
    m_document = document;
    if (document) {
        documentConnections.append(connect(document, &SpatialDocument::sourceFeaturesChanged, this,
            [this](const QString &layerId, qulonglong generation, const QList<QRectF> &bounds) {
                pendingChanges.insert(layerId, { generation, bounds });
            }));
        documentConnections.append(
            connect(document, &SpatialDocument::sourceDataChanged, this, &SourceTileScene::refreshSources));
        documentConnections.append(
            connect(document, &SpatialDocument::displayThresholdChanged, this, &SourceTileScene::resetForThreshold));
        documentConnections.append(
            connect(document, &SpatialDocument::projectOpened, this, &SourceTileScene::resetForProject));
        // The document's own layers move, appear and hide without touching
        // the source data.
        documentConnections.append(connect(document, &SpatialDocument::groupsChanged, this, [this] {
            if (refreshBands())
                repaint();
        }));
    }
    refreshBands();
    tiles.queuedRequests.clear();
    tiles.frameTiles.clear();
    tiles.failedTiles.clear();
    emit documentChanged();
    repaint();
}

void SourceTileScene::setMapCanvas(MapCanvas *canvas)
{
    if (m_mapCanvas == canvas)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(canvasConnections))
        disconnect(connection);
    canvasConnections.clear();
    m_mapCanvas = canvas;
    if (canvas) {
        canvasConnections.append(
            connect(canvas, &MapCanvas::cameraChanged, this, &SourceTileScene::handleCameraChanged));
        canvasConnections.append(
            connect(canvas, &MapCanvas::projectionChanged, this, &SourceTileScene::refreshSources));
    }
    emit mapCanvasChanged();
    repaint();
}

void SourceTileScene::setRasterOnly(bool value)
{
    if (m_rasterOnly == value)
        return;
    m_rasterOnly = value;
    tiles.imageCache.clear();
    refreshSources();
    emit rasterOnlyChanged();
}

void SourceTileScene::setVectorScene(VectorScene *scene)
{
    if (m_vectorScene == scene)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(vectorConnections))
        disconnect(connection);
    vectorConnections.clear();
    if (m_vectorScene)
        m_vectorScene->setLayerHost(nullptr, {});
    m_vectorScene = scene;
    if (scene) {
        scene->setLayerHost(this, bands.ownLayers());
        // Its bands are drawn only while it is shown itself.
        vectorConnections.append(connect(scene, &QQuickItem::visibleChanged, this, [this] { update(); }));
        vectorConnections.append(connect(scene, &QObject::destroyed, this, [this] { update(); }));
    }
    emit vectorSceneChanged();
    update();
}

bool SourceTileScene::refreshBands()
{
    LayerBands fresh = m_document ? LayerBands::of(m_document->layersInDrawingOrder()) : LayerBands();
    if (fresh == bands)
        return false;
    // A band's composite tiles hold the band's layers; single-layer keys
    // come out the same.
    tiles.requestKeys.clear();
    bands = std::move(fresh);
    if (m_vectorScene)
        m_vectorScene->setLayerHost(this, bands.ownLayers());
    return true;
}

void SourceTileScene::handleCameraChanged()
{
    settleTimer.start();
    cancelLabelJob();
    repaint();
}

void SourceTileScene::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    handleCameraChanged();
}

void SourceTileScene::invalidateSource(const SpatialNode &node, const QList<QRectF> *bounds, double margin)
{
    tiles.invalidateSource(node, bounds, margin);
}

void SourceTileScene::refreshSources()
{
    if (m_rasterOnly) {
        error.clear();
        tiles.failedTiles.clear();
    }
    const QList<SpatialNode> fresh = m_document ? m_document->sourceLayersInDrawingOrder(m_rasterOnly) : QList<SpatialNode>();
    const qint64 threshold = m_document ? m_document->displayThreshold() : 100000;
    bool labelsDirty = false;
    QHash<QString, const SpatialNode *> freshById;
    for (const SpatialNode &node : fresh)
        freshById.insert(node.id, &node);
    QSet<QString> oldIds;
    for (const SpatialNode &old : std::as_const(layerNodes)) {
        oldIds.insert(old.id);
        const SpatialNode *next = freshById.value(old.id);
        if (!next) {
            invalidateSource(old, nullptr, 0);
            labelsDirty = true;
            continue;
        }
        const qint64 oldGen = editGeneration(old);
        const qint64 newGen = editGeneration(*next);
        const bool same = sameSource(old, *next);
        if (same && old.style == next->style && overThreshold(old, threshold) == overThreshold(*next, threshold)) {
            if (oldGen != newGen) {
                const auto change = pendingChanges.constFind(old.id);
                if (change != pendingChanges.cend() && qint64(change->generation) == newGen && newGen == oldGen + 1) {
                    static const SourceEdits none;
                    const double margin = std::max(SourceTilePlanner::symbolMargin(next->style,
                                                       next->edits ? *next->edits : none, next->source.get()),
                        SourceTilePlanner::symbolMargin(old.style, old.edits ? *old.edits : none, old.source.get()));
                    invalidateSource(old, &change->bounds, margin);
                } else {
                    invalidateSource(old, nullptr, 0);
                }
            }
        } else {
            invalidateSource(old, nullptr, 0);
        }
        if (!same || oldGen != newGen || old.visible != next->visible || old.labels != next->labels
            || old.sourceFirstId != next->sourceFirstId)
            labelsDirty = true;
    }
    for (const SpatialNode &node : fresh) {
        if (!oldIds.contains(node.id))
            labelsDirty = true;
    }
    for (TileEntry &entry : tiles.tileEntries) {
        if (const SpatialNode *node = freshById.value(entry.nodeId)) {
            entry.request.source = node->source;
            entry.request.edits = node->edits ? *node->edits : SourceEdits();
        }
    }
    layerNodes = fresh;
    nodesDirty = false;
    refreshBands();
    pendingChanges.clear();
    tiles.queuedRequests.clear();
    tiles.requestKeys.clear();
    if (labelsDirty) {
        labelPlanKey.clear();
        ++sourceSetGeneration;
        cancelLabelJob();
    }
    repaint();
}

void SourceTileScene::resetForThreshold()
{
    if (m_rasterOnly)
        return;
    tiles.cancelRunning();
    tiles.clearTiles();
    error.clear();
    ++tiles.fullInvalidations;
    update();
    repaint();
}

void SourceTileScene::resetForProject()
{
    tiles.cancelRunning();
    tiles.imageCache.clear();
    tiles.tileEntries.clear();
    layerNodes.clear();
    pendingChanges.clear();
    ++documentGeneration;
    refreshSources();
}

void SourceTileScene::updatePolish()
{
    planFrame();
    announceLoading();
}

void SourceTileScene::announceLoading()
{
    // `loading` is read through statisticsChanged: every way it can end (a
    // plan that finds nothing to draw, a hidden item, cancelled jobs coming
    // back) must say so, or a binding keeps the busy notice for good.
    if (loading() != announcedLoading)
        changeStatistics();
}

void SourceTileScene::changeStatistics()
{
    announcedLoading = loading();
    emit statisticsChanged();
}

QSet<QString> SourceTileScene::planImageKeys() const
{
    // The images a paint of the plan presents when it can: a tile's own
    // image, else its fallbacks, and the labels.
    QSet<QString> keys;
    for (const FrameTile &tile : tiles.frameTiles) {
        if (!tile.image.isNull()) {
            keys.insert(tile.key);
            continue;
        }
        for (const TileImage &fallback : tile.fallbacks)
            keys.insert(fallback.key);
    }
    for (const TileImage &label : m_labelImages)
        keys.insert(label.key);
    return keys;
}

void SourceTileScene::comparePlanWithPaint()
{
    planUnpainted = false;
    if (!window())
        return;
    const QSet<QString> keys = planImageKeys();
    planUnpainted
        = std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) { return !paintedKeys.contains(key); });
}

void SourceTileScene::planFrame()
{
    QElapsedTimer timer;
    timer.start();
    planOwed = false;
    tiles.frameTiles.clear();
    tiles.queuedRequests.clear();
    m_labelImages.clear();
    tiles.compositedLayers = 0;
    // An empty plan owes no paint.
    planUnpainted = false;

    if (!m_document || !m_mapCanvas || !isVisible() || width() < 1 || height() < 1) {
        tiles.cancelRunning();
        cancelLabelJob();
        wantedLabelKey.clear();
        return;
    }
    const QVariantMap projectionMap = m_mapCanvas->projection();
    const QString wantedCrs = projectionMap.value(QStringLiteral("crs")).toString();
    const bool wantedApproximate = projectionMap.value(QStringLiteral("allowApproximate")).toBool();
    if (wantedCrs != crs || wantedApproximate != allowApproximate) {
        // A new projection already is Web Mercator, the canvas's default, and
        // a wrapping one takes no datum operation, so approximation changes
        // nothing. Setting it again would build this thread's CRS catalogue
        // (a tenth of a second) in the first plan, before the first tile.
        const bool alreadySet = wantedCrs == projection.crs() && projection.wrapsLongitude();
        if (!alreadySet && !projection.setCrs(wantedCrs, wantedApproximate, &error)) {
            tileFailureShown = false;
            return;
        }
        crs = wantedCrs;
        allowApproximate = wantedApproximate;
        tiles.requestKeys.clear();
        labelPlanKey.clear();
    }
    const QVariantMap camera = m_mapCanvas->camera();
    const QPointF center = projection.toWorld(
        QPointF(camera.value(QStringLiteral("longitude")).toDouble(), camera.value(QStringLiteral("latitude")).toDouble()));
    if (!isFinitePoint(center))
        return;
    const double zoom = m_mapCanvas->zoomLevel();
    const double scale = std::exp2(zoom) * kTileSize;
    const QRectF viewRect(center.x() - width() / (2 * scale), center.y() - height() / (2 * scale), width() / scale,
        height() / scale);

    if (nodesDirty) {
        layerNodes = m_document->sourceLayersInDrawingOrder(m_rasterOnly);
        nodesDirty = false;
        refreshBands();
    }
    const QList<SpatialNode> layers = layerNodes;
    if (!m_rasterOnly)
        planLabels(layers, viewRect, scale);
    if (!pumpTimer.isActive())
        pumpTimer.start();

    TileFrameView view;
    view.center = center;
    view.zoom = zoom;
    view.width = width();
    view.height = height();
    view.rasterOnly = m_rasterOnly;
    view.webMercator = projection.isWebMercator();
    view.wrapsLongitude = projection.wrapsLongitude();
    view.crs = crs;
    view.allowApproximate = allowApproximate;
    view.documentGeneration = documentGeneration;
    view.displayThreshold = m_document->displayThreshold();
    view.layerBands = bands.ofLayer;
    const bool planned = tiles.plan(layers, view);
    comparePlanWithPaint();
    // The failure of a tile goes once no tile of a layer still drawn fails
    // (the failing layer was hidden or removed).
    if (tileFailureShown && tiles.failedTiles.isEmpty()) {
        error.clear();
        tileFailureShown = false;
        changeStatistics();
    }
    if (!planned) {
        update();
        return;
    }
    prepareMs = timer.nsecsElapsed() / 1e6;
    // Reads of the tile files cost a few milliseconds a tile and waste
    // little when the view moves on, so they start with the plan; tiles to
    // render wait for the pump.
    if (isVisible())
        startDiskReads();
    // The pump interval lets a moving view settle before its tiles start.
    // A plan of the same view (after a tile arrived) has nothing to settle:
    // waiting for the interval there left the workers idle between the
    // view's last tiles and the parents planned one at a time after them.
    const QRectF plannedView(center, QSizeF(width(), height()));
    if (plannedView == lastPlannedView && zoom == lastPlannedZoom && isVisible())
        pump();
    lastPlannedView = plannedView;
    lastPlannedZoom = zoom;
    update();
    changeStatistics();
}

void SourceTileScene::pump()
{
    if (!isVisible() || !m_document || !m_mapCanvas)
        return;
    startDiskReads();
    const QList<StartedTileJob> jobs = tiles.takeStartableJobs();
    for (const StartedTileJob &job : jobs) {
        auto *watcher = new QFutureWatcher<SourceTileResult>(this);
        const QString key = job.key;
        const std::shared_ptr<SourceTaskControl> control = job.control;
        connect(watcher, &QFutureWatcherBase::finished, this,
            [this, key, control, watcher] { applyTileResult(key, control, watcher); });
        const SourceTileRequest request = job.request;
        // While the stores are behind (a long pan keeps the tile threads
        // rendering), each tile is written by the job that renders it
        // again, so that the images waiting stay a few megabytes.
        const TileStoring storing
            = pendingStores->load() < kMaxPendingStores ? TileStoring::Later : TileStoring::Now;
        // A tile the batched read of the tile file just missed is drawn at once.
        const TileLookup lookup = tiles.diskMisses.contains(key) ? TileLookup::Draw : TileLookup::Look;
        watcher->setFuture(runAtLowPriority(sourceTilePool(),
            [request, control, storing, lookup] { return renderSourceTile(request, control, storing, lookup); }));
    }
    if (!jobs.isEmpty())
        changeStatistics();
}

void SourceTileScene::startDiskReads()
{
    // One job reads many stored tiles over one connection: a tile at a time,
    // a restart would wait for a round trip through this thread per pair.
    const QList<QList<StartedTileJob>> reads = tiles.takeDiskReads();
    for (const QList<StartedTileJob> &jobs : reads) {
        QList<SourceTileRequest> requests;
        QList<std::shared_ptr<SourceTaskControl>> controls;
        for (const StartedTileJob &job : jobs) {
            requests.append(job.request);
            controls.append(job.control);
        }
        auto *watcher = new QFutureWatcher<QList<SourceTileResult>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, jobs, watcher] { applyDiskReads(jobs, watcher); });
        watcher->setFuture(runAtLowPriority(sourceTilePool(), [requests, controls] {
            return readStoredTiles(requests, controls);
        }));
    }
    if (!reads.isEmpty())
        changeStatistics();
}

void SourceTileScene::applyDiskReads(const QList<StartedTileJob> &jobs, QFutureWatcher<QList<SourceTileResult>> *watcher)
{
    const QList<SourceTileResult> results = watcher->result();
    watcher->deleteLater();
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const SourceTileResult result = results.value(i);
        const QString failure = tiles.acceptDiskRead(jobs.at(i).key, jobs.at(i).control, result);
        if (!failure.isEmpty())
            showTileFailure(failure);
        else if (!jobs.at(i).control->canceled.load() && !result.image.isNull())
            clearErrorAfterSuccess();
    }
    tiles.finishDiskReadJob();
    repaintAfterFrame();
    // The misses are rendered next, without waiting for the pump interval.
    pump();
}

void SourceTileScene::applyTileResult(
    const QString &key, const std::shared_ptr<SourceTaskControl> &control, QFutureWatcher<SourceTileResult> *watcher)
{
    const SourceTileResult result = watcher->result();
    watcher->deleteLater();
    if (result.error.isEmpty())
        storeTiles(result.unstored);
    const QString failure = tiles.acceptResult(key, control, result);
    if (!failure.isEmpty())
        showTileFailure(failure);
    else if (!control->canceled.load() && !result.image.isNull())
        clearErrorAfterSuccess();
    repaintAfterFrame();
    // The freed worker takes the next queued tile at once. Waiting for the
    // plan (held until the frame in flight is out) and then the pump
    // interval left the pool idle a third of the time with tiles of some
    // 30 ms, and a restart from the tile file took a second to show the
    // view. The queue is the last plan's; the pump drops what reached the
    // cache meanwhile, and the next plan cancels what the view no longer
    // wants.
    if (!control->canceled.load() && !result.image.isNull())
        pump();
}

void SourceTileScene::storeTiles(const QList<std::pair<SourceTileRequest, QImage>> &rendered)
{
    if (rendered.isEmpty())
        return;
    // The stores run on a thread of their own beside the tile threads: a
    // tile thread encoding the tile before (about a third of a dense tile's
    // time) was a tile of the view waiting. Queued on the tile pool behind
    // the renders instead, they ran in the gaps the hand-over of each tile
    // leaves there and held up the next tile all the same.
    ++*pendingStores;
    runAtLowPriority(storePool ? storePool : sourceTileStorePool(), [rendered, pending = pendingStores] {
        for (const auto &[request, image] : rendered)
            storeCachedTile(request, image);
        --*pending;
    });
}

void SourceTileScene::clearErrorAfterSuccess()
{
    // A later success ends a transient failure, unless some tile still fails.
    if (tiles.failedTiles.isEmpty()) {
        error.clear();
        tileFailureShown = false;
    }
}

void SourceTileScene::showTileFailure(const QString &failure)
{
    error = failure;
    tileFailureShown = true;
}

QVariantMap SourceTileScene::statistics() const
{
    return {
        { QStringLiteral("frameTiles"), qint64(tiles.frameTiles.size()) },
        { QStringLiteral("overviewTiles"), tiles.countOverviewTiles() },
        { QStringLiteral("fallbackTiles"), tiles.fallbackTileCount() },
        { QStringLiteral("compositedLayers"), tiles.compositedLayers },
        { QStringLiteral("cacheBytes"), qint64(tiles.cacheBytes()) },
        { QStringLiteral("running"), qint64(tiles.runningTiles.size()) },
        { QStringLiteral("queued"), qint64(tiles.queuedRequests.size()) },
        { QStringLiteral("prepareMs"), prepareMs },
        { QStringLiteral("completed"), tiles.completed },
        { QStringLiteral("diskHits"), tiles.diskHits },
        { QStringLiteral("pendingStores"), qint64(pendingStores->load()) },
        { QStringLiteral("lastTileMs"), tiles.lastTileMs },
        { QStringLiteral("error"), error },
        { QStringLiteral("invalidatedTiles"), tiles.invalidatedTiles },
        { QStringLiteral("fullInvalidations"), tiles.fullInvalidations },
        { QStringLiteral("tileEntries"), qint64(tiles.tileEntries.size()) },
        { QStringLiteral("labelCount"), qint64(m_labelImages.size()) },
        { QStringLiteral("labelCompleted"), labelCompleted },
        { QStringLiteral("labelPresentedCount"), labelPresentedCount },
        { QStringLiteral("labelPresentedGeneration"), labelPresentedGeneration },
        { QStringLiteral("labelMs"), labelResult.milliseconds },
        { QStringLiteral("labelQueryMs"), labelResult.queryMilliseconds },
        { QStringLiteral("labelCandidates"), labelResult.candidates },
        { QStringLiteral("labelMemoryLimited"), labelResult.memoryLimited },
        { QStringLiteral("labelRasterMs"), labelResult.rasterMilliseconds },
        { QStringLiteral("labelRasterized"), labelResult.rasterized },
    };
}

} // namespace tessary::spatial
