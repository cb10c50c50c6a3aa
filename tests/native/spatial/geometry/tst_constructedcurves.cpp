/*
 * Checks tessellated Bézier and NURBS lines against an independent evaluation of the same curves
 * in a Python process. Each data row supplies a tool, its controls and options; constructLine()
 * turns them into points and reports the parameters it used. Controls, points and parameters are
 * then sent as JSON to the script's standard input, in Web Mercator world units, and two distances
 * come back. These are scaled to metres and held against separate limits, one for points off the
 * curve and one for the curve's departure from the line.
 */
#include "spatial/geometry/constructedline.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cmath>

using namespace tessary::spatial;

namespace {

// Metres per world unit at the equator: the scale of the tessellation's
// tolerance.
constexpr double kMetresPerWorld = 40075016.68557849;

QPointF toWorld(const QPointF &lonLat)
{
    // The world is a unit square with y running south from the top edge: longitude 0, latitude 0
    // gives (0.5, 0.5), and longitude 121.2 gives x = 301.2 / 360, about 0.837.
    return { (lonLat.x() + 180.0) / 360.0,
        (1.0 - std::asinh(std::tan(lonLat.y() * M_PI / 180.0)) / M_PI) * 0.5 };
}

QJsonArray worldArray(const QList<QPointF> &lonLat)
{
    QJsonArray array;
    for (const QPointF &p : lonLat) {
        const QPointF w = toWorld(p);
        array.append(QJsonArray { w.x(), w.y() });
    }
    return array;
}

QVariantList numbers(std::initializer_list<double> values)
{
    QVariantList list;
    for (double v : values)
        list.append(v);
    return list;
}

} // namespace

// Bézier and NURBS curves against scipy's BSpline (python3-scipy): every
// point of the tessellated line lies on the true curve, and the true curve
// stays within the 0.1 m tolerance of the line.
class TestConstructedCurves : public QObject
{
    Q_OBJECT

private slots:
    void againstScipy_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QList<QPointF>>("controls");
        QTest::addColumn<QVariantMap>("options");

        // Some 60 km across Shanghai.
        const QList<QPointF> eastAsia { { 121.2, 31.0 }, { 121.35, 31.45 }, { 121.55, 30.95 }, { 121.8, 31.3 } };
        // The latitude alternates about a slow northward drift, giving a polygon that turns at
        // each inner control: the first two are (11.4, 48.08) and (11.43, 48.128).
        QList<QPointF> zigzag;
        // A drawn curve of some 25 km near Munich.
        for (int i = 0; i < 10; ++i)
            zigzag.append({ 11.4 + i * 0.03, 48.1 + (i % 2 == 0 ? -0.02 : 0.025) + i * 0.003 });
        QTest::newRow("bezier, 4 controls") << u"bezier"_qs << eastAsia << QVariantMap();
        QTest::newRow("bezier, 10 controls") << u"bezier"_qs << zigzag << QVariantMap();
        QTest::newRow("nurbs, defaults") << u"nurbs"_qs << zigzag << QVariantMap();
        QTest::newRow("nurbs, degree 2, weights")
            << u"nurbs"_qs << eastAsia
            << QVariantMap { { u"degree"_qs, 2 }, { u"weights"_qs, numbers({ 1.0, 8.0, 0.25, 1.0 }) } };
        // A repeated interior knot (multiplicity 2 of degree 3) and a
        // non-uniform spacing.
        QTest::newRow("nurbs, equal knots")
            << u"nurbs"_qs << zigzag
            << QVariantMap { { u"degree"_qs, 3 },
                   { u"weights"_qs, numbers({ 1, 2, 0.5, 1, 30, 1, 0.1, 1, 3, 1 }) },
                   { u"knots"_qs, numbers({ 0, 0, 0, 0, 0.1, 0.3, 0.3, 0.55, 0.9, 0.95, 1, 1, 1, 1 }) } };
        // Six controls are the fewest that degree 5 allows, so the curve is a single span without
        // interior knots.
        QTest::newRow("nurbs, degree 5, a small curve")
            << u"nurbs"_qs
            << QList<QPointF> { { 121.47, 31.23 }, { 121.48, 31.235 }, { 121.49, 31.228 }, { 121.5, 31.24 },
                   { 121.505, 31.22 }, { 121.52, 31.231 } }
            << QVariantMap { { u"degree"_qs, 5 }, { u"weights"_qs, numbers({ 1, 3, 1, 0.2, 1, 1 }) } };
    }

    void againstScipy()
    {
        QFETCH(QString, tool);
        QFETCH(QList<QPointF>, controls);
        QFETCH(QVariantMap, options);
        QList<QPointF> points;
        QVariantMap construction;
        QString error;
        QVERIFY2(constructLine(tool, controls, options, points, construction, error, 0.1), qPrintable(error));
        // The line must begin and end on the outer controls themselves, not merely within the
        // tolerance of them.
        QCOMPARE(points.first(), controls.first());
        QCOMPARE(points.last(), controls.last());

        QJsonObject request { { u"tool"_qs, tool }, { u"controls"_qs, worldArray(controls) },
            { u"points"_qs, worldArray(points) } };
        // The parameters are taken from what constructLine() reports, not from the options, so the
        // row with defaults is compared using the values that were really applied.
        if (tool == u"nurbs"_qs) {
            request.insert(u"degree"_qs, construction.value(u"degree"_qs).toInt());
            request.insert(u"weights"_qs, QJsonArray::fromVariantList(construction.value(u"weights"_qs).toList()));
            request.insert(u"knots"_qs, QJsonArray::fromVariantList(construction.value(u"knots"_qs).toList()));
        }
        QProcess oracle;
        // Debian's interpreter, which has python3-scipy.
        oracle.start(u"/usr/bin/python3"_qs,
            { tessary::test::testDataDir() + u"/../native/spatial/geometry/curve_oracle.py"_qs });
        QVERIFY(oracle.waitForStarted());
        oracle.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
        // Signals the end of the input; a script that reads until then would otherwise wait until
        // the two-minute limit below runs out.
        oracle.closeWriteChannel();
        QVERIFY(oracle.waitForFinished(120000));
        QVERIFY2(oracle.exitCode() == 0, oracle.readAllStandardError().constData());
        const QJsonObject answer = QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();
        // A missing distance reads as -1 and stays negative after scaling, so the lower bounds
        // below reject an incomplete answer instead of taking it for a perfect fit.
        const double offCurve = answer.value(u"offCurve"_qs).toDouble(-1) * kMetresPerWorld;
        const double offPolyline = answer.value(u"offPolyline"_qs).toDouble(-1) * kMetresPerWorld;
        // Points must sit on the curve to within a millimetre, since they are meant to be samples
        // of it. The chords between them may stray by the full 0.1 m that was requested above.
        QVERIFY2(offCurve >= 0 && offCurve < 0.001,
            qPrintable(u"a point of the line lies %1 m off the curve"_qs.arg(offCurve)));
        QVERIFY2(offPolyline >= 0 && offPolyline <= 0.1,
            qPrintable(u"the curve passes %1 m from the line (%2 points)"_qs.arg(offPolyline).arg(points.size())));
    }
};

QTEST_GUILESS_MAIN(TestConstructedCurves)
#include "tst_constructedcurves.moc"
