// The layer panel in a real window over 10,000 layers in 100 groups: how
// many rows a top-to-bottom scroll creates (the list reuses its rows, so
// only about a screenful), the GUI thread's longest stall during the scroll,
// the time of a search keystroke and of a layer menu opening, and the time
// to open the name field dialog and the create-layer dialog the first time
// and afterwards.
//
// Usage: bench_layerpanel (run by run.sh under Xvfb with its own settings,
// project and cache folders)

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::Heartbeat;
using tessary::bench::runEventLoop;
using tessary::bench::spin;

namespace {

const char kPage[] = R"(
import QtQuick
import QtQuick.Window
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/layers"
Window {
    id: window
    width: 400
    height: 900
    visible: true
    property alias panel: panel
    property var document: SpatialDocument {}
    // Rows ever created by the tree, counted as they complete.
    property int created: 0
    LayerPanel {
        id: panel
        anchors.fill: parent
        document: window.document
    }
    function fill(groups, layers) {
        for (let g = 0; g < groups; ++g) {
            const groupId = document.executeCommand("spatial.group.create", { name: "分组 " + g }).value
            for (let l = 0; l < layers; ++l)
                document.executeCommand("spatial.layer.create",
                    { groupId: groupId, name: "图层 " + g + "-" + l, type: "point" })
        }
    }
    function rowsInUse() {
        const content = panel.layerTree.contentItem
        let count = 0
        for (let i = 0; i < content.children.length; ++i) {
            if (content.children[i].objectName.indexOf("layerNode-") === 0)
                ++count
        }
        return count
    }
    function rowsCreated() { return panel.layerTree.contentItem.children.length }
    function firstLayerId() {
        const model = panel.rowsModel
        for (let i = 0; i < model.rowCount(); ++i) {
            const row = model.data(model.index(i, 0), 256)
            if (row.node.kind === "layer")
                return row.node.id
        }
        return ""
    }
}
)";

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

void settle()
{
    runEventLoop(50);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/bench/layers/Page.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    spin([&] { return window->isExposed(); }, 5000);

    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(window, "fill", Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    std::printf("10,000 layers in 100 groups made in %.0f ms\n", elapsedMs(timer));
    settle();

    auto *panel = window->property("panel").value<QObject *>();
    auto *tree = panel->property("layerTree").value<QQuickItem *>();
    const double contentHeight = tree->property("contentHeight").toDouble();
    const double viewHeight = tree->height();

    // A scroll from top to bottom, one wheel step (120 px) a frame.
    Heartbeat beat;
    beat.start();
    for (double y = 0; y < contentHeight - viewHeight; y += 120) {
        tree->setProperty("contentY", y);
        runEventLoop(1);
    }
    const double scrollStall = beat.stop();
    const double scrollCpuStall = beat.busiest();
    QVariant inUse;
    QVariant created;
    QMetaObject::invokeMethod(window, "rowsInUse", Q_RETURN_ARG(QVariant, inUse));
    QMetaObject::invokeMethod(window, "rowsCreated", Q_RETURN_ARG(QVariant, created));
    // A stall is counted in the GUI thread's own processor time between two
    // ticks of a 1 ms timer: neither the machine's other processes nor, with
    // the threaded render loop, the drawing on the render thread are the GUI
    // thread's work. The wall-clock gap is given beside it.
    const QByteArray loop = qgetenv("QSG_RENDER_LOOP");
    std::printf("render loop: %s\n", loop.isEmpty() ? "Qt's default" : loop.constData());
    std::printf("scroll over %.0f px: longest stall in GUI-thread time %.1f ms (target 16), on the wall clock %.1f ms; "
                "rows in use %d, rows created %d\n",
        contentHeight, scrollCpuStall, scrollStall, inUse.toInt(), created.toInt());

    // Search keystrokes: the filter and the frame that shows it (the list's
    // layout may wait for that frame). The first one also pays for code and
    // glyphs met for the first time; the median of the following ones
    // (typing, then clearing) is the steady cost.
    auto *search = panel->property("searchInput").value<QObject *>();
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    // One keystroke: the wall time to its frame and the GUI thread's time.
    const auto keystroke = [&](const QString &text) {
        timer.restart();
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        swapped = false;
        search->setProperty("text", text);
        window->requestUpdate();
        spin([&] { return swapped; }, 2000);
        const std::pair<double, double> spent { elapsedMs(timer), (Heartbeat::threadCpuNanoseconds() - cpu) / 1e6 };
        settle();
        return spent;
    };
    QList<double> keystrokes;
    QList<double> keystrokeCpu;
    for (int i = 0; i < 11; ++i) {
        const auto [wall, cpu] = keystroke(i % 2 ? QString() : QStringLiteral("图层 5"));
        keystrokes.append(wall);
        keystrokeCpu.append(cpu);
    }
    const double firstKeystroke = keystrokes.takeFirst();
    const double firstKeystrokeCpu = keystrokeCpu.takeFirst();
    std::sort(keystrokes.begin(), keystrokes.end());
    std::sort(keystrokeCpu.begin(), keystrokeCpu.end());
    std::printf("search keystroke to its frame: first %.1f ms, then %.1f ms median (target 16); in GUI-thread time "
                "first %.1f ms, then %.1f ms median\n",
        firstKeystroke, keystrokes.at(keystrokes.size() / 2), firstKeystrokeCpu,
        keystrokeCpu.at(keystrokeCpu.size() / 2));
    // Typing a search a character at a time (each keystroke extends the
    // last), then clearing it.
    const QStringList typed { QStringLiteral("图"), QStringLiteral("图层"), QStringLiteral("图层 "),
        QStringLiteral("图层 5"), QStringLiteral("图层 5-"), QStringLiteral("图层 5-1"), QString() };
    QList<double> typedCpu;
    // BENCH_ROUNDS adds rounds, for a profiler to see mostly keystrokes.
    for (int round = 0; round < qEnvironmentVariableIntValue("BENCH_ROUNDS") + 4; ++round) {
        for (const QString &text : typed)
            typedCpu.append(keystroke(text).second);
    }
    // BENCH_EACH=1 lists every keystroke's GUI-thread time in order.
    if (qEnvironmentVariableIsSet("BENCH_EACH")) {
        for (double ms : std::as_const(typedCpu))
            std::printf(" %.1f", ms);
        std::printf("\n");
    }
    std::sort(typedCpu.begin(), typedCpu.end());
    std::printf("typing a search and clearing it, in GUI-thread time: %.1f ms median, %.1f ms worst (target 16)\n",
        typedCpu.at(typedCpu.size() / 2), typedCpu.last());
    search->setProperty("text", QString());
    settle();

    // The layer menu.
    QVariant layerId;
    QMetaObject::invokeMethod(window, "firstLayerId", Q_RETURN_ARG(QVariant, layerId));
    timer.restart();
    QMetaObject::invokeMethod(panel, "openContext", Q_ARG(QVariant, layerId),
        Q_ARG(QVariant, QVariant::fromValue(tree)), Q_ARG(QVariant, 10), Q_ARG(QVariant, 10));
    QCoreApplication::processEvents();
    std::printf("layer menu opening: %.1f ms (target 16)\n", elapsedMs(timer));
    auto *menus = panel->property("menus").value<QObject *>();
    QMetaObject::invokeMethod(menus, "closeMenus");
    settle();

    // The name field dialog, first and later openings.
    auto *nameField = menus->property("nameFieldDialog").value<QObject *>();
    for (int round = 0; round < 2; ++round) {
        timer.restart();
        QVariant opened;
        QMetaObject::invokeMethod(nameField, "openLayer", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, layerId));
        QCoreApplication::processEvents();
        std::printf("name field dialog opening %s: %.1f ms (target %d)\n", round == 0 ? "first" : "again",
            elapsedMs(timer), round == 0 ? 300 : 100);
        QMetaObject::invokeMethod(nameField, "close");
        settle();
    }

    // The create-layer dialog (made on first use), to the frame that shows
    // it, first and later openings.
    for (int round = 0; round < 2; ++round) {
        timer.restart();
        swapped = false;
        QMetaObject::invokeMethod(panel, "openLayerDialog", Q_ARG(QVariant, QString()));
        window->requestUpdate();
        spin([&] { return swapped; }, 2000);
        std::printf("create-layer dialog opening %s: %.1f ms (target %d)\n", round == 0 ? "first" : "again",
            elapsedMs(timer), round == 0 ? 300 : 100);
        QVariant dialog;
        QMetaObject::invokeMethod(panel, "createLayerDialog", Q_RETURN_ARG(QVariant, dialog));
        QMetaObject::invokeMethod(dialog.value<QObject *>(), "close");
        settle();
    }
    return 0;
}
