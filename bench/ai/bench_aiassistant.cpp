// Assistant figures (run by run.sh):
//   streaming   the longest GUI-thread stall while 524,288 characters stream
//               into a conversation of 150 messages (target: at most 16 ms)
//   first text  from the mock's write to the first text in the message model,
//               median and p95 of 41 requests (target: 50 ms)
//   open/save   the store's largest conversation, 160 messages of about
//               8 MiB (targets: 200 ms and 50 ms)
//   history     a page and a search among 2,000 conversations (targets:
//               10 ms and 100 ms)
#include "../common/eventloop.h"
#include "../common/medianmilliseconds.h"
#include "ai/assistant/aiassistant.h"
#include "ai/client/aimodelclientport.h"
#include "ai/store/aiconversationstore.h"
#include "chatcompletionsmock.h"
#include "wmtsserver.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QThread>
#include <cstdio>

using namespace tessary;
using namespace tessary::ai;
using Mock = test::ChatCompletionsMock;

namespace {

// Plays the service from a 1 ms timer: pieces of streamed text, then the end.
class TimedClient : public AiModelClientPort
{
public:
    // The reply goes out in slices of `piece` characters, one per timer tick, with `offset`
    // marking the start of the next slice. The 524,288 characters of streaming() therefore take
    // 256 ticks of 2,048.
    QString text;
    qsizetype piece = 2048;
    qsizetype offset = 0;
    QTimer timer;
    bool active = false;

    TimedClient()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        // Each tick emits at most one slice and returns to the event loop, so the receiver's work
        // on one slice shows up as its own gap. The tick after the last slice ends the reply; an
        // empty text ends on the first tick.
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (offset < text.size()) {
                emit completionChunk(Mock::textDelta(text.mid(offset, piece)));
                offset += piece;
                return;
            }
            // The client is idle again before the closing signals go out. A slot that calls send()
            // from finished() restarts the timer, and stopping it after the signal would cut that
            // new reply short.
            timer.stop();
            active = false;
            emit completionChunk(Mock::finishEvent(QStringLiteral("stop")));
            AiModelResponse response;
            response.httpStatus = 200;
            response.eventStream = true;
            response.doneSeen = true;
            emit finished(response);
        });
    }
    // Ignores the request and rewinds, so every send replays the whole text. Nothing is emitted
    // from inside this call; the first slice needs the event loop to run.
    void send(const QUrl &, const QString &, const QJsonObject &) override
    {
        offset = 0;
        active = true;
        timer.start();
    }
    // Stops silently: no finished() follows a cancelled reply.
    void cancel() override
    {
        timer.stop();
        active = false;
    }
    bool isActive() const override { return active; }
};

// Builds `count` messages, user on even indexes and assistant on odd ones. `contentSize` counts
// only the filler characters after the numbered prefix, and each filler takes 3 bytes in UTF-8.
QVariantList conversation(int count, qsizetype contentSize)
{
    QVariantList messages;
    for (int i = 0; i < count; ++i) {
        messages.append(QVariantMap {
            { QStringLiteral("role"), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("第 %1 条：").arg(i) + QString(contentSize, QChar(u'文')) } });
    }
    return messages;
}

void streaming(AiConversationStore &store)
{
    // One long turn of 150 messages: trimming before the next message only
    // drops whole turns, so all 150 stay open while the reply streams.
    QVariantList open = conversation(150, 200);
    // Starts at 1 so that message 0 stays the only user message. toMap() returns a copy, which is
    // why the changed map is written back.
    for (qsizetype i = 1; i < open.size(); ++i) {
        QVariantMap message = open.at(i).toMap();
        message.insert(QStringLiteral("role"), QStringLiteral("assistant"));
        open[i] = message;
    }
    store.save(QStringLiteral("stream"), open, 0);
    // Declared before the assistant, which holds a pointer to it, so that it is destroyed after
    // the assistant.
    TimedClient client;
    client.text = QString(AiAssistant::kMaxStreamedCharacters, QChar(u'流'));
    AiAssistant assistant(&client, &store, nullptr);
    assistant.setApiKey(QStringLiteral("sk-bench"));
    assistant.openConversation(QStringLiteral("stream"));
    bench::Heartbeat heartbeat;
    // Stays invalid until the run completes, so isValid() doubles as the sign that the handler
    // below has run.
    QElapsedTimer ending;
    double streamingStall = 0;
    // The reply is judged once the queue is drained: the streaming ends there
    // and the closing save begins. That save is queued for the store's
    // worker thread, so the figure is what the GUI thread still spends on it.
    QObject::connect(&assistant, &AiAssistant::runStateChanged, &assistant, [&] {
        if (assistant.runState() == QLatin1String("completed")) {
            streamingStall = heartbeat.stop();
            ending.start();
        }
    });
    // Started before sendMessage() so that the work done inside that call falls within the
    // measured span too.
    heartbeat.start();
    assistant.sendMessage(QStringLiteral("写一篇长文"));
    // Counted before the event loop runs again, so no slice of the reply has arrived yet.
    const qsizetype rows = assistant.messages().size();
    bench::spin([&] { return !assistant.busy(); }, 120000);
    // Covers the case where busy() turns false before the completed state is signalled.
    bench::spin([&] { return ending.isValid(); }, 1000);
    const double closing = ending.nsecsElapsed() / 1e6;
    std::printf("streaming: %lld characters with %lld messages open, longest stall %.2f ms (target 16); "
                "closing save of the reply %.2f ms\n",
        qint64(assistant.messages().last().toMap().value(QStringLiteral("content")).toString().size()), qint64(rows),
        streamingStall, closing);
}

void firstText()
{
    // The mock service gets a thread of its own, so its socket work does not use GUI-thread time.
    // The thread must be running before the first blocking call below, which would otherwise wait
    // forever.
    QThread serverThread;
    serverThread.start();
    // Does nothing itself: functors invoked with it as context run in the thread it was moved to.
    QObject anchor;
    anchor.moveToThread(&serverThread);
    test::WmtsServer *server = nullptr;
    Mock *mock = nullptr;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            // Created inside the server thread so that the Qt objects made here belong to it and
            // get their events there.
            server = new test::WmtsServer;
            server->listen();
            mock = new Mock(*server);
        },
        Qt::BlockingQueuedConnection);
    // Set before the assistant is constructed. With no client passed in, its requests reach the
    // mock through this address.
    qputenv("TESSARY_AI_BASE_URL", server->baseUrl().toEncoded());
    AiConversationStore store;
    AiAssistant assistant(nullptr, &store, nullptr);
    assistant.setApiKey(QStringLiteral("sk-bench"));
    QList<double> delays;
    for (int run = 0; run < 41; ++run) {
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                // The answer is held at the server until released, which keeps building and
                // sending the request out of the measured delay.
                test::WmtsServer::Answer held = Mock::stream(Mock::textStream(QStringLiteral("第一段文字")));
                held.hold = true;
                mock->enqueue(held);
            },
            Qt::BlockingQueuedConnection);
        if (!assistant.newConversation() || !assistant.sendMessage(QStringLiteral("你好")))
            break;
        qsizetype held = 0;
        bench::spin(
            [&] {
                // The count is read in the server's own thread; the blocking call makes it safe to
                // use `held` here afterwards.
                QMetaObject::invokeMethod(
                    &anchor, [&] { held = server->heldCount(); }, Qt::BlockingQueuedConnection);
                return held > 0;
            },
            10000);
        // Timing starts once the request is waiting at the server. The release is queued rather
        // than blocking, so this thread goes straight on to its event loop; the hop to the server
        // thread is part of the figure.
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(
            &anchor, [&] { server->releaseHeld(); }, Qt::QueuedConnection);
        bench::spin(
            [&] { return !assistant.messages().last().toMap().value(QStringLiteral("content")).toString().isEmpty(); },
            10000);
        delays.append(double(clock.nsecsElapsed()) / 1e6);
        // Lets the reply finish, so that the next run starts a new conversation on an idle
        // assistant.
        bench::spin([&] { return !assistant.busy(); }, 10000);
    }
    // The ranks below need sorted values. With 41 samples the median is index 20 and p95 is
    // int(38.95) = 38, the third slowest. value() gives 0 instead of asserting if no run
    // succeeded.
    std::sort(delays.begin(), delays.end());
    std::printf("first text: median %.2f ms, p95 %.2f ms over %lld requests (target 50)\n",
        delays.value(delays.size() / 2), delays.value(int(delays.size() * 0.95)), qint64(delays.size()));
    // The mock was built on the server, so it goes first, and both are deleted in the thread that
    // made them. The blocking call ensures this happens before that thread's event loop is told to
    // quit.
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            delete mock;
            delete server;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    // A QThread must not be destroyed while it is still running.
    serverThread.wait();
}

void openAndSave(AiConversationStore &store)
{
    // 160 messages of about 52 KiB of UTF-8 each: about 8 MiB.
    const QVariantList messages = conversation(AiConversationStore::kMaxMessages, 17500);
    store.save(QStringLiteral("large"), messages, 0);
    // Each save passes the revision returned by the one before it, so the chain has to be kept
    // unbroken; 1 stands for the result of the first save above.
    qint64 revision = 1;
    const double save = bench::medianMilliseconds(11, [&](int) {
        revision
            = store.save(QStringLiteral("large"), messages, revision).value(QStringLiteral("revision")).toLongLong();
    });
    const double open = bench::medianMilliseconds(11, [&](int) { store.load(QStringLiteral("large")); });
    // The size of the messages as compact JSON, worked out here for the printout and not read from
    // the store.
    const qint64 bytes = QJsonDocument(QJsonArray::fromVariantList(messages)).toJson(QJsonDocument::Compact).size();
    std::printf(
        "largest conversation (%lld bytes): open %.2f ms (target 200), save %.2f ms (target 50)\n", bytes, open, save);
}

void history(AiConversationStore &store)
{
    // Filler lengths run from 300 to 349 characters, so the conversations are not all the same
    // size.
    for (int i = 0; i < 2000; ++i)
        store.save(QStringLiteral("h%1").arg(i), conversation(6, 300 + i % 50), 0);
    // The one conversation here with this Latin text. The search below uses lower case, so finding
    // it takes a match that ignores case.
    store.save(QStringLiteral("needle"),
        { QVariantMap { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("Find the RIVER bridge") } } },
        0);
    // Offsets cycle through 0, 30, up to 270, so the 21 runs read ten different pages and not one
    // page over and over.
    const double page = bench::medianMilliseconds(21, [&](int run) { store.query({}, (run % 10) * 30, 30); });
    const double search = bench::medianMilliseconds(21, [&](int) { store.query(QStringLiteral("river"), 0, 30); });
    std::printf(
        "history of 2,001 conversations: page %.2f ms (target 10), search %.2f ms (target 100)\n", page, search);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Qt derives its settings and application data locations from these names, so they are set
    // before the store is constructed.
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    AiConversationStore store;
    streaming(store);
    firstText();
    openAndSave(store);
    // Runs last, so the other figures are taken before its 2,001 conversations are added.
    history(store);
    return 0;
}
