// The spatial page's ribbon, docks and dialogs in a real window: how often
// the load buttons' enabled bindings run while a million points load (the
// ribbon reads the job only through its flags, so not at every progress
// report), how long the GUI thread stalls on a tab switch and while a panel
// is dragged, and how long the about and paste dialogs take to open (the
// paste dialog over a document of 1,000 layers), up to the first frame that
// shows them.
//
// Usage: bench_workbench <points.shp> (run by run.sh under Xvfb with its own
// settings, project and cache folders)

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <memory>

// A statically linked QML module is registered only if something refers to its plugin class.
// Without this the linker may drop it, and the page's types would not be found. It stands outside
// the unnamed namespace because the macro declares names that live at global scope.
Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::Heartbeat;
using tessary::bench::runEventLoop;
using tessary::bench::spin;
using tessary::spatial::SpatialDocument;

namespace {

// The page in a window of its own, with a ribbon that counts how often the
// "加载 SHP" button's enabled binding asks for its value. The load buttons'
// rule reads the document's revision and the ribbon's busy flag; the
// counting ribbon reads the same.
const char kPage[] = R"(
import QtQuick
import QtQuick.Window
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/map"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
Window {
    id: window
    width: 1500
    height: 900
    visible: true
    property alias page: page
    // Counted without a notifying property, which the counting binding
    // would then depend on.
    property var loadChecks: ({ count: 0 })
    property var session: TabSession {
        uid: "bench"
        moduleKey: "spatial"
        layoutStore: QtObject { property string userLayout: "{}" }
    }
    function toggleFullScreen() {}
    function resetSpatialLayout() {}
    function countLoadChecks() { page.slots.header.sourceComponent = countingRibbon }
    function resetLoadChecks() { loadChecks.count = 0 }
    function loadCheckCount() { return loadChecks.count }
    Component {
        id: countingRibbon
        SpatialRibbon {
            session: window.session
            document: window.session.spatialDocument
            viewState: window.session.spatialView
            function actionEnabled(id) {
                if (id.indexOf("source-") !== 0 || id === "source-progress" || id === "source-reproject")
                    return true
                if (id === "source-shp")
                    window.loadChecks.count += 1
                const revision = document.revision
                return revision >= 0 && !sourceOperationBusy
            }
        }
    }
    SpatialMap {
        id: page
        anchors.fill: parent
        session: window.session
    }
}
)";

// Borrowed pointers into the object tree that main() owns through its root; the window is that
// root itself. They stay valid only while the root lives. The document is kept as a plain QObject
// and cast where a typed call or signal is needed.
struct Page
{
    QQuickWindow *window = nullptr;
    QQuickItem *page = nullptr;
    QObject *session = nullptr;
    QObject *document = nullptr;
};

// Calls a function declared in QML, which Qt exposes with QVariant arguments and a QVariant
// result; other argument types would not match. It passes at most three arguments: the default
// branch reads exactly three and ignores any further ones. If the call cannot be made, the result
// stays an invalid QVariant, which reads as 0 or false.
QVariant invoke(QObject *target, const char *method, const QVariantList &args = {})
{
    QVariant result;
    switch (args.size()) {
    case 0:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]));
        break;
    case 2:
        QMetaObject::invokeMethod(
            target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]), Q_ARG(QVariant, args[1]));
        break;
    default:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]),
            Q_ARG(QVariant, args[1]), Q_ARG(QVariant, args[2]));
        break;
    }
    return result;
}

// Goes through the meta-object system, which matches the argument types by name, so the last
// argument must be spelled as a qlonglong. If no method matches, the map stays empty and its "ok"
// reads as false.
QVariantMap command(QObject *document, const QString &name, const QVariantMap &arguments)
{
    QVariantMap result;
    QMetaObject::invokeMethod(document, "executeCommand", Q_RETURN_ARG(QVariantMap, result), Q_ARG(QString, name),
        Q_ARG(QVariantMap, arguments), Q_ARG(qlonglong, -1));
    return result;
}

struct Opening
{
    // The GUI thread's time in the opening call, and the wall time to the
    // first frame swapped after the dialog shows.
    double callMs = 0;
    // Measured from the same start as callMs, so it includes that time.
    double frameMs = 0;
};

// Runs start, waits until shown() holds, then asks for one more frame and waits for its swap. Each
// wait gives up after 5 s and the time so far is returned all the same, so a frame time of 5,000
// ms or more means that something did not appear.
template <typename Start, typename Shown> Opening untilShown(QQuickWindow *window, Start start, Shown shown)
{
    bool swapped = false;
    bool armed = false;
    // The window as context object brings the handler to the GUI thread even when the threaded
    // render loop emits the signal on its own thread, so both flags are touched by one thread
    // only. Swaps handled before armed is set, such as those while the dialog is still opening, do
    // not count.
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (armed)
            swapped = true;
    });
    Opening opening;
    QElapsedTimer clock;
    clock.start();
    start();
    opening.callMs = clock.nsecsElapsed() / 1e6;
    spin([&] { return shown(); }, 5000);
    armed = true;
    // Without a requested update a window at rest may swap no further frame, and the wait below
    // would run to its limit.
    window->update();
    spin([&] { return swapped; }, 5000);
    opening.frameMs = clock.nsecsElapsed() / 1e6;
    // The handler refers to local variables, so it must be gone before they are.
    QObject::disconnect(connection);
    return opening;
}

// The wall time of a frame that changes nothing: what rendering costs alone.
double idleFrame(QQuickWindow *window)
{
    QList<double> frames;
    for (int i = 0; i < 5; ++i) {
        // With nothing to start and a condition that holds at once, untilShown() measures just the
        // requested update up to its swap.
        frames.append(untilShown(
            window, [] {},
            [] {
                return true;
            }).frameMs);
        runEventLoop(30);
    }
    std::sort(frames.begin(), frames.end());
    // The third of five sorted values, the median, so that one slow frame does not decide the
    // figure.
    return frames.at(frames.size() / 2);
}

// Looks up a loader in the page's "slots" map and returns the item it holds. The result is null
// for an unknown slot and for a loader that has not made its item yet, so callers either test it
// or ask again.
QObject *slotItem(QQuickItem *page, const char *slot)
{
    const QVariantMap pageSlots = page->property("slots").toMap();
    QObject *loader = pageSlots.value(QString::fromLatin1(slot)).value<QObject *>();
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

void loadBindings(const Page &page, const QString &points)
{
    // The order matters: the counting ribbon goes in first, its tab is chosen and the page gets
    // 200 ms to settle, and only then is the counter cleared. The evaluations that come with
    // building the ribbon therefore stay out of the count.
    QMetaObject::invokeMethod(page.window, "countLoadChecks");
    page.session->setProperty("spatialRibbonTab", 2);
    runEventLoop(200);
    QMetaObject::invokeMethod(page.window, "resetLoadChecks");
    auto *document = qobject_cast<SpatialDocument *>(page.document);
    int reports = 0;
    const auto connection = QObject::connect(document, &SpatialDocument::sourceJobChanged, [&] { ++reports; });
    QElapsedTimer clock;
    clock.start();
    const QVariantMap answer
        = command(page.document, QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), points } });
    // The answer tells only whether the job was started; the loading itself goes on while the
    // event loop runs below.
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
        return;
    }
    // Waits up to ten minutes for the job to end.
    spin([&] { return !document->sourceJob().value(QStringLiteral("busy")).toBool(); }, 600000);
    // Lets bindings that react to the end of the job run before the counter is read. This pause is
    // part of the seconds printed.
    runEventLoop(200);
    QObject::disconnect(connection);
    std::printf("million-point load: %.1f s, %d job reports; \"加载 SHP\" enabled binding ran %d times (target <= 3)\n",
        clock.elapsed() / 1000.0, reports, invoke(page.window, "loadCheckCount").toInt());
}

void tabSwitches(const Page &page)
{
    QList<double> stalls;
    QList<double> cpuStalls;
    QList<double> switches;
    QList<double> worstByTab(10, 0.0);
    Heartbeat heartbeat;
    // Three rounds over ten tabs give 30 samples. The worst value of each tab is kept separately,
    // so that one heavy tab can be told from a generally slow switch.
    for (int round = 0; round < 3; ++round) {
        for (int tab = 0; tab < 10; ++tab) {
            heartbeat.start();
            // Delayed by 2 ms so that the heartbeat is already ticking when the switch blocks the
            // thread; a gap needs a tick before it. The references to tab and the lists hold
            // because the event loop below runs the timer within the same pass of the loop.
            QTimer::singleShot(2, page.window, [&] {
                // The switch itself: the tab's groups are built here.
                QElapsedTimer clock;
                clock.start();
                page.session->setProperty("spatialRibbonTab", tab);
                switches.append(clock.nsecsElapsed() / 1e6);
            });
            // 80 ms also takes in the work that follows the switch, such as the next frames, which
            // the time of the property change alone would miss.
            runEventLoop(80);
            const double stall = heartbeat.stop();
            stalls.append(stall);
            // Read after stop(): that returned the longest gap on the wall clock, while this is
            // the gap in the GUI thread's processor time.
            cpuStalls.append(heartbeat.busiest());
            worstByTab[tab] = std::max(worstByTab[tab], heartbeat.busiest());
        }
    }
    // Each list is sorted by itself, so the median and the worst of different measures may come
    // from different switches.
    std::sort(stalls.begin(), stalls.end());
    std::sort(cpuStalls.begin(), cpuStalls.end());
    std::sort(switches.begin(), switches.end());
    QStringList byTab;
    for (int tab = 0; tab < 10; ++tab)
        byTab.append(QString::number(worstByTab.at(tab), 'f', 1));
    std::printf(
        "tab switch: building the groups median %.1f ms, worst %.1f ms; GUI stall (GUI-thread time between two "
        "1 ms ticks) median %.1f ms, worst %.1f ms (target <= 16 ms); the same gap on the wall clock median %.1f ms, "
        "worst %.1f ms; worst GUI-thread stall by tab: %s\n",
        switches.at(switches.size() / 2), switches.last(), cpuStalls.at(cpuStalls.size() / 2), cpuStalls.last(),
        stalls.at(stalls.size() / 2), stalls.last(), qPrintable(byTab.join(QStringLiteral(", "))));
}

void dockDrag(const Page &page)
{
    QObject *side = slotItem(page.page, "sidePanel");
    QObject *dock = side ? side->property("propertiesDock").value<QObject *>() : nullptr;
    // Without the dock this part prints no figures, and main() goes on with the next one.
    if (!dock) {
        std::fprintf(stderr, "no properties dock\n");
        return;
    }
    // The drag works in screen coordinates, so all positions are offset by the window's place on
    // the screen. At the window's width of 1500 the press lies 1300 pixels from its left edge.
    const QPoint origin = page.window->mapToGlobal(QPoint(0, 0));
    const QPointF press(origin.x() + page.window->width() - 200, origin.y() + 140);
    // The first float shows the panel's window, which the window system
    // creates then; the drag itself is measured after it.
    QElapsedTimer beginClock;
    beginClock.start();
    invoke(dock, "beginDrag", { press, QPointF(origin.x() + 600, origin.y() + 400) });
    const double beginMs = beginClock.nsecsElapsed() / 1e6;
    // Time for the floating window to appear before the heartbeat starts, so that its creation is
    // not counted as a stall of the drag.
    runEventLoop(300);
    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    int moves = 0;
    double worstMove = 0;
    QTimer mover;
    // Qt's default coarse timer may shift its ticks to save wake-ups; the precise one keeps to
    // milliseconds. At 8 ms, 2 s allow about 250 moves, and fewer when the GUI thread falls
    // behind.
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(8);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        // Sweeps across the page and over the docking band and back.
        const double t = (clock.elapsed() % 1000) / 1000.0;
        // One sweep out and back takes a second. With a width of 1500, x runs from 300 at t = 0
        // through 890 at t = 0.25 to 1480 at t = 0.5, which is 20 pixels short of the right edge,
        // and is back at 890 at t = 0.75.
        const double x = origin.x() + 300 + (page.window->width() - 320) * (t < 0.5 ? t * 2 : 2 - t * 2);
        QElapsedTimer moveClock;
        moveClock.start();
        invoke(dock, "updateDrag", { QPointF(x, origin.y() + 300 + 100 * t) });
        worstMove = std::max(worstMove, moveClock.nsecsElapsed() / 1e6);
        ++moves;
    });
    mover.start();
    runEventLoop(2000);
    mover.stop();
    // The heartbeat still runs here, so ending the drag belongs to the measured span.
    invoke(dock, "cancelDrag");
    const double stall = heartbeat.stop();
    std::printf("dock drag: taking the panel out %.1f ms; %d moves in 2 s, each move worst %.2f ms; GUI stall with the "
                "frames (GUI-thread time between two 1 ms ticks) worst %.1f ms (target <= 16 ms), on the wall clock "
                "worst %.1f ms\n",
        beginMs, moves, worstMove, heartbeat.busiest(), stall);
}

// Opens the dialog four times through the ribbon's aboutRequested, the page's own route, so that
// whatever the page does to create the dialog is included. The first opening is reported apart
// from the other three; it is only a true first one if nothing has opened the dialog before.
void aboutDialog(const Page &page)
{
    QObject *ribbon = page.page->property("ribbon").value<QObject *>();
    QList<Opening> times;
    for (int i = 0; i < 4; ++i) {
        QObject *dialog = nullptr;
        times.append(untilShown(
            page.window, [&] { QMetaObject::invokeMethod(ribbon, "aboutRequested"); },
            [&] {
                // Looked up again at each poll, because the loader may hold no item until the
                // request has been handled.
                dialog = slotItem(page.page, "aboutLoader");
                return dialog && dialog->property("opened").toBool();
            }));
        QMetaObject::invokeMethod(dialog, "close");
        // Waits until the dialog has gone, including any closing transition, so that the next
        // round does not find it still open.
        spin([&] { return !dialog->property("visible").toBool(); }, 2000);
        runEventLoop(50);
    }
    std::printf("about dialog: first open %.1f ms on the GUI thread, %.1f ms to its first frame (target <= 100); "
                "then %.1f, %.1f, %.1f ms on the GUI thread (target <= 16), %.1f, %.1f, %.1f ms to the frame\n",
        times.at(0).callMs, times.at(0).frameMs, times.at(1).callMs, times.at(2).callMs, times.at(3).callMs,
        times.at(1).frameMs, times.at(2).frameMs, times.at(3).frameMs);
}

// Leaves its 1,000 layers in the document, so it must run after the parts that are meant to
// measure a small one.
void pasteDialog(const Page &page)
{
    auto *document = qobject_cast<SpatialDocument *>(page.document);
    const QString group = document->createGroup(QStringLiteral("图层组"));
    QString first;
    for (int i = 0; i < 1000; ++i) {
        const QString layer = document->createLayer(group, QStringLiteral("图层 %1").arg(i), QStringLiteral("polygon"));
        // The first layer holds the copied polygon and is also the one named in each paste
        // request.
        if (first.isEmpty())
            first = layer;
    }
    const QString feature = document->addFeature(first, QStringLiteral("polygon"),
        QVariantList { QVariantList { 116.0, 39.9 }, QVariantList { 116.1, 39.9 }, QVariantList { 116.1, 40.0 } },
        QString());
    // Copying takes the current selection, so the new feature has to be selected first.
    command(
        page.document, QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), QStringList { feature } } });
    command(page.document, QStringLiteral("spatial.selection.copy"), {});
    // Fetched once, before the first opening, so the slot must already hold its dialog by then,
    // unlike the about dialog's.
    QObject *dialog = slotItem(page.page, "pasteDialog");
    QList<double> times;
    QList<double> calls;
    for (int i = 0; i < 3; ++i) {
        // Read anew for each opening, so that the request carries the document's current revision.
        const qlonglong revision = page.document->property("revision").toLongLong();
        const Opening opening = untilShown(
            page.window,
            [&] {
                invoke(page.page, "requestPaste", { first, revision, true });
            },
            [&] { return dialog->property("opened").toBool(); });
        times.append(opening.frameMs);
        calls.append(opening.callMs);
        QMetaObject::invokeMethod(dialog, "close");
        spin([&] { return !dialog->property("visible").toBool(); }, 2000);
        runEventLoop(50);
    }
    // Both lists are sorted separately; the printed medians may belong to different openings.
    std::sort(times.begin(), times.end());
    std::sort(calls.begin(), calls.end());
    std::printf("paste dialog over 1,000 layers: to the first frame median %.1f ms, worst %.1f ms (target <= 100); "
                "GUI thread in the call median %.1f ms\n",
        times.at(times.size() / 2), times.last(), calls.at(calls.size() / 2));
}

} // namespace

// Builds the page in a real window and runs the parts one after another on the same document. It
// returns 1 when the path is missing or the page does not start. The targets are only printed
// beside the figures, so a missed one does not change the exit status.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_workbench <points.shp>\n");
        return 1;
    }
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    // The types must be registered before the component is compiled, and the context property set
    // before the page is created, since its bindings are evaluated then.
    tessary::app::registerQmlTypes();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QQmlComponent component(&engine);
    // The page is a string in this program; the URL gives it a base for relative names and a file
    // name in error messages.
    component.setData(kPage, QUrl(QStringLiteral("qrc:/bench/workbench/Page.qml")));
    // Declared after the engine, so the page is destroyed before the engine it depends on.
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    Page page;
    page.window = qobject_cast<QQuickWindow *>(root.get());
    page.page = root->property("page").value<QQuickItem *>();
    page.session = root->property("session").value<QObject *>();
    page.document = page.session ? page.session->property("spatialDocument").value<QObject *>() : nullptr;
    if (!page.window || !page.page || !page.document) {
        std::fprintf(stderr, "the page did not start\n");
        return 1;
    }
    // A window that is not exposed is not rendered, and each wait for a swapped frame would run
    // into its limit.
    spin([&] { return page.window->isExposed(); }, 5000);
    runEventLoop(500);
    // A stall is the longest gap between two ticks of a 1 ms timer on the
    // GUI thread, counted in that thread's processor time: the machine's
    // other processes and, with the threaded render loop, the rendering on
    // its own thread are not the GUI thread's work.
    const QByteArray loop = qgetenv("QSG_RENDER_LOOP");
    std::printf("render loop: %s; a frame that changes nothing: %.1f ms to swap\n",
        loop.isEmpty() ? "Qt's default" : loop.constData(), idleFrame(page.window));
    // The order is deliberate for the data: the dialogs, tabs and dock are measured before the
    // million points arrive, and the about dialog comes first so that its first opening is a fresh
    // one.
    aboutDialog(page);
    tabSwitches(page);
    dockDrag(page);
    pasteDialog(page);
    loadBindings(page, QString::fromLocal8Bit(argv[1]));
    return 0;
}
