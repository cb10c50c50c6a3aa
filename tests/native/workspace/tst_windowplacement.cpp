#include "offscreenscreens.h"
#include "workspace/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

using tessary::workspace::WindowPlacement;

class TestWindowPlacement : public QObject
{
    Q_OBJECT
private:
    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void initTestCase() { QVERIFY(!area().isEmpty()); }

    // Sizes and positions are given relative to the available area A and the
    // window's frame margins m, so that the rows hold on any screen.
    void ensureVisible_data()
    {
        QTest::addColumn<QRect>("start"); // x, y relative to A; width/height: <= 0 means A minus frame minus that
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QString>("expected"); // "same", or "x,y" relative meanings below

        QTest::newRow("inside the area") << QRect(100, 80, 300, 200) << QSize() << QStringLiteral("same");
        QTest::newRow("past the right and bottom edges")
            << QRect(100000, 100000, 300, 200) << QSize() << QStringLiteral("right-bottom");
        QTest::newRow("above and left of the area")
            << QRect(-500, -400, 300, 200) << QSize() << QStringLiteral("left-top");
        QTest::newRow("100 pixels wider than the area, smaller minimum")
            << QRect(40, 30, 100, 200) << QSize(50, 50) << QStringLiteral("shrunk-width");
        QTest::newRow("minimum wider than the area")
            << QRect(40, 30, 100, 200) << QSize(100, 50) << QStringLiteral("minimum-width");
        QTest::newRow("taller than the area")
            << QRect(40, 30, 300, 60) << QSize(50, 50) << QStringLiteral("shrunk-height");
    }

    void ensureVisible()
    {
        QFETCH(QRect, start);
        QFETCH(QSize, minimum);
        QFETCH(QString, expected);

        QWindow window;
        if (minimum.isValid())
            window.setMinimumSize(minimum);
        window.setGeometry(area().x() + 10, area().y() + 10, 100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QMargins m = window.frameMargins();
        const QRect a = area();
        const int fitWidth = a.width() - m.left() - m.right();
        const int fitHeight = a.height() - m.top() - m.bottom();

        // "wider by 100": the width column holds how much wider than fitting.
        int width = start.width();
        int height = start.height();
        if (expected == QLatin1String("shrunk-width") || expected == QLatin1String("minimum-width")) {
            width = fitWidth + start.width();
            if (expected == QLatin1String("minimum-width"))
                window.setMinimumWidth(fitWidth + 40);
        }
        if (expected == QLatin1String("shrunk-height"))
            height = fitHeight + start.height();
        window.setGeometry(a.x() + start.x(), a.y() + start.y(), width, height);
        QTRY_COMPARE(window.size(), QSize(width, height));
        // The platform may already nudge a window placed far off; start from
        // where it really is.
        const QRect initial = window.geometry();

        WindowPlacement placement;
        placement.ensureVisible(&window);

        QRect want = initial;
        if (expected == QLatin1String("right-bottom"))
            want.moveTo(a.right() + 1 - m.right() - width, a.bottom() + 1 - m.bottom() - height);
        else if (expected == QLatin1String("left-top"))
            want.moveTo(a.x() + m.left(), a.y() + m.top());
        else if (expected == QLatin1String("shrunk-width"))
            want = QRect(a.x() + m.left(), initial.y(), fitWidth, height);
        else if (expected == QLatin1String("minimum-width"))
            want = QRect(a.x() + m.left(), initial.y(), fitWidth + 40, height);
        else if (expected == QLatin1String("shrunk-height"))
            want = QRect(initial.x(), a.y() + m.top(), width, fitHeight);
        QTRY_COMPARE(window.geometry(), want);
        // Once in place, a second call finds nothing to do.
        placement.ensureVisible(&window);
        QTest::qWait(10);
        QCOMPARE(window.geometry(), want);
    }

    void windowsThatAreNotWindowedStayAsTheyAre_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("hidden") << QStringLiteral("hidden");
        QTest::newRow("maximised") << QStringLiteral("maximized");
        QTest::newRow("minimised") << QStringLiteral("minimized");
        QTest::newRow("full screen") << QStringLiteral("fullscreen");
    }

    void windowsThatAreNotWindowedStayAsTheyAre()
    {
        QFETCH(QString, state);
        QWindow window;
        const QRect outside(area().right() + 500, area().bottom() + 500, 200, 100);
        window.setGeometry(outside);
        if (state == QLatin1String("maximized"))
            window.showMaximized();
        else if (state == QLatin1String("minimized"))
            window.showMinimized();
        else if (state == QLatin1String("fullscreen"))
            window.showFullScreen();
        QTest::qWait(20);
        const QRect before = window.geometry();
        const QWindow::Visibility visibility = window.visibility();
        QVERIFY(visibility != QWindow::Windowed);

        WindowPlacement placement;
        placement.ensureVisible(&window);
        placement.ensureVisible(nullptr);
        QTest::qWait(20);
        QCOMPARE(window.geometry(), before);
        QCOMPARE(window.visibility(), visibility);
    }

    void modalHosts()
    {
        WindowPlacement placement;
        QWindow w1;
        QWindow w2;
        QObject p;
        QObject q;

        QVERIFY(!placement.hasModal(&w1));
        QVERIFY(!placement.hasModal(nullptr));

        // The last host of a popup wins.
        placement.prepare(&p, &w1);
        QVERIFY(placement.hasModal(&w1));
        placement.prepare(&p, &w2);
        QVERIFY(!placement.hasModal(&w1));
        QVERIFY(placement.hasModal(&w2));

        // Two popups on one window: modal until both are released.
        placement.prepare(&q, &w2);
        placement.release(&p);
        QVERIFY(placement.hasModal(&w2));
        placement.release(&q);
        QVERIFY(!placement.hasModal(&w2));

        // Releasing what was never registered, and null arguments, are harmless.
        placement.release(&p);
        placement.release(nullptr);
        placement.prepare(nullptr, &w1);
        placement.prepare(&p, nullptr);
        QVERIFY(!placement.hasModal(&w1));
    }

    void popupDestroyedWithoutRelease()
    {
        WindowPlacement placement;
        QWindow host;
        auto popup = std::make_unique<QObject>();
        QObject *const address = popup.get();
        placement.prepare(address, &host);
        QVERIFY(placement.hasModal(&host));
        popup.reset();
        QVERIFY(!placement.hasModal(&host));
        // A later object at the same address is a new popup, not the old entry.
        placement.release(address);
        QVERIFY(!placement.hasModal(&host));
    }

    void hostDestroyedWhileRegistered()
    {
        WindowPlacement placement;
        QObject popup;
        QWindow other;
        {
            QWindow host;
            placement.prepare(&popup, &host);
            QVERIFY(placement.hasModal(&host));
        }
        QVERIFY(!placement.hasModal(&other));
        // A new window must not inherit the dead host's entry.
        QWindow fresh;
        QVERIFY(!placement.hasModal(&fresh));
        placement.release(&popup);
        QVERIFY(!placement.hasModal(&fresh));
    }

    void placementOutlivedByItsPopups()
    {
        // Counts who still listens for the popup's end.
        struct Popup : QObject {
            int listeners() const { return receivers(SIGNAL(destroyed(QObject *))); }
        };
        auto popup = std::make_unique<Popup>();
        QWindow host;
        {
            WindowPlacement placement;
            placement.prepare(popup.get(), &host);
            QCOMPARE(popup->listeners(), 1);
        }
        // The removal handler died with the placement; destroying the popup
        // later must not reach it.
        QCOMPARE(popup->listeners(), 0);
        popup.reset();
    }

    void theWindowsOwnScreenCounts()
    {
        QScreen *second = QGuiApplication::screens().at(1);
        const QRect area = second->availableGeometry();
        QWindow window;
        window.setScreen(second);
        window.setGeometry(area.right() - 100, area.y() + 40, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen(), second);
        const QMargins m = window.frameMargins();

        WindowPlacement().ensureVisible(&window);
        QTRY_COMPARE(window.geometry(), QRect(area.right() + 1 - m.right() - 300, area.y() + 40, 300, 200));
        QVERIFY(area.contains(window.frameGeometry()));
    }

    void prepareKeepsTheHostOnScreen()
    {
        QWindow host;
        host.setGeometry(area().x() + 20, area().bottom() - 50, 200, 150);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QObject popup;
        WindowPlacement placement;
        placement.prepare(&popup, &host);
        QTRY_VERIFY(area().contains(host.frameGeometry()));
        QCOMPARE(host.size(), QSize(200, 150));
    }

    // Once the application keeps shown windows on screen, a window placed
    // before it is shown (a panel floated where its dock was, 194 pixels
    // below the screen) opens inside the available area of its screen, and
    // so does one shown again after it was moved off while hidden. Popups
    // and tooltips place themselves and are left alone. Run last: the guard
    // holds for the rest of the process.
    void shownWindowsOpenInsideTheirScreen_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("start"); // relative to the screen's available area
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("placed");

        QTest::newRow("below the bottom")
            << 0 << int(Qt::Window) << QRect(40, 768 - 480 + 194, 960, 480) << QSize() << true;
        QTest::newRow("past the right edge") << 0 << int(Qt::Window) << QRect(800, 100, 300, 200) << QSize() << true;
        QTest::newRow("above and left") << 0 << int(Qt::Window) << QRect(-300, -200, 300, 200) << QSize() << true;
        QTest::newRow("taller than the screen, shrinks")
            << 0 << int(Qt::Window) << QRect(0, 0, 600, 900) << QSize(300, 300) << true;
        QTest::newRow("dialog past the corner")
            << 0 << int(Qt::Dialog) << QRect(1000, 700, 400, 300) << QSize() << true;
        QTest::newRow("tool window on the second screen")
            << 1 << int(Qt::Tool) << QRect(500, 400, 300, 200) << QSize() << true;
        QTest::newRow("popup is left alone") << 0 << int(Qt::Popup) << QRect(800, 650, 300, 200) << QSize() << false;
        QTest::newRow("tooltip is left alone")
            << 0 << int(Qt::ToolTip) << QRect(800, 650, 300, 200) << QSize() << false;
    }

    void shownWindowsOpenInsideTheirScreen()
    {
        QFETCH(int, screen);
        QFETCH(int, type);
        QFETCH(QRect, start);
        QFETCH(QSize, minimum);
        QFETCH(bool, placed);

        WindowPlacement::keepShownWindowsOnScreen();
        QScreen *target = QGuiApplication::screens().at(screen);
        const QRect a = target->availableGeometry();
        QWindow window;
        window.setFlags(Qt::WindowType(type));
        window.setScreen(target);
        if (minimum.isValid())
            window.setMinimumSize(minimum);
        const QRect wanted = start.translated(a.topLeft());
        window.setGeometry(wanted);
        for (int round = 0; round < 2; ++round) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (placed) {
                QTRY_VERIFY2(a.contains(window.frameGeometry()),
                    qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                   .arg(window.frameGeometry().x())
                                   .arg(window.frameGeometry().y())
                                   .arg(window.frameGeometry().width())
                                   .arg(window.frameGeometry().height())));
                QVERIFY(window.width() >= window.minimumWidth() && window.height() >= window.minimumHeight());
            } else {
                QCOMPARE(window.geometry(), wanted);
            }
            // Moved off again while hidden, it is placed again when shown.
            window.hide();
            window.setGeometry(wanted);
        }
    }
};

int main(int argc, char **argv)
{
    // A primary screen and a smaller one to its right, both with window frames.
    tessary::test::useOffscreenScreens(R"({
        "windowFrameMargins": true,
        "screens": [
            { "name": "primary", "x": 0, "y": 0, "width": 1024, "height": 768,
              "logicalDpi": 96, "logicalBaseDpi": 96 },
            { "name": "second", "x": 1024, "y": 0, "width": 640, "height": 480,
              "logicalDpi": 96, "logicalBaseDpi": 96 }
        ]
    })");
    QGuiApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowplacement.moc"
