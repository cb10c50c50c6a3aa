// A separate process for the restart tests: "ask <text>" runs one task of
// the assistant against the chat mock named by TESSARY_AI_BASE_URL, with the
// conversation store of TESSARY_AI_HOME, prints "waiting <id> <revision>"
// when a change waits for confirmation (and waits to be killed), or
// "finished <id> <revision> <runState>" when the task ended. "open <id>"
// reopens a stored conversation and prints it as JSON.
#include "ai/assistant/aiassistant.h"
#include "faketoolhost.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

using namespace tessary::ai;

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    FakeToolHost host;
    AiAssistant assistant;
    assistant.setToolHost(&host);
    if (arguments.at(1) == QLatin1String("open")) {
        const bool opened = assistant.openConversation(arguments.at(2));
        const QJsonObject state { { QStringLiteral("ok"), opened }, { QStringLiteral("error"), assistant.error() },
            { QStringLiteral("revision"), assistant.conversationRevision() },
            { QStringLiteral("runState"), assistant.runState() },
            { QStringLiteral("messages"), QJsonArray::fromVariantList(assistant.messages()) } };
        say(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
        return opened ? 0 : 1;
    }
    assistant.setAssistantMode(QStringLiteral("agent"));
    assistant.setApiKey(QStringLiteral("sk-helper-0001"));
    QObject::connect(&assistant, &AiAssistant::toolConfirmationRequested, &app, [&assistant] {
        say(QStringLiteral("waiting %1 %2").arg(assistant.conversationId()).arg(assistant.conversationRevision()));
    });
    QObject::connect(&assistant, &AiAssistant::busyChanged, &app, [&assistant, &app] {
        if (assistant.busy())
            return;
        // After the save that follows the end of the task.
        QTimer::singleShot(0, &app, [&assistant, &app] {
            say(QStringLiteral("finished %1 %2 %3")
                    .arg(assistant.conversationId())
                    .arg(assistant.conversationRevision())
                    .arg(assistant.runState()));
            app.quit();
        });
    });
    if (!assistant.sendMessage(arguments.at(2))) {
        say(QStringLiteral("refused ") + assistant.error());
        return 1;
    }
    return app.exec();
}
