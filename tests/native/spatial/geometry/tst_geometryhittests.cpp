/*
 * Runs a table of pixel-sized cases through the hit tests for points, texts, lines and polygons
 * and through the ring and segment intersection tests. Each row carries the name of the function
 * to call, the inputs for all of them and the expected answer. A single test method reads the row,
 * picks the function by that name and compares the result.
 */
#include "spatial/geometry/geometryhittests.h"

#include <QtTest>

using namespace tessary::spatial;

using Ring = QList<QPointF>;
using Parts = QList<QList<QPointF>>;

// Every hit and ring test of the geometry code in one table: each row names
// the test it runs, so a change of tolerance or of the even-odd handling shows
// as the rows of the cases it breaks.
class TestGeometryHitTests : public QObject
{
    Q_OBJECT

private slots:
    void cases_data();
    void cases();
};

// Columns are filled by position, so the two helpers below must stream their values in this order
// and with these exact types.
void TestGeometryHitTests::cases_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<double>("symbolSize");
    QTest::addColumn<Ring>("ring");
    QTest::addColumn<bool>("expected");

    const Parts origin { { { 100, 100 } } };
    const Ring square { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } };
    // The hole winds the same way as the square. A nonzero winding rule would therefore fill it,
    // and the even-odd rule is what leaves it open.
    const Ring hole { { 30, 30 }, { 70, 30 }, { 70, 70 }, { 30, 70 } };
    const Parts withHole { square, hole };
    // An open L: the ends (0, 0) and (100, 100) are not joined unless the kind closes them.
    const Parts line { { { 0, 0 }, { 100, 0 }, { 100, 100 } } };
    const Ring ring { { 10, 10 }, { 20, 10 }, { 20, 20 }, { 10, 20 } };

    // For tests that take a point; the ring column stays empty.
    auto hit = [](const char *name, QPointF p, const Parts &parts, int kind, double width, double size, bool expected,
                   const char *test = "hitGeometry") {
        QTest::newRow(name) << QString::fromLatin1(test) << p << parts << kind << width << size << Ring() << expected;
    };
    // For tests that take a second shape. The segment rows use it too, with one segment in parts
    // and the other in ring.
    auto meets = [](const char *name, const Parts &parts, int kind, const Ring &ring, bool expected,
                     const char *test = "geometryIntersectsRing") {
        QTest::newRow(name) << QString::fromLatin1(test) << QPointF() << parts << kind << 0.0 << 0.0 << ring
                            << expected;
    };

    // Point features: max(symbol size + 2, 9) pixels.
    hit("point 9 px, size 4", { 109, 100 }, origin, GeometryPoint, 0, 4, true);
    // The radius is max(4 + 2, 9) = 9, so 9.5 misses. With size 12 it becomes max(14, 9) = 14.
    hit("point 9.5 px, size 4", { 109.5, 100 }, origin, GeometryPoint, 0, 4, false);
    hit("point 14 px, size 12", { 100, 114 }, origin, GeometryPoint, 0, 12, true);
    hit("point 14.1 px, size 12", { 100, 114.1 }, origin, GeometryPoint, 0, 12, false);
    // Texts: from 4 left of the vertex to 4 past the text, 18 above to 4 below.
    hit("text top-left corner", { 96, 82 }, origin, GeometryText, 50, 0, true);
    // 100 + 50 + 4 = 154 and 100 + 4 = 104, so this corner is the last point inside; the box
    // includes its edges.
    hit("text bottom-right corner", { 154, 104 }, origin, GeometryText, 50, 0, true);
    hit("text left of box", { 95, 90 }, origin, GeometryText, 50, 0, false);
    hit("text below box", { 100, 105 }, origin, GeometryText, 50, 0, false);
    // Lines: 7 pixels from a segment; the gap between the ends is no segment.
    hit("line 7 px", { 50, 7 }, line, GeometryLine, 0, 0, true);
    hit("line 7.01 px", { 50, 7.01 }, line, GeometryLine, 0, 0, false);
    // The point is 50 from both segments but exactly on the line that would join the ends. The
    // polygon row below uses the same point and shape and expects a hit.
    hit("line gap not a segment", { 50, 50 }, line, GeometryLine, 0, 0, false);
    hit("curve 7 px", { 107, 50 }, line, GeometryCurve, 0, 0, true);
    hit("polygon closing segment", { 50, 50 }, line, GeometryPolygon, 0, 0, true);
    // Polygons: inside by even-odd over all rings.
    hit("polygon inside", { 15, 50 }, withHole, GeometryPolygon, 0, 0, true);
    // 20 from the nearest hole edge, too far for the 7-pixel edge tolerance to apply.
    hit("polygon in hole", { 50, 50 }, withHole, GeometryPolygon, 0, 0, false);
    // Inside the hole, but 6 from its edge at y = 30, so the edge tolerance wins over the even-odd
    // result.
    hit("polygon on hole edge", { 50, 36 }, withHole, GeometryPolygon, 0, 0, true);
    hit("polygon outside", { 150, 50 }, withHole, GeometryPolygon, 0, 0, false);
    hit("empty parts skipped", { 0, 0 }, Parts { {}, {} }, GeometryPolygon, 0, 0, false);
    hit("no parts", { 0, 0 }, Parts {}, GeometryPoint, 0, 0, false);
    hit("coordinate list", { 100, 50 }, line, GeometryLine, 0, 0, true, "hitCoordinateList");

    // ringContains: the boundary counts as inside.
    hit("ring contains edge point", { 50, 0 }, { square }, 0, 0, 0, true, "ringContains");
    hit("ring contains vertex", { 100, 100 }, { square }, 0, 0, 0, true, "ringContains");
    hit("ring contains inner point", { 50, 50 }, { square }, 0, 0, 0, true, "ringContains");
    // Only 0.01 outside, so the tolerance of the boundary must be smaller than that.
    hit("ring misses outer point", { 100.01, 50 }, { square }, 0, 0, 0, false, "ringContains");
    hit("empty ring contains nothing", { 0, 0 }, { Ring() }, 0, 0, 0, false, "ringContains");

    // Ring tests.
    meets("two-vertex ring meets nothing", { square }, GeometryPolygon, { { 0, 0 }, { 50, 50 } }, false);
    meets("line crossing ring", { { { 0, 15 }, { 30, 15 } } }, GeometryLine, ring, true);
    // The ring ends at y = 20, so the gap is 0.0005 here and 0.01 in the next row, on either side
    // of the tolerance.
    meets("line touching ring within 0.001", { { { 0, 20.0005 }, { 30, 20.0005 } } }, GeometryLine, ring, true);
    meets("line passing ring", { { { 0, 20.01 }, { 30, 20.01 } } }, GeometryLine, ring, false);
    // No edges cross here, so the hit depends on testing whether the ring lies inside the polygon.
    meets("ring inside polygon", { square }, GeometryPolygon, ring, true);
    meets("ring inside hole", withHole, GeometryPolygon, { { 40, 40 }, { 60, 40 }, { 60, 60 } }, false);
    // The triangle's long side lies on the diagonal between the line's ends, so closing the line
    // by mistake would turn this into a hit.
    meets("ring inside a line's loop", line, GeometryLine, { { 40, 40 }, { 60, 40 }, { 60, 60 } }, false);
    // The point (100, 100) is on the triangle's long side, and the boundary counts as inside.
    meets("point vertex inside", origin, GeometryPoint, { { 90, 90 }, { 110, 90 }, { 110, 110 } }, true);
    // The segment between the two vertices crosses the ring, but x = 0 and x = 30 are both outside
    // it.
    meets("point features need a vertex inside", { { { 0, 15 }, { 30, 15 } } }, GeometryPoint, ring, false);
    meets("coordinate list crossing", { { { 0, 15 }, { 30, 15 } } }, GeometryLine, ring, true,
        "coordinateListIntersectsRing");

    // Segment crossings.
    meets("segments cross", { { { 0, 0 }, { 10, 10 } } }, 0, { { 0, 10 }, { 10, 0 } }, true, "segmentsIntersect");
    // The second segment starts 0.0009 above the first, which still counts as touching.
    meets("segments touch at an end", { { { 0, 0 }, { 10, 0 } } }, 0, { { 5, 0.0009 }, { 5, 10 } }, true,
        "segmentsIntersect");
    // On one line the directions alone can't decide; the extents must be compared, and these are 1
    // apart.
    meets("collinear apart", { { { 0, 0 }, { 10, 0 } } }, 0, { { 11, 0 }, { 20, 0 } }, false, "segmentsIntersect");
    meets("parallel", { { { 0, 0 }, { 10, 0 } } }, 0, { { 0, 1 }, { 10, 1 } }, false, "segmentsIntersect");
}

// The names in QFETCH must match the columns added above, as they are looked up by string.
void TestGeometryHitTests::cases()
{
    QFETCH(QString, test);
    QFETCH(QPointF, point);
    QFETCH(Parts, parts);
    QFETCH(int, kind);
    QFETCH(double, textWidth);
    QFETCH(double, symbolSize);
    QFETCH(Ring, ring);
    QFETCH(bool, expected);

    // Many rows expect false, so a mistyped test name could pass unnoticed; the final branch fails
    // such a row before the comparison.
    bool actual = false;
    if (test == QLatin1String("hitGeometry"))
        actual = hitGeometry(point, parts, kind, textWidth, symbolSize);
    else if (test == QLatin1String("hitCoordinateList"))
        actual = hitCoordinateList(point, parts.first(), kind, textWidth, symbolSize);
    else if (test == QLatin1String("ringContains"))
        actual = ringContains(point, parts.first());
    else if (test == QLatin1String("geometryIntersectsRing"))
        actual = geometryIntersectsRing(parts, kind, ring);
    else if (test == QLatin1String("coordinateListIntersectsRing"))
        actual = coordinateListIntersectsRing(parts.first(), kind, ring);
    else if (test == QLatin1String("segmentsIntersect"))
        actual = segmentsIntersect(parts.first().at(0), parts.first().at(1), ring.at(0), ring.at(1));
    else
        QFAIL("unknown test");
    QCOMPARE(actual, expected);
}

// Needs no application object, because the functions under test take plain values and use no event
// loop.
QTEST_APPLESS_MAIN(TestGeometryHitTests)
#include "tst_geometryhittests.moc"
