#include "programshell.h"
#include "chatcompletionsmock.h"
#include "maps/canvas/mapcanvas.h"
#include "programrunner.h"
#include "spatial/core/spatialnode.h"
#include "spatial/document/spatialdocument.h"
#include "wmtsserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace Qt::StringLiterals;
using namespace tessary::test;
using tessary::spatial::SpatialDocument;

// The assistant's changing tool calls in the real shell on a real X server,
// driven by real pointer and key events (xdotool), against the chat
// service's loopback stand-in and the tab's own document and tool host, with
// "AI模拟人类操作" off so a confirmed change runs as one command:
// - a layer style streamed as a split tool call waits on its card; the user
//   confirms on the card, the map shows the new fill, the model's next
//   request carries the new revision, the card reads "已完成", and Ctrl+Z on
//   the map brings the old fill back;
// - a rename rejected on its card changes neither the layer nor the
//   document's revision, and the model hears "user_rejected";
// - after the shell is made anew (as after a restart) "aiHistory" reopens
//   the conversation with both cards as they ended, and the message list
//   comes to rest: its rows are made once, not over and over.
class TestAiToolWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void confirmedStyleShowsAndUndoes();
    void rejectedRenameChangesNothing();
    void reopenedAfterRestartComesToRest();
    void cleanupTestCase();

private:
    void openShell();
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    QObject *assistant() const { return m_shell.assistant(); }
    void click(const QString &name) { m_shell.click(name); }
    QString cardLabel(const QString &id) const;
    QRgb landColour();
    QJsonObject lastToolMessage() const;

    WmtsServer m_chatServer;
    WmtsServer m_tileServer;
    std::unique_ptr<ChatCompletionsMock> m_chat;
    std::unique_ptr<EnvOverride> m_tileBase;
    std::unique_ptr<EnvOverride> m_tileKey;
    ProgramShell m_shell;
    SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
    QString m_countries;
    QString m_layerId;
};

namespace {

constexpr QRgb kTileColour = 0xFF3C8C50;
const QString kStyleCall = u"call_style_1"_s;
const QString kRenameCall = u"call_rename_1"_s;

bool magenta(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 60;
}

// Ends the run when the GUI thread stays away from its event loop for longer
// than `limit`: a view that keeps laying itself out inside one frame never
// lets the test reach its own checks, and would otherwise only meet the
// test's time-out minutes later.
class EventLoopWatch
{
public:
    explicit EventLoopWatch(std::chrono::milliseconds limit)
    {
        m_clock.start();
        m_beat.setInterval(100);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last = m_clock.elapsed(); });
        m_beat.start();
        m_thread = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            while (!m_done.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; })) {
                const qint64 away = m_clock.elapsed() - m_last;
                if (away > limit.count())
                    qFatal("the GUI thread has not come back to its event loop for %lld ms", away);
            }
        });
    }
    ~EventLoopWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    std::atomic<qint64> m_last { 0 };
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// The state label the card of that call shows; empty while no card shows.
QString TestAiToolWindow::cardLabel(const QString &id) const
{
    QQuickItem *card = item(u"aiToolCard-"_s + id);
    return card && card->isVisible() ? card->property("stateLabel").toString() : QString();
}

// What the screen shows inside China (Tibet), where the countries cover the
// base map.
QRgb TestAiToolWindow::landColour()
{
    const QImage shot = grabScreen(m_shell.window());
    return shot.pixel(mapWindowPoint(m_canvas, 90.0, 32.0));
}

// The last tool message of the model's latest request, decoded.
QJsonObject TestAiToolWindow::lastToolMessage() const
{
    const QJsonArray messages = m_chat->lastCall().body.value(u"messages"_s).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value(u"role"_s).toString() == u"tool"_s)
            return QJsonDocument::fromJson(message.value(u"content"_s).toString().toUtf8()).object();
    }
    return {};
}

void TestAiToolWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    QVERIFY(m_chatServer.listen());
    QVERIFY(m_tileServer.listen());
    m_tileServer.setScript([](const WmtsServer::Request &request) {
        return request.url.path().contains(u"cva_"_s) ? WmtsServer::tileAnswer(0x00000000)
                                                      : WmtsServer::tileAnswer(kTileColour);
    });
    m_chat = std::make_unique<ChatCompletionsMock>(m_chatServer);
    m_shell.setChatService(m_chatServer.baseUrl());
    m_shell.prepare();
    m_tileBase = std::make_unique<EnvOverride>("TESSARY_MAP_BASE_URL", m_tileServer.baseUrl().toString().toUtf8());
    m_tileKey = std::make_unique<EnvOverride>("TESSARY_TDT_KEY", QByteArray("5eedc0ffee5eedc0ffee5eedc0ffee01"));
    // "AI模拟人类操作" off: a confirmed change runs as one command.
    QSettings().setValue(u"AiAssistant/simulateHumanOperations"_s, false);
    QSettings().sync();

    // Natural Earth's countries without Antarctica.
    m_countries = m_shell.filePath(u"countries.gpkg"_s);
    QString error;
    toolOutput(u"ogr2ogr"_s,
        { u"-where"_s, u"continent <> 'Antarctica'"_s, m_countries, naturalEarthShapefile(u"naturalearth_lowres"_s) },
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestAiToolWindow::cleanupTestCase()
{
    m_shell.close();
}

// The shell, its tab's document and map; "AI模拟人类操作" as the settings say.
void TestAiToolWindow::openShell()
{
    m_document = nullptr;
    m_canvas = nullptr;
    m_shell.open();
    if (QTest::currentTestFailed())
        return;
    QQuickItem *page = spatialMapPage(m_shell.window());
    m_document = qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>());
    m_canvas = qobject_cast<MapCanvas *>(findItem(page, u"spatialMapCanvas"_s));
    QVERIFY(m_document);
    QVERIFY(m_canvas);
    QCOMPARE(assistant()->property("simulateHumanOperations").toBool(), false);
}

void TestAiToolWindow::confirmedStyleShowsAndUndoes()
{
    openShell();
    if (QTest::currentTestFailed())
        return;
    assistant()->setProperty("apiKey", u"sk-tool-window-7788"_s);
    assistant()->setProperty("model", u"deepseek-chat"_s);

    // The countries on the map, China in sight beside the AI panel.
    const QVariantMap loaded = m_document->executeCommand(u"spatial.source.load"_s, { { u"path"_s, m_countries } });
    QVERIFY2(loaded.value(u"ok"_s).toBool(), qPrintable(loaded.value(u"error"_s).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_document->sourceJob().value(u"busy"_s).toBool(), 60000);
    m_layerId = m_document->sourceJob().value(u"layerIds"_s).toStringList().value(0);
    QVERIFY2(!m_layerId.isEmpty(), qPrintable(m_document->sourceJob().value(u"error"_s).toString()));
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    m_canvas->setCamera({ { u"longitude"_s, 90.0 }, { u"latitude"_s, 32.0 }, { u"zoom"_s, 4.0 } });
    QRgb before = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QQuickItem *scene = findItem(m_shell.window()->contentItem(), u"sourceTileScene"_s);
            before = landColour();
            return scene && !scene->property("loading").toBool() && !sameColour(before, kTileColour)
                && !magenta(before);
        }(),
        20000);

    // Agent mode; the answer streams a sentence and the style call split
    // across chunks; then, once the change is done, a closing sentence.
    click(u"aiModeSelector"_s);
    click(u"aiModeAgent"_s);
    QTRY_COMPARE(assistant()->property("assistantMode").toString(), u"agent"_s);
    const QJsonObject style { { u"layerId"_s, m_layerId },
        { u"style"_s, QJsonObject { { u"fill"_s, u"#ff00ff"_s }, { u"fillOpacity"_s, 100 } } } };
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::toolCallStream(
        { { kStyleCall, u"spatial_set_layer_style"_s, compact(style) } }, u"我把国家图层改成洋红色。"_s)));
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"图层已改为洋红色。"_s)));
    const quint64 revisionBefore = m_document->revision();
    QSignalSpy completed(m_document, &SpatialDocument::commandCompleted);
    m_shell.ask(u"Paint the countries magenta"_s);

    // The card waits for the user; nothing has changed yet.
    QTRY_VERIFY_WITH_TIMEOUT(assistant()->property("toolConfirmationPending").toBool(), 15000);
    QTRY_COMPARE(cardLabel(kStyleCall), u"待你确认"_s);
    QCOMPARE(m_chat->callCount(), 1);
    QCOMPARE(m_document->revision(), revisionBefore);
    QCOMPARE(completed.count(), 0);
    QQuickItem *confirm = item(u"aiToolConfirm-"_s + kStyleCall);
    QQuickItem *card = item(u"aiToolCard-"_s + kStyleCall);
    QVERIFY(confirm && card);
    QTRY_VERIFY(confirm->isEnabled());
    QTest::qWait(300); // the card's colour animation
    const QImage waiting = grabScreen(m_shell.window());
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    waiting.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-tool-awaiting.png"));
    const QPoint cardInside = card->mapToScene(QPointF(card->width() - 4, 4)).toPoint();
    const QPoint buttonInside = confirm->mapToScene(QPointF(4, confirm->height() / 2)).toPoint();
    QVERIFY2(sameColour(waiting.pixel(cardInside), QColor(u"#fcf3e5"_s).rgb(), 4),
        qPrintable(colourName(waiting.pixel(cardInside))));
    QVERIFY2(sameColour(waiting.pixel(buttonInside), QColor(u"#171717"_s).rgb(), 4),
        qPrintable(colourName(waiting.pixel(buttonInside))));
    QVERIFY(sameColour(landColour(), before));

    // Confirmed on the card: one "spatial.layer.style" command lands, the
    // map shows it, and the model hears the new revision.
    click(u"aiToolConfirm-"_s + kStyleCall);
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 15000);
    QCOMPARE(cardLabel(kStyleCall), u"已完成"_s);
    QCOMPARE(completed.count(), 1);
    const QVariantMap record = completed.at(0).at(0).toMap();
    QCOMPARE(record.value(u"command"_s).toString(), u"spatial.layer.style"_s);
    QVERIFY(m_document->revision() > revisionBefore);
    QCOMPARE(m_chat->callCount(), 2);
    const QJsonObject told = lastToolMessage();
    QVERIFY2(told.value(u"ok"_s).toBool(), qPrintable(compact(told)));
    QCOMPARE(quint64(told.value(u"revision"_s).toInteger()), m_document->revision());
    QRgb styled = 0;
    QTRY_VERIFY_WITH_TIMEOUT(magenta(styled = landColour()), 10000);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-tool-confirmed.png"));

    // A click on the map, then Ctrl+Z: the old fill comes back.
    ProgramShell::clickAt(m_canvas->mapToGlobal(m_canvas->positionForCoordinate({ 90.0, 32.0 })).toPoint());
    xdo({ u"key"_s, u"ctrl+z"_s });
    QTRY_VERIFY_WITH_TIMEOUT(sameColour(landColour(), before), 10000);
    grabScreen(m_shell.window()).save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-tool-undone.png"));
    QCOMPARE(cardLabel(kStyleCall), u"已完成"_s);
}

void TestAiToolWindow::rejectedRenameChangesNothing()
{
    QVERIFY2(m_shell.isOpen() && !m_layerId.isEmpty(), "needs the shell of the confirmed style");
    const tessary::spatial::SpatialNode *layer = m_document->lookupNode(m_layerId);
    QVERIFY(layer);
    const QString name = layer->name;
    m_chat->clearCalls();
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::toolCallStream({ { kRenameCall,
        u"spatial_rename_node"_s, compact({ { u"id"_s, m_layerId }, { u"name"_s, u"改名后的国家"_s } }) } })));
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"好的，名称保持不变。"_s)));
    const quint64 revisionBefore = m_document->revision();
    QSignalSpy completed(m_document, &SpatialDocument::commandCompleted);
    m_shell.ask(u"Rename the countries layer"_s);

    QTRY_VERIFY_WITH_TIMEOUT(assistant()->property("toolConfirmationPending").toBool(), 15000);
    QTRY_COMPARE(cardLabel(kRenameCall), u"待你确认"_s);
    click(u"aiToolReject-"_s + kRenameCall);
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 15000);

    // The card says so, the document is as it was, and the model hears it.
    QCOMPARE(cardLabel(kRenameCall), u"已拒绝"_s);
    QVERIFY(
        item(u"aiToolConfirm-"_s + kRenameCall) == nullptr || !item(u"aiToolConfirm-"_s + kRenameCall)->isVisible());
    QCOMPARE(m_document->revision(), revisionBefore);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(m_document->lookupNode(m_layerId)->name, name);
    QCOMPARE(m_chat->callCount(), 2);
    const QJsonObject told = lastToolMessage();
    QCOMPARE(told.value(u"error"_s).toString(), u"user_rejected"_s);
    QCOMPARE(cardLabel(kStyleCall), u"已完成"_s);
}

void TestAiToolWindow::reopenedAfterRestartComesToRest()
{
    QVERIFY2(m_shell.isOpen() && !m_layerId.isEmpty(), "needs the conversation of the confirmed style");
    const QString conversation = assistant()->property("conversationId").toString();
    QVERIFY(!conversation.isEmpty());
    m_shell.close();

    // A new shell with the same conversation store; the history reopens it.
    openShell();
    if (QTest::currentTestFailed())
        return;
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    const EventLoopWatch watch(std::chrono::seconds(60));
    click(u"aiHistory"_s);
    click(u"aiConversation-"_s + conversation);
    QTRY_COMPARE(assistant()->property("conversationId").toString(), conversation);
    QTRY_COMPARE(cardLabel(kStyleCall), u"已完成"_s);
    QTRY_COMPARE(cardLabel(kRenameCall), u"已拒绝"_s);

    // The list's rows come and go only as the view needs them: once it has
    // positioned itself on the newest message, a whole second passes
    // without a row made or dropped (a list that feeds back on its own
    // size keeps doing both on every frame and never gets there).
    QQuickItem *list = item(u"aiMessageList"_s);
    QVERIFY(list);
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    QVERIFY(rows);
    int changes = 0;
    QElapsedTimer quiet;
    quiet.start();
    const auto counter = connect(rows, &QQuickItem::childrenChanged, this, [&] {
        ++changes;
        quiet.restart();
    });
    const bool rested = QTest::qWaitFor([&] { return quiet.elapsed() >= 1000; }, 20000);
    disconnect(counter);
    QVERIFY2(rested, qPrintable(u"%1 rows made or dropped in 20 s"_s.arg(changes)));
    QVERIFY(list->property("atYEnd").toBool());
}

QTEST_MAIN(TestAiToolWindow)
#include "tst_aitoolwindow.moc"
