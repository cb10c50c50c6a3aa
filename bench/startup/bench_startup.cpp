// Launch to first frame: how long the program takes from its start until its
// window shows painted pixels, beside a bare Qt Quick window of the same size
// and colour started the same way (this program in its "bare" mode). The
// driver starts each as a child process on the X server, watches the pixels
// at the screen's centre, where both windows open, and takes the time of the
// first that is no longer the empty screen's black; the child is then ended.
//
// Usage: bench_startup <program> [runs]   (run by run.sh under Xvfb)
//        bench_startup bare               (the bare window, as a child)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

const char kBareWindow[] = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 1240
    height: 800
    visible: true
    color: "#f7f9fc"
    title: "bare"
}
)";

int runBare(QGuiApplication &app)
{
    QQmlApplicationEngine engine;
    engine.loadData(kBareWindow);
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}

// Whether the centre of the screen shows anything but the empty screen.
bool painted(QScreen *screen)
{
    const QRect area = screen->geometry();
    const QImage image = screen->grabWindow(0, area.center().x() - 4, area.center().y() - 4, 8, 8).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return true;
        }
    }
    return false;
}

// Milliseconds from the start of `program` to its first painted pixels; -1
// when nothing showed within a minute.
double firstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (painted(screen)) {
        std::fprintf(stderr, "the screen is not empty before the start\n");
        return -1;
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    double result = -1;
    while (clock.elapsed() < 60000 && child.state() != QProcess::NotRunning) {
        if (painted(screen)) {
            result = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::msleep(2);
    }
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    // The next run starts on an empty screen again.
    for (int i = 0; i < 500 && painted(screen); ++i)
        QThread::msleep(10);
    return result;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("bare"))
        return runBare(app);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_startup <program> [runs]\n");
        return 2;
    }
    const QString program = arguments.at(1);
    const int runs = std::max(1, arguments.value(2, QStringLiteral("7")).toInt());

    // The program's homes, the same for every run: the first run makes the
    // project that the later ones open again, as a user's starts do.
    QTemporaryDir homes;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "TESSARY_CONFIG_HOME", "TESSARY_PROJECT_HOME", "TESSARY_SOURCE_CACHE",
             "TESSARY_MAP_CACHE", "TESSARY_FILES_HOME", "TESSARY_AI_HOME" })
        environment.insert(QLatin1String(name), homes.filePath(QLatin1String(name)));
    // No map service answers; the base map stays empty.
    environment.insert(QStringLiteral("TESSARY_MAP_BASE_URL"), QStringLiteral("http://127.0.0.1:9/"));
    environment.insert(QStringLiteral("TESSARY_TDT_KEY"), QStringLiteral("bench"));
    firstFrame(program, {}, environment);

    QList<double> bare;
    QList<double> tessary;
    for (int i = 0; i < runs; ++i) {
        bare.append(firstFrame(QCoreApplication::applicationFilePath(), { QStringLiteral("bare") }, environment));
        tessary.append(firstFrame(program, {}, environment));
    }
    if (bare.contains(-1) || tessary.contains(-1)) {
        std::fprintf(stderr, "a window never showed\n");
        return 1;
    }
    const double bareMedian = median(bare);
    const double tessaryMedian = median(tessary);
    std::printf("launch to first frame, median of %d runs\n", runs);
    std::printf("  bare Qt Quick window  %8.1f ms\n", bareMedian);
    std::printf("  Tessary               %8.1f ms  (%.2fx the bare window; target 1.5x)\n", tessaryMedian,
        tessaryMedian / bareMedian);
    return tessaryMedian <= 1.5 * bareMedian ? 0 : 1;
}
