/*
 * Compares measureSegments with the geod command-line tool on the WGS84 ellipsoid, then checks
 * simple cases and the sample shapes by plain arithmetic. The main test writes each pair of
 * neighbouring points to a temporary file, runs geod over it and matches its output lines to the
 * measures by index. Turn angles need the previous segment's end direction, so the lines must be
 * read in order.
 */
#include "programrunner.h"
#include "spatial/geometry/constructedline.h"
#include "spatial/geometry/sampleshapes.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace tessary::spatial;

// Geodesic segment measures against PROJ's own `geod -I`, and the sample
// shapes of the drawing assistant.
class TestSegmentMeasures : public QObject
{
    Q_OBJECT

private slots:
    void againstGeod();
    void meridianAndShortInput();
    void sampleShapes();
};

void TestSegmentMeasures::againstGeod()
{
    // Long, short, polar-ish and antimeridian-near segments.
    const QList<QPointF> points { { 116.391, 39.907 }, { 121.473, 31.23 }, { 121.4731, 31.2301 }, { -0.1276, 51.507 },
        { 179.9, -16.5 }, { 151.2, -33.87 }, { 10, 84 }, { -170, 84 } };
    const QVariantList measures = measureSegments(points);
    QCOMPARE(measures.size(), points.size() - 1);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile input(dir.filePath(QStringLiteral("segments.txt")));
    QVERIFY(input.open(QIODevice::WriteOnly));
    // geod expects latitude before longitude, so y is written first. Seventeen significant digits
    // reproduce a double exactly, which keeps rounding of the input out of the comparison.
    for (qsizetype i = 1; i < points.size(); ++i)
        input.write(QStringLiteral("%1 %2 %3 %4\n")
                        .arg(points[i - 1].y(), 0, 'g', 17)
                        .arg(points[i - 1].x(), 0, 'g', 17)
                        .arg(points[i].y(), 0, 'g', 17)
                        .arg(points[i].x(), 0, 'g', 17)
                        .toUtf8());
    // Closing flushes QFile's buffer; otherwise geod could read a file with segments missing.
    input.close();
    QString error;
    const QByteArray output = tessary::test::toolOutput(QStringLiteral("geod"),
        { QStringLiteral("-I"), QStringLiteral("+ellps=WGS84"), QStringLiteral("-f"), QStringLiteral("%.10f"),
            input.fileName() },
        &error);
    QVERIFY2(!output.isEmpty(), qPrintable(error));
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), measures.size());

    double previousEnd = 0.0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        QCOMPARE(fields.size(), 3);
        const double forward = fields[0].toDouble();
        const double back = fields[1].toDouble();
        const double meters = fields[2].toDouble();
        const QVariantMap measure = measures[i].toMap();
        QCOMPARE(measure.value(QStringLiteral("segment")).toInt(), int(i));
        QVERIFY2(std::abs(measure.value(QStringLiteral("meters")).toDouble() - meters) <= 0.001,
            qPrintable(QStringLiteral("segment %1: %2 m, geod %3 m")
                           .arg(i)
                           .arg(measure.value(QStringLiteral("meters")).toDouble(), 0, 'f', 4)
                           .arg(meters, 0, 'f', 4)));
        // The first segment has nothing to turn from, so the key must be absent rather than 0,
        // which would read as "straight on".
        if (i == 0) {
            QVERIFY(!measure.contains(QStringLiteral("turnDegrees")));
        } else {
            // remainder() brings the difference into -180 to 180, so a turn across north stays
            // small: from 350 to 10 degrees the raw difference is -340, which becomes 20.
            const double turn = std::abs(std::remainder(forward - previousEnd, 360.0));
            const double actual = measure.value(QStringLiteral("turnDegrees")).toDouble();
            QVERIFY(actual >= 0.0 && actual <= 180.0);
            QVERIFY2(std::abs(actual - turn) <= 1e-6,
                qPrintable(QStringLiteral("segment %1: turn %2, geod %3").arg(i).arg(actual).arg(turn)));
        }
        // geod gives the back azimuth at the end; the direction of travel
        // there is its opposite.
        previousEnd = back + 180.0;
    }
}

void TestSegmentMeasures::meridianAndShortInput()
{
    const QVariantList measures = measureSegments({ { 10, 0 }, { 10, 1 }, { 10, 2 } });
    QCOMPARE(measures.size(), 2);
    QVERIFY(std::abs(measures[1].toMap().value(QStringLiteral("turnDegrees")).toDouble()) < 1e-9);
    // One degree of latitude from the equator on the ellipsoid; a sphere of mean Earth radius
    // would give about 111195 m and fail the 1 m tolerance.
    QVERIFY(std::abs(measures[0].toMap().value(QStringLiteral("meters")).toDouble() - 110574.4) < 1.0);
    QVERIFY(measureSegments({ { 10, 0 } }).isEmpty());
    QVERIFY(measureSegments({}).isEmpty());
}

void TestSegmentMeasures::sampleShapes()
{
    QCOMPARE(sampleShapePoints(QStringLiteral("point")), QList<QPointF>({ { 0.5, 0.5 } }));
    QCOMPARE(sampleShapePoints(QStringLiteral("rectangle")).size(), 2);
    QCOMPARE(sampleShapePoints(QStringLiteral("line")).size(), 3);
    QCOMPARE(sampleShapePoints(QStringLiteral("polygon")).size(), 3);
    // Shape names are case-sensitive, and an unknown name gives an empty list.
    QVERIFY(sampleShapePoints(QStringLiteral("Star")).isEmpty());
    QVERIFY(sampleShapePoints(QStringLiteral("circle")).isEmpty());

    const QList<QPointF> star = sampleShapePoints(QStringLiteral("star"));
    QCOMPARE(star.size(), 10);
    QVERIFY(std::abs(star[0].x() - 0.5) < 1e-12 && std::abs(star[0].y() - 0.14) < 1e-12);
    // Each inner corner lies on the straight line between its two
    // neighbouring tips... of the pentagram: tips i-1 and i+3 (mod 10).
    for (int i = 1; i < 10; i += 2) {
        const QPointF a = star[(i + 9) % 10];
        const QPointF b = star[(i + 3) % 10];
        const QPointF p = star[i];
        // The cross product is zero when p lies on the line through a and b. For i = 1 the tips
        // are star[0] and star[4]; for i = 9 the indices wrap to star[8] and star[2].
        const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
        QVERIFY2(std::abs(cross) < 1e-9, qPrintable(QString::number(cross)));
    }
}

QTEST_APPLESS_MAIN(TestSegmentMeasures)
#include "tst_segmentmeasures.moc"
