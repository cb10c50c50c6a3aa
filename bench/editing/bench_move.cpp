// The move of about 100,000 region-selected points of a 1,000,188-point
// source layer, through the document's command road as the map issues it:
// "spatial.selection.region" on the smallest square around 8° E 48° N that
// holds 100,000 rows, then "spatial.feature.translate" of the selection by
// (0.0125, -0.004) of the world in EPSG:3857. Three moves one after another,
// each timed from the command to the committed undo step; meanwhile a 1 ms
// heartbeat on the GUI thread gives the longest stall of the event loop
// apart from the commit, and the commit's own stall. Resident memory and the
// live heap are read before each move and after it settled (replaced state
// is freed off the GUI thread), and once more after an undo of all three;
// then after a redo of all three and another undo.
//
// The square is printed as "box: <west> <south> <east> <north>" so that
// run.sh can move the same rows with ogr2ogr.
//
// Usage: bench_move <points file> <cache folder>

#include "benchcommands.h"
#include "eventloop.h"
#include "processstatus.h"
#include "sourcelayerbench.h"

#include "maps/crs/displayprojection.h"
#include "spatial/document/spatialdocument.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

using namespace tessary::spatial;
using tessary::bench::processStatusKb;
using tessary::bench::spin;

namespace {

constexpr qint64 targetCount = 100000;
constexpr int runs = 3;

// Every gap between ticks of a 1 ms timer, as (end, length) in nanoseconds.
struct Gaps
{
    QElapsedTimer clock;
    qint64 last = 0;
    QList<std::pair<qint64, qint64>> gaps;
    QTimer timer;

    Gaps()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        gaps.append({ now, now - last });
        last = now;
    }
    void start()
    {
        gaps.clear();
        clock.start();
        last = 0;
        timer.start();
    }
    void stop()
    {
        timer.stop();
        tick();
    }
    // The gap spanning the instant `at`, and the longest of the others.
    std::pair<double, double> split(qint64 at) const
    {
        double spanning = 0, others = 0;
        for (const auto &[end, length] : gaps) {
            if (end - length <= at && at <= end)
                spanning = std::max(spanning, length / 1e6);
            else
                others = std::max(others, length / 1e6);
        }
        return { spanning, others };
    }
};

double residentMb()
{
    return processStatusKb("VmRSS") / 1024.0;
}

// What the allocator has handed out and not taken back: the live heap,
// apart from what it keeps for reuse.
double liveMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Lets the background disposal of replaced state finish.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    spin([] { return false; }, 300);
    QThreadPool::globalInstance()->waitForDone();
}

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
    const QRectF box = tessary::bench::boxAround(source, { 8, 48 }, targetCount);
    std::printf("box: %.6f %.6f %.6f %.6f\n", box.left(), box.top(), box.right(), box.bottom());
    std::printf("rows in the box: %lld\n", qlonglong(tessary::bench::countInBox(source, box)));

    // The map canvas has set up its display projection on this thread before
    // a move can be dragged; so does the benchmark.
    DisplayProjection mapProjection;
    mapProjection.setCrs(QStringLiteral("EPSG:3857"), false);

    QElapsedTimer selectionTimer;
    selectionTimer.start();
    if (!tessary::bench::selectBoxAndWait(document, box, 300000))
        return 1;
    const QStringList ids = document.selectedFeatureIds();
    std::printf("selected: %lld features in %.0f ms\n", qlonglong(ids.size()), selectionTimer.elapsed() * 1.0);
    if (ids.isEmpty())
        return 1;
    settle();

    const double startMb = residentMb();
    const double startLiveMb = liveMb();
    std::printf("%-4s %10s %10s %10s %12s %12s %14s %10s %10s %11s %10s\n", "run", "total_ms", "prepare_ms",
        "attach_ms", "commit_stall", "other_stall", "command_stall", "rss_before", "rss_after", "live_before",
        "live_after");
    QList<double> totals;
    for (int run = 0; run < runs; ++run) {
        const double before = residentMb();
        const double liveBefore = liveMb();
        Gaps gaps;
        QElapsedTimer total;
        QString jobId;
        qint64 issuedAt = -1, committedAt = -1;
        double totalMs = 0;
        const QMetaObject::Connection watch
            = QObject::connect(&document, &SpatialDocument::translationJobChanged, [&] {
                  const QVariantMap job = document.translationJob();
                  if (committedAt < 0 && !jobId.isEmpty() && job.value(QStringLiteral("id")).toString() == jobId
                      && !job.value(QStringLiteral("busy")).toBool()) {
                      committedAt = gaps.clock.nsecsElapsed();
                      totalMs = total.nsecsElapsed() / 1e6;
                  }
              });
        QVariantMap answer;
        QTimer::singleShot(20, [&] {
            issuedAt = gaps.clock.nsecsElapsed();
            total.start();
            answer = document.executeCommand(QStringLiteral("spatial.feature.translate"),
                { { QStringLiteral("ids"), ids }, { QStringLiteral("dx"), 0.0125 }, { QStringLiteral("dy"), -0.004 },
                    { QStringLiteral("crs"), QStringLiteral("EPSG:3857") } },
                -1);
            jobId = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
        });
        gaps.start();
        spin([&] { return !answer.isEmpty() && (jobId.isEmpty() || committedAt >= 0); }, 600000);
        // Whatever the commit sets off afterwards also counts.
        spin([] { return false; }, 200);
        gaps.stop();
        QObject::disconnect(watch);
        if (!tessary::bench::succeeded(answer) || committedAt < 0)
            return 1;
        const QVariantMap job = document.translationJob();
        if (!job.value(QStringLiteral("error")).toString().isEmpty()) {
            std::fprintf(stderr, "move failed: %s\n", qPrintable(job.value(QStringLiteral("error")).toString()));
            return 1;
        }
        settle();
        const auto [commitStall, otherStall] = gaps.split(committedAt);
        const double commandStall = gaps.split(issuedAt + 1).first;
        totals.append(totalMs);
        std::printf("%-4d %10.0f %10.0f %10.1f %12.1f %12.1f %14.1f %10.0f %10.0f %11.1f %10.1f\n", run + 1, totalMs,
            job.value(QStringLiteral("prepareMs")).toDouble(), job.value(QStringLiteral("attachMs")).toDouble(),
            commitStall, otherStall, commandStall, before, residentMb(), liveBefore, liveMb());
    }
    std::sort(totals.begin(), totals.end());
    std::printf("move: median %.0f ms start to commit\n", totals.at(totals.size() / 2));

    double longestUndo = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer undo;
        undo.start();
        if (!tessary::bench::succeeded(document.executeCommand(QStringLiteral("spatial.history.undo"), {}, -1)))
            return 1;
        longestUndo = std::max(longestUndo, undo.nsecsElapsed() / 1e6);
    }
    settle();
    std::printf("undo of all three: longest undo %.1f ms\n", longestUndo);
    std::printf("resident memory: %.0f MB before the first move, %.0f MB after undoing all three\n", startMb,
        residentMb());
    // Freed memory the allocator keeps for reuse counts as resident until it
    // is trimmed; the live heap tells the two apart.
    const double undoneLiveMb = liveMb();
    malloc_trim(0);
    std::printf("live heap: %.0f MB before the first move, %.0f MB after undoing all three; "
                "resident after malloc_trim %.0f MB\n",
        startLiveMb, undoneLiveMb, residentMb());
    // Redo brings the moves back, and undo takes them away again.
    double longestRedo = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer redo;
        redo.start();
        if (!tessary::bench::succeeded(document.executeCommand(QStringLiteral("spatial.history.redo"), {}, -1)))
            return 1;
        longestRedo = std::max(longestRedo, redo.nsecsElapsed() / 1e6);
    }
    settle();
    std::printf("redo of all three: longest redo %.1f ms, resident %.0f MB, live heap %.0f MB\n", longestRedo,
        residentMb(), liveMb());
    for (int run = 0; run < runs; ++run) {
        if (!tessary::bench::succeeded(document.executeCommand(QStringLiteral("spatial.history.undo"), {}, -1)))
            return 1;
    }
    settle();
    malloc_trim(0);
    std::printf("undone again: resident after malloc_trim %.0f MB, live heap %.0f MB\n", residentMb(), liveMb());
    std::printf("targets: start to commit <= ogr2ogr's time; no stall over 16 ms but the commit, the commit < 150 ms; "
                "memory back to its level\n");
    return 0;
}
