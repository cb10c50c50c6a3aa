#pragma once

#include "maps/crs/displayprojection.h"
#include "maps/tiles/maptiles.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QVariantMap>

class MapTileStore;

// The map item of the spatial page and of the big-screen window: a camera
// (centre in world units of the display projection, zoom with 2^zoom * 256
// pixels a world unit) over the display projection, conversion between item
// positions and longitude/latitude, navigation by mouse, wheel and keys, and
// the web base map drawn from the process-wide tile store.
//
// The layers above the canvas (source tiles, vector overlay, drawing tools)
// read its camera and projection and use its conversions. Positions are item
// pixels; coordinates are (longitude, latitude) in degrees. Conversions answer
// a pair of NaNs where there is no result and never throw.
//
// Everything runs on the GUI thread except updatePaintNode(), which runs on
// the render thread while the GUI thread waits and reads only the draw list.
class MapCanvas : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap camera READ camera WRITE setCamera NOTIFY cameraChanged)
    Q_PROPERTY(
        QSizeF navigationViewport READ navigationViewport WRITE setNavigationViewport NOTIFY navigationViewportChanged)
    Q_PROPERTY(double zoom READ zoomLevel NOTIFY cameraChanged)
    Q_PROPERTY(double metersPerPixel READ metersPerPixel NOTIFY cameraChanged)
    Q_PROPERTY(double minimumZoom READ minimumZoom NOTIFY minimumZoomChanged)
    Q_PROPERTY(double maximumZoom READ maximumZoom CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    Q_PROPERTY(bool hasMap READ hasMap NOTIFY statusChanged)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY draggingChanged)
    Q_PROPERTY(bool imagery READ imagery WRITE setImagery NOTIFY imageryChanged)
    Q_PROPERTY(bool switchingMap READ switchingMap NOTIFY statusChanged)
    Q_PROPERTY(double renderMilliseconds READ renderMilliseconds NOTIFY renderTimeChanged)
    Q_PROPERTY(QVariantMap projection READ projection WRITE setProjection NOTIFY projectionChanged)
    Q_PROPERTY(QString projectionMessage READ projectionMessage NOTIFY projectionChanged)

public:
    // One corner of a warped tile: item pixels and texture coordinates 0..1
    // across the whole image; three a triangle.
    struct TextureVertex
    {
        double x = 0.0;
        double y = 0.0;
        double u = 0.0;
        double v = 0.0;
    };

    // One tile image prepared for the next frame: a square (target and source
    // rectangles) or, in other projections than Web Mercator, a mesh.
    struct DrawItem
    {
        quint64 key = 0;
        QImage image;
        QRectF target;
        QRectF source;
        double opacity = 1.0;
        QList<TextureVertex> mesh;
    };

    static constexpr double kMaximumZoom = 24.0;
    // The world point of longitude 104, latitude 35 in Web Mercator.
    static constexpr QPointF kInitialCenter { 0.7888888888888889, 0.396097831306388 };

    explicit MapCanvas(QQuickItem *parent = nullptr);
    ~MapCanvas() override;

    QVariantMap camera() const;
    void setCamera(const QVariantMap &camera);
    QSizeF navigationViewport() const { return m_navigationViewport; }
    void setNavigationViewport(const QSizeF &size);
    double zoomLevel() const { return m_zoom; }
    double metersPerPixel() const;
    double minimumZoom() const;
    double maximumZoom() const { return kMaximumZoom; }
    QString error() const;
    bool hasMap() const { return !drawList.isEmpty(); }
    bool isDragging() const { return m_dragging; }
    bool imagery() const { return m_imagery; }
    void setImagery(bool value);
    bool switchingMap() const { return displayedImagery != m_imagery; }
    double renderMilliseconds() const { return m_renderMilliseconds; }
    QVariantMap projection() const;
    void setProjection(const QVariantMap &projection);
    QString projectionMessage() const { return m_projectionMessage; }

    Q_INVOKABLE void zoomBy(double steps);
    Q_INVOKABLE bool fitExtent(const QVariantMap &extent, double padding);
    Q_INVOKABLE bool fitExtent(const QVariantMap &extent) { return fitExtent(extent, 32.0); }
    Q_INVOKABLE void retry();
    Q_INVOKABLE QPointF coordinateAt(const QPointF &position) const;
    Q_INVOKABLE QPointF positionForCoordinate(const QPointF &coordinate) const;
    Q_INVOKABLE void stop();
    Q_INVOKABLE void applyMapCursor(QQuickItem *item, const QString &kind);
    Q_INVOKABLE void beginPan(const QPointF &position);
    Q_INVOKABLE void movePan(const QPointF &position);
    Q_INVOKABLE void endPan(bool inertia);
    Q_INVOKABLE void endPan() { endPan(true); }

    // The longitude/latitude rectangle (left west, top south) seen in an item
    // rectangle.
    QRectF visibleExtent(const QRectF &itemRect) const;
    // A longitude/latitude path cut into the pieces that can be drawn, in item
    // coordinates.
    QList<QList<QPointF>> projectPath(const QList<QPointF> &path, bool closed) const;

    const tessary::spatial::DisplayProjection &displayProjection() const { return m_projection; }
    // The camera centre in world units of the display projection.
    QPointF worldCenter() const { return center; }
    // The tiles prepared for the next frame.
    const QList<DrawItem> &preparedTiles() const { return drawList; }

    // Points the canvas at another tile store (the process-wide one by
    // default), for tests and benchmarks that serve tiles locally. Not owned.
    void setTileStore(MapTileStore *tileStore);

    // The tiles the camera wants now, most urgent with the lowest priority;
    // empty while the item is hidden or has no area.
    QList<MapTiles::Request> tileRequests() const;

    // The warped triangle list of one tile slot for the current camera.
    QList<TextureVertex> projectedTileMesh(const MapTiles::Key &key) const;

signals:
    void cameraChanged();
    void navigationViewportChanged();
    void navigationStarted();
    void minimumZoomChanged();
    void statusChanged();
    void draggingChanged();
    void imageryChanged();
    void renderTimeChanged();
    void projectionChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent *event) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    // Camera (mapcanvas.cpp).
    double scale() const;
    QSizeF serveViewport() const;
    void normalizeCamera();
    void applyViewportChange(bool viewportChanged);
    QPointF worldAt(const QPointF &position) const;
    QPointF worldToCoordinate(const QPointF &world) const;
    void visibilityChanged();

    // Navigation (mapcanvasnavigation.cpp).
    void startDrag(const QPointF &position, int button);
    void moveDrag(const QPointF &position);
    void finishDrag(bool throwAllowed);
    void zoomAt(double steps, const QPointF &anchor);
    void panBy(const QPointF &movement);
    void animate();

    // Web Mercator tiles (mapcanvastiles.cpp).
    // The tile level drawn at a zoom: the nearest integer, within 1..18.
    static int tileLevel(double zoom);
    void prepareTiles();
    void requestTiles();
    bool addTile(const MapTiles::Key &key, const QRectF &target, const QRectF &source, double opacity);
    QRectF tileRect(int z, int column, int row) const;
    void finishPrepare(bool hadMap, bool wasSwitching);

    // Other projections (mapcanvasprojected.cpp).
    void prepareProjectedTiles();
    QList<MapTiles::Request> projectedTileRequests() const;
    bool addProjectedTile(const MapTiles::Key &slot, const MapTiles::Key &source);
    std::pair<int, QRect> projectedTileRange() const;

    void setRenderMilliseconds(double milliseconds);

    MapTileStore *store = nullptr;
    QSizeF m_navigationViewport { -1.0, -1.0 };
    QList<DrawItem> drawList;
    tessary::spatial::DisplayProjection m_projection;
    bool allowApproximate = false;
    QString m_projectionMessage;
    QPointF lastValidCenter { kInitialCenter };
    QHash<quint64, QList<TextureVertex>> meshCache;
    QPointF meshCenter;
    QSizeF meshSize { -1.0, -1.0 };
    double meshZoom = -1.0;
    QPointF center { kInitialCenter };
    double m_zoom = 5.0;
    double m_renderMilliseconds = -1.0;
    QTimer animationTimer;
    QTimer requestTimer;
    QTimer settleTimer;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 lastPanTime = 0;
    QPointF lastPanPosition;
    QPointF velocity;
    bool m_dragging = false;
    int pressedButton = 0;
    bool zoomAnimating = false;
    bool fading = false;
    bool m_imagery = false;
    bool displayedImagery = false;
    double zoomFrom = 5.0;
    double zoomTo = 5.0;
    qint64 zoomStart = 0;
    QPointF zoomAnchorPixel;
    QPointF zoomAnchorWorld;
};
