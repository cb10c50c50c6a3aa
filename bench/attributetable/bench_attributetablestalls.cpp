// The attribute table's GUI thread, offscreen, over a source of a million
// points in pages of 1000: a sort and a condition from the request to the
// page on screen; a page scrolled to its end and back frame by frame by a
// drag of the scroll bar, paging forward, the last page, random pages, a
// column resized, a drag selection that scrolls the list by itself, a find
// that reads pages to its hit, and a search of a drawn layer of 100,000
// features. For each, the longest stall of a 1 ms heartbeat on the GUI
// thread, the most processor time the thread spent within one stall (on a
// loaded machine a stall is also the thread waiting for a core), and the row
// delegates that exist (only those in sight should).
//
// Usage: bench_attributetablestalls <vector file>
#include "app/qmltypes.h"
#include "app/startup.h"
#include "eventloop.h"
#include "quickscene.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::childNamed;
using tessary::bench::Heartbeat;
using tessary::bench::maximum;
using tessary::bench::median;
using tessary::bench::sendMouse;
using tessary::bench::spin;
using tessary::bench::untilFrame;
using tessary::spatial::SpatialDocument;

namespace {

const char kScene[] = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/qt/qml/Tessary/modules/spatial/model"
import "qrc:/qt/qml/Tessary/modules/spatial/layers"
ApplicationWindow {
    width: 1400
    height: 900
    visible: true
    property alias document: document
    property alias panel: panel
    SpatialDocument { id: document }
    SpatialAttributeTable { id: panel; anchors.fill: parent; document: document }
}
)";

// Collections of the script heap, counted from the engine's own log: its
// statistics category is turned on before the engine exists (the engine
// reads it once) and its lines are counted, not printed. Qt 6.4 collects
// in one go, marking every live script object, so one collection inside a
// frame is a stall of its own.
int scriptCollections = 0;
QtMessageHandler printMessage = nullptr;

void countCollections(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrncmp(context.category, "qt.qml.gc", 9) == 0) {
        if (message.contains(QLatin1String("objects marked")))
            ++scriptCollections;
        return;
    }
    printMessage(type, context, message);
}

struct Stall
{
    double wall = 0;
    double work = 0;
};

// Runs `step` from the event loop and waits for `done`, measuring the stalls.
Stall measured(const std::function<void()> &step, const std::function<bool()> &done)
{
    Heartbeat heartbeat;
    heartbeat.start();
    step();
    spin(done, 300000);
    tessary::bench::runEventLoop(50);
    Stall stall;
    stall.wall = heartbeat.stop();
    stall.work = heartbeat.busiest();
    return stall;
}

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
    printMessage = qInstallMessageHandler(countCollections);
    QGuiApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2) {
        fprintf(stderr, "usage: bench_attributetablestalls <vector file>\n");
        return 2;
    }
    tessary::app::setApplicationIdentity();
    tessary::app::configureGdalData(QCoreApplication::applicationDirPath());
    tessary::app::installProjectServices();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/attributetablestalls.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    spin([&] { return window->isExposed(); }, 5000);
    auto *document = qobject_cast<SpatialDocument *>(tessary::bench::objectProperty(root.get(), "document"));
    QObject *panel = tessary::bench::objectProperty(root.get(), "panel");
    QObject *pageModel = childNamed(panel, QStringLiteral("attributePageModel"));
    auto *rows = qobject_cast<QQuickItem *>(childNamed(panel, QStringLiteral("attributeTableRows")));
    QObject *progress = childNamed(panel, QStringLiteral("attributeSearchProgressDialog"));
    if (!pageModel || !rows || !progress) {
        fprintf(stderr, "the table's parts were not found\n");
        return 1;
    }
    const auto settled = [&] {
        return panel->property("sourceRequest").toString().isEmpty() && !panel->property("sourceRefreshPending").toBool()
            && !panel->property("searching").toBool()
            && pageModel->property("summary").toMap().value(QStringLiteral("ok")).toBool()
            && !progress->property("visible").toBool();
    };
    const auto delegates = [&] {
        int count = 0;
        auto *content = qobject_cast<QQuickItem *>(tessary::bench::objectProperty(rows, "contentItem"));
        for (QQuickItem *child : content->childItems())
            count += child->isVisible() ? 1 : 0;
        return count;
    };

    const QVariantMap answer = document->executeCommand(
        QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), QString::fromLocal8Bit(argv[1]) } });
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        fprintf(stderr, "load refused: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
        return 1;
    }
    spin([&] { return !document->sourceJob().value(QStringLiteral("busy")).toBool(); }, 1800000);
    const QString layer = document->sourceJob().value(QStringLiteral("layerIds")).toList().value(0).toString();
    QMetaObject::invokeMethod(panel, "viewLayer", Q_ARG(QVariant, layer));
    spin(settled, 120000);
    QMetaObject::invokeMethod(panel, "requestPageSize", Q_ARG(QVariant, 1000));
    spin(settled, 120000);
    const qint64 total = pageModel->property("summary").toMap().value(QStringLiteral("filtered")).toLongLong();
    const int lastPage = int((total - 1) / 1000);
    printf("rows %lld in pages of 1000; %d row delegates on show\n", total, delegates());

    // From the request to the page on screen (the first frame swapped after
    // it is shown), medians of five: sorted by name, and a condition applied
    // by the condition dialog's 确定 (the dialog open with its text before
    // the clock starts; each run's text differs by trailing spaces, so that
    // no run is answered from the rows an earlier one found). A condition's
    // count may follow its page: the time until it shows is printed apart.
    {
        QObject *condition = childNamed(panel, QStringLiteral("attributeConditionDialog"));
        const auto setQuery = [&](const QVariantMap &changes) {
            QMetaObject::invokeMethod(panel, "setQuery", Q_ARG(QVariant, changes));
        };
        const auto counted = [&] {
            return !pageModel->property("summary").toMap().value(QStringLiteral("countPending")).toBool();
        };
        // Like untilFrame, but ends with the frame drawn: when a popup has
        // just closed, the software renderer may draw the frame without
        // reporting a swap.
        const auto untilRendered = [&](const std::function<void()> &work) {
            const auto drawn = std::make_shared<bool>(false);
            const auto connections = { QObject::connect(window, &QQuickWindow::afterRendering, window,
                                           [drawn] { *drawn = true; }, Qt::DirectConnection),
                QObject::connect(window, &QQuickWindow::frameSwapped, window, [drawn] { *drawn = true; }) };
            QElapsedTimer clock;
            clock.start();
            work();
            *drawn = false;
            window->requestUpdate();
            spin([&] { return *drawn; }, 2000);
            for (const QMetaObject::Connection &connection : connections)
                QObject::disconnect(connection);
            return clock.nsecsElapsed() / 1e6;
        };
        const auto onScreen = [&](const char *what, const std::function<void(int)> &prepare,
                                  const std::function<void()> &step, const std::function<bool()> &done) {
            QList<double> shown;
            QList<double> counts;
            for (int run = 0; run < 5; ++run) {
                setQuery({ { QStringLiteral("sortField"), QStringLiteral("id") },
                    { QStringLiteral("descending"), false }, { QStringLiteral("expression"), QString() } });
                spin([&] { return settled() && counted(); }, 120000);
                prepare(run);
                tessary::bench::runEventLoop(50);
                QElapsedTimer clock;
                clock.start();
                shown.append(untilRendered([&] {
                    step();
                    spin(done, 120000);
                }));
                spin(counted, 120000);
                counts.append(double(clock.nsecsElapsed()) / 1e6);
            }
            const QVariantMap summary = pageModel->property("summary").toMap();
            printf("%s on screen: median %.0f ms (min %.0f, max %.0f); query %.0f ms; %lld rows; count shown after "
                   "%.0f ms\n",
                what, median(shown), *std::min_element(shown.cbegin(), shown.cend()), maximum(shown),
                summary.value(QStringLiteral("queryMs")).toDouble(), summary.value(QStringLiteral("filtered")).toLongLong(),
                median(counts));
        };
        onScreen(
            "sort by name", [](int) {},
            [&] {
                setQuery({ { QStringLiteral("sortField"), QStringLiteral("attr:name") },
                    { QStringLiteral("descending"), false } });
            },
            settled);
        QObject *expression = nullptr;
        onScreen(
            "condition [copy] >= 2000 AND [name] >= 'S' by the dialog",
            [&](int run) {
                QMetaObject::invokeMethod(condition, "show");
                expression = expression ? expression : childNamed(condition, QStringLiteral("conditionExpression"));
                expression->setProperty("text",
                    QStringLiteral("[copy] >= 2000 AND [name] >= 'S'") + QString(run, QLatin1Char(' ')));
            },
            [&] { QMetaObject::invokeMethod(condition, "validate", Q_ARG(QVariant, QStringLiteral("close"))); },
            [&] {
                return !condition->property("busy").toBool() && !condition->property("visible").toBool()
                    && settled();
            });
        // The stalls below are taken on every row, in id order.
        setQuery({ { QStringLiteral("sortField"), QStringLiteral("id") }, { QStringLiteral("descending"), false },
            { QStringLiteral("expression"), QString() } });
        spin([&] { return settled() && counted(); }, 120000);
    }

    // A page scrolled to its end and back by a drag of the scroll bar's
    // thumb, ten rows a frame.
    QMetaObject::invokeMethod(rows, "forceLayout");
    const double contentHeight = rows->property("contentHeight").toDouble();
    const double extent = contentHeight - rows->height();
    auto *bar = qobject_cast<QQuickItem *>(childNamed(panel, QStringLiteral("attributeTableVerticalScroll")));
    auto *thumb = qobject_cast<QQuickItem *>(tessary::bench::objectProperty(bar, "contentItem"));
    // The thumb's pixels per pixel of rows, and the point it is held by.
    const double thumbScale = bar->property("availableHeight").toDouble() / contentHeight;
    const QPointF grip(thumb->x() + thumb->width() / 2, thumb->y() + thumb->height() / 2);
    QList<double> frames;
    QList<double> work;
    QStringList collectedIn;
    int mostDelegates = 0;
    double furthest = 0;
    sendMouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    for (int direction = 0; direction < 2; ++direction) {
        for (double at = direction == 0 ? 300 : extent - 300; direction == 0 ? at <= extent : at >= 0;
             at += direction == 0 ? 300 : -300) {
            const qint64 cpu = Heartbeat::threadCpuNanoseconds();
            const int collectionsBefore = scriptCollections;
            frames.append(untilFrame(window, [&] {
                sendMouse(bar, QEvent::MouseMove, grip + QPointF(0, at * thumbScale), Qt::NoButton, Qt::LeftButton);
            }));
            work.append((Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
            if (scriptCollections != collectionsBefore)
                collectedIn.append(QString::number(frames.size()));
            mostDelegates = std::max(mostDelegates, delegates());
            furthest = std::max(furthest, rows->property("contentY").toDouble());
        }
    }
    sendMouse(bar, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
    const qsizetype busiest = std::max_element(work.cbegin(), work.cend()) - work.cbegin();
    printf("scrolling a page to its end (%.0f of %.0f px) and back by the scroll bar: %lld frames, median %.1f ms, "
           "max %.1f ms, GUI work per frame median %.1f ms, max %.1f ms in frame %lld (target 16 ms); script "
           "collections in frames [%s]; at most %d row delegates\n",
        furthest, extent, static_cast<long long>(frames.size()), median(frames), maximum(frames), median(work),
        maximum(work), static_cast<long long>(busiest + 1), qPrintable(collectedIn.join(QLatin1Char(' '))),
        mostDelegates);

    const auto report = [&](const char *what, const std::function<void()> &step) {
        QElapsedTimer clock;
        clock.start();
        const int collectionsBefore = scriptCollections;
        const Stall stall = measured(step, settled);
        printf("%s: %.0f ms to settle; longest GUI stall %.1f ms, GUI work %.1f ms (target 16 ms); %d script "
               "collections; %d row delegates\n",
            what, double(clock.elapsed()), stall.wall, stall.work, scriptCollections - collectionsBefore, delegates());
    };
    const auto page = [&](int index) { QMetaObject::invokeMethod(panel, "requestPage", Q_ARG(QVariant, index)); };
    for (int index = 1; index <= 3; ++index)
        report(qPrintable(QStringLiteral("page %1 forward").arg(index + 1)), [&] { page(index); });
    report("the last page", [&] { page(lastPage); });
    // Twenty pages forward in a row: the GUI thread's processor time per
    // turn, which a loaded machine changes less than the stalls.
    {
        QList<double> turns;
        const int collectionsBefore = scriptCollections;
        for (int index = 5; index < 25; ++index) {
            const qint64 cpu = Heartbeat::threadCpuNanoseconds();
            measured([&] { page(index); }, settled);
            turns.append((Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
        }
        printf("20 pages forward: GUI processor time per turn median %.1f ms, max %.1f ms; %d script collections\n",
            median(turns), maximum(turns), scriptCollections - collectionsBefore);
    }
    QRandomGenerator random(20261215);
    for (int jump = 0; jump < 3; ++jump) {
        const int index = int(random.bounded(lastPage + 1));
        report(qPrintable(QStringLiteral("random page %1").arg(index + 1)), [&] { page(index); });
    }

    // The name column widened and narrowed again, 20 px a frame.
    QObject *grid = childNamed(panel, QStringLiteral("attributeTableGrid"));
    QList<double> resizeFrames;
    QList<double> resizeWork;
    QStringList resizeCollectedIn;
    for (int step = 0; step < 40; ++step) {
        const int width = 160 + (step < 20 ? step : 40 - step) * 20;
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        const int collectionsBefore = scriptCollections;
        resizeFrames.append(untilFrame(window, [&] {
            QMetaObject::invokeMethod(
                grid, "resizeColumn", Q_ARG(QVariant, QStringLiteral("attr:name")), Q_ARG(QVariant, width));
        }));
        resizeWork.append((Heartbeat::threadCpuNanoseconds() - cpu) / 1e6);
        if (scriptCollections != collectionsBefore)
            resizeCollectedIn.append(QString::number(resizeFrames.size()));
    }
    printf("resizing a column: median %.1f ms, max %.1f ms to the frame, GUI work per frame max %.1f ms (target 16 "
           "ms); script collections in frames [%s]; %d row delegates\n",
        median(resizeFrames), maximum(resizeFrames), maximum(resizeWork),
        qPrintable(resizeCollectedIn.join(QLatin1Char(' '))), delegates());

    // A drag selection from the third row of the first page to below the
    // list's bottom edge, held there for 1.5 s while the list scrolls itself
    // a row every 40 ms, then released: the rows it swept become the
    // document's selection and the page shows them selected.
    page(0);
    spin(settled, 120000);
    rows->setProperty("contentY", 0);
    tessary::bench::runEventLoop(100);
    QObject *drag = childNamed(panel, QStringLiteral("attributeRowDragSelection"));
    const auto mouse = [&](QEvent::Type type, const QPointF &local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        sendMouse(rows, type, local, button, buttons);
    };
    const double rowHeight = 30;
    {
        const double below = rows->height() + 8;
        QElapsedTimer held;
        const Stall stall = measured(
            [&] {
                mouse(QEvent::MouseButtonPress, { 200, rowHeight * 2.5 }, Qt::LeftButton, Qt::LeftButton);
                for (double y = rowHeight * 2.5 + 10; y < below; y += 20)
                    mouse(QEvent::MouseMove, { 200, y }, Qt::NoButton, Qt::LeftButton);
                mouse(QEvent::MouseMove, { 200, below }, Qt::NoButton, Qt::LeftButton);
                held.start();
            },
            [&] { return held.elapsed() >= 1500; });
        const int sweptTo = drag->property("currentRow").toInt();
        const bool dragging = drag->property("dragging").toBool();
        const int shown = delegates();
        QElapsedTimer clock;
        clock.start();
        const Stall release = measured(
            [&] { mouse(QEvent::MouseButtonRelease, { 200, below }, Qt::LeftButton, Qt::NoButton); },
            [&] {
                return settled()
                    && pageModel->property("summary").toMap().value(QStringLiteral("selected")).toInt() == sweptTo - 1;
            });
        printf("drag selection with auto-scroll (rows 3 to %d, %s): longest GUI stall %.1f ms, GUI work %.1f ms "
               "(target 16 ms); %d row delegates; release to %lld rows selected on show: %.0f ms, longest GUI stall "
               "%.1f ms, GUI work %.1f ms\n",
            sweptTo + 1, dragging ? "scrolling by itself" : "NOT DRAGGING", stall.wall, stall.work, shown,
            pageModel->property("summary").toMap().value(QStringLiteral("selected")).toLongLong(),
            double(clock.elapsed()), release.wall, release.work);
    }

    // Find from the first page: each name fills four pages of copies, so the
    // second city's name is found on page 5, read page by page.
    page(0);
    spin(settled, 120000);
    QObject *find = childNamed(panel, QStringLiteral("attributeFindDialog"));
    QMetaObject::invokeMethod(find, "show", Q_ARG(QVariant, false));
    tessary::bench::runEventLoop(200);
    QObject *findText = childNamed(find, QStringLiteral("attributeFindText"));
    const QString second = QStringLiteral("San Marino");
    findText->setProperty("text", second);
    {
        QElapsedTimer clock;
        clock.start();
        const Stall stall = measured([&] { QMetaObject::invokeMethod(find, "findNext"); },
            [&] { return !find->property("busy").toBool() && settled(); });
        printf("find across pages (\"%s\", hit on page %d): %.0f ms; longest GUI stall %.1f ms, GUI work %.1f ms "
               "(target 16 ms); %d row delegates\n",
            qPrintable(second), find->property("hit").toMap().value(QStringLiteral("page")).toInt() + 1,
            double(clock.elapsed()), stall.wall, stall.work, delegates());
    }
    QMetaObject::invokeMethod(find, "close");
    tessary::bench::runEventLoop(200);

    // A drawn layer of 100,000 points, searched from the table; an import
    // takes 500 items at most, and each adds to the same layer.
    QString drawnLayer;
    for (int batch = 0; batch < 200; ++batch) {
        QVariantList items;
        items.reserve(500);
        for (int n = 0; n < 500; ++n) {
            const int i = batch * 500 + n;
            items.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("点 %1").arg(i) },
                { QStringLiteral("attributes"),
                    QVariantMap { { QStringLiteral("code"), QStringLiteral("c%1").arg(i % 977) } } },
                { QStringLiteral("coordinates"),
                    QVariantList { 100.0 + (i % 1000) * 0.01, 20.0 + (i / 1000) * 0.01 } } });
        }
        const QVariantMap drawn = document->executeCommand(QStringLiteral("spatial.external.import"),
            { { QStringLiteral("geometryType"), QStringLiteral("point") },
                { QStringLiteral("groupName"), QStringLiteral("绘制") },
                { QStringLiteral("layerName"), QStringLiteral("points") }, { QStringLiteral("items"), items } });
        if (!drawn.value(QStringLiteral("ok")).toBool()) {
            fprintf(stderr, "import refused: %s\n", qPrintable(drawn.value(QStringLiteral("error")).toString()));
            return 1;
        }
        drawnLayer = drawn.value(QStringLiteral("value")).toMap().value(QStringLiteral("layerId")).toString();
    }
    QMetaObject::invokeMethod(panel, "viewLayer", Q_ARG(QVariant, drawnLayer));
    spin(settled, 120000);
    const QVariant search = QVariantMap { { QStringLiteral("search"), QStringLiteral("c97") } };
    report("search of a drawn layer of 100,000 features",
        [&] { QMetaObject::invokeMethod(panel, "search", Q_ARG(QVariant, search)); });
    printf("the search found %lld rows\n",
        pageModel->property("summary").toMap().value(QStringLiteral("filtered")).toLongLong());
    return 0;
}
