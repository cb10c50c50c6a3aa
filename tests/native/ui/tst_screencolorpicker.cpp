/*
 * Drives ScreenColorPicker through whole picks on two simulated screens, with synthetic mouse and
 * key events and made-up photographs in place of real screen grabs. main() sets up the screens
 * before the application exists, init() gives each test a visible source window, and startPick()
 * opens the overlays, which the tests then find by object name. Because each photograph encodes
 * pixel positions in its colours, a sampled colour shows which screen and pixel were read.
 * SignalLog records the order of signals, and the two table tests near the top check the placement
 * and pixel arithmetic without any window.
 */
#include "offscreenscreens.h"
#include "ui/screencolorpicker.h"
#include "ui/screencolorpicker_p.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <memory>

using tessary::ui::ScreenColorPicker;
namespace colorpicker = tessary::ui::colorpicker;

namespace {

// Expected both when a screen yields no image and when the images together are too large.
const QString kCaptureFailed = QStringLiteral("无法读取屏幕颜色，请重试。");

// A photograph whose every pixel tells where it is, so a sample shows which
// pixel was read.
QImage coordinateImage(QSize size, int blue)
{
    // Red and green hold the low parts of x and y, blue tells the screens apart, and alpha holds
    // the high parts. Pixel (401, 301) gets red 145, green 45 and alpha 255 - 16 - 1 = 238. In 800
    // x 600 the alpha stays at 205 or above and no two pixels share a colour. The format is not
    // premultiplied, so the values are stored exactly.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, blue, 255 - (x / 256) * 16 - (y / 256)));
    return image;
}

QColor colourOf(const QImage &image, QPoint pixel)
{
    return image.pixelColor(pixel);
}

// The names of the picker's signals in the order they came.
class SignalLog
{
public:
    // The connections have no context object and last as long as the picker, while the lambdas
    // write into this log. The picker must therefore emit none of these signals once the log is
    // gone.
    explicit SignalLog(ScreenColorPicker &picker)
    {
        QObject::connect(&picker, &ScreenColorPicker::activeChanged, [this] { names << QStringLiteral("active"); });
        QObject::connect(
            &picker, &ScreenColorPicker::sampleColorChanged, [this] { names << QStringLiteral("sample"); });
        QObject::connect(&picker, &ScreenColorPicker::errorChanged, [this] { names << QStringLiteral("error"); });
        QObject::connect(&picker, &ScreenColorPicker::picked, [this](QColor c) {
            names << QStringLiteral("picked");
            pickedColor = c;
        });
        QObject::connect(&picker, &ScreenColorPicker::canceled, [this] { names << QStringLiteral("canceled"); });
    }
    // Only the signals that end or begin a pick.
    QStringList outcome() const
    {
        // "active" is logged at the start and at the end of a pick. A log made after startPick()
        // thus sees one "active", the one for the ending.
        QStringList out;
        for (const QString &n : names)
            if (n != QLatin1String("sample") && n != QLatin1String("error"))
                out << n;
        return out;
    }
    QStringList names;
    // Stays an invalid colour until picked() arrives.
    QColor pickedColor;
};

QList<QWindow *> visibleOverlays()
{
    // Sorted by x, so index 0 is the overlay of the left screen and index 1 that of the right,
    // whatever order Qt lists its windows in. Hidden overlays are left out because a finished pick
    // may leave them alive for a while.
    QList<QWindow *> overlays;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows)
        if (w->objectName() == QLatin1String("screen-color-overlay") && w->isVisible())
            overlays << w;
    std::sort(overlays.begin(), overlays.end(), [](QWindow *a, QWindow *b) { return a->x() < b->x(); });
    return overlays;
}

// Takes global coordinates and delivers the event synchronously to the given window, even when the
// point lies outside it. As in Qt's own events, `buttons` is the state after the event: a press
// includes its button, a release does not.
void sendMouse(QWindow *window, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = global - QPointF(window->position());
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

void sendKey(QWindow *window, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

// Runs on two screens side by side: "left" (0, 0, 800 x 600, scale 1) and
// "right" (800, 0, 400 x 300 device-independent pixels, scale 2).
class TestScreenColorPicker : public QObject
{
    Q_OBJECT
private:
    // Made anew for each test and row. It is a unique_ptr so that a row can destroy the window in
    // the middle of a pick.
    std::unique_ptr<QQuickWindow> sourceWindow;
    // Owned by the window's content item, so it dies with sourceWindow and must not be used after
    // a reset until init() has run again.
    QQuickItem *sourceItem = nullptr;
    QImage leftImage = coordinateImage(QSize(800, 600), 10);
    // The right screen measures 400 x 300 at scale 2, so its photograph also has 800 x 600 pixels;
    // only the blue value differs.
    QImage rightImage = coordinateImage(QSize(800, 600), 20);

    void useKnownPhotographs(ScreenColorPicker &picker)
    {
        // Replaces the real screen grab. The function keeps a pointer to this test object and
        // tells the screens apart by their place in the application's list, which initTestCase()
        // has checked.
        picker.setScreenGrabber(
            [this](QScreen *screen) { return screen == QGuiApplication::screens().at(0) ? leftImage : rightImage; });
    }

    // Starts a pick with the cursor at `cursor` and checks the overlays.
    void startPick(ScreenColorPicker &picker, QPoint cursor)
    {
        QCursor::setPos(cursor);
        // The platform reports the cursor's move from the event loop; let it
        // arrive before the overlays exist.
        QCoreApplication::processEvents();
        // A failed QVERIFY here returns from this helper only; the calling test goes on, though it
        // is still reported as failed.
        QVERIFY(picker.start(sourceItem));
        QVERIFY(picker.isActive());
        QCOMPARE(visibleOverlays().size(), 2);
    }

private slots:
    // Every coordinate below assumes this layout. A failure here makes Qt Test skip the test
    // functions instead of running them on other screens.
    void initTestCase()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens.at(0)->geometry(), QRect(0, 0, 800, 600));
        QCOMPARE(screens.at(1)->geometry(), QRect(800, 0, 400, 300));
        QCOMPARE(screens.at(1)->devicePixelRatio(), 2.0);
    }

    void init()
    {
        sourceWindow = std::make_unique<QQuickWindow>();
        sourceWindow->setGeometry(100, 100, 300, 200);
        sourceItem = new QQuickItem(sourceWindow->contentItem());
        sourceWindow->show();
        // A pick is refused while the source window is hidden, so the window has to be on screen
        // before the test body runs.
        QVERIFY(QTest::qWaitForWindowExposed(sourceWindow.get()));
    }

    void cleanup()
    {
        sourceWindow.reset();
        // Waits with the event loop running, since overlays may need it to go away; one left over
        // would be counted by the next test.
        QTRY_VERIFY(visibleOverlays().isEmpty());
    }

    // The rows imply a 174 x 166 panel placed 22 from the pointer, with a margin of 8 to the
    // window's edges. At x = 796 the right end is 796 + 22 + 174 = 992, just within 1000 - 8. At
    // 797 it would be 993, so the panel moves to the other side: 797 - 22 - 174 = 601. Vertically,
    // 605 + 22 + 166 = 793 passes 792, which gives 605 - 22 - 166 = 417.
    void loupePlacement_data()
    {
        QTest::addColumn<QPointF>("cursor");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("topLeft");

        const QSize large(1000, 800);
        QTest::newRow("below right of the pointer") << QPointF(100, 100) << large << QPoint(122, 122);
        QTest::newRow("halves round away from zero") << QPointF(100.5, 99.5) << large << QPoint(123, 122);
        QTest::newRow("near the right edge: flipped left") << QPointF(797, 100) << large << QPoint(601, 122);
        QTest::newRow("just far enough from the right edge") << QPointF(796, 100) << large << QPoint(818, 122);
        QTest::newRow("near the bottom: flipped above") << QPointF(100, 605) << large << QPoint(122, 417);
        QTest::newRow("top-left corner: kept 8 inside") << QPointF(0, 0) << large << QPoint(22, 22);
        QTest::newRow("bottom-right corner") << QPointF(999, 799) << large << QPoint(803, 611);
        // The right side would need 346 of 300, and the left side gives 150 - 196 = -46, which is
        // raised to 8.
        QTest::newRow("flipped left past the edge: clamped to 8")
            << QPointF(150, 100) << QSize(300, 800) << QPoint(8, 122);
        // No position fits, so the lower bound of 8 wins on both axes and the panel runs past the
        // far edges.
        QTest::newRow("window smaller than the panel") << QPointF(50, 50) << QSize(100, 100) << QPoint(8, 8);
    }

    void loupePlacement()
    {
        QFETCH(QPointF, cursor);
        QFETCH(QSize, window);
        QFETCH(QPoint, topLeft);
        QCOMPARE(colorpicker::loupeRect(cursor, window), QRect(topLeft, QSize(174, 166)));
    }

    // The cursor is relative to the screen's own corner, not global: at scale 2, 100.4 on a screen
    // starting at x = 800 gives 200.8, hence pixel 200. The scale is the image size divided by the
    // screen size, and fractions are dropped, so 3 at scale 1.5 gives 4.5 and pixel 4.
    void pixelUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("cursor");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QPoint>("pixel"); // (-1, -1): none

        QTest::newRow("scale 1") << QPointF(10.7, 20.2) << QRect(0, 0, 800, 600) << QSize(800, 600) << QPoint(10, 20);
        QTest::newRow("scale 2") << QPointF(100.4, 50) << QRect(800, 0, 400, 300) << QSize(800, 600)
                                 << QPoint(200, 100);
        QTest::newRow("scale 1.5") << QPointF(3, 3) << QRect(0, 0, 400, 300) << QSize(600, 450) << QPoint(4, 4);
        QTest::newRow("last pixel") << QPointF(399.99, 299.99) << QRect(0, 0, 400, 300) << QSize(800, 600)
                                    << QPoint(799, 599);
        // The right edge is exclusive: 400 would map to pixel 800, one past the last.
        QTest::newRow("right edge is outside")
            << QPointF(400, 10) << QRect(0, 0, 400, 300) << QSize(800, 600) << QPoint(-1, -1);
        // The range check has to come before the fraction is dropped, because -0.2 cut toward zero
        // would pass as pixel 0.
        QTest::newRow("left of the screen")
            << QPointF(-0.1, 10) << QRect(0, 0, 400, 300) << QSize(800, 600) << QPoint(-1, -1);
        QTest::newRow("empty photograph") << QPointF(1, 1) << QRect(0, 0, 400, 300) << QSize() << QPoint(-1, -1);
        // A screen of zero width or height has no scale, since finding it would divide by zero.
        QTest::newRow("empty screen") << QPointF(0, 0) << QRect(0, 0, 0, 0) << QSize(10, 10) << QPoint(-1, -1);
    }

    void pixelUnderThePointer()
    {
        QFETCH(QPointF, cursor);
        QFETCH(QRect, screen);
        QFETCH(QSize, image);
        QFETCH(QPoint, pixel);
        const std::optional<QPoint> hit = colorpicker::imagePixelAt(cursor, screen, image);
        // (-1, -1) is never a pixel of an image, so it can stand for "no hit" in the table.
        QCOMPARE(hit.value_or(QPoint(-1, -1)), pixel);
    }

    void startRefusals()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        SignalLog log(picker);
        QVERIFY(!picker.start(nullptr));
        // An item that was never placed in a window, so there is no source window to pick for.
        QQuickItem loose;
        QVERIFY(!picker.start(&loose));
        sourceWindow->hide();
        QVERIFY(!picker.start(sourceItem));
        // Each attempt clears the error, announced even when it was empty.
        QCOMPARE(log.names, QStringList(3, QStringLiteral("error")));
        QVERIFY(picker.error().isEmpty());
        QVERIFY(!picker.isActive());
        QVERIFY(visibleOverlays().isEmpty());
    }

    void captureFailures_data()
    {
        QTest::addColumn<int>("failingScreen");
        QTest::addColumn<QSize>("imageSize");
        QTest::newRow("first screen cannot be read") << 0 << QSize();
        // The first photograph has already been taken when this one fails, and still no overlay
        // may be left showing.
        QTest::newRow("second screen cannot be read") << 1 << QSize();
        // Two photographs of 128 MiB and a little more each: the sum passes 256 MiB.
        QTest::newRow("photographs over 256 MiB together") << -1 << QSize(8192, 4097);
    }

    // In the size row each image takes 8192 x 4097 x 4 = 134,250,496 bytes. Two make 268,500,992,
    // which is 65,536 above 256 MiB, so neither image alone passes the limit.
    void captureFailures()
    {
        QFETCH(int, failingScreen);
        QFETCH(QSize, imageSize);
        ScreenColorPicker picker;
        // A failing index of -1 matches no screen, so that row gets an image from both.
        picker.setScreenGrabber([&](QScreen *screen) {
            if (QGuiApplication::screens().indexOf(screen) == failingScreen)
                return QImage();
            // The image's pixels are left uninitialised, as only its size matters. Rows with an
            // invalid size get a normal photograph for the screen that works.
            return imageSize.isValid() ? QImage(imageSize, QImage::Format_ARGB32) : leftImage;
        });
        SignalLog log(picker);
        QVERIFY(!picker.start(sourceItem));
        QCOMPARE(picker.error(), kCaptureFailed);
        // The first signal comes from clearing the old error at the start of the attempt, the
        // second from setting the message.
        QCOMPARE(log.names, (QStringList { QStringLiteral("error"), QStringLiteral("error") }));
        QVERIFY(!picker.isActive());
        QVERIFY(visibleOverlays().isEmpty());

        // A later successful start clears the error.
        useKnownPhotographs(picker);
        QVERIFY(picker.start(sourceItem));
        QVERIFY(picker.error().isEmpty());
        picker.cancel();
    }

    void overlaysCoverEveryScreen()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(100, 50));
        const QList<QWindow *> overlays = visibleOverlays();
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (int i = 0; i < 2; ++i) {
            QWindow *overlay = overlays.at(i);
            QCOMPARE(overlay->geometry(), screens.at(i)->geometry());
            QCOMPARE(overlay->screen(), screens.at(i));
            QCOMPARE(overlay->title(), QStringLiteral("屏幕取色"));
            // The transient parent ties the overlay to the source window for the window system
            // only. It gives no ownership, and the overlay has no parent, so it stays a top-level
            // window.
            QCOMPARE(overlay->transientParent(), sourceWindow.get());
            QVERIFY(overlay->flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
            QCOMPARE(overlay->parent(), nullptr);
        }
        // The cursor's screen sampled at once.
        QCOMPARE(picker.sampleColor(), colourOf(leftImage, QPoint(100, 50)));
        picker.cancel();
    }

    void clickPicksFromThePhotographOfTheScaledScreen()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(100, 50));
        SignalLog log(picker);
        QWindow *right = visibleOverlays().at(1);

        // 900.4 - 800 = 100.4 on the right screen, times 2 is 200.8, so pixel 200 is sampled.
        sendMouse(right, QEvent::MouseMove, QPointF(900.4, 50), Qt::NoButton, Qt::NoButton);
        QCOMPARE(picker.sampleColor(), colourOf(rightImage, QPoint(200, 100)));
        // The press only arms the pick. Its point would give pixel (400, 300), the release a
        // little further on gives (401, 301), so the colour below shows that the release decides.
        sendMouse(right, QEvent::MouseButtonPress, QPointF(1000, 150), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(picker.isActive());
        sendMouse(right, QEvent::MouseButtonRelease, QPointF(1000.6, 150.6), Qt::LeftButton, Qt::NoButton);

        // activeChanged comes before picked, so a handler of picked already finds the picker
        // inactive.
        QCOMPARE(log.outcome(), (QStringList { QStringLiteral("active"), QStringLiteral("picked") }));
        QCOMPARE(log.pickedColor, colourOf(rightImage, QPoint(401, 301)));
        // The alpha of 238 is part of the encoded position and has to reach the receiver
        // unchanged.
        QCOMPARE(log.pickedColor.alpha(), colourOf(rightImage, QPoint(401, 301)).alpha());
        QVERIFY(!picker.isActive());
        QCOMPARE(picker.sampleColor(), log.pickedColor);
        // Checked without running the event loop: the overlays must be hidden by the time the
        // release has been handled.
        QVERIFY(visibleOverlays().isEmpty());
    }

    // The action strings are matched one by one in pickEndings(). One without a branch there would
    // end nothing, and its row would fail on the signal check.
    void pickEndings_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("result");

        QTest::newRow("Enter takes the last sample") << QStringLiteral("enter") << QStringLiteral("picked");
        QTest::newRow("Return takes the last sample") << QStringLiteral("return") << QStringLiteral("picked");
        QTest::newRow("Escape") << QStringLiteral("escape") << QStringLiteral("canceled");
        QTest::newRow("right button") << QStringLiteral("right") << QStringLiteral("canceled");
        QTest::newRow("released over another screen")
            << QStringLiteral("release-elsewhere") << QStringLiteral("canceled");
        QTest::newRow("cancel()") << QStringLiteral("cancel") << QStringLiteral("canceled");
        QTest::newRow("source window hidden") << QStringLiteral("hide-source") << QStringLiteral("canceled");
        QTest::newRow("source window destroyed") << QStringLiteral("destroy-source") << QStringLiteral("canceled");
    }

    void pickEndings()
    {
        QFETCH(QString, action);
        QFETCH(QString, result);
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(100, 50));
        // Made after the start, so the signals of the beginning are not in it.
        SignalLog log(picker);
        const QList<QWindow *> overlays = visibleOverlays();
        QWindow *left = overlays.at(0);
        // Moves the sample away from the starting point (100, 50), so Enter and Return must pick
        // the latest sample and not the first.
        sendMouse(left, QEvent::MouseMove, QPointF(30, 40), Qt::NoButton, Qt::NoButton);

        if (action == QLatin1String("enter"))
            sendKey(left, Qt::Key_Enter);
        else if (action == QLatin1String("return"))
            sendKey(left, Qt::Key_Return);
        else if (action == QLatin1String("escape"))
            sendKey(left, Qt::Key_Escape);
        else if (action == QLatin1String("right"))
            sendMouse(left, QEvent::MouseButtonPress, QPointF(30, 40), Qt::RightButton, Qt::RightButton);
        else if (action == QLatin1String("release-elsewhere")) {
            sendMouse(left, QEvent::MouseButtonPress, QPointF(30, 40), Qt::LeftButton, Qt::LeftButton);
            // The event still goes to the left overlay that took the press, but x = 900 lies
            // beyond its width of 800, so the pick is canceled instead of sampling the other
            // screen.
            sendMouse(left, QEvent::MouseButtonRelease, QPointF(900, 40), Qt::LeftButton, Qt::NoButton);
        } else if (action == QLatin1String("cancel"))
            picker.cancel();
        else if (action == QLatin1String("hide-source"))
            sourceWindow->hide();
        else if (action == QLatin1String("destroy-source"))
            sourceWindow.reset();

        QCOMPARE(log.outcome(), (QStringList { QStringLiteral("active"), result }));
        if (result == QLatin1String("picked"))
            QCOMPARE(log.pickedColor, colourOf(leftImage, QPoint(30, 40)));
        QVERIFY(!picker.isActive());
        QVERIFY(visibleOverlays().isEmpty());
        // Ending twice reports nothing more.
        picker.cancel();
        QCOMPARE(log.outcome().size(), 2);
        // These pointers were taken before the pick ended, so the picker may hide its overlays at
        // once but must not delete them before control returns to the event loop.
        for (QWindow *overlay : overlays)
            QVERIFY(!overlay->isVisible());
    }

    // Sends input that must leave the pick running; the outcome stays empty because the log starts
    // after the pick has begun.
    void keysAndButtonsThatDoNotEndThePick()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(100, 50));
        SignalLog log(picker);
        QWindow *left = visibleOverlays().at(0);

        sendKey(left, Qt::Key_A);
        // The middle button samples but does not arm the release.
        sendMouse(left, QEvent::MouseButtonPress, QPointF(70, 80), Qt::MiddleButton, Qt::MiddleButton);
        QCOMPARE(picker.sampleColor(), colourOf(leftImage, QPoint(70, 80)));
        sendMouse(left, QEvent::MouseButtonRelease, QPointF(70, 80), Qt::MiddleButton, Qt::NoButton);
        // A left release without a press on this overlay picks nothing.
        sendMouse(left, QEvent::MouseButtonRelease, QPointF(70, 80), Qt::LeftButton, Qt::NoButton);
        QVERIFY(picker.isActive());
        QVERIFY(log.outcome().isEmpty());

        // A second start while picking changes nothing.
        QVERIFY(!picker.start(sourceItem));
        QCOMPARE(visibleOverlays().size(), 2);
        // A start refused because a pick is running does not even clear the error, unlike the
        // refusals in startRefusals(), which each announce it.
        QVERIFY(!log.names.contains(QStringLiteral("error")));
        picker.cancel();
    }

    void enterWithTheCursorOffEveryScreenPicksWhite()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        SignalLog log(picker);
        // The screens end at x = 1200 and at y = 600 on the left or 300 on the right, so (1500,
        // 900) is on neither.
        startPick(picker, QPoint(1500, 900));
        QCOMPARE(picker.sampleColor(), QColor(Qt::white));
        // White is the colour the picker holds before any sample. Nothing was read, so no change
        // is announced, yet Enter still picks that colour.
        QVERIFY(!log.names.contains(QStringLiteral("sample")));
        sendKey(visibleOverlays().at(0), Qt::Key_Enter);
        QCOMPARE(log.pickedColor, QColor(Qt::white));
    }

    void startSamplesOnTheCursorScreen()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        SignalLog log(picker);
        startPick(picker, QPoint(1000, 150));
        // The sample is set before the pick is announced, so a handler of activeChanged can
        // already read the colour under the cursor.
        QCOMPARE(
            log.names, (QStringList { QStringLiteral("error"), QStringLiteral("sample"), QStringLiteral("active") }));
        // (1000 - 800, 150) times 2 gives pixel (400, 300).
        QCOMPARE(picker.sampleColor(), colourOf(rightImage, QPoint(400, 300)));
        picker.cancel();
        // The last sample stays after the pick.
        QCOMPARE(picker.sampleColor(), colourOf(rightImage, QPoint(400, 300)));
    }

    void destroyedWhilePickingSaysNothing()
    {
        auto picker = std::make_unique<ScreenColorPicker>();
        useKnownPhotographs(*picker);
        startPick(*picker, QPoint(100, 50));
        int signalsAfter = 0;
        // Connected after the start, so any count at all comes from the destruction. Unlike
        // cancel(), destroying the picker must close the overlays without a signal.
        connect(picker.get(), &ScreenColorPicker::activeChanged, this, [&] { ++signalsAfter; });
        connect(picker.get(), &ScreenColorPicker::canceled, this, [&] { ++signalsAfter; });
        picker.reset();
        QCOMPARE(signalsAfter, 0);
        QVERIFY(visibleOverlays().isEmpty());
    }

    // What an overlay shows, in the device pixels of its screen.
    // The repaint a mouse move asks for normally waits for the platform's
    // frame timer, which a loaded machine can delay past any fixed wait; an
    // update request sent here paints whatever is pending before the grab.
    static QImage shownBy(QWindow *overlay)
    {
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(overlay, &paintNow);
        // The grab is indexed in device pixels, so on the right screen a position in it is twice
        // the window coordinate.
        return overlay->screen()->grabWindow(overlay->winId()).toImage();
    }

    // Every photograph pixel compared here has x and y below 256 and therefore full alpha, so
    // painting it leaves its colour exact. Only rgb() is compared, since the grab need not keep
    // the photograph's alpha.
    void paintsTheMagnifierBesideThePointer()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(600, 500));
        QWindow *left = visibleOverlays().at(0);

        // The panel starts out beside (600, 500), so finding it near (200, 150) also shows that it
        // follows the mouse.
        sendMouse(left, QEvent::MouseMove, QPointF(200, 150), Qt::NoButton, Qt::NoButton);
        QImage shown = shownBy(left);
        QVERIFY(!shown.isNull());
        // Panel at (222, 172); swatch centre, magnified centre cell and the
        // cell of the block's top-left pixel.
        QCOMPARE(shown.pixelColor(362, 200).rgb(), leftImage.pixelColor(200, 150).rgb());
        // The centre cell lies 59 from the panel's corner and the first cell's centre 14. These 45
        // pixels span five cells of 9, and the first cell shows the image pixel five left of and
        // five above the pointer.
        QCOMPARE(shown.pixelColor(281, 231).rgb(), leftImage.pixelColor(200, 150).rgb());
        QCOMPARE(shown.pixelColor(236, 186).rgb(), leftImage.pixelColor(195, 145).rgb());
        // Away from the panel: the frozen photograph.
        QCOMPARE(shown.pixelColor(50, 60).rgb(), leftImage.pixelColor(50, 60).rgb());

        // Corner pixel: the block's part outside the photograph shows the
        // panel's white, its centre the corner pixel.
        sendMouse(left, QEvent::MouseMove, QPointF(0, 0), Qt::NoButton, Qt::NoButton);
        shown = shownBy(left);
        // The panel is now at (22, 22), and its first cell stands for image pixel (-5, -5), which
        // does not exist.
        QCOMPARE(shown.pixelColor(36, 36).rgb(), qRgb(255, 255, 255));
        QCOMPARE(shown.pixelColor(81, 81).rgb(), leftImage.pixelColor(0, 0).rgb());

        // Leaving the overlay removes the panel.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(left, &leave);
        shown = shownBy(left);
        // The same point showed the magnified corner pixel a moment ago. Leaving removes the panel
        // but does not end the pick.
        QCOMPARE(shown.pixelColor(81, 81).rgb(), leftImage.pixelColor(81, 81).rgb());
        QVERIFY(picker.isActive());
        picker.cancel();
    }

    void magnifierOfTheScaledScreenIsLaidOutInDeviceIndependentPixels()
    {
        ScreenColorPicker picker;
        useKnownPhotographs(picker);
        startPick(picker, QPoint(100, 50));
        QWindow *right = visibleOverlays().at(1);
        // (900, 50) is (100, 50) on this screen, hence image pixel (200, 100) and a panel at (122,
        // 72).
        sendMouse(right, QEvent::MouseMove, QPointF(900, 50), Qt::NoButton, Qt::NoButton);
        const QImage shown = shownBy(right);
        // Read in device pixels from the top-left: the photograph fills the
        // window pixel for pixel, and the panel sits at (122, 72) device-
        // independent pixels, so the first magnified cell (image pixel
        // (195, 95)) starts at device pixel (264, 164).
        QCOMPARE(shown.pixelColor(50, 60).rgb(), rightImage.pixelColor(50, 60).rgb());
        // The cells begin 10 inside the panel, so the first starts at (122 + 10) x 2 = 264 and (72
        // + 10) x 2 = 164 and is 18 device pixels wide; (270, 170) falls inside it.
        QCOMPARE(shown.pixelColor(270, 170).rgb(), rightImage.pixelColor(195, 95).rgb());
        // A panel laid out in device pixels would start at (122, 72) and cover this point, so
        // finding the photograph here rules that out.
        QCOMPARE(shown.pixelColor(140, 80).rgb(), rightImage.pixelColor(140, 80).rgb());
        picker.cancel();
    }
};

// Written by hand in place of a Qt Test main macro because the screens must be described before
// QGuiApplication is constructed, which is when the platform creates them. The right screen is
// given as 800 x 600 with 192 over 96 dpi, which is scale 2 and so 400 x 300 in window
// coordinates.
int main(int argc, char **argv)
{
    tessary::test::useOffscreenScreens(R"({
        "windowFrameMargins": false,
        "screens": [
            { "name": "left", "x": 0, "y": 0, "width": 800, "height": 600,
              "logicalDpi": 96, "logicalBaseDpi": 96 },
            { "name": "right", "x": 800, "y": 0, "width": 800, "height": 600,
              "logicalDpi": 192, "logicalBaseDpi": 96 }
        ]
    })");
    QGuiApplication app(argc, argv);
    // Declared after the application and so destroyed before it, as windows must not outlive the
    // application object.
    TestScreenColorPicker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screencolorpicker.moc"
