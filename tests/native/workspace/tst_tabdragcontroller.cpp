/*
 * Tests how a drag controller follows tabs and window moves, using real windows and signal spies.
 * A drag starts with begin() and reports moved until a left release, a cancel or finish() ends it.
 * A system move needs no begin(): a window that changes place while the left button is held on it
 * produces systemMoveUpdated, and later one systemMoveFinished. QTest input changes Qt's own
 * button state, while sendMouse() hands over a bare event and leaves that state alone, which is
 * how the tests imitate a release the program missed.
 */
#include "workspace/tabdragcontroller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <memory>

namespace {

// A top-level window that counts what reaches it past the controllers.
class ProbeWindow : public QWindow
{
public:
    // Without a frame, the position given here is also where local (0, 0) lies, which keeps the
    // global coordinates in the tests easy to work out.
    ProbeWindow(const QRect &geometry)
    {
        setGeometry(geometry);
        setFlag(Qt::FramelessWindowHint);
    }
    int keyPresses = 0;
    int mouseMoves = 0;
    int windowMoves = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        ++keyPresses;
        QWindow::keyPressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        ++mouseMoves;
        QWindow::mouseMoveEvent(e);
    }
    void moveEvent(QMoveEvent *e) override
    {
        // systemMove() watches this counter to learn that the Move event has been delivered.
        ++windowMoves;
        QWindow::moveEvent(e);
    }
};

// Signal counters of one controller.
struct Spies
{
    // A spy records from its construction on, so the spies are made before the action under test.
    explicit Spies(TabDragController &c)
        : moved(&c, &TabDragController::moved)
        , released(&c, &TabDragController::released)
        , canceled(&c, &TabDragController::canceled)
        , moveUpdated(&c, &TabDragController::systemMoveUpdated)
        , moveFinished(&c, &TabDragController::systemMoveFinished)
    {
    }
    QSignalSpy moved;
    QSignalSpy released;
    QSignalSpy canceled;
    QSignalSpy moveUpdated;
    QSignalSpy moveFinished;
};

// A mouse event as a window receives it when the platform knows nothing of a
// button change (for instance a release outside the program).
void sendMouse(QWindow *window, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // sendEvent() delivers at once, before it returns, and bypasses the platform input path.
    // QGuiApplication::mouseButtons() therefore still reports a left button pressed earlier, even
    // after a release sent this way.
    QMouseEvent event(
        type, QPointF(local), QPointF(local), QPointF(window->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

QPointF globalOf(QWindow *window, QPoint local)
{
    // The result depends on where the window is now, so after a system move this must be called
    // once the window has arrived.
    return QPointF(window->mapToGlobal(local));
}

} // namespace

// init() and cleanup() run around every test and every data row. The windows are members and the
// controllers are locals, so each controller is gone before cleanup() destroys the windows.
class TestTabDragController : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ProbeWindow> window;
    std::unique_ptr<ProbeWindow> other;

    // The window system moves `w` with the cursor at `cursor` and returns
    // where the cursor really is; the Move event arrives from the event loop.
    // A real X server would answer a moved pointer with the buttons it knows
    // of (none), so there the pointer stays where it is.
    static QPointF systemMove(ProbeWindow *w, QPoint topLeft, QPoint cursor)
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QCursor::setPos(cursor);
        // Read before setPosition(), because a platform may deliver the Move event immediately and
        // the wait would then miss it.
        const int before = w->windowMoves;
        w->setPosition(topLeft);
        // A timeout only warns here; the caller's own checks decide whether the test fails.
        if (!QTest::qWaitFor([&] { return w->windowMoves > before; }))
            qWarning("the window system did not move the window");
        return QPointF(QCursor::pos());
    }

private slots:
    void init()
    {
        // The first window covers x 100 to 399 and the second 450 to 649, so they do not overlap.
        // The first is activated afterwards because the Escape shortcut needs an active window.
        window = std::make_unique<ProbeWindow>(QRect(100, 120, 300, 200));
        other = std::make_unique<ProbeWindow>(QRect(450, 120, 200, 200));
        window->show();
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // Leave no button held for the next case.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        window.reset();
        other.reset();
    }

    void escapeCancelsOnceAndIsConsumed()
    {
        TabDragController controller;
        Spies spies(controller);
        int shortcutFired = 0;
        QShortcut shortcut(QKeySequence(Qt::Key_Escape), window.get());
        connect(&shortcut, &QShortcut::activated, this, [&] { ++shortcutFired; });

        controller.begin(window.get());
        QVERIFY(controller.isDragging());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(spies.canceled.count(), 1);
        QVERIFY(!controller.isDragging());
        // The controller has to take the key before both the shortcut and the window's handler, so
        // neither may have seen it.
        QCOMPARE(window->keyPresses, 0);
        QCOMPARE(shortcutFired, 0);

        // With the drag over, Escape reaches the program again and cancels nothing.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(spies.canceled.count(), 1);
        QCOMPARE(shortcutFired, 1);
        QCOMPARE(spies.released.count(), 0);
    }

    void movesReportGlobalPositionsUntilLeftRelease()
    {
        TabDragController controller;
        Spies spies(controller);
        // The press comes before begin() so that Qt knows the left button is held; a move without
        // it would cancel the drag.
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        controller.begin(window.get());
        window->mouseMoves = 0;

        // Inside, far outside the window, and over another window: all arrive
        // at the window holding the capture, in global coordinates.
        const QList<QPoint> path { { 40, 15 }, { -90, 400 }, { 400, 50 } };
        // With the window at (100, 120), local (-90, 400) is global (10, 520), and local (400, 50)
        // is (500, 170), which lies within the other window.
        for (const QPoint &p : path)
            QTest::mouseMove(window.get(), p);
        QCOMPARE(spies.moved.count(), path.size());
        for (int i = 0; i < path.size(); ++i)
            QCOMPARE(spies.moved.at(i).at(0).toPointF(), globalOf(window.get(), path.at(i)));
        // The controller consumes the moves it reports, so the window's own handler sees none
        // during the drag.
        QCOMPARE(window->mouseMoves, 0);

        // A right button pressed and released meanwhile does not end the drag.
        QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 50));
        QTest::mouseRelease(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(400, 50));
        QVERIFY(controller.isDragging());
        QCOMPARE(spies.released.count(), 0);
        QCOMPARE(spies.canceled.count(), 0);

        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(410, 60));
        // Taken after the release rather than assumed to be path.size(), since a release at a new
        // point can be preceded by a move to that point.
        const int movesDuringDrag = spies.moved.count();
        QCOMPARE(spies.released.count(), 1);
        QCOMPARE(spies.released.at(0).at(0).toPointF(), globalOf(window.get(), QPoint(410, 60)));
        QVERIFY(!controller.isDragging());
        QCOMPARE(spies.canceled.count(), 0);

        // After the drag, moves are the window's own again.
        QTest::mouseMove(window.get(), QPoint(30, 30));
        QCOMPARE(spies.moved.count(), movesDuringDrag);
        QCOMPARE(spies.released.count(), 1);
    }

    void abandonedDrags_data()
    {
        // The second column is the number of canceled signals. Zero does not mean that the drag
        // goes on: of these rows, only hiding the other window leaves it running.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("canceled");

        QTest::newRow("move without the left button") << QStringLiteral("move-unheld") << 1;
        QTest::newRow("drag window hidden") << QStringLiteral("hide") << 1;
        QTest::newRow("drag window closed") << QStringLiteral("close") << 1;
        QTest::newRow("another window hidden") << QStringLiteral("hide-other") << 0;
        // Qt hides a visible window before destroying it.
        QTest::newRow("visible drag window destroyed") << QStringLiteral("destroy") << 1;
        // A window that was never shown sends no hide event when destroyed, so the drag ends
        // without a signal.
        QTest::newRow("hidden drag window destroyed") << QStringLiteral("destroy-hidden") << 0;
        // The null begin() comes while a drag is running, and ends that drag silently.
        QTest::newRow("begin without a window") << QStringLiteral("begin-null") << 0;
        QTest::newRow("finish") << QStringLiteral("finish") << 0;
    }

    void abandonedDrags()
    {
        QFETCH(QString, action);
        QFETCH(int, canceled);
        TabDragController controller;
        Spies spies(controller);
        // The replacement window is never shown, and it must be in place before begin() receives
        // it.
        if (action == QLatin1String("destroy-hidden"))
            window = std::make_unique<ProbeWindow>(QRect(100, 120, 300, 200));
        controller.begin(window.get());

        if (action == QLatin1String("move-unheld"))
            sendMouse(window.get(), QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::NoButton);
        else if (action == QLatin1String("hide"))
            window->hide();
        else if (action == QLatin1String("close"))
            window->close();
        else if (action == QLatin1String("hide-other"))
            other->hide();
        else if (action.startsWith(QLatin1String("destroy")))
            window.reset();
        else if (action == QLatin1String("begin-null"))
            controller.begin(nullptr);
        else if (action == QLatin1String("finish"))
            controller.finish();

        QCOMPARE(spies.canceled.count(), canceled);
        QCOMPARE(spies.released.count(), 0);
        // The move without the button ends the drag and is not reported as a move as well.
        QCOMPARE(spies.moved.count(), 0);
        QCOMPARE(controller.isDragging(), action == QLatin1String("hide-other"));
        if (!window)
            window = std::make_unique<ProbeWindow>(QRect(100, 120, 300, 200));
    }

    void instancesReportOnlyTheirOwnDrags()
    {
        TabDragController first;
        TabDragController second;
        Spies firstSpies(first);
        Spies secondSpies(second);
        QTest::mousePress(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The first controller exists but is idle, so anything it counts here would have leaked
        // from the second one's drag.
        second.begin(other.get());
        QTest::mouseMove(other.get(), QPoint(30, 30));
        QTest::mouseRelease(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QCOMPARE(secondSpies.moved.count(), 1);
        QCOMPARE(secondSpies.released.count(), 1);
        QCOMPARE(firstSpies.moved.count(), 0);
        QCOMPARE(firstSpies.released.count(), 0);

        // A destroyed controller leaves the other one working.
        {
            // This controller is destroyed in the middle of its drag, without finish(). The first
            // one then has to be able to drag the same window and receive Escape.
            TabDragController third;
            third.begin(window.get());
        }
        first.begin(window.get());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(firstSpies.canceled.count(), 1);
        QCOMPARE(secondSpies.canceled.count(), 0);
    }

    void systemMoveIsFollowedUntilRelease_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("dropped") << false;
        QTest::newRow("escape pressed during the move") << true;
    }

    void systemMoveIsFollowedUntilRelease()
    {
        QFETCH(bool, escape);
        TabDragController first;
        TabDragController second;
        Spies spies(first);
        Spies secondSpies(second);

        // No begin() follows: the held button and the window's movement are enough. Local (30, 10)
        // stays under the cursor, so moving the window to (140, 150) puts the cursor at (170,
        // 160).
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        QPointF cursor = systemMove(window.get(), QPoint(140, 150), QPoint(170, 160));
        // At least one, not exactly one, because a window system may send several Move events for
        // one change of place.
        QVERIFY(spies.moveUpdated.count() >= 1);
        QCOMPARE(spies.moveUpdated.last().at(0).value<QWindow *>(), window.get());
        QCOMPARE(spies.moveUpdated.last().at(1).toPointF(), cursor);
        const int updates = spies.moveUpdated.count();
        cursor = systemMove(window.get(), QPoint(200, 180), QPoint(230, 190));
        QVERIFY(spies.moveUpdated.count() > updates);
        QCOMPARE(spies.moveUpdated.last().at(1).toPointF(), cursor);

        // Escape does not end a system move. It is remembered and handed over as the third
        // argument of systemMoveFinished.
        if (escape)
            QTest::keyClick(window.get(), Qt::Key_Escape);
        sendMouse(window.get(), QEvent::MouseButtonRelease, QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
        // With the window now at (200, 180), local (30, 10) is global (230, 190).
        const QPointF releasedAt = globalOf(window.get(), QPoint(30, 10));
        // The end comes from the event loop, one turn later.
        QCOMPARE(spies.moveFinished.count(), 0);
        QTRY_COMPARE(spies.moveFinished.count(), 1);
        QCOMPARE(spies.moveFinished.at(0).at(0).value<QWindow *>(), window.get());
        QCOMPARE(spies.moveFinished.at(0).at(1).toPointF(), releasedAt);
        QCOMPARE(spies.moveFinished.at(0).at(2).toBool(), escape);
        // Every instance follows system moves, none of them is a drag.
        QTRY_COMPARE(secondSpies.moveFinished.count(), 1);
        // Both controllers watch the same application, so they must report equally many updates.
        QCOMPARE(secondSpies.moveUpdated.count(), spies.moveUpdated.count());
        QCOMPARE(spies.moved.count() + spies.released.count() + spies.canceled.count(), 0);

        // The next move of the same window starts without the old cancel.
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        // The cursor position is not needed this time; only the escape flag of the second end is
        // checked, and it must be false in both data rows.
        systemMove(window.get(), QPoint(210, 190), QPoint(240, 200));
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        QTRY_COMPARE(spies.moveFinished.count(), 2);
        QCOMPARE(spies.moveFinished.at(1).at(2).toBool(), false);
    }

    void windowMovesThatAreNotSystemMoves()
    {
        TabDragController controller;
        TabDragController dragger;
        Spies spies(controller);

        // No button held: the program placed the window itself.
        systemMove(window.get(), QPoint(150, 150), QPoint(160, 160));
        // A drag of any instance holds the pointer: a torn-off tab follows it.
        QTest::mousePress(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The spies listen to the other controller, which must keep quiet although it is not the
        // one dragging.
        dragger.begin(other.get());
        systemMove(window.get(), QPoint(170, 160), QPoint(180, 170));
        QTest::mouseRelease(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The end of a system move is reported from the event loop, so a wrong one would show up
        // only after a short wait.
        QTest::qWait(20);
        QCOMPARE(spies.moveUpdated.count(), 0);
        QCOMPARE(spies.moveFinished.count(), 0);

        // A window placed while the button is held on another window.
        QTest::mousePress(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        systemMove(window.get(), QPoint(160, 170), QPoint(170, 180));
        // This window is created and shown while the button is already down elsewhere, so the
        // press cannot belong to it.
        ProbeWindow fresh(QRect(300, 300, 100, 100));
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        systemMove(&fresh, QPoint(320, 310), QPoint(330, 320));
        QTest::mouseRelease(other.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::qWait(20);
        QCOMPARE(spies.moveUpdated.count(), 0);

        // A child window moving inside its parent is no system move either.
        QWindow child(window.get());
        // The child is a local with a parent. It goes out of scope before cleanup() deletes that
        // parent, so it is not deleted twice.
        child.setGeometry(10, 10, 50, 50);
        child.show();
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        child.setPosition(20, 20);
        // The child has to arrive before the release, or its move would not happen with the button
        // held.
        QTRY_COMPARE(child.position(), QPoint(20, 20));
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::qWait(20);
        QCOMPARE(spies.moveUpdated.count(), 0);
    }

    void systemMoveEndIsNotReportedForADestroyedWindow()
    {
        TabDragController controller;
        Spies spies(controller);
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        systemMove(window.get(), QPoint(140, 150), QPoint(170, 160));
        QVERIFY(spies.moveUpdated.count() >= 1);
        sendMouse(window.get(), QEvent::MouseButtonRelease, QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
        // The release has only queued the end of the move. Destroying the window before the event
        // loop runs must drop that report, as its window pointer would dangle.
        window.reset();
        QTest::qWait(50);
        QCOMPARE(spies.moveFinished.count(), 0);
        // Qt still counts the left button as held after sendMouse(), so cleanup() will release it
        // and needs a window to do that on.
        window = std::make_unique<ProbeWindow>(QRect(100, 120, 300, 200));
    }

    void systemMoveEndsWhenTheButtonIsFoundReleased()
    {
        // The window manager kept the release; the next event without the left
        // button ends the move where it happened.
        TabDragController controller;
        Spies spies(controller);
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
        systemMove(window.get(), QPoint(140, 150), QPoint(170, 160));
        // With the window at (140, 150), local (60, 40) is global (200, 190). That is the reported
        // end, not the last cursor position of the move.
        sendMouse(window.get(), QEvent::MouseMove, QPoint(60, 40), Qt::NoButton, Qt::NoButton);
        QTRY_COMPARE(spies.moveFinished.count(), 1);
        QCOMPARE(spies.moveFinished.at(0).at(1).toPointF(), globalOf(window.get(), QPoint(60, 40)));
        QCOMPARE(spies.moveFinished.at(0).at(2).toBool(), false);
    }
};

QTEST_MAIN(TestTabDragController)
#include "tst_tabdragcontroller.moc"
