// The UI automation's GUI-thread work on the real page of the real shell
// under Xvfb, with 1,000 layers in the tree: finding controls by name and
// inspecting them (p95), one tick of the intent player while it waits for a
// control that never comes, the longest stall of the event loop while a
// confirmed rename plays with the pointer (beside the rename command run
// directly), and a line of 4,096 points drawn click by click with animation
// off: the plan, and each step.
//
// Usage: bench_automation (run by run.sh under Xvfb)

#include "ai/assistant/aiassistant.h"
#include "chatcompletionsmock.h"
#include "eventloop.h"
#include "medianmilliseconds.h"
#include "programwindow.h"
#include "spatial/automation/spatialuiinput.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using namespace tessary::spatial;
using tessary::bench::percentile;
using tessary::bench::spin;
using Mock = tessary::test::ChatCompletionsMock;
using namespace Qt::StringLiterals;

namespace {

constexpr int kGroups = 50;
constexpr int kLayersPerGroup = 20;
constexpr int kRuns = 300;
constexpr int kSide = 64; // 64 x 64 = 4,096 points

template <typename Call> QList<double> times(int runs, Call call)
{
    QList<double> values;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        call();
        values.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return values;
}

void report(const char *what, const QList<double> &values, double p, double limit)
{
    const double value = percentile(values, p);
    std::printf("%-58s p%-3.0f %8.3f ms  max %8.3f ms  (target %.1f) %s\n", what, p * 100, value,
        percentile(values, 1.0), limit, value <= limit ? "ok" : "MISSED");
}

// Wall time and the GUI thread's own processor time of one call: on a
// shared machine the second shows the work itself, the first adds the time
// the thread waited for a core.
struct Stopwatch
{
    QElapsedTimer wall;
    qint64 cpu = 0;
    void start()
    {
        wall.start();
        cpu = tessary::bench::Heartbeat::threadCpuNanoseconds();
    }
    double wallMs() const { return double(wall.nsecsElapsed()) / 1e6; }
    double cpuMs() const { return double(tessary::bench::Heartbeat::threadCpuNanoseconds() - cpu) / 1e6; }
};

QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// Times every event the GUI thread takes from its queue while `on`, so that
// a stall is put down to what held it: the event that ran the command, a
// frame of a window, or anything else (the player's ticks, the ending, the
// assistant taking the answer and asking again).
struct EventClockApp : QGuiApplication
{
    using QGuiApplication::QGuiApplication;
    struct Held
    {
        double wall = 0;
        double cpu = 0;
        QString what;
    };
    bool on = false;
    // BENCH_EVENTS=1 lists every event over 4 ms of processor time.
    bool list = qEnvironmentVariableIntValue("BENCH_EVENTS") == 1;
    bool commandRan = false;
    // The player, whose last performed step names what a listed event did.
    QObject *player = nullptr;
    Held command;
    Held frame;
    Held other;
    int depth = 0;

    // The object's name, else its id in the QML file that made it (a timer
    // of the player or of a panel).
    static QString name(QObject *object)
    {
        if (!object->objectName().isEmpty())
            return object->objectName();
        const QQmlContext *context = qmlContext(object);
        return context ? context->nameForObject(object) : QString();
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!on || depth > 0)
            return QGuiApplication::notify(receiver, event);
        ++depth;
        commandRan = false;
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u' '
            + name(receiver) + u" event "_s + QString::number(int(event->type()));
        const bool isFrame = receiver->isWindowType();
        Stopwatch timer;
        timer.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        const Held held { timer.wallMs(), timer.cpuMs(), what };
        --depth;
        if (list && held.cpu > 4)
            std::printf("  event %8.3f ms  processor %8.3f ms  %s%s  after step %s\n", held.wall, held.cpu,
                qPrintable(what), commandRan ? " (command)" : "",
                player ? qPrintable(player->property("lastStep").toString()) : "");
        Held &slot = commandRan ? command : isFrame ? frame : other;
        if (held.wall > slot.wall)
            slot = held;
        return handled;
    }
    void print(const char *label, const Held &held, double limit) const
    {
        std::printf("%-58s      %8.3f ms  processor %8.3f ms%s  %s\n", label, held.wall, held.cpu,
            limit > 0 ? (held.cpu <= limit ? "  ok" : "  MISSED") : "", qPrintable(held.what));
    }
};

int main(int argc, char **argv)
{
    EventClockApp app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempFolder home;
    EnvOverride config("TESSARY_CONFIG_HOME", home.filePath(u"config"_s).toUtf8());
    EnvOverride projects("TESSARY_PROJECT_HOME", home.filePath(u"projects"_s).toUtf8());
    EnvOverride sources("TESSARY_SOURCE_CACHE", home.filePath(u"sources"_s).toUtf8());
    EnvOverride aiHome("TESSARY_AI_HOME", home.filePath(u"ai"_s).toUtf8());
    EnvOverride noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    WmtsServer server;
    if (!server.listen())
        return 1;
    Mock chat(server);
    EnvOverride aiBase("TESSARY_AI_BASE_URL", server.baseUrl().toString().toUtf8());
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    TabDragController bridge;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(u"appBuildInfo"_s, tessary::app::appBuildInfo());
    QString error;
    std::unique_ptr<QObject> root = createShellRoot(&engine, &bridge, error);
    QObject *session = nullptr;
    QQuickWindow *window = root ? openSpatialWindow(root.get(), QSize(1500, 900), &session) : nullptr;
    if (!window) {
        std::fprintf(stderr, "no shell window: %s\n", qPrintable(error));
        return 1;
    }
    spin([&] { return spatialMapPage(window) != nullptr; }, 10000);
    QQuickItem *page = spatialMapPage(window);
    auto *document = qobject_cast<SpatialDocument *>(session->property("spatialDocument").value<QObject *>());
    QObject *assistant = session->property("aiAssistant").value<QObject *>();
    QQuickItem *overlay = nullptr;
    spin([&] { return (overlay = findItem(window->contentItem(), u"automationCursorOverlay"_s)) != nullptr; }, 5000);
    auto *input = overlay ? qobject_cast<SpatialUiInput *>(overlay->property("input").value<QObject *>()) : nullptr;
    if (!page || !document || !assistant || !input) {
        std::fprintf(stderr, "the page is incomplete\n");
        return 1;
    }
    assistant->setProperty("apiKey", u"sk-bench"_s);
    assistant->setProperty("assistantMode", u"agent"_s);

    // 1,000 layers in 50 groups, and the line layer drawn on.
    std::printf("shell open\n");
    QString renamed;
    for (int group = 0; group < kGroups; ++group) {
        const QString groupId = document->createGroup(u"分组 %1"_s.arg(group));
        for (int layer = 0; layer < kLayersPerGroup; ++layer) {
            const QString id = document->createLayer(groupId, u"图层 %1-%2"_s.arg(group).arg(layer), u"line"_s);
            if (renamed.isEmpty())
                renamed = id;
        }
    }
    const QString lineGroup = document->createGroup(u"绘制"_s);
    const QString lineLayer = document->createLayer(lineGroup, u"长线"_s, u"line"_s);
    document->selectNode(lineLayer);
    tessary::bench::runEventLoop(1500);
    std::printf("page with %d layers\n", kGroups * kLayersPerGroup + 1);

    // Finding and inspecting.
    for (const QString &name : { u"layerSearchInput"_s, u"vectorDrawInput"_s, u"deepseekConfigButton"_s,
             u"noSuchControl"_s }) {
        const QList<double> found = times(kRuns, [&] { input->find(name); });
        report(qPrintable(u"find \""_s + name + u"\""_s), found, 0.95, 2.0);
    }
    for (const QString &name : { u"layerSearchInput"_s, u"vectorDrawInput"_s }) {
        auto *target = qobject_cast<QQuickItem *>(input->find(name));
        const QList<double> inspected = times(kRuns, [&] { input->inspect(target); });
        report(qPrintable(u"inspect \""_s + name + u"\""_s), inspected, 0.95, 0.5);
    }

    // One tick of the player while a view action waits for a control that
    // is not there (the load progress button exists only while a load runs).
    assistant->setProperty("simulateHumanOperations", false);
    chat.enqueue(Mock::stream(Mock::toolCallStream(
        { { u"wait"_s, u"spatial_ui_action"_s, u"{\"action\":\"source_progress\"}"_s } })));
    chat.enqueue(Mock::stream(Mock::textStream(u"好。"_s)));
    QMetaObject::invokeMethod(assistant, "sendMessage", Q_ARG(QString, u"看进度"_s));
    spin([&] { return overlay->property("running").toBool(); }, 10000);
    tessary::bench::runEventLoop(200);
    QList<double> ticks;
    QList<double> tickCpu;
    while (overlay->property("running").toBool() && ticks.size() < 100) {
        Stopwatch timer;
        timer.start();
        QMetaObject::invokeMethod(overlay, "ready");
        ticks.append(timer.wallMs());
        tickCpu.append(timer.cpuMs());
        tessary::bench::runEventLoop(10);
    }
    report("overlay tick, waiting for a missing control", ticks, 0.95, 4.0);
    report("  the same, processor time", tickCpu, 0.95, 4.0);
    QStringList popupNames;
    for (const QVariant &name : overlay->property("popupNames").toList())
        popupNames.append(name.toString());
    report("the open dialogs among the 34 watched ones", times(kRuns, [&] { input->visiblePopups(popupNames); }), 0.95,
        4.0);
    spin([&] { return !assistant->property("busy").toBool(); }, 10000);

    // The longest stall while a confirmed rename plays with the pointer,
    // beside the rename command itself.
    assistant->setProperty("simulateHumanOperations", true);
    // The failed step ended the round; its text answer was not asked for.
    chat.clearQueue();
    chat.enqueue(Mock::stream(Mock::toolCallStream({ { u"rename"_s, u"spatial_rename_node"_s,
        json({ { u"id"_s, renamed }, { u"name"_s, u"改名后的图层"_s } }) } })));
    chat.enqueue(Mock::stream(Mock::textStream(u"好。"_s)));
    auto *ai = qobject_cast<tessary::ai::AiAssistant *>(assistant);
    const auto confirm = QObject::connect(ai, &tessary::ai::AiAssistant::toolConfirmationRequested, ai,
        [ai](const QString &id) { QMetaObject::invokeMethod(ai, [ai, id] { ai->confirmTool(id); }, Qt::QueuedConnection); });
    chat.clearCalls();
    tessary::bench::Heartbeat heartbeat;
    const auto commandSeen = QObject::connect(
        document, &SpatialDocument::commandCompleted, document, [&app] { app.commandRan = true; });
    app.player = overlay;
    app.on = true;
    QMetaObject::invokeMethod(assistant, "sendMessage", Q_ARG(QString, u"改名"_s));
    spin([&] { return overlay->property("running").toBool(); }, 10000);
    // The card and its confirmation come before the play: kept apart.
    const EventClockApp::Held beforePlay = app.other;
    app.other = {};
    QElapsedTimer played;
    played.start();
    heartbeat.start();
    spin([&] { return !overlay->property("running").toBool(); }, 20000);
    heartbeat.tick();
    const double stall = heartbeat.longest / 1e6;
    const double stallBusy = heartbeat.busiest();
    // The clean-up after the intent (the search text given back) and the
    // assistant taking its answer run a tick later, apart from the command.
    spin([&] { return !overlay->property("answerPending").toBool(); }, 20000);
    const double answered = heartbeat.stop();
    const double answeredBusy = heartbeat.busiest();
    QObject::disconnect(confirm);
    // The assistant's next request, made from the answer, counts too.
    spin([&] { return chat.calls().size() >= 2; }, 10000);
    app.on = false;
    QObject::disconnect(commandSeen);
    const bool renamedOk = document->nodeSummary(renamed).value(u"name"_s).toString() == u"改名后的图层"_s;
    std::printf("%-58s      %8.3f ms  over %lld ms  (target 16.0, the command aside) %s\n",
        "longest stall while a rename plays", stall, static_cast<long long>(played.elapsed()),
        renamedOk ? "" : "RENAME FAILED");
    QElapsedTimer direct;
    direct.start();
    document->executeCommand(u"spatial.node.rename"_s, { { u"id"_s, renamed }, { u"name"_s, u"再改名"_s } });
    const double command = direct.nsecsElapsed() / 1e6;
    std::printf("%-58s      %8.3f ms\n", "the rename command alone", command);
    std::printf("%-58s      %8.3f ms  (target 16.0) %s\n", "longest stall while a rename plays, beside the command",
        stall - command, stall - command <= 16 ? "ok" : "MISSED");
    // The same in the GUI thread's processor time: the gap's own work,
    // without the time it waited for a core on a loaded machine.
    std::printf("%-58s      %8.3f ms  (target 16.0) %s\n", "  the same, processor time of the busiest gap",
        stallBusy - command, stallBusy - command <= 16 ? "ok" : "MISSED");
    std::printf("%-58s      %8.3f ms  processor %8.3f ms\n", "longest stall up to the answer handed to the assistant",
        answered, answeredBusy);
    // The same stalls put down to single events, up to the assistant's next
    // request reaching the service: the longest event besides the command and the frames is the
    // one the target is about.
    app.print("longest event holding the command", app.command, 0);
    app.print("longest frame", app.frame, 0);
    app.print("longest other event (the command aside)", app.other, 16);
    app.print("longest event before the play (the card, its confirmation)", beforePlay, 0);
    spin([&] { return !assistant->property("busy").toBool(); }, 10000);

    // 4,096 points clicked onto the map, animation off: a snake over a grid
    // of 8-pixel cells in the middle of the canvas.
    auto *canvas = qobject_cast<MapCanvas *>(page->property("navigationMap").value<QObject *>());
    document->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
    tessary::bench::runEventLoop(300);
    const double spacing = 8;
    const QPointF origin((canvas->width() - spacing * (kSide - 1)) / 2, (canvas->height() - spacing * (kSide - 1)) / 2);
    QVariantList coordinates;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const int x = row % 2 == 0 ? column : kSide - 1 - column;
            const QPointF at = canvas->coordinateAt(origin + QPointF(x * spacing, row * spacing));
            coordinates.append(QVariant(QVariantList { at.x(), at.y() }));
        }
    }
    const QVariantMap plan { { u"layerId"_s, lineLayer }, { u"tool"_s, u"line"_s }, { u"coordinates"_s, coordinates },
        { u"fit"_s, false }, { u"camera"_s, canvas->camera() }, { u"projection"_s, canvas->projection() },
        { u"width"_s, canvas->width() }, { u"height"_s, canvas->height() } };
    const QVariantMap context { { u"requestId"_s, u"bench-drawing"_s }, { u"uiIntent"_s, u"ui.spatial.feature.draw"_s },
        { u"actionId"_s, u"spatial.feature.create"_s },
        { u"revision"_s, QVariant::fromValue(document->revision()) }, { u"uiDrawing"_s, plan } };
    QVariantMap result = input->beginDrawing(context);
    if (!result.value(u"ok"_s).toBool()) {
        std::fprintf(stderr, "drawing refused: %s\n", qPrintable(json(result)));
        return 1;
    }
    double planMs = -1;
    QList<double> stepMs;
    QList<double> stepCpu;
    QElapsedTimer drawing;
    drawing.start();
    // At most a minute of clicking: the figures are per step.
    for (int guard = 0; guard < 10000 && drawing.elapsed() < 60000; ++guard) {
        QElapsedTimer timer;
        timer.start();
        const QVariantMap step = input->drawingStep(context);
        const double announced = double(timer.nsecsElapsed()) / 1e6;
        if (!step.value(u"ok"_s).toBool()) {
            std::fprintf(stderr, "drawing step failed: %s\n", qPrintable(json(step)));
            break;
        }
        const bool mapClick = step.value(u"mapClick"_s).toBool();
        if (mapClick && planMs < 0)
            planMs = announced;
        // One event-loop turn per step remains, as in the player.
        QCoreApplication::processEvents();
        Stopwatch performed;
        performed.start();
        result = input->performDrawing(context);
        if (mapClick) {
            stepMs.append(performed.wallMs());
            stepCpu.append(performed.cpuMs());
        }
        if (!result.value(u"ok"_s).toBool() || result.value(u"done"_s).toBool())
            break;
    }
    input->cancelDrawing(u"bench-drawing"_s);
    std::printf("%-58s      %8.3f ms  (target 50.0, with the first step) %s\n",
        "plan of a 4,096-point line", planMs, planMs <= 50 ? "ok" : "MISSED");
    report("each drawing step (click and its check)", stepMs, 0.95, 4.0);
    report("  the same, processor time", stepCpu, 0.95, 4.0);
    std::printf("%-58s      %8lld ms for %lld clicks, %s\n", "whole drawing", static_cast<long long>(drawing.elapsed()),
        static_cast<long long>(stepMs.size()),
        result.value(u"done"_s).toBool() ? "saved" : qPrintable(u"ended: "_s + json(result)));

    closeShellWindows(root.get());
    return 0;
}
