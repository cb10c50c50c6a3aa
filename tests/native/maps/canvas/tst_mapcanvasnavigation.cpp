/*
 * Checks how a map canvas answers keys, wheel, double clicks and drags by comparing its camera
 * before and after. Every test builds its own window and canvas, sets a known camera and then
 * sends the input, so no state passes from one test to the next. Results are read as zoom level,
 * as world centre, or as the coordinate under a fixed pixel, which must not change while the map
 * zooms about it or is dragged by it. Animated results are polled with long limits. Where nothing
 * may happen, the test waits a fixed time and then looks.
 */
#include "canvaswindow.h"
#include "maps/canvas/mapcursors.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

// Dragging with a throw, zoom steps by wheel, double click and keys, and
// arrow-key panning, driven by synthetic input in a real window.
class TestMapCanvasNavigation : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the property is set before any canvas in these tests is
    // created.
    void initTestCase() { qApp->setProperty("offlineMaps", true); }
    void arrowKeys_data();
    void arrowKeys();
    void zoomKeys_data();
    void zoomKeys();
    void zoomBy_data();
    void zoomBy();
    void wheelKeepsPointUnderPointer();
    void wheelNotches_data();
    void wheelNotches();
    void wheelIgnored_data();
    void wheelIgnored();
    void doubleClick_data();
    void doubleClick();
    void dragFollowsPointer();
    void restBeforeReleaseStops();
    void flickThrows();
    void middleButtonNeverThrows();
    void otherButtonDuringDrag();
    void panFromOverlay();
    void ungrabStops();
};

namespace {

// The canvas centre in pixels of the current zoom.
QPointF centerPixels(const MapCanvas *canvas)
{
    // World coordinates are scaled by 256 pixels times two to the zoom. At zoom 6 that is 64 * 256
    // = 16384, so a move of 120 pixels shifts worldCenter by only about 0.0073.
    return canvas->worldCenter() * (std::exp2(canvas->zoomLevel()) * 256.0);
}

// Presses at the start point and moves on by one step after each wait, but leaves the button down:
// the caller must release it, and decides by its timing whether the map can be thrown. The pointer
// ends at from + steps * step, e.g. (400, 300) with four steps of (-25, 10) ends at (300, 340),
// and the release belongs there.
void drag(QWindow *window, Qt::MouseButton button, QPoint from, QPoint step, int steps, int intervalMs)
{
    QTest::mousePress(window, button, {}, from);
    QPoint at = from;
    for (int i = 0; i < steps; ++i) {
        QTest::qWait(intervalMs);
        at += step;
        QTest::mouseMove(window, at);
    }
}

} // namespace

// The expected movement is in screen direction, with y growing to the south, so north is negative.
// Keys are carried as int and cast back to Qt::Key in the test.
void TestMapCanvasNavigation::arrowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QPointF>("movement"); // of the centre, in pixels
    QTest::newRow("left moves west") << int(Qt::Key_Left) << QPointF(-120, 0);
    QTest::newRow("right moves east") << int(Qt::Key_Right) << QPointF(120, 0);
    QTest::newRow("up moves north") << int(Qt::Key_Up) << QPointF(0, -120);
    QTest::newRow("down moves south") << int(Qt::Key_Down) << QPointF(0, 120);
}

// The centre is read right after the key, without polling, and exactly one camera change is
// expected: the pan is a single jump and not an animation. The zoom must stay as it was, since
// centerPixels only gives comparable values at one zoom.
void TestMapCanvasNavigation::arrowKeys()
{
    QFETCH(int, key);
    QFETCH(QPointF, movement);
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 6));
    const QPointF before = centerPixels(view.canvas);
    // The spies are created after setCamera, so that placing the camera is not counted.
    QSignalSpy started(view.canvas, &MapCanvas::navigationStarted);
    QSignalSpy changed(view.canvas, &MapCanvas::cameraChanged);
    QTest::keyClick(&view.window, Qt::Key(key));
    QCOMPARE(started.count(), 1);
    QCOMPARE(changed.count(), 1);
    TESSARY_COMPARE_POINT(centerPixels(view.canvas) - before, movement, 1e-6);
    QCOMPARE(view.canvas->zoomLevel(), 6.0);
}

// At the lower limit the world is just as high as the view: log2(600 / 256) is about 1.229, and
// 256 pixels times two to that power is 600 again.
void TestMapCanvasNavigation::zoomKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("startZoom");
    QTest::addColumn<double>("endZoom");
    QTest::newRow("plus") << int(Qt::Key_Plus) << 6.0 << 7.0;
    QTest::newRow("equal") << int(Qt::Key_Equal) << 6.0 << 7.0;
    QTest::newRow("minus") << int(Qt::Key_Minus) << 6.0 << 5.0;
    QTest::newRow("plus at the maximum") << int(Qt::Key_Plus) << 24.0 << 24.0;
    // A 600-pixel-high view cannot go below log2(600 / 256).
    QTest::newRow("minus at the minimum") << int(Qt::Key_Minus) << 1.0 << std::log2(600.0 / 256.0);
    QTest::newRow("fractional zoom steps a whole level") << int(Qt::Key_Plus) << 6.3 << 7.3;
}

void TestMapCanvasNavigation::zoomKeys()
{
    QFETCH(int, key);
    QFETCH(double, startZoom);
    QFETCH(double, endZoom);
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, startZoom));
    // The reference is read back from the canvas after the camera was set, not taken from the
    // numbers given to it, so it also holds for the row that starts at the zoom limit.
    const QPointF centre = view.canvas->coordinateAt({ 400, 300 });
    QTest::keyClick(&view.window, Qt::Key(key));
    QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), endZoom, 10000);
    // Keys zoom about the middle of the view.
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt({ 400, 300 }), centre, 1e-9);
}

// All rows start at zoom 7. Only the sign of the argument counts, not its size: 3.0 and 0.25 both
// end at 8, and -7.0 ends at 6. Zero and values that are not finite leave the zoom alone.
void TestMapCanvasNavigation::zoomBy_data()
{
    QTest::addColumn<double>("steps");
    QTest::addColumn<double>("endZoom");
    QTest::newRow("three steps zoom one level") << 3.0 << 8.0;
    QTest::newRow("a fraction zooms one level") << 0.25 << 8.0;
    QTest::newRow("negative") << -7.0 << 6.0;
    QTest::newRow("zero does nothing") << 0.0 << 7.0;
    QTest::newRow("NaN does nothing") << qQNaN() << 7.0;
    QTest::newRow("infinity does nothing") << qInf() << 7.0;
}

void TestMapCanvasNavigation::zoomBy()
{
    QFETCH(double, steps);
    QFETCH(double, endZoom);
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 7));
    QSignalSpy changed(view.canvas, &MapCanvas::cameraChanged);
    view.canvas->zoomBy(steps);
    // An end zoom equal to the start marks the rows where nothing may happen. Polling would
    // succeed at once there and miss a late step, so those rows go on to a fixed wait, which is
    // longer than the 240 ms a step animates.
    if (endZoom != 7.0) {
        QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), endZoom, 10000);
        return;
    }
    // Nothing starts, not even later.
    QTest::qWait(400);
    QCOMPARE(view.canvas->zoomLevel(), endZoom);
    // The zoom alone would not show a camera that moved and came back; the count does.
    QCOMPARE(changed.count(), 0);
}

// The pointer is well away from the middle of the view, so a zoom about the middle would shift the
// coordinate under it and fail.
void TestMapCanvasNavigation::wheelKeepsPointUnderPointer()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 6));
    const QPointF pointer(150, 420);
    const QPointF under = view.canvas->coordinateAt(pointer);
    QSignalSpy started(view.canvas, &MapCanvas::navigationStarted);
    // Collects the coordinate under the pointer at every camera change, so the frames within the
    // animation are checked as well as its end.
    QList<QPointF> during;
    QObject::connect(view.canvas, &MapCanvas::cameraChanged, view.canvas,
        [&]() { during.append(view.canvas->coordinateAt(pointer)); });
    view.wheel(pointer, { 0, 120 });
    // The whole step reports one start of navigation, although the camera changes several times
    // during it.
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), 7.0, 10000);
    // At least two changes are needed to show that the zoom was animated; with a single jump the
    // loop below would say nothing about the frames between.
    QVERIFY(during.size() >= 2);
    for (const QPointF &p : std::as_const(during))
        TESSARY_COMPARE_POINT(p, under, 1e-9);

    // Wheeling down zooms out about the same point.
    view.wheel(pointer, { 0, -120 });
    QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), 6.0, 10000);
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt(pointer), under, 1e-9);
}

// Two notches are sent in each row, from zoom 6. After 100 ms the second is swallowed, leaving 7.
// After 230 ms the first step has about 10 ms of its 240 left: the second notch completes it at 7
// and goes on to 8. After 300 ms the first step is over, and the second is an ordinary one from 7
// to 8.
void TestMapCanvasNavigation::wheelNotches_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<double>("endZoom");
    QTest::newRow("100 ms apart: one level") << 100 << 7.0;
    QTest::newRow("230 ms apart: the second finishes the first") << 230 << 8.0;
    QTest::newRow("300 ms apart: two steps") << 300 << 8.0;
}

void TestMapCanvasNavigation::wheelNotches()
{
    QFETCH(int, intervalMs);
    QFETCH(double, endZoom);
    // A notch in the first 224 ms of a step's animation is swallowed; a later
    // one finishes the step and takes the next. On a loaded machine the wait
    // between the notches can outlast that window, and the row then says
    // nothing: it is run again (the longer rows only get longer).
    constexpr qint64 kSwallowedWithinMs = 224;
    // Each attempt gets a new window, so an animation left from a discarded attempt cannot affect
    // the next.
    for (int attempt = 0;; ++attempt) {
        CanvasWindow view;
        view.canvas->setCamera(view.camera(100, 30, 6));
        // Started before the first notch and read after the second, the timer never shows less
        // than the true gap. A reading below the limit therefore proves that the second notch came
        // in time.
        QElapsedTimer apart;
        apart.start();
        view.wheel({ 400, 300 }, { 0, 120 });
        QTest::qWait(intervalMs);
        view.wheel({ 400, 300 }, { 0, 120 });
        // Only the row that expects a swallowed notch can be spoiled by a late one.
        if (endZoom == 7.0 && apart.elapsed() >= kSwallowedWithinMs) {
            // Attempts 0 to 9 may be repeated; if the eleventh is late too, the test fails instead
            // of looping for ever.
            QVERIFY2(attempt < 10, "the notches never came within the swallowing window");
            continue;
        }
        // The step animates for 240 ms; the last one ends exactly on its level.
        QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), endZoom, 10000);
        // A swallowed notch stays swallowed: no step follows later.
        QTest::qWait(600);
        QCOMPARE(view.canvas->zoomLevel(), endZoom);
        return;
    }
}

// The first two rows must leave the zoom at 6. The last is a counter-example that does zoom: its
// two deltas have opposite signs, so the direction shows which was used, and a pixel delta of only
// -3 still takes a whole level, from 6 to 5.
void TestMapCanvasNavigation::wheelIgnored_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<QPoint>("pixelDelta");
    QTest::addColumn<int>("phase");
    QTest::addColumn<double>("endZoom");
    QTest::newRow("no vertical movement") << QPoint(120, 0) << QPoint() << int(Qt::NoScrollPhase) << 6.0;
    QTest::newRow("momentum after the fingers left")
        << QPoint(0, 120) << QPoint(0, 40) << int(Qt::ScrollMomentum) << 6.0;
    // Pixel deltas win over angle deltas: this one zooms out.
    QTest::newRow("pixel delta first") << QPoint(0, 120) << QPoint(0, -3) << int(Qt::ScrollUpdate) << 5.0;
}

void TestMapCanvasNavigation::wheelIgnored()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(QPoint, pixelDelta);
    QFETCH(int, phase);
    QFETCH(double, endZoom);
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 6));
    view.wheel({ 400, 300 }, angleDelta, pixelDelta, Qt::ScrollPhase(phase));
    // As in zoomBy, an unchanged end zoom selects the fixed wait instead of polling.
    if (endZoom != 6.0) {
        QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), endZoom, 10000);
        return;
    }
    // Nothing starts, not even later.
    QTest::qWait(400);
    QCOMPARE(view.canvas->zoomLevel(), endZoom);
}

void TestMapCanvasNavigation::doubleClick_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("endZoom");
    QTest::newRow("zooms in") << int(Qt::NoModifier) << 9.0;
    QTest::newRow("with Shift zooms out") << int(Qt::ShiftModifier) << 7.0;
}

void TestMapCanvasNavigation::doubleClick()
{
    QFETCH(int, modifiers);
    QFETCH(double, endZoom);
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    // Off the middle of the view on purpose: at (400, 300) a zoom about the pointer and one about
    // the middle would look the same.
    const QPoint at(600, 150);
    const QPointF under = view.canvas->coordinateAt(at);
    QTest::mouseDClick(&view.window, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
    QTRY_COMPARE_WITH_TIMEOUT(view.canvas->zoomLevel(), endZoom, 10000);
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt(at), under, 1e-9);
    // The presses that make up the double click must not leave a drag open.
    QVERIFY(!view.canvas->isDragging());
}

// The coordinate grabbed at (400, 300) must be under the pointer at (300, 340), where four steps
// of (-25, 10) end. draggingChanged is expected once when the drag begins and once more at the
// release.
void TestMapCanvasNavigation::dragFollowsPointer()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    const QPointF under = view.canvas->coordinateAt({ 400, 300 });
    QSignalSpy dragging(view.canvas, &MapCanvas::draggingChanged);
    QSignalSpy started(view.canvas, &MapCanvas::navigationStarted);
    drag(&view.window, Qt::LeftButton, { 400, 300 }, { -25, 10 }, 4, 20);
    QVERIFY(view.canvas->isDragging());
    QCOMPARE(dragging.count(), 1);
    QCOMPARE(started.count(), 1);
    // The cursor is identified by its hot spot, which differs between the two hands.
    QCOMPARE(view.canvas->cursor().hotSpot(), QPoint(16, 16)); // closed hand
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt({ 300, 340 }), under, 1e-9);
    // Longer than the 100 ms after which a release counts as a rest, so no throw starts here.
    QTest::qWait(150);
    QTest::mouseRelease(&view.window, Qt::LeftButton, {}, { 300, 340 });
    QVERIFY(!view.canvas->isDragging());
    QCOMPARE(dragging.count(), 2);
    QCOMPARE(view.canvas->cursor().hotSpot(), QPoint(15, 10)); // open hand
}

// The moves are as fast as in a flick, 40 pixels about every 10 ms, and only the pause before the
// release keeps the map from being thrown. The centre is read right after the release and must be
// the same 300 ms later.
void TestMapCanvasNavigation::restBeforeReleaseStops()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    drag(&view.window, Qt::LeftButton, { 400, 300 }, { -40, 0 }, 5, 10);
    QTest::qWait(150);
    QTest::mouseRelease(&view.window, Qt::LeftButton, {}, { 200, 300 });
    const QPointF atRelease = view.canvas->worldCenter();
    QTest::qWait(300);
    QCOMPARE(view.canvas->worldCenter(), atRelease);
}

void TestMapCanvasNavigation::flickThrows()
{
    CanvasWindow view;
    // A release more than 100 ms after the last move is a rest, not a throw;
    // on a loaded machine the release can come that late, and the throw is
    // then tried again.
    for (int attempt = 0;; ++attempt) {
        view.canvas->setCamera(view.camera(100, 30, 8));
        QElapsedTimer sinceMove;
        QTest::mousePress(&view.window, Qt::LeftButton, {}, { 400, 300 });
        // Five moves, from 360 down to 200, so the release at (200, 300) adds no movement of its
        // own.
        for (int x = 360; x >= 200; x -= 40) {
            QTest::qWait(10);
            QTest::mouseMove(&view.window, { x, 300 });
            // Restarted at every move, so after the loop it holds the time since the last one.
            sinceMove.start();
        }
        QTest::mouseRelease(&view.window, Qt::LeftButton, {}, { 200, 300 });
        QVERIFY(!view.canvas->isDragging());
        // The limit is 90 and not 100 ms because the timer starts only after the move was sent and
        // so reads slightly short.
        if (sinceMove.elapsed() < 90)
            break;
        QVERIFY2(attempt < 10, "the release never came soon after the last move");
        // The same canvas is used again, so a throw that did start must be ended before the next
        // attempt sets the camera.
        view.canvas->stop();
    }
    const double atRelease = centerPixels(view.canvas).x();
    // The map keeps moving the way it was thrown (content west, centre east).
    QTRY_VERIFY_WITH_TIMEOUT(centerPixels(view.canvas).x() - atRelease > 20.0, 10000);
    const double moving = centerPixels(view.canvas).x();
    // ... and slows to a stop: the centre rests between two looks.
    double settled = moving;
    // Each look takes two readings 200 ms apart and succeeds only if they are exactly equal. The
    // last reading is kept in settled for the check after the wait.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const double before = centerPixels(view.canvas).x();
            QTest::qWait(200);
            settled = centerPixels(view.canvas).x();
            return settled == before;
        },
        20000));
    // The map must have gone on beyond the point where it was seen moving, so a throw that breaks
    // off right there fails.
    QVERIFY(settled > moving);
}

// The release follows the last move without a pause, at a speed that throws the map with the left
// button, so the missing throw is due to the button alone.
void TestMapCanvasNavigation::middleButtonNeverThrows()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    drag(&view.window, Qt::MiddleButton, { 400, 300 }, { -40, 0 }, 5, 10);
    QVERIFY(view.canvas->isDragging());
    QTest::mouseRelease(&view.window, Qt::MiddleButton, {}, { 200, 300 });
    QVERIFY(!view.canvas->isDragging());
    const QPointF atRelease = view.canvas->worldCenter();
    QTest::qWait(250);
    QCOMPARE(view.canvas->worldCenter(), atRelease);
}

// The drag belongs to the button that began it: draggingChanged stays at one through the left
// press and release, and reaches two only when the middle button goes up.
void TestMapCanvasNavigation::otherButtonDuringDrag()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    QSignalSpy dragging(view.canvas, &MapCanvas::draggingChanged);
    QTest::mousePress(&view.window, Qt::MiddleButton, {}, { 400, 300 });
    QTest::mouseMove(&view.window, { 380, 300 });
    // Pressing and releasing the left button changes nothing.
    QTest::mousePress(&view.window, Qt::LeftButton, {}, { 380, 300 });
    QTest::mouseRelease(&view.window, Qt::LeftButton, {}, { 380, 300 });
    QVERIFY(view.canvas->isDragging());
    QCOMPARE(dragging.count(), 1);
    QTest::mouseRelease(&view.window, Qt::MiddleButton, {}, { 380, 300 });
    QVERIFY(!view.canvas->isDragging());
    QCOMPARE(dragging.count(), 2);
}

// Drives the pan by direct calls instead of mouse events, in the order beginPan, movePan, endPan.
// movePan takes the pointer's position and not a distance: the last one is 400 + 30 * 5 = 550, and
// the coordinate grabbed at 400 must then be there.
void TestMapCanvasNavigation::panFromOverlay()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    const QPointF under = view.canvas->coordinateAt({ 400, 300 });
    QSignalSpy started(view.canvas, &MapCanvas::navigationStarted);

    // Moves without a pan in progress do nothing.
    view.canvas->movePan({ 10, 10 });
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt({ 400, 300 }), under, 1e-12);

    view.canvas->beginPan({ 400, 300 });
    QCOMPARE(started.count(), 1);
    QVERIFY(view.canvas->isDragging());
    for (int i = 1; i <= 5; ++i) {
        QTest::qWait(10);
        view.canvas->movePan({ 400.0 + 30 * i, 300 });
    }
    TESSARY_COMPARE_POINT(view.canvas->coordinateAt({ 550, 300 }), under, 1e-9);
    // Without inertia the map stops where the pan ended, however fast.
    view.canvas->endPan(false);
    QVERIFY(!view.canvas->isDragging());
    const QPointF atEnd = view.canvas->worldCenter();
    QTest::qWait(200);
    QCOMPARE(view.canvas->worldCenter(), atEnd);

    // With inertia it is thrown on.
    view.canvas->beginPan({ 400, 300 });
    for (int i = 1; i <= 5; ++i) {
        QTest::qWait(10);
        view.canvas->movePan({ 400.0 + 30 * i, 300 });
    }
    // Called without an argument, endPan throws the map, unlike the call with false above.
    view.canvas->endPan();
    const QPointF thrownFrom = view.canvas->worldCenter();
    // The content was pulled east, so the centre runs on to the west and its x falls.
    QTRY_VERIFY_WITH_TIMEOUT(view.canvas->worldCenter().x() < thrownFrom.x(), 10000);
    view.canvas->stop();
}

// Losing the mouse grab ends the drag like a release without inertia: the moves were fast and no
// rest came before, yet the centre must stay where it was.
void TestMapCanvasNavigation::ungrabStops()
{
    CanvasWindow view;
    view.canvas->setCamera(view.camera(100, 30, 8));
    drag(&view.window, Qt::LeftButton, { 400, 300 }, { -40, 0 }, 3, 10);
    QVERIFY(view.canvas->isDragging());
    view.canvas->ungrabMouse();
    QVERIFY(!view.canvas->isDragging());
    const QPointF atUngrab = view.canvas->worldCenter();
    QTest::qWait(200);
    QCOMPARE(view.canvas->worldCenter(), atUngrab);
    // The button is still down after the ungrab; this pairs the press made in drag(), at the point
    // where its three steps ended.
    QTest::mouseRelease(&view.window, Qt::LeftButton, {}, { 280, 300 });
}

QTEST_MAIN(TestMapCanvasNavigation)
#include "tst_mapcanvasnavigation.moc"
