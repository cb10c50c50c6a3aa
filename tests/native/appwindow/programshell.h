#pragma once

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatcompletionsmock.h"
#include "maps/canvas/mapcanvas.h"
#include "programwindow.h"
#include "qmlwarnings.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

namespace tessary::test {

using tessary::spatial::SpatialDocument;
using namespace Qt::StringLiterals;

// The real program in the test's process, as a program test on an X server
// drives it: its homes (settings, projects, loaded sources, map tiles, the
// files home, the assistant's store) below one temporary folder; the map
// service answered by a loopback WmtsServer with tiles of one colour (its
// script may be replaced); the start-up steps of the program's main
// function; and the shell with one spatial tab in a window at the top left,
// shown and active, worked by real X pointer and key events.
//
// `start` does all of it. A test that makes the shell anew in the same homes
// (as after a restart), or sets things up between the start-up and the
// shell, calls `prepare`, then `open` and `close` as often as it needs.
// `setChatService` (before `prepare`) points the assistant at a loopback
// stand-in and keeps the keyring out: the key goes to its private file in
// the config folder. The shell and its windows go with the object.
class ProgramShell
{
public:
    ProgramShell() = default;
    ProgramShell(const ProgramShell &) = delete;
    ProgramShell &operator=(const ProgramShell &) = delete;
    ~ProgramShell() { close(); }

    void setChatService(const QUrl &base) { m_chatBase = base; }

    // False, with the test failed, when anything did not come up.
    bool start(QSize windowSize = QSize(1600, 960), quint32 tileColour = 0xFF3C8C50)
    {
        prepare(tileColour);
        if (!QTest::currentTestFailed())
            open(windowSize);
        return !QTest::currentTestFailed() && m_document && m_canvas;
    }

    // The homes, the map service and the program's start-up steps, once.
    void prepare(quint32 tileColour = 0xFF3C8C50)
    {
        if (m_prepared)
            return;
        // From here on, a QML warning fails the test that closes the shell.
        m_qmlWarnings = std::make_unique<QmlWarningWatch>();
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
        QVERIFY(m_server.listen());
        m_server.setScript([tileColour](const WmtsServer::Request &) { return WmtsServer::tileAnswer(tileColour); });
        m_homes = std::make_unique<ProgramHomes>(m_folder.path());
        m_environment.push_back(std::make_unique<EnvOverride>("TESSARY_TDT_KEY", QByteArray("local-test-key")));
        m_environment.push_back(
            std::make_unique<EnvOverride>("TESSARY_MAP_BASE_URL", m_server.baseUrl().toString().toUtf8()));
        if (m_chatBase.isValid()) {
            m_environment.push_back(
                std::make_unique<EnvOverride>("TESSARY_AI_BASE_URL", m_chatBase.toString().toUtf8()));
            m_environment.push_back(std::make_unique<EnvOverride>("DBUS_SESSION_BUS_ADDRESS", std::nullopt));
            m_environment.push_back(std::make_unique<EnvOverride>("XDG_RUNTIME_DIR", std::nullopt));
        }
        startProgramServices();
        m_prepared = true;
    }

    // The shell with a spatial tab in a window of its own, its map page made.
    void open(QSize windowSize = QSize(1500, 900))
    {
        prepare();
        if (QTest::currentTestFailed())
            return;
        close();
        m_bridge = std::make_unique<TabDragController>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
        QString error;
        m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
        QVERIFY2(m_root, qPrintable(error));
        m_window = openSpatialWindow(m_root.get(), windowSize, &m_session);
        QVERIFY(m_session && m_window);
        QVERIFY(QTest::qWaitFor([&] { return (m_page = spatialMapPage(m_window)) != nullptr; }, 20000));
        m_document = qobject_cast<spatial::SpatialDocument *>(m_page->property("document").value<QObject *>());
        m_canvas = qobject_cast<MapCanvas *>(findItem(m_page, QStringLiteral("spatialMapCanvas")));
        QVERIFY(m_document && m_canvas);
        // A frame drawn with the page in place has reached the X server
        // before the test points at anything.
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QVERIFY2(QTest::qWaitFor([&] { return swapped.count() > 0; }, 20000), "the window drew no frame");
    }

    // Closes the shell's windows and destroys the shell before its engine;
    // the homes stay for a later `open`.
    // Closes the shell; the running test fails if the program's QML printed
    // a warning while it was open.
    void close()
    {
        if (m_root)
            closeShellWindows(m_root.get());
        m_root.reset();
        m_engine.reset();
        m_bridge.reset();
        m_session = nullptr;
        m_window = nullptr;
        m_page = nullptr;
        m_document = nullptr;
        m_canvas = nullptr;
        if (m_qmlWarnings)
            m_qmlWarnings->verifyNone(__FILE__, __LINE__);
    }
    void stop() { close(); }

    bool isOpen() const { return m_root != nullptr; }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    WmtsServer &server() { return m_server; }
    QObject *root() const { return m_root.get(); }
    QObject *session() const { return m_session; }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *page() const { return m_page; }
    spatial::SpatialDocument *document() const { return m_document; }
    MapCanvas *canvas() const { return m_canvas; }
    QObject *assistant() const { return m_session->property("aiAssistant").value<QObject *>(); }

    // The item of that name in the tab's window.
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }

    // The map page's dialog in a slot, by the slot's name; null until made.
    QObject *slotItem(const QString &slot) const
    {
        const QJSValue pageSlots = QQmlProperty::read(m_page, QStringLiteral("slots")).value<QJSValue>();
        QObject *loader = pageSlots.property(slot).toQObject();
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

    // Clicks the named control of the tab's window where the user sees it,
    // once it shows and takes input.
    void click(const QString &name)
    {
        QQuickItem *target = nullptr;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         target = item(name);
                         return target && target->isVisible() && target->width() > 0 && target->isEnabled();
                     },
                     10000),
            qPrintable(name));
        // New rows are placed on the next frame, popups may slide in.
        QVERIFY2(waitForSteadyPlace(target), qPrintable(name));
        clickAt(globalCentre(target));
    }

    static void clickAt(QPoint global)
    {
        pointerTo(global);
        clickHere();
    }

    // Clicks the named field, empties it and types `text` key by key.
    void typeInto(const QString &name, const QString &text)
    {
        click(name);
        QTRY_VERIFY2(item(name)->hasActiveFocus(), qPrintable(name));
        xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
        xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text });
        QTRY_COMPARE(item(name)->property("text").toString(), text);
    }

    // Picks `path` in Qt's file or folder chooser `chooser` once it shows
    // over the window, as a user does: the chooser goes to the folder that
    // holds the path (typed into its path field), the entry of that name is
    // clicked and "打开" pressed.
    // Returns once a file chooser that opened in the tab's window has the
    // keyboard: its keys (Ctrl+L) go to it from then on.
    void waitForChooserKeys() const
    {
        const auto inChooser = [this] {
            for (QQuickItem *at = m_window->activeFocusItem(); at; at = at->parentItem()) {
                if (at->parent()
                    && (at->parent()->inherits("QQuickFileDialogImpl")
                        || at->parent()->inherits("QQuickFolderDialogImpl")))
                    return true;
            }
            return false;
        };
        QVERIFY2(QTest::qWaitFor(inChooser, 10000), "the chooser never had the keyboard");
    }

    // The shown row of a file or folder chooser's list for `fileName`; null
    // while the chooser does not list it.
    QQuickItem *chooserEntry(const QString &fileName) const
    {
        const std::function<QQuickItem *(QQuickItem *)> entry = [&](QQuickItem *root) -> QQuickItem * {
            for (QQuickItem *child : root->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->property("fileName").toString() == fileName)
                    return child;
                if (QQuickItem *found = entry(child))
                    return found;
            }
            return nullptr;
        };
        return entry(m_window->contentItem());
    }

    void choose(QObject *chooser, const QString &path)
    {
        QVERIFY(chooser);
        QTRY_VERIFY2_WITH_TIMEOUT(chooser->property("visible").toBool(), "the chooser did not show", 10000);
        const QFileInfo info(path);
        // Ctrl+L turns the chooser's breadcrumb bar into a path field.
        waitForChooserKeys();
        xdo({ QStringLiteral("key"), QStringLiteral("ctrl+l") });
        xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), info.absolutePath() });
        xdo({ QStringLiteral("key"), QStringLiteral("Return") });
        QTRY_COMPARE(chooser->property("currentFolder").toUrl().toLocalFile(), info.absolutePath());
        QQuickItem *row = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((row = chooserEntry(info.fileName())) != nullptr, qPrintable(info.fileName()), 10000);
        clickAt(globalCentre(row));
        QTRY_VERIFY(row->property("highlighted").toBool());
        QQuickItem *open = findItemWithText(m_window->contentItem(), QStringLiteral("打开"));
        QVERIFY2(open, "the chooser has no 打开");
        clickAt(globalCentre(open));
        QTRY_VERIFY(!chooser->property("visible").toBool());
    }

    // The AI panel through the ribbon's "AI 助手" (which lists it among the
    // side panels) and then its side-panel tab.
    void showAiPanel()
    {
        const auto shown = [&] {
            QQuickItem *panel = item(QStringLiteral("spatialAiPanel"));
            return panel && panel->isVisible();
        };
        if (shown())
            return;
        if (!item(QStringLiteral("sidePanelTab-ai"))) {
            click(QStringLiteral("spatialRibbonTab-5"));
            click(QStringLiteral("view-ai"));
        }
        if (!QTest::qWaitFor(shown, 1000))
            click(QStringLiteral("sidePanelTab-ai"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    }

    // A question typed into the AI panel's composer and sent with Enter.
    void ask(const QString &question)
    {
        click(QStringLiteral("aiInput"));
        xdo({ QStringLiteral("type"), question });
        QTRY_COMPARE(item(QStringLiteral("aiInput"))->property("text").toString(), question);
        xdo({ QStringLiteral("key"), QStringLiteral("Return") });
    }

private:
    TempFolder m_folder;
    std::unique_ptr<ProgramHomes> m_homes;
    std::vector<std::unique_ptr<EnvOverride>> m_environment;
    WmtsServer m_server;
    QUrl m_chatBase;
    std::unique_ptr<QmlWarningWatch> m_qmlWarnings;
    bool m_prepared = false;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QObject *m_session = nullptr;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
    spatial::SpatialDocument *m_document = nullptr;
    MapCanvas *m_canvas = nullptr;
};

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

// The program shell for the tests of the assistant's UI intents played by
// the page's automation overlay, with the chat service's loopback stand-in.
// The assistant is keyed, in agent mode, with "AI模拟人类操作" on, and the AI
// panel shows, so that tool cards are confirmed by clicking them.
class AutomationShell : public QObject
{
protected:
    // Call from initTestCase and cleanupTestCase.
    void openShell();
    // openShell with shorter pointer moves, for cases about the routes
    // rather than the pointer's travel.
    void openShellForRoutes()
    {
        openShell();
        if (!QTest::currentTestFailed())
            overlay()->setProperty("moveDuration", 40);
    }
    void closeShell() { m_shell.close(); }

    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    QObject *assistant() const { return m_shell.assistant(); }
    SpatialDocument *document() const { return m_shell.document(); }
    QQuickItem *overlay() const { return item(QStringLiteral("automationCursorOverlay")); }
    void click(QQuickItem *target)
    {
        pointerTo(globalCentre(target));
        clickHere();
    }
    // Asks the mock for one tool call, then text, in a new conversation;
    // answers the tool's result as the conversation records it for the
    // model. With `confirm`, the card's confirm button is clicked; then
    // `whilePlaying` runs while the intent plays.
    QVariantMap runTool(const QString &tool, const QVariantMap &arguments, bool confirm,
        const std::function<void()> &whilePlaying = {});
    QString addLayer(const QString &name, const QString &type);
    void closePopups();

    ProgramShell m_shell;
    WmtsServer m_server;
    std::unique_ptr<ChatCompletionsMock> m_chat;
    QQuickWindow *m_window = nullptr;
    int m_calls = 0;
    // The group of the last layer addLayer made.
    QString m_group;
};

inline void AutomationShell::openShell()
{
    QVERIFY(m_server.listen());
    m_chat = std::make_unique<ChatCompletionsMock>(m_server);
    m_shell.setChatService(m_server.baseUrl());
    m_shell.open(QSize(1500, 900));
    if (QTest::currentTestFailed())
        return;
    m_window = m_shell.window();
    QTRY_VERIFY(overlay());
    // The page offers the intent player, so the assistant hands it intents.
    QTRY_VERIFY(assistant()->property("uiAutomationEnabled").toBool());
    assistant()->setProperty("apiKey", QStringLiteral("sk-automation-test"));
    assistant()->setProperty("model", QStringLiteral("deepseek-chat"));
    assistant()->setProperty("assistantMode", QStringLiteral("agent"));
    assistant()->setProperty("simulateHumanOperations", true);
    m_shell.showAiPanel();
}

inline QString AutomationShell::addLayer(const QString &name, const QString &type)
{
    SpatialDocument *doc = document();
    m_group = doc->createGroup(name + QStringLiteral("组"));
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
    // Until each has played its way out.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::none_of(popups.cbegin(), popups.cend(),
                [](const QPointer<QObject> &popup) { return popup && popup->property("visible").toBool(); });
        },
        10000));
}

inline QVariantMap AutomationShell::runTool(
    const QString &tool, const QVariantMap &arguments, bool confirm, const std::function<void()> &whilePlaying)
{
    const QString callId = QStringLiteral("call_%1").arg(++m_calls);
    m_chat->clearCalls();
    m_chat->enqueue(ChatCompletionsMock::stream(
        ChatCompletionsMock::toolCallStream({ { callId, tool, toolArguments(arguments) } })));
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(QStringLiteral("好的。"))));
    QObject *ai = assistant();
    // Each request in a conversation of its own, as a user starting anew.
    QMetaObject::invokeMethod(ai, "newConversation");
    ai->setProperty("assistantMode", QStringLiteral("agent"));
    bool sent = false;
    QMetaObject::invokeMethod(ai, "sendMessage", Q_RETURN_ARG(bool, sent), Q_ARG(QString, QStringLiteral("请操作")));
    if (!sent)
        return { { QStringLiteral("sent"), false } };
    if (confirm) {
        if (!QTest::qWaitFor([&] { return ai->property("toolConfirmationPending").toBool(); }, 10000))
            return { { QStringLiteral("confirmation"), false } };
        // The card's own button, clicked as the user would.
        QQuickItem *button = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return (button = findPrefixed(m_window->contentItem(), QStringLiteral("aiToolConfirm-") + callId));
                },
                10000)) {
            QMetaObject::invokeMethod(ai, "stopGenerating");
            return { { QStringLiteral("confirmButton"), false } };
        }
        if (!waitForSteadyPlace(button))
            return { { QStringLiteral("confirmButtonSteady"), false } };
        click(button);
        if (!QTest::qWaitFor([&] { return !ai->property("toolConfirmationPending").toBool(); }, 10000)) {
            QMetaObject::invokeMethod(ai, "stopGenerating");
            return { { QStringLiteral("confirmed"), false } };
        }
    }
    if (whilePlaying)
        whilePlaying();
    if (!QTest::qWaitFor([&] { return !ai->property("busy").toBool(); }, 30000))
        return { { QStringLiteral("finished"), false } };
    // The tool result as the conversation records it for the model.
    m_chat->clearQueue();
    const QVariantList messages = ai->property("messages").toList();
    for (qsizetype index = messages.size() - 1; index >= 0; --index) {
        const QVariantMap message = messages.at(index).toMap();
        if (message.value(QStringLiteral("role")).toString() == QLatin1String("tool")
            && message.value(QStringLiteral("tool_call_id")).toString() == callId)
            return QJsonDocument::fromJson(message.value(QStringLiteral("content")).toString().toUtf8())
                .object()
                .toVariantMap();
    }
    return { { QStringLiteral("toolMessage"), false } };
}

} // namespace tessary::test
