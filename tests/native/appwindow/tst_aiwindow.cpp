#include "app/appbuildinfo.h"
#include "app/qmltypes.h"
#include "app/startup.h"
#include "chatcompletionsmock.h"
#include "programwindow.h"
#include "testsupport.h"
#include "wmtsserver.h"
#include "workspace/tabdragcontroller.h"
#include "xinput.h"

#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

// The AI assistant in the real shell on a real X server, driven by real
// pointer and key events (xdotool), against the chat service's loopback
// stand-in: the key and model typed into "DeepSeek 配置", a question typed
// into the AI panel in agent mode and sent with Enter, the answer streamed
// into the panel; after the shell is made anew (as after a restart) the
// history reopens the conversation from the store on disk.
class TestAiWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyQuestionAnswerAndHistory();

private:
    void openShell();
    void closeShell();
    QQuickItem *item(const QString &name) const;
    QObject *assistant() const;
    void click(const QString &name);
    void showAiPanel();

    std::unique_ptr<TempFolder> m_home;
    std::unique_ptr<EnvOverride> m_configHome;
    std::unique_ptr<EnvOverride> m_projectHome;
    std::unique_ptr<EnvOverride> m_sourceCache;
    std::unique_ptr<EnvOverride> m_aiHome;
    std::unique_ptr<EnvOverride> m_aiBase;
    std::unique_ptr<EnvOverride> m_noBus;
    std::unique_ptr<EnvOverride> m_noRuntime;
    WmtsServer m_server;
    std::unique_ptr<ChatCompletionsMock> m_chat;
    std::unique_ptr<TabDragController> m_bridge;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QObject *m_session = nullptr;
};

QQuickItem *TestAiWindow::item(const QString &name) const
{
    return findItem(m_window->contentItem(), name);
}

QObject *TestAiWindow::assistant() const
{
    return m_session->property("aiAssistant").value<QObject *>();
}

void TestAiWindow::click(const QString &name)
{
    QQuickItem *target = nullptr;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     target = item(name);
                     return target && target->isVisible() && target->width() > 0;
                 },
                 5000),
        qPrintable(name));
    QTest::qWait(100);
    pointerTo(globalCentre(target));
    QTest::qWait(50);
    xdo({ QStringLiteral("click"), QStringLiteral("1") });
    QTest::qWait(100);
}

// The panel through the ribbon's "AI 助手" (which lists it among the side
// panels) and then its side-panel tab.
void TestAiWindow::showAiPanel()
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
    QTRY_VERIFY(shown());
}

void TestAiWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    QVERIFY(m_server.listen());
    m_chat = std::make_unique<ChatCompletionsMock>(m_server);
    m_home = std::make_unique<TempFolder>();
    m_configHome
        = std::make_unique<EnvOverride>("TESSARY_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
    m_projectHome
        = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", m_home->filePath(QStringLiteral("projects")).toUtf8());
    m_sourceCache
        = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", m_home->filePath(QStringLiteral("sources")).toUtf8());
    m_aiHome = std::make_unique<EnvOverride>("TESSARY_AI_HOME", m_home->filePath(QStringLiteral("ai")).toUtf8());
    m_aiBase = std::make_unique<EnvOverride>("TESSARY_AI_BASE_URL", m_server.baseUrl().toString().toUtf8());
    // No keyring: the key goes to its private file in the config folder.
    m_noBus = std::make_unique<EnvOverride>("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    m_noRuntime = std::make_unique<EnvOverride>("XDG_RUNTIME_DIR", std::nullopt);
    tessary::app::setApplicationIdentity();
    tessary::app::configureSettingsStore();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    tessary::app::registerQmlTypes();
}

void TestAiWindow::openShell()
{
    m_bridge = std::make_unique<TabDragController>();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->rootContext()->setContextProperty(QStringLiteral("appBuildInfo"), tessary::app::appBuildInfo());
    QString error;
    m_root = createShellRoot(m_engine.get(), m_bridge.get(), error);
    QVERIFY2(m_root, qPrintable(error));
    m_window = openSpatialWindow(m_root.get(), QSize(1500, 900), &m_session);
    QVERIFY(m_session);
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitFor([&] { return spatialMapPage(m_window) != nullptr; }, 5000));
    QVERIFY(assistant());
    QTest::qWait(200);
}

void TestAiWindow::closeShell()
{
    closeShellWindows(m_root.get());
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
    m_window = nullptr;
    m_session = nullptr;
}

void TestAiWindow::keyQuestionAnswerAndHistory()
{
    openShell();
    if (QTest::currentTestFailed())
        return;

    // The key and the model, typed into the dialog.
    click(QStringLiteral("spatialRibbonTab-8"));
    click(QStringLiteral("deepseekConfigButton"));
    QQuickItem *key = nullptr;
    QTRY_VERIFY((key = item(QStringLiteral("deepseekApiKeyInput"))) != nullptr && key->isVisible());
    QTRY_VERIFY(key->hasActiveFocus());
    xdo({ QStringLiteral("type"), QStringLiteral("sk-window-test-5150") });
    QTRY_COMPARE(key->property("text").toString(), QStringLiteral("sk-window-test-5150"));
    click(QStringLiteral("deepseekModelInput"));
    xdo({ QStringLiteral("key"), QStringLiteral("ctrl+a") });
    xdo({ QStringLiteral("type"), QStringLiteral("deepseek-chat") });
    click(QStringLiteral("deepseekConfigSave"));
    QTRY_VERIFY(!key->isVisible());
    QCOMPARE(assistant()->property("apiKey").toString(), QStringLiteral("sk-window-test-5150"));
    QCOMPARE(assistant()->property("model").toString(), QStringLiteral("deepseek-chat"));

    // The panel, agent mode, a question sent with Enter.
    showAiPanel();
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("aiModeSelector"));
    click(QStringLiteral("aiModeAgent"));
    QTRY_COMPARE(assistant()->property("assistantMode").toString(), QStringLiteral("agent"));
    m_chat->enqueue(ChatCompletionsMock::stream(
        ChatCompletionsMock::textStream(QStringLiteral("世界上共有 **177** 个国家和地区。"))));
    click(QStringLiteral("aiInput"));
    xdo({ QStringLiteral("type"), QStringLiteral("How many countries?") });
    QTRY_COMPARE(item(QStringLiteral("aiInput"))->property("text").toString(), QStringLiteral("How many countries?"));
    xdo({ QStringLiteral("key"), QStringLiteral("Return") });

    QQuickItem *answer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((answer = item(QStringLiteral("aiMessageText-1"))) != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 10000);
    QCOMPARE(m_chat->callCount(), 1);
    QCOMPARE(m_chat->lastCall().authorization, QByteArray("Bearer sk-window-test-5150"));
    QCOMPARE(item(QStringLiteral("aiInput"))->property("text").toString(), QString());
    QString shown;
    QMetaObject::invokeMethod(
        answer, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0), Q_ARG(int, answer->property("length").toInt()));
    QCOMPARE(shown, QStringLiteral("世界上共有 177 个国家和地区。"));

    // What the user sees: the assistant's light bubble beside the dark one
    // of the question.
    const QImage shot = grabScreen(m_window);
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-answer.png"));
    QQuickItem *bubble = item(QStringLiteral("aiMessageBody-1"));
    QVERIFY(bubble);
    const QPoint inside = bubble->mapToScene(QPointF(bubble->width() - 4, bubble->height() / 2)).toPoint();
    QVERIFY2(sameColour(shot.pixel(inside), QColor(QStringLiteral("#f5f5f5")).rgb(), 4),
        qPrintable(colourName(shot.pixel(inside))));
    const QString conversation = assistant()->property("conversationId").toString();
    QVERIFY(!conversation.isEmpty());
    closeShell();

    // As after a restart: a new shell, the history reopens the conversation.
    openShell();
    if (QTest::currentTestFailed())
        return;
    showAiPanel();
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("aiHistory"));
    click(QStringLiteral("aiConversation-") + conversation);
    QTRY_COMPARE(assistant()->property("conversationId").toString(), conversation);
    QTRY_VERIFY(item(QStringLiteral("aiMessageText-1")) != nullptr);
    QCOMPARE(assistant()->property("apiKey").toString(), QStringLiteral("sk-window-test-5150"));
    closeShell();
}

QTEST_MAIN(TestAiWindow)
#include "tst_aiwindow.moc"
