#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatcompletionsmock.h"
#include "programwindow.h"
#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

namespace {

QQuickItem *findPrefixed(QQuickItem *root, const QString &prefix)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName().startsWith(prefix) && child->isVisible())
            return child;
        if (QQuickItem *found = findPrefixed(child, prefix))
            return found;
    }
    return nullptr;
}

QString toolArguments(const QVariantMap &arguments)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact));
}

} // namespace

// The assistant's UI intents played by the page's automation overlay in the
// real shell on a real X server, with the chat service's loopback stand-in
// asking for the tools: a confirmed drawing clicked point by point onto the
// map (with the pointer and the target frame on screen mid-way) and undone
// with Ctrl+Z, a layer renamed through its context menu and its dialog, the
// AI settings dialog opened as a view action, and a route whose dialog never
// comes answered with the step's reason, leaving the page as it was.
class TestAiAutomationWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void drawConfirmedPolygon();
    void renameThroughContextMenu();
    void treeIntents();
    void viewActionOpensAiSettings();
    void attributeQueryOnNaturalEarth();
    void missingDialogEndsTheIntent();
    void interferenceEndsTheIntent_data();
    void interferenceEndsTheIntent();
    void panBetweenClicks();
    void drawingWithoutAnimation();
    void everyViewAction();

private:
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QObject *assistant() const { return m_session->property("aiAssistant").value<QObject *>(); }
    SpatialDocument *document() const
    {
        return qobject_cast<SpatialDocument *>(m_session->property("spatialDocument").value<QObject *>());
    }
    QQuickItem *overlay() const { return item(u"automationCursorOverlay"_s); }
    void click(QQuickItem *target);
    // Asks the mock for one tool call, then text; answers the tool result the
    // model was sent. With `confirm`, the card's confirm button is clicked.
    QVariantMap runTool(const QString &tool, const QVariantMap &arguments, bool confirm,
        const std::function<void()> &whilePlaying = {});
    QString addLayer(const QString &name, const QString &type);
    void closePopups();

    std::unique_ptr<TempFolder> m_home;
    std::unique_ptr<EnvOverride> m_configHome;
    std::unique_ptr<EnvOverride> m_projectHome;
    std::unique_ptr<EnvOverride> m_sourceCache;
    std::unique_ptr<EnvOverride> m_aiHome;
    std::unique_ptr<EnvOverride> m_aiBase;
    std::unique_ptr<EnvOverride> m_mapBase;
    std::unique_ptr<EnvOverride> m_mapCache;
    std::unique_ptr<EnvOverride> m_noBus;
    std::unique_ptr<EnvOverride> m_mapKey;
    WmtsServer m_server;
    WmtsServer m_tiles;
    std::unique_ptr<ChatCompletionsMock> m_chat;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QObject *m_session = nullptr;
    int m_calls = 0;
    QString m_group;
};

void TestAiAutomationWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    QVERIFY(m_server.listen());
    QVERIFY(m_tiles.listen());
    m_tiles.setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xffd8e6cf); });
    m_chat = std::make_unique<ChatCompletionsMock>(m_server);
    m_home = std::make_unique<TempFolder>();
    m_configHome
        = std::make_unique<EnvOverride>("TESSARY_CONFIG_HOME", m_home->filePath(u"config"_s).toUtf8());
    m_projectHome
        = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", m_home->filePath(u"projects"_s).toUtf8());
    m_sourceCache
        = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", m_home->filePath(u"sources"_s).toUtf8());
    m_aiHome = std::make_unique<EnvOverride>("TESSARY_AI_HOME", m_home->filePath(u"ai"_s).toUtf8());
    m_aiBase = std::make_unique<EnvOverride>("TESSARY_AI_BASE_URL", m_server.baseUrl().toString().toUtf8());
    m_mapBase = std::make_unique<EnvOverride>("TESSARY_MAP_BASE_URL", m_tiles.baseUrl().toString().toUtf8());
    m_mapCache = std::make_unique<EnvOverride>("TESSARY_MAP_CACHE", m_home->filePath(u"tiles"_s).toUtf8());
    m_noBus = std::make_unique<EnvOverride>("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    m_mapKey = std::make_unique<EnvOverride>("TESSARY_TDT_KEY", QByteArray("5eedc0ffee5eedc0ffee5eedc0ffee01"));
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    QQuickStyle::setStyle(u"Basic"_s);
    tessary::app::registerQmlTypes();

    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->rootContext()->setContextProperty(u"appBuildInfo"_s, tessary::app::appBuildInfo());
    QString error;
    m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    m_window = openSpatialWindow(m_root.get(), &m_session);
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitFor([&] { return spatialMapPage(m_window) != nullptr; }, 5000));
    QVERIFY(document());
    QTRY_VERIFY(overlay());
    // The page offers the intent player, so the assistant hands it intents.
    QTRY_VERIFY(assistant()->property("uiAutomationEnabled").toBool());
    assistant()->setProperty("apiKey", u"sk-automation-test"_s);
    assistant()->setProperty("model", u"deepseek-chat"_s);
    assistant()->setProperty("assistantMode", u"agent"_s);
    assistant()->setProperty("simulateHumanOperations", true);

    // The AI panel, where the tool cards are confirmed.
    const auto shown = [&] {
        QQuickItem *panel = item(u"spatialAiPanel"_s);
        return panel && panel->isVisible();
    };
    if (!shown() && !item(u"sidePanelTab-ai"_s)) {
        click(item(u"spatialRibbonTab-5"_s));
        QTRY_VERIFY(item(u"view-ai"_s) && item(u"view-ai"_s)->isVisible());
        click(item(u"view-ai"_s));
    }
    if (!QTest::qWaitFor(shown, 1000)) {
        QTRY_VERIFY(item(u"sidePanelTab-ai"_s));
        click(item(u"sidePanelTab-ai"_s));
    }
    QTRY_VERIFY(shown());
}

void TestAiAutomationWindow::cleanupTestCase()
{
    if (m_root)
        closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void TestAiAutomationWindow::click(QQuickItem *target)
{
    pointerTo(globalCentre(target));
    QTest::qWait(50);
    xdo({ u"click"_s, u"1"_s });
}

QString TestAiAutomationWindow::addLayer(const QString &name, const QString &type)
{
    SpatialDocument *doc = document();
    m_group = doc->createGroup(name + u"组"_s);
    const QString layer = doc->createLayer(m_group, name, type);
    doc->selectNode(layer);
    return layer;
}

// Closes every popup open on the page.
void TestAiAutomationWindow::closePopups()
{
    QList<QPointer<QObject>> popups;
    for (QObject *object : spatialMapPage(m_window)->findChildren<QObject *>()) {
        if (object->inherits("QQuickPopup") && object->property("visible").toBool())
            popups.append(object);
    }
    for (const QPointer<QObject> &popup : std::as_const(popups)) {
        if (popup)
            QMetaObject::invokeMethod(popup.data(), "close");
    }
    QTest::qWait(100);
}

QVariantMap TestAiAutomationWindow::runTool(
    const QString &tool, const QVariantMap &arguments, bool confirm, const std::function<void()> &whilePlaying)
{
    const QString callId = u"call_%1"_s.arg(++m_calls);
    m_chat->clearCalls();
    m_chat->enqueue(ChatCompletionsMock::stream(
        ChatCompletionsMock::toolCallStream({ { callId, tool, toolArguments(arguments) } })));
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"好的。"_s)));
    QObject *ai = assistant();
    // Each request in a conversation of its own, as a user starting anew.
    QMetaObject::invokeMethod(ai, "newConversation");
    ai->setProperty("assistantMode", u"agent"_s);
    bool sent = false;
    QMetaObject::invokeMethod(ai, "sendMessage", Q_RETURN_ARG(bool, sent), Q_ARG(QString, u"请操作"_s));
    if (!sent)
        return { { u"sent"_s, false } };
    if (confirm) {
        if (!QTest::qWaitFor([&] { return ai->property("toolConfirmationPending").toBool(); }, 10000))
            return { { u"confirmation"_s, false } };
        // The card's own button, clicked as the user would.
        QQuickItem *button = nullptr;
        QTest::qWaitFor(
            [&] { return (button = findPrefixed(m_window->contentItem(), u"aiToolConfirm-"_s + callId)); }, 3000);
        if (!button) {
            QMetaObject::invokeMethod(ai, "stopGenerating");
            return { { u"confirmButton"_s, false } };
        }
        QTest::qWait(150);
        click(button);
        if (!QTest::qWaitFor([&] { return !ai->property("toolConfirmationPending").toBool(); }, 3000)) {
            QMetaObject::invokeMethod(ai, "stopGenerating");
            return { { u"confirmed"_s, false } };
        }
    }
    if (whilePlaying)
        whilePlaying();
    if (!QTest::qWaitFor([&] { return !ai->property("busy").toBool(); }, 30000))
        return { { u"finished"_s, false } };
    // The tool result as the conversation records it for the model.
    m_chat->clearQueue();
    const QVariantList messages = ai->property("messages").toList();
    for (qsizetype index = messages.size() - 1; index >= 0; --index) {
        const QVariantMap message = messages.at(index).toMap();
        if (message.value(u"role"_s).toString() == u"tool"_s
            && message.value(u"tool_call_id"_s).toString() == callId)
            return QJsonDocument::fromJson(message.value(u"content"_s).toString().toUtf8()).object().toVariantMap();
    }
    return { { u"toolMessage"_s, false } };
}

void TestAiAutomationWindow::drawConfirmedPolygon()
{
    const QString layer = addLayer(u"三角形"_s, u"polygon"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    QVERIFY(canvas);
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    QTest::qWait(300);
    const QList<QPointF> wanted { { 116.1, 39.7 }, { 116.8, 39.75 }, { 116.45, 40.2 } };
    QVariantList coordinates;
    for (const QPointF &point : wanted)
        coordinates.append(QVariant(QVariantList { point.x(), point.y() }));
    const quint64 before = document()->revision();
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });

    bool sawPointer = false;
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"polygon"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            // Mid-intent, the pointer and the target frame are on screen.
            QQuickItem *pointer = nullptr;
            QQuickItem *frame = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        pointer = item(u"automationPointer"_s);
                        frame = item(u"automationTargetFrame"_s);
                        return pointer && frame && pointer->isVisible() && frame->isVisible() && frame->width() > 20;
                    },
                    10000))
                return;
            const QImage shot = grabScreen(m_window);
            if (!overlay()->property("running").toBool())
                return;
            QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
            shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-automation-pointer.png"));
            const QPoint edge = frame->mapToScene(QPointF(1, frame->height() / 2)).toPoint();
            const QPoint body = pointer->mapToScene(QPointF(8, 14)).toPoint();
            const QRgb framePixel = shot.pixel(edge);
            const QRgb pointerPixel = shot.pixel(body);
            qInfo("frame %s, pointer %s", qPrintable(colourName(framePixel)), qPrintable(colourName(pointerPixel)));
            sawPointer = sameColour(framePixel, QColor(u"#4f8cff"_s).rgb(), 30) && qBlue(pointerPixel) > 190
                && qRed(pointerPixel) < 150;
        });
    disconnect(recording);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QVERIFY(sawPointer);
    QCOMPARE(result.value(u"done"_s).toBool(), true);
    QCOMPARE(result.value(u"clickCount"_s).toInt(), 3);
    QCOMPARE(result.value(u"execution"_s).toString(), u"control_events"_s);
    // Exactly the tool choice and the feature ran, through the controls.
    QCOMPARE(commands, (QStringList { u"spatial.tool.choose"_s, u"spatial.feature.create"_s }));
    QVERIFY(document()->revision() > before);

    const QVariantList items = document()->queryFeatures(layer).value(u"items"_s).toList();
    QCOMPARE(items.size(), 1);
    const QString featureId = items.first().toMap().value(u"id"_s).toString();
    const QVariantList stored = document()->featureDetails(featureId).toMap().value(u"coordinates"_s).toList();
    QVERIFY2(stored.size() >= 3, qPrintable(QString::number(stored.size())));
    // Each vertex lies where the wanted point was clicked, within a pixel.
    for (int index = 0; index < 3; ++index) {
        const QVariantList vertex = stored.at(index).toList();
        const QPointF at = canvas->positionForCoordinate({ vertex.at(0).toDouble(), vertex.at(1).toDouble() });
        const QPointF meant = canvas->positionForCoordinate(wanted.at(index));
        QVERIFY2(QLineF(at, meant).length() <= 1.0, qPrintable(describePoint(at) + u" vs "_s + describePoint(meant)));
    }
    QCOMPARE(overlay()->property("running").toBool(), false);
    QCOMPARE(item(u"automationPointer"_s)->isVisible(), false);
    QCOMPARE(overlay()->property("lastStep").toString(), u"vectorDrawInput:drawing"_s);

    // Ctrl+Z on the map takes the drawn feature back.
    xdo({ u"key"_s, u"ctrl+z"_s });
    QTRY_COMPARE(document()->queryFeatures(layer).value(u"items"_s).toList().size(), 0);
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

void TestAiAutomationWindow::renameThroughContextMenu()
{
    const QString layer = addLayer(u"旧名称"_s, u"line"_s);
    QQuickItem *search = item(u"layerSearchInput"_s);
    QVERIFY(search);
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    const QVariantMap result
        = runTool(u"spatial_rename_node"_s, { { u"id"_s, layer }, { u"name"_s, u"新名称"_s } }, true);
    disconnect(recording);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"command"_s).toString(), u"spatial.node.rename"_s);
    QCOMPARE(commands, QStringList { u"spatial.node.rename"_s });
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"新名称"_s);
    QCOMPARE(overlay()->property("lastStep").toString(), u"renameNodeSubmit:click"_s);
    // The search that narrowed the tree is given back; no dialog stays.
    QCOMPARE(search->property("text").toString(), QString());
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"renameLayerDialog"_s);
    QVERIFY(!dialog || !dialog->property("visible").toBool());

    // Undone like any rename.
    document()->executeCommand(u"spatial.history.undo"_s, {});
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"旧名称"_s);
}

// The layer tree's intents, each confirmed and played through the tree, its
// menus and dialogs: exactly the confirmed command runs, with the effect
// the direct command has.
void TestAiAutomationWindow::treeIntents()
{
    SpatialDocument *doc = document();
    const QString first = addLayer(u"树甲"_s, u"line"_s);
    const QString group = m_group;
    const QString second = doc->createLayer(group, u"树乙"_s, u"line"_s);
    doc->selectNode(first);
    const auto order = [&] {
        QStringList ids;
        const QVariantMap listed = doc->aiExecuteTool(u"spatial_list_layers"_s, { { u"groupId"_s, group } });
        for (const QVariant &layer : listed.value(u"items"_s).toList())
            ids.append(layer.toMap().value(u"id"_s).toString());
        return ids;
    };
    struct Case
    {
        QString tool;
        QVariantMap arguments;
        QString command; // empty: nothing may run
        std::function<bool()> effect;
    };
    const QList<Case> cases {
        { u"spatial_create_group"_s, { { u"name"_s, u"新分组"_s } }, u"spatial.group.create"_s,
            [&] { return doc->aiExecuteTool(u"spatial_list_groups"_s, {}).value(u"total"_s).toInt() >= 1; } },
        { u"spatial_select_node"_s, { { u"id"_s, second } }, u"spatial.tree.select"_s,
            [&] { return doc->activeLayerSummary().toMap().value(u"id"_s).toString() == second; } },
        { u"spatial_set_visibility"_s, { { u"id"_s, first }, { u"visible"_s, false } }, u"spatial.node.setVisible"_s,
            [&] { return doc->nodeSummary(first).value(u"checkState"_s).toInt() == 0; } },
        { u"spatial_set_visibility"_s, { { u"id"_s, first }, { u"visible"_s, false } }, QString(),
            [&] { return doc->nodeSummary(first).value(u"checkState"_s).toInt() == 0; } },
        { u"spatial_move_layer"_s, { { u"layerId"_s, second }, { u"direction"_s, u"up"_s } },
            u"spatial.layer.move"_s, [&] { return true; } },
        { u"spatial_delete_layer"_s, { { u"layerId"_s, second } }, u"spatial.layer.delete"_s,
            [&] { return doc->nodeSummary(second).isEmpty(); } },
        { u"spatial_delete_group"_s, { { u"id"_s, group } }, u"spatial.group.delete"_s,
            [&] { return doc->nodeSummary(group).isEmpty() && doc->nodeSummary(first).isEmpty(); } },
    };
    for (const Case &entry : cases) {
        QStringList commands;
        QMetaObject::Connection recording = connect(doc, &SpatialDocument::commandCompleted, this,
            [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
        const QStringList before = order();
        const QVariantMap result = runTool(entry.tool, entry.arguments, true);
        disconnect(recording);
        const QString label = entry.tool + u" "_s + toolArguments(result);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(label));
        if (entry.command.isEmpty()) {
            QVERIFY2(result.value(u"unchanged"_s).toBool(), qPrintable(label));
            QVERIFY2(commands.isEmpty(), qPrintable(commands.join(u',')));
        } else {
            QVERIFY2(commands == QStringList { entry.command }, qPrintable(label + commands.join(u',')));
        }
        QVERIFY2(entry.effect(), qPrintable(label));
        if (entry.tool == u"spatial_move_layer"_s)
            QVERIFY2(order() != before && order().size() == 2, qPrintable(order().join(u',')));
        QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
        closePopups();
    }
}

void TestAiAutomationWindow::viewActionOpensAiSettings()
{
    const int completed = overlay()->property("completedCount").toInt();
    const QVariantMap result = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"ai_settings"_s } }, false);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"action"_s).toString(), u"ai_settings"_s);
    QCOMPARE(result.value(u"execution"_s).toString(), u"control_events"_s);
    QCOMPARE(overlay()->property("completedCount").toInt(), completed + 1);
    // A view action leaves the window it opened for the user.
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"deepseekConfigDialog"_s);
    QVERIFY(dialog);
    QVERIFY(dialog->property("opened").toBool());
    QCOMPARE(overlay()->property("lastStep").toString(), u"deepseekConfigDialog"_s);

    // Asked again while it is open: the state already holds, nothing moves.
    const QVariantMap again = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"ai_settings"_s } }, false);
    QVERIFY2(again.value(u"ok"_s).toBool(), qPrintable(toolArguments(again)));
    QCOMPARE(again.value(u"unchanged"_s).toBool(), true);
    // Another dialog's action is refused while this one is open.
    const QVariantMap blocked = runTool(u"spatial_ui_action"_s, { { u"action"_s, u"project_info"_s } }, false);
    QCOMPARE(blocked.value(u"error"_s).toString(), u"ui_dialog_already_open"_s);
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// The condition query of the attribute table, asked as a view action on
// Natural Earth's countries: the table is opened from the layer's menu, the
// condition typed and run, and the receipt counts what ogrinfo counts.
void TestAiAutomationWindow::attributeQueryOnNaturalEarth()
{
    TempFolder data;
    const QString countries = data.filePath(u"countries.gpkg"_s);
    QCOMPARE(QProcess::execute(u"ogr2ogr"_s, { u"-f"_s, u"GPKG"_s, u"-nln"_s, u"countries"_s, u"-where"_s,
                                                 u"continent <> 'Antarctica'"_s, countries,
                                                 naturalEarthShapefile(u"naturalearth_lowres"_s) }),
        0);
    const QVariantMap load = document()->executeCommand(u"spatial.source.load"_s, { { u"path"_s, countries } });
    QVERIFY2(load.value(u"ok"_s).toBool(), qPrintable(load.value(u"error"_s).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!document()->sourceJob().value(u"busy"_s).toBool()
            && !document()->sourceJob().value(u"layerIds"_s).toList().isEmpty(),
        30000);
    const QString layer = document()->sourceJob().value(u"layerIds"_s).toList().value(0).toString();
    QVERIFY(!layer.isEmpty());
    document()->selectNode(layer);
    QProcess ogrinfo;
    ogrinfo.start(u"ogrinfo"_s, { u"-ro"_s, u"-so"_s, u"-al"_s, u"-where"_s, u"continent = 'Africa'"_s, countries });
    QVERIFY(ogrinfo.waitForFinished(30000));
    const QString summary = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    const QRegularExpressionMatch count = QRegularExpression(u"Feature Count: (\\d+)"_s).match(summary);
    QVERIFY(count.hasMatch());

    const QVariantMap result = runTool(u"spatial_ui_action"_s,
        { { u"action"_s, u"attribute_query"_s }, { u"id"_s, layer }, { u"expression"_s, u"[continent] = 'Africa'"_s } },
        false);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"filtered"_s).toInt(), count.captured(1).toInt());
    QCOMPARE(result.value(u"offset"_s).toInt(), 0);
    QCOMPARE(result.value(u"ignoreFieldCase"_s).toBool(), true);
    QCOMPARE(result.value(u"message"_s).toString(), u"已应用属性表条件，匹配 %1 条"_s.arg(count.captured(1)));
    QQuickItem *table = item(u"spatialAttributeTable"_s);
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->property("layerId").toString(), layer);
    QObject *dialog = spatialMapPage(m_window)->findChild<QObject *>(u"attributeConditionDialog"_s);
    QVERIFY(!dialog || !dialog->property("visible").toBool());
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
    closePopups();
}

void TestAiAutomationWindow::missingDialogEndsTheIntent()
{
    // The layer dialog this route waits for is not part of the page yet.
    addLayer(u"等待"_s, u"point"_s);
    QQuickItem *search = item(u"layerSearchInput"_s);
    const quint64 before = document()->revision();
    const QVariantMap result = runTool(u"spatial_create_layer"_s,
        { { u"groupId"_s, m_group }, { u"name"_s, u"新图层"_s },
            { u"type"_s, u"point"_s } },
        true);
    if (result.value(u"ok"_s).toBool())
        QSKIP("the layer dialog exists now; this case no longer applies");
    QCOMPARE(result.value(u"error"_s).toString(), u"ui_intent_unavailable"_s);
    QCOMPARE(result.value(u"reason"_s).toString(), u"state_not_ready"_s);
    QCOMPARE(result.value(u"uiTarget"_s).toString(), u"createLayerDialog"_s);
    QCOMPARE(result.value(u"phase"_s).toString(), u"opened"_s);
    QVERIFY(result.value(u"elapsedMs"_s).toInt() >= 3000);
    QCOMPARE(document()->revision(), before);
    QCOMPARE(search->property("text").toString(), QString());
    QCOMPARE(overlay()->property("running").toBool(), false);
    // The layer panel's own notice that its dialog is missing.
    closePopups();
}

// While a rename waits in its dialog: an edit from elsewhere, the dialog
// closed by the user, a second intent. Nothing of the rename runs, and the
// dialog the intent opened does not stay.
void TestAiAutomationWindow::interferenceEndsTheIntent_data()
{
    QTest::addColumn<QString>("interference");
    QTest::addColumn<QString>("error");
    QTest::newRow("outside edit") << u"edit"_s << u"revision_conflict"_s;
    QTest::newRow("dialog closed") << u"close"_s << u"ui_intent_cancelled"_s;
    QTest::newRow("second intent") << u"second"_s << QString();
}

void TestAiAutomationWindow::interferenceEndsTheIntent()
{
    QFETCH(QString, interference);
    QFETCH(QString, error);
    const QString layer = addLayer(u"干扰"_s, u"line"_s);
    QPointer<QObject> dialog;
    bool running = false;
    const QVariantMap result = runTool(u"spatial_rename_node"_s, { { u"id"_s, layer }, { u"name"_s, u"改名"_s } },
        true, [&] {
            if (!QTest::qWaitFor(
                    [&] {
                        dialog = spatialMapPage(m_window)->findChild<QObject *>(u"renameLayerDialog"_s);
                        // The intent has seen its dialog open and works in it.
                        return dialog && dialog->property("opened").toBool()
                            && overlay()->property("lastStep").toString() == u"renameLayerDialog"_s;
                    },
                    10000))
                return;
            if (interference == u"edit"_s) {
                document()->executeCommand(u"spatial.group.create"_s, { { u"name"_s, u"旁路"_s } });
            } else if (interference == u"close"_s) {
                QMetaObject::invokeMethod(dialog.data(), "close");
            } else {
                // Refused at once; the running intent goes on.
                QMetaObject::invokeMethod(overlay(), "play", Q_ARG(QVariant, u"other"_s),
                    Q_ARG(QVariant, u"ui.spatial.node.rename"_s), Q_ARG(QVariant, QString()),
                    Q_ARG(QVariant, QVariantMap()));
                running = overlay()->property("running").toBool()
                    && overlay()->property("requestId").toString() != u"other"_s;
            }
        });
    if (error.isEmpty()) {
        QVERIFY(running);
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
        QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"改名"_s);
        return;
    }
    QVERIFY2(result.value(u"error"_s).toString() == error, qPrintable(toolArguments(result)));
    QVERIFY(result.contains(u"phase"_s));
    QCOMPARE(document()->nodeSummary(layer).value(u"name"_s).toString(), u"干扰"_s);
    QVERIFY(dialog);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
}

// A real middle-button pan between two clicks of a drawing: the drawing
// ends, and neither a feature nor a half-drawn draft is left.
void TestAiAutomationWindow::panBetweenClicks()
{
    const QString layer = addLayer(u"平移"_s, u"polygon"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    QTest::qWait(200);
    QQuickItem *vectors = item(u"vectorOverlay"_s);
    QVERIFY(vectors);
    const QVariantList coordinates { QVariantList { 116.1, 39.7 }, QVariantList { 116.8, 39.75 },
        QVariantList { 116.45, 40.2 } };
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"polygon"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            if (!QTest::qWaitFor([&] { return vectors->property("draft").toList().size() == 1; }, 15000))
                return;
            const QPoint centre = globalCentre(canvas);
            pointerTo(centre + QPoint(40, 60));
            xdo({ u"mousedown"_s, u"2"_s });
            pointerTo(centre + QPoint(140, 120));
            pointerTo(centre + QPoint(200, 160));
            xdo({ u"mouseup"_s, u"2"_s });
        });
    QCOMPARE(result.value(u"error"_s).toString(), u"drawing_view_changed"_s);
    QCOMPARE(result.value(u"phase"_s).toString(), u"drawing"_s);
    QCOMPARE(document()->queryFeatures(layer).value(u"total"_s).toInt(), 0);
    QTRY_COMPARE(vectors->property("draft").toList().size(), 0);
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// With the pointer animation off the same clicks are sent: one tool choice,
// one feature, the vertices where the points were meant.
void TestAiAutomationWindow::drawingWithoutAnimation()
{
    const QString layer = addLayer(u"快速"_s, u"line"_s);
    auto *canvas = qobject_cast<MapCanvas *>(spatialMapPage(m_window)->property("navigationMap").value<QObject *>());
    canvas->setCamera({ { u"longitude"_s, 116.4 }, { u"latitude"_s, 39.9 }, { u"zoom"_s, 7.0 } });
    QTest::qWait(200);
    assistant()->setProperty("simulateHumanOperations", false);
    QStringList commands;
    QMetaObject::Connection recording = connect(document(), &SpatialDocument::commandCompleted, this,
        [&](const QVariantMap &record) { commands.append(record.value(u"command"_s).toString()); });
    bool pointerShown = false;
    const QVariantList coordinates { QVariantList { 116.0, 39.6 }, QVariantList { 116.5, 40.0 },
        QVariantList { 117.0, 39.8 }, QVariantList { 117.2, 40.3 } };
    const QVariantMap result = runTool(u"spatial_draw_feature"_s,
        { { u"layerId"_s, layer }, { u"shape"_s, u"line"_s }, { u"coordinates"_s, coordinates } }, true, [&] {
            while (overlay()->property("running").toBool() || assistant()->property("busy").toBool()) {
                pointerShown = pointerShown || item(u"automationPointer"_s)->isVisible();
                if (!QTest::qWaitFor([] { return false; }, 5) && !assistant()->property("busy").toBool())
                    break;
            }
        });
    disconnect(recording);
    assistant()->setProperty("simulateHumanOperations", true);
    QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(toolArguments(result)));
    QCOMPARE(result.value(u"clickCount"_s).toInt(), 4);
    QVERIFY(!pointerShown);
    QCOMPARE(commands, (QStringList { u"spatial.tool.choose"_s, u"spatial.feature.create"_s }));
    const QVariantList items = document()->queryFeatures(layer).value(u"items"_s).toList();
    QCOMPARE(items.size(), 1);
    const QVariantList stored = document()
                                    ->featureDetails(items.first().toMap().value(u"id"_s).toString())
                                    .toMap()
                                    .value(u"coordinates"_s)
                                    .toList();
    QCOMPARE(stored.size(), 4);
    for (int index = 0; index < 4; ++index) {
        const QVariantList vertex = stored.at(index).toList();
        const QVariantList meant = coordinates.at(index).toList();
        const QPointF at = canvas->positionForCoordinate({ vertex.at(0).toDouble(), vertex.at(1).toDouble() });
        const QPointF wanted = canvas->positionForCoordinate({ meant.at(0).toDouble(), meant.at(1).toDouble() });
        QVERIFY2(QLineF(at, wanted).length() <= 1.0, qPrintable(describePoint(at) + u" vs "_s + describePoint(wanted)));
    }
    document()->executeCommand(u"spatial.tool.choose"_s, { { u"tool"_s, u"pan"_s } });
}

// Every entry of the UI action catalogue played through the assistant with
// animation off, on a layer with a feature; each opened window is closed
// again before the next.
void TestAiAutomationWindow::everyViewAction()
{
    const QString layer = addLayer(u"全部"_s, u"polygon"_s);
    document()->addFeature(layer, u"polygon"_s,
        QVariantList { QVariantList { 116.0, 39.0 }, QVariantList { 117.0, 39.0 }, QVariantList { 116.5, 40.0 } },
        QString());
    document()->selectNode(layer);
    assistant()->setProperty("simulateHumanOperations", false);
    QStringList outcomes;
    for (const QVariant &entry : tessary::spatial::uiActionCatalog()) {
        const QString action = entry.toMap().value(u"action"_s).toString();
        QVariantMap arguments { { u"action"_s, action } };
        const QVariantMap result = runTool(u"spatial_ui_action"_s, arguments, false);
        outcomes.append(action + u" "_s + (result.value(u"ok"_s).toBool() ? u"ok"_s
            : result.value(u"error"_s).toString() + u"/"_s + result.value(u"reason"_s).toString() + u"@"_s
                + result.value(u"uiTarget"_s).toString()));
        // Close whatever the action opened.
        closePopups();
        document()->selectNode(layer);
    }
    assistant()->setProperty("simulateHumanOperations", true);
    m_window->showNormal();
    // What may not be reached here, and why: the layer dialog is not part of
    // the page yet, a layer with features cannot be edited, the progress
    // button exists only while a load runs, and point and line tools do not
    // draw on a polygon layer.
    const QMap<QString, QString> refused {
        { u"edit_layer"_s, u"ui_control_disabled/@"_s },
        { u"source_progress"_s, u"ui_intent_unavailable/target_missing@spatialAction-source-progress"_s },
    };
    const QStringList otherTools { u"tool_point"_s, u"tool_text"_s, u"tool_line"_s, u"tool_corner_line"_s,
        u"tool_curve"_s, u"tool_bezier"_s, u"tool_nurbs"_s };
    QStringList unexpected;
    for (const QString &outcome : std::as_const(outcomes)) {
        const QString action = outcome.section(u' ', 0, 0);
        const QString answer = outcome.section(u' ', 1);
        QString expected = refused.value(action, u"ok"_s);
        if (otherTools.contains(action))
            expected = u"tool_unavailable/@"_s;
        if (action == u"create_layer"_s && answer != u"ok"_s)
            expected = u"ui_intent_unavailable/state_not_ready@createLayerDialog"_s;
        if (answer != expected)
            unexpected.append(outcome);
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u"; "_s)));
    QCOMPARE(outcomes.size(), 71);
    QCOMPARE(item(u"layerSearchInput"_s)->property("text").toString(), QString());
}

QTEST_MAIN(TestAiAutomationWindow)
#include "tst_aiautomationwindow.moc"
