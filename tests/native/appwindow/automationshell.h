#pragma once

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatcompletionsmock.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>

namespace tessary::test {

using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

// The first visible item below `root` whose objectName begins with `prefix`.
inline QQuickItem *findPrefixed(QQuickItem *root, const QString &prefix)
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

// A map as compact JSON: tool arguments, and readable failure output.
inline QString toolArguments(const QVariantMap &arguments)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact));
}

// The real shell on a real X server with one spatial tab, the chat
// service's loopback stand-in and a map tile server, for the tests of the
// assistant's UI intents played by the page's automation overlay. The
// assistant is keyed, in agent mode, with "AI模拟人类操作" on, and the AI
// panel shows, so that tool cards are confirmed by clicking them.
class AutomationShell : public QObject
{
protected:
    // Call from initTestCase and cleanupTestCase.
    void openShell();
    void closeShell();

    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QObject *assistant() const { return m_session->property("aiAssistant").value<QObject *>(); }
    SpatialDocument *document() const
    {
        return qobject_cast<SpatialDocument *>(m_session->property("spatialDocument").value<QObject *>());
    }
    QQuickItem *overlay() const { return item(u"automationCursorOverlay"_s); }
    void click(QQuickItem *target);
    // Asks the mock for one tool call, then text, in a new conversation;
    // answers the tool's result as the conversation records it for the
    // model. With `confirm`, the card's confirm button is clicked; then
    // `whilePlaying` runs while the intent plays.
    QVariantMap runTool(const QString &tool, const QVariantMap &arguments, bool confirm,
        const std::function<void()> &whilePlaying = {});
    QString addLayer(const QString &name, const QString &type);
    void closePopups();

    std::unique_ptr<ShellTestHome> m_home;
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
    // The group of the last layer addLayer made.
    QString m_group;
};

inline void AutomationShell::openShell()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    QVERIFY(m_server.listen());
    QVERIFY(m_tiles.listen());
    m_tiles.setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(0xffd8e6cf); });
    m_chat = std::make_unique<ChatCompletionsMock>(m_server);
    m_home = std::make_unique<ShellTestHome>();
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
    m_window = openSpatialWindow(m_root.get(), QSize(1500, 900), &m_session);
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

inline void AutomationShell::closeShell()
{
    if (m_root)
        closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

inline void AutomationShell::click(QQuickItem *target)
{
    pointerTo(globalCentre(target));
    QTest::qWait(50);
    xdo({ u"click"_s, u"1"_s });
}

inline QString AutomationShell::addLayer(const QString &name, const QString &type)
{
    SpatialDocument *doc = document();
    m_group = doc->createGroup(name + u"组"_s);
    const QString layer = doc->createLayer(m_group, name, type);
    doc->selectNode(layer);
    return layer;
}

// Closes every popup open on the page.
inline void AutomationShell::closePopups()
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

inline QVariantMap AutomationShell::runTool(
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

} // namespace tessary::test
