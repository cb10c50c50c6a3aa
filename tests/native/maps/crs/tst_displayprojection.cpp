/*
 * Checks how longitude and latitude in degrees become world coordinates and come back, both
 * through a DisplayProjection set to some EPSG code and through the free Web Mercator functions.
 * In most tests a projection is built locally, switched with setCrs(), and then asked for its
 * extent, its status and points in both directions; a refused point shows as a NaN pair. Functions
 * ending in _data supply the rows for the test of the same name. Further tests cover keeping the
 * old state when a switch fails, clamping the view centre, splitting bent segments, a sweep of the
 * whole catalogue, and use from a second thread.
 */
#include "maps/crs/crscatalogue.h"
#include "maps/crs/displayprojection.h"
#include "testsupport.h"

#include <QTest>
#include <QThread>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

// At this latitude, atan(sinh(pi)) in degrees, Web Mercator's world y reaches 0. The rows below
// use it as the last latitude that still has a world point; 85.06 is already refused.
constexpr double kMaxLatitude = 85.0511287798066;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A refused point must be NaN in both coordinates. One NaN beside a finite number counts as a
// failure, because callers could otherwise read the finite half as a position.
bool isNaNPair(const QPointF &p)
{
    return std::isnan(p.x()) && std::isnan(p.y());
}

} // namespace

class TestDisplayProjection : public QObject
{
    Q_OBJECT
private slots:
    void defaultIsWebMercator()
    {
        // No setCrs() call here: a fresh object must already be usable as Web Mercator.
        DisplayProjection projection;
        QCOMPARE(projection.crs(), QStringLiteral("EPSG:3857"));
        QVERIFY(projection.isWebMercator());
        QVERIFY(projection.wrapsLongitude());
        QVERIFY(!projection.isApproximate());
        TESSARY_COMPARE_NEAR(projection.extent().left(), -180, 0);
        TESSARY_COMPARE_NEAR(projection.extent().right(), 180, 0);
        // The rectangle holds degrees with y as latitude, so top() is the southern edge and
        // bottom() the northern one, the reverse of how they read on a screen.
        TESSARY_COMPARE_NEAR(projection.extent().top(), -kMaxLatitude, 1e-12);
        TESSARY_COMPARE_NEAR(projection.extent().bottom(), kMaxLatitude, 1e-12);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments. Comparing the whole map also fixes the set of keys, so adding one to
        // the default status breaks this test.
        QCOMPARE(projection.status(),
            (QVariantMap { { QStringLiteral("ok"), true }, { QStringLiteral("approximate"), false },
                { QStringLiteral("accuracy"), 0.0 },
                { QStringLiteral("message"), QStringLiteral("同基准投影转换。") } }));
    }

    void closedFormulas_data()
    {
        QTest::addColumn<QString>("crs");
        QTest::addColumn<QPointF>("lonLat");
        QTest::addColumn<QPointF>("world"); // NaN: no world point
        // World x is lon / 360 + 0.5, and y grows southwards: the origin lands in the middle of
        // the unit square, 180 degrees east at x = 1, and the top latitude at y = 0.
        QTest::newRow("mercator origin") << "EPSG:3857" << QPointF(0, 0) << QPointF(0.5, 0.5);
        QTest::newRow("mercator east edge") << "EPSG:3857" << QPointF(180, 0) << QPointF(1, 0.5);
        QTest::newRow("mercator top") << "EPSG:3857" << QPointF(0, kMaxLatitude) << QPointF(0.5, 0);
        QTest::newRow("mercator beyond top") << "EPSG:3857" << QPointF(0, 85.06) << QPointF(kNaN, kNaN);
        QTest::newRow("mercator pole") << "EPSG:3857" << QPointF(0, 90) << QPointF(kNaN, kNaN);
        QTest::newRow("mercator beyond east") << "EPSG:3857" << QPointF(180.001, 0) << QPointF(kNaN, kNaN);
        QTest::newRow("mercator NaN") << "EPSG:3857" << QPointF(kNaN, 0) << QPointF(kNaN, kNaN);
        QTest::newRow("mercator infinite") << "EPSG:3857" << QPointF(0, kInf) << QPointF(kNaN, kNaN);
        // EPSG:4326 uses x = (lon + 180) / 360 and y = (90 - lat) / 360. Both axes share one
        // scale, so the equator lies at 90 / 360 = 0.25.
        QTest::newRow("wgs84 origin") << "EPSG:4326" << QPointF(0, 0) << QPointF(0.5, 0.25);
        QTest::newRow("wgs84 corner") << "EPSG:4326" << QPointF(-180, kMaxLatitude)
                                      << QPointF(0, (90 - kMaxLatitude) / 360);
        // Latitude -86 is valid in WGS 84 itself, yet it has no world point: the display stops at
        // Web Mercator's limit here too.
        QTest::newRow("wgs84 beyond limit") << "EPSG:4326" << QPointF(0, -86) << QPointF(kNaN, kNaN);
    }

    void closedFormulas()
    {
        QFETCH(QString, crs);
        QFETCH(QPointF, lonLat);
        QFETCH(QPointF, world);
        DisplayProjection projection;
        QVERIFY(projection.setCrs(crs, false));
        QCOMPARE(projection.status().value(QStringLiteral("message")).toString(), QStringLiteral("同基准投影转换。"));
        const QPointF result = projection.toWorld(lonLat);
        // NaN differs from itself, so a refused row can't go through the point comparison; it
        // leaves early, and there is no world point to convert back.
        if (std::isnan(world.x())) {
            QVERIFY2(isNaNPair(result), qPrintable(tessary::test::describePoint(result)));
            return;
        }
        // The way back yields longitudes from -180 up to but excluding 180, so the row at 180
        // returns as -180, the same meridian.
        TESSARY_COMPARE_POINT(result, world, 1e-12);
        TESSARY_COMPARE_POINT(
            projection.fromWorld(result), lonLat.x() == 180 ? QPointF(-180, lonLat.y()) : lonLat, 1e-9);
    }

    void fromWorldWrapsAndRefuses()
    {
        DisplayProjection mercator;
        // 1.25 * 360 - 180 = 270 degrees, which wraps to -90. World x may lie outside 0 to 1,
        // while a y above the square is refused in the next check.
        TESSARY_COMPARE_POINT(mercator.fromWorld({ 1.25, 0.5 }), QPointF(-90, 0), 1e-12);
        QVERIFY(isNaNPair(mercator.fromWorld({ 0.5, -0.1 })));
        QVERIFY(isNaNPair(mercator.fromWorld({ kNaN, 0.5 })));
        DisplayProjection wgs84;
        QVERIFY(wgs84.setCrs(QStringLiteral("EPSG:4326"), false));
        // World y 0.5 would mean latitude 90 - 0.5 * 360 = -90, beyond the limit, although the
        // same point is the valid centre of Web Mercator.
        QVERIFY(isNaNPair(wgs84.fromWorld({ 0.5, 0.5 })));
        // -0.25 * 360 - 180 = -270 degrees, which wraps to 90.
        TESSARY_COMPARE_POINT(wgs84.fromWorld({ -0.25, 0.25 }), QPointF(90, 0), 1e-12);
    }

    void freeFunctions()
    {
        TESSARY_COMPARE_POINT(lonLatToWorld({ 0, 0 }), QPointF(0.5, 0.5), 0);
        // No clamping: beyond Web Mercator's square the formula goes on.
        QVERIFY(lonLatToWorld({ 0, 86 }).y() < 0);
        // 200 / 360 + 0.5 is about 1.056: longitude isn't wrapped either.
        QVERIFY(lonLatToWorld({ 200, 0 }).x() > 1);
        // 1.5 * 360 - 180 = 360 comes back unwrapped, whereas DisplayProjection::fromWorld() would
        // bring it into range.
        TESSARY_COMPARE_POINT(worldToLonLat({ 1.5, 0.5 }), QPointF(360, 0), 1e-12);
        for (const QPointF p : { QPointF(118.7969, 32.0603), QPointF(-73.98, -40.75), QPointF(179.9, 85) })
            TESSARY_COMPARE_POINT(worldToLonLat(lonLatToWorld(p)), p, 1e-10);
        QVERIFY(isFinitePoint({ 1, 2 }));
        QVERIFY(!isFinitePoint({ kNaN, 2 }));
        QVERIFY(!isFinitePoint({ 1, -kInf }));
    }

    // The world y of a latitude against the textbook formula in long double:
    // both hemispheres, the equator's neighbourhood (where log(1 + x) loses
    // digits), and the latitude limit (where the world square ends).
    void mercatorLatitude_data()
    {
        QTest::addColumn<double>("latitude");
        for (const double latitude : { 1e-9, 0.5, 23.4, 45.0, 60.0, 80.0, 85.0511287798066 }) {
            QTest::newRow(qPrintable(QString::number(latitude, 'g', 15))) << latitude;
            QTest::newRow(qPrintable(QString::number(-latitude, 'g', 15))) << -latitude;
        }
    }

    void mercatorLatitude()
    {
        // The tolerance of 4e-16 is under four steps of a double just above 0.5, where the step is
        // about 1.1e-16. A rewrite of the formula that is equal on paper can still fail here
        // through rounding.
        QFETCH(double, latitude);
        const long double pi = 3.141592653589793238462643383279502884L;
        const long double phi = static_cast<long double>(latitude) * pi / 180.0L;
        const double expected = double((1.0L - asinhl(tanl(phi)) / pi) * 0.5L);
        const double y = lonLatToWorld({ 0, latitude }).y();
        QVERIFY2(std::abs(y - expected) <= 4e-16,
            qPrintable(QStringLiteral("%1 against %2").arg(y, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        // Mirror images across the equator lie equally far from it.
        const double mirror = lonLatToWorld({ 0, -latitude }).y();
        // Distances from 0.5 are compared because y itself differs between the hemispheres: if one
        // latitude gives 0.4, its mirror must give 0.6.
        QVERIFY(std::abs(std::abs(y - 0.5) - std::abs(mirror - 0.5)) <= 2.3e-16);
    }

    // Gauss-Kruger zones need a datum shift from WGS 84 that only a ballpark
    // operation gives: strict refuses, approximate works.
    void gaussKrugerZone()
    {
        DisplayProjection projection;
        // The text starts non-empty so that the later success has to clear it; an error left over
        // from an earlier attempt must not survive.
        QString error = QStringLiteral("stale");
        QVERIFY(!projection.setCrs(QStringLiteral("EPSG:4547"), false, &error));
        QCOMPARE(error, QStringLiteral("transformation_unavailable"));
        // The strict refusal leaves the projection on its previous system, here the default.
        QCOMPARE(projection.crs(), QStringLiteral("EPSG:3857"));

        QVERIFY(projection.setCrs(QStringLiteral("EPSG:4547"), true, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(projection.crs(), QStringLiteral("EPSG:4547"));
        QVERIFY(projection.isApproximate());
        QVERIFY(!projection.isWebMercator());
        QVERIFY(!projection.wrapsLongitude());
        const QVariantMap status = projection.status();
        // An operation taken from PROJ reports seven entries, against four for the default
        // projection, and "ballpark" is among them.
        QCOMPARE(status.size(), 7);
        QCOMPARE(status.value(QStringLiteral("ballpark")), QVariant(true));

        const QVariantMap entry = crsDefinition(QStringLiteral("EPSG:4547"));
        const QRectF extent = projection.extent();
        // The extent is the catalogue's area of use, with south in top() and north in bottom().
        QCOMPARE(extent.left(), entry.value(QStringLiteral("west")).toDouble());
        QCOMPARE(extent.top(), entry.value(QStringLiteral("south")).toDouble());
        QCOMPARE(extent.right(), entry.value(QStringLiteral("east")).toDouble());
        QCOMPARE(extent.bottom(), entry.value(QStringLiteral("north")).toDouble());

        // 30N 114E lies on the central meridian: easting 500000 m, northing 3320113.3978 m (cs2cs).
        const QPointF world = projection.toWorld({ 114, 30 });
        // Projected metres are divided by the equator's length, 2 * pi * 6378137 m, and y is
        // negated so that north is up: 500000 m becomes about 0.01248 and the northing about
        // -0.0828. The tolerance of 1e-11 is about 0.4 mm on the ground.
        TESSARY_COMPARE_POINT(world, QPointF(500000 / 40075016.68557849, -3320113.3978 / 40075016.68557849), 1e-11);
        TESSARY_COMPARE_POINT(projection.fromWorld(world), QPointF(114, 30), 1e-9);
        // Outside the zone's area of use: no world point, and no longitude back.
        QVERIFY(isNaNPair(projection.toWorld({ 118.7969, 32.0603 })));
        // World (0.5, 0.5) would be an easting of about 20037508 m, far outside the zone. It must
        // give NaN instead of whatever the inverse formula yields there.
        QVERIFY(isNaNPair(projection.fromWorld(lonLatToWorld({ 0, 0 }))));
    }

    void utmZoneIsExact()
    {
        DisplayProjection projection;
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:32650"), false));
        QVERIFY(!projection.isApproximate());
        QCOMPARE(projection.status().value(QStringLiteral("message")).toString(),
            QStringLiteral("转换可用；数据库标称精度 0 m。"));
        QCOMPARE(projection.extent(), QRectF(QPointF(114, 0), QPointF(120, 84)));
        // WGS 84's area reaches the poles; the extent stops at Web Mercator's limit.
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:4326"), false));
        QCOMPARE(projection.extent(), QRectF(QPointF(-180, -kMaxLatitude), QPointF(180, kMaxLatitude)));
        // The same object moves from one system to another and back; the point below must follow
        // the latest switch and keep nothing of EPSG:4326.
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:32650"), false));
        const QPointF world = projection.toWorld({ 117, 0 });
        // On the central meridian at the equator only the zone's false easting of 500000 m
        // remains, and the northing is 0.
        TESSARY_COMPARE_POINT(world, QPointF(500000 / 40075016.68557849, 0), 1e-12);
    }

    void geographicDisplay()
    {
        DisplayProjection projection;
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:4490"), true));
        QVERIFY(projection.isApproximate());
        // Its coordinates are degrees, but it still doesn't wrap as the default does.
        QVERIFY(!projection.wrapsLongitude());
        // Ballpark WGS 84 -> CGCS2000 is a no-op: world = degrees / 360, y negated.
        TESSARY_COMPARE_POINT(projection.toWorld({ 116.4, 39.9 }), QPointF(116.4 / 360, -39.9 / 360), 1e-15);
        // Degrees 0, 0 sit at world (0, 0) in this system, while EPSG:4326 puts them at (0.5,
        // 0.25). World points therefore can't be carried from one display system to another, even
        // between two geographic ones.
        TESSARY_COMPARE_POINT(projection.fromWorld({ 116.4 / 360, -39.9 / 360 }), QPointF(116.4, 39.9), 1e-12);
    }

    void failuresChangeNothing_data()
    {
        QTest::addColumn<QString>("crs");
        QTest::addColumn<bool>("allowApproximate");
        QTest::addColumn<QString>("error");
        // Approximate operations are allowed in the "unsupported_crs" rows, so the refusal can
        // come only from the identifier: it must match a catalogue entry exactly, including case,
        // and PROJ strings are not accepted.
        QTest::newRow("unknown") << "EPSG:4327" << true << "unsupported_crs";
        QTest::newRow("lower case") << "epsg:4326" << true << "unsupported_crs";
        QTest::newRow("empty") << "" << true << "unsupported_crs";
        QTest::newRow("garbage") << "+proj=merc +lat_ts=89.9999" << true << "unsupported_crs";
        // This identifier is known; strict mode refuses it for its datum shift, hence the other
        // code.
        QTest::newRow("strict datum shift") << "EPSG:2390" << false << "transformation_unavailable";
    }

    void failuresChangeNothing()
    {
        QFETCH(QString, crs);
        QFETCH(bool, allowApproximate);
        QFETCH(QString, error);

        DisplayProjection projection;
        // Starting from a system other than the default makes a silent fall back to Web Mercator
        // visible.
        QVERIFY(projection.setCrs(QStringLiteral("EPSG:32650"), false));
        const QRectF extent = projection.extent();
        const QVariantMap status = projection.status();
        const QPointF world = projection.toWorld({ 117, 30 });

        QString text;
        QVERIFY(!projection.setCrs(crs, allowApproximate, &text));
        QCOMPARE(text, error);
        // The error pointer is optional; the failing path must cope with null.
        QVERIFY(!projection.setCrs(crs, allowApproximate, nullptr));
        QCOMPARE(projection.crs(), QStringLiteral("EPSG:32650"));
        QCOMPARE(projection.extent(), extent);
        QCOMPARE(projection.status(), status);
        QCOMPARE(projection.toWorld({ 117, 30 }), world);
    }

    void clampAndConstrain_data()
    {
        QTest::addColumn<QString>("crs");
        QTest::addColumn<QPointF>("input");
        QTest::addColumn<QPointF>("clamped");
        QTest::addColumn<QPointF>("constrained");
        // A NaN in one coordinate discards the other too: latitude 10 is dropped and the centre of
        // the extent is returned.
        QTest::newRow("NaN is the centre") << "EPSG:3857" << QPointF(kNaN, 10) << QPointF(0, 0) << QPointF(0, 0);
        // 190 wraps to -170 when clamped. constrainCenter() instead replaces a coordinate outside
        // the extent by the extent's middle, here longitude 0, and leaves the latitude alone.
        QTest::newRow("wrapped east") << "EPSG:3857" << QPointF(190, 10) << QPointF(-170, 10) << QPointF(0, 10);
        // 180 is on the edge and so not outside: both functions only rename it to -180.
        QTest::newRow("edge wraps") << "EPSG:3857" << QPointF(180, 10) << QPointF(-180, 10) << QPointF(-180, 10);
        QTest::newRow("north clamped") << "EPSG:3857" << QPointF(10, 89) << QPointF(10, kMaxLatitude) << QPointF(10, 0);
        QTest::newRow("inside stays") << "EPSG:4326" << QPointF(-20.5, 33) << QPointF(-20.5, 33) << QPointF(-20.5, 33);
        // A zone doesn't wrap: 100 is clamped to the western edge 114, while constraining gives
        // the middle, (114 + 120) / 2 = 117.
        QTest::newRow("zone west of area") << "EPSG:32650" << QPointF(100, 30) << QPointF(114, 30) << QPointF(117, 30);
    }

    void clampAndConstrain()
    {
        QFETCH(QString, crs);
        QFETCH(QPointF, input);
        QFETCH(QPointF, clamped);
        QFETCH(QPointF, constrained);
        DisplayProjection projection;
        QVERIFY(projection.setCrs(crs, false));
        TESSARY_COMPARE_POINT(projection.clampToExtent(input), clamped, 1e-12);
        TESSARY_COMPARE_POINT(projection.constrainCenter(input), constrained, 1e-12);
    }

    void refineSegments()
    {
        // An affine map keeps midpoints: (50, 25) goes to (101, -25), halfway between (1, 0) and
        // (201, -50). Nothing is split, and the output holds only the projected B; adding A is up
        // to the caller.
        const auto affine = [](const QPointF &p) { return QPointF(2 * p.x() + 1, -p.y()); };
        QList<QPointF> output;
        QVERIFY(
            refineProjectedSegment({ 0, 0 }, { 100, 50 }, affine({ 0, 0 }), affine({ 100, 50 }), 0, affine, output));
        QCOMPARE(output, QList<QPointF> { affine({ 100, 50 }) });

        // The hole sits at x = 5, exactly the midpoint of the segment from 0 to 10, so both ends
        // project and the first subdivision test fails.
        const auto holeInTheMiddle
            = [](const QPointF &p) { return std::abs(p.x() - 5) < 1e-9 ? QPointF(kNaN, kNaN) : p; };
        output.clear();
        QVERIFY(!refineProjectedSegment({ 0, 0 }, { 10, 0 }, { 0, 0 }, { 10, 0 }, 0, holeInTheMiddle, output));
        QVERIFY(output.isEmpty());
        // The midpoint projects to a finite (11, 0) here, so the NaN end alone has to cause the
        // refusal.
        QVERIFY(!refineProjectedSegment({ 0, 0 }, { 10, 0 }, { 0, 0 }, { kNaN, 0 }, 0, affine, output));

        // A projection that bends: pieces until straight within half a unit,
        // at most 2^8 of them, ending at B.
        const auto bend = [](const QPointF &p) { return QPointF(p.x(), p.x() * p.x() / 10.0); };
        output.clear();
        // For a piece of length h the midpoint is off by h * h / 40. Halving 100 down to 6.25
        // still leaves about 0.98, and 3.125 leaves about 0.24, within the half unit.
        QVERIFY(refineProjectedSegment({ 0, 0 }, { 100, 0 }, bend({ 0, 0 }), bend({ 100, 0 }), 0, bend, output));
        QVERIFY(output.size() > 2 && output.size() <= 256);
        QCOMPARE(output.last(), bend({ 100, 0 }));
        // A is missing from the output, so the walk over the pieces has to start from its
        // projection.
        QPointF previous = bend({ 0, 0 });
        for (const QPointF &p : output) {
            // bend() keeps x, so the source point of each output point can be rebuilt from its x
            // with y = 0, and the true projected middle compared with the chord's.
            const QPointF middle = bend((QPointF(previous.x(), 0) + QPointF(p.x(), 0)) / 2);
            QVERIFY(
                std::hypot(middle.x() - (previous.x() + p.x()) / 2, middle.y() - (previous.y() + p.y()) / 2) <= 0.5);
            previous = p;
        }

        const auto wild = [](const QPointF &p) { return QPointF(p.x(), std::sin(p.x() * 1000) * 1e6); };
        output.clear();
        // The sine swings so fast that the midpoints stay far off the chord at every level. Only
        // the depth limit ends the splitting, with the full 2^8 = 256 pieces.
        QVERIFY(refineProjectedSegment({ 0, 0 }, { 1, 0 }, wild({ 0, 0 }), wild({ 1, 0 }), 0, wild, output));
        QCOMPARE(output.size(), 256);
    }

    // Every system of the catalogue can serve as the map's display system once
    // approximate datum shifts are allowed; strictly, exactly those on WGS 84.
    void everyCatalogueSystemDisplays()
    {
        // Failures are gathered and reported together, so one run names every broken system.
        QStringList failures;
        QStringList strictOnes;
        for (const QVariant &item : crsCatalogue()) {
            const QVariantMap entry = item.toMap();
            const QString id = entry.value(QStringLiteral("id")).toString();
            DisplayProjection projection;
            QString error;
            if (!projection.setCrs(id, true, &error))
                failures.append(id + QLatin1Char(' ') + error);
            // If this strict attempt is refused, the projection keeps the approximate state set
            // just before, so the round trip below still tests this system. Swapping the two calls
            // would lose the strict result's meaning for the centre check.
            if (projection.setCrs(id, false))
                strictOnes.append(id);
            const QPointF centre = projection.extent().center();
            const QPointF back = projection.fromWorld(projection.toWorld(centre));
            if (!tessary::test::fuzzyEqual(back.x(), centre.x(), 1e-9)
                || !tessary::test::fuzzyEqual(back.y(), centre.y(), 1e-9))
                failures.append(id + QStringLiteral(" centre ") + tessary::test::describePoint(back));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
        // Two are EPSG:3857 and EPSG:4326; the 120 are the UTM zones, 60 in each hemisphere.
        // Adding another WGS 84 system to the catalogue means changing this count.
        QCOMPARE(strictOnes.size(), 2 + 120);
        QVERIFY(strictOnes.contains(QStringLiteral("EPSG:3857")));
        QVERIFY(strictOnes.contains(QStringLiteral("EPSG:32760")));
    }

    // Worker threads build their own projection (and PROJ context).
    void workerThreadInstance()
    {
        DisplayProjection here;
        QVERIFY(here.setCrs(QStringLiteral("EPSG:32650"), false));
        // Stays (0, 0) if setCrs() fails in the thread, which the final comparison then reports,
        // since the world point of the chosen position isn't zero.
        QPointF there;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            DisplayProjection projection;
            if (projection.setCrs(QStringLiteral("EPSG:32650"), false))
                there = projection.toWorld({ 117.5, 31.25 });
        }));
        thread->start();
        // The thread writes `there` through a reference, so it may be read only after wait() has
        // confirmed the end.
        QVERIFY(thread->wait(120000));
        QCOMPARE(there, here.toWorld({ 117.5, 31.25 }));
    }
};

// Runs with a QCoreApplication, so the suite needs no display.
QTEST_GUILESS_MAIN(TestDisplayProjection)
#include "tst_displayprojection.moc"
