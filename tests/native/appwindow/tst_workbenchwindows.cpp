/*
 * Drives the shell with real X input and checks what its QML objects, its settings file and the
 * screen then show. init() builds a new engine, shell and spatial window for a case and cleanup()
 * takes them down again, while the temporary home and the optional window manager last for the
 * whole run. A case finds its items by name, sends input through xdotool and then polls, because
 * the effects arrive later through the event loop. The same executable also serves as the
 * restarted program: main() hands a run with the child flag to thresholdRun(), whose printed
 * number the parent process compares.
 */
#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "programwindow.h"
#include "testsupport.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QClipboard>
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
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

// Keeps the statically linked QML module in the executable; with nothing else referring to the
// plugin, the linker could drop it and its registration.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

// The spatial page's ribbon, dialogs and docks in the real shell on a real X
// server, driven by real pointer and key events (xdotool): a side panel
// dragged out by its title bar floats at the pointer and docks again over
// the preview, Escape puts it back, closing its window switches it off; the
// display threshold is typed into its dialog and lands in the settings file;
// the about dialog copies the build text. With
// TESSARY_TEST_WINDOW_MANAGER=openbox the test starts openbox first, and the
// floating window's resize handles are tried too (they need a manager).
class TestWorkbenchWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows these four by name: the first two run once around the whole run, init() and
    // cleanup() around each case.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Private slots from here on run as cases, in this order. They share one settings home, so the
    // threshold that one case stores is still there for the next.
    void panelFloatsAndDocksByItsTitleBar();
    void escapeRestoresTheDock();
    void closingTheFloatingWindowSwitchesThePanelOff();
    void resizeHandlesNeedAWindowManager();
    void displayThresholdTypedIntoItsDialog();
    void displayThresholdSurvivesARestart();
    void aboutDialogCopiesTheBuildText();

private:
    // Helpers stay out of the slots section, where Qt Test would take a function without arguments
    // for a case.
    QQuickItem *item(const QString &name) const;
    QObject *dock(const QString &key) const;
    bool floating(const QString &key) const;
    void click(const QString &name);

    // The order of these members matters: they are destroyed from the last to the first, so the
    // root goes before its engine, the engine before the bridge, and openbox stops before the
    // folder it was started with is removed.
    std::unique_ptr<ShellTestHome> m_home;
    TestWindowManager m_windowManager;
    bool m_withWindowManager = false;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    // Not owned: init() looks these up in the running shell, and they are of no use once its
    // windows have closed.
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    QObject *m_view = nullptr;
};

// Searches the main window alone. Items inside a floating panel belong to another window and have
// to be looked up from that window's content item.
QQuickItem *TestWorkbenchWindows::item(const QString &name) const
{
    return findItem(m_window->contentItem(), name);
}

QObject *TestWorkbenchWindows::dock(const QString &key) const
{
    QQuickItem *side = item(QStringLiteral("spatialSidePanel"));
    if (!side)
        return nullptr;
    // A key other than the three named here selects the quick dock.
    const char *property = key == QLatin1String("properties") ? "propertiesDock"
        : key == QLatin1String("ai")                          ? "aiDock"
        : key == QLatin1String("style")                       ? "styleDock"
                                                              : "quickDock";
    return side->property(property).value<QObject *>();
}

bool TestWorkbenchWindows::floating(const QString &key) const
{
    QVariant result;
    // A function written in QML takes and returns QVariant, hence the argument types. If the call
    // fails, the result stays invalid and reads as not floating.
    QMetaObject::invokeMethod(m_view, "isFloating", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, key));
    return result.toBool();
}

// Clicks a control of the page where the user sees it.
void TestWorkbenchWindows::click(const QString &name)
{
    // Looked up again on each poll, since a click just before may still be creating or showing the
    // control; a width of zero means it has not been laid out yet.
    QQuickItem *target = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            target = item(name);
            return target && target->isVisible() && target->width() > 0;
        },
        10000));
    // New rows are placed on the next frame.
    QVERIFY2(waitForSteadyPlace(target), qPrintable(name));
    pointerTo(globalCentre(target));
    clickHere();
}

void TestWorkbenchWindows::initTestCase()
{
    // xdotool talks to an X server, so under another platform plugin its events would not reach
    // these windows.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    // Comes before the settings store is configured, so that the program's folders already point
    // into the temporary home.
    m_home = std::make_unique<ShellTestHome>();
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();

    m_withWindowManager = m_windowManager.wanted();
    // Started before the first window exists, so openbox manages the windows from the moment they
    // appear.
    if (m_withWindowManager)
        m_windowManager.start(m_home->path());
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
}

void TestWorkbenchWindows::cleanupTestCase()
{
    m_windowManager.stop();
}

void TestWorkbenchWindows::init()
{
    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    // Set before the root is created, because its bindings are evaluated during creation.
    m_engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QString error;
    m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    QObject *session = nullptr;
    m_window = openSpatialWindow(m_root.get(), QSize(1500, 900), &session);
    QVERIFY(session && m_window);
    m_view = session->property("spatialView").value<QObject *>();
    QVERIFY(m_view);
    // The page loads some time after its window; the predicate stores it as soon as it is found.
    QVERIFY(QTest::qWaitFor([&] { return (m_page = spatialMapPage(m_window)) != nullptr; }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return item(QStringLiteral("dockTitle-properties")) != nullptr; }, 30000));
    QVERIFY(waitForFrame(m_window));
    // Parks the pointer outside the window, which is 1500 by 900 at the top left, so that no
    // control starts out hovered. The screen has to be larger than 1900 by 1060 for this.
    pointerTo(QPoint(1900, 1060));
}

void TestWorkbenchWindows::cleanup()
{
    // Windows close first, while the engine behind them still runs; this also releases a mouse
    // button that a failed case left pressed.
    closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
    m_window = nullptr;
    m_page = nullptr;
}

void TestWorkbenchWindows::panelFloatsAndDocksByItsTitleBar()
{
    QObject *properties = dock(QStringLiteral("properties"));
    QVERIFY(properties);
    QQuickItem *title = item(QStringLiteral("dockTitle-properties"));
    QVERIFY(title);
    const QPoint grip = title->mapToGlobal(QPointF(40, title->height() / 2)).toPoint();
    const QPoint out = m_page->mapToGlobal(QPointF(m_page->width() / 2, m_page->height() / 2)).toPoint();
    // The button stays down until the mouseup near the end, so everything in between is checked in
    // the middle of the drag.
    pressAndMove(grip, out);

    QTRY_VERIFY(floating(QStringLiteral("properties")));
    auto *window = qvariant_cast<QQuickWindow *>(properties->property("floatingWindow"));
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    const QPoint offset = properties->property("pointerOffset").toPoint();
    // Without a manager the window stands exactly where the program puts it: with the pointer at
    // 750,500 and an offset of 40,12 that is 710,488. A manager may place it elsewhere.
    if (!m_withWindowManager) {
        // The window holds the pointer near its title.
        QTRY_COMPARE(window->position(), out - offset);
    }

    // Over the right-hand band the preview shows.
    const QPoint band = m_page->mapToGlobal(QPointF(m_page->width() - 30, m_page->height() / 2)).toPoint();
    // Moves in eight steps, so the drag sees the pointer approach. If the centre is at x 750 and
    // the band at 1470, a step is 90 pixels, and the eighth lands exactly on the band.
    for (int i = 1; i <= 8; ++i)
        pointerTo(out + (band - out) * i / 8);
    QTRY_VERIFY(properties->property("dropReady").toBool());
    QQuickItem *preview = item(QStringLiteral("dockPreview-properties"));
    QVERIFY(preview);
    QTRY_VERIFY(preview->isVisible());

    // The page as the user sees it while the preview shows.
    const QImage shot = grabScreen(m_window);
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/dock-preview-%1.png")
                  .arg(m_withWindowManager ? QStringLiteral("openbox") : QStringLiteral("bare")));
    // The picture starts at the window's top left corner, so scene coordinates serve as pixel
    // positions in it as long as one scene unit is one screen pixel.
    const QRect previewRect = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height())).toRect();
    const QRgb border = shot.pixel(previewRect.left(), previewRect.top() + previewRect.height() / 3);
    // The tolerance holds for each channel: red is 57 in #3976df, so 53 to 61 passes.
    QVERIFY2(sameColour(border, QColor(QStringLiteral("#3976df")).rgb(), 4), qPrintable(colourName(border)));
    QQuickItem *underline = item(QStringLiteral("ribbonTabUnderline"));
    QVERIFY(underline);
    const QPointF line = underline->mapToScene(QPointF(underline->width() / 2, 1));
    const QRgb lineColour = shot.pixel(line.toPoint());
    QVERIFY2(sameColour(lineColour, QColor(QStringLiteral("#2864dc")).rgb(), 4), qPrintable(colourName(lineColour)));
    QQuickItem *ribbon = m_page->property("ribbon").value<QQuickItem *>();
    QVERIFY(ribbon);
    const QPointF blank = ribbon->mapToScene(QPointF(ribbon->width() - 4, 16));
    const QRgb ribbonColour = shot.pixel(blank.toPoint());
    QVERIFY2(
        sameColour(ribbonColour, QColor(QStringLiteral("#f3f4f7")).rgb(), 2), qPrintable(colourName(ribbonColour)));

    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_VERIFY(!floating(QStringLiteral("properties")));
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!preview->isVisible());
    QCOMPARE(m_view->property("activeSidePanel").toString(), QStringLiteral("properties"));
}

void TestWorkbenchWindows::escapeRestoresTheDock()
{
    QObject *properties = dock(QStringLiteral("properties"));
    QQuickItem *title = item(QStringLiteral("dockTitle-properties"));
    QVERIFY(properties && title);
    const QPoint grip = title->mapToGlobal(QPointF(40, title->height() / 2)).toPoint();
    pressAndMove(grip, m_page->mapToGlobal(QPointF(500, 400)).toPoint());
    QTRY_VERIFY(properties->property("dragging").toBool());
    QVERIFY(floating(QStringLiteral("properties")));
    // Held a while: while the window manager holds the keyboard the program
    // polls the server for the key.
    xdo({ QStringLiteral("keydown"), QStringLiteral("Escape") });
    QTest::qWait(80);
    xdo({ QStringLiteral("keyup"), QStringLiteral("Escape") });
    // The button is still down here, so it is the key and not a release that ends the drag.
    QTRY_VERIFY(!properties->property("dragging").toBool());
    QTRY_VERIFY(!floating(QStringLiteral("properties")));
    // The window manager may keep the release from the program: a short
    // settle in which a drop it made anyway would show.
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTest::qWait(200);
    QVERIFY(!floating(QStringLiteral("properties")));
}

void TestWorkbenchWindows::closingTheFloatingWindowSwitchesThePanelOff()
{
    QObject *style = dock(QStringLiteral("style"));
    QVERIFY(style);
    // Brings the style panel forward first, because click() waits for its toggle to be visible.
    QMetaObject::invokeMethod(m_view, "activateSidePanel", Q_ARG(QVariant, QStringLiteral("style")));
    click(QStringLiteral("dockToggle-style"));
    QTRY_VERIFY(floating(QStringLiteral("style")));
    auto *window = qvariant_cast<QQuickWindow *>(style->property("floatingWindow"));
    QTRY_VERIFY(window->isVisible() && window->isExposed());
    if (m_withWindowManager) {
        // The manager's own close command.
        window->requestActivate();
        // The key goes to the window that has the focus; sent too early, it could close the main
        // window instead.
        QTRY_VERIFY(window->isActive());
        xdo({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    } else {
        window->close();
    }
    QTRY_VERIFY(!window->isVisible());
    const QVariantMap layout = m_view->property("layout").toMap();
    QCOMPARE(layout.value(QStringLiteral("style")).toBool(), false);
    // Closing switches the panel off but leaves it marked as floating, which is why switching it
    // on again brings back the window and not the dock.
    QVERIFY(floating(QStringLiteral("style")));
    // Switched on again it shows its window.
    QMetaObject::invokeMethod(m_view, "setOption", Q_ARG(QVariant, QStringLiteral("style")), Q_ARG(QVariant, true));
    QTRY_VERIFY(window->isVisible());
}

void TestWorkbenchWindows::resizeHandlesNeedAWindowManager()
{
    if (!m_withWindowManager)
        QSKIP("the window system's resize needs a window manager");
    QObject *properties = dock(QStringLiteral("properties"));
    click(QStringLiteral("dockToggle-properties"));
    QTRY_VERIFY(floating(QStringLiteral("properties")));
    auto *window = qvariant_cast<QQuickWindow *>(properties->property("floatingWindow"));
    QTRY_VERIFY(window->isVisible() && window->isExposed());
    // The handle is part of the floating window, so item() would not find it.
    QQuickItem *handle = findItem(window->contentItem(), QStringLiteral("dockResizeRight"));
    QVERIFY(handle);
    QTRY_VERIFY(handle->isVisible());
    // The window manager has placed the window once its handle holds still.
    QVERIFY(waitForSteadyPlace(handle));
    const int before = window->width();
    const QPoint from = globalCentre(handle);
    pressAndMove(from, from + QPoint(120, 0));
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    // Half of the 120 pixel pull is enough: a window 300 wide must pass 360 but need not reach
    // 420.
    QTRY_VERIFY2(window->width() > before + 60, qPrintable(QString::number(window->width())));
}

void TestWorkbenchWindows::displayThresholdTypedIntoItsDialog()
{
    // The tab comes first, as the display button has to be visible before it can be clicked.
    click(QStringLiteral("spatialRibbonTab-5"));
    click(QStringLiteral("view-display"));
    QQuickItem *input = nullptr;
    QTRY_VERIFY((input = item(QStringLiteral("displayThresholdInput"))) != nullptr && input->isVisible());
    // Keys typed before the input has the focus would go elsewhere.
    QTRY_VERIFY(input->hasActiveFocus());
    // Selects the old value so that typing replaces it. A 5000 stored by an earlier case could
    // otherwise turn into 50005000.
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
    xdo({ QStringLiteral("type"), QStringLiteral("5000") });
    // Return waits until the digits have arrived, or the dialog could accept a partial number.
    QTRY_COMPARE(input->property("text").toString(), QStringLiteral("5000"));
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    QTRY_VERIFY(!input->isVisible());
    // In the settings file that the next start of the program reads.
    QSettings stored;
    stored.sync();
    QCOMPARE(stored.value(QStringLiteral("spatial/displayThreshold")).toInt(), 5000);
    QSettings file(stored.fileName(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("spatial/displayThreshold")).toInt(), 5000);
    // The open document must have taken the new value as well, without a restart.
    QObject *session = QQmlProperty::read(m_window, QStringLiteral("currentSession")).value<QObject *>();
    QObject *document = session->property("spatialDocument").value<QObject *>();
    QCOMPARE(document->property("displayThreshold").toInt(), 5000);
}

void TestWorkbenchWindows::aboutDialogCopiesTheBuildText()
{
    // Emptied so that text left from before cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    click(QStringLiteral("spatialRibbonTab-9"));
    click(QStringLiteral("spatialContactButton"));
    QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("spatialAboutDialog"));
    QTRY_VERIFY(dialog = m_window->findChild<QObject *>(QStringLiteral("spatialAboutDialog")));
    QTRY_VERIFY(QQmlProperty::read(dialog, QStringLiteral("opened")).toBool());
    click(QStringLiteral("spatialAboutCopyVersion"));
    // Read from the same source that init() hands to QML, so the check follows the build text when
    // it changes.
    const QString expected = tessary::app::appBuildInfo().value(QStringLiteral("copyText")).toString();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
    click(QStringLiteral("spatialAboutCloseButton"));
    QTRY_VERIFY(!QQmlProperty::read(dialog, QStringLiteral("opened")).toBool());
}

namespace {

constexpr char kThresholdChildFlag[] = "--threshold-run";

// The program started again on the same settings: prints the threshold its
// spatial page's document starts with.
int thresholdRun(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Printed unchanged if the document never appears, and never equal to the 5000 the parent
    // expects.
    int threshold = -1;
    const int status = runProgramUntil(
        [&](QQuickWindow *window, qint64) {
            QQuickItem *page = spatialMapPage(window);
            QObject *document = page ? page->property("document").value<QObject *>() : nullptr;
            // Not loaded yet: answering false keeps the program running until the next try or the
            // time limit.
            if (!document)
                return false;
            threshold = document->property("displayThreshold").toInt();
            return true;
        },
        30000);
    std::printf("%d\n", threshold);
    return status;
}

} // namespace

void TestWorkbenchWindows::displayThresholdSurvivesARestart()
{
    // Runs the other case as a step, so this one stores the value itself and does not depend on
    // the order of the cases.
    displayThresholdTypedIntoItsDialog();
    // A failed check returns only from the function it stands in, so the failure has to be asked
    // for here before the child is started.
    if (QTest::currentTestFailed())
        return;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QLatin1String(kThresholdChildFlag) });
    // Leaves room for the child's own limit of 30 seconds on top of its start-up.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // Compares the whole output apart from surrounding white space, so the child must print
    // nothing else to standard output.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("5000"));
}

int main(int argc, char **argv)
{
    // Decided before an application object is made, since thresholdRun() creates its own and a
    // process may have just one. Other arguments go on to Qt Test.
    if (argc == 2 && qstrcmp(argv[1], kThresholdChildFlag) == 0)
        return thresholdRun(argc, argv);
    QGuiApplication app(argc, argv);
    TestWorkbenchWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workbenchwindows.moc"
