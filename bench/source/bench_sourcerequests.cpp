// Reads of a large source-backed layer while the interface keeps running: a
// shapefile of about a million points is loaded through the document's
// command road, then attribute pages at offsets spread over the layer and map
// picks at points spread over its extent are requested one after another.
// Prints the median and worst time from request to answer of each kind, and
// the longest gap between two ticks of a 1 ms heartbeat timer on the GUI
// thread while they ran.
//
// Usage: bench_source_requests <points.shp> <cache folder>

#include "eventloop.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;

namespace {

constexpr int rounds = 60;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double worst(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

using tessary::bench::spin;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <points.shp> <cache folder>\n", argv[0]);
        return 2;
    }
    qputenv("TESSARY_SOURCE_CACHE", QByteArray(argv[2]));

    SpatialDocument document;
    QElapsedTimer loadTimer;
    loadTimer.start();
    const QVariantMap started = document.executeCommand(
        QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), QString::fromLocal8Bit(argv[1]) } });
    const QString jobId = started.value(QStringLiteral("value")).toString();
    if (!started.value(QStringLiteral("ok")).toBool()
        || !spin(
            [&] {
                const QVariantMap job = document.sourceJob();
                return job.value(QStringLiteral("id")).toString() == jobId
                    && !job.value(QStringLiteral("busy")).toBool();
            },
            600000)) {
        std::fprintf(stderr, "load failed to start or end\n");
        return 1;
    }
    const QVariantMap job = document.sourceJob();
    const QString layerId = job.value(QStringLiteral("layerIds")).toStringList().value(0);
    if (layerId.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(job.value(QStringLiteral("error")).toString()));
        return 1;
    }
    const QVariantMap extent = job.value(QStringLiteral("extent")).toMap();
    const double west = extent.value(QStringLiteral("west")).toDouble();
    const double east = extent.value(QStringLiteral("east")).toDouble();
    const double south = extent.value(QStringLiteral("south")).toDouble();
    const double north = extent.value(QStringLiteral("north")).toDouble();
    const double loadSeconds = loadTimer.elapsed() / 1000.0;

    // The first page answers the row count.
    QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
    QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
    const QString first = document.requestSourceAttributes(layerId, {}, 0, 100);
    spin([&] { return !pages.isEmpty(); }, 60000);
    const qint64 total = pages.isEmpty() ? 0 : pages.first().at(1).toMap().value(QStringLiteral("total")).toLongLong();
    pages.clear();

    QElapsedTimer heartbeatClock;
    qint64 lastBeat = 0;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = heartbeatClock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });
    heartbeatClock.start();
    heartbeat.start();

    // The stall of each round, to tell a cold first read from steady work,
    // and the longest stall while a page or a pick was pending.
    QList<double> roundStallMs;
    qint64 pageStall = 0;
    qint64 pickStall = 0;
    QList<double> pageMs;
    QList<double> pickMs;
    int pickHits = 0;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const qint64 gapBefore = longestGap;
        longestGap = 0;
        // Offsets and points follow a fixed stride so that runs compare.
        const qint64 offset = total > 100 ? (qint64(round) * 7919 * 131) % (total - 100) : 0;
        QElapsedTimer timer;
        timer.start();
        const QString pageId = document.requestSourceAttributes(layerId, {}, int(offset), 100);
        if (pageId.isEmpty() || !spin([&] { return !pages.isEmpty() && pages.last().at(0) == pageId; }, 60000)) {
            ++failures;
        } else {
            pageMs.append(timer.nsecsElapsed() / 1e6);
            if (!pages.last().at(1).toMap().value(QStringLiteral("ok")).toBool())
                ++failures;
        }

        pageStall = std::max(pageStall, longestGap);
        const qint64 pageGap = longestGap;
        longestGap = 0;
        const double x = west + (east - west) * ((round * 37) % 100 + 0.5) / 100.0;
        const double y = south + (north - south) * ((round * 61) % 100 + 0.5) / 100.0;
        timer.restart();
        const QString pickId = document.requestSourcePick(QPointF(x, y), 0.2);
        if (pickId.isEmpty() || !spin([&] { return !features.isEmpty() && features.last().at(0) == pickId; }, 60000)) {
            ++failures;
        } else {
            pickMs.append(timer.nsecsElapsed() / 1e6);
            if (!features.last().at(1).toString().isEmpty())
                ++pickHits;
        }
        pickStall = std::max(pickStall, longestGap);
        roundStallMs.append(std::max(pageGap, longestGap) / 1e6);
        longestGap = std::max({ longestGap, pageGap, gapBefore });
    }
    heartbeat.stop();

    std::printf("input rows %lld, load %.1f s, %d rounds, %d failed requests, %d picks hit a feature\n", total,
        loadSeconds, rounds, failures, pickHits);
    std::printf("%-22s %10s %10s %10s\n", "measure", "median_ms", "worst_ms", "target_ms");
    std::printf("%-22s %10.2f %10.2f %10s\n", "attribute page (100)", median(pageMs), worst(pageMs), "30");
    std::printf("%-22s %10.2f %10.2f %10s\n", "map pick", median(pickMs), worst(pickMs), "20");
    std::printf("%-22s %10.2f %10.2f %10s\n", "GUI stall per round", median(roundStallMs), longestGap / 1e6, "16");
    std::printf("stall of the first round %.2f ms, worst later round %.2f ms; worst while a page was pending %.2f ms, "
                "while a pick was %.2f ms\n",
        roundStallMs.value(0), worst(roundStallMs.mid(1)), pageStall / 1e6, pickStall / 1e6);
    return failures == 0 ? 0 : 1;
}
