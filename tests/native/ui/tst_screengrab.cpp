/*
 * Checks the picker end to end: a solid blue window goes on screen, the picker starts from an item
 * in a second window, and a click sent to its overlay must yield that blue. The screen has to show
 * the colour before the picker starts, so the test first polls its own grab. The pick must then
 * arrive as one signal, leave the picker inactive and make the overlay disappear.
 */
#include "ui/screencolorpicker.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using tessary::ui::ScreenColorPicker;

namespace {

// A window of one solid colour somewhere on the real screen.
class SolidWindow : public QRasterWindow
{
public:
    explicit SolidWindow(QColor colour)
        : m_colour(colour)
    {
        setFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

// Finds the overlay by object name among the top-level windows. A hidden overlay counts as absent,
// so nullptr means that none is showing.
QWindow *visibleOverlay()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows)
        if (w->objectName() == QLatin1String("screen-color-overlay") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Picks from a real photograph of an X screen.
class TestScreenGrab : public QObject
{
    Q_OBJECT
private slots:
    void picksTheColourOfAWindowOnTheScreen()
    {
        const QColor colour(0x33, 0x66, 0xcc);
        SolidWindow solid(colour);
        solid.setGeometry(200, 200, 300, 200);
        solid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&solid));
        QScreen *screen = QGuiApplication::primaryScreen();
        // An exposed window may not be on the screen yet, so the grab is repeated until it is.
        // Pixel (250, 250) lies inside the window, which spans 200 to 499 across and 200 to 399
        // down.
        QTRY_COMPARE(screen->grabWindow(0).toImage().pixelColor(250, 250), colour);

        QQuickWindow source;
        source.setGeometry(700, 200, 200, 150);
        auto *item = new QQuickItem(source.contentItem());
        source.show();
        QVERIFY(QTest::qWaitForWindowExposed(&source));

        ScreenColorPicker picker;
        QSignalSpy picked(&picker, &ScreenColorPicker::picked);
        QVERIFY2(picker.start(item), qPrintable(picker.error()));
        QWindow *overlay = visibleOverlay();
        QVERIFY(overlay);
        QCOMPARE(overlay->geometry(), screen->geometry());

        const QPointF at(250, 260);
        // The event needs overlay coordinates as well as global ones. With the overlay at (0, 0)
        // both are (250, 260).
        const QPointF local = at - QPointF(overlay->position());
        QMouseEvent press(QEvent::MouseButtonPress, local, local, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &release);

        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).value<QColor>(), colour);
        QVERIFY(!picker.isActive());
        QTRY_VERIFY(!visibleOverlay());
    }
};

QTEST_MAIN(TestScreenGrab)
#include "tst_screengrab.moc"
