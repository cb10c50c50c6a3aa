#pragma once

#include "maps/canvas/mapcanvas.h"
#include "maps/crs/displayprojection.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/render/sourcelabelrender.h"
#include "spatial/render/sourcetileplan.h"
#include "spatial/scenes/vectorscene.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <memory>

template<typename T>
class QFutureWatcher;

class QThreadPool;

namespace tessary::spatial {

// The source-backed layers of a document on the map: worker-rendered
// 256-pixel tiles kept in memory and in each source's tile file, shown with
// older or coarser images while new ones are made, and, in a vector scene,
// labelled. Raster and vector layers lie in one scene, in the panel's order,
// so that either kind can lie over the other; `rasterOnly` limits a scene to
// the raster layers. With a `vectorScene` (the one lying above it on the
// map), the scene is that scene's layer host: the features of the document's
// own layers are drawn here too, each band of them between the tiles of the
// layers below and above it (LayerBands), and the labels of the tiles above
// them all. A change of order moves the bands; the tiles stay.
//
// The GUI thread only plans from memory (updatePolish) and takes results
// back; tiles render on the process-wide pool of two low-priority threads, at
// most two jobs per scene, labels on a pool of one. A job no longer wanted is
// cancelled by raising its flag and its result is dropped when it arrives.
class SourceTileScene : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(MapCanvas *mapCanvas READ mapCanvas WRITE setMapCanvas NOTIFY mapCanvasChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantMap statistics READ statistics NOTIFY statisticsChanged)
    Q_PROPERTY(bool rasterOnly READ rasterOnly WRITE setRasterOnly NOTIFY rasterOnlyChanged)
    Q_PROPERTY(
        tessary::spatial::VectorScene *vectorScene READ vectorScene WRITE setVectorScene NOTIFY vectorSceneChanged)

public:
    explicit SourceTileScene(QQuickItem *parent = nullptr);
    ~SourceTileScene() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    MapCanvas *mapCanvas() const { return m_mapCanvas; }
    void setMapCanvas(MapCanvas *canvas);
    // Also true while an image of the last plan is not on screen yet: a
    // paint creates a limited number of textures and leaves the rest to
    // the frames after it.
    bool loading() const { return tiles.loading() || planOwed || planUnpainted; }
    QVariantMap statistics() const;
    bool rasterOnly() const { return m_rasterOnly; }
    void setRasterOnly(bool value);
    VectorScene *vectorScene() const { return m_vectorScene; }
    void setVectorScene(VectorScene *scene);

    // The worker label jobs run with; renderSourceLabels unless replaced.
    void setLabelWorker(SourceLabelWorker worker) { labelWorker = std::move(worker); }
    // The pool the rendered tiles are written to their files on: the tile
    // store pool unless replaced.
    void setStorePool(QThreadPool *pool) { storePool = pool; }

    // The plan of the last frame, for the paint nodes and for tests.
    const QList<FrameTile> &frameTiles() const { return tiles.frameTiles; }
    const QList<TileImage> &labelImages() const { return m_labelImages; }
    const SourceTilePlanner &planner() const { return tiles; }
    quint64 labelCompletedCount() const { return labelCompleted; }

signals:
    void documentChanged();
    void mapCanvasChanged();
    void statisticsChanged();
    void rasterOnlyChanged();
    void vectorSceneChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldRoot, UpdatePaintNodeData *data) override;
    void updatePolish() override;

private:
    void planFrame();
    // Emits statisticsChanged when `loading` differs from what it last
    // said; changeStatistics emits it in any case.
    void announceLoading();
    void changeStatistics();
    void refreshSources();
    // Reads the bands of the drawing order again; true when they changed.
    bool refreshBands();
    void invalidateSource(const SpatialNode &node, const QList<QRectF> *bounds, double margin);
    void handleCameraChanged();
    void resetForThreshold();
    void resetForProject();
    void repaint();
    void repaintAfterFrame(bool plan = true);
    void releaseHeldRepaint();
    void watchWindow(QQuickWindow *window);
    void cancelLabelJob();
    void pump();
    void startDiskReads();
    void applyDiskReads(const QList<StartedTileJob> &jobs, QFutureWatcher<QList<SourceTileResult>> *watcher);
    void applyTileResult(const QString &key, const std::shared_ptr<SourceTaskControl> &control,
        QFutureWatcher<SourceTileResult> *watcher);
    void clearErrorAfterSuccess();
    void showTileFailure(const QString &failure);

    // The label pass (sourcetilelabels.cpp).
    void planLabels(const QList<SpatialNode> &layers, const QRectF &view, double scale);
    void pumpLabels();
    void applyLabelResult(const QString &jobKey, const SourceLabelRequest &request,
        const std::shared_ptr<SourceTaskControl> &control, QFutureWatcher<SourceLabelResult> *watcher);

    QPointer<SpatialDocument> m_document;
    QPointer<MapCanvas> m_mapCanvas;
    // Memory cache, entries, queue, running jobs and their counters.
    SourceTilePlanner tiles;
    QList<TileImage> m_labelImages;
    SourceLabelRequest pendingLabelRequest;
    SourceLabelResult labelResult;
    QRectF labelWorldRect;
    double labelPixelsPerWorld = 0.0;
    std::shared_ptr<SourceTaskControl> labelControl;
    QString wantedLabelKey;
    QString appliedLabelKey;
    QString labelStyleKey;
    QTimer pumpTimer;
    QTimer settleTimer;
    QList<SpatialNode> layerNodes;
    LayerBands bands;
    QPointer<VectorScene> m_vectorScene;
    QList<QMetaObject::Connection> vectorConnections;
    QHash<QString, PendingChange> pendingChanges;
    bool nodesDirty = true;
    QString labelPlanKey;
    double labelPlanPixelRatio = 0.0;
    quint64 sourceSetGeneration = 0;
    quint64 documentGeneration = 0;
    DisplayProjection projection;
    QString crs;
    bool allowApproximate = false;
    double prepareMs = 0.0;
    // The view of the last plan: centre and size, and its zoom.
    QRectF lastPlannedView;
    double lastPlannedZoom = -1.0;
    quint64 labelCompleted = 0;
    quint64 labelPresentedGeneration = 0;
    int labelPresentedCount = 0;
    QString error;
    // `error` is a tile's failure, which goes with the last failed tile.
    bool tileFailureShown = false;
    bool m_rasterOnly = false;
    // The `loading` last announced by statisticsChanged.
    bool announcedLoading = false;
    SourceLabelWorker labelWorker = renderSourceLabels;
    QList<QMetaObject::Connection> documentConnections;
    QList<QMetaObject::Connection> canvasConnections;

    // Frames of the threaded render loop: the GUI thread's next sync waits
    // for the frame in flight (on a software rasterizer, tens of
    // milliseconds of drawing and presenting). New tiles and labels ask for
    // their frame once that frame is out, so they never block the GUI
    // thread behind it; camera changes still paint at once. `synced` counts
    // this item's syncs, `swapped` is its value at the window's last swap,
    // `rendering` its value when the window last began to render; all are
    // written on the render thread.
    struct FrameCounts
    {
        std::atomic<quint64> synced { 0 };
        std::atomic<quint64> swapped { 0 };
        std::atomic<quint64> rendering { 0 };
    };
    std::shared_ptr<FrameCounts> frameCounts = std::make_shared<FrameCounts>();
    // Rendered tiles handed to the store thread and not yet in their files
    // ("pendingStores" of the statistics); shared with the store jobs.
    std::shared_ptr<std::atomic<int>> pendingStores = std::make_shared<std::atomic<int>>(0);
    static constexpr int kMaxPendingStores = 32;
    QThreadPool *storePool = nullptr;
    void storeTiles(const QList<std::pair<SourceTileRequest, QImage>> &rendered);
    bool heldPlan = false;
    // Results came in since the last plan.
    bool planOwed = false;
    // What is on screen against the plan: `paintedKeys` are the image keys
    // the last paint was done with (shown, or failed for good), written by
    // updatePaintNode while the GUI thread waits, and emptied for a new
    // window, whose paint tree starts without textures. `planUnpainted`:
    // the plan holds an image outside them.
    QSet<QString> paintedKeys;
    bool planUnpainted = false;
    QSet<QString> planImageKeys() const;
    void comparePlanWithPaint();
    bool heldPaint = false;
    // Lets a held repaint go when no swap comes (window hidden, frame
    // skipped), but not while the synced frame is still being rendered (a
    // slow frame on a loaded machine), unless that takes implausibly long.
    QTimer heldRepaintTimer;
    QElapsedTimer heldSince;
    void heldRepaintTimeout();
    QList<QMetaObject::Connection> windowConnections;
};

} // namespace tessary::spatial
