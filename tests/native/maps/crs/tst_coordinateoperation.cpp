/*
 * Tests coordinate conversion between reference systems against PROJ's own command line tools,
 * cs2cs for the points and projinfo for the missing grids. Points are longitude or easting first
 * throughout, and the helpers swap axes only where cs2cs expects the other order. Beyond the
 * numbers, the tests pin down the status map, NaN as the answer for failures, the per-thread cache
 * of operations and the choices kept for the whole process. Two slots, choiceChild and probeChild,
 * are entry points for child processes: this program starts itself again, or a copy of itself, and
 * reads the lines they print.
 */
#include "maps/crs/coordinateoperation.h"
#include "maps/crs/crscatalogue.h"
#include "programrunner.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineF>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <proj.h>
#include <span>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;
using tessary::test::TempFolder;

namespace {

// EPSG axis order of the systems used below, as cs2cs reads and writes them:
// true when the first axis is latitude or northing.
bool northingFirst(const QString &crs)
{
    // A code that is not listed counts as easting first. A new test row with a latitude-first
    // system needs its code here, or cs2cs would be handed swapped coordinates.
    static const QStringList swapped { QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:4490"),
        QStringLiteral("EPSG:4547"), QStringLiteral("EPSG:2390"), QStringLiteral("EPSG:4313"),
        QStringLiteral("EPSG:4258"), QStringLiteral("EPSG:4267") };
    return swapped.contains(crs);
}

bool isGeographic(const QString &crs)
{
    // agreesWithCs2cs asks this twice: whether the geographic points can serve as source points
    // unchanged, and whether a tolerance is meant in degrees or in metres.
    static const QStringList geographic { QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:4490"),
        QStringLiteral("EPSG:4313"), QStringLiteral("EPSG:4258") };
    return geographic.contains(crs);
}

// Transforms longitude/easting-first points with the cs2cs program and answers
// them longitude/easting first; NaN where cs2cs gives "*".
QList<QPointF> cs2cs(const QString &source, const QString &target, const QList<QPointF> &points)
{
    TempFolder folder;
    QByteArray input;
    // One line a point, with 12 decimals in and, through -d 12, 12 decimals out, so that rounding
    // in the text stays far below the tightest tolerance of 1e-9. For EPSG:4326 the point
    // (118.7969, 32.0603) is written latitude first, as "32.060300000000 118.796900000000".
    for (const QPointF &p : points) {
        const QPointF ordered = northingFirst(source) ? QPointF(p.y(), p.x()) : p;
        input += QByteArray::number(ordered.x(), 'f', 12) + ' ' + QByteArray::number(ordered.y(), 'f', 12) + '\n';
    }
    const QString file = folder.writeFile(QStringLiteral("points.txt"), input);
    const auto run = tessary::test::runProgram(
        QStringLiteral("cs2cs"), { QStringLiteral("-d"), QStringLiteral("12"), source, target, file });
    // Stops the whole program, because QVERIFY returns without a value and cannot be used in a
    // function that has a result.
    if (!run.finished || run.exitCode != 0)
        qFatal("cs2cs failed: %s", run.standardError.constData());
    QList<QPointF> result;
    // Trimming drops the final line break, which would otherwise add an empty line and with it a
    // NaN point at the end of the list.
    const QList<QByteArray> lines = run.standardOutput.trimmed().split('\n');
    for (const QByteArray &line : lines) {
        // cs2cs separates its columns with tabs and blanks and adds a height after the two
        // coordinates. simplified() turns each gap into one blank, and only the first two fields
        // are read.
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool okA = false, okB = false;
        const double a = fields.value(0).toDouble(&okA);
        const double b = fields.value(1).toDouble(&okB);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // One unreadable field makes both coordinates NaN. value() answers an empty array for a
        // field that is not there, which fails to parse in the same way.
        QPointF p = okA && okB ? QPointF(a, b) : QPointF(nan, nan);
        result.append(northingFirst(target) ? QPointF(p.y(), p.x()) : p);
    }
    return result;
}

// The grids that projinfo reports as needed but not installed for a pair.
QStringList missingGridsByProjinfo(const QString &source, const QString &target)
{
    // The spatial test "contains" limits the candidates to operations whose area contains the area
    // of interest, so the grids listed are those of operations valid for the whole of it.
    const auto run = tessary::test::runProgram(QStringLiteral("projinfo"),
        { QStringLiteral("-s"), source, QStringLiteral("-t"), target, QStringLiteral("--spatial-test"),
            QStringLiteral("contains"), QStringLiteral("-o"), QStringLiteral("PROJ") });
    QStringList grids;
    static const QRegularExpression pattern(QStringLiteral("Grid (\\S+) needed but not found"));
    auto it = pattern.globalMatch(QString::fromUtf8(run.standardOutput));
    while (it.hasNext()) {
        const QString grid = it.next().captured(1);
        // Several candidate operations may name the same grid. It is kept once, at its first
        // appearance, so the list can be compared directly with the missingGrids entry of a
        // status.
        if (!grids.contains(grid))
            grids.append(grid);
    }
    return grids;
}

} // namespace

// Data-driven tests come in pairs, a slot ending in _data that fills the rows and the slot that
// runs once for each row. The child slots are called in a normal run as well and skip themselves
// when their environment variable is missing.
class TestCoordinateOperation : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithCs2cs_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowApproximate");
        QTest::addColumn<QList<QPointF>>("lonLat"); // geographic points, turned into source points by cs2cs

        const QList<QPointF> china { { 118.7969, 32.0603 }, { 116.3912, 39.9073 }, { 121.4737, 31.2304 },
            { 113.2644, 23.1291 } };
        // The points lie on and around the zone's central meridian, up to 1.4 degrees from it,
        // including the meridian itself. The lists for 117 and 135 degrees follow the same idea,
        // and the former also touches the equator and a latitude of 83.5 degrees.
        const QList<QPointF> zone114 { { 114.0, 30.0 }, { 113.2, 22.8 }, { 115.4, 44.9 }, { 112.6, 35.5 } };
        const QList<QPointF> zone117 { { 117.0, 1.0 }, { 115.5, 40.1 }, { 119.9, 83.5 }, { 118.0, 0.0 } };
        const QList<QPointF> xian135 { { 134.2, 47.0 }, { 133.6, 46.0 }, { 134.7, 48.3 } };
        // Longitudes stop just short of the antimeridian and latitudes at 85 degrees, since Web
        // Mercator runs off to infinity towards the poles.
        const QList<QPointF> world { { 0, 0 }, { -179.9, 85.0 }, { 179.9, -85.0 }, { 118.7969, 32.0603 },
            { -73.98, 40.75 } };

        QTest::newRow("4326 to 3857") << "EPSG:4326"
                                      << "EPSG:3857" << false << world;
        QTest::newRow("4326 to 4490 ballpark") << "EPSG:4326"
                                               << "EPSG:4490" << true << china;
        // The ballpark rows have to allow approximate operations: with a strict choice this very
        // pair is refused, as strictRefusesBallpark shows.
        QTest::newRow("4326 to 4547 ballpark") << "EPSG:4326"
                                               << "EPSG:4547" << true << zone114;
        QTest::newRow("4326 to 32650") << "EPSG:4326"
                                       << "EPSG:32650" << false << zone117;
        QTest::newRow("4326 to 2390 ballpark") << "EPSG:4326"
                                               << "EPSG:2390" << true << xian135;
        // Both systems share the CGCS2000 datum, so only the projection is computed and a strict
        // choice succeeds.
        QTest::newRow("4490 to 4547 same datum") << "EPSG:4490"
                                                 << "EPSG:4547" << false << zone114;
        QTest::newRow("32650 to 3857") << "EPSG:32650"
                                       << "EPSG:3857" << false << zone117;
    }

    // Forward against cs2cs source->target, inverse back to the source points,
    // and the reverse operation's forward against cs2cs target->source.
    void agreesWithCs2cs()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, allowApproximate);
        QFETCH(QList<QPointF>, lonLat);

        // A projected source needs its points in metres first. For "32650 to 3857" cs2cs turns the
        // longitudes and latitudes into UTM coordinates, and these become the input for both sides
        // of the comparison.
        const QList<QPointF> sourcePoints
            = isGeographic(source) ? lonLat : cs2cs(QStringLiteral("EPSG:4326"), source, lonLat);
        const QList<QPointF> expected = cs2cs(source, target, sourcePoints);
        QCOMPARE(expected.size(), sourcePoints.size());

        CoordinateOperation forward;
        QVERIFY(createCoordinateOperation(forward, source, target, allowApproximate));
        QCOMPARE(forward.status().value(QStringLiteral("ok")), QVariant(true));
        CoordinateOperation reverse;
        QVERIFY(createCoordinateOperation(reverse, target, source, allowApproximate));
        // The reverse direction starts from the points cs2cs gave, not from the results under
        // test, so an error in the forward direction cannot hide one in the reverse.
        const QList<QPointF> reverseExpected = cs2cs(target, source, expected);

        // The tolerance follows the unit of the system a result is in: 1e-9 degrees, about a tenth
        // of a millimetre on the ground, or 1e-3 metres. The inverse and the reverse operation
        // both end in the source system and use its tolerance.
        const double targetTolerance = isGeographic(target) ? 1e-9 : 1e-3;
        const double sourceTolerance = isGeographic(source) ? 1e-9 : 1e-3;
        for (int i = 0; i < sourcePoints.size(); ++i) {
            // cs2cs itself must manage the point; a NaN here means the row's data is unsuitable,
            // not that the operation is wrong.
            QVERIFY2(std::isfinite(expected[i].x()), qPrintable(tessary::test::describePoint(sourcePoints[i])));
            const QPointF result = forward.forward(sourcePoints[i]);
            TESSARY_COMPARE_POINT(result, expected[i], targetTolerance);
            TESSARY_COMPARE_POINT(forward.inverse(result), sourcePoints[i], sourceTolerance);
            TESSARY_COMPARE_POINT(reverse.forward(expected[i]), reverseExpected[i], sourceTolerance);
        }
    }

    void knownPointsFromTheReferenceNotes()
    {
        CoordinateOperation mercator;
        QVERIFY(createCoordinateOperation(mercator, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), false));
        TESSARY_COMPARE_POINT(mercator.forward({ 118.7969, 32.0603 }), QPointF(13224410.416, 3771228.544), 1e-3);
        const QVariantMap status = mercator.status();
        // The seven entries of a successful status are ok and the six compared below. A refused
        // choice has four entries, and an unreadable definition three.
        QCOMPARE(status.size(), 7);
        QCOMPARE(status.value(QStringLiteral("approximate")), QVariant(false));
        QCOMPARE(status.value(QStringLiteral("ballpark")), QVariant(false));
        QCOMPARE(status.value(QStringLiteral("accuracy")).toDouble(), 0.0);
        QCOMPARE(status.value(QStringLiteral("missingGrids")).toStringList(), QStringList());
        QCOMPARE(status.value(QStringLiteral("message")).toString(), QStringLiteral("转换可用；数据库标称精度 0 m。"));
        // PROJ's own name (as projinfo --summary lists it), without the axis swaps of the normalised copy.
        QCOMPARE(status.value(QStringLiteral("operation")).toString(),
            QStringLiteral("Popular Visualisation Pseudo-Mercator"));

        CoordinateOperation gaussKruger;
        QVERIFY(createCoordinateOperation(gaussKruger, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:4547"), true));
        // The point is almost 4.8 degrees east of the 114 degree meridian, well outside the
        // three-degree zone, and is still projected. An easting of 953209.877 is thus 453209.877 m
        // east of the meridian, which itself has 500000.
        TESSARY_COMPARE_POINT(gaussKruger.forward({ 118.7969, 32.0603 }), QPointF(953209.877, 3558623.864), 1e-3);
        const QVariantMap ballpark = gaussKruger.status();
        QCOMPARE(ballpark.value(QStringLiteral("approximate")), QVariant(true));
        QCOMPARE(ballpark.value(QStringLiteral("ballpark")), QVariant(true));
        // A negative accuracy stands for "unknown", which is why the message for a ballpark
        // operation gives no figure in metres.
        QVERIFY(ballpark.value(QStringLiteral("accuracy")).toDouble() < 0);
        QCOMPARE(ballpark.value(QStringLiteral("message")).toString(),
            QStringLiteral("≈ 近似基准转换：缺少覆盖适用区域的基准参数，不用于测量成果。"));
    }

    // Only a ballpark operation links WGS 84 and CGCS2000: a strict choice has
    // nothing to take and names no grid.
    void strictRefusesBallpark()
    {
        CoordinateOperation operation;
        // A refusal returns false but still fills the status, so the caller can show the reason.
        QVERIFY(!createCoordinateOperation(operation, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:4547"), false));
        const QVariantMap status = operation.status();
        QCOMPARE(status.value(QStringLiteral("ok")), QVariant(false));
        QCOMPARE(status.value(QStringLiteral("error")).toString(), QStringLiteral("transformation_unavailable"));
        QCOMPARE(status.value(QStringLiteral("missingGrids")).toStringList(), QStringList());
        QCOMPARE(status.value(QStringLiteral("message")).toString(),
            QStringLiteral("没有覆盖此坐标系适用区域的可靠基准转换。可启用近似显示；测量用途需提供当地转换参数。"));
        // An operation without a usable choice may still be called and answers NaN.
        QVERIFY(std::isnan(operation.forward({ 114, 30 }).x()));
    }

    // BD72 to ETRS89: PROJ ranks a grid-based operation first, and its grid is
    // not installed here (projinfo confirms which).
    void missingGrid()
    {
        const QString source = QStringLiteral("EPSG:4313");
        const QString target = QStringLiteral("EPSG:4258");
        // The expected grid names come from projinfo rather than from a constant, so the test
        // follows the PROJ database of the machine it runs on.
        const QStringList missing = missingGridsByProjinfo(source, target);
        if (missing.isEmpty())
            QSKIP("the BD72 grid is installed on this machine");

        // With approximations forbidden, the best operation's missing grid is a reason to refuse,
        // even though a less accurate operation is installed. The approximate choice below takes
        // exactly that one.
        CoordinateOperation strict;
        QVERIFY(!createCoordinateOperation(strict, source, target, false));
        QVariantMap status = strict.status();
        QCOMPARE(status.value(QStringLiteral("error")).toString(), QStringLiteral("transformation_unavailable"));
        QCOMPARE(status.value(QStringLiteral("missingGrids")).toStringList(), missing);
        QCOMPARE(status.value(QStringLiteral("message")).toString(),
            QStringLiteral("所需转换格网未部署：%1。可启用近似显示或安装所需格网。")
                .arg(missing.join(QStringLiteral(", "))));
        QCOMPARE(status.size(), 4);
        QVERIFY(std::isnan(strict.forward({ 4.4, 50.8 }).y()));

        CoordinateOperation approximate;
        QVERIFY(createCoordinateOperation(approximate, source, target, true));
        status = approximate.status();
        QCOMPARE(status.value(QStringLiteral("ok")), QVariant(true));
        // Approximate and ballpark are separate flags. This operation is a real datum shift with a
        // known accuracy, and approximate only because a better one had to be passed over; the
        // grids it lacked are reported on success too.
        QCOMPARE(status.value(QStringLiteral("approximate")), QVariant(true));
        QCOMPARE(status.value(QStringLiteral("ballpark")), QVariant(false));
        QCOMPARE(status.value(QStringLiteral("missingGrids")).toStringList(), missing);
        const double accuracy = status.value(QStringLiteral("accuracy")).toDouble();
        QVERIFY(accuracy > 0);
        // The accuracy appears with at most six significant digits and without trailing zeros, so
        // 1.0 reads "1".
        QCOMPARE(status.value(QStringLiteral("message")).toString(),
            QStringLiteral("≈ 最佳转换缺少格网，使用本机可用转换；标称精度 %1 m。")
                .arg(QString::number(accuracy, 'g', 6)));
        QVERIFY(status.value(QStringLiteral("operation")).toString().contains(QStringLiteral("BD72 to ETRS89")));

        // cs2cs takes the best installed operation too.
        const QList<QPointF> points { { 4.4, 50.8 }, { 3.2, 51.2 }, { 5.8, 49.7 } };
        const QList<QPointF> expected = cs2cs(source, target, points);
        for (int i = 0; i < points.size(); ++i)
            TESSARY_COMPARE_POINT(approximate.forward(points[i]), expected[i], 1e-9);
    }

    // NAD27 to Web Mercator: no datum shift covers all of NAD27's area, so
    // the systems' areas alone give PROJ's ballpark offset; North Carolina's
    // extent as the area of interest gives the shifts that cover it, the
    // best one here (its better grid-based rival needs a grid not
    // installed) as cs2cs picks it point by point.
    void areaOfInterestChoosesTheShiftThatCoversTheData()
    {
        const QString source = QStringLiteral("EPSG:4267");
        const QString target = QStringLiteral("EPSG:3857");
        CoordinateOperation whole;
        QVERIFY(createCoordinateOperation(whole, source, target, true));
        QCOMPARE(whole.status().value(QStringLiteral("ballpark")), QVariant(true));

        // The area is in degrees, longitude first, and goes from the south-west to the north-east
        // corner, so that width (8.8669) and height (2.7076) are positive although QRectF calls
        // the first corner the top left.
        const QRectF northCarolina(QPointF(-84.3239, 33.882), QPointF(-75.457, 36.5896));
        CoordinateOperation local;
        QVERIFY(createCoordinateOperation(local, source, target, true, northCarolina));
        const QVariantMap status = local.status();
        QCOMPARE(status.value(QStringLiteral("ballpark")), QVariant(false));
        // Only the start of the name is compared, because the number in the brackets depends on
        // which of the shifts PROJ ranks best.
        QVERIFY2(status.value(QStringLiteral("operation")).toString().startsWith(QStringLiteral("NAD27 to WGS 84 (")),
            qPrintable(status.value(QStringLiteral("operation")).toString()));
        const QList<QPointF> points { { -79.5, 35.5 }, { -84.0, 35.0 }, { -75.6, 35.9 } };
        const QList<QPointF> expected = cs2cs(source, target, points);
        for (int i = 0; i < points.size(); ++i)
            TESSARY_COMPARE_POINT(local.forward(points[i]), expected[i], 0.01);
        // The whole-area choice lands tens of metres away.
        QVERIFY(QLineF(whole.forward(points[0]), expected[0]).length() > 5.0);
    }

    // NAD27(76) to NAD83(CSRS): two candidates need the same missing grid
    // before PROJ's ballpark fallback; the grid is named once.
    void sharedMissingGridListedOnce()
    {
        const QString source = QStringLiteral("EPSG:4608");
        const QString target = QStringLiteral("EPSG:4617");
        const QStringList missing = missingGridsByProjinfo(source, target);
        if (missing.isEmpty())
            QSKIP("the NAD27(76) grid is installed on this machine");
        CoordinateOperation operation;
        QVERIFY(createCoordinateOperation(operation, source, target, true));
        const QVariantMap status = operation.status();
        // The helper has already dropped repeats, so this comparison fails if the operation lists
        // the shared grid once for each candidate.
        QCOMPARE(status.value(QStringLiteral("missingGrids")).toStringList(), missing);
        QCOMPARE(missing.size(), 1);
        QCOMPARE(status.value(QStringLiteral("ballpark")), QVariant(true));
        QCOMPARE(status.value(QStringLiteral("approximate")), QVariant(true));
        // A ballpark step outranks the passed-over note in the message.
        QCOMPARE(status.value(QStringLiteral("message")).toString(),
            QStringLiteral("≈ 近似基准转换：缺少覆盖适用区域的基准参数，不用于测量成果。"));
    }

    // The rows fail for different reasons, among them unknown codes, text that is no definition,
    // an empty string and cut-off WKT, yet must all end in the same status. "+proj=merc" does
    // parse, but without +type=crs PROJ reads it as an operation rather than a reference system.
    void unreadableDefinitions_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("unknown code") << "EPSG:999999"
                                      << "EPSG:4326";
        QTest::newRow("unknown target") << "EPSG:4326"
                                        << "EPSG:123";
        QTest::newRow("garbage") << "not a crs"
                                 << "EPSG:4326";
        QTest::newRow("empty") << ""
                               << "EPSG:4326";
        QTest::newRow("no code") << "EPSG:"
                                 << "EPSG:4326";
        QTest::newRow("not a CRS") << "+proj=merc"
                                   << "EPSG:4326";
        QTest::newRow("truncated WKT") << "GEOGCRS[\"x\",DATUM["
                                       << "EPSG:4326";
    }

    void unreadableDefinitions()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        CoordinateOperation operation;
        // A usable operation first, to see that a failed choice replaces it.
        QVERIFY(createCoordinateOperation(operation, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), false));
        // Approximations are allowed here, to show that they do not help when a definition cannot
        // be read.
        QVERIFY(!createCoordinateOperation(operation, source, target, true));
        const QVariantMap status = operation.status();
        // The whole map is compared, so an additional entry such as missingGrids would fail the
        // test as well.
        QCOMPARE(status,
            (QVariantMap { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("crs_database_unavailable") },
                { QStringLiteral("message"),
                    QStringLiteral("无法读取坐标定义，请检查随程序部署的 share/proj/proj.db。") } }));
        QVERIFY(std::isnan(operation.forward({ 10, 10 }).x()));
        QVERIFY(std::isnan(operation.inverse({ 10, 10 }).y()));
    }

    void nonFiniteAndFailingInputs_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QString>("target");
        QTest::addColumn<QPointF>("input");
        // Marks the rows whose input is an ordinary number that the forward direction must refuse
        // for its value.
        QTest::addColumn<bool>("finiteInput");
        QTest::newRow("NaN longitude") << "EPSG:3857" << QPointF(nan, 10) << false;
        QTest::newRow("infinite latitude") << "EPSG:3857" << QPointF(10, inf) << false;
        QTest::newRow("negative infinity") << "EPSG:32650" << QPointF(-inf, 0) << false;
        QTest::newRow("beyond the pole") << "EPSG:3857" << QPointF(0, 95) << true;
        QTest::newRow("latitude far beyond") << "EPSG:32650" << QPointF(117, 1000) << true;
    }

    void nonFiniteAndFailingInputs()
    {
        QFETCH(QString, target);
        QFETCH(QPointF, input);
        QFETCH(bool, finiteInput);
        CoordinateOperation operation;
        QVERIFY(createCoordinateOperation(operation, QStringLiteral("EPSG:4326"), target, false));
        const QPointF result = operation.forward(input);
        // Both coordinates must be NaN even if only one was bad: a NaN longitude with latitude 10
        // may not let a usable y through.
        QVERIFY2(std::isnan(result.x()) && std::isnan(result.y()), qPrintable(tessary::test::describePoint(result)));
        // The inverse is checked for non-finite input only. The finite rows are failures as
        // degrees but not necessarily as metres: (0, 95) is simply a place 95 m north of the
        // equator in Web Mercator.
        if (!finiteInput)
            QVERIFY(std::isnan(operation.inverse(input).x()));
        // The failure leaves the operation usable.
        QVERIFY(std::isfinite(operation.forward({ 117, 30 }).x()));
    }

    // A list of points through one call answers for each point exactly what
    // the call for that point alone answers, bit for bit: among good points,
    // points PROJ refuses (beyond the pole, far outside a zone) and
    // non-finite ones, in both directions.
    void manyPointsAsEachAlone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        // The area is in units of the source system, longitude or easting first. The row from
        // EPSG:32650 therefore spans eastings from 200000 to 800000 m and northings from 2000000
        // to 5000000 m.
        QTest::addColumn<QRectF>("area");
        QTest::newRow("Web Mercator") << u"EPSG:4326"_s << u"EPSG:3857"_s << QRectF(-180, -89.9, 360, 179.8);
        QTest::newRow("Gauss-Krüger zone") << u"EPSG:4326"_s << u"EPSG:4549"_s << QRectF(110, 20, 12, 30);
        QTest::newRow("datum shift") << u"EPSG:4326"_s << u"EPSG:27700"_s << QRectF(-8, 49, 10, 12);
        QTest::newRow("projected to geographic") << u"EPSG:32650"_s << u"EPSG:4326"_s << QRectF(2e5, 2e6, 6e5, 3e6);
        QTest::newRow("no-op") << u"EPSG:4326"_s << u"EPSG:4326"_s << QRectF(-180, -90, 360, 180);
    }

    void manyPointsAsEachAlone()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QRectF, area);
        CoordinateOperation operation;
        QVERIFY(createCoordinateOperation(operation, source, target, true));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QList<QPointF> good;
        // Spreads points over the area without random numbers, so a failure can be repeated. 37
        // and 91 share no factor with 1000, so each coordinate takes all 1000 steps from one edge
        // to the other, in a jumping order: i = 1 lies at 37/999 of the width and 91/999 of the
        // height. From i = 1000 the points repeat.
        for (int i = 0; i < 2000; ++i)
            good.append({ area.left() + area.width() * ((i * 37) % 1000) / 999.0,
                area.top() + area.height() * ((i * 91) % 1000) / 999.0 });
        QList<QPointF> mixed = good.mid(0, 300);
        // The insertions go from low to high index, so none shifts an earlier one, and the bad
        // points end up at exactly 17, 40, 41 and 200 of 304. Two of them are neighbours, which
        // also covers a run of failures between good points.
        mixed.insert(17, { 0, 95 });
        mixed.insert(40, { nan, 10 });
        mixed.insert(41, { 10, -inf });
        mixed.insert(200, { 1e9, 1e9 });
        // Compares bit patterns, because NaN never equals itself and a tolerance would hide small
        // differences. All NaNs count as one value whatever their bits, while 0.0 and -0.0 count
        // as different.
        const auto same = [](const QPointF &a, const QPointF &b) {
            const auto bits
                = [](double value) { return std::isnan(value) ? quint64(1) : std::bit_cast<quint64>(value); };
            return bits(a.x()) == bits(b.x()) && bits(a.y()) == bits(b.y());
        };
        // The lists hold 2000, 304, one and no points. The empty one only has to pass through the
        // call without harm.
        for (const QList<QPointF> &input : { good, mixed, good.mid(0, 1), QList<QPointF>() }) {
            for (const bool forward : { true, false }) {
                // The inverse starts from the forward results, so that it
                // is asked about points of the target.
                QList<QPointF> start = input;
                // The list call overwrites the points in place. Points that failed on the way
                // forward are NaN afterwards, so the inverse meets failures among its input too.
                if (!forward)
                    operation.forward(std::span(start.data(), std::size_t(start.size())));
                // The copy keeps the input for the comparison: data() on a non-const QList
                // detaches it, so the call changes many and leaves start as it was.
                QList<QPointF> many = start;
                if (forward)
                    operation.forward(std::span(many.data(), std::size_t(many.size())));
                else
                    operation.inverse(std::span(many.data(), std::size_t(many.size())));
                int failed = 0;
                for (qsizetype i = 0; i < start.size(); ++i) {
                    const QPointF alone = forward ? operation.forward(start.at(i)) : operation.inverse(start.at(i));
                    // Testing x is enough to count a failure here, since a failed point has NaN in
                    // both coordinates.
                    failed += std::isnan(alone.x()) ? 1 : 0;
                    QVERIFY2(same(many.at(i), alone),
                        qPrintable(
                            QStringLiteral("point %1 (%2): %3 in the list, %4 alone")
                                .arg(i)
                                .arg(tessary::test::describePoint(start.at(i)),
                                    tessary::test::describePoint(many.at(i)), tessary::test::describePoint(alone))));
                }
                // Guards against a test that passes because nothing fails. The size picks out the
                // mixed list. Three of the four bad points are required rather than four, since
                // (0, 95) need not fail where the source is in metres, and the no-op row is exempt
                // because it has nothing to compute that could fail.
                if (forward && input.size() == mixed.size() && target != source)
                    QVERIFY2(failed >= 3, "the list holds points that fail");
            }
        }
    }

    void emptyAndMovedOperations()
    {
        CoordinateOperation empty;
        // A default-constructed operation has no status at all, unlike a failed choice, which
        // explains itself there.
        QVERIFY(empty.status().isEmpty());
        QVERIFY(std::isnan(empty.forward({ 1, 2 }).x()));

        CoordinateOperation operation;
        QVERIFY(createCoordinateOperation(operation, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32650"), false));
        const QPointF expected = operation.forward({ 117, 30 });
        CoordinateOperation moved(std::move(operation));
        QCOMPARE(moved.forward({ 117, 30 }), expected);
        // Assigning back into the moved-from object checks that it can be filled again and that
        // the move assignment carries over a working operation.
        operation = std::move(moved);
        QCOMPARE(operation.forward({ 117, 30 }), expected);
    }

    void cacheKeepsEightLeastRecentlyUsedOut()
    {
        // Zones 45 to 53 give nine codes, EPSG:32645 to EPSG:32653, one more than the cache holds.
        QList<QString> targets;
        for (int zone = 45; zone <= 53; ++zone)
            targets.append(QStringLiteral("EPSG:%1").arg(32600 + zone));
        const QString wgs84 = QStringLiteral("EPSG:4326");

        // Weak pointers watch the entries without keeping them alive. The returned shared pointers
        // are gone at the end of each statement, so expired() tells whether the cache has let go
        // of an operation.
        std::weak_ptr<CoordinateOperation> first = cachedCoordinateOperation(wgs84, targets[0], false);
        std::weak_ptr<CoordinateOperation> second = cachedCoordinateOperation(wgs84, targets[1], false);
        QVERIFY(!first.expired());
        // A hit hands out the same object and refreshes it.
        QCOMPARE(cachedCoordinateOperation(wgs84, targets[0], false).get(), first.lock().get());
        // These six join the first two and fill all eight places. After the hit above, the order
        // from oldest to newest use is second, first, then these six.
        for (int i = 2; i < 8; ++i)
            cachedCoordinateOperation(wgs84, targets[i], false);
        QVERIFY(!first.expired());
        QVERIFY(!second.expired());
        // The ninth key evicts the least recently used: the second, not the first.
        cachedCoordinateOperation(wgs84, targets[8], false);
        QVERIFY(!first.expired());
        QVERIFY(second.expired());

        // Same pair, other policy: another entry.
        const auto strict = cachedCoordinateOperation(wgs84, QStringLiteral("EPSG:4547"), false);
        const auto approximate = cachedCoordinateOperation(wgs84, QStringLiteral("EPSG:4547"), true);
        // The approximation policy is part of the key; otherwise the refused strict choice would
        // be handed to a caller who accepts an approximate one.
        QVERIFY(strict.get() != approximate.get());
        QCOMPARE(strict->status().value(QStringLiteral("ok")), QVariant(false));
        QCOMPARE(approximate->status().value(QStringLiteral("ok")), QVariant(true));
        // A failed choice is cached too and comes back as the same object.
        QCOMPARE(cachedCoordinateOperation(wgs84, QStringLiteral("EPSG:4547"), false).get(), strict.get());
        // A holder keeps an evicted operation alive.
        for (int i = 0; i < 9; ++i)
            cachedCoordinateOperation(wgs84, targets[i], false);
        // Nine other keys have passed through the cache since, so neither EPSG:4547 entry can
        // still be in it, and only the local pointer keeps this operation in existence.
        QVERIFY(std::isfinite(approximate->forward({ 114, 30 }).x()));
    }

    // A PROJ context and its objects must not be used by two threads at once, so each thread needs
    // operations of its own even for the same pair and policy.
    void cacheIsPerThread()
    {
        const auto here = cachedCoordinateOperation(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), false);
        const CoordinateOperation *there = nullptr;
        QPointF thereResult;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            const auto operation
                = cachedCoordinateOperation(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), false);
            there = operation.get();
            thereResult = operation->forward({ 118.7969, 32.0603 });
        }));
        thread->start();
        // Waiting for the thread comes before reading there and thereResult, which it writes
        // through references.
        QVERIFY(thread->wait(60000));
        QVERIFY(there != nullptr);
        // The thread has ended, so this pointer is only compared and never followed. The operation
        // held by here existed throughout, so the two addresses can differ only if the objects
        // did.
        QVERIFY(there != here.get());
        QCOMPARE(thereResult, here->forward({ 118.7969, 32.0603 }));
    }

    // A search's choice is kept for the whole process: an operation made
    // again on this thread or another has the status and the points (to
    // the last bit) of the search a fresh process makes, the failures and the
    // no-op included.
    void choiceKeptForTheProcess_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowApproximate");
        // The rows cover different outcomes of a search: a ballpark operation, one with nothing to
        // compute, a real datum shift, a refusal and a pair that needs only the projection undone.
        QTest::newRow("ballpark to a Gauss-Kruger zone") << u"EPSG:4326"_s << u"EPSG:4549"_s << true;
        QTest::newRow("no-op") << u"EPSG:4326"_s << u"EPSG:4490"_s << true;
        QTest::newRow("Beijing 1954, real operation") << u"EPSG:4214"_s << u"EPSG:4326"_s << false;
        QTest::newRow("strict refusal") << u"EPSG:4326"_s << u"EPSG:4547"_s << false;
        QTest::newRow("projected to its base") << u"EPSG:2385"_s << u"EPSG:4610"_s << false;
    }
    void choiceKeptForTheProcess()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, allowApproximate);
        // Turns an operation into text that can be compared across processes. choiceChild prints
        // the same text, so a change to the format, the points or their order has to be made in
        // both places.
        const auto describe = [&](const CoordinateOperation &operation) {
            QStringList lines;
            const QVariantMap status = operation.status();
            // The joined list shows missingGrids, and the plain string shows flags and numbers. A
            // text entry can appear twice in its line, which does no harm as both sides build it
            // alike. The map is sorted by key, so the order of the lines is stable.
            for (auto it = status.cbegin(); it != status.cend(); ++it)
                lines.append(it.key() + u'=' + it.value().toStringList().join(u',') + it.value().toString());
            // Two points suit geographic systems and two projected ones, the last with 39000000
            // added to the easting of the third. They need not fit each row's pair, as a refused
            // point is compared too.
            for (const QPointF &p : { QPointF(118.77778, 32.06167), QPointF(116.4074, 39.9042),
                     QPointF(384582.111, 3549344.390), QPointF(39384582.111, 3549344.390) }) {
                const QPointF f = operation.forward(p);
                const QPointF b = operation.inverse(p);
                // 17 significant digits are enough to tell any two doubles apart, so equal text
                // means equal values to the last bit.
                lines.append(QString::asprintf("%.17g %.17g %.17g %.17g", f.x(), f.y(), b.x(), b.y()));
            }
            return lines;
        };

        // The child receives its task as three words in one variable, for example "EPSG:4326
        // EPSG:4549 approximate", and the function name on its command line makes QtTest run that
        // slot instead of the whole suite.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSARY_CHOICE_PROBE"),
            source + u' ' + target + (allowApproximate ? u" approximate"_s : u" strict"_s));
        const auto child = tessary::test::runProgram(
            QCoreApplication::applicationFilePath(), { QStringLiteral("choiceChild") }, environment);
        QCOMPARE(child.exitCode, 0);
        QStringList fresh;
        // QtTest writes its own report to the same output, so only lines with the "choice: "
        // prefix are collected.
        const QRegularExpression line(QStringLiteral("^choice: (.*)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(child.standardOutput)); it.hasNext();)
            fresh.append(it.next().captured(1));
        // The points alone give four lines, so more than four proves that the status arrived as
        // well.
        QVERIFY(fresh.size() > 4);

        CoordinateOperation first;
        CoordinateOperation again;
        const bool made = createCoordinateOperation(first, source, target, allowApproximate);
        // The second call must repeat the return value too, which for the strict refusal is false.
        QCOMPARE(createCoordinateOperation(again, source, target, allowApproximate), made);
        QCOMPARE(describe(first), fresh);
        QCOMPARE(describe(again), fresh);
        QStringList elsewhere;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            CoordinateOperation operation;
            createCoordinateOperation(operation, source, target, allowApproximate);
            // The description is made inside the thread, as the operation belongs to it and ends
            // with it; only the text goes back.
            elsewhere = describe(operation);
        }));
        thread->start();
        QVERIFY(thread->wait(60000));
        QCOMPARE(elsewhere, fresh);
    }

    void choiceChild()
    {
        const QStringList probe = qEnvironmentVariable("TESSARY_CHOICE_PROBE").split(u' ');
        // Without the variable, splitting the empty string gives a single part, so an ordinary run
        // of the suite ends here.
        if (probe.size() != 3)
            QSKIP("runs only as the child process of choiceKeptForTheProcess");
        CoordinateOperation operation;
        // The return value is not needed: a refusal shows in the printed status and in NaN points,
        // which the parent compares like any other result.
        createCoordinateOperation(operation, probe.at(0), probe.at(1), probe.at(2) == u"approximate"_s);
        const QVariantMap status = operation.status();
        for (auto it = status.cbegin(); it != status.cend(); ++it) {
            std::printf("choice: %s\n",
                (it.key() + u'=' + it.value().toStringList().join(u',') + it.value().toString()).toUtf8().constData());
        }
        for (const QPointF &p : { QPointF(118.77778, 32.06167), QPointF(116.4074, 39.9042),
                 QPointF(384582.111, 3549344.390), QPointF(39384582.111, 3549344.390) }) {
            const QPointF f = operation.forward(p);
            const QPointF b = operation.inverse(p);
            std::printf("choice: %.17g %.17g %.17g %.17g\n", f.x(), f.y(), b.x(), b.y());
        }
        // Output to a pipe is buffered, so the lines are pushed out before the slot ends.
        std::fflush(stdout);
    }

    // A proj.db in "share/proj" beside the program is the only one searched: a
    // copy of the program beside a doctored database reads the doctored name,
    // and without a database there it falls back to PROJ's own.
    void programFolderDatabaseComesFirst()
    {
        PJ_CONTEXT *context = createProjContext();
        // The path belongs to the context, so it is copied into a QString before the context is
        // destroyed.
        const QString installed = QString::fromUtf8(proj_context_get_database_path(context));
        proj_context_destroy(context);
        QVERIFY(QFile::exists(installed));

        TempFolder folder;
        const QString program = folder.filePath(QStringLiteral("probe"));
        // The database is looked up relative to the program file, so the test runs a copy in a
        // temporary folder and leaves the real program folder alone.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("share/proj"))));
        // Each call starts a new process, so the second probe cannot see a database or a name
        // remembered from the first. If the child prints no probe line, the result is an empty
        // string and the comparison fails.
        const auto probe = [&] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TESSARY_CRS_PROBE"), QStringLiteral("1"));
            const auto run = tessary::test::runProgram(program, { QStringLiteral("probeChild") }, environment);
            const QRegularExpression line(QStringLiteral("^probe: (.*)$"), QRegularExpression::MultilineOption);
            return line.match(QString::fromUtf8(run.standardOutput)).captured(1);
        };
        // The folder share/proj exists at this point but is empty, so this covers the fallback. It
        // has to run before the database is copied there.
        QCOMPARE(probe(), QStringLiteral("西安 1980"));

        const QString database = folder.filePath(QStringLiteral("share/proj/proj.db"));
        // The copy is a complete database with a single name changed, so everything else the child
        // reads from it still works.
        QVERIFY(QFile::copy(installed, database));
        // QFile::copy takes over the permissions of the installed file, which is often read-only,
        // and sqlite3 has to write to the copy.
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        const auto update = tessary::test::runProgram(QStringLiteral("sqlite3"),
            { database,
                QStringLiteral("UPDATE geodetic_crs SET name = 'Xian 1980 probe' "
                               "WHERE auth_name = 'EPSG' AND code = '4610'") });
        QCOMPARE(update.exitCode, 0);
        // The added word can only come from the changed copy. The rest shows the translated form
        // of the stored "Xian 1980", with the unknown ending left in place.
        QCOMPARE(probe(), QStringLiteral("西安 1980 probe"));
    }

    void probeChild()
    {
        // The variable separates the child process from an ordinary run of the suite, in which
        // this slot has nothing to report.
        if (qEnvironmentVariableIsEmpty("TESSARY_CRS_PROBE"))
            QSKIP("runs only as the child process of programFolderDatabaseComesFirst");
        std::printf("probe: %s\n",
            crsDefinition(QStringLiteral("EPSG:4610")).value(QStringLiteral("name")).toString().toUtf8().constData());
        std::fflush(stdout);
    }

    void contextSetUp()
    {
        PJ_CONTEXT *context = createProjContext();
        QVERIFY(context != nullptr);
        // With network access on, PROJ could fetch grids it lacks, and the choice of an operation
        // would depend on the connection instead of on what is installed.
        QCOMPARE(proj_context_is_network_enabled(context), 0);
        // Creating a system from its code needs the database, so this also shows that the context
        // has found one.
        PJ *crs = proj_create(context, "EPSG:4490");
        QVERIFY(crs != nullptr);
        // The object goes before the context it was created in.
        proj_destroy(crs);
        proj_context_destroy(context);
    }
};

// Nothing here needs a window, but the tests do need the application object that this macro
// creates, for applicationFilePath().
QTEST_GUILESS_MAIN(TestCoordinateOperation)
#include "tst_coordinateoperation.moc"
