#include "programshell.h"
#include "chatcompletionsmock.h"
#include "wmtsserver.h"

#include <QDir>
#include <QImage>
#include <QQuickStyle>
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
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    QObject *assistant() const { return m_shell.assistant(); }
    void click(const QString &name) { m_shell.click(name); }

    WmtsServer m_server;
    std::unique_ptr<ChatCompletionsMock> m_chat;
    ProgramShell m_shell;
};

void TestAiWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "these cases need a real X server");
    QVERIFY(m_server.listen());
    m_chat = std::make_unique<ChatCompletionsMock>(m_server);
    m_shell.setChatService(m_server.baseUrl());
    m_shell.prepare();
}

void TestAiWindow::keyQuestionAnswerAndHistory()
{
    m_shell.open();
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
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("aiModeSelector"));
    click(QStringLiteral("aiModeAgent"));
    QTRY_COMPARE(assistant()->property("assistantMode").toString(), QStringLiteral("agent"));
    m_chat->enqueue(ChatCompletionsMock::stream(
        ChatCompletionsMock::textStream(QStringLiteral("世界上共有 **177** 个国家和地区。"))));
    m_shell.ask(QStringLiteral("How many countries?"));

    QQuickItem *answer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((answer = item(QStringLiteral("aiMessageText-1"))) != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 10000);
    QCOMPARE(m_chat->callCount(), 1);
    QCOMPARE(m_chat->lastCall().authorization, QByteArray("Bearer sk-window-test-5150"));
    QCOMPARE(item(QStringLiteral("aiInput"))->property("text").toString(), QString());
    QVariant shown;
    QVERIFY(QMetaObject::invokeMethod(answer, "getText", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, 0),
        Q_ARG(QVariant, answer->property("length"))));
    QCOMPARE(shown.toString(), QStringLiteral("世界上共有 177 个国家和地区。"));

    // What the user sees: the assistant's light bubble beside the dark one
    // of the question.
    const QImage shot = grabScreen(m_shell.window());
    QDir().mkpath(QStringLiteral(TESSARY_ARTIFACT_DIR));
    shot.save(QStringLiteral(TESSARY_ARTIFACT_DIR "/ai-answer.png"));
    QQuickItem *bubble = item(QStringLiteral("aiMessageBody-1"));
    QVERIFY(bubble);
    const QPoint inside = bubble->mapToScene(QPointF(bubble->width() - 4, bubble->height() / 2)).toPoint();
    QVERIFY2(sameColour(shot.pixel(inside), QColor(QStringLiteral("#f5f5f5")).rgb(), 4),
        qPrintable(colourName(shot.pixel(inside))));
    const QString conversation = assistant()->property("conversationId").toString();
    QVERIFY(!conversation.isEmpty());
    m_shell.close();

    // As after a restart: a new shell, the history reopens the conversation.
    m_shell.open();
    if (QTest::currentTestFailed())
        return;
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("aiHistory"));
    click(QStringLiteral("aiConversation-") + conversation);
    QTRY_COMPARE(assistant()->property("conversationId").toString(), conversation);
    QTRY_VERIFY(item(QStringLiteral("aiMessageText-1")) != nullptr);
    QCOMPARE(assistant()->property("apiKey").toString(), QStringLiteral("sk-window-test-5150"));
    m_shell.close();
}

QTEST_MAIN(TestAiWindow)
#include "tst_aiwindow.moc"
