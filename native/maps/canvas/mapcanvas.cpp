/*
 * Keeps the map camera, a centre in world units and a zoom, and converts between item positions,
 * world positions and longitude and latitude through the current projection. Changes of camera,
 * size or projection follow one path: the values are limited by minimumZoom and normalizeCamera,
 * the tiles are prepared, then signals go out. The tile store is not owned; the canvas listens to
 * its changed signal and releases itself there when hidden or destroyed.
 */
#include "maps/canvas/mapcanvas.h"

#include "maps/canvas/mapcanvasmath_p.h"
#include "maps/canvas/mapcursors.h"
#include "maps/crs/coordinatetools.h"
#include "maps/crs/pathprojection.h"
#include "maps/tiles/maptilestore.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

using mapcanvasmath::mercatorWorldY;
using mapcanvasmath::sameValue;
using tessary::spatial::isFinitePoint;

namespace {

constexpr double kDefaultLongitude = 104.0;
constexpr double kDefaultLatitude = 35.0;
constexpr double kDefaultZoom = 5.0;
bool samePoint(const QPointF &a, const QPointF &b)
{
    return sameValue(a.x(), b.x()) && sameValue(a.y(), b.y());
}

QPointF mercatorCoordinate(const QPointF &world)
{
    return { 360.0 * world.x() - 180.0, qRadiansToDegrees(std::atan(std::sinh(M_PI * (1.0 - 2.0 * world.y())))) };
}

double readNumber(const QVariantMap &map, const QString &key, double fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : it->toDouble();
}

} // namespace

MapCanvas::MapCanvas(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setCursor(mapCursor(QStringLiteral("pan")));
    clock.start();

    animationTimer.setInterval(16);
    animationTimer.setTimerType(Qt::PreciseTimer);
    connect(&animationTimer, &QTimer::timeout, this, &MapCanvas::animate);
    requestTimer.setInterval(45);
    requestTimer.setSingleShot(true);
    connect(&requestTimer, &QTimer::timeout, this, &MapCanvas::requestTiles);
    settleTimer.setInterval(300);
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, &MapCanvas::requestTiles);
    connect(this, &QQuickItem::visibleChanged, this, &MapCanvas::visibilityChanged);
    setTileStore(MapTileStore::instance());
}

MapCanvas::~MapCanvas()
{
    // ~QQuickItem leaves the parent item after this body ran, and that can
    // change the item's visibility: nothing of the canvas may react then.
    disconnect(this, &QQuickItem::visibleChanged, this, nullptr);
    animationTimer.stop();
    requestTimer.stop();
    settleTimer.stop();
    if (store) {
        store->release(this);
        disconnect(store, nullptr, this, nullptr);
        store = nullptr;
    }
}

void MapCanvas::setTileStore(MapTileStore *tileStore)
{
    if (tileStore == store)
        return;
    if (store) {
        store->release(this);
        disconnect(store, nullptr, this, nullptr);
    }
    store = tileStore;
    if (!store)
        return;
    connect(store, &MapTileStore::changed, this, [this]() {
        prepareTiles();
        emit statusChanged();
    });
    // The store can die first; the null pointer then keeps the canvas from releasing or asking it.
    connect(store, &QObject::destroyed, this, [this]() { store = nullptr; });
    prepareTiles();
    requestTiles();
    emit statusChanged();
}

// Pixels per world unit: each zoom step doubles it, and at zoom 3 the world is 8 tiles wide.
double MapCanvas::scale() const
{
    return std::exp2(m_zoom) * MapTiles::tileSize;
}

// The larger of both sizes on each axis: an item of 800 by 600 with a navigation viewport of 1000
// by 500 gives 1000 by 600.
QSizeF MapCanvas::serveViewport() const
{
    return { std::max(m_navigationViewport.width(), width()), std::max(m_navigationViewport.height(), height()) };
}

QPointF MapCanvas::worldAt(const QPointF &position) const
{
    return center + (position - QPointF(width() / 2.0, height() / 2.0)) / scale();
}

QPointF MapCanvas::worldToCoordinate(const QPointF &world) const
{
    if (m_projection.isWebMercator())
        return mercatorCoordinate(world);
    return m_projection.fromWorld(world);
}

QPointF MapCanvas::coordinateAt(const QPointF &position) const
{
    return worldToCoordinate(worldAt(position));
}

QPointF MapCanvas::positionForCoordinate(const QPointF &coordinate) const
{
    const double s = scale();
    const QPointF half(width() / 2.0, height() / 2.0);
    if (m_projection.isWebMercator()) {
        double dx = (coordinate.x() + 180.0) / 360.0 - center.x();
        // Takes the copy of the world nearest the centre, so dx ends within half a world: a point
        // at 0.01 seen from centre 0.98 has dx = -0.97 + 1 = 0.03 and lands just right of the
        // centre. An infinite dx is left alone, as the subtraction would make it NaN.
        if (std::isfinite(dx))
            dx -= std::nearbyint(dx);
        const double y = mercatorWorldY(coordinate.y());
        return { dx * s + half.x(), (y - center.y()) * s + half.y() };
    }
    const QPointF w = m_projection.toWorld(coordinate);
    double dx = w.x() - center.x();
    if (m_projection.wrapsLongitude() && std::isfinite(dx))
        dx -= std::nearbyint(dx);
    return { dx * s + half.x(), (w.y() - center.y()) * s + half.y() };
}

QVariantMap MapCanvas::camera() const
{
    const QPointF c = worldToCoordinate(center);
    return { { QStringLiteral("longitude"), c.x() }, { QStringLiteral("latitude"), c.y() },
        { QStringLiteral("zoom"), m_zoom } };
}

void MapCanvas::normalizeCamera()
{
    if (m_projection.isWebMercator()) {
        center.rx() -= std::floor(center.x());
        // Half the view's height in world units keeps the view inside the top and bottom: 512
        // pixels at scale 1024 give h = 0.25 and a centre y from 0.25 to 0.75. At 0.5, when the
        // world is no higher than the view, only the middle is left.
        const double h = std::min(serveViewport().height() / (2.0 * scale()), 0.5);
        if (center.y() > 1.0 - h)
            center.setY(1.0 - h);
        if (center.y() < h)
            center.setY(h);
        return;
    }
    if (m_projection.wrapsLongitude())
        center.rx() -= std::floor(center.x());
    // Outside Web Mercator a centre may have no finite coordinate; it then falls back to the last
    // one that had.
    if (isFinitePoint(m_projection.fromWorld(center)))
        lastValidCenter = center;
    else
        center = lastValidCenter;
}

double MapCanvas::minimumZoom() const
{
    const QSizeF v = serveViewport();
    // Every map that wraps around the globe zooms out until 360 degrees of
    // longitude are as wide as the view is high, as Web Mercator's square
    // world is. Asking a plate carree world (twice as wide as high) to fill
    // the view's height instead kept a world layer from ever fitting a
    // landscape view: a third of the longitudes stayed outside.
    double zoom = 1.0;
    // A view 1080 high gives log2(1080 / 256), about 2.08; up to 512 high, and for maps that do
    // not wrap, the minimum stays 1.
    if (m_projection.isWebMercator() || m_projection.wrapsLongitude())
        zoom = std::log2(std::max(v.height(), 512.0) / 256.0);
    return std::clamp(zoom, 1.0, 18.0);
}

void MapCanvas::setCamera(const QVariantMap &cameraMap)
{
    const double longitude = readNumber(cameraMap, QStringLiteral("longitude"), kDefaultLongitude);
    const double latitude = readNumber(cameraMap, QStringLiteral("latitude"), kDefaultLatitude);
    const double zoom = readNumber(cameraMap, QStringLiteral("zoom"), kDefaultZoom);
    if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(zoom))
        return;
    const QPointF w = m_projection.toWorld(m_projection.clampToExtent({ longitude, latitude }));
    if (!isFinitePoint(w))
        return;
    // An unchanged camera returns before stop() and cameraChanged, so a binding that writes the
    // camera back does not loop.
    if (std::abs(w.x() - center.x()) < 1e-12 && std::abs(w.y() - center.y()) < 1e-12 && std::abs(zoom - m_zoom) < 1e-9)
        return;
    stop();
    center = lastValidCenter = w;
    m_zoom = std::max(std::min(zoom, kMaximumZoom), minimumZoom());
    normalizeCamera();
    prepareTiles();
    emit cameraChanged();
}

void MapCanvas::setNavigationViewport(const QSizeF &size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0.0 || size.height() < 0.0)
        return;
    if (sameValue(size.width(), m_navigationViewport.width())
        && sameValue(size.height(), m_navigationViewport.height()))
        return;
    m_navigationViewport = size;
    applyViewportChange(true);
}

void MapCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    applyViewportChange(false);
}

// The larger view may need a higher minimum zoom and leaves less room above
// and below the world, so the camera is brought back inside both.
void MapCanvas::applyViewportChange(bool viewportChanged)
{
    const QPointF oldCenter = center;
    const double oldZoom = m_zoom;
    const double minimum = minimumZoom();
    m_zoom = std::max(m_zoom, minimum);
    // zoomTo must obey the same minimum, or it would keep a value m_zoom may not take.
    zoomTo = std::max(zoomTo, minimum);
    normalizeCamera();
    prepareTiles();
    if (viewportChanged)
        emit navigationViewportChanged();
    emit minimumZoomChanged();
    if (!samePoint(oldCenter, center) || m_zoom != oldZoom)
        emit cameraChanged();
}

QVariantMap MapCanvas::projection() const
{
    return { { QStringLiteral("crs"), m_projection.crs() }, { QStringLiteral("allowApproximate"), allowApproximate } };
}

void MapCanvas::setProjection(const QVariantMap &projectionMap)
{
    const QString crs = projectionMap.value(QStringLiteral("crs"), QStringLiteral("EPSG:3857")).toString();
    const bool allow = projectionMap.value(QStringLiteral("allowApproximate"), false).toBool();
    if (crs == m_projection.crs() && allow == allowApproximate)
        return;

    // Read before setCrs, because both values are worked out with the projection it replaces.
    const QVariantMap previous = camera();
    const double metersBefore = metersPerPixel();
    if (!m_projection.setCrs(crs, allow)) {
        // A refusal keeps the centre, zoom and allowApproximate; projectionChanged still goes out
        // so that listeners can read the message.
        m_projectionMessage
            = QStringLiteral("地图投影不可用：缺少可靠的基准转换参数或格网，请明确允许近似转换或选择其他坐标系。");
        emit projectionChanged();
        return;
    }

    stop();
    allowApproximate = allow;
    const QPointF wanted(
        previous.value(QStringLiteral("longitude")).toDouble(), previous.value(QStringLiteral("latitude")).toDouble());
    const QPointF constrained = m_projection.constrainCenter(wanted);
    center = lastValidCenter = m_projection.toWorld(constrained);
    const auto clampZoom = [this](double zoom) { return std::max(std::min(zoom, kMaximumZoom), minimumZoom()); };
    m_zoom = clampZoom(m_zoom);
    // Measured at the clamped zoom in the new system: going from 100 to 200 metres per pixel adds
    // log2(2) = 1 to the zoom. Where either value is -1, the clamped zoom stays.
    const double metersAfter = metersPerPixel();
    // Keep the ground resolution at the centre across the change.
    if (metersBefore > 0.0 && metersAfter > 0.0)
        m_zoom = clampZoom(m_zoom + std::log2(metersAfter / metersBefore));
    normalizeCamera();
    meshCache.clear();
    meshZoom = -1.0;

    m_projectionMessage = m_projection.isApproximate() ? QStringLiteral("≈ 地图使用近似基准转换") : QString();
    if (std::hypot(wanted.x() - constrained.x(), wanted.y() - constrained.y()) > 1e-6) {
        if (!m_projectionMessage.isEmpty())
            m_projectionMessage += QStringLiteral(" · ");
        m_projectionMessage += QStringLiteral("地图中心已移至所选坐标系适用区域");
    }

    prepareTiles();
    requestTiles();
    emit projectionChanged();
    emit minimumZoomChanged();
    emit cameraChanged();
}

// Returns false, with the camera untouched, for an extent it cannot use; this includes one
// crossing the 180 degree meridian, where west is greater than east. The target zoom goes through
// setCamera, which applies the zoom limits.
bool MapCanvas::fitExtent(const QVariantMap &extent, double padding)
{
    if (extent.value(QStringLiteral("ok")).toBool() != true || !(width() > 0.0) || !(height() > 0.0)
        || !std::isfinite(padding))
        return false;
    double bounds[4];
    const QString names[4]
        = { QStringLiteral("west"), QStringLiteral("south"), QStringLiteral("east"), QStringLiteral("north") };
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        bounds[i] = extent.value(names[i]).toDouble(&ok);
        if (!ok || !std::isfinite(bounds[i]))
            return false;
    }
    const double west = bounds[0], south = bounds[1], east = bounds[2], north = bounds[3];
    if (west > east || south > north || west < -180.0 || east > 180.0 || south < -90.0 || north > 90.0)
        return false;

    QRectF world;
    if (m_projection.isWebMercator()) {
        world = QRectF(QPointF((west + 180.0) / 360.0, mercatorWorldY(north)),
            QPointF((east + 180.0) / 360.0, mercatorWorldY(south)));
    } else {
        // Straight edges in degrees can bend in the projection, so a grid of 17 by 17 points is
        // projected, not just the corners; one point without a finite position refuses the fit.
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (int k = 0; k <= 16; ++k) {
            for (int j = 0; j <= 16; ++j) {
                const QPointF w
                    = m_projection.toWorld({ west + (east - west) * k / 16.0, south + (north - south) * j / 16.0 });
                if (!isFinitePoint(w))
                    return false;
                left = std::min(left, w.x());
                right = std::max(right, w.x());
                top = std::min(top, w.y());
                bottom = std::max(bottom, w.y());
            }
        }
        world = QRectF(QPointF(left, top), QPointF(right, bottom));
    }

    // At most a quarter of the shorter side per edge, so at least half of each side is left and
    // the logarithms below get positive values: 800 by 600 caps the padding at 150.
    const double pad = std::clamp(padding, 0.0, std::min(width(), height()) / 4.0);
    double target = kMaximumZoom;
    // With 256 pixel tiles, 760 usable pixels for a world width of 0.25 give log2(760 / 64), about
    // 3.57; the tighter axis decides. A side of zero length sets no limit, and a single point gets
    // zoom 16.
    if (world.width() > 0.0)
        target = std::min(std::log2((width() - 2.0 * pad) / (world.width() * MapTiles::tileSize)), kMaximumZoom);
    if (world.height() > 0.0)
        target = std::min(target, std::log2((height() - 2.0 * pad) / (world.height() * MapTiles::tileSize)));
    if (world.width() == 0.0 && world.height() == 0.0)
        target = 16.0;

    // The middle is taken in world space, since the mean of two latitudes is not the middle of the
    // picture in Mercator.
    const QPointF middle = worldToCoordinate(world.center());
    if (!isFinitePoint(middle))
        return false;
    // Needed although setCamera stops too: setCamera returns before its own stop() when the camera
    // already fits.
    stop();
    setCamera({ { QStringLiteral("longitude"), middle.x() }, { QStringLiteral("latitude"), middle.y() },
        { QStringLiteral("zoom"), target } });
    return true;
}

QRectF MapCanvas::visibleExtent(const QRectF &itemRect) const
{
    // Here longitude depends on x alone and latitude on y alone, so two corners are enough;
    // latitude falls as y grows, which normalized() puts right.
    if (m_projection.isWebMercator())
        return QRectF(coordinateAt(itemRect.topLeft()), coordinateAt(itemRect.bottomRight())).normalized();

    const QRectF area = m_projection.extent();
    double west = INFINITY, south = INFINITY, east = -INFINITY, north = -INFINITY;
    for (int k = 0; k <= 16; ++k) {
        for (int j = 0; j <= 16; ++j) {
            const QPointF c = coordinateAt(
                { itemRect.left() + itemRect.width() * k / 16.0, itemRect.top() + itemRect.height() * j / 16.0 });
            // A part of the view outside the projection leaves the samples incomplete, so the
            // whole extent is reported rather than too little.
            if (!isFinitePoint(c))
                return area;
            west = std::min(west, c.x());
            east = std::max(east, c.x());
            south = std::min(south, c.y());
            north = std::max(north, c.y());
        }
    }
    const double lonSpan = east - west;
    const double latSpan = north - south;
    // Samples on both sides of the 180 degree meridian spread towards -180 and 180, and their
    // minimum and maximum then say nothing about what is seen.
    if (lonSpan > 180.0 && m_projection.wrapsLongitude())
        return area;
    // Room for what lies between the samples: a span of 32 degrees grows by 0.5 on each side.
    const double lonMargin = std::max(lonSpan / 64.0, 1e-8);
    const double latMargin = std::max(latSpan / 64.0, 1e-8);
    const QRectF seen(QPointF(west - lonMargin, south - latMargin), QPointF(east + lonMargin, north + latMargin));
    return seen.intersected(area);
}

double MapCanvas::metersPerPixel() const
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    const QPointF c1 = coordinateAt(middle);
    // The distance of one pixel is measured to the right, or to the left where the right neighbour
    // has no coordinate; -1 means that no resolution is known.
    QPointF c2 = coordinateAt(middle + QPointF(1.0, 0.0));
    if (!isFinitePoint(c2))
        c2 = coordinateAt(middle - QPointF(1.0, 0.0));
    if (!isFinitePoint(c1) || !isFinitePoint(c2))
        return -1.0;
    const QVariantMap answer = tessary::spatial::coordinateTool(QStringLiteral("distance"),
        { { QStringLiteral("longitude1"), c1.x() }, { QStringLiteral("latitude1"), c1.y() },
            { QStringLiteral("longitude2"), c2.x() }, { QStringLiteral("latitude2"), c2.y() } });
    if (!answer.value(QStringLiteral("ok")).toBool())
        return -1.0;
    return answer.value(QStringLiteral("distance")).toDouble();
}

QList<QList<QPointF>> MapCanvas::projectPath(const QList<QPointF> &path, bool closed) const
{
    return tessary::spatial::projectDisplayPath(path, closed, m_projection.extent(), m_projection.isWebMercator(),
        [this](const QPointF &coordinate) { return positionForCoordinate(coordinate); });
}

QString MapCanvas::error() const
{
    return store ? store->statusText() : QString();
}

void MapCanvas::applyMapCursor(QQuickItem *item, const QString &kind)
{
    if (thread() != QThread::currentThread() || !item || item->thread() != thread())
        return;
    item->setCursor(mapCursor(kind));
}

void MapCanvas::visibilityChanged()
{
    if (isVisible()) {
        prepareTiles();
        requestTiles();
        return;
    }
    // The timers go down before the release, so no request of theirs can follow it while the
    // canvas is hidden.
    stop();
    requestTimer.stop();
    settleTimer.stop();
    if (store)
        store->release(this);
}

void MapCanvas::setImagery(bool value)
{
    if (value == m_imagery)
        return;
    m_imagery = value;
    // With an empty drawList there is no picture of the old kind to keep, so the displayed kind
    // changes at once; otherwise it is not touched here.
    if (drawList.isEmpty())
        displayedImagery = value;
    prepareTiles();
    requestTiles();
    emit imageryChanged();
    emit statusChanged();
}

void MapCanvas::retry()
{
    if (store)
        store->retry();
    requestTiles();
}

void MapCanvas::setRenderMilliseconds(double milliseconds)
{
    m_renderMilliseconds = milliseconds;
    emit renderTimeChanged();
}
