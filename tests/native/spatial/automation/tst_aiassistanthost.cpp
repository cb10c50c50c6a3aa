// The assistant on the tool host of a real document, against the chat
// service's loopback stand-in: a change that the document's command would
// refuse (a whole-layer replace on an imported layer) waits on no card for
// the user; the refusal is the call's result, which the model reads in its
// next request, and the document stays as it was.

#include "../document/sourcejobfixture.h"
#include "ai/assistant/aiassistant.h"
#include "ai/keys/aikeytasks.h"
#include "chatcompletionsmock.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "wmtsserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace tessary::ai;
using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace tessary::test;
using namespace Qt::StringLiterals;

class TestAiAssistantHost : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    TempFolder folder;

private slots:
    void initTestCase() { environment.isolate(); }
    void cleanupTestCase() { settleSourceWork(); }
    void refusedChangeIsTheModelsAnswer();
};

void TestAiAssistantHost::refusedChangeIsTheModelsAnswer()
{
    // The key goes to its private file; the conversations to a folder of
    // the test.
    EnvOverride noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvOverride noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    EnvOverride aiHome("TESSARY_AI_HOME", folder.filePath(u"ai"_s).toUtf8());
    WmtsServer server;
    QVERIFY(server.listen());
    ChatCompletionsMock chat(server);
    EnvOverride base("TESSARY_AI_BASE_URL", server.baseUrl().toEncoded());

    SpatialDocument document;
    const QString countries = folder.filePath(u"countries.shp"_s);
    writeCountries(countries);
    const QString layer = loadSource(document, countries);
    QVERIFY(!layer.isEmpty());
    SpatialAiToolHost host;
    host.setDocument(&document);

    AiAssistant assistant;
    assistant.setApiKey(u"sk-host-test-0001"_s);
    QVERIFY(AiKeyTasks::waitForDone(60000));
    assistant.setToolHost(&host);
    assistant.setAssistantMode(u"agent"_s);
    const quint64 revision = document.revision();
    const QString arguments = QString::fromUtf8(QJsonDocument(
        QJsonObject { { u"layerId"_s, layer }, { u"key"_s, u"attr:name"_s }, { u"find"_s, u"Japan"_s },
            { u"replacement"_s, u"日本"_s } }).toJson(QJsonDocument::Compact));
    chat.enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::toolCallStream(
        { { u"call_replace"_s, u"spatial_replace_attributes"_s, arguments } }, u"我来替换。"_s)));
    chat.enqueue(
        ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"该图层来自导入的文件，不能整层替换。"_s)));
    QSignalSpy confirmations(&assistant, &AiAssistant::toolConfirmationRequested);

    QVERIFY(assistant.sendMessage(u"把 Japan 改成日本"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!assistant.busy() || assistant.toolConfirmationPending(), 30000);
    QVERIFY2(!assistant.toolConfirmationPending(), "the refused change waits on a card for the user");
    QCOMPARE(confirmations.size(), 0);
    QCOMPARE(assistant.error(), QString());

    // The model's next request carries the refusal as the call's result.
    QCOMPARE(chat.callCount(), 2);
    QJsonObject answer;
    for (const QJsonValue &message : chat.lastCall().body.value(u"messages"_s).toArray()) {
        if (message[u"role"_s] == u"tool"_s && message[u"tool_call_id"_s] == u"call_replace"_s)
            answer = QJsonDocument::fromJson(message[u"content"_s].toString().toUtf8()).object();
    }
    QCOMPARE(answer.value(u"ok"_s), QJsonValue(false));
    QCOMPARE(answer.value(u"error"_s).toString(), u"source_operation_not_supported"_s);
    QCOMPARE(answer.value(u"tool"_s).toString(), u"spatial_replace_attributes"_s);
    // Its card failed, and nothing changed.
    QVariantMap card;
    for (const QVariant &message : assistant.messages()) {
        const QVariantList cards = message.toMap().value(u"toolCards"_s).toList();
        if (!cards.isEmpty())
            card = cards.first().toMap();
    }
    QCOMPARE(card.value(u"state"_s).toString(), u"failed"_s);
    QCOMPARE(card.value(u"resultSummary"_s).toString(), u"source_operation_not_supported"_s);
    QCOMPARE(document.revision(), revision);
}

QTEST_MAIN(TestAiAssistantHost)
#include "tst_aiassistanthost.moc"
