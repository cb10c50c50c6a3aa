#include "chatcompletionsmock.h"
#include "programshell.h"
#include "wmtsserver.h"

#include <QDir>
#include <QImage>
#include <QQuickStyle>
#include <QRegularExpression>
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
    void handleDraggedFromTheEndKeepsThePlace_data();
    void handleDraggedFromTheEndKeepsThePlace();

private:
    QQuickItem *item(const QString &name) const { return m_shell.item(name); }
    QObject *assistant() const { return m_shell.assistant(); }
    void click(const QString &name) { m_shell.click(name); }
    // The row at the top of the AI panel's list and how far into it the
    // view stands.
    QString readingPlace() const;
    // What the AI panel's list fails to show, or nothing: a row at the
    // view's top, middle and bottom line, the answers' text wherever a body
    // is in sight, and a view within the list's content.
    QString emptyView() const;
    // A new shell in the same homes, as after a restart, with the AI panel
    // showing `conversation`, opened from 历史会话.
    void reopenFromHistory(const QString &conversation);
    // A new shell with the AI panel showing, its assistant given `key`;
    // false, with the test failed, when anything did not come up.
    bool openAiPanel(const QString &key);
    // `question` asked in the panel, `answer` streamed back, the run ended.
    void askAndWait(const QString &question, const QString &answer);
    // The AI panel's scroll bar handle pressed by the pointer, moved to the
    // bar's middle in steps (each drawn before the next, with
    // `drawEachStep`) and let go.
    void dragHandleToMiddle(bool drawEachStep);
    // An answer of 2,000 table rows, its cities named with `tag`.
    static QString cityTable(const QString &tag = {});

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
    reopenFromHistory(conversation);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(item(QStringLiteral("aiMessageText-1")) != nullptr);
    QCOMPARE(assistant()->property("apiKey").toString(), QStringLiteral("sk-window-test-5150"));
    m_shell.close();
}

QString TestAiWindow::readingPlace() const
{
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    const qreal top = list->property("contentY").toReal();
    int row = -1;
    QMetaObject::invokeMethod(
        list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, top));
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
    if (!openAiPanel(QStringLiteral("sk-window-test-place")))
        return;
    askAndWait(QStringLiteral("List the cities"), cityTable());
    askAndWait(QStringLiteral("Thanks"), QStringLiteral("好的。"));
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 20000);

    // The scroll bar's handle dragged by the pointer to the middle: the view
    // stands inside the table.
    dragHandleToMiddle(false);
    if (QTest::currentTestFailed())
        return;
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

bool TestAiWindow::openAiPanel(const QString &key)
{
    m_shell.open();
    if (QTest::currentTestFailed())
        return false;
    assistant()->setProperty("apiKey", key);
    m_shell.showAiPanel();
    return !QTest::currentTestFailed();
}

void TestAiWindow::askAndWait(const QString &question, const QString &answer)
{
    m_chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(answer)));
    m_shell.ask(question);
    QTRY_VERIFY_WITH_TIMEOUT(!assistant()->property("busy").toBool(), 30000);
}

void TestAiWindow::dragHandleToMiddle(bool drawEachStep)
{
    QQuickItem *bar = item(QStringLiteral("aiMessageScrollBar"));
    QVERIFY(bar && bar->isVisible());
    // The bar counts every row with its own height before it is held: a
    // long answer that just ended is measured on worker threads, and until
    // then the handle's place stands for a shorter list.
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("spatialAiPanel"))->property("rowLengthsKnown").toBool(), 30000);
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    QVERIFY(thumb);
    const QPoint from = globalCentre(thumb);
    const QPoint to = bar->mapToGlobal(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
    if (drawEachStep) {
        pointerTo(from);
        xdo({ QStringLiteral("mousedown"), QStringLiteral("1") });
        QTRY_VERIFY(bar->property("pressed").toBool());
        const int steps = 24;
        for (int i = 1; i <= steps; ++i) {
            pointerTo(from + (to - from) * i / steps);
            QVERIFY(waitForFrame(m_shell.window()));
        }
    } else {
        pressAndMove(from, to);
    }
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QTRY_VERIFY(!bar->property("pressed").toBool());
}

void TestAiWindow::reopenFromHistory(const QString &conversation)
{
    m_shell.close();
    m_shell.open();
    if (QTest::currentTestFailed())
        return;
    m_shell.showAiPanel();
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("aiHistory"));
    click(QStringLiteral("aiConversation-") + conversation);
    QTRY_COMPARE(assistant()->property("conversationId").toString(), conversation);
}

QString TestAiWindow::cityTable(const QString &tag)
{
    QString table = QStringLiteral("| 序号 | 城市名称 | 人口（万） |\n|---|---|---:|\n");
    for (int i = 1; i <= 2000; ++i)
        table += QStringLiteral("| %1 | 城市%2%1 | %3 |\n").arg(i).arg(tag).arg(i * 7);
    return table;
}

QString TestAiWindow::emptyView() const
{
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    const qreal top = list->property("contentY").toReal();
    const qreal origin = list->property("originY").toReal();
    const qreal length = list->property("contentHeight").toReal();
    const qreal height = list->height();
    QStringList missing;
    for (const qreal y : { top + 1, top + height / 2, top + height - 1 }) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(
            list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, y));
        // A line between two rows falls in their spacing.
        if (!row)
            QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(qreal, list->width() / 2),
                Q_ARG(qreal, y + list->property("spacing").toReal()));
        if (!row || !row->isVisible())
            missing.append(QStringLiteral("row at %1").arg(qRound(y - top)));
    }
    // The answers' text within sight: a part of a body in the view that no
    // piece in the scene, with its text, covers shows as an empty bubble.
    qreal blank = 0;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    for (int row = 0; row < list->property("count").toInt(); ++row) {
        QQuickItem *body = item(QStringLiteral("aiMessageText-%1").arg(row));
        if (!body || !body->isVisible() || !body->property("markdown").isValid())
            continue;
        const qreal bodyTop = body->mapToItem(content, QPointF(0, 0)).y();
        const qreal from = qMax(top, bodyTop);
        const qreal to = qMin(top + height, bodyTop + body->height());
        if (to <= from)
            continue;
        qreal shown = 0;
        for (QQuickItem *piece : body->childItems()) {
            if (!piece->objectName().startsWith(QLatin1String("aiMessagePiece-")))
                continue;
            auto *edit = piece->property("edit").value<QQuickItem *>();
            if (!edit || edit->parentItem() != piece || edit->property("length").toInt() == 0)
                continue;
            const qreal pieceTop = bodyTop + piece->y();
            shown += qMax<qreal>(0, qMin(to, pieceTop + piece->height()) - qMax(from, pieceTop));
        }
        blank += qMax<qreal>(0, to - from - shown);
    }
    if (blank > 0.5)
        missing.append(QStringLiteral("text (%1 px)").arg(qRound(blank)));
    if (missing.isEmpty() && top >= origin - 0.5 && top <= origin + qMax<qreal>(0, length - height) + 0.5)
        return QString();
    return QStringLiteral("missing: %1; view top %2, content %3 to %4")
        .arg(missing.join(u','))
        .arg(top)
        .arg(origin)
        .arg(origin + length);
}

// The handle dragged by the pointer from the end of a conversation with two
// 2,000-row tables into the first one, then "对象属性" and back, and another
// workspace tab and back: the view comes back where it was, showing rows.
// After a drag that began at the end, the list came back blank, beyond its
// content, with the handle at the top (a conversation opened from 历史会话),
// or at its first line (one just answered): hidden, every row lost its text
// and height and was made anew as the panel showed again, its text missing
// for a frame. The drag printed "QUnifiedTimer::stopAnimationDriver: driver is
// not running" as the answer's pieces were made slice by slice.
void TestAiWindow::handleDraggedFromTheEndKeepsThePlace_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("opened from the history") << true;
    QTest::newRow("just answered") << false;
}

void TestAiWindow::handleDraggedFromTheEndKeepsThePlace()
{
    QFETCH(bool, reopened);
    if (!openAiPanel(QStringLiteral("sk-window-test-drag")))
        return;
    for (const QString &tag : { QStringLiteral("甲"), QStringLiteral("乙") })
        askAndWait(QStringLiteral("List the cities"), cityTable(tag));
    if (reopened) {
        reopenFromHistory(assistant()->property("conversationId").toString());
        if (QTest::currentTestFailed())
            return;
    }
    QQuickItem *list = item(QStringLiteral("aiMessageList"));
    QVERIFY(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 4, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 20000);
    QVERIFY(waitForFrame(m_shell.window()));

    // Pressed on the handle at the end and moved to the middle in steps the
    // program draws one by one; no animation is stopped out of turn.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("stopAnimationDriver")));
    dragHandleToMiddle(true);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!list->property("atYEnd").toBool());
    QVERIFY(waitForFrame(m_shell.window()));
    QVERIFY(waitForFrame(m_shell.window()));
    QVERIFY2(emptyView().isEmpty(), qPrintable(emptyView()));
    const QString place = readingPlace();
    QVERIFY2(place.startsWith(QStringLiteral("row 1 ")), qPrintable(place));
    QQuickItem *bar = item(QStringLiteral("aiMessageScrollBar"));
    const qreal handle = bar->property("position").toReal();

    // Away and back by two tabs: every frame drawn once the panel shows
    // again shows the place, covered by rows with their text, and the
    // handle stays where it was let go.
    QQuickItem *panel = item(QStringLiteral("spatialAiPanel"));
    const auto awayAndBack = [&](const QString &away, const QString &back) {
        click(away);
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(waitForFrame(m_shell.window()));
        QStringList frames;
        const auto watch = connect(m_shell.window(), &QQuickWindow::afterAnimating, this, [&] {
            if (panel->isVisible())
                frames.append(readingPlace() + QLatin1Char(' ') + emptyView());
        });
        click(back);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(waitForFrame(m_shell.window()));
        QVERIFY(waitForFrame(m_shell.window()));
        disconnect(watch);
        QVERIFY(!frames.isEmpty());
        for (const QString &frame : std::as_const(frames))
            QCOMPARE(frame, place + QLatin1Char(' '));
        QCOMPARE(bar->property("position").toReal(), handle);
    };
    awayAndBack(QStringLiteral("sidePanelTab-properties"), QStringLiteral("sidePanelTab-ai"));
    if (QTest::currentTestFailed())
        return;
    QObject *files = callQml(m_shell.root(), "newSession", { QStringLiteral("files"), true });
    QVERIFY(files);
    callQml(m_shell.window(), "addSession", { QVariant::fromValue(files), QVariant() });
    awayAndBack(QStringLiteral("tab-files"), QStringLiteral("tab-spatial"));
    if (QTest::currentTestFailed())
        return;
    m_shell.close();
}

QTEST_MAIN(TestAiWindow)
#include "tst_aiwindow.moc"
