#pragma once

#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/drawing/drawingsession.h"
#include "spatial/render/selectionraster.h"
#include "spatial/render/symbolstampcache.h"
#include "spatial/render/vectorbatch.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QTimer>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The vector layer over the map canvas: features of native layers with their
// symbols and labels, the selected and moved features of source-backed
// layers, measurement labels and the drawing overlay; it also answers the
// overlay's hit tests, moves the selection with the pointer, selects by
// region and paints very large selections through one raster image made on a
// worker thread.
//
// The frame is planned in updatePolish on the GUI thread from memory only:
// one immutable batch of triangles and images per feature, reused while the
// feature, its selection and the camera stay. The paint pass keeps one
// transform node per batch, so a selection move changes only matrices.
// Batches are kept in pan coordinates, the item pixels of the camera when
// the zoom, projection or size last changed; a pan only moves the node
// holding them all (featureShift) and builds the features that come into
// view.
//
// Under a layer host (the source tile scene below it on the map), the
// features of the document's own layers are drawn by the host instead, band
// by band between the source tiles, so that the layers lie in the panel's
// order whatever their kind; this item then draws only what lies above every
// layer: the selection, the features of source-backed layers it draws
// itself, the selection raster and the drawing overlay. The host takes each
// band's nodes from syncBandNode in its own paint pass.
class VectorScene : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(tessary::spatial::SpatialDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(MapCanvas *mapCanvas READ mapCanvas WRITE setMapCanvas NOTIFY mapCanvasChanged)
    Q_PROPERTY(QVariantMap preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(tessary::spatial::DrawingSession *drawingSession READ drawingSession WRITE setDrawingSession NOTIFY
            drawingSessionChanged)
    Q_PROPERTY(int renderedFeatureCount READ renderedFeatureCount NOTIFY frameChanged)
    Q_PROPERTY(int renderedLabelCount READ renderedLabelCount NOTIFY frameChanged)
    Q_PROPERTY(QVariantMap statistics READ statistics NOTIFY frameChanged)
    Q_PROPERTY(int selectionMoveCount READ selectionMoveCount NOTIFY selectionMoveChanged)

public:
    using Batch = VectorBatch;
    using BatchPointer = std::shared_ptr<const Batch>;

    // What a cached batch was built from.
    struct CachedBatch
    {
        SpatialNode node;
        QVariantList moveCoordinates;
        bool selected = false;
        bool sourceBacked = false;
        BatchPointer batch;
        // Where (pan coordinates) the batch holds all that the view shows of
        // the feature, when a piece or a symbol image was cut to the area
        // around the view it was built for or it has measurement labels; a
        // pan keeps the batch while the view stays inside. Null: the whole
        // feature.
        QRectF validArea;
        // Pieces' reach (bounds grown by the drawing's margin) in pan
        // coordinates: the feature is drawn while one meets the view. Empty:
        // always drawn.
        QList<QRectF> reach;
        // Bounds of the batch's triangles and images in pan coordinates.
        QRectF bounds;
        // The last feature phase that met the feature; older entries go.
        mutable qint64 pass = 0;
    };

    explicit VectorScene(QQuickItem *parent = nullptr);
    ~VectorScene() override;

    SpatialDocument *document() const { return m_document; }
    void setDocument(SpatialDocument *document);
    MapCanvas *mapCanvas() const { return m_mapCanvas; }
    void setMapCanvas(MapCanvas *canvas);
    QVariantMap preview() const { return m_preview; }
    void setPreview(const QVariantMap &preview);
    DrawingSession *drawingSession() const { return m_drawingSession; }
    void setDrawingSession(DrawingSession *session);
    int renderedFeatureCount() const { return m_renderedFeatureCount; }
    int renderedLabelCount() const { return m_renderedLabelCount; }
    QVariantMap statistics() const;
    int selectionMoveCount() const;

    Q_INVOKABLE void requestPaint();
    // Hit tests in item pixels.
    Q_INVOKABLE QString featureAt(double x, double y);
    Q_INVOKABLE bool selectionAt(double x, double y);
    // Asks the document for the source feature under the point; the answer
    // comes with the document's sourceFeatureReady for the returned id.
    Q_INVOKABLE QString requestSourceAt(double x, double y);
    // Selects the features inside a ring of item positions (points or [x, y]).
    Q_INVOKABLE void selectRegion(const QVariantList &ring, bool toggle);
    Q_INVOKABLE void selectRegion(const QVariantList &ring) { selectRegion(ring, false); }
    // Moving the selection with the pointer (offsets in item pixels).
    Q_INVOKABLE bool beginSelectionMove();
    Q_INVOKABLE void previewSelectionMove(double dx, double dy);
    Q_INVOKABLE void finishSelectionMove();
    Q_INVOKABLE void cancelSelectionMove();
    // {"vertex", "edge", "inside"} of the drawing session's draft at a point.
    Q_INVOKABLE QVariantMap hitDraft(const QString &type, double x, double y);
    // Whether a geometry (tool's kind) meets a ring, both in one plane.
    Q_INVOKABLE bool intersectsFeature(const QVariantList &points, const QString &type, const QVariantList &ring);

    // The frame, for the paint pass, benchmarks and tests.
    const QList<BatchPointer> &batches() const { return frameBatches; }
    const Batch &overlay() const { return overlayBatch; }
    const QImage &selectionRaster() const { return rasterImage; }
    QRectF selectionRasterRect() const { return rasterRect; }
    const SelectionRasterRequest &selectionRasterRequest() const { return plannedRequest; }
    const QSet<QString> &selectionRasterIds() const { return rasterIds; }

    // Hands the features of `layers` (layer id to band) to `host`, which
    // draws them through syncBandNode; null takes them back.
    void setLayerHost(QQuickItem *host, const QHash<QString, int> &layers);
    // The host's paint pass (render thread, the GUI thread waiting): the
    // node drawing one band's features, made when `old` is null, kept up to
    // date otherwise; `offset` is this item's place in the host.
    QSGNode *syncBandNode(QSGNode *old, int band, QQuickWindow *window, const QPointF &offset) const;

    // Each element that converts to a point as it is, else a two-number list.
    static QList<QPointF> pointListFromVariant(const QVariantList &list);
    static bool allPointsFinite(const QList<QPointF> &points);

signals:
    void selectionError(const QString &message);
    void selectionMoveChanged();
    void documentChanged();
    void mapCanvasChanged();
    void previewChanged();
    void drawingSessionChanged();
    void frameChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void updatePolish() override;

private:
    void onCameraChanged();
    void onGroupsChanged();
    void onTranslationJobChanged();
    QList<QPointF> projectCoordinates(const QList<QPointF> &coordinates) const;
    QRectF visibleCoordinateRect(const QRectF &itemRect) const;

    // The frame (vectorsceneframe.cpp) and the overlay (vectorsceneoverlay.cpp).
    struct FeaturePhase;
    struct BuiltFeature;
    FeaturePhase startFeaturePhase() const;
    void runFeaturePhase(const QString &editId);
    // After a change of the selection alone: builds again only the batches
    // of the features whose selection changed, in their places in the
    // frame. False when the whole phase must run instead.
    bool rebuildSelectionChanges(const QString &editId);
    // Feature labels are placed by `labels`, or copied from `labelsFrom`.
    BuiltFeature buildFeature(FeaturePhase &phase, const SpatialNode &q, const SpatialNode *layer, bool selected,
        const QVariantMap &labels, const Batch *labelsFrom);
    void buildOverlay();

    // The selection raster (vectorsceneraster.cpp).
    void planSelectionRaster();
    void scheduleSelectionRaster();
    void placeSelectionRaster();
    void dropSelectionRaster();
    void releaseCachesLater();

    QPointer<SpatialDocument> m_document;
    QPointer<MapCanvas> m_mapCanvas;
    QPointer<DrawingSession> m_drawingSession;
    QVariantMap m_preview;
    // The selection being moved with the pointer: its ids, the offset in
    // item pixels, and the camera and revision it started with.
    struct SelectionMove
    {
        QStringList ids;
        QPointF offset;
        QVariantMap projection;
        quint64 revision = 0;
        double pixelsPerWorld = 1.0;
        bool committing = false;
    };
    SelectionMove selectionMove;
    QPointF rasterShift;
    bool keepShiftedRaster = false;
    QList<BatchPointer> frameBatches;
    // The frame cut for the layer host: the batches drawn here, and those
    // the host draws, by band, each with the generation of its last change.
    // True when a band changed.
    bool partitionBatches();
    // The pan shift and size the host last drew the bands with.
    QRectF hostedPlace;
    QPointer<QQuickItem> m_layerHost;
    QHash<QString, int> hostedLayers;
    QList<BatchPointer> m_ownBatches;
    qint64 ownGeneration = 0;
    QHash<int, QList<BatchPointer>> bandBatches;
    QHash<int, qint64> bandGenerations;
    qint64 partitionCounter = 0;
    qint64 partitionedGeneration = -1;
    bool partitionDirty = true;
    QHash<QString, CachedBatch> batchCache;
    // Symbol images of single points, per style (a changed style misses).
    SymbolStampCache symbolStamps;
    // Pans (vectorsceneframe.cpp): follows the camera, starting new pan
    // coordinates (and dropping the cache) when more than the centre moved.
    bool followCamera();
    const QList<SpatialNode> &featuresNear(const QRectF &needed);
    bool panValid = false;
    QPointF panAnchor;
    QPointF featureShift;
    double panZoom = 0.0;
    QPointF panAnchorPosition;
    QVariantMap panProjection;
    // The area (pan coordinates) whose features the frame holds: the view
    // grown by a margin, so that a short pan changes only the pan matrix.
    // While the view stays inside the stable area (that area cut to where
    // the frame's batches stay valid) and no batch follows the view (labels,
    // measurement labels), a pan skips the feature phase.
    bool frameHoldsView() const;
    QRectF frameView;
    QRectF frameStableArea;
    double frameCentreLow = 0.0;
    double frameCentreHigh = 0.0;
    bool frameFollowsView = true;
    // The document's answer for an area (pan coordinates) around the view,
    // kept while the node table, the raster's ids and the selection of
    // source features stay.
    QList<SpatialNode> queriedNodes;
    QRectF queriedArea;
    quint64 queriedStamp = 0;
    QSet<QString> queriedSelection;
    QSet<QString> queriedSkip;
    bool queryValid = false;
    QSet<QString> rasterIds;
    SelectionRasterRequest plannedRequest;
    SelectionRasterRequest appliedRequest;
    std::shared_ptr<SourceTaskControl> rasterControl;
    QTimer rasterTimer;
    QImage rasterImage;
    QRectF rasterRect;
    qint64 rasterGeneration = 0;
    qint64 rasterVersion = 0;
    bool selectionPlanDirty = true;
    bool rasterRunning = false;
    bool rasterPending = false;
    double selectionRasterMs = 0.0;
    quint64 builtFeatures = 0;
    int lastBuiltFeatures = 0;
    int reusedFeatures = 0;
    double devicePixelRatio = 0.0;
    Batch overlayBatch;
    qint64 overlayGeneration = 0;
    // The draft's vertex handles in the last overlay and what they were made
    // from: while only the pointer moves they are taken as they are.
    struct OverlayHandles
    {
        QList<QPointF> screen;
        int hovered = -2;
        bool constructed = false;
        QRgb colour = 0;
        QList<Vertex> vertices;
    };
    OverlayHandles overlayHandles;
    bool framesDirty = true;
    // Set with framesDirty by whatever else than the document changes the
    // frame (camera, preview, pixel ratio): every feature must be walked.
    bool featurePhaseFull = true;
    qint64 featuresGeneration = 0;
    qint64 featurePass = 0;
    int m_renderedFeatureCount = 0;
    int m_renderedLabelCount = 0;
    QList<QMetaObject::Connection> documentConnections;
    QList<QMetaObject::Connection> canvasConnections;
    QMetaObject::Connection sessionConnection;
};

} // namespace tessary::spatial
