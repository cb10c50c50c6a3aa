#include "canvastilefixture.h"
#include "maps/canvas/mapcanvas.h"

#include <QtTest>
#include <cmath>

namespace {

QVariantMap cameraMap(double longitude, double latitude, double zoom)
{
    return { { QStringLiteral("longitude"), longitude }, { QStringLiteral("latitude"), latitude },
        { QStringLiteral("zoom"), zoom } };
}

QList<MapTiles::Request> atLevel(const QList<MapTiles::Request> &requests, int z)
{
    QList<MapTiles::Request> result;
    for (const MapTiles::Request &request : requests)
        if (request.key.z == z)
            result.append(request);
    return result;
}

MapTiles::Key keyOf(const MapCanvas::DrawItem &item)
{
    return MapTiles::Key::fromPacked(item.key);
}

} // namespace

// Which web tiles the canvas asks for and how urgently, and the draw list it
// builds from the tiles the store holds: fallback tiles, fading, switching
// the kind of map, and warped tiles in other projections.
class TestMapCanvasTiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setProperty("offlineMaps", true); }
    void blankScreenRequests();
    void prefetchWaitsForRest();
    void wrappedColumns();
    void levelLimits_data();
    void levelLimits();
    void hiddenCanvasWantsNothing();
    void hiddenCanvasReleasesItsTiles();
    void destroyingShownCanvas();
    void coarserTileUnderMissingOnes();
    void arrivingTileFades();
    void tileWithNothingBeneathShowsAtOnce();
    void imagerySwitchKeepsOldMap();
    void imagerySwitchOnBlankCanvas();
    void projectedRange();
    void projectedMeshes();
    void projectedFallback();
};

void TestMapCanvasTiles::blankScreenRequests()
{
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    const QList<MapTiles::Request> requests = canvas.tileRequests();
    const QPointF c = canvas.worldCenter();

    // A coarse cover two levels up comes first on a blank screen; the same
    // tiles are listed again among the fallback levels, from 120.
    int urgent = 0;
    for (const MapTiles::Request &r : atLevel(requests, 3)) {
        QVERIFY2(r.priority < 0.0 || r.priority >= 120.0, qPrintable(QString::number(r.priority)));
        urgent += r.priority < 0.0 ? 1 : 0;
    }
    QCOMPARE(urgent * 2, atLevel(requests, 3).size());
    QVERIFY(urgent > 0);

    // The visible tiles by their distance from the centre, in tiles; the ring
    // around them 300 later.
    const QList<MapTiles::Request> visible = atLevel(requests, 5);
    const int left = int(std::floor((c.x() - 400.0 / 8192.0) * 32)),
              right = int(std::floor((c.x() + 400.0 / 8192.0) * 32));
    const int top = int(std::floor((c.y() - 300.0 / 8192.0) * 32)),
              bottom = int(std::floor((c.y() + 300.0 / 8192.0) * 32));
    QCOMPARE(visible.size(), (right - left + 3) * (bottom - top + 3));
    int inside = 0;
    for (const MapTiles::Request &r : visible) {
        const double distance = std::hypot(r.key.x + 0.5 - 32 * c.x(), r.key.y + 0.5 - 32 * c.y());
        const bool ring = r.key.x < left || r.key.x > right || r.key.y < top || r.key.y > bottom;
        QCOMPARE(r.priority, distance + (ring ? 300.0 : 0.0));
        inside += ring ? 0 : 1;
        QVERIFY(!r.key.imagery);
    }
    QCOMPARE(inside, (right - left + 1) * (bottom - top + 1));

    // Every coarser level as fallback: level 4 from 110, level 1 from 140.
    for (int z = 1; z <= 4; ++z) {
        const QList<MapTiles::Request> level = atLevel(requests, z);
        QVERIFY(!level.isEmpty());
        for (const MapTiles::Request &r : level)
            if (z != 3)
                QVERIFY(r.priority >= 10.0 * (5 - z) + 100.0);
    }

    // The camera at rest prefetches the 3 x 3 block one level down.
    const QList<MapTiles::Request> prefetch = atLevel(requests, 6);
    QCOMPARE(prefetch.size(), 9);
    for (const MapTiles::Request &r : prefetch)
        QCOMPARE(r.priority, 600.0);
}

void TestMapCanvasTiles::prefetchWaitsForRest()
{
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.beginPan({ 100, 100 });
    canvas.movePan({ 120, 100 });
    QVERIFY(atLevel(canvas.tileRequests(), 6).isEmpty()); // dragging
    canvas.endPan(false);
    QVERIFY(atLevel(canvas.tileRequests(), 6).isEmpty()); // settling
    QTRY_COMPARE_WITH_TIMEOUT(atLevel(canvas.tileRequests(), 6).size(), 9, 10000);
}

void TestMapCanvasTiles::wrappedColumns()
{
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setCamera(cameraMap(-180, 0, 3));
    const QList<MapTiles::Request> level3 = atLevel(canvas.tileRequests(), 3);
    bool seven = false;
    for (const MapTiles::Request &r : level3) {
        QVERIFY(r.key.x >= 0 && r.key.x < 8);
        QVERIFY(r.key.y >= 0 && r.key.y < 8);
        seven = seven || r.key.x == 7;
    }
    QVERIFY(seven); // column -1, west of the antimeridian
}

void TestMapCanvasTiles::levelLimits_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("prefetch");
    QTest::newRow("zoom 17") << 17.0 << 17 << true;
    QTest::newRow("zoom 18") << 18.0 << 18 << false;
    QTest::newRow("zoom 22 draws level 18") << 22.0 << 18 << false;
    QTest::newRow("zoom 5.5 rounds to 6") << 5.5 << 6 << true;
    QTest::newRow("zoom 5.49 rounds to 5") << 5.49 << 5 << true;
}

void TestMapCanvasTiles::levelLimits()
{
    QFETCH(double, zoom);
    QFETCH(int, level);
    QFETCH(bool, prefetch);
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setCamera(cameraMap(116, 40, zoom));
    const QList<MapTiles::Request> requests = canvas.tileRequests();
    int highest = 0;
    for (const MapTiles::Request &r : requests)
        highest = std::max(highest, r.key.z);
    QCOMPARE(highest, prefetch ? level + 1 : level);
    QVERIFY(!atLevel(requests, level).isEmpty());
}

void TestMapCanvasTiles::hiddenCanvasWantsNothing()
{
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setVisible(false);
    QVERIFY(canvas.tileRequests().isEmpty());
    canvas.setVisible(true);
    canvas.setSize({ 0, 600 });
    QVERIFY(canvas.tileRequests().isEmpty());
}

void TestMapCanvasTiles::hiddenCanvasReleasesItsTiles()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z <= 3; };
    MapCanvas canvas;
    canvas.setSize({ 400, 300 });
    canvas.setCamera(cameraMap(104, 35, 5));
    canvas.setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(canvas.hasMap() && tiles.store->inFlightCount() == 0, 30000);

    // Hidden, it wants nothing: not the level-5 tiles that failed before,
    // once they exist, nor the view its camera moves to.
    canvas.setVisible(false);
    canvas.setCamera(cameraMap(-60, -20, 9));
    QTest::qWait(400);
    tiles.serves = {};
    tiles.server.clearLog();
    tiles.store->retry();
    QTest::qWait(200);
    QCOMPARE(tiles.server.requestCount(), 0);

    // Shown again, it asks for the new view at once.
    canvas.setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(tiles.server.requestedTiles().contains(QStringLiteral("9/170/285")), 30000);
}

// A canvas destroyed as a closing tab or an unloading Loader destroys it,
// while its page is hidden: leaving the hidden parent makes it visible again
// (as a parentless item), and that must not reach the half-destroyed canvas.
void TestMapCanvasTiles::destroyingShownCanvas()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z <= 3; };
    QQuickItem parent;
    parent.setSize({ 400, 300 });
    auto *canvas = new MapCanvas(&parent);
    canvas->setSize({ 400, 300 });
    canvas->setCamera(cameraMap(104, 35, 5));
    canvas->setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(canvas->hasMap() && tiles.store->inFlightCount() == 0, 30000);
    canvas->setCamera(cameraMap(110, 30, 6));
    parent.setVisible(false);
    delete canvas;

    // Nothing is asked for the gone canvas afterwards.
    tiles.serves = {};
    tiles.server.clearLog();
    tiles.store->retry();
    QTest::qWait(300);
    QCOMPARE(tiles.server.requestCount(), 0);
}

void TestMapCanvasTiles::coarserTileUnderMissingOnes()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z == 2; };
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setCamera(cameraMap(104, 35, 4));
    canvas.setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(canvas.hasMap(), 30000);
    // Wait for every level-2 tile on screen.
    const QPointF c = canvas.worldCenter();
    const int left = int(std::floor((c.x() - 400.0 / 4096.0) * 16)),
              right = int(std::floor((c.x() + 400.0 / 4096.0) * 16));
    const int top = int(std::floor((c.y() - 300.0 / 4096.0) * 16)),
              bottom = int(std::floor((c.y() + 300.0 / 4096.0) * 16));
    const int slotCount = (right - left + 1) * (bottom - top + 1);
    QTRY_COMPARE_WITH_TIMEOUT(canvas.preparedTiles().size(), slotCount, 30000);
    for (const MapCanvas::DrawItem &item : canvas.preparedTiles()) {
        const MapTiles::Key key = keyOf(item);
        QCOMPARE(key.z, 2);
        QCOMPARE(item.opacity, 1.0);
        QCOMPARE(item.source.size(), QSizeF(64, 64));
        QCOMPARE(item.target.size(), QSizeF(256, 256));
        // The quarter of the coarse tile that lies under the slot.
        const int column = int(std::floor((item.target.center().x() - 400.0) / 4096.0 * 16 + c.x() * 16));
        const int row = int(std::floor((item.target.center().y() - 300.0) / 4096.0 * 16 + c.y() * 16));
        QCOMPARE(key.x, column / 4);
        QCOMPARE(key.y, row / 4);
        QCOMPARE(item.source.topLeft(), QPointF(64 * (column % 4), 64 * (row % 4)));
    }
}

void TestMapCanvasTiles::arrivingTileFades()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z < 5; };
    MapCanvas canvas;
    canvas.setSize({ 400, 300 });
    canvas.setCamera(cameraMap(104, 35, 5));
    canvas.setTileStore(tiles.store.get());
    // Parents first: the slots show level-4 quarters.
    QTRY_VERIFY_WITH_TIMEOUT(tiles.store->tile({ 4, 12, 6, false }) != nullptr, 30000);
    QVERIFY(canvas.hasMap());

    QList<double> arrivals;
    QObject::connect(tiles.store.get(), &MapTileStore::changed, &canvas, [&]() {
        for (const MapCanvas::DrawItem &item : canvas.preparedTiles())
            if (keyOf(item).z == 5)
                arrivals.append(item.opacity);
    });
    tiles.serves = {};
    canvas.retry();
    QTRY_VERIFY_WITH_TIMEOUT(!arrivals.isEmpty(), 30000);
    QVERIFY2(arrivals.first() < 0.5, qPrintable(QString::number(arrivals.first())));
    // The tile comes fully in on the canvas's own clock (within 180 ms on
    // an idle machine), without any further store change.
    const auto fullyIn = [&] {
        bool anyLevel5 = false;
        for (const MapCanvas::DrawItem &item : canvas.preparedTiles()) {
            if (keyOf(item).z != 5)
                continue;
            anyLevel5 = true;
            if (!qFuzzyCompare(item.opacity, 1.0))
                return false;
        }
        return anyLevel5;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fullyIn(), 10000);
}

void TestMapCanvasTiles::tileWithNothingBeneathShowsAtOnce()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z == 5; };
    MapCanvas canvas;
    canvas.setSize({ 400, 300 });
    canvas.setCamera(cameraMap(104, 35, 5));
    canvas.setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(canvas.hasMap(), 30000);
    for (const MapCanvas::DrawItem &item : canvas.preparedTiles()) {
        QCOMPARE(keyOf(item).z, 5);
        QCOMPARE(item.opacity, 1.0);
    }
}

void TestMapCanvasTiles::imagerySwitchKeepsOldMap()
{
    CanvasTileFixture tiles;
    tiles.holds = [](int, bool imagery) { return imagery; };
    MapCanvas canvas;
    canvas.setSize({ 400, 300 });
    canvas.setCamera(cameraMap(104, 35, 5));
    canvas.setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(tiles.store->tile({ 5, 25, 12, false }) && tiles.store->tile({ 5, 24, 12, false }), 30000);
    QVERIFY(canvas.hasMap());

    canvas.setImagery(true);
    QVERIFY(canvas.imagery());
    QVERIFY(canvas.switchingMap());
    QTRY_VERIFY_WITH_TIMEOUT(tiles.server.heldCount() > 0, 30000);
    // Requests ask for imagery already; the vector map stays on screen.
    for (const MapTiles::Request &r : canvas.tileRequests())
        QVERIFY(r.key.imagery);
    QVERIFY(canvas.hasMap());
    for (const MapCanvas::DrawItem &item : canvas.preparedTiles())
        QVERIFY(!keyOf(item).imagery);

    tiles.holds = {};
    tiles.release([](int, bool) { return true; });
    QTRY_VERIFY_WITH_TIMEOUT(!canvas.switchingMap(), 30000);
    QVERIFY(canvas.hasMap());
    for (const MapCanvas::DrawItem &item : canvas.preparedTiles())
        QVERIFY(keyOf(item).imagery);
}

void TestMapCanvasTiles::imagerySwitchOnBlankCanvas()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int, bool) { return false; };
    MapCanvas canvas;
    canvas.setSize({ 400, 300 });
    canvas.setTileStore(tiles.store.get());
    QVERIFY(!canvas.hasMap());
    canvas.setImagery(true);
    QVERIFY(!canvas.switchingMap());
}

void TestMapCanvasTiles::projectedRange()
{
    MapCanvas canvas;
    canvas.setSize({ 1600, 1200 });
    canvas.setProjection({ { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } });
    canvas.setCamera(cameraMap(0, 0, 1));
    const QList<MapTiles::Request> requests = canvas.tileRequests();
    int level = 0;
    for (const MapTiles::Request &r : requests)
        level = std::max(level, r.key.z);
    const QList<MapTiles::Request> top = atLevel(requests, level);
    QVERIFY2(top.size() <= 96, qPrintable(QString::number(top.size())));
    QVERIFY(level <= 3);
    for (const MapTiles::Request &r : top)
        QCOMPARE(r.priority, 0.0);
    // Every coarser level once, 10 a level after 100.
    QSet<quint64> keys;
    for (const MapTiles::Request &r : requests) {
        QVERIFY(!keys.contains(r.key.packed()));
        keys.insert(r.key.packed());
        if (r.key.z < level)
            QCOMPARE(r.priority, 10.0 * (level - r.key.z) + 100.0);
    }
}

void TestMapCanvasTiles::projectedMeshes()
{
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setProjection(
        { { QStringLiteral("crs"), QStringLiteral("EPSG:32650") }, { QStringLiteral("allowApproximate"), true } });
    canvas.setCamera(cameraMap(117, 30, 7));

    // The tile under the centre warps into a triangle list that covers the
    // centre, with texture coordinates inside the image.
    const int n = 1 << 7;
    const MapTiles::Key middle { 7, int((117.0 + 180.0) / 360.0 * n),
        int((1.0 - std::asinh(std::tan(30.0 * M_PI / 180.0)) / M_PI) / 2.0 * n), false };
    const QList<MapCanvas::TextureVertex> mesh = canvas.projectedTileMesh(middle);
    QVERIFY(!mesh.isEmpty());
    QCOMPARE(mesh.size() % 6, 0);
    QVERIFY(mesh.size() <= 24576 + 6);
    for (const MapCanvas::TextureVertex &v : mesh) {
        QVERIFY(v.u >= -1e-9 && v.u <= 1.0 + 1e-9);
        QVERIFY(v.v >= -1e-9 && v.v <= 1.0 + 1e-9);
        QVERIFY(std::isfinite(v.x) && std::isfinite(v.y));
    }
    // Each vertex lands where the canvas puts its coordinate.
    const MapCanvas::TextureVertex &first = mesh.first();
    const QPointF lonLat
        = tessary::spatial::worldToLonLat({ (middle.x + first.u) / double(n), (middle.y + first.v) / double(n) });
    const QPointF expected = canvas.positionForCoordinate(lonLat);
    QVERIFY(std::abs(first.x - expected.x()) < 1e-6 && std::abs(first.y - expected.y()) < 1e-6);

    // A tile outside zone 50 (114°E to 120°E) has no mesh at all.
    const MapTiles::Key outside { 7, int((60.0 + 180.0) / 360.0 * n), middle.y, false };
    QVERIFY(canvas.projectedTileMesh(outside).isEmpty());
}

void TestMapCanvasTiles::projectedFallback()
{
    CanvasTileFixture tiles;
    tiles.serves = [](int z, bool) { return z <= 3; };
    MapCanvas canvas;
    canvas.setSize({ 800, 600 });
    canvas.setProjection({ { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } });
    canvas.setCamera(cameraMap(110, 30, 6));
    canvas.setTileStore(tiles.store.get());
    QTRY_VERIFY_WITH_TIMEOUT(canvas.hasMap(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(tiles.store->inFlightCount() == 0 && canvas.hasMap(), 30000);
    for (const MapCanvas::DrawItem &item : canvas.preparedTiles()) {
        QVERIFY(keyOf(item).z <= 3);
        QVERIFY(!item.mesh.isEmpty());
        QCOMPARE(item.opacity, 1.0);
        // Coarser images are sampled in a sub-square of their texture.
        double minU = 1, maxU = 0;
        for (const MapCanvas::TextureVertex &v : item.mesh) {
            minU = std::min(minU, v.u);
            maxU = std::max(maxU, v.u);
        }
        QVERIFY(maxU - minU <= 1.0 / 8.0 + 1e-9);
    }
}

QTEST_MAIN(TestMapCanvasTiles)
#include "tst_mapcanvastiles.moc"
