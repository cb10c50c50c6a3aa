// The way the program ends after it showed a map: the window closes, the
// event loop returns, the canvases are destroyed with the scene and then the
// application object tears Qt down, with tile requests still on the wire.
// Each close runs in a child process (this executable with --close-child)
// against the loopback tile server; every one must exit with 0.
//
// A host without an event loop of its own (the QML test runner) never sees
// aboutToQuit: there the application object's destructor is the end, and the
// tile network must be joined before it tears down host lookups and TLS
// (--host-child). tests/qml/exit-loop.sh repeats such exits with real
// lookups, many times, for the benchmark runner.

#include "maps/canvas/mapcanvas.h"
#include "maps/tiles/maptilestore.h"
#include "watchedchild.h"
#include "wmtsserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

constexpr int kCloses = 20;
constexpr int kCanvases = 3;
constexpr const char *kChildFlag = "--close-child";
constexpr const char *kHostChildFlag = "--host-child";
constexpr int kHostExits = 5;
// How long a child may take to start and ask for its first tiles: a stuck
// child only, never a slow start on a loaded machine, and inside the
// parent's watch of each run.
constexpr int kChildStartMs = 45000;
constexpr int kChildWatchMs = 60000;

// Answers come after a short delay, so that at the end some requests are on
// the wire, some answers are on their way back and further tiles wait for a
// free slot.
MapTileStore::Options delayedStoreOptions(tessary::test::WmtsServer &server)
{
    server.setScript([](const tessary::test::WmtsServer::Request &) {
        tessary::test::WmtsServer::Answer answer = tessary::test::WmtsServer::tileAnswer();
        answer.delayMs = 15;
        return answer;
    });
    MapTileStore::Options options;
    options.baseUrl = server.baseUrl();
    return options;
}

// Runs this executable `runs` times with `flag`, with a map key set; every
// run must end with 0.
void runChildren(const char *flag, int runs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TESSARY_TDT_KEY"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    for (int run = 0; run < runs; ++run) {
        const tessary::test::WatchedRun result
            = tessary::test::runWatchedChild({ QLatin1String(flag) }, environment, kChildWatchMs);
        const QString failure = tessary::test::describeFailedClose(run + 1, result);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

// Threads of this process by name (Linux), e.g. "TileNetwork".
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

// The end of a host that runs no event loop of its own: the store belongs to
// the application object, tiles are on the wire, and the application object
// is deleted without aboutToQuit. When the application object starts to go,
// the tile network thread must be gone already.
int hostChild(int argc, char **argv)
{
    tessary::test::reportFatalSignals();
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    tessary::test::WmtsServer server;
    if (!server.listen())
        return 3;
    const MapTileStore::Options options = delayedStoreOptions(server);
    auto *store = new MapTileStore(options, app.get());
    auto window = std::make_unique<QQuickWindow>();
    window->resize(900, 700);
    auto *canvas = new MapCanvas(window->contentItem());
    canvas->setTileStore(store);
    canvas->setSize(QSizeF(900, 700));
    window->show();
    if (!QTest::qWaitFor([&] { return server.requestCount() >= 8; }, kChildStartMs))
        return 4;
    window.reset();
    int code = 0;
    QObject::connect(app.get(), &QObject::destroyed, [&code] {
        // A joined thread's task may linger for a moment in the kernel's
        // list; one that was never stopped stays.
        QDeadlineTimer linger(5000);
        while (threadNames().contains(QLatin1String("TileNetwork")) && !linger.hasExpired())
            QThread::msleep(5);
        if (threadNames().contains(QLatin1String("TileNetwork"))) {
            fprintf(stderr, "the tile network thread still runs as the application object goes\n");
            code = 5;
        }
    });
    app.reset();
    return code;
}

// One run of the program's end.
int closeChild(int argc, char **argv)
{
    tessary::test::reportFatalSignals();
    QGuiApplication app(argc, argv);
    tessary::test::WmtsServer server;
    if (!server.listen())
        return 3;
    const MapTileStore::Options options = delayedStoreOptions(server);
    // Owned by the application object, as the program's one store is.
    auto *store = new MapTileStore(options, &app);

    auto window = std::make_unique<QQuickWindow>();
    window->resize(900, 700);
    for (int i = 0; i < kCanvases; ++i) {
        auto *canvas = new MapCanvas(window->contentItem());
        canvas->setTileStore(store);
        canvas->setSize(QSizeF(900, 700));
        canvas->setCamera({ { QStringLiteral("longitude"), 100.0 + 7 * i }, { QStringLiteral("latitude"), 30.0 },
            { QStringLiteral("zoom"), 6.0 + i } });
    }
    window->show();
    // Closing the last window ends the event loop, as the user's close does.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&server, &tessary::test::WmtsServer::requestReceived, &closer, [&] {
        if (server.requestCount() >= 8 && !closer.isActive())
            closer.start(QRandomGenerator::global()->bounded(40));
    });
    QObject::connect(&closer, &QTimer::timeout, window.get(), &QWindow::close);
    QTimer::singleShot(kChildStartMs, &app, [] { QCoreApplication::exit(4); });
    const int code = app.exec();
    // The scene, and with it the canvases, goes after the event loop, before
    // the application object.
    window.reset();
    return code;
}

} // namespace

class MapCanvasExitTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCloseExitsCleanly() { runChildren(kChildFlag, kCloses); }

    void hostWithoutEventLoopExitsCleanly()
    {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/task")))
            QSKIP("threads are read from /proc");
        runChildren(kHostChildFlag, kHostExits);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return closeChild(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kHostChildFlag) == 0)
        return hostChild(argc, argv);
    QGuiApplication app(argc, argv);
    MapCanvasExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapcanvasexit.moc"
