// The assistant on the tool host of a real document, against the chat
// service's loopback stand-in: a change that the document's command would
// refuse (a whole-layer replace on an imported layer) waits on no card for
// the user; the refusal is the call's result, which the model reads in its
// next request, and the document stays as it was. A confirmed change that
// starts a background job (a file reprojection) ends with the job: its card
// runs until the job is over and the model reads the job's outcome.

#include "../document/sourcejobfixture.h"
#include "ai/assistant/aiassistant.h"
#include "ai/keys/aikeytasks.h"
#include "chatcompletionsmock.h"
#include "damagedsources.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "wmtsserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <optional>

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
    void startedJobEndsTheCall_data();
    void startedJobEndsTheCall();
    void importedFillEndsWithItsWrite_data();
    void importedFillEndsWithItsWrite();
    void largeLayerCardGetsItsCount();
};

namespace {

// The chat service's loopback stand-in and an assistant in agent mode on a
// tool host of its own document. The key goes to its private file; the
// conversations to `home`.
struct LoopbackAssistant
{
    EnvOverride noBus { "DBUS_SESSION_BUS_ADDRESS", std::nullopt };
    EnvOverride noRuntime { "XDG_RUNTIME_DIR", std::nullopt };
    EnvOverride aiHome;
    WmtsServer server;
    SpatialDocument document;
    SpatialAiToolHost host;
    std::optional<ChatCompletionsMock> chat;
    std::optional<EnvOverride> base;
    // Made once the stand-in's address is set: the assistant reads it when
    // it is made.
    std::optional<AiAssistant> assistant;
    std::optional<QSignalSpy> confirmations;

    explicit LoopbackAssistant(const QString &home)
        : aiHome("TESSARY_AI_HOME", home.toUtf8())
    {
    }

    bool start(const QString &key)
    {
        host.setDocument(&document);
        if (!server.listen())
            return false;
        chat.emplace(server);
        base.emplace("TESSARY_AI_BASE_URL", server.baseUrl().toEncoded());
        assistant.emplace();
        assistant->setApiKey(key);
        if (!AiKeyTasks::waitForDone(60000))
            return false;
        assistant->setToolHost(&host);
        assistant->setAssistantMode(u"agent"_s);
        confirmations.emplace(&*assistant, &AiAssistant::toolConfirmationRequested);
        return true;
    }

    // Waits for the one card of the call and confirms it; false when no card
    // came.
    bool confirmCard()
    {
        if (!QTest::qWaitFor([this] { return !assistant->busy() || assistant->toolConfirmationPending(); }, 30000))
            return false;
        return assistant->toolConfirmationPending() && confirmations->size() == 1
            && assistant->confirmTool(confirmations->first().first().toString());
    }

    // The model answers the user's `text` with one call of `tool`, and with a
    // sentence once it has read the call's result.
    bool ask(const QString &text, const QString &callId, const QString &tool, const QJsonObject &arguments)
    {
        const QString argumentsText = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        chat->enqueue(ChatCompletionsMock::stream(
            ChatCompletionsMock::toolCallStream({ { callId, tool, argumentsText } }, u"好的。"_s)));
        chat->enqueue(ChatCompletionsMock::stream(ChatCompletionsMock::textStream(u"已结束。"_s)));
        return assistant->sendMessage(text);
    }
};

// The countries written to `path` and loaded into `document`: the layer's id.
QString loadedCountries(SpatialDocument &document, const QString &path)
{
    writeCountries(path);
    return loadSource(document, path);
}

QVariantMap lastCard(const AiAssistant &assistant)
{
    QVariantMap card;
    for (const QVariant &message : assistant.messages()) {
        const QVariantList cards = message.toMap().value(u"toolCards"_s).toList();
        if (!cards.isEmpty())
            card = cards.first().toMap();
    }
    return card;
}

// The tool message the model's last request carried for `callId`.
QJsonObject toolAnswer(const ChatCompletionsMock &chat, const QString &callId)
{
    QJsonObject answer;
    for (const QJsonValue &message : chat.lastCall().body.value(u"messages"_s).toArray()) {
        if (message[u"role"_s] == u"tool"_s && message[u"tool_call_id"_s] == callId)
            answer = QJsonDocument::fromJson(message[u"content"_s].toString().toUtf8()).object();
    }
    return answer;
}

} // namespace

void TestAiAssistantHost::refusedChangeIsTheModelsAnswer()
{
    LoopbackAssistant loopback(folder.filePath(u"ai"_s));
    SpatialDocument &document = loopback.document;
    const QString layer = loadedCountries(document, folder.filePath(u"countries.shp"_s));
    QVERIFY(!layer.isEmpty());
    QVERIFY(loopback.start(u"sk-host-test-0001"_s));
    AiAssistant &assistant = *loopback.assistant;
    ChatCompletionsMock &chat = *loopback.chat;
    const quint64 revision = document.revision();
    QVERIFY(loopback.ask(u"把 Japan 改成日本"_s, u"call_replace"_s, u"spatial_replace_attributes"_s,
        QJsonObject { { u"layerId"_s, layer }, { u"key"_s, u"attr:name"_s }, { u"find"_s, u"Japan"_s },
            { u"replacement"_s, u"日本"_s } }));
    QTRY_VERIFY_WITH_TIMEOUT(!assistant.busy() || assistant.toolConfirmationPending(), 30000);
    QVERIFY2(!assistant.toolConfirmationPending(), "the refused change waits on a card for the user");
    QCOMPARE(loopback.confirmations->size(), 0);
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

void TestAiAssistantHost::startedJobEndsTheCall_data()
{
    QTest::addColumn<QString>("sourceKind");
    QTest::addColumn<QString>("state");
    // The job's sentence, up to GDAL's words in brackets where it has them.
    QTest::addColumn<QString>("summary");
    // A source that exists but that no reader takes: the job fails after
    // the card was confirmed, with its own sentence.
    QTest::newRow("failing job") << u"not vector"_s << u"failed"_s
                                 << u"无法读取源文件，请检查文件及配套文件是否完整。"_s;
    // A Shapefile cut short by an interrupted copy opens, and none of its
    // records can be read: the job fails at the first.
    QTest::newRow("cut shapefile")
        << u"cut shapefile"_s << u"failed"_s
        << u"图层“naturalearth_lowres”的第 1 个要素读取失败，源文件可能已损坏或不完整，未生成结果。"_s;
    QTest::newRow("finished job") << u"countries"_s << u"succeeded"_s << QString();
}

void TestAiAssistantHost::startedJobEndsTheCall()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, state);
    QFETCH(QString, summary);
    const bool sourceReadable = sourceKind == u"countries"_s;
    TempFolder files;
    QString source = files.filePath(sourceReadable ? u"countries.shp"_s : u"broken.geojson"_s);
    if (sourceReadable) {
        writeCountries(source);
    } else if (sourceKind == u"cut shapefile"_s) {
        source = copyCountriesShapefile(files.path(), ShapefileCut::To300Bytes);
        QVERIFY(!source.isEmpty());
    } else {
        QFile broken(source);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is no vector file\n");
    }
    const QString destination = files.filePath(u"out.gpkg"_s);

    LoopbackAssistant loopback(folder.filePath(u"ai-job"_s));
    QVERIFY(loopback.start(u"sk-host-test-0002"_s));
    const SpatialDocument &document = loopback.document;
    AiAssistant &assistant = *loopback.assistant;
    ChatCompletionsMock &chat = *loopback.chat;
    QVERIFY(loopback.ask(u"把文件转成 Web 墨卡托"_s, u"call_reproject"_s, u"spatial_reproject_file"_s,
        QJsonObject { { u"path"_s, source }, { u"destination"_s, destination }, { u"format"_s, u"gpkg"_s },
            { u"targetCrs"_s, u"EPSG:3857"_s } }));
    QVERIFY2(loopback.confirmCard(), qPrintable(assistant.error()));

    // The job has only started: the card runs and the model waits.
    QVariantMap card = lastCard(assistant);
    QCOMPARE(card.value(u"state"_s).toString(), u"running"_s);
    QCOMPARE(card.value(u"resultSummary"_s).toString(), u"已在后台开始，正在等待任务结束…"_s);
    QCOMPARE(chat.callCount(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!assistant.busy(), 60000);
    QCOMPARE(assistant.error(), QString());
    const QVariantMap job = document.sourceJob();
    QCOMPARE(job.value(u"busy"_s).toBool(), false);
    QCOMPARE(job.value(u"error"_s).toString().isEmpty(), sourceReadable);
    const QString message = job.value(u"message"_s).toString();
    if (!summary.isEmpty())
        QCOMPARE(message.section(u'（', 0, 0), summary);
    card = lastCard(assistant);
    QCOMPARE(card.value(u"state"_s).toString(), state);
    QCOMPARE(card.value(u"resultSummary"_s).toString(), message);

    // The model reads the job's end, not its start.
    QCOMPARE(chat.callCount(), 2);
    const QJsonObject answer = toolAnswer(chat, u"call_reproject"_s);
    QCOMPARE(answer.value(u"ok"_s), QJsonValue(sourceReadable));
    QCOMPARE(answer.value(u"tool"_s).toString(), u"spatial_reproject_file"_s);
    QCOMPARE(answer.value(u"message"_s).toString(), message);
    QCOMPARE(answer.value(u"error"_s).toString(), job.value(u"error"_s).toString());
    QCOMPARE(answer.value(u"value"_s)[u"pending"_s], QJsonValue(false));
    QCOMPARE(answer.value(u"value"_s)[u"jobId"_s].toString(), job.value(u"id"_s).toString());
    QCOMPARE(QFileInfo::exists(destination), sourceReadable);
    if (sourceReadable) {
        // The file is what the job said it wrote.
        const QByteArray info = runTool(u"ogrinfo"_s, { u"-so"_s, u"-al"_s, destination });
        QVERIFY2(info.contains("Feature Count: 98"), info.constData());
        QVERIFY2(info.contains("Pseudo-Mercator") || info.contains("3857"), info.constData());
    }
}

// A fill of an imported layer runs as a background write: the model reads the
// write's end, with the rows it wrote, once they are committed. A condition
// writes fewer rows than the layer has (the rows the write went through):
// the model hears the rows written, as ogrinfo counts the condition's rows.
void TestAiAssistantHost::importedFillEndsWithItsWrite_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("countSql");
    QTest::addColumn<qint64>("total");
    QTest::newRow("every row") << u"fill-countries.shp"_s << u"spatial_fill_attribute"_s << QString()
                               << u"SELECT COUNT(*) AS n FROM \"fill-countries\""_s << qint64(98);
    QTest::newRow("rows of a condition") << u"fill-points.gpkg"_s << u"spatial_fill_attribute_where"_s
                                         << u"[kind] = 'a'"_s << u"SELECT COUNT(*) AS n FROM points WHERE kind = 'a'"_s
                                         << qint64(6000);
}

void TestAiAssistantHost::importedFillEndsWithItsWrite()
{
    QFETCH(QString, file);
    QFETCH(QString, tool);
    QFETCH(QString, expression);
    QFETCH(QString, countSql);
    QFETCH(qint64, total);
    LoopbackAssistant loopback(
        folder.filePath(u"ai-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    const QString path = folder.filePath(file);
    QString layer;
    if (expression.isEmpty()) {
        layer = loadedCountries(loopback.document, path);
    } else {
        writeManyPoints(path, int(total));
        layer = loadSource(loopback.document, path);
    }
    QVERIFY(!layer.isEmpty());
    const QString written = ogrCount(path, countSql);
    QVERIFY(written.toLongLong() > 0);
    QVERIFY(loopback.start(u"sk-host-test-0003"_s));
    const SpatialDocument &document = loopback.document;
    QJsonObject arguments { { u"layerId"_s, layer }, { u"key"_s, u"attr:name"_s }, { u"value"_s, u"填充"_s } };
    if (!expression.isEmpty())
        arguments.insert(u"expression"_s, expression);
    QVERIFY(loopback.ask(u"把名称填成填充"_s, u"call_fill"_s, tool, arguments));
    QVERIFY2(loopback.confirmCard(), qPrintable(loopback.assistant->error()));
    QCOMPARE(lastCard(*loopback.assistant).value(u"state"_s).toString(), u"running"_s);

    QTRY_VERIFY_WITH_TIMEOUT(!loopback.assistant->busy(), 60000);
    const QVariantMap job = document.sourceJob();
    QCOMPARE(job.value(u"kind"_s).toString(), u"attributes"_s);
    QCOMPARE(job.value(u"error"_s).toString(), QString());
    QCOMPARE(lastCard(*loopback.assistant).value(u"state"_s).toString(), u"succeeded"_s);
    QCOMPARE(lastCard(*loopback.assistant).value(u"resultSummary"_s).toString(), job.value(u"message"_s).toString());
    const QJsonObject answer = toolAnswer(*loopback.chat, u"call_fill"_s);
    QCOMPARE(answer.value(u"ok"_s), QJsonValue(true));
    QCOMPARE(answer.value(u"value"_s)[u"pending"_s], QJsonValue(false));
    QCOMPARE(answer.value(u"value"_s)[u"processed"_s].toInteger(), job.value(u"processed"_s).toLongLong());
    QCOMPARE(answer.value(u"value"_s)[u"total"_s].toInteger(), total);
    QCOMPARE(answer.value(u"value"_s)[u"written"_s].toInteger(-1), written.toLongLong());
    // The revision the model reads is that of the committed write.
    QCOMPARE(answer.value(u"revision"_s).toInteger(), qint64(document.revision()));
}

// A condition on a layer too large to count while the card is built: the
// waiting card gets the number of rows from the host once the background
// count ends, the count ogrinfo gives for the same condition.
void TestAiAssistantHost::largeLayerCardGetsItsCount()
{
    LoopbackAssistant loopback(folder.filePath(u"ai-count"_s));
    const QString points = folder.filePath(u"count-points.gpkg"_s);
    writeManyPoints(points, 6000);
    const QString expected = ogrCount(points, u"SELECT COUNT(*) AS n FROM points WHERE kind = 'a'"_s);
    QVERIFY(!expected.isEmpty());
    const QString layer = loadSource(loopback.document, points);
    QVERIFY(!layer.isEmpty());
    QVERIFY(loopback.start(u"sk-host-test-0004"_s));
    QVERIFY(loopback.ask(u"把 a 类的名称填成甲"_s, u"call_where"_s, u"spatial_fill_attribute_where"_s,
        QJsonObject { { u"layerId"_s, layer }, { u"key"_s, u"attr:name"_s }, { u"expression"_s, u"[kind] = 'a'"_s },
            { u"value"_s, u"甲"_s } }));
    QTRY_VERIFY_WITH_TIMEOUT(loopback.assistant->toolConfirmationPending(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(lastCard(*loopback.assistant).value(u"summary"_s).toString().section(u'\n', -1),
        u"将写入 %1 行，当前不支持撤销。"_s.arg(expected), 60000);
    QCOMPARE(lastCard(*loopback.assistant).value(u"state"_s).toString(), u"awaiting_confirmation"_s);
}

QTEST_MAIN(TestAiAssistantHost)
#include "tst_aiassistanthost.moc"
