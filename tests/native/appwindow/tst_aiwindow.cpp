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
    void readingPlaceSurvivesPanelAndTabSwitches();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    QObject *assistant() const { return m_shell.assistant(); }
    void click(const QString &name) { m_shell.click(name); }
    // The row at the top of the AI panel's list and how far into it the
    // view stands.
    QString readingPlace() const;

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

QString TestAiWindow::readingPlace() const
{
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    const qreal top = list->property("contentY").toReal();
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, top));
    QQuickItem *shown = nullptr;
    if (row >= 0)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, shown), Q_ARG(int, row));
    return QStringLiteral("row %1 at %2").arg(row).arg(shown ? qRound(top - shown->y()) : -1);
}

// A conversation read in the middle of a long answer keeps its place while
// the side panel shows "对象属性" for a while, and while another workspace
// tab is in front: both hide the AI panel, and the list came back at its
// first line.
void TestAiWindow::readingPlaceSurvivesPanelAndTabSwitches()
{
    m_shell.open();
    if (QTest::currentTestFailed())
        return;
    assistant()->setProperty("apiKey", QStringLiteral("sk-window-test-place"));
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    QString table = QStringLiteral("| 序号 | 城市名称 | 人口（万） |\n|---|---|---:|\n");
    for (int i = 1; i <= 2000; ++i)
        table += QStringLiteral("| %1 | 城市%1 | %2 |\n").arg(i).arg(i * 7);
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(table)));
    m_shell.ask(QStringLiteral("List the cities"));
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 30000);
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(QStringLiteral("好的。"))));
    m_shell.ask(QStringLiteral("Thanks"));
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 30000);
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 20000);

    // The scroll bar's handle dragged by the pointer to the middle: the view
    // stands inside the table.
    QQuickItem *bar = item(QStringLiteral("aiMessageScrollBar"));
    QVERIFY(bar && bar->isVisible());
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    QVERIFY(thumb);
    const QPoint from = globalCentre(thumb);
    const QPoint to = bar->mapToGlobal(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
    pressAndMove(from, to);
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_VERIFY(!bar->property("pressed").toBool());
    QVERIFY(!list->property("atYEnd").toBool());
    // Once the rows around the view have settled.
    QVERIFY(waitForFrame(m_shell.window()));
    QVERIFY(waitForFrame(m_shell.window()));
    const QString place = readingPlace();
    QVERIFY2(place.startsWith(QStringLiteral("row 1 ")), qPrintable(place));
    QVERIFY2(!place.endsWith(QStringLiteral(" at 0")), qPrintable(place));

    // "对象属性" and back, by their tabs.
    QQuickItem *panel = item(QStringLiteral("spatialAiPanel"));
    click(QStringLiteral("sidePanelTab-properties"));
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(waitForFrame(m_shell.window()));
    click(QStringLiteral("sidePanelTab-ai"));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(waitForFrame(m_shell.window()));
    QVERIFY(waitForFrame(m_shell.window()));
    QCOMPARE(readingPlace(), place);

    // Another workspace tab in front and the map's tab again, by their tabs.
    QObject *files = callQml(m_shell.root(), "newSession", { QStringLiteral("files"), true });
    QVERIFY(files);
    callQml(m_shell.window(), "addSession", { QVariant::fromValue(files), QVariant() });
    click(QStringLiteral("tab-files"));
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(waitForFrame(m_shell.window()));
    click(QStringLiteral("tab-spatial"));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(waitForFrame(m_shell.window()));
    QVERIFY(waitForFrame(m_shell.window()));
    QCOMPARE(readingPlace(), place);
    m_shell.close();
}

QTEST_MAIN(TestAiWindow)
#include "tst_aiwindow.moc"
