/*
 * Drives MapCanvas through its public calls and checks the numbers it answers. Nearly every
 * expectation rests on one scale: at zoom z the world is 256 * 2^z pixels wide, so it measures 512
 * at zoom 1 and 8192 at zoom 5. The canvas size sets the lowest zoom, and that zoom and size limit
 * where the centre may lie, so the size is set first, then the projection, then the camera. Each
 * check builds its own canvas and shares no state with the others, apart from the offline property
 * set at the start. Signal spies are attached after the setup calls, so their counts cover only
 * the step under test.
 */
#include "maps/canvas/mapcanvas.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

namespace {

// Builds the map that setCamera takes and camera answers. Values pass through unchecked, so rows
// can hand over NaN, infinity or a longitude of 190 to see what the canvas makes of them.
QVariantMap cameraMap(double longitude, double latitude, double zoom)
{
    return { { QStringLiteral("longitude"), longitude }, { QStringLiteral("latitude"), latitude },
        { QStringLiteral("zoom"), zoom } };
}

// Builds the map that fitExtent takes, with "ok" already true. The order and range of the sides
// are not checked here, which lets rows describe extents that must be refused; a row that needs
// "ok" false changes the map afterwards.
QVariantMap extentMap(double west, double south, double east, double north)
{
    return { { QStringLiteral("ok"), true }, { QStringLiteral("west"), west }, { QStringLiteral("south"), south },
        { QStringLiteral("east"), east }, { QStringLiteral("north"), north } };
}

// Builds the map that setProjection takes. Tests of projected systems pass true for
// allowApproximate, so that a datum conversion without exact parameters does not get the
// projection refused.
QVariantMap projectionMap(const QString &crs, bool allowApproximate = false)
{
    return { { QStringLiteral("crs"), crs }, { QStringLiteral("allowApproximate"), allowApproximate } };
}

// A canvas of a given size outside any window.
std::unique_ptr<MapCanvas> makeCanvas(double width = 800.0, double height = 600.0)
{
    auto canvas = std::make_unique<MapCanvas>();
    // The size comes before any camera or projection call, because the minimum zoom and the limits
    // of the centre are worked out from it.
    canvas->setSize({ width, height });
    return canvas;
}

} // namespace

// The camera, its limits, the conversions between item positions and
// longitude/latitude, fitting extents and switching the display projection.
class TestMapCanvasCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newCanvas();
    // Qt Test calls a function ending in _data first and then runs the function of the same name
    // once for each row, so the columns added there must match the QFETCH names and types here.
    void minimumZoom_data();
    void minimumZoom();
    void setCamera_data();
    void setCamera();
    void sameCameraTwice();
    void worldNeverLeavesView();
    void navigationViewport();
    void roundTrip_data();
    void roundTrip();
    void nearestWorldCopy();
    void fitExtent_data();
    void fitExtent();
    void fitExtentShowsExtent_data();
    void fitExtentShowsExtent();
    void projectionKeepsGroundResolution();
    void projectionMovesCentreIntoArea();
    void projectionRefused();
    void visibleExtent();
    void projectPath();
};

// Qt Test runs this once before the first test function, so the property is in place before any
// canvas exists.
void TestMapCanvasCamera::initTestCase()
{
    // No request may leave this machine: the process-wide tile store stays
    // offline in these tests.
    qApp->setProperty("offlineMaps", true);
}

void TestMapCanvasCamera::newCanvas()
{
    // 512 pixels is the height at which the zoom 1 world just fills the view, so the minimum of
    // 1.0 expected below is exact.
    auto canvas = makeCanvas(800.0, 512.0);
    const QVariantMap camera = canvas->camera();
    TESSARY_COMPARE_NEAR(camera.value(QStringLiteral("longitude")).toDouble(), 104.0, 1e-9);
    TESSARY_COMPARE_NEAR(camera.value(QStringLiteral("latitude")).toDouble(), 35.0, 1e-9);
    QCOMPARE(camera.value(QStringLiteral("zoom")).toDouble(), 5.0);
    QCOMPARE(canvas->minimumZoom(), 1.0);
    QCOMPARE(canvas->maximumZoom(), 24.0);
    // 156543.03 m a pixel at zoom 0 on the equator, times cos(35°), / 2^5.
    TESSARY_COMPARE_NEAR(canvas->metersPerPixel(), 156543.03392804097 * std::cos(35.0 * M_PI / 180.0) / 32.0, 5.0);
    QCOMPARE(canvas->projection().value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:3857"));
    QVERIFY(canvas->projectionMessage().isEmpty());
}

// The limit is the zoom at which the world is as high as the view, log2(height / 256), kept
// between 1 and 18. A height of 1024 gives log2(4) = 2 and 2048 gives 3, while 200 would give a
// negative value and ends at 1. Width plays no part, as the 2000 by 512 row shows.
void TestMapCanvasCamera::minimumZoom_data()
{
    QTest::addColumn<QString>("crs");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QSizeF>("viewport");
    QTest::addColumn<double>("expected");
    // A negative size is invalid for QSizeF, which marks the rows that set no navigation viewport.
    const QSizeF none(-1.0, -1.0);
    QTest::newRow("mercator, small") << QStringLiteral("EPSG:3857") << QSizeF(300, 200) << none << 1.0;
    QTest::newRow("mercator, 512 high") << QStringLiteral("EPSG:3857") << QSizeF(2000, 512) << none << 1.0;
    QTest::newRow("mercator, 1024 high") << QStringLiteral("EPSG:3857") << QSizeF(300, 1024) << none << 2.0;
    QTest::newRow("mercator, 2048 high") << QStringLiteral("EPSG:3857") << QSizeF(300, 2048) << none << 3.0;
    // The larger of the two heights counts: the item alone, 300 high, would give 1, but the
    // viewport's 1024 gives 2.
    QTest::newRow("mercator, larger viewport")
        << QStringLiteral("EPSG:3857") << QSizeF(300, 300) << QSizeF(100, 1024) << 2.0;
    // log2(1e9 / 256) is about 21.9, so this row reaches the upper cap of 18.
    QTest::newRow("mercator, capped") << QStringLiteral("EPSG:3857") << QSizeF(10, 1e9) << none << 18.0;
    // A wrapping world is as wide as the view is high, whatever its shape.
    QTest::newRow("wgs84, wide") << QStringLiteral("EPSG:4326") << QSizeF(1024, 300) << none << 1.0;
    // In plate carrée 180 degrees of latitude take only half the world's width, 512 of 1024 pixels
    // at zoom 2, yet the limit still follows the view's height as in Mercator.
    QTest::newRow("wgs84, 1024 high") << QStringLiteral("EPSG:4326") << QSizeF(1800, 1024) << none << 2.0;
    QTest::newRow("wgs84, tall") << QStringLiteral("EPSG:4326") << QSizeF(300, 2048) << none << 3.0;
    QTest::newRow("wgs84, small") << QStringLiteral("EPSG:4326") << QSizeF(200, 100) << none << 1.0;
    // A projected system does not wrap and keeps the limit at 1; by the height rule 4000 pixels
    // would give about 3.97.
    QTest::newRow("utm, never above 1") << QStringLiteral("EPSG:32650") << QSizeF(4000, 4000) << none << 1.0;
}

void TestMapCanvasCamera::minimumZoom()
{
    QFETCH(QString, crs);
    QFETCH(QSizeF, size);
    QFETCH(QSizeF, viewport);
    QFETCH(double, expected);
    auto canvas = makeCanvas(size.width(), size.height());
    if (viewport.isValid())
        canvas->setNavigationViewport(viewport);
    canvas->setProjection(projectionMap(crs, true));
    // A refused projection leaves the canvas in EPSG:3857, and the limit would then be checked for
    // the wrong system, so the row first makes sure the switch took place.
    QCOMPARE(canvas->projection().value(QStringLiteral("crs")).toString(), crs);
    TESSARY_COMPARE_NEAR(canvas->minimumZoom(), expected, 1e-9);
    // The camera has to follow the limit: a new canvas starts at zoom 5, which the capped row must
    // lift to 18.
    QVERIFY(canvas->zoomLevel() >= expected);
}

// Each row gives a camera map and the camera expected after limiting. A finite value out of range
// is brought into range, while a value that is not finite makes the whole map count for nothing.
void TestMapCanvasCamera::setCamera_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<QVariantMap>("input");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("zoom");
    QTest::newRow("zoom only takes the default centre")
        << 600.0 << QVariantMap { { QStringLiteral("zoom"), 8 } } << 104.0 << 35.0 << 8.0;
    QTest::newRow("full camera") << 600.0 << cameraMap(116.4, 39.9, 11.5) << 116.4 << 39.9 << 11.5;
    // 30 is cut to the maximum zoom of 24, and the centre is taken as given.
    QTest::newRow("zoom above 24") << 600.0 << cameraMap(10, 20, 30) << 10.0 << 20.0 << 24.0;
    // The world then fills the view's height, so the centre sits on the equator.
    QTest::newRow("zoom 0 on a 1024-high view") << 1024.0 << cameraMap(10, 20, 0) << 10.0 << 0.0 << 2.0;
    QTest::newRow("numeric texts") << 600.0
                                   << QVariantMap { { QStringLiteral("longitude"), QStringLiteral("12.5") },
                                          { QStringLiteral("latitude"), QStringLiteral("-7") },
                                          { QStringLiteral("zoom"), QStringLiteral("9") } }
                                   << 12.5 << -7.0 << 9.0;
    // 190 - 360 = -170: the stored longitude is brought back into the range from -180 to 180.
    QTest::newRow("longitude beyond 180 wraps") << 600.0 << cameraMap(190, 0, 6) << -170.0 << 0.0 << 6.0;
    // Unusable cameras leave the initial one.
    QTest::newRow("NaN latitude") << 600.0 << cameraMap(10, qQNaN(), 8) << 104.0 << 35.0 << 5.0;
    // Infinity is not treated as a very large zoom and cut to 24; the valid longitude and latitude
    // beside it are dropped too.
    QTest::newRow("infinite zoom") << 600.0 << cameraMap(10, 10, qInf()) << 104.0 << 35.0 << 5.0;
}

void TestMapCanvasCamera::setCamera()
{
    QFETCH(double, height);
    QFETCH(QVariantMap, input);
    QFETCH(double, longitude);
    QFETCH(double, latitude);
    QFETCH(double, zoom);
    auto canvas = makeCanvas(800.0, height);
    canvas->setCamera(input);
    const QVariantMap camera = canvas->camera();
    TESSARY_COMPARE_NEAR(camera.value(QStringLiteral("longitude")).toDouble(), longitude, 1e-9);
    TESSARY_COMPARE_NEAR(camera.value(QStringLiteral("latitude")).toDouble(), latitude, 1e-9);
    TESSARY_COMPARE_NEAR(camera.value(QStringLiteral("zoom")).toDouble(), zoom, 1e-12);
    // zoomLevel and the map from camera must agree, since callers may read either.
    TESSARY_COMPARE_NEAR(canvas->zoomLevel(), zoom, 1e-12);
}

void TestMapCanvasCamera::sameCameraTwice()
{
    auto canvas = makeCanvas();
    QSignalSpy changed(canvas.get(), &MapCanvas::cameraChanged);
    canvas->setCamera(cameraMap(20, 30, 7));
    canvas->setCamera(cameraMap(20, 30, 7));
    // The second call brings no change and so no signal. A signal here could set off endless
    // updates between the canvas and whatever is bound to its camera.
    QCOMPARE(changed.count(), 1);
    // The camera it reports is the camera it keeps.
    canvas->setCamera(canvas->camera());
    QCOMPARE(changed.count(), 1);
}

void TestMapCanvasCamera::worldNeverLeavesView()
{
    // At the minimum zoom of a view taller than 512 pixels the world is
    // exactly as high as the view, so the centre cannot move north or south.
    auto canvas = makeCanvas(800.0, 1024.0);
    canvas->setCamera(cameraMap(30, 80, 0));
    QCOMPARE(canvas->zoomLevel(), 2.0);
    TESSARY_COMPARE_NEAR(canvas->worldCenter().y(), 0.5, 1e-15);
    // Zoom 2 is already the minimum here, so it is the centre limit alone that pulls latitude -60
    // back to the equator, which is 0.5 in world units.
    canvas->setCamera(cameraMap(30, -60, 2));
    TESSARY_COMPARE_NEAR(canvas->worldCenter().y(), 0.5, 1e-15);

    // Higher up, the view's top edge stops at the world's north edge.
    canvas->setCamera(cameraMap(30, 85, 4));
    // At zoom 4 the world is 4096 pixels high and half the view is 512, so the centre stops at 512
    // / 4096 = 0.125 from the north edge instead of following latitude 85. The world's edge then
    // lies exactly at y = 0.
    TESSARY_COMPARE_NEAR(canvas->positionForCoordinate({ 30, 85.05112878 }).y(), 0.0, 1e-6);
}

void TestMapCanvasCamera::navigationViewport()
{
    auto canvas = makeCanvas(800.0, 400.0);
    // At 400 pixels high the height rule gives less than 1, so zoom 1 is accepted here and leaves
    // room for the viewport to raise it.
    canvas->setCamera(cameraMap(0, 60, 1));
    QSignalSpy viewport(canvas.get(), &MapCanvas::navigationViewportChanged);
    QSignalSpy minimum(canvas.get(), &MapCanvas::minimumZoomChanged);
    QSignalSpy camera(canvas.get(), &MapCanvas::cameraChanged);

    // A big-screen window twice as tall raises the minimum zoom for both.
    canvas->setNavigationViewport({ 1920, 1024 });
    QCOMPARE(viewport.count(), 1);
    QCOMPARE(minimum.count(), 1);
    // Zoom and centre both move, from 1 to 2 and to the equator, but this must arrive as a single
    // signal, so that no listener sees the new zoom with the old centre.
    QCOMPARE(camera.count(), 1);
    QCOMPARE(canvas->minimumZoom(), 2.0);
    QCOMPARE(canvas->zoomLevel(), 2.0);
    TESSARY_COMPARE_NEAR(canvas->worldCenter().y(), 0.5, 1e-15);

    // Unusable and unchanged sizes are ignored.
    canvas->setNavigationViewport({ 1920, 1024 });
    canvas->setNavigationViewport({ -5, 100 });
    canvas->setNavigationViewport({ qQNaN(), 100 });
    canvas->setNavigationViewport({ 100, qInf() });
    QCOMPARE(viewport.count(), 1);
    QCOMPARE(canvas->navigationViewport(), QSizeF(1920, 1024));

    // Every geometry change reports the minimum zoom.
    canvas->setSize({ 801, 400 });
    // The minimum is still 2, because the viewport's 1024 outweighs the item's 400; the signal
    // goes out all the same.
    QCOMPARE(minimum.count(), 2);
    QCOMPARE(viewport.count(), 1);
}

// Coordinates are chosen at the difficult places of each projection: the edges of the Mercator
// world, a deep zoom where rounding shows, a view over the antimeridian, and transverse systems
// whose meridians are curved.
void TestMapCanvasCamera::roundTrip_data()
{
    QTest::addColumn<QString>("crs");
    QTest::addColumn<QVariantMap>("camera");
    QTest::addColumn<QPointF>("coordinate");
    QTest::newRow("mercator centre") << QStringLiteral("EPSG:3857") << cameraMap(104, 35, 5) << QPointF(104, 35);
    QTest::newRow("mercator far north") << QStringLiteral("EPSG:3857") << cameraMap(0, 0, 3)
                                        << QPointF(-120, 85.05112878);
    QTest::newRow("mercator far south") << QStringLiteral("EPSG:3857") << cameraMap(0, 0, 3) << QPointF(45.5, -84.9);
    QTest::newRow("mercator deep zoom") << QStringLiteral("EPSG:3857") << cameraMap(116.391, 39.907, 19)
                                        << QPointF(116.3912345, 39.9071234);
    QTest::newRow("wgs84") << QStringLiteral("EPSG:4326") << cameraMap(100, 30, 6) << QPointF(103.5, 28.25);
    // The point lies 1.5 degrees east of the centre, across the antimeridian, and must come back
    // as -179.5 and not as 180.5.
    QTest::newRow("wgs84 across the antimeridian view")
        << QStringLiteral("EPSG:4326") << cameraMap(179, 0, 6) << QPointF(-179.5, 1.0);
    QTest::newRow("utm zone 50") << QStringLiteral("EPSG:32650") << cameraMap(117, 30, 8) << QPointF(116.2, 31.1);
    QTest::newRow("cgcs2000 gauss-kruger")
        << QStringLiteral("EPSG:4547") << cameraMap(114, 30, 7) << QPointF(113.5, 29.0);
}

void TestMapCanvasCamera::roundTrip()
{
    QFETCH(QString, crs);
    QFETCH(QVariantMap, camera);
    QFETCH(QPointF, coordinate);
    auto canvas = makeCanvas();
    canvas->setProjection(projectionMap(crs, true));
    QCOMPARE(canvas->projection().value(QStringLiteral("crs")).toString(), crs);
    canvas->setCamera(camera);
    const QPointF position = canvas->positionForCoordinate(coordinate);
    // Checked on its own so that a failed projection shows up here and not as a puzzling mismatch
    // in the way back.
    QVERIFY(std::isfinite(position.x()) && std::isfinite(position.y()));
    TESSARY_COMPARE_POINT(canvas->coordinateAt(position), coordinate, 1e-7);
    // And the camera centre sits in the middle of the item.
    const QVariantMap now = canvas->camera();
    TESSARY_COMPARE_POINT(canvas->positionForCoordinate({ now.value(QStringLiteral("longitude")).toDouble(),
                              now.value(QStringLiteral("latitude")).toDouble() }),
        QPointF(400, 300), 1e-6);
}

void TestMapCanvasCamera::nearestWorldCopy()
{
    auto canvas = makeCanvas();
    canvas->setCamera(cameraMap(-179, 0, 5));
    // The world's width in pixels at zoom 5, 8192. Two degrees are then about 45.5 pixels, so
    // longitude 179 is expected near x = 354.5, as the copy at -181, and not some 8146 pixels to
    // the right.
    const double s = 256.0 * 32.0;
    TESSARY_COMPARE_POINT(canvas->positionForCoordinate({ 179, 0 }), QPointF(400 - 2.0 / 360.0 * s, 300), 1e-6);
    // coordinateAt does not wrap: west of the centre lies beyond -180.
    TESSARY_COMPARE_NEAR(canvas->coordinateAt({ 400 - 2.0 / 360.0 * s, 300 }).x(), -181.0, 1e-9);
    // The same in plate carrée.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:4326")));
    canvas->setCamera(cameraMap(-179, 0, 5));
    QVERIFY(canvas->positionForCoordinate({ 179, 0 }).x() < 400.0);
    // Outside the Mercator world the latitude is clamped, never NaN.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:3857")));
    QVERIFY(std::isfinite(canvas->positionForCoordinate({ 0, 90 }).y()));
}

// Where a zoom is given it is log2(free pixels / pixels the extent takes at zoom 0). Refused
// extents carry NaN in that column, since the test then compares the whole camera instead.
void TestMapCanvasCamera::fitExtent_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QVariantMap>("extent");
    QTest::addColumn<double>("padding");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("zoom"); // NaN: not checked
    // Padding is capped at a quarter of the smaller side, here 300 / 4 = 75 on each side, which
    // leaves 400 - 150 = 250 pixels. Ten degrees take about 7.11 pixels at zoom 0, so the zoom is
    // log2(250 / 7.11), about 5.14.
    const double spanZoom400 = std::log2((400.0 - 150.0) / (10.0 / 360.0 * 256.0));
    // A point has no span to divide by, so it gets the fixed zoom 16 instead of running up to the
    // maximum.
    QTest::newRow("point") << QSizeF(800, 600) << extentMap(116, 40, 116, 40) << 32.0 << true << 16.0;
    QTest::newRow("point, minimum zoom higher")
        << QSizeF(800, 8192) << extentMap(116, 0, 116, 0) << 32.0 << true << 16.0;
    QTest::newRow("padding capped at a quarter")
        << QSizeF(400, 300) << extentMap(0, 0, 10, 0) << 1000.0 << true << spanZoom400;
    QTest::newRow("negative padding is none")
        << QSizeF(400, 300) << extentMap(0, 0, 10, 0) << -50.0 << true << std::log2(400.0 / (10.0 / 360.0 * 256.0));
    // The span of 1e-7 degrees would ask for a zoom of about 33, so the maximum of 24 decides.
    QTest::newRow("tiny extent stops at 24")
        << QSizeF(800, 600) << extentMap(116, 40, 116.0000001, 40.0000001) << 32.0 << true << 24.0;
    // West must not exceed east: an extent over the antimeridian is refused, not taken the long
    // way round.
    QTest::newRow("across the antimeridian")
        << QSizeF(400, 300) << extentMap(170, -10, -170, 10) << 32.0 << false << qQNaN();
    QTest::newRow("south above north") << QSizeF(400, 300) << extentMap(0, 10, 5, 5) << 32.0 << false << qQNaN();
    QTest::newRow("beyond 180") << QSizeF(400, 300) << extentMap(0, 0, 181, 5) << 32.0 << false << qQNaN();
    QTest::newRow("beyond 90") << QSizeF(400, 300) << extentMap(0, -91, 5, 5) << 32.0 << false << qQNaN();
    QTest::newRow("NaN padding") << QSizeF(400, 300) << extentMap(0, 0, 5, 5) << qQNaN() << false << qQNaN();
    QTest::newRow("no area") << QSizeF(0, 300) << extentMap(0, 0, 5, 5) << 32.0 << false << qQNaN();
    QVariantMap notOk = extentMap(0, 0, 5, 5);
    notOk[QStringLiteral("ok")] = false;
    QTest::newRow("not ok") << QSizeF(400, 300) << notOk << 32.0 << false << qQNaN();
    QVariantMap text = extentMap(0, 0, 5, 5);
    text[QStringLiteral("east")] = QStringLiteral("east");
    QTest::newRow("not a number") << QSizeF(400, 300) << text << 32.0 << false << qQNaN();
    QVariantMap missing = extentMap(0, 0, 5, 5);
    missing.remove(QStringLiteral("north"));
    QTest::newRow("missing side") << QSizeF(400, 300) << missing << 32.0 << false << qQNaN();
}

void TestMapCanvasCamera::fitExtent()
{
    QFETCH(QSizeF, size);
    QFETCH(QVariantMap, extent);
    QFETCH(double, padding);
    QFETCH(bool, ok);
    QFETCH(double, zoom);
    auto canvas = makeCanvas(size.width(), size.height());
    // A camera that no row leads to, so a refused extent that still moved the view would be
    // noticed.
    canvas->setCamera(cameraMap(50, 50, 9));
    const QVariantMap before = canvas->camera();
    QCOMPARE(canvas->fitExtent(extent, padding), ok);
    if (!ok) {
        // Refusal has to be complete: neither centre nor zoom may change when false is returned.
        QCOMPARE(canvas->camera(), before);
        return;
    }
    const double expected = std::max(zoom, canvas->minimumZoom());
    TESSARY_COMPARE_NEAR(canvas->zoomLevel(), expected, 1e-9);
}

// These rows check the result by where the corners land instead of by a computed zoom, which also
// works for projections where the extent is no rectangle on screen. The world row is the tightest:
// 359.98 degrees in 736 pixels need a zoom of about 1.52, just above the minimum of about 1.23 for
// a view 600 high.
void TestMapCanvasCamera::fitExtentShowsExtent_data()
{
    QTest::addColumn<QString>("crs");
    QTest::addColumn<QVariantMap>("extent");
    QTest::newRow("mercator, China") << QStringLiteral("EPSG:3857") << extentMap(73.5, 18.1, 134.8, 53.6);
    QTest::newRow("mercator, a city") << QStringLiteral("EPSG:3857") << extentMap(116.1, 39.7, 116.7, 40.1);
    QTest::newRow("wgs84, Europe") << QStringLiteral("EPSG:4326") << extentMap(-10, 35, 30, 60);
    // Natural Earth's countries without Antarctica.
    QTest::newRow("wgs84, the world") << QStringLiteral("EPSG:4326") << extentMap(-179.99, -55.61, 179.99, 83.65);
    QTest::newRow("utm 50, a county") << QStringLiteral("EPSG:32650") << extentMap(116.5, 30.2, 117.3, 30.9);
}

void TestMapCanvasCamera::fitExtentShowsExtent()
{
    QFETCH(QString, crs);
    QFETCH(QVariantMap, extent);
    auto canvas = makeCanvas(800, 600);
    canvas->setProjection(projectionMap(crs, true));
    QVERIFY(canvas->fitExtent(extent));
    // Every corner of the extent lands inside the padded item, and the extent
    // fills it along at least one axis.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    // All four corners are projected, because in UTM two opposite ones do not give the bounds of
    // the shape on screen.
    for (const QString &x : { QStringLiteral("west"), QStringLiteral("east") }) {
        for (const QString &y : { QStringLiteral("south"), QStringLiteral("north") }) {
            const QPointF p = canvas->positionForCoordinate({ extent.value(x).toDouble(), extent.value(y).toDouble() });
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    // The limits correspond to a padding of 32 pixels with one pixel of slack on each side.
    QVERIFY2(left >= 31.0 && right <= 769.0 && top >= 31.0 && bottom <= 569.0,
        qPrintable(tessary::test::describeRect(QRectF(QPointF(left, top), QPointF(right, bottom)))));
    // With that padding 736 by 536 pixels are free, so 700 or 500 shows that the fit did not zoom
    // out further than needed.
    QVERIFY(right - left > 700.0 || bottom - top > 500.0);
}

void TestMapCanvasCamera::projectionKeepsGroundResolution()
{
    auto canvas = makeCanvas();
    canvas->setCamera(cameraMap(116, 40, 10));
    const double before = canvas->metersPerPixel();
    QSignalSpy projection(canvas.get(), &MapCanvas::projectionChanged);
    QSignalSpy camera(canvas.get(), &MapCanvas::cameraChanged);
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:4326")));
    QCOMPARE(projection.count(), 1);
    QCOMPARE(camera.count(), 1);
    // The ground resolution has to carry over, within a tenth of a percent; the zoom number itself
    // is not compared.
    TESSARY_COMPARE_NEAR(canvas->metersPerPixel(), before, before * 1e-3);
    const QVariantMap now = canvas->camera();
    TESSARY_COMPARE_NEAR(now.value(QStringLiteral("longitude")).toDouble(), 116.0, 1e-9);
    TESSARY_COMPARE_NEAR(now.value(QStringLiteral("latitude")).toDouble(), 40.0, 1e-9);
    QVERIFY(canvas->projectionMessage().isEmpty());
    // The same projection again changes nothing.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:4326")));
    QCOMPARE(projection.count(), 1);
}

void TestMapCanvasCamera::projectionMovesCentreIntoArea()
{
    auto canvas = makeCanvas();
    // Longitude 104 lies far outside the zone chosen next, so the centre has to move.
    canvas->setCamera(cameraMap(104, 35, 6));
    // UTM zone 33N covers 12°E to 18°E.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:32633"), true));
    QCOMPARE(canvas->projection().value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:32633"));
    // Only the end of the message is compared, which leaves room for other text before it.
    QVERIFY2(canvas->projectionMessage().endsWith(QStringLiteral("地图中心已移至所选坐标系适用区域")),
        qPrintable(canvas->projectionMessage()));
    const double longitude = canvas->camera().value(QStringLiteral("longitude")).toDouble();
    QVERIFY2(longitude >= 12.0 && longitude <= 18.0, qPrintable(QString::number(longitude)));
    QVERIFY(canvas->metersPerPixel() > 0.0);
}

void TestMapCanvasCamera::projectionRefused()
{
    auto canvas = makeCanvas();
    canvas->setCamera(cameraMap(20, 10, 7));
    const QVariantMap before = canvas->camera();
    QSignalSpy projection(canvas.get(), &MapCanvas::projectionChanged);
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:999999")));
    // The signal is sent although the projection stays the same, as the message has changed and
    // listeners need to read it.
    QCOMPARE(projection.count(), 1);
    QCOMPARE(canvas->projectionMessage(),
        QStringLiteral("地图投影不可用：缺少可靠的基准转换参数或格网，请明确允许近似转换或选择其他坐标系。"));
    QCOMPARE(canvas->projection().value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:3857"));
    QCOMPARE(canvas->camera(), before);
    // Asking again for the current projection leaves even the message.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:3857")));
    QCOMPARE(projection.count(), 1);
    QVERIFY(!canvas->projectionMessage().isEmpty());
}

// Checks the longitude/latitude bounds of an item rectangle in three cases: Mercator, where two
// corners are enough, a projected system, and a view wider than the world.
void TestMapCanvasCamera::visibleExtent()
{
    auto canvas = makeCanvas(800, 600);
    canvas->setCamera(cameraMap(10, 20, 6));
    const QRectF seen = canvas->visibleExtent({ 0, 0, 800, 600 });
    TESSARY_COMPARE_NEAR(seen.left(), canvas->coordinateAt({ 0, 0 }).x(), 1e-9);
    TESSARY_COMPARE_NEAR(seen.right(), canvas->coordinateAt({ 800, 600 }).x(), 1e-9);
    // The rectangle is in degrees with latitude growing downwards in QRectF's terms, so top()
    // holds the southern edge and bottom() the northern one.
    TESSARY_COMPARE_NEAR(seen.top(), canvas->coordinateAt({ 800, 600 }).y(), 1e-9);
    TESSARY_COMPARE_NEAR(seen.bottom(), canvas->coordinateAt({ 0, 0 }).y(), 1e-9);
    QVERIFY(seen.contains(QPointF(10, 20)));

    // In a projected system the extent is sampled, widened a little and kept
    // inside the projection's area.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:32650"), true));
    canvas->setCamera(cameraMap(117, 30, 9));
    const QRectF utm = canvas->visibleExtent({ 0, 0, 800, 600 });
    QVERIFY(utm.contains(canvas->coordinateAt({ 0, 0 })));
    QVERIFY(utm.contains(canvas->coordinateAt({ 800, 600 })));
    QVERIFY(utm.contains(QPointF(117, 30)));
    QVERIFY(canvas->displayProjection().extent().contains(utm));

    // A whole-world plate carrée view answers the projection's area.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:4326")));
    canvas->setCamera(cameraMap(0, 0, 1));
    // Zoom 1 is raised to about 1.23, where the world is 600 pixels wide. The view's 800 pixels
    // show more than one whole turn, so the answer is the projection's own area and not a range
    // above 360 degrees.
    QCOMPARE(canvas->visibleExtent({ 0, 0, 800, 600 }), canvas->displayProjection().extent());
}

// projectPath turns a path in longitude and latitude into a list of pieces in item positions. The
// list is empty when nothing is left to draw, so callers must not take a first piece for granted.
void TestMapCanvasCamera::projectPath()
{
    auto canvas = makeCanvas(800, 600);
    canvas->setCamera(cameraMap(10, 20, 6));
    QCOMPARE(canvas->projectPath({}, false).size(), 0);

    // Along a parallel a Mercator path stays straight: just its two ends.
    const QList<QList<QPointF>> straight = canvas->projectPath({ { 8, 20 }, { 12, 20 } }, false);
    QCOMPARE(straight.size(), 1);
    QCOMPARE(straight.first().size(), 2);
    TESSARY_COMPARE_POINT(straight.first().last(), canvas->positionForCoordinate({ 12, 20 }), 1e-9);

    // A closed ring does not repeat its first point.
    const QList<QList<QPointF>> ring = canvas->projectPath({ { 8, 19 }, { 12, 19 }, { 12, 21 }, { 8, 19 } }, true);
    QCOMPARE(ring.size(), 1);
    // The ring is passed in with its first point repeated at the end; that copy must be dropped
    // from the result.
    QVERIFY(ring.first().first() != ring.first().last());

    // In UTM zone 50 (114°E to 120°E) an open path leaving the zone is cut at
    // its edge, and a polygon straddling it keeps only its inside part.
    canvas->setProjection(projectionMap(QStringLiteral("EPSG:32650"), true));
    canvas->setCamera(cameraMap(117, 30, 6));
    const QList<QList<QPointF>> cut = canvas->projectPath({ { 110, 30 }, { 117, 30 } }, false);
    QCOMPARE(cut.size(), 1);
    // The path starts outside the zone at 110, so its first remaining point is a new one on the
    // edge, turned back into degrees here to compare it with 114.
    const QPointF edge = canvas->coordinateAt(cut.first().first());
    TESSARY_COMPARE_NEAR(edge.x(), 114.0, 1e-3);
    const QList<QList<QPointF>> clipped
        = canvas->projectPath({ { 110, 28 }, { 117, 28 }, { 117, 32 }, { 110, 32 } }, true);
    // Two corners lie outside at 110 and two inside at 117; the cut must leave one closed shape
    // and not loose pieces.
    QCOMPARE(clipped.size(), 1);
    for (const QPointF &p : clipped.first())
        QVERIFY(canvas->coordinateAt(p).x() >= 114.0 - 1e-3);
    // A path wholly outside gives nothing.
    QCOMPARE(canvas->projectPath({ { 60, 30 }, { 70, 30 } }, false).size(), 0);
}

// Creates the application object that initTestCase sets its property on, then runs the tests. The
// include after it brings in the moc output, which a Q_OBJECT class defined in a .cpp file needs
// in order to link.
QTEST_MAIN(TestMapCanvasCamera)
#include "tst_mapcanvascamera.moc"
