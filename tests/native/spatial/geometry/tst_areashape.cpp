// The area shape tools' outlines, built directly from clicked controls and
// measured in Web Mercator metres through PROJ (EPSG:3857): a square has
// equal sides and right angles there, a circle one radius, a sector starts at
// its centre and sweeps the side it was asked to; every refusal has its code.
#include "spatial/geometry/areashape.h"

#include <QTest>
#include <cmath>
#include <ogr_srs_api.h>

using namespace tessary::spatial;

namespace {

// Longitude/latitude to EPSG:3857 metres, by PROJ.
class Mercator
{
public:
    // EPSG:4326 is defined latitude first, and PROJ would honour that order. The traditional GIS
    // mapping on both systems makes x the longitude or easting and y the latitude or northing;
    // without it 118.78 would be taken as a latitude.
    Mercator()
    {
        m_source = OSRNewSpatialReference(nullptr);
        m_target = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(m_source, 4326);
        OSRImportFromEPSG(m_target, 3857);
        OSRSetAxisMappingStrategy(m_source, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(m_target, OAMS_TRADITIONAL_GIS_ORDER);
        m_transform = OCTNewCoordinateTransformation(m_source, m_target);
    }
    ~Mercator()
    {
        OCTDestroyCoordinateTransformation(m_transform);
        OSRDestroySpatialReference(m_source);
        OSRDestroySpatialReference(m_target);
    }
    // The three handles are raw and owned by this object, so a copy would destroy them a second
    // time in its destructor.
    Mercator(const Mercator &) = delete;
    Mercator &operator=(const Mercator &) = delete;

    QPointF operator()(const QPointF &lonLat) const
    {
        double x = lonLat.x(), y = lonLat.y();
        // A failed projection turns into NaN rather than stale degrees. Comparisons with NaN are
        // false, so the near() and less-than checks fed by such a point fail instead of passing by
        // chance.
        if (!OCTTransform(m_transform, 1, &x, &y, nullptr))
            return { qQNaN(), qQNaN() };
        return { x, y };
    }
    QList<QPointF> operator()(const QList<QPointF> &ring) const
    {
        QList<QPointF> out;
        for (const QPointF &point : ring)
            out.append((*this)(point));
        return out;
    }

private:
    OGRSpatialReferenceH m_source = nullptr;
    OGRSpatialReferenceH m_target = nullptr;
    OGRCoordinateTransformationH m_transform = nullptr;
};

QVariantList controls(std::initializer_list<QPointF> points)
{
    // Each point becomes a two-element list of its own. The explicit QVariant around it matters:
    // appending a bare QVariantList to a QVariantList joins the two, which would give a flat run
    // of numbers instead of pairs.
    QVariantList list;
    for (const QPointF &point : points)
        list.append(QVariant(QVariantList { point.x(), point.y() }));
    return list;
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double dot(const QPointF &a, const QPointF &b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// Shoelace area, positive for a counter-clockwise ring (x east, y north).
double signedArea(const QList<QPointF> &ring)
{
    double twice = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const QPointF &a = ring.at(i);
        // The index wraps so that the last vertex joins the first, because the rings leave out the
        // closing point. For the corners (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1, 0, so
        // twice is 2 and the area is 1.
        const QPointF &b = ring.at((i + 1) % ring.size());
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return twice / 2;
}

// The tolerance scales with the larger argument: at longitude 118.9 the default allows about
// 0.000012 degrees. It is useless against an expected zero, since 1e-12 is not near 0 by this
// rule, so checks for zero below use an absolute bound or one scaled by side lengths.
bool near(double a, double b, double relative = 1e-7)
{
    return std::abs(a - b) <= relative * std::max(std::abs(a), std::abs(b));
}

} // namespace

// Each private slot is run by Qt Test as a separate case, with refusals() repeated for every row
// of refusals_data(). The successful shapes go through build() and are then measured with the
// shared projection member, which holds no state that changes between cases.
class TestAreaShape : public QObject
{
    Q_OBJECT

    Mercator mercator;

    QList<QPointF> build(const QString &tool, const QVariantList &points, const QVariantMap &options = {})
    {
        // The ring and the error start with leftovers on purpose. constructArea() has to replace
        // the point, or the vertex counts come out one too high, and has to clear the error even
        // on success, or this helper returns an empty ring and the caller's size check fails.
        QList<QPointF> ring { QPointF(1, 1) };
        QString error = QStringLiteral("stale");
        if (!constructArea(tool, points, options, ring, error))
            qWarning("%s: %s", qPrintable(tool), qPrintable(error));
        return error.isEmpty() ? ring : QList<QPointF>();
    }

private slots:
    void squaresAndRectangles()
    {
        // Dragged north-west from Nanjing, wider than tall: the square takes
        // the longer side, towards the drag.
        const QPointF start(118.78, 32.06);
        // The drag is 0.08 degrees west, about 8.9 km in Mercator metres, but only some 5.3 km
        // north, so the width decides the side.
        const QList<QPointF> square = build(QStringLiteral("square"), controls({ start, { 118.70, 32.10 } }));
        QCOMPARE(square.size(), 4);
        QCOMPARE(square.first(), start);
        const QList<QPointF> m = mercator(square);
        const double side = distance(m.at(0), m.at(1));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(near(distance(m.at(i), m.at((i + 1) % 4)), side, 1e-6));
            // Neighbouring sides are at right angles when their dot product is zero. Dividing the
            // bound by side squared shows that it limits the cosine of the angle to 1e-6, whatever
            // the size of the square.
            QVERIFY(std::abs(dot(m.at((i + 1) % 4) - m.at(i), m.at((i + 2) % 4) - m.at((i + 1) % 4))) < side * side * 1e-6);
        }
        // Mercator x depends on longitude alone, so the difference in x is the dragged width,
        // whichever latitude is used.
        QVERIFY(near(side, mercator(start).x() - mercator({ 118.70, 32.06 }).x(), 1e-6));
        // Vertex 2 lies opposite the start, so it shows the direction in which the square was
        // grown: west and north.
        QVERIFY(m.at(2).x() < m.at(0).x() && m.at(2).y() > m.at(0).y());

        const QList<QPointF> rectangle = build(QStringLiteral("rectangle"), controls({ start, { 118.90, 31.95 } }));
        QCOMPARE(rectangle.size(), 4);
        QVERIFY(near(rectangle.at(2).x(), 118.90) && near(rectangle.at(2).y(), 31.95));
        // Pins the corner order: vertex 1 takes the longitude of the second control and the
        // latitude of the first, so the ring leaves the start along the parallel.
        QVERIFY(near(rectangle.at(1).x(), 118.90) && near(rectangle.at(1).y(), 32.06));

        // Three points: the first side as clicked, the height from the third
        // point's distance to it, at right angles in metres.
        const QList<QPointF> turned
            = build(QStringLiteral("rectangle-3point"), controls({ start, { 118.85, 32.09 }, { 118.80, 32.15 } }));
        QCOMPARE(turned.size(), 4);
        const QList<QPointF> t = mercator(turned);
        QVERIFY(near(turned.at(1).x(), 118.85) && near(turned.at(1).y(), 32.09));
        QVERIFY(std::abs(dot(t.at(1) - t.at(0), t.at(3) - t.at(0))) < 1e-6 * distance(t.at(0), t.at(1)) * distance(t.at(0), t.at(3)));
        QVERIFY(near(distance(t.at(0), t.at(1)), distance(t.at(3), t.at(2)), 1e-6));
        const QPointF side1 = t.at(1) - t.at(0);
        const QPointF third = mercator({ 118.80, 32.15 }) - t.at(0);
        // The cross product is the area of the parallelogram on the two vectors; divided by the
        // base it gives the distance of the third point from the line of the first side. With a
        // side of (4, 0) and a third point at (1, 3) it is 12 / 4 = 3, and how far along the side
        // the point lies makes no difference.
        const double height = std::abs(side1.x() * third.y() - side1.y() * third.x()) / std::hypot(side1.x(), side1.y());
        QVERIFY(near(distance(t.at(0), t.at(3)), height, 1e-6));
    }

    void roundShapes()
    {
        const QPointF centre(116.40, 39.90);
        const QPointF edge(116.45, 39.93);
        // The radius is a distance in the projected plane, not on the ground, because that is
        // where the circle is round.
        const double radius = distance(mercator(centre), mercator(edge));

        const QList<QPointF> circle = build(QStringLiteral("circle"), controls({ centre, edge }));
        QCOMPARE(circle.size(), 256);
        QVERIFY(near(circle.first().x(), edge.x(), 1e-9) && near(circle.first().y(), edge.y(), 1e-9));
        // Equal distances alone would also hold for vertices bunched on one part of the circle.
        // The area check that follows rules this out: n/2 times the radius squared times
        // sin(2π/n), with n = 256.
        for (const QPointF &point : mercator(circle))
            QVERIFY(near(distance(point, mercator(centre)), radius, 1e-6));
        // A regular 256-gon of that radius.
        QVERIFY(near(std::abs(signedArea(mercator(circle))), 128 * radius * radius * std::sin(2 * M_PI / 256), 1e-6));

        // 3 and 128 are the smallest and largest counts accepted; refusals_data() expects 2 and
        // 129 to be turned down.
        for (int sides : { 3, 7, 128 }) {
            const QList<QPointF> polygon = build(
                QStringLiteral("regular-polygon"), controls({ centre, edge }), { { QStringLiteral("sides"), sides } });
            QCOMPARE(polygon.size(), sides);
            const QList<QPointF> m = mercator(polygon);
            for (int i = 0; i < sides; ++i) {
                QVERIFY(near(distance(m.at(i), mercator(centre)), radius, 1e-6));
                // The chord between neighbours of a regular polygon is 2r·sin(π/n), so a triangle
                // has sides of about 1.732 radii. Together with the equal radii this fixes an even
                // spacing.
                QVERIFY(near(distance(m.at(i), m.at((i + 1) % sides)), 2 * radius * std::sin(M_PI / sides), 1e-6));
            }
        }
        // Without the option the polygon has six sides.
        QCOMPARE(build(QStringLiteral("regular-polygon"), controls({ centre, edge })).size(), 6);

        // The ellipse fills the dragged box.
        const QList<QPointF> ellipse = build(QStringLiteral("ellipse"), controls({ centre, edge }));
        QCOMPARE(ellipse.size(), 256);
        // The extremes start inside out, so the first vertex replaces all four.
        double west = 180, east = -180, south = 90, north = -90;
        for (const QPointF &point : ellipse) {
            west = std::min(west, point.x());
            east = std::max(east, point.x());
            south = std::min(south, point.y());
            north = std::max(north, point.y());
        }
        QVERIFY(near(west, centre.x(), 1e-9) && near(east, edge.x(), 1e-9));
        QVERIFY(near(south, centre.y(), 1e-7) && near(north, edge.y(), 1e-7));
    }

    void sectors()
    {
        // From east round to north: a quarter turn one way, three quarters
        // the other.
        const QPointF centre(121.47, 31.23);
        // The second control sets both the radius and the start of the arc. The third lies farther
        // out, 0.07 degrees against 0.05, and gives only the direction in which the arc ends.
        const QVariantList points = controls({ centre, { 121.52, 31.23 }, { 121.47, 31.30 } });
        const double radius = distance(mercator(centre), mercator({ 121.52, 31.23 }));
        const QList<QPointF> clockwise = build(QStringLiteral("sector"), points);
        const QList<QPointF> counter
            = build(QStringLiteral("sector"), points, { { QStringLiteral("clockwise"), false } });
        for (const QList<QPointF> &ring : { clockwise, counter }) {
            QVERIFY(!ring.isEmpty());
            QCOMPARE(ring.first(), centre);
            QVERIFY(near(ring.at(1).x(), 121.52, 1e-9) && near(ring.at(1).y(), 31.23, 1e-9));
            const QList<QPointF> m = mercator(ring);
            // Starts at 1 because vertex 0 is the centre itself, at distance zero.
            for (qsizetype i = 1; i < m.size(); ++i)
                QVERIFY(near(distance(m.at(i), m.first()), radius, 1e-6));
            // The arc ends on the ray towards the third control.
            QVERIFY(std::abs(ring.last().x() - centre.x()) < 1e-9 && ring.last().y() > centre.y());
        }
        const double quarter = M_PI * radius * radius / 4;
        // The default turns clockwise on the map: east, south, west, north.
        QVERIFY(near(std::abs(signedArea(mercator(clockwise))), 3 * quarter, 1e-3));
        QVERIFY(signedArea(mercator(clockwise)) < 0);
        QVERIFY(near(std::abs(signedArea(mercator(counter))), quarter, 1e-3));
        QVERIFY(signedArea(mercator(counter)) > 0);
        // The arc keeps the circle's 256 steps to a full turn: three quarters take 192 and one
        // quarter 64. The other two vertices are the centre and the start of the arc.
        QCOMPARE(clockwise.size(), 2 + 192);
        QCOMPARE(counter.size(), 2 + 64);
    }

    // The east edge of the map is 180, not the -180 it wraps to.
    void eastEdge()
    {
        // Vertices 1 and 2 carry the longitude of the second control. Were it wrapped to -180, the
        // rectangle would span 350 degrees instead of 10.
        const QList<QPointF> ring = build(QStringLiteral("rectangle"), controls({ { 170, 10 }, { 180, 20 } }));
        QCOMPARE(ring.size(), 4);
        QCOMPARE(ring.at(1).x(), 180.0);
        QCOMPARE(ring.at(2).x(), 180.0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantList>("points");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("error");
        // Both lists are sound controls, so in the rows that use them the tool, the count or the
        // options are the cause of the refusal.
        const QVariantList two = controls({ { 10, 10 }, { 11, 11 } });
        const QVariantList three = controls({ { 10, 10 }, { 11, 11 }, { 10, 12 } });
        QTest::newRow("no such tool") << QStringLiteral("star") << two << QVariantMap() << "invalid_area_control_count";
        QTest::newRow("polygon is no shape") << QStringLiteral("polygon") << three << QVariantMap()
                                             << "invalid_area_control_count";
        QTest::newRow("square of three") << QStringLiteral("square") << three << QVariantMap()
                                         << "invalid_area_control_count";
        QTest::newRow("sector of two") << QStringLiteral("sector") << two << QVariantMap()
                                       << "invalid_area_control_count";
        // Two values just outside the range, a fraction, and a number given as text, which is
        // refused although it reads as a valid count.
        for (const QVariant &sides : { QVariant(2), QVariant(129), QVariant(6.5), QVariant(QStringLiteral("6")) }) {
            QTest::newRow(qPrintable(QStringLiteral("sides ") + sides.toString()))
                << QStringLiteral("regular-polygon") << two << QVariantMap { { QStringLiteral("sides"), sides } }
                << "invalid_polygon_sides";
        }
        // The value 6 would suit a regular polygon; it is refused because a circle takes no such
        // option.
        QTest::newRow("sides of a circle") << QStringLiteral("circle") << two
                                           << QVariantMap { { QStringLiteral("sides"), 6 } } << "invalid_shape_options";
        QTest::newRow("clockwise as text") << QStringLiteral("sector") << three
                                           << QVariantMap { { QStringLiteral("clockwise"), QStringLiteral("true") } }
                                           << "invalid_shape_options";
        QTest::newRow("unknown option") << QStringLiteral("square") << two
                                        << QVariantMap { { QStringLiteral("size"), 1 } } << "invalid_shape_options";
        // Web Mercator ends near 85.0511 degrees, so 85.06 is only just outside.
        QTest::newRow("latitude past the map") << QStringLiteral("square") << controls({ { 10, 85.06 }, { 11, 84 } })
                                               << QVariantMap() << "invalid_area_coordinate";
        QTest::newRow("longitude past 180") << QStringLiteral("circle") << controls({ { 180.5, 0 }, { 179, 0 } })
                                            << QVariantMap() << "invalid_area_coordinate";
        QTest::newRow("not a number") << QStringLiteral("circle")
                                      << QVariantList { QVariantList { qQNaN(), 0 }, QVariantList { 1, 1 } }
                                      << QVariantMap() << "invalid_area_coordinate";
        // This row and the next are built by hand, since controls() can only produce pairs of
        // doubles.
        QTest::newRow("text for a number") << QStringLiteral("circle")
                                           << QVariantList { QVariantList { QStringLiteral("1"), 0 },
                                                  QVariantList { 1, 1 } }
                                           << QVariantMap() << "invalid_area_coordinate";
        QTest::newRow("three numbers") << QStringLiteral("circle")
                                       << QVariantList { QVariantList { 1, 0, 0 }, QVariantList { 1, 1 } }
                                       << QVariantMap() << "invalid_area_coordinate";
        QTest::newRow("across the date line") << QStringLiteral("rectangle")
                                              << controls({ { 170, 10 }, { -170, 20 } }) << QVariantMap()
                                              << "area_crosses_dateline";
        QTest::newRow("flat rectangle") << QStringLiteral("rectangle") << controls({ { 10, 10 }, { 12, 10 } })
                                        << QVariantMap() << "degenerate_area";
        QTest::newRow("one point circle") << QStringLiteral("circle") << controls({ { 10, 10 }, { 10, 10 } })
                                          << QVariantMap() << "degenerate_area";
        QTest::newRow("three points in a row")
            << QStringLiteral("rectangle-3point") << controls({ { 10, 10 }, { 10, 11 }, { 10, 12 } }) << QVariantMap()
            << "degenerate_area";
        // The second and third controls both lie due east of the centre, so the arc would end in
        // the direction where it starts.
        QTest::newRow("sector without a sweep")
            << QStringLiteral("sector") << controls({ { 10, 10 }, { 11, 10 }, { 12, 10 } }) << QVariantMap()
            << "degenerate_area";
        // Both controls are on the map, but the circle is not. In units of the earth's radius the
        // centre has y of about 2.95 and the radius is about 0.51, so the top reaches 3.46, past
        // the map's edge at π.
        QTest::newRow("circle over the pole's edge")
            << QStringLiteral("circle") << controls({ { 0, 84 }, { 0, 80 } }) << QVariantMap() << "area_outside_mercator";
    }
    void refusals()
    {
        QFETCH(QString, tool);
        QFETCH(QVariantList, points);
        QFETCH(QVariantMap, options);
        QFETCH(QString, error);
        // Leftovers again: a refusal must empty the ring as well as set the code, so that a caller
        // cannot go on with an earlier outline.
        QList<QPointF> ring { QPointF(1, 2) };
        QString code = QStringLiteral("stale");
        QVERIFY(!constructArea(tool, points, options, ring, code));
        QCOMPARE(code, error);
        QVERIFY(ring.isEmpty());
    }
};

QTEST_MAIN(TestAreaShape)
#include "tst_areashape.moc"
