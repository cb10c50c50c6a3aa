/*
 * Drives a DrawingSession through its public calls and checks the stored points, the curve options
 * and the number of changed signals. Each test starts from a new session, and only the one about
 * pixel distance needs a canvas to convert between pixels and coordinates. Signal counts add up
 * within a test until the spy is cleared, so an added or moved call shifts the later expected
 * counts.
 */
#include "maps/canvas/mapcanvas.h"
#include "spatial/drawing/drawingsession.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace tessary::spatial;

namespace {

// Size and camera are both set before the canvas is handed out, because pixel conversions depend
// on them.
std::unique_ptr<MapCanvas> makeCanvas()
{
    auto canvas = std::make_unique<MapCanvas>();
    canvas->setSize({ 800, 600 });
    canvas->setCamera({ { QStringLiteral("longitude"), 116.0 }, { QStringLiteral("latitude"), 40.0 },
        { QStringLiteral("zoom"), 10.0 } });
    return canvas;
}

QVariantList pair(double x, double y)
{
    return { x, y };
}

// Indexes 0 and 1 are read without a size check, so each stored coordinate must hold at least two
// values.
QList<QPointF> pointsOf(const DrawingSession &session)
{
    QList<QPointF> points;
    for (const QVariant &value : session.coordinates()) {
        const QVariantList list = value.toList();
        points.append({ list[0].toDouble(), list[1].toDouble() });
    }
    return points;
}

} // namespace

// The points being drawn: the minimum distance in pixels, insertion and
// removal with the curve options kept in step, continuing a feature, and
// assignment of the coordinates.
class TestDrawingSession : public QObject
{
    Q_OBJECT

private slots:
    void minimumDistance();
    void insertAndRemove();
    void curveOptionsFollowThePoints();
    void continueFrom();
    void clearAndAssign();
};

void TestDrawingSession::minimumDistance()
{
    const auto canvas = makeCanvas();
    DrawingSession session;
    QSignalSpy changed(&session, &DrawingSession::changed);
    // Taking the start from pixel (100, 100) lets the distances below be read directly as pixels.
    const QPointF start = canvas->coordinateAt({ 100, 100 });
    session.appendCoordinate(canvas.get(), start);
    // The same point again is 0 pixels away, so only the explicit minimum of 0.0 lets it in.
    session.appendCoordinate(canvas.get(), start, 0.0);
    QCOMPARE(session.count(), 2);
    QCOMPARE(changed.count(), 2);

    // 2.9 pixels is dropped with the default 3, 3 pixels is appended.
    session.appendAt(canvas.get(), 102.9, 100);
    QCOMPARE(session.count(), 2);
    session.appendAt(canvas.get(), 103.0, 100);
    QCOMPARE(session.count(), 3);
    QCOMPARE(changed.count(), 3);
    // Projecting the stored point back shows that the pointer position itself was kept; the
    // tolerance covers rounding in the round trip.
    const QPointF last = canvas->positionForCoordinate(pointsOf(session).last());
    QVERIFY(std::abs(last.x() - 103.0) < 1e-6 && std::abs(last.y() - 100.0) < 1e-6);

    // A null canvas or a NaN position adds nothing.
    session.appendAt(nullptr, 300, 300);
    session.appendAt(canvas.get(), qQNaN(), 300);
    QCOMPARE(session.count(), 3);
}

void TestDrawingSession::insertAndRemove()
{
    DrawingSession session;
    QCOMPARE(session.insert(0, pair(1, 2)), 0);
    QCOMPARE(session.insert(1, pair(3, 4)), 1);
    // An index equal to the count appends, and numeric text is converted, so "5" is stored as 5.
    QCOMPARE(session.insert(session.count(), { u"5"_qs, 6 }), 2);
    QCOMPARE(session.insert(session.count() + 1, pair(7, 8)), -1);
    QCOMPARE(session.insert(-1, pair(7, 8)), -1);
    // Too few values, text that is no number and infinity each give -1 and leave the points
    // untouched.
    QCOMPARE(session.insert(0, { 1 }), -1);
    QCOMPARE(session.insert(0, { 1, u"x"_qs }), -1);
    QCOMPARE(session.insert(0, { 1, qInf() }), -1);
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 1, 2 }, { 3, 4 }, { 5, 6 } }));

    QSignalSpy changed(&session, &DrawingSession::changed);
    // With three points the valid indexes are 0 to 2, so both calls are ignored without a signal.
    session.remove(3);
    session.remove(-1);
    QCOMPARE(changed.count(), 0);
    session.remove(1);
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 1, 2 }, { 5, 6 } }));
    session.moveCoordinate(0, { 9, 9 });
    // Two points remain, so index 2 is out of range; the NaN move after it is refused too. The two
    // signals counted below come from remove(1) and the first move.
    session.moveCoordinate(2, { 9, 9 });
    session.moveCoordinate(1, { qQNaN(), 1 });
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 9, 9 }, { 5, 6 } }));
    QCOMPARE(changed.count(), 2);
}

void TestDrawingSession::curveOptionsFollowThePoints()
{
    DrawingSession session;
    // Four points fit the options set next: four weights, and 4 + 3 + 1 = 8 knots for degree 3.
    session.setCoordinates({ pair(0, 0), pair(1, 1), pair(2, 0), pair(3, 1) });
    session.setCurveOptions({ { u"weights"_qs, QVariantList { 1, 2, 3, 4 } },
        { u"knots"_qs, QVariantList { 0, 0, 0, 0, 1, 1, 1, 1 } }, { u"degree"_qs, 3 }, { u"other"_qs, u"kept"_qs } });
    // Removing point 1 takes the weight 2 with it and drops the knots. Three points carry at most
    // degree 2, so the degree falls from 3; unrelated keys survive.
    session.remove(1);
    QVariantMap options = session.curveOptions();
    QCOMPARE(options.value(u"weights"_qs).toList(), QVariantList({ 1, 3, 4 }));
    QVERIFY(!options.contains(u"knots"_qs));
    QCOMPARE(options.value(u"degree"_qs).toInt(), 2);
    QCOMPARE(options.value(u"other"_qs), QVariant(u"kept"_qs));
    // The new point gets weight 1.0 at its own index. The degree stays at 2 although four points
    // could carry 3 again.
    QCOMPARE(session.insert(0, pair(-1, 0)), 0);
    options = session.curveOptions();
    QCOMPARE(options.value(u"weights"_qs).toList(), QVariantList({ 1.0, 1, 3, 4 }));
    QCOMPARE(options.value(u"degree"_qs).toInt(), 2);

    // Weights out of step stay as they are; the knots go all the same.
    session.setCurveOptions({ { u"weights"_qs, QVariantList { 1, 1, 1, 1, 1, 1 } },
        { u"knots"_qs, QVariantList { 0, 1 } }, { u"degree"_qs, u"x"_qs } });
    // The session holds four points here against six weights.
    session.insert(0, pair(-2, 0));
    options = session.curveOptions();
    QCOMPARE(options.value(u"weights"_qs).toList().size(), 6);
    QVERIFY(!options.contains(u"knots"_qs));
    // A degree that is no number ends up as 1.
    QCOMPARE(options.value(u"degree"_qs).toInt(), 1);
}

void TestDrawingSession::continueFrom()
{
    DrawingSession session;
    QSignalSpy changed(&session, &DrawingSession::changed);
    session.setCoordinates({ pair(1, 0), pair(2, 0), pair(3, 0) });
    session.setCurveOptions(
        { { u"knots"_qs, QVariantList { 0, 0, 1, 1 } }, { u"weights"_qs, QVariantList { 1, 2, 3 } } });
    changed.clear();
    // Picking the first point reverses the order, so that it becomes the last. Weights are
    // reversed as well, while the knots are also mirrored in value: reversal alone would turn 0,
    // 0, 1, 1 into 1, 1, 0, 0.
    session.continueFrom(u"bezier"_qs, 0);
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 3, 0 }, { 2, 0 }, { 1, 0 } }));
    QCOMPARE(session.curveOptions().value(u"knots"_qs).toList(), QVariantList({ 0.0, 0.0, 1.0, 1.0 }));
    QCOMPARE(session.curveOptions().value(u"weights"_qs).toList(), QVariantList({ 3, 2, 1 }));
    QCOMPARE(changed.count(), 1);

    // Index 2 is already the end of the line, a point has nothing to continue, and index 3 is past
    // the three vertices, so no signal follows.
    session.continueFrom(u"line"_qs, 2);
    session.continueFrom(u"point"_qs, 0);
    session.continueFrom(u"polygon"_qs, 3);
    QCOMPARE(changed.count(), 1);

    session.setCoordinates({ pair(0, 0), pair(1, 0), pair(2, 0), pair(3, 0) });
    changed.clear();
    // A polygon is rotated until the picked vertex is last: index 1 of 0, 1, 2, 3 gives 2, 3, 0,
    // 1.
    session.continueFrom(u"polygon"_qs, 1);
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 2, 0 }, { 3, 0 }, { 0, 0 }, { 1, 0 } }));
    // The picked vertex is already last, so the order stays, yet this call still counts as the
    // second signal.
    session.continueFrom(u"polygon"_qs, 3);
    QCOMPARE(pointsOf(session), QList<QPointF>({ { 2, 0 }, { 3, 0 }, { 0, 0 }, { 1, 0 } }));
    QCOMPARE(changed.count(), 2);
}

void TestDrawingSession::clearAndAssign()
{
    DrawingSession session;
    QSignalSpy changed(&session, &DrawingSession::changed);
    session.clear();
    QCOMPARE(changed.count(), 0);
    session.setCurveOptions({ { u"degree"_qs, 2 } });
    session.setCurveOptions({ { u"degree"_qs, 2 } });
    QCOMPARE(changed.count(), 1);
    // There are no points here, but the curve options alone make clearing a change.
    session.clear();
    QCOMPARE(changed.count(), 2);
    QVERIFY(session.curveOptions().isEmpty());

    session.setCoordinates({ pair(1, 2), pair(3, 4) });
    QCOMPARE(changed.count(), 3);
    // One unreadable pair rejects the whole list, so the earlier points stay.
    session.setCoordinates({ pair(1, 2), QVariantList { 3, u"x"_qs } });
    // A difference of 1e-15 counts as equal and gives no signal, whereas the 0.001 further down
    // does.
    session.setCoordinates({ pair(1, 2 + 1e-15), pair(3, 4) });
    QCOMPARE(changed.count(), 3);
    QCOMPARE(session.count(), 2);
    session.setCoordinates({ pair(1, 2.001), pair(3, 4) });
    QCOMPARE(changed.count(), 4);
}

QTEST_MAIN(TestDrawingSession)
#include "tst_drawingsession.moc"
