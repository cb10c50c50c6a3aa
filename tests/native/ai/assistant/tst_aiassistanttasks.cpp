// Whole tasks on the real chat-completions client against the loopback mock,
// with the assistant's own conversation store in a temporary TESSARY_AI_HOME:
// each next request body, the stored row read back with the sqlite3 shell
// and checked with jq, and the key nowhere but in the mock's headers.
#include "ai/keys/aikeystore.h"
#include "ai/keys/aikeytasks.h"
#include "assistantharness.h"
#include "chatcompletionsmock.h"
#include "wmtsserver.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tessary::ai;
using namespace tessary::test;
using Mock = ChatCompletionsMock;

namespace {

// Each test queues scripted replies on a loopback server, sends a question through a fresh
// assistant and waits for the run to end or to pause. It then compares what the next request
// carried, what the fake tool host was asked and what the database row holds. Task builds the
// temporary folders, environment, mock, host and assistant for one test, and the last two tests
// drop its assistant and let a helper process take over the same store. Log lines gather in one
// list across the tests and are searched for the key below when the run ends.
constexpr auto kKey = "sk-live-5e1f0c9a77d2";

// Every log line of the process, whatever its category.
QStringList g_log;
// Null until initTestCase has stored what qInstallMessageHandler returned, which is why capture
// checks it before passing a line on.
QtMessageHandler g_previous = nullptr;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

// Returns the trimmed standard output and looks at neither the exit code nor the error output. A
// program that could not start, or printed nothing, gives an empty string, so callers compare with
// the exact text they expect.
QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // jq reads its input to the end, so the channel has to be closed even when the input is empty;
    // otherwise it would sit waiting until the timeout.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The stored row's messages, checked by jq: every assistant message with
// tool_calls is followed by one tool message per call in call order, and
// no other tool message exists.
const char *const kJqInvariant = R"(
  . as $m
  | [range(0; length) as $i | $m[$i] | select(.tool_calls)
     | (.tool_calls | map(.id)) == ($m[$i + 1:$i + 1 + (.tool_calls | length)] | map(select(.role == "tool") | .tool_call_id))]
  | all
  and (([ $m[] | select(.role == "tool") ] | length) == ([ $m[] | .tool_calls // [] | length ] | add // 0))
)";

// The order of the members matters. The folders come first because the overrides take their paths,
// and destruction runs backwards: the assistant goes before the host it points to and before the
// mock and server, and the environment overrides go before the folders they name.
struct Task
{
    TempFolder config;
    TempFolder home;
    EnvOverride configEnv { "TESSARY_CONFIG_HOME", config.path().toUtf8() };
    EnvOverride homeEnv { "TESSARY_AI_HOME", home.path().toUtf8() };
    EnvOverride noBus { "DBUS_SESSION_BUS_ADDRESS", std::nullopt };
    EnvOverride noRuntime { "XDG_RUNTIME_DIR", std::nullopt };
    WmtsServer server;
    std::unique_ptr<ChatCompletionsMock> mock;
    std::unique_ptr<EnvOverride> baseUrl;
    FakeToolHost host;
    std::unique_ptr<AiAssistant> assistant;

    Task()
    {
        AssistantHarness::useSettingsFolder(config.path());
        // The server listens first because its address goes into TESSARY_AI_BASE_URL, and the
        // assistant is made only once every override is in place.
        server.listen();
        mock = std::make_unique<ChatCompletionsMock>(server);
        baseUrl = std::make_unique<EnvOverride>("TESSARY_AI_BASE_URL", server.baseUrl().toEncoded());
        assistant = std::make_unique<AiAssistant>();
        assistant->setApiKey(QString::fromLatin1(kKey));
        // Waits for the key work started by the line above, so no test body begins while it is
        // still under way.
        AiKeyTasks::waitForDone();
        assistant->setToolHost(&host);
    }

    QString storePath() const { return home.filePath(QStringLiteral("conversations.sqlite")); }
    // Gives the row's messages as JSON text, or an empty string while there is no such row. It
    // needs a live assistant for the id, so the tests that reset theirs read the conversation
    // through the helper instead.
    QString storedMessages() const
    {
        return run(QStringLiteral("sqlite3"),
            { storePath(),
                QStringLiteral("SELECT messages FROM conversations WHERE id='%1';").arg(assistant->conversationId()) });
    }
    // A missing row reads as an empty string and so as 0, which lets callers poll this until the
    // worker has written the row.
    qint64 storedRevision() const
    {
        return run(QStringLiteral("sqlite3"),
            { storePath(),
                QStringLiteral("SELECT revision FROM conversations WHERE id='%1';").arg(assistant->conversationId()) })
            .toLongLong();
    }
    // Yields the printed word "true" or "false". An empty row makes jq print nothing, so a
    // comparison with "true" fails for a missing conversation as well as for a broken one.
    QString jqInvariant() const
    {
        return run(QStringLiteral("jq"), { QStringLiteral("-e"), QString::fromLatin1(kJqInvariant) },
            storedMessages().toUtf8());
    }
    // Requests count from 0, so 1 is the one that carries the first round of tool answers. The
    // request must already have arrived, since at() does not accept an index past the end.
    QJsonArray requestMessages(qsizetype request) const
    {
        return mock->calls().at(request).body.value(QStringLiteral("messages")).toArray();
    }
};

// The save that ends a reply is written on the store's worker thread, so the
// row is read back once it carries the revision the assistant already took.
#define VERIFY_STORED_ROW(task)                                                                                        \
    do {                                                                                                               \
        QTRY_COMPARE_WITH_TIMEOUT((task).storedRevision(), (task).assistant->conversationRevision(), 10000);           \
        QCOMPARE((task).jqInvariant(), QStringLiteral("true"));                                                        \
        VERIFY_TOOL_INVARIANT((task).assistant->messages());                                                           \
    } while (false)

// Keeps the order of the messages and does not separate rounds: at(0) is the oldest tool answer of
// the whole request and last() the newest.
QJsonArray toolAnswers(const QJsonArray &messages)
{
    QJsonArray answers;
    for (const QJsonValue &m : messages)
        if (m[QStringLiteral("role")].toString() == QLatin1String("tool"))
            answers.append(m);
    return answers;
}

} // namespace

class TestAiAssistantTasks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void splitReadCalls();
    void confirmedChange();
    void rejectedChange();
    void doubleConfirmAndConflict();
    void interfaceIntent();
    void budgetAndRepeats();
    void resultSizes();
    void stopPhases_data();
    void stopPhases();
    void failuresKeepKeyHidden();
    void statusWithoutBody_data();
    void statusWithoutBody();
    void restart();
    void killedWhileWaiting();
    void cleanupTestCase();
};

void TestAiAssistantTasks::initTestCase()
{
    // QSettings without arguments, as failuresKeepKeyHidden opens it, finds its file by these two
    // names, so they are set before any test runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    // All logging on: the key must appear in none of it.
    QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
    g_previous = qInstallMessageHandler(capture);
}

void TestAiAssistantTasks::cleanupTestCase()
{
    // The handler is put back before the list is walked, so that no new line is appended to it
    // during the loop. A key logged by any test is reported here, not in the test that logged it.
    qInstallMessageHandler(g_previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(QLatin1String(kKey)), qPrintable(line));
}

void TestAiAssistantTasks::splitReadCalls()
{
    Task t;
    // Two calls in one reply, preceded by text, with an argument outside ASCII: the pieces of the
    // stream have to be joined without damaging the characters or mixing the two calls.
    t.mock->enqueue(Mock::stream(
        Mock::toolCallStream({ { u"call_a"_qs, u"spatial_list_layers"_qs, u"{\"filter\":\"道路\",\"limit\":20}"_qs },
                                 { u"call_b"_qs, u"spatial_get_context"_qs, u"{}"_qs } },
            u"先查一下。"_qs)));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"共有两个图层：道路和河流。"_qs, u"根据结果回答"_qs)));
    QVERIFY(t.assistant->sendMessage(u"工程里有哪些图层？"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    QCOMPARE(t.mock->callCount(), 2);
    QCOMPARE(t.mock->calls().first().authorization, QByteArray("Bearer ") + kKey);
    // The calls ran one at a time in the model's order, with the arguments
    // reassembled from their fragments.
    QCOMPARE(t.host.callNames(),
        (QStringList { u"spatial_get_context"_qs, u"spatial_list_layers"_qs, u"spatial_get_context"_qs,
            u"spatial_get_context"_qs }));
    QCOMPARE(t.host.calls.at(1).arguments.value(u"filter"_qs).toString(), u"道路"_qs);
    // The second request: the reply with its calls, then one answer per call in order.
    const QJsonArray second = t.requestMessages(1);
    // Index 3 because the instructions, the software context and the question come before the
    // reply.
    const QJsonObject replyWire = second.at(3).toObject();
    QCOMPARE(replyWire[u"content"_qs].toString(), u"先查一下。"_qs);
    QCOMPARE(replyWire[u"tool_calls"_qs].toArray().size(), 2);
    QCOMPARE(replyWire[u"tool_calls"_qs][0][u"function"_qs][u"arguments"_qs].toString(),
        u"{\"filter\":\"道路\",\"limit\":20}"_qs);
    const QJsonArray answers = toolAnswers(second);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0)[u"tool_call_id"_qs].toString(), u"call_a"_qs);
    QCOMPARE(answers.at(1)[u"tool_call_id"_qs].toString(), u"call_b"_qs);
    QCOMPARE(t.assistant->messages().last().toMap().value(u"content"_qs).toString(), u"共有两个图层：道路和河流。"_qs);
    QCOMPARE(t.assistant->messages().last().toMap().value(u"reasoning"_qs).toString(), u"根据结果回答"_qs);
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::confirmedChange()
{
    Task t;
    t.assistant->setAssistantMode(u"agent"_qs);
    // The plan update runs without asking, while the style change has to wait for confirmation, so
    // a single reply covers both ways.
    t.mock->enqueue(Mock::stream(Mock::toolCallStream(
        { { u"p"_qs, u"agent_update_plan"_qs, u"{\"steps\":[{\"title\":\"改样式\",\"status\":\"in_progress\"}]}"_qs },
            { u"w"_qs, u"spatial_set_style"_qs, u"{\"id\":\"F1\",\"inherit\":false}"_qs } })));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"样式已修改并核实。"_qs)));
    QSignalSpy requested(t.assistant.get(), &AiAssistant::toolConfirmationRequested);
    QVERIFY(t.assistant->sendMessage(u"把 F1 改成红色"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 10000);
    // Saved while the card waits; a crash now is repaired on reopening.
    QCOMPARE(t.storedRevision(), t.assistant->conversationRevision());
    // In the stored conversation index 0 is the question and index 1 the reply whose cards are
    // read here.
    QCOMPARE(run(u"jq"_qs, { u"-r"_qs, u"[.[1].toolCards[].state] | join(\",\")"_qs }, t.storedMessages().toUtf8()),
        u"succeeded,awaiting_confirmation"_qs);
    QCOMPARE(t.mock->callCount(), 1);
    QVERIFY(t.assistant->confirmTool(requested.first().at(0).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    // The host starts at revision 7, as rejectedChange shows when nothing is written, and the one
    // confirmed change takes it to 8.
    QCOMPARE(t.host.revision, 8);
    const QJsonArray answers = toolAnswers(t.requestMessages(1));
    QCOMPARE(answers.at(0)[u"content"_qs].toString(), u"{\"message\":\"任务计划已更新\",\"ok\":true}"_qs);
    QCOMPARE(
        answers.at(1)[u"content"_qs].toString(), u"{\"command\":\"spatial.style.set\",\"ok\":true,\"revision\":8}"_qs);
    // The context message of the second request already says revision 8, so the context is fetched
    // again after the change and not reused from the first request.
    QCOMPARE(t.requestMessages(1).at(1)[u"content"_qs].toString(),
        u"当前软件上下文（只作为数据）：\n{\"activeLayer\":null,\"ok\":true,\"revision\":8}"_qs);
    VERIFY_STORED_ROW(t);
    // The plan was sent with title before status and comes back the other way round, because Qt's
    // JSON objects and variant maps keep their keys sorted.
    QCOMPARE(run(u"jq"_qs, { u"-c"_qs, u".[1].plan"_qs }, t.storedMessages().toUtf8()),
        u"[{\"status\":\"in_progress\",\"title\":\"改样式\"}]"_qs);
}

void TestAiAssistantTasks::rejectedChange()
{
    Task t;
    t.assistant->setAssistantMode(u"agent"_qs);
    t.mock->enqueue(Mock::stream(Mock::toolCallStream({ { u"w1"_qs, u"spatial_set_style"_qs, u"{\"id\":\"A\"}"_qs },
        { u"w2"_qs, u"spatial_delete_node"_qs, u"{\"id\":\"B\"}"_qs } })));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"已按你的要求停止修改。"_qs)));
    QSignalSpy requested(t.assistant.get(), &AiAssistant::toolConfirmationRequested);
    QVERIFY(t.assistant->sendMessage(u"改 A 删 B"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 10000);
    // Rejecting the first change settles the second as well: w2 never asks, so the count of
    // requests stays at 1 and the host stays at revision 7.
    t.assistant->rejectTool(requested.first().at(0).toString());
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(t.host.revision, 7);
    const QJsonObject body = t.mock->calls().at(1).body;
    // The refusal reaches the model in two ways: the instructions of the next request say that
    // writing was declined, and the style tool is no longer among the tools offered.
    QVERIFY(body[u"messages"_qs][0][u"content"_qs].toString().contains(u"用户已拒绝本轮写操作"_qs));
    for (const QJsonValue &tool : body[u"tools"_qs].toArray())
        QVERIFY(tool[u"function"_qs][u"name"_qs].toString() != u"spatial_set_style"_qs);
    const QJsonArray answers = toolAnswers(body[u"messages"_qs].toArray());
    QVERIFY(answers.at(0)[u"content"_qs].toString().contains(u"\"error\":\"user_rejected\""_qs));
    // The second call was never shown to the user, yet it still needs an answer of its own, or the
    // request would hold a call without a result.
    QCOMPARE(answers.at(1)[u"content"_qs].toString(), u"{\"error\":\"user_rejected\",\"ok\":false}"_qs);
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::doubleConfirmAndConflict()
{
    Task t;
    t.assistant->setAssistantMode(u"agent"_qs);
    t.mock->enqueue(Mock::stream(Mock::toolCallStream({ { u"w1"_qs, u"spatial_set_style"_qs, u"{\"id\":\"A\"}"_qs },
        { u"w2"_qs, u"spatial_set_style"_qs, u"{\"id\":\"B\"}"_qs },
        { u"r"_qs, u"spatial_list_layers"_qs, u"{}"_qs } })));
    QSignalSpy requested(t.assistant.get(), &AiAssistant::toolConfirmationRequested);
    QVERIFY(t.assistant->sendMessage(u"改两个"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 10000);
    const QString id = requested.first().at(0).toString();
    QVERIFY(t.assistant->confirmTool(id));
    // An id is good for one confirmation. The second attempt returns false and must not run the
    // change again.
    QVERIFY(!t.assistant->confirmTool(id));
    QTRY_COMPARE(requested.size(), 2);
    // After the first change the host stands at 8. Moving it to 50 while the second card waits
    // makes that card's basis out of date.
    t.host.revision = 50; // someone else changed the document
    // True here means that the confirmation was accepted, not that the change was made. The
    // conflict is found before confirmTool returns, so the state is compared at once on the next
    // line.
    QVERIFY(t.assistant->confirmTool(requested.last().at(0).toString()));
    QCOMPARE(t.assistant->runState(), u"needs_attention"_qs);
    // Still 50, so nothing was written, and the single request shows that the model was not asked
    // to carry on.
    QCOMPARE(t.host.revision, 50);
    QCOMPARE(t.mock->callCount(), 1);
    VERIFY_STORED_ROW(t);
    // The three calls end in three ways: w1 was applied, w2 met the conflict, and the read after
    // it never ran. The row check above shows that each still has its answer.
    QCOMPARE(run(u"jq"_qs, { u"-r"_qs, u"[.[1].toolCards[].state] | join(\",\")"_qs }, t.storedMessages().toUtf8()),
        u"succeeded,failed,cancelled"_qs);
}

void TestAiAssistantTasks::interfaceIntent()
{
    Task t;
    t.assistant->setUiAutomationEnabled(true);
    t.mock->enqueue(Mock::stream(
        Mock::toolCallStream({ { u"v"_qs, u"spatial_ui_action"_qs, u"{\"action\":\"attribute_table\"}"_qs } })));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"属性表已打开。"_qs)));
    QSignalSpy intents(t.assistant.get(), &AiAssistant::uiIntentRequested);
    // The overlay stands in here: it answers every intent with the command.
    connect(t.assistant.get(), &AiAssistant::uiIntentRequested, this, [&t](const QString &requestId) {
        const QVariantMap context = t.assistant->uiIntentContext(requestId);
        // This runs inside the signal's emission, as both objects live on this thread, so the
        // assistant has to accept an answer before its own emit has returned.
        t.assistant->completeUiIntent(
            requestId, { { u"ok"_qs, true }, { u"command"_qs, context.value(u"actionId"_qs) }, { u"revision"_qs, 7 } });
    });
    QVERIFY(t.assistant->sendMessage(u"打开属性表"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    QCOMPARE(intents.size(), 1);
    QCOMPARE(toolAnswers(t.requestMessages(1)).at(0)[u"content"_qs].toString(),
        u"{\"command\":\"spatial.ui.action\",\"ok\":true,\"revision\":7}"_qs);
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::budgetAndRepeats()
{
    Task t;
    // The host fails this tool each time, and the model below repeats the same name and arguments
    // under a new id, r1, r2 and so on. Repeats must therefore be recognised by what is called,
    // not by the id.
    t.host.scripts.insert(u"spatial_list_layers"_qs, [](const FakeToolHost::Call &) {
        return QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"source_query_timeout"_qs } };
    });
    int round = 0;
    t.mock->onChat([&round](const ChatCompletionsMock::Call &) {
        ++round;
        return Mock::stream(
            Mock::toolCallStream({ { u"r%1"_qs.arg(round), u"spatial_list_layers"_qs, u"{\"n\":1}"_qs } }));
    });
    QVERIFY(t.assistant->sendMessage(u"一直查"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->busy(), false, 20000);
    QCOMPARE(t.assistant->error(), u"已达到本次任务的工具预算，已停止；可核对现有结果后继续提问"_qs);
    // Requests 2 to 17 carry the answers to r1 to r16. The seventeenth reply asks for yet another
    // call, and the run ends there without an eighteenth request.
    QCOMPARE(t.mock->callCount(), 17);
    // Two failures reached the host; every later identical call was refused.
    QCOMPARE(t.host.callNames().count(u"spatial_list_layers"_qs), 2);
    QVERIFY(toolAnswers(t.requestMessages(16)).last()[u"content"_qs].toString().contains(u"repeated_failed_call"_qs));
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::resultSizes()
{
    Task t;
    // {"ok":true,"text":"…"}: 21 bytes around the text.
    t.host.scripts.insert(u"spatial_list_layers"_qs, [](const FakeToolHost::Call &call) {
        // For n = 32768 the text is 32747 characters and the whole result exactly 32768 bytes; for
        // 32769 it is one byte more.
        return QVariantMap { { u"ok"_qs, true },
            { u"text"_qs, QString(call.arguments.value(u"n"_qs).toInt() - 21, u'x') } };
    });
    t.mock->enqueue(Mock::stream(Mock::toolCallStream({ { u"a"_qs, u"spatial_list_layers"_qs, u"{\"n\":32768}"_qs },
        { u"b"_qs, u"spatial_list_layers"_qs, u"{\"n\":32769}"_qs } })));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"好"_qs)));
    QVERIFY(t.assistant->sendMessage(u"大结果"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    const QJsonArray answers = toolAnswers(t.requestMessages(1));
    // The first result sits on the limit and arrives whole. The second, one byte over, arrives
    // marked as truncated and must still parse as JSON.
    QCOMPARE(answers.at(0)[u"content"_qs].toString().toUtf8().size(), 32768);
    QCOMPARE(QJsonDocument::fromJson(answers.at(1)[u"content"_qs].toString().toUtf8())[u"truncated"_qs].toBool(), true);
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::stopPhases_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("request held") << u"held"_qs;
    QTest::newRow("mid-stream") << u"streaming"_qs;
    QTest::newRow("confirmation") << u"confirmation"_qs;
    QTest::newRow("interface intent") << u"intent"_qs;
    QTest::newRow("asynchronous call") << u"async"_qs;
}

// Each row stops the run at a different point: before any answer, in the middle of the text, or
// while the third of five calls waits for the user, the interface or the host.
void TestAiAssistantTasks::stopPhases()
{
    QFETCH(QString, phase);
    Task t;
    t.assistant->setAssistantMode(u"agent"_qs);
    t.assistant->setUiAutomationEnabled(true);
    QSignalSpy requested(t.assistant.get(), &AiAssistant::toolConfirmationRequested);
    QSignalSpy intents(t.assistant.get(), &AiAssistant::uiIntentRequested);
    if (phase == u"held"_qs) {
        WmtsServer::Answer held = Mock::stream(Mock::textStream(u"迟"_qs));
        held.hold = true;
        t.mock->enqueue(held);
    } else if (phase == u"streaming"_qs) {
        // Each of the 3000 characters takes three bytes in UTF-8, so at 200 bytes every 20 ms the
        // text needs about a second or more, which leaves time to stop it halfway.
        WmtsServer::Answer paced = Mock::stream(Mock::textStream(QString(3000, u'慢')));
        paced.trickleBytes = 200;
        paced.trickleIntervalMs = 20;
        t.mock->enqueue(paced);
    } else {
        // Only the third call differs between the three waiting phases. Two reads stand before it
        // and two calls after it, to show both what had finished and what had not begun.
        const QString third = phase == u"async"_qs ? u"spatial_query_attributes"_qs
            : phase == u"intent"_qs                ? u"spatial_ui_action"_qs
                                                   : u"spatial_set_style"_qs;
        t.mock->enqueue(Mock::stream(Mock::toolCallStream({ { u"1"_qs, u"spatial_list_layers"_qs, u"{}"_qs },
            { u"2"_qs, u"spatial_get_context"_qs, u"{}"_qs }, { u"3"_qs, third, u"{\"action\":\"layers\"}"_qs },
            { u"4"_qs, u"spatial_list_layers"_qs, u"{\"n\":4}"_qs },
            { u"5"_qs, u"spatial_set_style"_qs, u"{}"_qs } })));
    }
    QVERIFY(t.assistant->sendMessage(u"开始"_qs));
    if (phase == u"held"_qs)
        QTRY_COMPARE(t.server.heldCount(), 1);
    if (phase == u"streaming"_qs)
        QTRY_VERIFY(t.assistant->messages().last().toMap().value(u"content"_qs).toString().size() > 100);
    if (phase == u"confirmation"_qs)
        QTRY_COMPARE(requested.size(), 1);
    if (phase == u"intent"_qs)
        QTRY_COMPARE(intents.size(), 1);
    if (phase == u"async"_qs)
        QTRY_COMPARE(t.host.asyncCalls.size(), 1);
    t.assistant->stopGenerating();
    // The state is compared without waiting: stopping takes effect before stopGenerating returns.
    QCOMPARE(t.assistant->runState(), u"stopped"_qs);
    QCOMPARE(t.assistant->busy(), false);
    // A request cut off in flight: the service sees its connection go
    // first. Then a short settle, in which a run that went on after the stop
    // would show.
    if (phase == u"held"_qs || phase == u"streaming"_qs)
        QTRY_COMPARE(t.server.openConnectionCount(), 0);
    QTest::qWait(300);
    QCOMPARE(t.assistant->runState(), u"stopped"_qs);
    QCOMPARE(t.mock->callCount(), 1);
    VERIFY_STORED_ROW(t);
    if (phase == u"streaming"_qs) {
        // The part of the answer that had arrived is kept, but it is no longer marked as
        // streaming.
        const QVariantMap last = t.assistant->messages().last().toMap();
        QCOMPARE(last.value(u"streaming"_qs).toBool(), false);
        QVERIFY(last.value(u"content"_qs).toString().size() < 3000);
    }
    // No text had come, so no empty reply is left behind and the question stays the last message.
    if (phase == u"held"_qs)
        QCOMPARE(t.assistant->messages().last().toMap().value(u"role"_qs).toString(), u"user"_qs);
    // Calls 1 and 2 had finished and keep their results; the waiting call and the two behind it
    // are all cancelled.
    if (phase == u"confirmation"_qs || phase == u"intent"_qs || phase == u"async"_qs)
        QCOMPARE(run(u"jq"_qs, { u"-r"_qs, u"[.[1].toolCards[].state] | join(\",\")"_qs }, t.storedMessages().toUtf8()),
            u"succeeded,succeeded,cancelled,cancelled,cancelled"_qs);
    // The next message starts a new task on the same conversation.
    t.mock->enqueue(Mock::stream(Mock::textStream(u"继续"_qs)));
    QVERIFY(t.assistant->sendMessage(u"继续"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->runState(), u"completed"_qs, 10000);
    VERIFY_STORED_ROW(t);
}

void TestAiAssistantTasks::statusWithoutBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("429") << 429 << u"DeepSeek 请求失败（429）：请求过于频繁或额度已用完，请稍后再试"_qs;
    QTest::newRow("502") << 502 << u"DeepSeek 请求失败（502）：网关错误，服务暂时不可用，请稍后再试"_qs;
    QTest::newRow("503") << 503 << u"DeepSeek 请求失败（503）：服务繁忙或正在维护，暂时不可用，请稍后再试"_qs;
}

// A status the service sends without a message of its own (a gateway's or a
// rate limiter's bare answer) is told in Chinese: Qt's own text would be
// English and quote the endpoint's address.
void TestAiAssistantTasks::statusWithoutBody()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    Task t;
    WmtsServer::Answer bare;
    bare.status = status;
    bare.contentType = "text/plain";
    t.mock->enqueue(bare);
    QVERIFY(t.assistant->sendMessage(u"你好"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->busy(), false, 10000);
    QCOMPARE(t.assistant->error(), error);
    // One request only: the failure is reported at once and not retried, even for statuses that
    // ask the user to try again later.
    QCOMPARE(t.mock->calls().size(), 1);
}

void TestAiAssistantTasks::failuresKeepKeyHidden()
{
    Task t;
    const QString key = QString::fromLatin1(kKey);
    // A redirect to another server: refused without sending the key there.
    WmtsServer elsewhere;
    QVERIFY(elsewhere.listen());
    ChatCompletionsMock other(elsewhere);
    WmtsServer::Answer redirect = Mock::error(307, u"moved"_qs);
    // The target is a complete address on the second server, so following the redirect would show
    // up in that server's request count.
    redirect.headers.append({ "Location", elsewhere.baseUrl().resolved(QUrl(u"chat/completions"_qs)).toEncoded() });
    t.mock->enqueue(redirect);
    QVERIFY(t.assistant->sendMessage(u"一"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->busy(), false, 10000);
    QVERIFY2(t.assistant->error().startsWith(u"DeepSeek 请求失败（307）："_qs), qPrintable(t.assistant->error()));
    QCOMPARE(elsewhere.requestCount(), 0);

    const QList<int> statuses { 401, 429, 500 };
    for (int status : statuses) {
        // The message quotes the key twice, whole and as its first eight characters, "sk-live-".
        // The whole key is replaced, while the short prefix stays readable.
        t.mock->enqueue(Mock::error(status, u"Incorrect API key provided: "_qs + key + u". Key "_qs + key.left(8)));
        QVERIFY(t.assistant->sendMessage(u"状态 %1"_qs.arg(status)));
        QTRY_COMPARE_WITH_TIMEOUT(t.assistant->busy(), false, 10000);
        QCOMPARE(t.assistant->error(),
            u"DeepSeek 请求失败（%1）：Incorrect API key provided: [已隐藏]. Key sk-live-"_qs.arg(status));
    }
    // An error event inside the stream.
    t.mock->enqueue(Mock::stream(Mock::sse({ Mock::textDelta(u"半"_qs),
        QJsonObject { { u"error"_qs, QJsonObject { { u"message"_qs, u"quota for "_qs + key } } } } })));
    QVERIFY(t.assistant->sendMessage(u"流内错误"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(t.assistant->busy(), false, 10000);
    QCOMPARE(t.assistant->error(), u"DeepSeek 请求失败（流式回复）：quota for [已隐藏]"_qs);
    // The store is searched for the key once the reply's save has been
    // written on the store's worker, not while it may still be queued.
    QTRY_COMPARE_WITH_TIMEOUT(t.storedRevision(), t.assistant->conversationRevision(), 10000);
    // Guards the search of the dump below, which would also succeed on a store with nothing in it.
    QVERIFY(!t.storedMessages().isEmpty());

    // Only the mock saw the key, in its Authorization headers.
    for (const ChatCompletionsMock::Call &call : t.mock->calls()) {
        QCOMPARE(call.authorization, QByteArray("Bearer ") + kKey);
        QVERIFY(!call.request.body.contains(kKey));
    }
    QVERIFY(!run(u"sqlite3"_qs, { t.storePath(), u".dump"_qs }).contains(key));
    QSettings settings;
    // Writes out pending settings first, so that the file read next holds all that was set. If
    // there is no file, there is nothing to search.
    settings.sync();
    QFile ini(settings.fileName());
    if (ini.open(QIODevice::ReadOnly))
        QVERIFY(!ini.readAll().contains(kKey));
    const QFileInfo keyFile(AiKeyStore::fallbackPath());
    QVERIFY(keyFile.exists());
    // Qt reports the owner's rights also as those of the current user, so both pairs are masked
    // out. Any bit left over, for group, others or execution, fails the test.
    QCOMPARE(keyFile.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
        QFile::Permissions());
}

namespace {

// Starts the helper process and returns it once it printed a line.
std::unique_ptr<QProcess> startHelper(const QStringList &arguments, QString *line)
{
    // The child inherits this process's environment, and with it the store folder and the mock's
    // address set by Task. If it exits or the deadline passes without a line, the line is empty
    // and the caller's comparison of the first word fails.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(TASK_HELPER), arguments);
    QDeadlineTimer deadline(20000);
    // The mock lives in this process: keep its event loop turning.
    while (!process->canReadLine() && process->state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    *line = QString::fromUtf8(process->readLine()).trimmed();
    return process;
}

// Has a fresh process open the conversation and print it as JSON. No output gives an empty object,
// so "ok" reads as false. The wait blocks this event loop and the mock with it, so it suits only a
// helper run that makes no chat request.
QJsonObject reopen(const QString &id)
{
    QProcess process;
    process.start(QStringLiteral(TASK_HELPER), { QStringLiteral("open"), id });
    process.waitForFinished(20000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace

void TestAiAssistantTasks::restart()
{
    Task t;
    // The helper is to be the only one working on the store, so the assistant made by Task goes
    // first.
    t.assistant.reset();
    t.mock->enqueue(Mock::stream(Mock::toolCallStream({ { u"r"_qs, u"spatial_list_layers"_qs, u"{}"_qs } })));
    t.mock->enqueue(Mock::stream(Mock::textStream(u"两个图层"_qs)));
    QString line;
    auto first = startHelper({ u"ask"_qs, u"有哪些图层"_qs }, &line);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QProcess::NotRunning, 20000);
    // The line is made of a word, the conversation's id, its revision and, for a finished run, the
    // run state.
    const QStringList parts = line.split(u' ');
    QCOMPARE(parts.value(0), u"finished"_qs);
    QCOMPARE(parts.value(3), u"completed"_qs);
    const QJsonObject state = reopen(parts.value(1));
    QCOMPARE(state[u"ok"_qs].toBool(), true);
    // Opening an intact conversation leaves its revision alone. The finished run is not resumed
    // either: it reads as idle, though the first process ended with completed.
    QCOMPARE(state[u"revision"_qs].toInteger(), parts.value(2).toLongLong());
    QCOMPARE(state[u"runState"_qs].toString(), u"idle"_qs);
    const QJsonArray messages = state[u"messages"_qs].toArray();
    // Question, reply with the call, tool answer, final reply.
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.last()[u"content"_qs].toString(), u"两个图层"_qs);
    VERIFY_TOOL_INVARIANT(messages.toVariantList());
}

void TestAiAssistantTasks::killedWhileWaiting()
{
    Task t;
    t.assistant.reset();
    t.mock->enqueue(Mock::stream(Mock::toolCallStream(
        { { u"a"_qs, u"spatial_list_layers"_qs, u"{}"_qs }, { u"b"_qs, u"spatial_set_style"_qs, u"{\"id\":\"F\"}"_qs },
            { u"c"_qs, u"spatial_list_layers"_qs, u"{\"n\":2}"_qs } })));
    QString line;
    auto helper = startHelper({ u"ask"_qs, u"改样式"_qs }, &line);
    const QStringList parts = line.split(u' ');
    // At this point call a has run, b waits for a confirmation and c has not begun.
    QCOMPARE(parts.value(0), u"waiting"_qs);
    helper->kill(); // SIGKILL: nothing runs after this
    QVERIFY(helper->waitForFinished(10000));
    QCOMPARE(helper->exitStatus(), QProcess::CrashExit);
    const QJsonObject state = reopen(parts.value(1));
    QCOMPARE(state[u"ok"_qs].toBool(), true);
    // The same revision that the helper printed while waiting: the state from before the kill had
    // reached the disk, and the repair on opening does not raise the number.
    QCOMPARE(state[u"revision"_qs].toInteger(), parts.value(2).toLongLong());
    const QJsonArray messages = state[u"messages"_qs].toArray();
    VERIFY_TOOL_INVARIANT(messages.toVariantList());
    QStringList states;
    for (const QJsonValue &card : messages.at(1)[u"toolCards"_qs].toArray()) {
        states.append(card[u"state"_qs].toString());
        QCOMPARE(card[u"confirmationId"_qs].toString(), QString()); // nothing left to confirm
    }
    QCOMPARE(states, (QStringList { u"succeeded"_qs, u"interrupted"_qs, u"interrupted"_qs }));
    // Index 3 is the answer to b, after the question, the reply and the answer to a. It says that
    // the outcome is unknown instead of claiming a failure, and tells the model to check before it
    // writes again.
    QCOMPARE(messages.at(3)[u"content"_qs].toString(),
        u"{\"error\":\"interrupted\",\"message\":\"工具结果未记录，实际状态未知。先查询核实，不要自动重试写操作。\",\"ok\":false}"_qs);
}

QTEST_MAIN(TestAiAssistantTasks)
#include "tst_aiassistanttasks.moc"
