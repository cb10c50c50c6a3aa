#pragma once

#include "ai/assistant/aiassistant.h"
#include "ai/client/aimodelclientport.h"
#include "ai/keys/aikeytasks.h"
#include "ai/store/aiconversationstore.h"
#include "faketoolhost.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <memory>
#include <optional>

// A model client that keeps what the assistant sends and lets the test play
// the service's side: chunks, then the end record.
class FakeModelClient : public tessary::ai::AiModelClientPort
{
    Q_OBJECT
public:
    struct Sent
    {
        QUrl endpoint;
        QString apiKey;
        QJsonObject body;
    };
    QList<Sent> sent;
    int cancelCount = 0;
    bool active = false;

    void send(const QUrl &endpoint, const QString &apiKey, const QJsonObject &body) override
    {
        sent.append({ endpoint, apiKey, body });
        active = true;
    }
    void cancel() override
    {
        ++cancelCount;
        active = false;
    }
    bool isActive() const override { return active; }

    void chunk(const QJsonObject &object) { emit completionChunk(object); }
    void finish(const tessary::ai::AiModelResponse &response = ok())
    {
        active = false;
        emit finished(response);
    }
    static tessary::ai::AiModelResponse ok()
    {
        tessary::ai::AiModelResponse response;
        response.httpStatus = 200;
        response.eventStream = true;
        response.doneSeen = true;
        return response;
    }
    QJsonArray lastMessages() const { return sent.last().body.value(QStringLiteral("messages")).toArray(); }
};

// Settings, key file and conversation store in temporary folders, and no
// session bus, so that the key goes to the private file; one assistant over
// a fake client, the real store and (optionally) a fake tool host.
struct AssistantHarness
{
    tessary::test::TempFolder config;
    tessary::test::TempFolder home;
    tessary::test::EnvOverride configEnv { "TESSARY_CONFIG_HOME", config.path().toUtf8() };
    tessary::test::EnvOverride homeEnv { "TESSARY_AI_HOME", home.path().toUtf8() };
    tessary::test::EnvOverride noBus { "DBUS_SESSION_BUS_ADDRESS", std::nullopt };
    tessary::test::EnvOverride noRuntime { "XDG_RUNTIME_DIR", std::nullopt };
    FakeModelClient client;
    std::unique_ptr<tessary::ai::AiConversationStore> store;
    FakeToolHost host;
    std::unique_ptr<tessary::ai::AiAssistant> assistant;

    explicit AssistantHarness(bool attachHost = true, const QString &key = QStringLiteral("sk-harness-1234"))
    {
        useSettingsFolder(config.path());
        store = std::make_unique<tessary::ai::AiConversationStore>(home.path());
        assistant = std::make_unique<tessary::ai::AiAssistant>(&client, store.get(), nullptr);
        if (!key.isEmpty())
            assistant->setApiKey(key);
        // The key is kept on the key store's thread: in its file before the
        // test goes on, and before the folders go.
        tessary::ai::AiKeyTasks::waitForDone();
        if (attachHost)
            assistant->setToolHost(&host);
    }
    ~AssistantHarness()
    {
        assistant.reset();
        tessary::ai::AiKeyTasks::waitForDone();
    }

    static void useSettingsFolder(const QString &folder)
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }

    QVariantMap last() const { return assistant->messages().last().toMap(); }
    QVariantList cards() const
    {
        for (qsizetype i = assistant->messages().size() - 1; i >= 0; --i) {
            const QVariantMap message = assistant->messages().at(i).toMap();
            if (message.contains(QStringLiteral("toolCards")))
                return message.value(QStringLiteral("toolCards")).toList();
        }
        return {};
    }
    QVariantMap card(int index) const { return cards().value(index).toMap(); }
};

// Every assistant message with "tool_calls" is followed by exactly one tool
// message per call, in call order; no tool message stands anywhere else.
inline QString toolMessageInvariant(const QVariantList &messages)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QVariantMap message = messages.at(i).toMap();
        const QString role = message.value(QStringLiteral("role")).toString();
        if (role == QLatin1String("tool"))
            return QStringLiteral("stray tool message at %1").arg(i);
        const QVariantList calls = message.value(QStringLiteral("tool_calls")).toList();
        for (qsizetype c = 0; c < calls.size(); ++c) {
            const QVariantMap answer = messages.value(i + 1 + c).toMap();
            if (answer.value(QStringLiteral("role")).toString() != QLatin1String("tool")
                || answer.value(QStringLiteral("tool_call_id")) != calls.at(c).toMap().value(QStringLiteral("id")))
                return QStringLiteral("call %1 of message %2 has no tool message in its place").arg(c).arg(i);
        }
        i += calls.size();
    }
    return {};
}

#define VERIFY_TOOL_INVARIANT(messages)                                                                                \
    do {                                                                                                               \
        const QString problem_ = toolMessageInvariant(messages);                                                       \
        QVERIFY2(problem_.isEmpty(), qPrintable(problem_));                                                            \
    } while (false)
