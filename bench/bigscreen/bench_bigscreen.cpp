// The big-screen window beside a workspace map stand-in, in real windows:
// the GUI thread's longest stall while the big-screen map is dragged and
// how many camera writes reach the session per camera change; over the
// project's limit of 10,000 layers, the layer panel's rows alive and its longest stall
// while scrolled from top to bottom; a pick of a feature with 256
// attributes to the frame that shows them (with the pick's own call, and a
// switch to another such feature beside it); the business dialog opening
// on 100 records of 256 fields; and, as the floor of every frame, the idle
// frame of an empty window of the same size.
//
// Usage: bench_bigscreen (run by run.sh under Xvfb with its own settings,
// project and cache folders)
#include "eventloop.h"
#include "maps/canvas/mapcanvas.h"
#include "programscene.h"
#include "quickscene.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::childNamed;
using tessary::bench::Heartbeat;
using tessary::bench::median;
using tessary::bench::runEventLoop;
using tessary::bench::spin;
using tessary::bench::untilFrame;

namespace {

const char kScene[] = R"(
import QtQuick
import QtQuick.Window
import "qrc:/qt/qml/Tessary/app"
import "qrc:/qt/qml/Tessary/modules/spatial/bigscreen"
Window {
    id: host
    width: 800
    height: 600
    visible: true
    property int cameraWrites: 0
    property var bigScreen: null
    property string featureId: ""
    property string layerId: ""
    property string tableId: ""
    property TabSession session: TabSession {
        uid: "bench"
        moduleKey: "spatial"
        persistProjects: false
        persistUserLayout: false
        bigScreenFactory: Component { SpatialBigScreenWindow {} }
        onMapCameraChanged: host.cameraWrites += 1
    }
    function open() {
        bigScreen = session.openBigScreen(null)
        bigScreen.showNormal()
        bigScreen.width = 1920
        bigScreen.height = 1080
        bigScreen.x = 0
        bigScreen.y = 0
    }
    function run(name, payload) {
        const answer = session.spatialDocument.executeCommand(name, payload)
        if (!answer.ok)
            console.warn(name, answer.error)
        return answer.value
    }
    // A layer whose one feature carries 256 attributes, and a business table
    // of 256 fields holding 100 records of it.
    function fillFeature() {
        const group = run("spatial.group.create", { name: "测速" })
        layerId = run("spatial.layer.create", { groupId: group, name: "宽表", type: "point" })
        for (let i = 0; i < 255; ++i)
            run("spatial.attributes.field.save", { layerId: layerId, name: "f" + i, type: "String", length: 50,
                                                   defaultValue: "值 " + i })
        featureId = run("spatial.feature.create", { layerId: layerId, tool: "point", coordinates: [[116.4, 39.9]] })
        const fields = []
        for (let i = 0; i < 256; ++i)
            fields.push({ name: "c" + i, label: "列 " + i, type: "String", length: 50 })
        tableId = run("spatial.business.table.save", { name: "宽业务", categoryId: "default", fieldDefinitions: fields })
        run("spatial.business.attach", { layerId: layerId, tableIds: [tableId] })
        for (let r = 0; r < 100; ++r) {
            const values = {}
            for (let i = 0; i < 256; ++i)
                values["c" + i] = "记录 " + r + "-" + i
            run("spatial.business.record.save", { featureId: featureId, tableId: tableId, values: values })
        }
    }
    // A second feature of the wide layer, out of sight, whose 255 values
    // all differ from the first's.
    property string otherFeatureId: ""
    function fillOtherFeature() {
        otherFeatureId = run("spatial.feature.create", { layerId: layerId, tool: "point", coordinates: [[0.5, 0.5]] })
        for (let i = 0; i < 255; ++i)
            run("spatial.feature.setAttribute", { id: otherFeatureId, key: "f" + i, value: "另一值 " + i })
    }
    function fillLayers(groups, layers) {
        for (let g = 0; g < groups; ++g) {
            const groupId = run("spatial.group.create", { name: "分组 " + g })
            for (let l = 0; l < layers; ++l)
                run("spatial.layer.create", { groupId: groupId, name: "图层 " + g + "-" + l, type: "point" })
        }
    }
    function rowsAlive() {
        const tree = bigScreen.contentItem ? findTree(bigScreen.contentItem) : null
        if (!tree)
            return -1
        let count = 0
        for (let i = 0; i < tree.contentItem.children.length; ++i)
            count += tree.contentItem.children[i].visible ? 1 : 0
        return count
    }
    function findTree(item) {
        if (item.objectName === "bigScreenLayerTree")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findTree(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
)";

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

void mouse(QQuickWindow *window, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    std::unique_ptr<QObject> root
        = tessary::bench::startProgramScene(engine, kScene, QStringLiteral("qrc:/bench/bigscreen/Scene.qml"));
    auto *host = qobject_cast<QQuickWindow *>(root.get());
    if (!host)
        return 1;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(host, "fillFeature");
    std::printf("a feature of 256 attributes and 100 business records of 256 fields made in %.0f ms\n", ms(timer));
    QMetaObject::invokeMethod(host, "fillOtherFeature");
    // The project's limit of 10,000 layers: 99 in each of 100 groups beside
    // the two there are.
    timer.restart();
    QMetaObject::invokeMethod(host, "fillLayers", Q_ARG(QVariant, 100), Q_ARG(QVariant, 99));
    std::printf("9,900 more layers in 100 groups made in %.0f ms\n", ms(timer));
    QMetaObject::invokeMethod(host, "open");
    auto *window = qobject_cast<QQuickWindow *>(root->property("bigScreen").value<QObject *>());
    if (!window) {
        std::fprintf(stderr, "no big screen\n");
        return 1;
    }
    spin([&] { return window->isExposed(); }, 5000);
    runEventLoop(500);
    QObject *session = root->property("session").value<QObject *>();
    session->setProperty("mapCamera",
        QVariantMap { { QStringLiteral("longitude"), 116.4 }, { QStringLiteral("latitude"), 39.9 },
            { QStringLiteral("zoom"), 12.0 } });
    runEventLoop(500);
    auto *canvas = qobject_cast<QQuickItem *>(window->property("mapCanvas").value<QObject *>());
    auto *input = qobject_cast<QQuickItem *>(childNamed(window->contentItem(), QStringLiteral("bigScreenMapInput")));
    QObject *mapInput = window->property("mapInput").value<QObject *>();

    // A drag across the map, one move a frame.
    int cameraChanges = 0;
    int canvasChanges = 0;
    QObject::connect(qobject_cast<MapCanvas *>(canvas), &MapCanvas::cameraChanged, canvas, [&] { ++canvasChanges; });
    const int writesBefore = root->property("cameraWrites").toInt();
    QVariantMap lastCamera = canvas->property("camera").toMap();
    const QPointF from = input->mapToScene(QPointF(input->width() / 2, input->height() / 2));
    Heartbeat beat;
    beat.start();
    mouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 120; ++step) {
        mouse(window, QEvent::MouseMove, from + QPointF(step * 4, step * 2), Qt::LeftButton);
        runEventLoop(16);
        const QVariantMap camera = canvas->property("camera").toMap();
        if (camera != lastCamera) {
            ++cameraChanges;
            lastCamera = camera;
        }
    }
    mouse(window, QEvent::MouseButtonRelease, from + QPointF(480, 240), Qt::NoButton);
    runEventLoop(16);
    const double dragStall = beat.stop();
    runEventLoop(1500); // the glide after the release
    const int writes = root->property("cameraWrites").toInt() - writesBefore;
    std::printf("drag of 120 moves: longest stall %.1f ms (target 16); %d camera changes seen at the moves; over the "
                "drag and its glide %d camera changes of the big-screen map, %d writes into the session\n",
        dragStall, cameraChanges, canvasChanges, writes);

    // What a frame of the big screen costs with nothing to do: the floor of
    // every "to its frame" figure below (software rendering under Xvfb).
    std::printf("an idle frame of the big screen: median %.1f ms (included in each figure \"to its frame\")\n",
        tessary::bench::idleFrame(window));

    // A pick of the wide feature, to the frame that shows its attributes.
    session->setProperty("mapCamera",
        QVariantMap { { QStringLiteral("longitude"), 116.4 }, { QStringLiteral("latitude"), 39.9 },
            { QStringLiteral("zoom"), 12.0 } });
    runEventLoop(500);
    // Each figure "to its frame" comes with the GUI thread's own processor
    // time over the same span: on a loaded machine the wall clock also counts
    // the thread waiting for a core.
    const auto timedFrame = [&](QList<double> &walls, QList<double> &works, const std::function<void()> &step) {
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        walls.append(untilFrame(window, step));
        works.append(double(Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
    };
    QList<double> picks;
    QList<double> pickWork;
    QList<double> pickCall;
    for (int round = 0; round < 5; ++round) {
        QMetaObject::invokeMethod(session->property("spatialDocument").value<QObject *>(), "selectFeatures",
            Q_ARG(QStringList, QStringList()));
        runEventLoop(100);
        // The camera is centred on the feature.
        timedFrame(picks, pickWork, [&] {
            const qint64 cpu = Heartbeat::threadCpuNanoseconds();
            QMetaObject::invokeMethod(mapInput, "selectAt", Q_ARG(QVariant, input->width() / 2),
                Q_ARG(QVariant, input->height() / 2));
            pickCall.append(double(Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
        });
    }
    QObject *overview = childNamed(window->contentItem(), QStringLiteral("bigScreenOverviewRows"));
    std::printf("pick of a feature with 256 attributes to its frame: median %.1f ms, GUI work %.1f ms (target 16); "
                "%d rows\n",
        median(picks), median(pickWork), overview ? overview->property("count").toInt() : -1);
    std::printf("of the pick's GUI work, the call itself (hit test, selection, models and bindings): median %.1f ms; "
                "the rest is the frame's polish and sync\n",
        median(pickCall));
    // The picks above find the rows of the same feature again; a click from
    // one wide feature to another changes every value in sight.
    QObject *document = session->property("spatialDocument").value<QObject *>();
    QList<double> switches;
    QList<double> switchWork;
    for (int round = 0; round < 6; ++round) {
        const QString id = root->property(round % 2 == 0 ? "otherFeatureId" : "featureId").toString();
        timedFrame(switches, switchWork,
            [&] { QMetaObject::invokeMethod(document, "selectFeatures", Q_ARG(QStringList, QStringList { id })); });
        runEventLoop(100);
    }
    std::printf("selection of another feature with 256 attributes, every value changed, to its frame: median %.1f ms, "
                "GUI work %.1f ms\n",
        median(switches), median(switchWork));

    // The business dialog on 100 records of 256 fields.
    QObject *dialog = window->property("businessDialog").value<QObject *>();
    QList<double> openings;
    QList<double> openingWork;
    QList<double> openingCall;
    for (int round = 0; round < 5; ++round) {
        timedFrame(openings, openingWork, [&] {
            const qint64 cpu = Heartbeat::threadCpuNanoseconds();
            QVariant opened;
            QMetaObject::invokeMethod(dialog, "viewRecords", Q_RETURN_ARG(QVariant, opened),
                Q_ARG(QVariant, root->property("layerId")), Q_ARG(QVariant, root->property("featureId")),
                Q_ARG(QVariant, root->property("tableId")), Q_ARG(QVariant, 0), Q_ARG(QVariant, false));
            openingCall.append(double(Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
        });
        QMetaObject::invokeMethod(dialog, "close");
        runEventLoop(300);
    }
    std::printf("business dialog on 100 records of 256 fields, to its frame: median %.1f ms, GUI work %.1f ms "
                "(target 100)\n",
        median(openings), median(openingWork));
    std::printf("of the dialog's GUI work, the call itself (the page read, the dialog opened): median %.1f ms; the "
                "rest is the columns measured, the cells made and the frame's sync\n",
        median(openingCall));

    // The layer panel over the project's 10,000 layers, scrolled from top to
    // bottom.
    auto *tree = qobject_cast<QQuickItem *>(childNamed(window->contentItem(), QStringLiteral("bigScreenLayerTree")));
    const double contentHeight = tree->property("contentHeight").toDouble();
    int mostRows = 0;
    beat.start();
    for (double y = 0; y < contentHeight - tree->height(); y += 120) {
        tree->setProperty("contentY", y);
        runEventLoop(1);
        QVariant alive;
        QMetaObject::invokeMethod(host, "rowsAlive", Q_RETURN_ARG(QVariant, alive));
        mostRows = std::max(mostRows, alive.toInt());
    }
    const double scrollStall = beat.stop();
    std::printf("layer panel scroll over %.0f px: longest stall %.1f ms (target 16); at most %d rows alive\n",
        contentHeight, scrollStall, mostRows);

    // The same frame of an empty window of that size: what the software GL
    // driver costs to fill and swap 1920 x 1080 pixels, whatever they show.
    window->close();
    runEventLoop(300);
    QQuickWindow bare;
    bare.setColor(Qt::black);
    bare.setGeometry(0, 0, 1920, 1080);
    bare.show();
    spin([&] { return bare.isExposed(); }, 5000);
    runEventLoop(300);
    std::printf("an idle frame of an empty window of the same size: median %.1f ms (the swap floor)\n",
        tessary::bench::idleFrame(&bare));
    return 0;
}
