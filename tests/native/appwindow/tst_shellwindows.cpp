#include "app/qmltypes.h"
#include "app/startup.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QPixmap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

// The shell's windows on a real X server, driven by real pointer events
// (xdotool through the XTEST extension): moving a one-tab window by its tab
// onto another window's tab strip merges it, a double click on the title bar
// or on the only tab maximises and restores, and the first dialog and the
// compact home page are drawn inside their frames. With
// TESSARY_TEST_WINDOW_MANAGER=openbox the test starts openbox first, so the
// same cases run under a window manager that moves windows itself.
class TestShellWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void oneTabWindowMergesWhenDroppedOnAStrip();
    void canceledMoveMergesNothing();
    void doubleClickMaximisesAndRestores_data();
    void doubleClickMaximisesAndRestores();
    void dialogFooterStaysInsideTheFrame();
    void compactHomeCardsKeepTextOffTheirBorder();

private:
    QQuickWindow *openWindow(const QString &moduleKey, QPoint position);
    QList<QObject *> windows() const;

    std::unique_ptr<tessary::test::TempFolder> m_config;
    std::unique_ptr<tessary::test::EnvOverride> m_configHome;
    TestWindowManager m_windowManager;
    bool m_withWindowManager = false;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
};

namespace {

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

} // namespace

QList<QObject *> TestShellWindows::windows() const
{
    QList<QObject *> list;
    const QJSValue array = QQmlProperty::read(m_root.get(), QStringLiteral("windows")).value<QJSValue>();
    const int length = array.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < length; ++i)
        list.append(array.property(quint32(i)).toQObject());
    return list;
}

QQuickWindow *TestShellWindows::openWindow(const QString &moduleKey, QPoint position)
{
    QObject *session = callQml(m_root.get(), "newSession", { moduleKey, true });
    auto *window = qobject_cast<QQuickWindow *>(
        callQml(m_root.get(), "createWindow", { QVariant::fromValue(session), QVariant() }));
    if (!window)
        return nullptr;
    window->setPosition(position);
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    QTest::qWaitFor([&] { return window->position() == position; }, 10000);
    return window;
}

void TestShellWindows::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    m_config = std::make_unique<tessary::test::TempFolder>();
    m_configHome = std::make_unique<tessary::test::EnvOverride>("TESSARY_CONFIG_HOME", m_config->path().toUtf8());
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();

    m_withWindowManager = m_windowManager.wanted();
    if (m_withWindowManager)
        m_windowManager.start(m_config->path());

    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
}

void TestShellWindows::cleanupTestCase()
{
    m_windowManager.stop();
}

void TestShellWindows::init()
{
    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    // Without projects the first window opens without a tab: the home page.
    QString error;
    m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    QCOMPARE(windows().size(), 1);
    auto *home = qobject_cast<QQuickWindow *>(windows().first());
    home->setPosition(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(home));
    QTest::qWaitFor([&] { return home->position() == QPoint(0, 0); }, 10000);
    // Rest the pointer where it touches no window of the program.
    pointerTo(QPoint(1900, 1060));
}

void TestShellWindows::cleanup()
{
    if (m_root)
        closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestShellWindows::oneTabWindowMergesWhenDroppedOnAStrip()
{
    auto *target = qobject_cast<QQuickWindow *>(windows().first());
    QObject *business = callQml(m_root.get(), "newSession", { QStringLiteral("business"), true });
    callQml(target, "addSession", { QVariant::fromValue(business), QVariant() });
    QQuickWindow *moved = openWindow(QStringLiteral("spatial"), QPoint(600, 300));
    QVERIFY(moved);
    QCOMPARE(QQmlProperty::read(moved, QStringLiteral("tabCount")).toInt(), 1);
    QObject *movedSession = QQmlProperty::read(moved, QStringLiteral("currentSession")).value<QObject *>();
    QVERIFY(movedSession);

    QQuickItem *tab = findItem(moved, QStringLiteral("tab-spatial"));
    QVERIFY(tab);
    const QPoint dropAt = target->mapToGlobal(QPoint(520, 20));
    pressAndMove(globalCentre(tab), dropAt);

    // While the window moves, the root follows it and shows the target.
    QTRY_COMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("systemMoveSource")).value<QObject *>(),
        static_cast<QObject *>(moved));
    QTRY_COMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("dropTarget")).value<QObject *>(),
        static_cast<QObject *>(target));
    QCOMPARE(QQmlProperty::read(target, QStringLiteral("dropHighlighted")).toBool(), true);
    if (!m_withWindowManager) {
        // Without a window manager the window follows the pointer itself (a
        // manager tells the program where the window went only at the end).
        QVERIFY2(moved->position() != QPoint(600, 300), "the window did not follow the pointer");
    }

    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_COMPARE(QQmlProperty::read(target, QStringLiteral("tabCount")).toInt(), 2);
    QTRY_COMPARE(windows().size(), 1);
    QCOMPARE(callQml(target, "sessionAt", { 1 }), movedSession);
    QCOMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("systemMoveSource")).value<QObject *>(), nullptr);
    QCOMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("dropTarget")).value<QObject *>(), nullptr);
}

void TestShellWindows::canceledMoveMergesNothing()
{
    auto *target = qobject_cast<QQuickWindow *>(windows().first());
    QQuickWindow *moved = openWindow(QStringLiteral("spatial"), QPoint(600, 300));
    QVERIFY(moved);
    QQuickItem *tab = findItem(moved, QStringLiteral("tab-spatial"));
    QVERIFY(tab);
    pressAndMove(globalCentre(tab), target->mapToGlobal(QPoint(520, 20)));
    QTRY_COMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("dropTarget")).value<QObject *>(),
        static_cast<QObject *>(target));

    // Held long enough for every way the key can reach the program: its own
    // key events, or the server polled while the window manager holds the
    // keyboard.
    xdo({ QStringLiteral("keydown"), QStringLiteral("Escape") });
    QTest::qWait(80);
    xdo({ QStringLiteral("keyup"), QStringLiteral("Escape") });
    QTest::qWait(50);
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_COMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("systemMoveSource")).value<QObject *>(), nullptr);
    // The move has ended; a short settle in which a drop it made anyway
    // would show.
    QTest::qWait(200);
    QCOMPARE(QQmlProperty::read(target, QStringLiteral("tabCount")).toInt(), 0);
    QCOMPARE(QQmlProperty::read(moved, QStringLiteral("tabCount")).toInt(), 1);
    QCOMPARE(windows().size(), 2);
}

void TestShellWindows::doubleClickMaximisesAndRestores_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("empty title bar") << QStringLiteral("titleBar");
    QTest::newRow("only tab") << QStringLiteral("tab");
}

void TestShellWindows::doubleClickMaximisesAndRestores()
{
    QFETCH(QString, where);
    QQuickWindow *window = openWindow(QStringLiteral("spatial"), QPoint(300, 200));
    QVERIFY(window);
    const QPoint start = window->position();
    QPoint at;
    if (where == QLatin1String("tab"))
        at = globalCentre(findItem(window, QStringLiteral("tab-spatial")));
    else
        at = window->mapToGlobal(QPoint(window->width() / 2 + 60, 20));

    pointerTo(at);
    xdo({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
        QStringLiteral("80"), QStringLiteral("1") });
    QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    if (m_withWindowManager) {
        // The window manager really gives it the screen.
        QTRY_VERIFY(window->width() > 1240);
    }
    QCOMPARE(QQmlProperty::read(m_root.get(), QStringLiteral("systemMoveSource")).value<QObject *>(), nullptr);

    // The same place again, wherever the maximised window put it.
    if (where == QLatin1String("tab"))
        at = globalCentre(findItem(window, QStringLiteral("tab-spatial")));
    else
        at = window->mapToGlobal(QPoint(window->width() / 2 + 60, 20));
    pointerTo(at);
    // Apart from the first double click by more than the double-click
    // interval, so that its clicks do not count with these.
    QTest::qWait(500);
    xdo({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
        QStringLiteral("80"), QStringLiteral("1") });
    QTRY_COMPARE(window->visibility(), QWindow::Windowed);
    QTRY_COMPARE(window->width(), 1240);
    QCOMPARE(window->position(), start);
}

void TestShellWindows::dialogFooterStaysInsideTheFrame()
{
    auto *window = qobject_cast<QQuickWindow *>(windows().first());
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    callQml(window, "requestModule", { QStringLiteral("cim") });
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("developingDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(QQmlProperty::read(dialog, QStringLiteral("opened")).toBool());

    // The OK button has the focus, and Space would press it.
    auto *ok = qobject_cast<QQuickItem *>(window->activeFocusItem());
    QVERIFY(ok);
    QCOMPARE(ok->property("text").toString(), QStringLiteral("确定"));

    const QImage shot = grabScreen(window);
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/developing-dialog-%1.png")
                  .arg(m_withWindowManager ? QStringLiteral("openbox") : QStringLiteral("bare")));

    auto *frame = qvariant_cast<QQuickItem *>(QQmlProperty::read(dialog, QStringLiteral("background")));
    QVERIFY(frame);
    const QRect r = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())).toRect();
    const QRgb border = QColor(QStringLiteral("#dddfe7")).rgb();
    const QRgb band = QColor(QStringLiteral("#fcfcfe")).rgb();
    const int bottom = r.bottom();
    // The frame's border runs unbroken along the bottom and up both sides of
    // the footer.
    for (int x = r.left() + 6; x <= r.right() - 6; x += 3)
        QVERIFY2(sameColour(shot.pixel(x, bottom), border, 10),
            qPrintable(QStringLiteral("bottom edge at x %1 is %2").arg(x).arg(colourName(shot.pixel(x, bottom)))));
    for (int y = bottom - 40; y <= bottom - 6; y += 3) {
        QVERIFY2(sameColour(shot.pixel(r.left(), y), border, 10),
            qPrintable(QStringLiteral("left edge at y %1 is %2").arg(y).arg(colourName(shot.pixel(r.left(), y)))));
        QVERIFY2(sameColour(shot.pixel(r.right(), y), border, 10),
            qPrintable(QStringLiteral("right edge at y %1 is %2").arg(y).arg(colourName(shot.pixel(r.right(), y)))));
        // Nothing of the footer beyond the frame.
        QVERIFY(!sameColour(shot.pixel(r.right() + 1, y), band, 2));
    }
    // The rounded corners are not filled in by the footer band.
    for (const QPoint corner : { QPoint(r.left(), bottom), QPoint(r.right(), bottom) }) {
        QVERIFY2(!sameColour(shot.pixel(corner), band, 2) && !sameColour(shot.pixel(corner), border, 2),
            qPrintable(QStringLiteral("corner %1,%2 is %3")
                           .arg(corner.x())
                           .arg(corner.y())
                           .arg(colourName(shot.pixel(corner)))));
    }
    // The focus shows against the accent fill: a white ring inside the button.
    const QRect button = ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height())).toRect();
    const QRgb ring = shot.pixel(button.left() + 2, button.center().y());
    const QRgb fill = shot.pixel(button.left() + 5, button.top() + 5);
    QVERIFY2(sameColour(fill, QColor(QStringLiteral("#5d63ff")).rgb(), 12), qPrintable(colourName(fill)));
    QVERIFY2(qGray(ring) > 220, qPrintable(colourName(ring)));

    // Enter answers the dialog.
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY(!QQmlProperty::read(dialog, QStringLiteral("visible")).toBool());
}

void TestShellWindows::compactHomeCardsKeepTextOffTheirBorder()
{
    auto *window = qobject_cast<QQuickWindow *>(windows().first());
    QCOMPARE(window->size(), QSize(1240, 800));
    QQuickItem *page = findItem(window, QStringLiteral("homePage"));
    QVERIFY(page);
    QVERIFY(page->property("compact").toBool());
    const QImage shot = grabScreen(window);
    shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/home-compact-%1.png")
                  .arg(m_withWindowManager ? QStringLiteral("openbox") : QStringLiteral("bare")));

    const QRgb line = QColor(QStringLiteral("#e1e7f0")).rgb();
    const QRgb white = QColor(Qt::white).rgb();
    int twoLineTitles = 0;
    for (int i = 0;; ++i) {
        QQuickItem *card = findItem(window, QStringLiteral("homeCard-%1").arg(i));
        if (!card)
            break;
        QQuickItem *title = findItem(card, QStringLiteral("cardTitle"));
        QVERIFY(title);
        if (title->property("lineCount").toInt() > 1)
            ++twoLineTitles;
        const QRect r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).toRect();
        // The bottom border and the padding above it hold no text pixels.
        for (int x = r.left() + 8; x <= r.right() - 8; ++x) {
            QVERIFY2(sameColour(shot.pixel(x, r.bottom()), line, 8),
                qPrintable(QStringLiteral("card %1: border at x %2 is %3")
                               .arg(i)
                               .arg(x)
                               .arg(colourName(shot.pixel(x, r.bottom())))));
            for (int y = r.bottom() - 6; y < r.bottom(); ++y)
                QVERIFY2(sameColour(shot.pixel(x, y), white, 8),
                    qPrintable(QStringLiteral("card %1: text at %2,%3 (%4)")
                                   .arg(i)
                                   .arg(x)
                                   .arg(y)
                                   .arg(colourName(shot.pixel(x, y)))));
        }
        // A description that does not fit in full is offered as the tool tip.
        QQuickItem *description = findItem(card, QStringLiteral("cardDescription"));
        QVERIFY(description);
        if (!description->isVisible() || description->property("truncated").toBool())
            QVERIFY(description->property("shortened").toBool());
    }
    QVERIFY2(twoLineTitles >= 3, "the compact page should show cards with titles on two lines");
}

QTEST_MAIN(TestShellWindows)
#include "tst_shellwindows.moc"
