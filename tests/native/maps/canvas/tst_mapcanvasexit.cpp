// The way the program ends after it showed a map: the window closes, the
// event loop returns, the canvases are destroyed with the scene and then the
// application object tears Qt down, with tile requests still on the wire.
// Each close runs in a child process (this executable with --close-child)
// against the loopback tile server; every one must exit with 0.

#include "maps/canvas/mapcanvas.h"
#include "maps/tiles/maptilestore.h"
#include "wmtsserver.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <execinfo.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kCloses = 20;
constexpr int kCanvases = 3;
constexpr const char *kChildFlag = "--close-child";

// A close that goes wrong is rare and shows only under load, so the child
// says where it died, and a hung child's threads are read by gdb before it is
// killed: the failure message then names the fault.
void printBacktraceAndDie(int signalNumber)
{
    static const char header[] = "\nfatal signal in the closing child, backtrace:\n";
    (void)!::write(STDERR_FILENO, header, sizeof header - 1);
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void reportFatalSignals()
{
    for (int signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        std::signal(signalNumber, printBacktraceAndDie);
    // Lets a gdb started by the parent attach where ptrace is restricted.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
}

struct CloseRun
{
    bool finished = false;
    bool crashed = false;
    int exitCode = 0;
    QByteArray standardError;
    QByteArray threads; // gdb's view of a hung child
};

CloseRun runClose(const QProcessEnvironment &environment, int timeoutMs)
{
    CloseRun run;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), { QLatin1String(kChildFlag) });
    if (!child.waitForStarted(timeoutMs))
        return run;
    run.finished = child.waitForFinished(timeoutMs);
    if (!run.finished) {
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"),
            { QStringLiteral("-p"), QString::number(child.processId()), QStringLiteral("-batch"),
                QStringLiteral("-ex"), QStringLiteral("thread apply all bt") });
        if (gdb.waitForStarted(5000) && gdb.waitForFinished(60000))
            run.threads = gdb.readAllStandardOutput();
        else
            run.threads = "gdb could not be run";
        child.kill();
        child.waitForFinished();
    }
    run.crashed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.standardError = child.readAllStandardError();
    return run;
}

// One run of the program's end. Answers come after a short delay, so that at
// the close some requests are on the wire, some answers are on their way
// back and further tiles wait for a free slot.
int closeChild(int argc, char **argv)
{
    reportFatalSignals();
    QGuiApplication app(argc, argv);
    tessary::test::WmtsServer server;
    if (!server.listen())
        return 3;
    server.setScript([](const tessary::test::WmtsServer::Request &) {
        tessary::test::WmtsServer::Answer answer = tessary::test::WmtsServer::tileAnswer();
        answer.delayMs = 15;
        return answer;
    });
    MapTileStore::Options options;
    options.baseUrl = server.baseUrl();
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
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(4); });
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
    void everyCloseExitsCleanly()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TESSARY_TDT_KEY"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        for (int run = 0; run < kCloses; ++run) {
            const CloseRun result = runClose(environment, 60000);
            QVERIFY2(result.finished,
                qPrintable(QStringLiteral("close %1 hung; its threads:\n%2")
                        .arg(run + 1)
                        .arg(QString::fromLocal8Bit(result.threads.right(12000)))));
            QVERIFY2(!result.crashed && result.exitCode == 0,
                qPrintable(QStringLiteral("close %1 %2 %3: %4")
                        .arg(run + 1)
                        .arg(result.crashed ? QStringLiteral("died of signal") : QStringLiteral("ended with"))
                        .arg(result.exitCode)
                        .arg(QString::fromLocal8Bit(result.standardError.right(6000)))));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return closeChild(argc, argv);
    QGuiApplication app(argc, argv);
    MapCanvasExitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapcanvasexit.moc"
