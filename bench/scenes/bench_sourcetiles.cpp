// The source tile scene over one large source in a 1920 x 1080 window: the
// source is loaded through the document's command road, then for the world
// view and for zoom 5 over East Asia the time from the camera change to a
// complete first frame (nothing queued or running, no fallback tile), the
// tiles rendered per second and the longest gap between two ticks of a 1 ms
// heartbeat on the GUI thread, with the CPU time the thread had in it (a
// stall with little is the thread waiting for a core, not working), and
// the CPU time of the whole process in the view (the work, which a busy
// machine stretches less than the wall time). The
// start view line times the map's own view from the window's showing. With
// --pan it then pans at zoom 9 until the
// scene has planned that many distinct tiles and prints the memory cache,
// the texture budget's upper bound and the tile file's blob sum.
//
// Usage: bench_sourcetiles <source file> <cache folder> [--threshold N] [--pan N]
// Run twice on the same cache folder: the second run reads the tile file.

#include "maps/canvas/mapcanvas.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdisplaysettings.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/render/tilediskcache.h"
#include "spatial/scenes/sourcetilescene.h"
#include "sqlite/sqlitehelpers.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tessary::spatial;

namespace {

template <typename Done> bool spin(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The CPU time of all the process's threads: the work a view costs, which a
// busy machine stretches less than the wall time.
qint64 processCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 blobSum(const QString &file)
{
    try {
        tessary::SqliteDatabase db = tessary::openSqlite(file, false);
        tessary::SqliteStatement s = tessary::prepareStatement(
            db.get(), QStringLiteral("SELECT coalesce(sum(length(image)),0) FROM tiles"));
        return tessary::stepStatement(s.get()) ? tessary::columnInt64(s.get(), 0) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    app.setProperty("offlineMaps", true);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Source file."));
    parser.addPositionalArgument(QStringLiteral("cache"), QStringLiteral("Source cache folder."));
    parser.addOption({ QStringLiteral("threshold"), QStringLiteral("Display threshold."), QStringLiteral("n") });
    parser.addOption({ QStringLiteral("pan"), QStringLiteral("Distinct tiles to pan over."), QStringLiteral("n") });
    parser.process(app);
    if (parser.positionalArguments().size() < 2) {
        std::fprintf(stderr, "usage: bench_sourcetiles <source file> <cache folder> [--threshold N] [--pan N]\n");
        return 2;
    }
    qputenv("TESSARY_SOURCE_CACHE", parser.positionalArguments().at(1).toLocal8Bit());
    // The display threshold is a preference of this machine: kept beside the
    // cache, never in the user's own settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("TessaryBench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, parser.positionalArguments().at(1) + QStringLiteral("-settings"));

    SpatialDocument document;
    // Set on every run: the stored threshold outlives the process, and a run
    // without --threshold must not inherit the last run's.
    const qint64 threshold = parser.isSet(QStringLiteral("threshold"))
        ? parser.value(QStringLiteral("threshold")).toLongLong()
        : qint64(SpatialDisplaySettings::defaultThreshold);
    const QVariantMap set = document.executeCommand(
        QStringLiteral("spatial.display.setThreshold"), { { QStringLiteral("threshold"), threshold } });
    if (!set.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "threshold not set: %s\n", qPrintable(set.value(QStringLiteral("error")).toString()));
        return 1;
    }
    const QVariantMap started = document.executeCommand(
        QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), parser.positionalArguments().at(0) } });
    const QString jobId = started.value(QStringLiteral("value")).toString();
    if (!started.value(QStringLiteral("ok")).toBool()
        || !spin(
            [&] {
                const QVariantMap job = document.sourceJob();
                return job.value(QStringLiteral("id")).toString() == jobId
                    && !job.value(QStringLiteral("busy")).toBool();
            },
            900000)) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    const QString layerId = document.sourceJob().value(QStringLiteral("layerIds")).toStringList().value(0);
    if (layerId.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(document.sourceJob().value(QStringLiteral("error")).toString()));
        return 1;
    }
    std::printf("display threshold %d, source rows %lld\n", document.displayThreshold(),
        static_cast<long long>(document.lookupNode(layerId)->source->count));

    QQuickWindow window;
    window.resize(1920, 1080);
    auto *canvas = new MapCanvas(window.contentItem());
    canvas->setSize({ 1920, 1080 });
    auto *scene = new SourceTileScene(window.contentItem());
    scene->setSize({ 1920, 1080 });
    scene->setMapCanvas(canvas);
    scene->setDocument(&document);
    int plans = 0;
    QObject::connect(scene, &SourceTileScene::statisticsChanged, [&plans] { ++plans; });
    // The whole start of the map's own view (the canvas's default camera):
    // the window's first frames, the first plan, the tile file's reads and
    // the uploads, from the window's showing to a complete frame. On a
    // second run over the same cache this is the restart.
    QElapsedTimer startup;
    startup.start();
    window.show();
    const bool shown = spin(
        [&] {
            if (plans == 0 || scene->loading())
                return false;
            const QVariantMap s = scene->statistics();
            return s.value(QStringLiteral("frameTiles")).toLongLong() > 0
                && s.value(QStringLiteral("fallbackTiles")).toLongLong() == 0;
        },
        60000);
    const double startupMs = startup.nsecsElapsed() / 1e6;
    const QVariantMap atStart = scene->statistics();
    std::printf("%-20s first frame %9.1f ms%s  tiles %4lld (%lld from disk), from the window's showing\n", "start view",
        startupMs, shown ? "" : " (timed out)", atStart.value(QStringLiteral("completed")).toLongLong(),
        atStart.value(QStringLiteral("diskHits")).toLongLong());
    // The window's first frames (fonts, scene graph) are no part of a view.
    spin([] { return false; }, std::max(0, 1000 - int(startupMs)));

    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 longestGap = 0;
    // The GUI thread's own CPU time between two ticks: a stall with little
    // of it is the thread waiting for a core (or a lock), not working.
    qint64 lastBeatCpu = 0;
    qint64 longestGapCpu = 0;
    qint64 longestCpuGap = 0;
    qint64 stallsOver16 = 0;
    auto resetBeats = [&] {
        lastBeat = clock.nsecsElapsed();
        lastBeatCpu = threadCpuNs();
        longestGap = longestGapCpu = longestCpuGap = stallsOver16 = 0;
    };
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - lastBeat > longestGap) {
            longestGap = now - lastBeat;
            longestGapCpu = cpu - lastBeatCpu;
        }
        longestCpuGap = std::max(longestCpuGap, cpu - lastBeatCpu);
        stallsOver16 += now - lastBeat > 16000000 ? 1 : 0;
        lastBeat = now;
        lastBeatCpu = cpu;
    });

    // Complete once a plan for the new camera has run and left nothing to do.
    int plansBefore = 0;
    // The statistics map is built only once nothing is loading: polled at
    // every turn of the event loop it would load the GUI thread measured.
    auto complete = [&] {
        if (plans == plansBefore || scene->loading())
            return false;
        const QVariantMap s = scene->statistics();
        return !scene->loading() && s.value(QStringLiteral("frameTiles")).toLongLong() > 0
            && s.value(QStringLiteral("fallbackTiles")).toLongLong() == 0;
    };
    struct View
    {
        const char *name;
        double longitude, latitude, zoom;
    };
    const View views[] = { { "world", 0, 20, 3 }, { "zoom 5, East Asia", 115, 32, 5 } };
    for (const View &view : views) {
        const QVariantMap before = scene->statistics();
        plansBefore = plans;
        canvas->setCamera({ { QStringLiteral("longitude"), view.longitude },
            { QStringLiteral("latitude"), view.latitude }, { QStringLiteral("zoom"), view.zoom } });
        resetBeats();
        heartbeat.start();
        const qint64 start = clock.nsecsElapsed();
        const qint64 cpuStart = processCpuNs();
        const bool done = spin(complete, 600000);
        const double ms = (clock.nsecsElapsed() - start) / 1e6;
        const double cpuMs = (processCpuNs() - cpuStart) / 1e6;
        heartbeat.stop();
        const QVariantMap s = scene->statistics();
        const qint64 tiles = s.value(QStringLiteral("completed")).toLongLong()
            - before.value(QStringLiteral("completed")).toLongLong();
        const qint64 hits = s.value(QStringLiteral("diskHits")).toLongLong()
            - before.value(QStringLiteral("diskHits")).toLongLong();
        std::printf("%-20s first frame %9.1f ms%s  tiles %4lld (%lld from disk)  %7.1f tiles/s  overview %lld  "
                    "longest GUI stall %6.2f ms (%.2f ms on CPU)  longest on CPU %.2f ms  plan %6.3f ms  "
                    "process CPU %.1f ms\n",
            view.name, ms, done ? "" : " (timed out)", static_cast<long long>(tiles), static_cast<long long>(hits),
            ms > 0 ? tiles * 1000.0 / ms : 0.0, s.value(QStringLiteral("overviewTiles")).toLongLong(),
            longestGap / 1e6, longestGapCpu / 1e6, longestCpuGap / 1e6, s.value(QStringLiteral("prepareMs")).toDouble(),
            cpuMs);
    }

    const int panTiles = parser.value(QStringLiteral("pan")).toInt();
    if (panTiles > 0) {
        // Pans eastwards at zoom 9, one screen per step, each step complete
        // before the next; counts the distinct tiles planned.
        QSet<QString> seen;
        double longitude = 60;
        double latitude = 30;
        resetBeats();
        heartbeat.start();
        qint64 maxCache = 0;
        while (seen.size() < panTiles) {
            plansBefore = plans;
            canvas->setCamera({ { QStringLiteral("longitude"), longitude }, { QStringLiteral("latitude"), latitude },
                { QStringLiteral("zoom"), 9.0 } });
            if (!spin(complete, 120000)) {
                const QVariantMap s = scene->statistics();
                std::fprintf(stderr, "pan step at longitude %.3f did not complete:", longitude);
                for (auto it = s.cbegin(); it != s.cend(); ++it)
                    std::fprintf(stderr, " %s=%s", qPrintable(it.key()), qPrintable(it.value().toString()));
                std::fprintf(stderr, "\n");
                break;
            }
            for (const FrameTile &tile : scene->frameTiles())
                seen.insert(tile.key.section(u'/', -5));
            maxCache = std::max(maxCache, scene->statistics().value(QStringLiteral("cacheBytes")).toLongLong());
            longitude += 1920.0 / (256 * 512) * 360;
            // Around the world the same tiles come back: one row of
            // screens further south each time round.
            if (longitude > 179) {
                longitude -= 358;
                latitude -= 4;
            }
        }
        heartbeat.stop();
        // The stores follow the tiles on a thread of their own.
        spin([&] { return scene->statistics().value(QStringLiteral("pendingStores")).toLongLong() == 0; }, 120000);
        SourceTileRequest request;
        request.source = document.lookupNode(layerId)->source;
        const QString file = tileCacheFilePath(request);
        std::printf("after %lld distinct tiles: cacheBytes max %.1f MiB (budget 32), textures at most 80 MiB by "
                    "construction, tile file blobs %.1f MiB (budget 64 + one tile), file %.1f MiB, longest GUI "
                    "stall %.2f ms (%.2f ms on CPU), longest on CPU %.2f ms, stalls over 16 ms %lld\n",
            static_cast<long long>(seen.size()), maxCache / 1048576.0, blobSum(file) / 1048576.0,
            QFileInfo(file).size() / 1048576.0, longestGap / 1e6, longestGapCpu / 1e6, longestCpuGap / 1e6,
            static_cast<long long>(stallsOver16));
    }
    return 0;
}
