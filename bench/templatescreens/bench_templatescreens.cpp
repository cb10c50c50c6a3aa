// The template screens in a real window: the attribute template manager
// opened over 10,000 templates, a page turned, a search keystroke, and a
// cell keystroke in a grid of 256 fields, each timed until the window has
// drawn the frame that shows it.
//
// Usage: bench_templatescreens (run by run.sh under Xvfb)
// Prints one "key value" line per figure.

#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"
#include "medianmilliseconds.h"
#include "programwindow.h"
#include "quickscene.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::spatial;
using tessary::bench::spin;
using tessary::test::findItem;

namespace {

void print(const char *key, double value)
{
    std::printf("%s %.5f\n", key, value);
    std::fflush(stdout);
}

// Runs `change` and waits for the next frame the window swaps.
double untilDrawn(QQuickWindow &window, const std::function<void()> &change)
{
    return tessary::bench::untilFrame(&window, change);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    SpatialDocument document;
    QVariantList wide;
    for (int i = 0; i < 256; ++i) {
        wide.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("f%1").arg(i) },
            { QStringLiteral("label"), QStringLiteral("字段 %1").arg(i) },
            { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), 40 } });
    }
    for (int i = 0; i < 10000 - 2; ++i) {
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.attributeTemplate.save"),
            { { QStringLiteral("name"), QStringLiteral("模板 %1").arg(i) },
                { QStringLiteral("categoryId"), QStringLiteral("default") },
                { QStringLiteral("geometry"), QStringLiteral("point") },
                { QStringLiteral("fieldDefinitions"), i == 0 ? wide : QVariantList { wide.first() } } });
        if (!answer.value(QStringLiteral("ok")).toBool())
            qFatal("template %d: %s", i, qPrintable(answer.value(QStringLiteral("error")).toString()));
    }

    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1400, 900);
    window.show();
    spin([&] { return window.isExposed(); }, 5000);

    // The manager opens over the program's page, which has already drawn
    // text, rounded frames and icons in this window: the scene graph has
    // built those materials' shaders and its glyph cache. An empty window
    // would charge their first use to the manager (TESSARY_BENCH_COLD_WINDOW=1
    // measures that case).
    if (!qEnvironmentVariableIsSet("TESSARY_BENCH_COLD_WINDOW")) {
        QQmlComponent page(&engine);
        page.setData(R"(import QtQuick
import QtQuick.Controls
import "qrc:/qt/qml/Tessary/shared"
Rectangle {
    anchors.fill: parent
    color: "#f4f5f8"
    Column {
        Repeater {
            model: 3
            Rectangle {
                required property int index
                width: 200; height: 40; radius: 3; border.color: "#dddfe7"; color: index ? "white" : "#5d63ff"
                Label { anchors.centerIn: parent; text: "图层 属性 Layer 123"; font.pixelSize: 11 + parent.index }
            }
        }
        AppIcon { name: "folder" }
        TextField { text: "abc" }
    }
})",
            QUrl(QStringLiteral("qrc:/bench/page.qml")));
        auto *shown = qobject_cast<QQuickItem *>(page.create());
        if (!shown)
            qFatal("%s", qPrintable(page.errorString()));
        shown->setParentItem(window.contentItem());
        untilDrawn(window, [] {});
        delete shown;
        untilDrawn(window, [] {});
    }

    // The component and the files it needs, read once as the program reads
    // them: what it costs shows whether they come compiled ahead of time.
    QElapsedTimer loading;
    loading.start();
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/modules/spatial/ui/SpatialAttributeTemplateManager.qml")));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    const double loadMs = double(loading.nsecsElapsed()) / 1e6;
    QObject *manager = nullptr;
    double createMs = 0;
    const qint64 cpuBefore = tessary::bench::Heartbeat::threadCpuNanoseconds();
    print("manager_open_10000_templates_ms", untilDrawn(window, [&] {
        QElapsedTimer creating;
        creating.start();
        // Made inside the window's content, so that it finds the window's overlay.
        manager = component.beginCreate(engine.rootContext());
        manager->setParent(window.contentItem());
        manager->setProperty("document", QVariant::fromValue(&document));
        component.completeCreate();
        QMetaObject::invokeMethod(manager, "openManager");
        createMs = double(creating.nsecsElapsed()) / 1e6;
    }));
    // The GUI thread's own work in that time, which the machine's load
    // inflates far less than the wall time.
    print("manager_open_gui_cpu_ms", double(tessary::bench::Heartbeat::threadCpuNanoseconds() - cpuBefore) / 1e6);
    print("manager_component_load_ms", loadMs);
    print("manager_create_ms", createMs);
    spin([&] { return manager->property("opened").toBool(); }, 5000);

    // What a frame costs alone, with nothing changed: the floor of every
    // figure below.
    print("frame_without_change_ms", tessary::bench::medianMilliseconds(11, [&](int) { untilDrawn(window, [] {}); }));
    print("template_query_page_ms", tessary::bench::medianMilliseconds(11, [&](int run) {
        (void)document.queryAttributeTemplates({}, (run % 50 + 1) * 100, 100, false);
    }));

    QObject *pane = manager->property("listPane").value<QObject *>();
    print("template_page_turn_ms", tessary::bench::medianMilliseconds(11, [&](int run) {
        untilDrawn(window, [&] { pane->setProperty("offset", (run % 50 + 1) * 100); });
    }));
    QQuickItem *search = findItem(window.contentItem(), QStringLiteral("templateSearch"));
    if (!search)
        qFatal("the manager's search field is not in the window");
    print("template_search_keystroke_ms", tessary::bench::medianMilliseconds(11, [&](int run) {
        untilDrawn(window, [&] { search->setProperty("text", QStringLiteral("模板 %1").arg(run % 9 + 1)); });
    }));

    // The 256-field template in the editor face: one cell edit at a time.
    search->setProperty("text", QString());
    const QVariantMap first
        = document.queryAttributeTemplates({ { QStringLiteral("search"), QStringLiteral("模板 0") } }, 0, 1, false)
              .value(QStringLiteral("items"))
              .toList()
              .value(0)
              .toMap();
    QMetaObject::invokeMethod(manager, "editTemplate", Q_ARG(QVariant, first.value(QStringLiteral("id"))));
    QObject *editor = manager->property("editor").value<QObject *>();
    tessary::bench::runEventLoop(200);
    print("grid_cell_keystroke_256_fields_ms", tessary::bench::medianMilliseconds(21, [&](int run) {
        untilDrawn(window, [&] {
            QMetaObject::invokeMethod(editor, "setField", Q_ARG(int, run % 8), Q_ARG(QString, QStringLiteral("label")),
                Q_ARG(QVariant, QStringLiteral("标签 %1").arg(run)));
        });
    }));
    QQuickItem *rows = findItem(window.contentItem(), QStringLiteral("templateFieldRows"));
    int made = 0;
    if (rows) {
        QQuickItem *content = rows->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *child : content->childItems())
            made += child->objectName().startsWith(QLatin1String("templateFieldRow-")) ? 1 : 0;
    }
    print("grid_rows_made_of_256", made);

    // A page read in the same turn of the event loop as a change, before
    // the catalogue's copies are made again in idle time: the rebuild itself,
    // over maps still in the processor's caches.
    QList<double> firstReads;
    const QVariant middleId = document.queryAttributeTemplates({}, 5000, 1, false)
                                  .value(QStringLiteral("items"))
                                  .toList()
                                  .value(0)
                                  .toMap()
                                  .value(QStringLiteral("id"));
    for (int run = 0; run < 5; ++run) {
        const QVariantMap saved = document.executeCommand(QStringLiteral("spatial.attributeTemplate.save"),
            { { QStringLiteral("id"), middleId }, { QStringLiteral("name"), QStringLiteral("改名的模板 %1").arg(run) },
                { QStringLiteral("categoryId"), QStringLiteral("default") },
                { QStringLiteral("geometry"), QStringLiteral("line") },
                { QStringLiteral("fieldDefinitions"), QVariantList { wide.first() } } });
        if (!saved.value(QStringLiteral("ok")).toBool())
            qFatal("save: %s", qPrintable(saved.value(QStringLiteral("error")).toString()));
        QElapsedTimer reading;
        reading.start();
        (void)document.queryAttributeTemplates({}, 0, 100, false);
        firstReads.append(double(reading.nsecsElapsed()) / 1e6);
    }
    print("template_first_query_after_change_ms", tessary::bench::median(firstReads));
    return 0;
}
