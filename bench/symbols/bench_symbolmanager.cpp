// The symbol manager's speed with a full library of 2,000 symbols, in a real
// window: opening, paging, searching and choosing a group (with the cards
// each creates, which must be only those in sight), one move of a 16-layer
// drag and of a colour picker drag, and one step of the side panel's opacity
// slider on a selection of 500 cities. Every figure is the GUI thread's time
// from the input to the end of the polish that lays the result out.
//
// Usage: bench_symbolmanager <cities.geojson> (run by run.sh under Xvfb)
// Prints one "key value" line per figure.

#include "app/qmltypes.h"
#include "app/startup.h"
#include "medianmilliseconds.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::medianCpuMilliseconds;
using tessary::bench::medianMilliseconds;
using tessary::spatial::SpatialDocument;

namespace {

const char kHarness[] = R"(
import QtQuick
import QtQuick.Window
import Tessary.Spatial 1.0
import "qrc:/qt/qml/Tessary/modules/spatial/ui"
import "qrc:/qt/qml/Tessary/modules/spatial/ui/symbols"
Window {
    width: 1600
    height: 1000
    visible: true
    property alias document: document
    property alias manager: manager
    property alias sidebar: sidebar
    property alias sideEditor: sideEditor
    // The page behind the manager already shows Chinese text, as the
    // program's ribbon does: the first frame loads the fonts.
    Text { text: "符号管理器 · 当前图层 · 全部符号" }
    NativeSpatialDocument { id: document }
    SpatialSymbolEditor { id: sideEditor; document: document }
    SpatialLabelEditor { id: sideLabels; document: document }
    SidebarStyleParameters {
        id: sidebar
        x: 1200
        width: 380
        height: 1000
        editor: sideEditor
        labelEditor: sideLabels
    }
    SpatialSymbolManager { id: manager; document: document }
}
)";

void print(const char *key, double value)
{
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

QVariantMap run(SpatialDocument *document, const QString &name, const QVariantMap &arguments)
{
    const QVariantMap answer = document->executeCommand(name, arguments, -1);
    if (!answer.value(QStringLiteral("ok")).toBool())
        qFatal("%s: %s", qPrintable(name), qPrintable(answer.value(QStringLiteral("error")).toString()));
    return answer;
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = named(child, name))
            return found;
    }
    return nullptr;
}

int cardCount(QQuickItem *list)
{
    QQuickItem *grid = named(list, QStringLiteral("symbolCards"));
    int cards = 0;
    const auto children = grid->property("contentItem").value<QQuickItem *>()->childItems();
    for (QQuickItem *child : children)
        cards += child->objectName().startsWith(QStringLiteral("symbolCard-")) ? 1 : 0;
    return cards;
}

// The time of `step` plus the polish it schedules, polled without sleeping
// (qWaitForPolish sleeps 10 ms between its checks, which rounds every
// figure up to the next 10 ms).
template <typename Step> double untilPolished(QQuickWindow *window, Step step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    while (QQuickTest::qIsPolishScheduled(window) && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return clock.nsecsElapsed() / 1e6;
}

// Prints the median wall time of `runs` steps (each up to its polish) as
// `key`_ms and the GUI thread's median CPU time for them as `key`_cpu_ms.
template <typename Step> void printSteps(QQuickWindow *window, const char *key, int runs, Step step)
{
    print((QByteArray(key) + "_ms").constData(),
        medianMilliseconds(runs, [&](int i) { untilPolished(window, [&] { step(i); }); }));
    print((QByteArray(key) + "_cpu_ms").constData(),
        medianCpuMilliseconds(runs, [&](int i) { untilPolished(window, [&] { step(runs + i); }); }));
}

void call(QObject *target, const char *method, const QVariantList &args = {})
{
    QVariant ignored;
    if (args.isEmpty())
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, ignored));
    else if (args.size() == 1)
        QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, args[0]));
    else
        QMetaObject::invokeMethod(
            target, method, Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, args[0]), Q_ARG(QVariant, args[1]));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_symbolmanager <cities.geojson>\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kHarness, QUrl(QStringLiteral("qrc:/bench/SymbolHarness.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QTest::qWaitForWindowExposed(window);
    // The first frame starts the renderer; the figures are of later frames.
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    window->update();
    QTest::qWaitFor([&] { return swapped; }, 10000);
    auto *document = qobject_cast<SpatialDocument *>(root->property("document").value<QObject *>());
    QObject *manager = root->property("manager").value<QObject *>();

    // A full library: the built-in symbols and copies up to 2,000.
    const QString group = run(document, QStringLiteral("spatial.symbol.group.save"),
        { { QStringLiteral("id"), QString() }, { QStringLiteral("name"), QStringLiteral("批量") } })
                              .value(QStringLiteral("value"))
                              .toString();
    const QVariantMap base = document->symbolDetails(
        document->querySymbols({ { QStringLiteral("geometry"), QStringLiteral("point") } }, 0, 1)
            .value(QStringLiteral("items"))
            .toList()
            .first()
            .toMap()
            .value(QStringLiteral("id"))
            .toString());
    for (int i = document->querySymbols({}, 0, 1).value(QStringLiteral("total")).toInt(); i < 2000; ++i) {
        QVariantMap entry = base;
        entry.insert(QStringLiteral("id"), QString());
        entry.insert(QStringLiteral("name"), QStringLiteral("批量 %1").arg(i));
        entry.insert(QStringLiteral("groupId"), group);
        run(document, QStringLiteral("spatial.symbol.save"), { { QStringLiteral("entry"), entry } });
    }
    print("library_symbols", document->querySymbols({}, 0, 1).value(QStringLiteral("total")).toDouble());
    // The commands above ran back to back; a user's arrive with the event
    // loop running, which deletes what each change left behind.
    QTest::qWait(1000);

    print("open_first_ms", untilPolished(window, [&] { call(manager, "openManager"); }));
    QObject *list = manager->property("listPane").value<QObject *>();
    auto *listItem = qobject_cast<QQuickItem *>(list);
    print("open_cards", cardCount(listItem));
    QList<double> openings;
    for (int i = 0; i < 7; ++i) {
        QMetaObject::invokeMethod(manager, "close");
        QQuickTest::qWaitForPolish(window, 2000);
        QTest::qWait(20);
        openings.append(untilPolished(window, [&] { call(manager, "openManager"); }));
    }
    std::sort(openings.begin(), openings.end());
    print("open_ms", openings.at(openings.size() / 2));

    // The document's own share of a page turn and of a search keystroke.
    print("query_page_ms", medianMilliseconds(21, [&](int i) { document->querySymbols({}, 100 * (1 + i % 19), 100); }));
    print("query_search_ms", medianMilliseconds(21, [&](int i) {
        document->querySymbols({ { QStringLiteral("search"), QStringLiteral("批量 %1").arg(i % 2 ? 1 : 12) } }, 0, 100);
    }));
    printSteps(window, "page_turn", 11, [&](int i) { list->setProperty("offset", 100 * (1 + i % 19)); });
    print("page_turn_cards", cardCount(listItem));
    list->setProperty("offset", 0);
    printSteps(window, "search_keystroke", 11,
        [&](int i) { list->setProperty("searchText", QStringLiteral("批量 %1").arg(i % 2 ? 1 : 12)); });
    print("search_cards", cardCount(listItem));
    list->setProperty("searchText", QString());
    printSteps(window, "group_click", 11, [&](int i) { list->setProperty("groupId", i % 2 ? group : QString()); });
    print("group_cards", cardCount(listItem));

    // A 16-layer symbol in the editor: one drag move of the top row.
    QObject *editor = manager->property("editor").value<QObject *>();
    call(manager, "editSymbol", { QString(), false });
    for (int i = 1; i < 16; ++i)
        QMetaObject::invokeMethod(editor, "addLayer");
    QQuickTest::qWaitForPolish(window, 2000);
    auto *pane = manager->property("editorPane").value<QQuickItem *>();
    QQuickItem *top = named(pane, QStringLiteral("symbolLayerDrag-15"));
    const QPoint start = top->mapToScene(QPointF(60, 20)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(window, start + QPoint(0, 8));
    print("layer_drag_move_ms", medianMilliseconds(15, [&](int i) {
        untilPolished(window, [&] { QTest::mouseMove(window, start + QPoint(0, 10 + (i % 5) * 30)); });
    }));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 10));

    // A colour picker drag: every change the picker reports.
    QQuickItem *swatch = named(pane, QStringLiteral("symbolColor-fill"));
    QMetaObject::invokeMethod(
        pane, "openPicker", Q_ARG(QVariant, QVariant::fromValue(swatch)), Q_ARG(QVariant, QStringLiteral("fill")));
    QObject *picker = nullptr;
    for (QObject *candidate : pane->findChildren<QObject *>()) {
        if (candidate->objectName() == QLatin1String("symbolColorPicker"))
            picker = candidate;
    }
    printSteps(window, "picker_move", 15, [&](int i) {
        QMetaObject::invokeMethod(picker, "colorEdited", Q_ARG(QColor, QColor::fromHsv((i * 23) % 360, 200, 220, 180)));
    });
    QMetaObject::invokeMethod(picker, "close");
    QMetaObject::invokeMethod(manager, "close");

    // 500 selected cities in the side panel: one opacity slider step.
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", argv[1]);
    const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object().value(u"features").toArray();
    const QString layerGroup
        = run(document, QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("城市") } })
              .value(QStringLiteral("value"))
              .toString();
    const QString layer = run(document, QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), layerGroup }, { QStringLiteral("name"), QStringLiteral("城市") },
            { QStringLiteral("type"), QStringLiteral("point") } })
                              .value(QStringLiteral("value"))
                              .toString();
    QStringList ids;
    for (int i = 0; i < 500; ++i) {
        const QJsonArray xy
            = features.at(i % features.size()).toObject().value(u"geometry").toObject().value(u"coordinates").toArray();
        ids.append(run(document, QStringLiteral("spatial.feature.create"),
            { { QStringLiteral("layerId"), layer }, { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariantList { xy[0].toDouble() + i * 1e-4, xy[1].toDouble() } } } })
                       .value(QStringLiteral("value"))
                       .toString());
    }
    document->selectFeatures(ids);
    QObject *sideEditor = root->property("sideEditor").value<QObject *>();
    bool begun = false;
    QMetaObject::invokeMethod(sideEditor, "beginContext", Q_RETURN_ARG(bool, begun), Q_ARG(QString, ids.first()));
    if (!begun)
        qFatal("the side editor did not begin on the selection");
    QObject *sidebar = root->property("sidebar").value<QObject *>();
    QQuickTest::qWaitForPolish(window, 2000);
    printSteps(window, "sidebar_slider_step", 21, [&](int i) {
        QMetaObject::invokeMethod(
            sidebar, "setValue", Q_ARG(QVariant, QStringLiteral("opacity")), Q_ARG(QVariant, 40 + i));
    });
    return 0;
}
