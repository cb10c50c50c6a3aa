// AI panel figures (run by run.sh, offscreen):
//   streaming Markdown  the longest GUI-thread stall while an answer with
//                       tables and code streams into the panel, for the part
//                       of the stream up to 12,000 characters (target:
//                       16 ms) and beyond 72,000 (target: 50 ms), and the
//                       refreshes counted beyond 72,000 characters
//   markdown kinds      the longest GUI-thread stall while an answer of one
//                       kind (paragraphs, one table, one list, one
//                       blockquote; 100,000 and 500,000 characters) streams
//                       into the panel, is laid out again at another width
//                       and is opened again from the store (target: 100 ms
//                       for every kind and size)
//   scroll bar drag     the scroll bar's handle dragged in steps from the
//                       end of a reopened conversation into a very long
//                       answer (5,000 lines of code, a 2,000-row table)
//                       whose row the list has not made: the GUI thread's
//                       work for the longest step of the pointer, the
//                       longest stall over the drag (target: 100 ms), and
//                       the steps after which the view showed no row at all
//                       (target: none)
//   open conversation   opening a 160-message conversation until its last
//                       row is drawn (target: 200 ms)
//   popups              the history popup and the DeepSeek dialog, from
//                       open() to the first frame that shows them (target:
//                       100 ms each)
//   typing              the longest stall of a key typed into the input over
//                       160 messages (target: 16 ms)
// Stalls are given as the wall-clock gap and, in parentheses, the GUI
// thread's processor time within it. TESSARY_BENCH_TRACE=1 prints every
// longer gap of the stream, each frame's synchronising and rendering time
// and the answer row's heights as they happen.
#include "../common/eventloop.h"
#include "ai/store/aiconversationstore.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatcompletionsmock.h"
#include "wmtsserver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::runEventLoop;
using tessary::bench::spin;
using Mock = tessary::test::ChatCompletionsMock;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// An answer of paragraphs, a table and a code block, repeated to `length`.
QString markdownAnswer(qsizetype length)
{
    const QString block = QStringLiteral(
        "## 国家统计\n\n各大洲的国家数量与人口如下表所示，数据来自 Natural Earth。\n\n"
        "| 大洲 | 国家 | 人口（百万） |\n|---|---|---|\n| 亚洲 | 47 | 4560 |\n| 非洲 | 51 | 1216 |\n"
        "| 欧洲 | 39 | 745 |\n\n```sql\nSELECT continent, count(*) FROM countries GROUP BY continent;\n```\n\n");
    QString text;
    while (text.size() < length)
        text += block;
    return text.left(length);
}

// An answer of one kind of Markdown block, `length` characters long: the
// kinds whose one long block Qt's reader once got whole.
QString markdownOfKind(const QString &kind, qsizetype length)
{
    QString text;
    if (kind == QLatin1String("table"))
        text = QStringLiteral("| 序号 | 城市 | 人口（万） | 说明 |\n|---|---|---:|---|\n");
    for (int i = 1; text.size() < length; ++i) {
        if (kind == QLatin1String("paragraphs"))
            text += QStringLiteral("第 %1 段：各大洲的国家数量与人口如下所述，数据来自 **Natural Earth**。\n\n").arg(i);
        else if (kind == QLatin1String("table"))
            text += QStringLiteral("| %1 | 城市%1 | %2 | 来自 `Natural Earth` |\n").arg(i).arg(i * 7);
        else if (kind == QLatin1String("list"))
            text += QStringLiteral("- 第 %1 项 **要点**：说明文字与 [链接](https://example.org/%1)\n").arg(i);
        else
            text += QStringLiteral("> 引用第 %1 行，续写的文字，含 *强调* 与 `代码`。\n").arg(i);
    }
    return text.left(length);
}

// Milliseconds from `start` to the first frame after `shown` holds.
template <typename Start, typename Shown> double untilShown(QQuickWindow *window, Start start, Shown shown)
{
    QElapsedTimer clock;
    bool drawn = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (shown())
            drawn = true;
    });
    clock.start();
    start();
    window->update();
    spin([&] { return drawn; }, 10000);
    QObject::disconnect(connection);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    tessary::app::configureQuickScene();
    tessary::app::registerQmlTypes();

    tessary::test::WmtsServer server;
    if (!server.listen())
        return 1;
    Mock mock(server);
    qputenv("TESSARY_AI_BASE_URL", server.baseUrl().toString().toUtf8());

    QQmlEngine engine;
    QQmlComponent assistantComponent(&engine);
    assistantComponent.setData("import Tessary.AI 1.0; AiAssistant {}", QUrl());
    std::unique_ptr<QObject> assistant(assistantComponent.create());
    assistant->setProperty("apiKey", QStringLiteral("sk-bench-0001"));

    QQuickWindow window;
    window.resize(440, 900);
    window.show();
    QQmlComponent panelComponent(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/modules/spatial/ui/panels/SpatialAiPanel.qml")));
    std::unique_ptr<QObject> panelObject(panelComponent.createWithInitialProperties(
        { { QStringLiteral("assistant"), QVariant::fromValue(assistant.get()) },
            { QStringLiteral("document"), QVariant() } }));
    auto *panel = qobject_cast<QQuickItem *>(panelObject.get());
    if (!panel) {
        std::fprintf(stderr, "%s\n", qPrintable(panelComponent.errorString()));
        return 1;
    }
    panel->setParentItem(window.contentItem());
    panel->setSize(window.size());
    runEventLoop(200);

    const auto busy = [&] { return assistant->property("busy").toBool(); };

    // Streaming Markdown: a 1 ms heartbeat, each gap put down to the length
    // the answer had when the gap ended.
    {
        // Long enough that several refreshes (320 ms apart) come beyond
        // 72,000 characters.
        const QString answer = markdownAnswer(100000);
        tessary::test::WmtsServer::Answer reply = Mock::stream(Mock::textStream(answer));
        reply.trickleBytes = 16384;
        reply.trickleIntervalMs = 20;
        mock.enqueue(reply);
        QMetaObject::invokeMethod(assistant.get(), "sendMessage", Q_ARG(QString, QStringLiteral("写一份报告")));
        QQuickItem *row = nullptr;
        spin([&] { return (row = findItem(panel, QStringLiteral("aiMessageRow-1"))) != nullptr; }, 10000);
        // Each figure twice: the wall-clock gap and the GUI thread's own
        // processor time within a gap (its work; on a loaded machine the
        // rest of a gap is waiting for a core).
        double shortStall = 0, shortWork = 0;
        double longStall = 0, longWork = 0;
        // The gap in which the reply ends (the finishing save and the last
        // render), seen by the first heartbeats after the run closed.
        double finishStall = 0, finishWork = 0;
        const bool trace = qEnvironmentVariableIsSet("TESSARY_BENCH_TRACE");
        int longRefreshes = 0;
        QString lastRendered;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 lastCpu = tessary::bench::Heartbeat::threadCpuNanoseconds();
        // With TESSARY_BENCH_TRACE set, each long gap and each frame's
        // synchronising and rendering times are printed as they come.
        qint64 frameStart = 0, syncEnd = 0;
        QObject *traceList = panel->property("messageList").value<QObject *>();
        QList<QMetaObject::Connection> frameTrace;
        if (trace) {
            frameTrace << QObject::connect(
                &window, &QQuickWindow::beforeSynchronizing, &window, [&] { frameStart = clock.nsecsElapsed(); },
                Qt::DirectConnection);
            frameTrace << QObject::connect(
                &window, &QQuickWindow::afterSynchronizing, &window, [&] { syncEnd = clock.nsecsElapsed(); },
                Qt::DirectConnection);
            frameTrace << QObject::connect(
                &window, &QQuickWindow::afterRendering, &window,
                [&] {
                    const qint64 end = clock.nsecsElapsed();
                    if (end - frameStart > 2000000)
                        std::printf("  %.0f: frame sync %.1f ms, render %.1f ms (list at %.0f of %.0f)\n", end / 1e6,
                            (syncEnd - frameStart) / 1e6, (end - syncEnd) / 1e6,
                            traceList->property("contentY").toDouble(),
                            traceList->property("contentHeight").toDouble());
                },
                Qt::DirectConnection);
            frameTrace << QObject::connect(row, &QQuickItem::heightChanged, row,
                [&] { std::printf("  %.1f: row height %.0f\n", clock.nsecsElapsed() / 1e6, row->height()); });
        }
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = (now - last) / 1e6;
            const qint64 cpu = tessary::bench::Heartbeat::threadCpuNanoseconds();
            const double work = (cpu - lastCpu) / 1e6;
            last = now;
            lastCpu = cpu;
            const qsizetype length = row->property("latestContent").toString().size();
            if (trace && gap > 4)
                std::printf("  %.0f: gap %.1f ms, work %.1f ms at %lld characters%s\n", now / 1e6, gap, work,
                    qlonglong(length), busy() ? "" : " (finished)");
            if (!busy()) {
                finishStall = std::max(finishStall, gap);
                finishWork = std::max(finishWork, work);
            }
            if (length <= 12000) {
                shortStall = std::max(shortStall, gap);
                shortWork = std::max(shortWork, work);
            } else if (length >= 72000) {
                longStall = std::max(longStall, gap);
                longWork = std::max(longWork, work);
            }
            const QString rendered = row->property("renderedContent").toString();
            if (rendered.size() != lastRendered.size()) {
                if (rendered.size() >= 72000 && row->property("streaming").toBool())
                    ++longRefreshes;
                lastRendered = rendered;
            }
        });
        tick.start();
        spin([&] { return !busy(); }, 120000);
        runEventLoop(300);
        tick.stop();
        for (const auto &connection : std::as_const(frameTrace))
            QObject::disconnect(connection);
        std::printf("streaming markdown: longest stall %.1f ms (GUI work %.1f ms) up to 12,000 characters, %.1f ms "
                    "(%.1f ms) beyond 72,000 (%d refreshes there), %.1f ms (%.1f ms) finishing the reply\n",
            shortStall, shortWork, longStall, longWork, longRefreshes, finishStall, finishWork);
    }

    // One long block of each kind, streamed in and then laid out again at
    // another width; the heartbeat's longest gap over both.
    for (const qsizetype length : { qsizetype(100000), qsizetype(500000) }) {
        for (const QString kind :
            { QStringLiteral("paragraphs"), QStringLiteral("table"), QStringLiteral("list"),
                QStringLiteral("blockquote") }) {
            QMetaObject::invokeMethod(assistant.get(), "newConversation");
            runEventLoop(100);
            const QString answer = markdownOfKind(kind, length);
            tessary::test::WmtsServer::Answer reply = Mock::stream(Mock::textStream(answer));
            reply.trickleBytes = 65536;
            reply.trickleIntervalMs = 20;
            mock.enqueue(reply);
            tessary::bench::Heartbeat streaming;
            streaming.start();
            QMetaObject::invokeMethod(assistant.get(), "sendMessage", Q_ARG(QString, QStringLiteral("写一份报告")));
            spin([&] { return !busy(); }, 300000);
            runEventLoop(400);
            const double streamStall = streaming.stop();
            const double streamWork = streaming.longestBusy / 1e6;
            QQuickItem *row = findItem(panel, QStringLiteral("aiMessageRow-1"));
            const qsizetype shown = row ? row->property("renderedContent").toString().size() : -1;
            tessary::bench::Heartbeat relayout;
            relayout.start();
            panel->setWidth(window.width() - 60);
            runEventLoop(400);
            panel->setWidth(window.width());
            runEventLoop(400);
            const double relayoutStall = relayout.stop();
            // Opened again from the store: the row is made with the whole
            // answer at once.
            const QString id = assistant->property("conversationId").toString();
            QMetaObject::invokeMethod(assistant.get(), "newConversation");
            runEventLoop(200);
            tessary::bench::Heartbeat opening;
            opening.start();
            QMetaObject::invokeMethod(assistant.get(), "openConversation", Q_ARG(QString, id));
            runEventLoop(800);
            const double openStall = opening.stop();
            std::printf("markdown %s %lldk: longest stall %.1f ms (GUI work %.1f ms) streaming, %.1f ms (%.1f ms) "
                        "laid out again, %.1f ms (%.1f ms) opened%s\n",
                qPrintable(kind), qlonglong(length / 1000), streamStall, streamWork, relayoutStall,
                relayout.longestBusy / 1e6, openStall, opening.longestBusy / 1e6,
                shown == answer.size() ? "" : " (not all shown)");
            std::fflush(stdout);
        }
    }

    // The scroll bar dragged into a very long answer of a stored
    // conversation, opened again; short answers after it keep its row
    // unmade until the drag reaches it.
    for (const QString &kind : { QStringLiteral("code"), QStringLiteral("table") }) {
        QString answer;
        if (kind == QLatin1String("code")) {
            answer = QStringLiteral("```python\n");
            for (int i = 1; i <= 5000; ++i)
                answer += QStringLiteral("value_%1 = compute(%1)  # 第 %1 行\n").arg(i);
            answer += QStringLiteral("```\n");
        } else {
            answer = QStringLiteral("| 序号 | 城市名称 | 人口（万） |\n|---|---|---:|\n");
            for (int i = 1; i <= 2000; ++i)
                answer += QStringLiteral("| %1 | 城市%1 | %2 |\n").arg(i).arg(i * 7);
        }
        QVariantList messages;
        messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("长回答") } });
        messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("assistant") },
            { QStringLiteral("content"), answer } });
        for (int i = 0; i < 6; ++i) {
            messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("user") },
                { QStringLiteral("content"), QStringLiteral("第 %1 个问题").arg(i) } });
            messages.append(QVariantMap { { QStringLiteral("role"), QStringLiteral("assistant") },
                { QStringLiteral("content"), markdownAnswer(600) } });
        }
        const QString id = QStringLiteral("bench-drag-") + kind;
        {
            tessary::ai::AiConversationStore store;
            store.save(id, messages, 0);
        }
        QMetaObject::invokeMethod(assistant.get(), "newConversation");
        runEventLoop(100);
        QObject *list = panel->property("messageList").value<QObject *>();
        QMetaObject::invokeMethod(assistant.get(), "openConversation", Q_ARG(QString, id));
        spin([&] { return list->property("count").toInt() == messages.size() && list->property("atYEnd").toBool(); },
            30000);
        runEventLoop(500);
        auto *bar = panel->property("messageScrollBar").value<QQuickItem *>();
        auto *thumb = bar->property("contentItem").value<QQuickItem *>();
        const QPointF start = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2));
        const QPointF target = bar->mapToScene(QPointF(bar->width() / 2,
            bar->property("topPadding").toReal() + 0.35 * bar->property("availableHeight").toReal()
                + thumb->height() / 2));
        tessary::bench::Heartbeat dragging;
        dragging.start();
        QTest::mousePress(&window, Qt::LeftButton, {}, start.toPoint());
        double longestStep = 0;
        int emptySteps = 0;
        auto *listItem = qobject_cast<QQuickItem *>(list);
        const auto rowAt = [&](qreal y) {
            int row = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, listItem->width() / 2),
                Q_ARG(qreal, y));
            return row;
        };
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            const qint64 before = tessary::bench::Heartbeat::threadCpuNanoseconds();
            QTest::mouseMove(&window, (start + (target - start) * i / steps).toPoint());
            longestStep
                = std::max(longestStep, (tessary::bench::Heartbeat::threadCpuNanoseconds() - before) / 1e6);
            runEventLoop(100);
            const qreal top = list->property("contentY").toReal();
            if (rowAt(top) < 0 && rowAt(top + listItem->height() - 1) < 0)
                ++emptySteps;
        }
        QTest::mouseRelease(&window, Qt::LeftButton, {}, target.toPoint());
        runEventLoop(300);
        const double stall = dragging.stop();
        std::printf("scroll bar drag into %s: longest step %.1f ms GUI work, longest stall %.1f ms (GUI work %.1f ms), "
                    "%d of %d steps showed no row\n",
            kind == QLatin1String("code") ? "5,000 lines of code" : "a 2,000-row table", longestStep, stall,
            dragging.longestBusy / 1e6, emptySteps, steps);
        std::fflush(stdout);
    }

    // A stored conversation of 160 messages, opened from the store.
    {
        tessary::ai::AiConversationStore store;
        QVariantList messages;
        for (int i = 0; i < 160; ++i) {
            messages.append(QVariantMap {
                { QStringLiteral("role"), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user") },
                { QStringLiteral("content"), i % 2 ? markdownAnswer(600) : QStringLiteral("第 %1 个问题").arg(i) } });
        }
        store.save(QStringLiteral("bench-160"), messages, 0);
    }
    const QString id = QStringLiteral("bench-160");
    QMetaObject::invokeMethod(assistant.get(), "newConversation");
    runEventLoop(100);
    QObject *list = panel->property("messageList").value<QObject *>();
    const double opening = untilShown(
        &window, [&] { QMetaObject::invokeMethod(assistant.get(), "openConversation", Q_ARG(QString, id)); },
        [&] {
            QQuickItem *last = findItem(panel, QStringLiteral("aiMessageRow-159"));
            return last && list->property("atYEnd").toBool();
        });
    std::printf("open conversation: %.1f ms to the last rows of %d\n", opening, list->property("count").toInt());

    // Typing into the input over those messages.
    {
        QQuickItem *input = findItem(panel, QStringLiteral("aiInput"));
        input->forceActiveFocus();
        double longest = 0;
        for (int i = 0; i < 60; ++i) {
            QElapsedTimer key;
            key.start();
            QTest::keyClick(&window, Qt::Key_A);
            window.update();
            QCoreApplication::processEvents();
            longest = std::max(longest, key.nsecsElapsed() / 1e6);
        }
        std::printf("typing: longest key %.1f ms\n", longest);
    }

    // The history popup.
    QObject *history = panel->property("historyPopup").value<QObject *>();
    const double historyOpen = untilShown(
        &window, [&] { QMetaObject::invokeMethod(history, "open"); },
        [&] { return history->property("opened").toBool(); });
    std::printf("history popup: %.1f ms to open\n", historyOpen);
    QMetaObject::invokeMethod(history, "close");
    runEventLoop(100);

    // The DeepSeek dialog.
    QQmlComponent dialogComponent(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessary/modules/spatial/ui/SpatialAiConfigDialog.qml")));
    std::unique_ptr<QObject> dialog(dialogComponent.createWithInitialProperties(
        { { QStringLiteral("assistant"), QVariant::fromValue(assistant.get()) } }));
    if (!dialog) {
        std::fprintf(stderr, "%s\n", qPrintable(dialogComponent.errorString()));
        return 1;
    }
    dialog->setProperty("parent", QVariant::fromValue(window.contentItem()));
    const double dialogOpen = untilShown(
        &window, [&] { QMetaObject::invokeMethod(dialog.get(), "open"); },
        [&] { return dialog->property("opened").toBool(); });
    std::printf("DeepSeek dialog: %.1f ms to open\n", dialogOpen);
    return 0;
}
