#include "workspace/qtsystemmovesource.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <memory>

// The move source as it behaves under a window manager: the program sees the
// press and then nothing more, while the X server (scripted here) knows that
// the button is held, where the window is and whether Escape is down.
class TestQtSystemMoveSource : public QObject
{
    Q_OBJECT

private:
    struct Server
    {
        bool answers = true;
        X11PointerState state;
        int queries = 0;
    };

    struct Reports
    {
        QPointer<QWindow> followed;
        QList<QPointF> moves;
        int cancels = 0;
        QList<QPair<QPointF, bool>> exits;
    };

    static std::unique_ptr<QtSystemMoveSource> makeSource(Reports &reports, Server &server)
    {
        SystemMoveSource::Handlers handlers {
            [&reports] { return reports.followed.data(); },
            [&reports](QWindow *window, QPointF position) {
                reports.followed = window;
                reports.moves.append(position);
            },
            [&reports] { ++reports.cancels; },
            [&reports](QPointF position, bool escapeHeld) {
                reports.exits.append({ position, escapeHeld });
                reports.followed.clear();
            },
        };
        return std::make_unique<QtSystemMoveSource>(std::move(handlers), [&server](QWindow *) {
            ++server.queries;
            return server.answers ? std::optional<X11PointerState>(server.state) : std::nullopt;
        });
    }

    // A press as the window system delivers it, or (not spontaneous) as
    // the program sends one itself.
    static void press(QtSystemMoveSource &source, QWindow *window, bool spontaneous = true)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(30, 10), QPointF(30, 10),
            QPointF(window->mapToGlobal(QPoint(30, 10))), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        if (spontaneous)
            QSpontaneKeyEvent::setSpontaneous(&event);
        source.applicationEvent(window, &event);
    }

    std::unique_ptr<QWindow> window;

private slots:
    void init()
    {
        window = std::make_unique<QWindow>();
        window->setGeometry(100, 100, 300, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    void managerMoveIsFollowedFromTheServer_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("dropped") << false;
        QTest::newRow("escape during the move") << true;
    }

    // The window manager moves the window: no Move event, no release, only
    // the server's answers change.
    void managerMoveIsFollowedFromTheServer()
    {
        QFETCH(bool, escape);
        Reports reports;
        Server server;
        server.state.leftHeld = true;
        server.state.windowPosition = QPoint(100, 100);
        auto source = makeSource(reports, server);
        press(*source, window.get());

        // Held without moving: a press, not a move.
        QTest::qWait(60);
        QVERIFY(reports.moves.isEmpty());

        server.state.windowPosition = QPoint(140, 130);
        QTRY_COMPARE(reports.moves.size(), 1);
        QCOMPARE(reports.followed.data(), window.get());
        server.state.windowPosition = QPoint(180, 150);
        QTRY_COMPARE(reports.moves.size(), 2);

        if (escape) {
            server.state.escapeHeld = true;
            QTRY_VERIFY(reports.cancels > 0);
            server.state.escapeHeld = false;
        }
        QTest::qWait(40);
        QCOMPARE(reports.moves.size(), 2);
        QVERIFY(reports.exits.isEmpty());

        server.state.leftHeld = false;
        QTRY_COMPARE(reports.exits.size(), 1);
        QCOMPARE(reports.exits.first().first, QPointF(QCursor::pos()));
        QCOMPARE(reports.cancels > 0, escape);
    }

    // A program event without the button while the server still has it held
    // (the manager's move goes on) does not end the move.
    void staleEventsDoNotEndAManagerMove()
    {
        Reports reports;
        Server server;
        server.state.leftHeld = true;
        server.state.windowPosition = QPoint(100, 100);
        auto source = makeSource(reports, server);
        press(*source, window.get());
        server.state.windowPosition = QPoint(120, 100);
        QTRY_COMPARE(reports.moves.size(), 1);

        QMouseEvent stale(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(window->mapToGlobal(QPoint(5, 5))),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        source->applicationEvent(window.get(), &stale);
        QTest::qWait(40);
        QVERIFY(reports.exits.isEmpty());

        server.state.leftHeld = false;
        QTRY_COMPARE(reports.exits.size(), 1);
    }

    // A press the server never saw (a synthetic one, or no X server at all)
    // is watched by events alone: nothing is polled, nothing reported.
    void pressesTheServerDoesNotKnowAreNotPolled_data()
    {
        QTest::addColumn<bool>("serverAnswers");
        QTest::addColumn<bool>("spontaneous");
        QTest::addColumn<bool>("buttonHeld");
        QTest::newRow("button up on the server") << true << true << false;
        QTest::newRow("no X server") << false << true << false;
        // Sent within the program: the server is not even asked, whatever
        // it would say.
        QTest::newRow("sent by the program") << true << false << true;
    }

    void pressesTheServerDoesNotKnowAreNotPolled()
    {
        QFETCH(bool, serverAnswers);
        QFETCH(bool, spontaneous);
        QFETCH(bool, buttonHeld);
        Reports reports;
        Server server;
        server.answers = serverAnswers;
        server.state.leftHeld = buttonHeld;
        server.state.windowPosition = QPoint(100, 100);
        auto source = makeSource(reports, server);
        press(*source, window.get(), spontaneous);
        QCOMPARE(server.queries, spontaneous ? 1 : 0);
        server.state.windowPosition = QPoint(150, 150);
        QTest::qWait(60);
        QVERIFY(reports.moves.isEmpty());
        QVERIFY(reports.exits.isEmpty());
        QCOMPARE(server.queries, spontaneous ? 1 : 0);
    }
};

QTEST_MAIN(TestQtSystemMoveSource)
#include "tst_qtsystemmovesource.moc"
