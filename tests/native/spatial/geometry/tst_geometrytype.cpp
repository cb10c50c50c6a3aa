/*
 * Checks the rules that tie drawing tool names, numeric geometry codes and coordinate lists
 * together. Codes 0 to 5 mean none, point, text, line, curve and polygon, and the same numbers
 * drive the tool lookup, the names, the container table and the parser. Two tests are
 * table-driven: Qt Test runs the _data slot first, then calls the slot of the same name once per
 * row.
 */
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"

#include <QTest>
#include <limits>

using namespace tessary::spatial;

namespace {

QVariantList pair(const QVariant &x, const QVariant &y)
{
    return { x, y };
}

} // namespace

class TestGeometryType : public QObject
{
    Q_OBJECT
private slots:
    // areaControls also serves as a flag: 0 means the tool is not an area shape. Hence polygon has
    // kind 5 with 0 controls, while sector has kind 5 with 3.
    void toolKinds_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("areaControls");
        QTest::addColumn<bool>("constructedLine");

        QTest::newRow("point") << "point" << 1 << 0 << false;
        QTest::newRow("capital Point") << "Point" << 0 << 0 << false;
        QTest::newRow("pin-blue") << "pin-blue" << 1 << 0 << false;
        QTest::newRow("pin-red") << "pin-red" << 1 << 0 << false;
        QTest::newRow("droplet-blue") << "droplet-blue" << 1 << 0 << false;
        QTest::newRow("droplet-red") << "droplet-red" << 1 << 0 << false;
        QTest::newRow("text") << "text" << 2 << 0 << false;
        QTest::newRow("line") << "line" << 3 << 0 << false;
        QTest::newRow("corner-line") << "corner-line" << 3 << 0 << true;
        QTest::newRow("bezier") << "bezier" << 3 << 0 << true;
        QTest::newRow("nurbs") << "nurbs" << 3 << 0 << true;
        QTest::newRow("curve") << "curve" << 4 << 0 << false;
        QTest::newRow("polygon") << "polygon" << 5 << 0 << false;
        QTest::newRow("square") << "square" << 5 << 2 << false;
        QTest::newRow("rectangle") << "rectangle" << 5 << 2 << false;
        QTest::newRow("rectangle-3point") << "rectangle-3point" << 5 << 3 << false;
        QTest::newRow("regular-polygon") << "regular-polygon" << 5 << 2 << false;
        QTest::newRow("circle") << "circle" << 5 << 2 << false;
        QTest::newRow("ellipse") << "ellipse" << 5 << 2 << false;
        QTest::newRow("sector") << "sector" << 5 << 3 << false;
        QTest::newRow("empty") << "" << 0 << 0 << false;
        // Names are matched exactly, with no trimming or case folding: one blank after "line" is
        // enough to turn code 3 into 0.
        QTest::newRow("trailing blank") << "line " << 0 << 0 << false;
        QTest::newRow("upper CIRCLE") << "CIRCLE" << 0 << 0 << false;
    }

    void toolKinds()
    {
        QFETCH(QString, tool);
        QFETCH(int, kind);
        QFETCH(int, areaControls);
        QFETCH(bool, constructedLine);
        QCOMPARE(geometryTypeForTool(tool), kind);
        QCOMPARE(areaControlCount(tool), areaControls);
        // Derived from the count instead of having its own column, so the two functions are held
        // together: a tool is an area shape exactly when its control count is above 0.
        QCOMPARE(isAreaShapeTool(tool), areaControls > 0);
        QCOMPARE(isConstructedLineTool(tool), constructedLine);
    }

    void areaShapeToolOrder()
    {
        // Compared by position, so a changed order fails even if the same names come back.
        QCOMPARE(areaShapeTools(),
            QStringList({ QStringLiteral("square"), QStringLiteral("rectangle"), QStringLiteral("rectangle-3point"),
                QStringLiteral("regular-polygon"), QStringLiteral("circle"), QStringLiteral("ellipse"),
                QStringLiteral("sector") }));
    }

    void names()
    {
        const QStringList expected { QString(), QStringLiteral("point"), QStringLiteral("text"), QStringLiteral("line"),
            QStringLiteral("curve"), QStringLiteral("polygon") };
        for (int code = 0; code < expected.size(); ++code)
            QCOMPARE(geometryTypeName(code), expected.at(code));
        // Out-of-range codes on either side give the same empty name as code 0, so the name alone
        // cannot tell "none" from "unknown".
        QCOMPARE(geometryTypeName(6), QString());
        QCOMPARE(geometryTypeName(7), QString());
        QCOMPARE(geometryTypeName(-1), QString());
    }

    void acceptance()
    {
        // Rows are containers, columns candidates 0..6.
        const QList<QList<bool>> table {
            { false, false, false, false, false, false, false }, // 0 none
            { false, true, true, false, false, false, false }, // 1 point: points and texts
            { false, false, false, false, false, false, false }, // 2 text holds nothing, not even points
            { false, false, false, true, true, false, false }, // 3 line: lines and curves
            { false, false, false, false, false, false, false }, // 4 curve
            { false, false, false, false, false, true, false }, // 5 polygon
            { false, false, false, false, false, false, false }, // 6 unknown
        };
        // Loop counters are used as the codes themselves, so a row's or column's position in the
        // table carries its meaning. The relation is not symmetric: container 3 accepts candidate
        // 4, but container 4 refuses candidate 3.
        for (int container = 0; container < table.size(); ++container) {
            for (int candidate = 0; candidate < table.at(container).size(); ++candidate) {
                QVERIFY2(geometryTypeAccepts(container, candidate) == table.at(container).at(candidate),
                    qPrintable(QStringLiteral("container %1 candidate %2").arg(container).arg(candidate)));
            }
        }
    }

    void parse_data()
    {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<QPointF>>("points");

        // One valid pair is tried against every kind, so only the count rule can decide: point and
        // text take it, line, curve and polygon need more, and code 0 takes nothing.
        const QVariantList one { pair(116.4, 39.9) };
        const QList<QPointF> onePoint { QPointF(116.4, 39.9) };
        QTest::newRow("one pair, point") << one << 1 << true << onePoint;
        QTest::newRow("one pair, text") << one << 2 << true << onePoint;
        QTest::newRow("one pair, line") << one << 3 << false << QList<QPointF>();
        QTest::newRow("one pair, curve") << one << 4 << false << QList<QPointF>();
        QTest::newRow("one pair, polygon") << one << 5 << false << QList<QPointF>();
        QTest::newRow("one pair, kind 0") << one << 0 << false << QList<QPointF>();
        // A code beyond the known kinds follows the point rule: one pair passes here, two pairs
        // fail below.
        QTest::newRow("one pair, unknown kind 9 needs exactly one") << one << 9 << true << onePoint;

        const QVariantList two { pair(1, 2), pair(3, 4) };
        QTest::newRow("two pairs, point") << two << 1 << false << QList<QPointF>();
        QTest::newRow("two pairs, unknown kind 9") << two << 9 << false << QList<QPointF>();
        QTest::newRow("two pairs, line") << two << 3 << true << QList<QPointF> { QPointF(1, 2), QPointF(3, 4) };
        // Two positions make a line but not a polygon. Three do, and the ring may stay open: the
        // next row gets its three corners back with no closing point added.
        QTest::newRow("two pairs, polygon") << two << 5 << false << QList<QPointF>();
        QTest::newRow("open ring of three, polygon") << QVariantList { pair(0, 0), pair(1, 0), pair(1, 1) } << 5 << true
                                                     << QList<QPointF> { QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) };
        QTest::newRow("empty, point") << QVariantList() << 1 << false << QList<QPointF>();

        QTest::newRow("three numbers") << QVariantList { QVariantList { 1, 2, 3 } } << 1 << false << QList<QPointF>();
        QTest::newRow("one number") << QVariantList { QVariantList { 1 } } << 1 << false << QList<QPointF>();
        QTest::newRow("bare number item") << QVariantList { QVariant(1.0) } << 1 << false << QList<QPointF>();
        QTest::newRow("NaN") << QVariantList { pair(std::numeric_limits<double>::quiet_NaN(), 1) } << 1 << false
                             << QList<QPointF>();
        QTest::newRow("infinity") << QVariantList { pair(1, std::numeric_limits<double>::infinity()) } << 1 << false
                                  << QList<QPointF>();
        QTest::newRow("non-numeric text")
            << QVariantList { pair(QStringLiteral("abc"), 1) } << 1 << false << QList<QPointF>();
        // What counts is whether a value converts to a finite number, not its stored type, so the
        // strings "1.5" and "2" give the point (1.5, 2).
        QTest::newRow("numeric texts") << QVariantList { pair(QStringLiteral("1.5"), QStringLiteral("2")) } << 1 << true
                                       << QList<QPointF> { QPointF(1.5, 2) };
        // The fault comes last, after two readable pairs, so a parser that filled the output as it
        // went would leave partial points for parse() to catch.
        QTest::newRow("bad item after good ones")
            << QVariantList { pair(0, 0), pair(1, 0), pair(QStringLiteral("x"), 1) } << 5 << false << QList<QPointF>();
        QTest::newRow("no range limit") << QVariantList { pair(1000, -500) } << 1 << true
                                        << QList<QPointF> { QPointF(1000, -500) };
    }

    void parse()
    {
        QFETCH(QVariantList, list);
        QFETCH(int, kind);
        QFETCH(bool, ok);
        QFETCH(QList<QPointF>, points);

        // A value that no row produces makes changes visible: a failed parse must leave the
        // caller's list as it was, and a successful one must replace it, not append to it.
        const QList<QPointF> sentinel { QPointF(-7, -7) };
        QList<QPointF> out = sentinel;
        QCOMPARE(parseCoordinateList(list, kind, out), ok);
        QCOMPARE(out, ok ? points : sentinel);
        if (ok) {
            // The variant form reads back to the same points.
            QList<QPointF> again;
            QVERIFY(parseCoordinateList(coordinateListVariant(out), kind, again));
            QCOMPARE(again, out);
        }
    }

    void variantForm()
    {
        const QVariantList list = coordinateListVariant({ QPointF(116.25, 39.5), QPointF(-1, 2) });
        QCOMPARE(list.size(), 2);
        // QVariant equality converts between numeric types, so the list comparisons below would
        // accept integers too; the element type needs its own check.
        QCOMPARE(list.at(0).toList().at(0).metaType(), QMetaType::fromType<double>());
        QCOMPARE(list.at(0).toList(), QVariantList({ 116.25, 39.5 }));
        QCOMPARE(list.at(1).toList(), QVariantList({ -1.0, 2.0 }));
        QVERIFY(coordinateListVariant({}).isEmpty());
    }

    void bounds()
    {
        QVERIFY(pointBounds({}).isNull());
        // Neither input is the top-left corner: the smallest x comes from the second point and the
        // smallest y from the first, giving x 1 to 3 and y 4 to 8.
        QCOMPARE(pointBounds({ QPointF(3, 4), QPointF(1, 8) }), QRectF(QPointF(1, 4), QPointF(3, 8)));
        // A zero-size rectangle also counts as null in Qt, so the position is what separates a
        // single point from the empty input above.
        const QRectF single = pointBounds({ QPointF(2.5, -3) });
        QCOMPARE(single.topLeft(), QPointF(2.5, -3));
        QCOMPARE(single.size(), QSizeF(0, 0));
        QCOMPARE(
            pointBounds({ QPointF(5, 5), QPointF(-2, 7), QPointF(0, -1) }), QRectF(QPointF(-2, -1), QPointF(5, 7)));
    }
};

QTEST_GUILESS_MAIN(TestGeometryType)
#include "tst_geometrytype.moc"
