// A box selection of about 100,000 features out of 1,000,188 cached points,
// through the document's command road as the map issues it: how long until
// the selection is committed, and the longest stall of the GUI event loop
// meanwhile, measured by a 1 ms heartbeat timer. Boxes A and B (disjoint,
// each holding at least 100,000 points) alternate, so that every commit also
// evicts the features the previous one selected.
//
// Usage: bench_region_selection <points file> <cache folder>

#include "sourcelayerbench.h"
#include "maps/crs/displayprojection.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/query/sourcespatialqueries.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::boxAround;
using tessary::bench::boxRing;
using tessary::bench::countInBox;

namespace {

constexpr qint64 targetCount = 100000;
constexpr int runs = 6;

bool waitFor(const std::function<bool()> &done, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

struct Run
{
    qint64 count = 0;
    double commitMs = 0;
    double queryMs = 0;
    double attachMs = 0;
    double stallMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <points file> <cache folder>\n", argv[0]);
        return 2;
    }
    tessary::bench::SourceLayerBench bench(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]));
    if (!bench.loaded())
        return 1;
    SpatialDocument &document = *bench.document;
    const SpatialSource &source = bench.source;

    // Western Europe and East Asia.
    const QRectF boxes[2] = { boxAround(source, { 8, 48 }, targetCount), boxAround(source, { 118, 32 }, targetCount) };
    for (int i = 0; i < 2; ++i) {
        std::printf("box %c: %.2f..%.2f E, %.2f..%.2f N, %lld points\n", 'A' + i, boxes[i].left(), boxes[i].right(),
            boxes[i].top(), boxes[i].bottom(), static_cast<long long>(countInBox(source, boxes[i])));
    }

    // By the time a box can be drawn the map canvas has set up its display
    // projection on this thread; so does the benchmark, so that the one-off
    // set-up of the coordinate systems is not counted as a stall.
    DisplayProjection mapProjection;
    mapProjection.setCrs(QStringLiteral("EPSG:3857"), false);

    QList<Run> results;
    for (int run = 0; run < runs; ++run) {
        // The heartbeat runs through the whole selection, the command
        // included: it is issued from the event loop as the map issues it.
        QElapsedTimer beat;
        double longest = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest = std::max(longest, beat.nsecsElapsed() / 1e6);
            beat.start();
        });
        QElapsedTimer total;
        QString jobId;
        bool answered = false;
        QTimer::singleShot(20, [&] {
            total.start();
            const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.selection.region"),
                { { QStringLiteral("ring"), boxRing(boxes[run % 2]) },
                    { QStringLiteral("pixelsPerWorld"), 256.0 * (1 << 7) } },
                -1);
            jobId = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
            answered = true;
        });
        beat.start();
        heartbeat.start();
        waitFor(
            [&] {
                const QVariantMap job = document.regionSelectionJob();
                return answered && job.value(QStringLiteral("id")).toString() == jobId
                    && !job.value(QStringLiteral("busy")).toBool();
            },
            120000);
        const double commitMs = total.nsecsElapsed() / 1e6;
        heartbeat.stop();
        const QVariantMap job = document.regionSelectionJob();
        if (!job.value(QStringLiteral("error")).toString().isEmpty()) {
            std::fprintf(stderr, "selection failed: %s\n", qPrintable(job.value(QStringLiteral("error")).toString()));
            return 1;
        }
        Run result { job.value(QStringLiteral("count")).toLongLong(), commitMs,
            job.value(QStringLiteral("queryMs")).toDouble(), job.value(QStringLiteral("attachMs")).toDouble(),
            longest };
        results.append(result);
        std::printf("run %d (box %c): %lld selected, commit %.0f ms (query %.0f ms, attach %.2f ms), longest "
                    "event-loop stall %.1f ms\n",
            run + 1, 'A' + run % 2, static_cast<long long>(result.count), result.commitMs, result.queryMs,
            result.attachMs, result.stallMs);
        // Replaced state is freed on the global pool; let it finish.
        QThreadPool::globalInstance()->waitForDone();
    }

    // The first two selections of a session also grow the process's memory
    // (box A's features are still held while box B's are filed); the later
    // ones reuse it.
    QList<double> warm, stalls;
    for (int run = 0; run < results.size(); ++run) {
        if (run >= 2)
            warm.append(results.at(run).commitMs);
        stalls.append(results.at(run).stallMs);
    }
    std::sort(warm.begin(), warm.end());
    std::sort(stalls.begin(), stalls.end());
    std::printf("commit: first %.0f ms, second %.0f ms; later runs median %.0f ms, max %.0f ms (target < 1000 ms)\n",
        results.at(0).commitMs, results.at(1).commitMs, warm.at(warm.size() / 2), warm.last());
    std::printf("longest event-loop stall: median %.1f ms, max %.1f ms (target < 16 ms)\n",
        stalls.at(stalls.size() / 2), stalls.last());
    return 0;
}
