#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

// The GUI thread's stalls in the workbench panels, each measured from the
// call that starts the work to the end of the frame that shows it: showing
// the properties panel with nothing selected and the turns in which it then
// makes rows ahead (the longest gap between a 1 ms timer's ticks), selecting
// features of a layer with 255 fields in the properties panel, search
// keystrokes and page turns among 5,000 quick templates, width keystrokes in
// the style panel on one point and on 500 selected points (each written at
// once), the pointer sweeping the map under the status bar, and opening the
// project information and the recent projects dialogs. Argument: a
// shapefile with 255 fields. Beside most stall figures the GUI thread's own
// processor time is printed ("the same in GUI-thread time"); BENCH_FRAME=1
// makes each stall also wait for the next frame (see stall()), BENCH_EACH=1
// lists every run. The first selection's GUI-thread time is also split into
// the selection call and the frame rendered within the stall: without
// BENCH_FRAME the frame falls inside only when the work outlasts the
// window's update timer.
namespace {

const char *const kScene = R"(
import QtQuick
import QtQuick.Window
import Tessary.Maps 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
import "qrc:/qt/qml/Tessary/modules/spatial/ui/panels"
Window {
    width: 1280
    height: 820
    visible: true
    property alias document: document
    SpatialDocument { id: document }
    MapCanvas { id: canvas; objectName: "canvas"; x: 950; width: 330; height: 794 }
    SpatialPropertiesPanel { objectName: "properties"; document: document; width: 300; height: 794; visible: false }
    SpatialQuickDrawPanel { objectName: "quickDraw"; document: document; x: 310; width: 300; height: 794 }
    SpatialStylePanel { objectName: "style"; document: document; x: 620; width: 320; height: 794; visible: false }
    SpatialStatusBar { objectName: "status"; document: document; mapCanvas: canvas; y: 794; width: 1280 }
    SpatialProjectDialog { objectName: "project"; document: document }
}
)";

struct Figures
{
    QList<double> times;

    void add(double ms) { times.append(ms); }
    void print(const char *name) const
    {
        QList<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
        const double longest = sorted.isEmpty() ? 0 : sorted.last();
        std::printf(
            "%-40s longest %7.2f ms  median %7.2f ms  (%lld runs)\n", name, longest, median, qlonglong(sorted.size()));
        // BENCH_EACH=1 lists every run in order, to tell which step stalls.
        if (qEnvironmentVariableIsSet("BENCH_EACH")) {
            for (double t : times)
                std::printf(" %.1f", t);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The GUI thread's own processor time in the last stall: on a loaded
// machine the wall time also counts the waits for a core.
double lastStallCpu = 0;
// Of that, the call itself and the frames rendered within the stall (none
// when the window's update timer fired after it).
double lastCallCpu = 0;
double lastFrameCpu = 0;

// Runs `work`, then lets the window take every event it caused, the frame
// included; answers the wall time in milliseconds.
double stall(QQuickWindow *window, const std::function<void()> &work)
{
    // BENCH_FRAME=1 also waits for the frame the window renders next, so
    // that the polish of the items and the rendering count as well (the wall
    // time then includes the wait for the window's update timer; the
    // GUI-thread time does not).
    static const bool withFrame = qEnvironmentVariableIsSet("BENCH_FRAME");
    bool swapped = false;
    QMetaObject::Connection frame;
    if (withFrame)
        frame = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    double frameStart = 0;
    lastFrameCpu = 0;
    const QMetaObject::Connection begin = QObject::connect(
        window, &QQuickWindow::beforeFrameBegin, window, [&frameStart] { frameStart = threadCpuMs(); },
        Qt::DirectConnection);
    const QMetaObject::Connection end = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&frameStart] {
            if (frameStart > 0)
                lastFrameCpu += threadCpuMs() - frameStart;
            frameStart = 0;
        },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    work();
    lastCallCpu = threadCpuMs() - cpu;
    window->requestUpdate();
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (withFrame) {
        if (!swapped) {
            QEventLoop loop;
            QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QObject::disconnect(frame);
    }
    lastStallCpu = threadCpuMs() - cpu;
    QObject::disconnect(begin);
    QObject::disconnect(end);
    return double(timer.nsecsElapsed()) / 1e6;
}

QVariant call(QObject *target, const char *method, const QVariantList &arguments = {})
{
    QVariant result;
    switch (arguments.size()) {
    case 0:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]));
        break;
    default:
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, arguments[0]),
            Q_ARG(QVariant, arguments[1]));
        break;
    }
    return result;
}

QVariantMap command(QObject *document, const QString &name, const QVariantMap &arguments)
{
    QVariantMap result;
    QMetaObject::invokeMethod(document, "executeCommand", Q_RETURN_ARG(QVariantMap, result), Q_ARG(QString, name),
        Q_ARG(QVariantMap, arguments));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <shapefile with 255 fields>\n", argv[0]);
        return 1;
    }
    const QString wide = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    qputenv("TESSARY_PROJECT_HOME", home.path().toUtf8());
    qputenv("TESSARY_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TESSARY_SOURCE_CACHE", (home.path() + QStringLiteral("/sources")).toUtf8());
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::installProjectServices();
    tessary::app::registerQmlTypes();

    // Twenty recent projects for the recent dialog.
    QJsonArray recent;
    for (int i = 0; i < 20; ++i)
        recent.append(QJsonObject { { QStringLiteral("path"), home.filePath(QStringLiteral("p%1.tessary").arg(i)) },
            { QStringLiteral("name"), QStringLiteral("工程 %1").arg(i) },
            { QStringLiteral("lastUsed"), QStringLiteral("2026-03-04T05:06:07.000Z") } });
    QFile list(home.filePath(QStringLiteral("recent-projects.json")));
    if (!list.open(QIODevice::WriteOnly) || list.write(QJsonDocument(recent).toJson()) < 0)
        return 1;
    list.close();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/WorkbenchPanels.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    tessary::bench::spin([&] { return window->isExposed(); }, 5000);
    QObject *document = root->property("document").value<QObject *>();
    QObject *properties = root->findChild<QObject *>(QStringLiteral("properties"));
    QObject *quickDraw = root->findChild<QObject *>(QStringLiteral("quickDraw"));
    QObject *status = root->findChild<QObject *>(QStringLiteral("status"));
    QObject *project = root->findChild<QObject *>(QStringLiteral("project"));
    auto *canvas = root->findChild<QQuickItem *>(QStringLiteral("canvas"));

    // The properties panel shown with nothing selected, as the page opens
    // with it: it then makes rows ahead for the first selection, a few per
    // turn of the event loop, each turn timed by the heartbeat's ticks.
    tessary::bench::runEventLoop(200);
    const double shown = stall(window, [&] { properties->setProperty("visible", true); });
    const double shownCpu = lastStallCpu;
    QObject *rowsAhead = properties->findChild<QObject *>(QStringLiteral("propertyRowsAhead"));
    tessary::bench::Heartbeat heartbeat;
    heartbeat.start();
    tessary::bench::spin([&] { return !rowsAhead || !rowsAhead->property("running").toBool(); }, 5000);
    tessary::bench::runEventLoop(20);
    const double aheadWall = heartbeat.stop();
    const double aheadCpu = heartbeat.busiest();
    // The attribute rows are the list's own items (the header's and the
    // footer's rows sit in their columns).
    int rowsMade = 0;
    if (auto *rowList = properties->findChild<QObject *>(QStringLiteral("propertyScroll"))) {
        if (auto *content = rowList->property("contentItem").value<QQuickItem *>()) {
            for (QQuickItem *child : content->childItems())
                rowsMade += child->metaObject()->indexOfMethod("finishEdit()") >= 0 ? 1 : 0;
        }
    }

    // Selecting features of the wide layer, one after another.
    const QVariantMap load
        = command(document, QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), wide } });
    if (!load.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "load: %s\n", qPrintable(load.value(QStringLiteral("error")).toString()));
        return 1;
    }
    tessary::bench::spin(
        [&] { return !document->property("sourceJob").toMap().value(QStringLiteral("busy")).toBool(); }, 120000);
    const QString layer
        = document->property("sourceJob").toMap().value(QStringLiteral("layerIds")).toList().value(0).toString();
    const auto present = [&](const QString &id) {
        QVariant node;
        QMetaObject::invokeMethod(document, "findNode", Q_RETURN_ARG(QVariant, node), Q_ARG(QString, id));
        return node.isValid() && !node.isNull();
    };
    // At most four reads may be in flight: one at a time.
    QStringList features;
    for (int row = 1; row <= 20; ++row) {
        QString request;
        QMetaObject::invokeMethod(document, "requestSourceFeature", Q_RETURN_ARG(QString, request),
            Q_ARG(QString, layer), Q_ARG(QString, QString::number(row)), Q_ARG(int, 0));
        const QString id = layer + QStringLiteral("/source/") + QString::number(row);
        if (request.isEmpty() || !tessary::bench::spin([&] { return present(id); }, 30000)) {
            std::fprintf(stderr, "row %d of %s was not read\n", row, qPrintable(layer));
            return 1;
        }
        features.append(id);
    }
    const auto select = [&](const QString &id) {
        return stall(window, [&] { QMetaObject::invokeMethod(document, "selectNode", Q_ARG(QString, id)); });
    };
    Figures first;
    first.add(select(features.first()));
    const double firstCpu = lastStallCpu;
    const double firstCallCpu = lastCallCpu;
    const double firstFrameCpu = lastFrameCpu;
    Figures selecting;
    for (int round = 0; round < 2; ++round) {
        for (const QString &id : features)
            selecting.add(select(id));
    }
    // A point of a layer with only its name field: every switch to it and
    // back replaces the rows in view.
    QString group, small, point;
    QMetaObject::invokeMethod(
        document, "createGroup", Q_RETURN_ARG(QString, group), Q_ARG(QString, QStringLiteral("分组")));
    QMetaObject::invokeMethod(document, "createLayer", Q_RETURN_ARG(QString, small), Q_ARG(QString, group),
        Q_ARG(QString, QStringLiteral("点")), Q_ARG(QString, QStringLiteral("point")));
    QMetaObject::invokeMethod(document, "addFeature", Q_RETURN_ARG(QString, point), Q_ARG(QString, small),
        Q_ARG(QString, QStringLiteral("point")), Q_ARG(QVariantList, (QVariantList { QVariantList { 116.4, 39.9 } })),
        Q_ARG(QString, QString()));
    Figures switching;
    Figures switchingCpu;
    for (int round = 0; round < 10; ++round) {
        switching.add(select(point));
        switchingCpu.add(lastStallCpu);
        switching.add(select(features.at(round)));
        switchingCpu.add(lastStallCpu);
    }
    std::printf("properties panel: %lld attribute rows\n",
        qlonglong(properties->property("attributeKeys").toStringList().size()));
    std::printf("properties panel shown, nothing selected  %.2f ms, in GUI-thread time %.2f ms\n", shown, shownCpu);
    std::printf("rows made ahead (%d), longest turn          %.2f ms, in GUI-thread time %.2f ms\n", rowsMade,
        aheadWall, aheadCpu);
    first.print("first feature of 255 fields");
    std::printf("  the same in GUI-thread time %.2f ms\n", firstCpu);
    std::printf("  of which the selection call %.2f ms, the frame %.2f ms (0: it came after the stall)\n",
        firstCallCpu, firstFrameCpu);
    selecting.print("select a feature of 255 fields");
    switching.print("switch between 255 fields and 1");
    switchingCpu.print("  the same in GUI-thread time");

    // 5,000 quick templates, saved while the panel is hidden.
    QElapsedTimer setup;
    setup.start();
    quickDraw->setProperty("visible", false);
    for (int i = 0; i < 5000; ++i) {
        QString id;
        QMetaObject::invokeMethod(document, "saveResource", Q_RETURN_ARG(QString, id),
            Q_ARG(QString, QStringLiteral("templates")),
            Q_ARG(QVariantMap,
                (QVariantMap { { QStringLiteral("name"), QStringLiteral("巡检点 %1").arg(i) },
                    { QStringLiteral("tool"), QStringLiteral("point") },
                    { QStringLiteral("categoryId"), QStringLiteral("other") } })));
    }
    // The document's first read after the saves indexes the 5,000 new
    // templates; a read after one more save reads that one only.
    const auto readOnce = [&] {
        QElapsedTimer timer;
        timer.start();
        QVariantMap page;
        QMetaObject::invokeMethod(document, "queryQuickTemplates", Q_RETURN_ARG(QVariantMap, page),
            Q_ARG(QVariantMap, QVariantMap()), Q_ARG(int, 0), Q_ARG(int, 60));
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double firstRead = readOnce();
    QString another;
    QMetaObject::invokeMethod(document, "saveResource", Q_RETURN_ARG(QString, another),
        Q_ARG(QString, QStringLiteral("templates")),
        Q_ARG(QVariantMap,
            (QVariantMap { { QStringLiteral("name"), QStringLiteral("巡检点 5000") },
                { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("categoryId"), QStringLiteral("other") } })));
    std::printf(
        "document's first read after the saves: %.2f ms; after one more save: %.2f ms\n", firstRead, readOnce());
    quickDraw->setProperty("visible", true);
    QCoreApplication::processEvents();
    std::printf(
        "5000 templates saved in %lld ms; catalogue total %d\n", setup.elapsed(), quickDraw->property("total").toInt());
    QObject *search = quickDraw->findChild<QObject *>(QStringLiteral("quickDrawSearch"));
    // The document's own share: one catalogue page read.
    Figures reading;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        QVariantMap page;
        QMetaObject::invokeMethod(document, "queryQuickTemplates", Q_RETURN_ARG(QVariantMap, page),
            Q_ARG(QVariantMap, (QVariantMap { { QStringLiteral("search"), QStringLiteral("巡检点 4") } })),
            Q_ARG(int, (run % 10) * 60), Q_ARG(int, 60));
        reading.add(double(timer.nsecsElapsed()) / 1e6);
    }
    reading.print("document reads one page of 5000");
    Figures typing;
    Figures typingCpu;
    const QString typed = QStringLiteral("巡检点 4321");
    for (int round = 0; round < 3; ++round) {
        for (int length = 0; length <= typed.size(); ++length) {
            // The last keystroke of a round clears the search.
            const QString text = length < typed.size() ? typed.left(length + 1) : QString();
            typing.add(stall(window, [&] { search->setProperty("text", text); }));
            typingCpu.add(lastStallCpu);
        }
    }
    typing.print("search keystroke among 5000 templates");
    typingCpu.print("  the same in GUI-thread time");
    Figures paging;
    Figures pagingCpu;
    for (int page = 1; page <= 30; ++page) {
        paging.add(stall(window, [&] { quickDraw->setProperty("pageIndex", page % 84); }));
        pagingCpu.add(lastStallCpu);
    }
    paging.print("page turn among 5000 templates");
    pagingCpu.print("  the same in GUI-thread time");

    // The style panel: width keystrokes written at once, on one point and on
    // a batch of 500 selected points.
    QObject *style = root->findChild<QObject *>(QStringLiteral("style"));
    QObject *inspector = style->findChild<QObject *>(QStringLiteral("sideStyleInspector"));
    // Hidden until now, so that the figures above are of their panels alone.
    style->setProperty("visible", true);
    QStringList batch { point };
    for (int i = 1; i < 500; ++i) {
        QString id;
        QMetaObject::invokeMethod(document, "addFeature", Q_RETURN_ARG(QString, id), Q_ARG(QString, small),
            Q_ARG(QString, QStringLiteral("point")),
            Q_ARG(QVariantList, (QVariantList { QVariantList { 116.0 + i * 0.001, 39.9 } })),
            Q_ARG(QString, QString()));
        batch.append(id);
    }
    const auto styleTarget = [&](const QStringList &ids) {
        return stall(window, [&] {
            QMetaObject::invokeMethod(document, "selectFeatures", Q_ARG(QStringList, ids), Q_ARG(bool, false));
            tessary::bench::spin(
                [&] {
                    return style->property("targetId").toString() == style->property("selectionId").toString()
                        && style->property("hasTarget").toBool();
                },
                5000);
        });
    };
    const auto widthKeystrokes = [&](const char *name) {
        Figures figures;
        Figures figuresCpu;
        for (int step = 0; step < 30; ++step) {
            const QString width = QString::number(1 + (step % 10) * 0.5);
            figures.add(stall(window, [&] {
                QMetaObject::invokeMethod(
                    inspector, "setValue", Q_ARG(QVariant, QStringLiteral("width")), Q_ARG(QVariant, width));
            }));
            figuresCpu.add(lastStallCpu);
        }
        figures.print(name);
        figuresCpu.print("  the same in GUI-thread time");
    };
    Figures loadOne;
    loadOne.add(styleTarget({ point }));
    loadOne.print("style panel loads one point");
    std::printf("  the same in GUI-thread time %.2f ms\n", lastStallCpu);
    widthKeystrokes("style width keystroke, one point");
    Figures loadBatch;
    loadBatch.add(styleTarget(batch));
    loadBatch.print("style panel loads 500 selected points");
    std::printf("  the same in GUI-thread time %.2f ms\n", lastStallCpu);
    widthKeystrokes("style width keystroke, 500 points");
    std::printf("style panel write error: '%s'\n", qPrintable(style->property("writeError").toString()));

    // The pointer sweeping the map: the status bar follows it.
    Figures sweeping;
    Figures sweepingCpu;
    for (int step = 0; step < 300; ++step) {
        const QPointF position(20 + step * 2.0, 100 + step);
        QPointF coordinate;
        QMetaObject::invokeMethod(canvas, "coordinateAt", Q_RETURN_ARG(QPointF, coordinate), Q_ARG(QPointF, position));
        sweeping.add(stall(window, [&] { status->setProperty("coordinate", coordinate); }));
        sweepingCpu.add(lastStallCpu);
    }
    sweeping.print("status bar under a sweeping pointer");
    sweepingCpu.print("  the same in GUI-thread time");

    // The two dialogs, opened until shown.
    const auto opening = [&](const char *action, const char *dialogProperty, const char *name) {
        Figures figures;
        for (int run = 0; run < 10; ++run) {
            QObject *dialog = project->property(dialogProperty).value<QObject *>();
            QElapsedTimer timer;
            timer.start();
            call(project, "openAction", { QString::fromLatin1(action) });
            tessary::bench::spin([&] { return dialog->property("opened").toBool(); }, 5000);
            figures.add(double(timer.nsecsElapsed()) / 1e6);
            QMetaObject::invokeMethod(dialog, "close");
            tessary::bench::spin([&] { return !dialog->property("visible").toBool(); }, 5000);
        }
        figures.print(name);
    };
    opening("info", "informationDialog", "project information dialog opens");
    opening("recent", "recentDialog", "recent projects dialog opens (20)");
    return 0;
}
