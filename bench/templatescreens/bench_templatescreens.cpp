// The template screens in a real window: the attribute template manager
// opened over 10,000 templates, a page turned, a search keystroke, and a
// cell keystroke in a grid of 256 fields, each timed until the window has
// drawn the frame that shows it.
//
// Usage: bench_templatescreens (run by run.sh under Xvfb)
// Prints one "key value" line per figure.

#include "app/qmltypes.h"
#include "eventloop.h"
#include "medianmilliseconds.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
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
    int swapped = 0;
    const QMetaObject::Connection connection
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swapped; });
    QElapsedTimer timer;
    timer.start();
    change();
    window.update();
    spin([&] { return swapped > 0; }, 5000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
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

    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/modules/spatial/ui/SpatialAttributeTemplateManager.qml")));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    QObject *manager = nullptr;
    print("manager_open_10000_templates_ms", untilDrawn(window, [&] {
        // Made inside the window's content, so that it finds the window's overlay.
        manager = component.beginCreate(engine.rootContext());
        manager->setParent(window.contentItem());
        manager->setProperty("document", QVariant::fromValue(&document));
        component.completeCreate();
        QMetaObject::invokeMethod(manager, "openManager");
    }));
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
    return 0;
}
