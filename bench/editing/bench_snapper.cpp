// The drawing snapper on an offscreen 1280 x 800 map canvas.
//
// memory: 100,000 three-vertex lines held in the document (created through
// "spatial.feature.batchCreate" in batches of 500) on a grid over 1° x 0.6°:
// the median time of `updateAt` at 400 pointer positions over them, at four
// zooms (from about 120 lines in the 20-pixel test box down to 2).
//
// source <points> <cache folder>: the points loaded as a source layer through
// "spatial.source.load". Around each of 16 cities, at zoom 12 and at zoom 8
// (about 20 and 300 candidates in the box): the candidate job's
// own time (the collection over the 96-pixel box the snapper asks for), the
// time from the first `updateAt` to the snapped result landing through the
// job, and the median of 100 `updateAt` calls inside the covered box.
//
// Usage: bench_snapper memory
//        bench_snapper source <points file> <cache folder>

#include "benchcommands.h"
#include "documentfixture.h"
#include "eventloop.h"
#include "medianmilliseconds.h"
#include "sourceboxes.h"

#include "maps/canvas/mapcanvas.h"
#include "maps/crs/displayprojection.h"
#include "spatial/drawing/drawingsnapper.h"
#include "spatial/editing/snapcandidates.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianMilliseconds;
using tessary::bench::percentile;
using tessary::bench::spin;

namespace {

constexpr double candidateBox = 96.0;

// A snapper over a 1280 x 800 offscreen map canvas of `document`.
struct SnapperOnCanvas
{
    MapCanvas canvas;
    DrawingSnapper snapper;

    explicit SnapperOnCanvas(SpatialDocument &document)
    {
        canvas.setSize({ 1280, 800 });
        snapper.setDocument(&document);
        snapper.setMapCanvas(&canvas);
    }
};

void setCamera(MapCanvas &canvas, const QPointF &centre, double zoom)
{
    canvas.setCamera(
        { { QStringLiteral("longitude"), centre.x() }, { QStringLiteral("latitude"), centre.y() },
            { QStringLiteral("zoom"), zoom } });
}

int runMemory()
{
    SpatialDocument document;
    const QString group = document
                              .executeCommand(QStringLiteral("spatial.group.create"),
                                  { { QStringLiteral("name"), QStringLiteral("G") } })
                              .value(QStringLiteral("value"))
                              .toString();
    const QString layer = document
                              .executeCommand(QStringLiteral("spatial.layer.create"),
                                  { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QStringLiteral("L") },
                                      { QStringLiteral("type"), QStringLiteral("line") } })
                              .value(QStringLiteral("value"))
                              .toString();
    // 400 columns x 250 rows, 0.0025° apart; each line a small zigzag.
    constexpr int columns = 400;
    constexpr int count = 100000;
    constexpr double step = 0.0025;
    const QPointF origin(100.0, 30.0);
    for (int start = 0; start < count; start += 500) {
        QVariantList batch;
        for (int i = start; i < start + 500; ++i) {
            const double x = origin.x() + (i % columns) * step;
            const double y = origin.y() + (i / columns) * step;
            batch.append(QVariantMap { { QStringLiteral("layerId"), layer }, { QStringLiteral("tool"), QStringLiteral("line") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariantList { x, y }, QVariantList { x + 0.001, y + 0.0008 },
                        QVariantList { x + 0.002, y } } } });
        }
        if (!tessary::bench::succeeded(document.executeCommand(
                QStringLiteral("spatial.feature.batchCreate"), { { QStringLiteral("items"), batch } })))
            return 1;
    }

    SnapperOnCanvas view(document);
    MapCanvas &canvas = view.canvas;
    DrawingSnapper &snapper = view.snapper;
    const QPointF centre = origin + QPointF(columns * step / 2, count / columns * step / 2);
    std::printf("memory: %d lines in the document\n", count);
    std::printf("%-6s %12s %14s %14s %10s\n", "zoom", "features/box", "updateAt_med", "updateAt_p95", "snapped");
    for (const double zoom : { 10.0, 11.0, 12.0, 14.0 }) {
        setCamera(canvas, centre, zoom);
        QRandomGenerator random(7);
        QList<QPointF> positions;
        for (int i = 0; i < 400; ++i)
            positions.append({ 100 + random.bounded(1080.0), 100 + random.bounded(600.0) });
        const QPointF middle(640, 400);
        const QRectF box(middle - QPointF(10, 10), QSizeF(20, 20));
        const qsizetype inBox = document.query(canvas.visibleExtent(box), {}, true, false).size();
        QList<double> times;
        int snapped = 0;
        medianMilliseconds(1, [&](int) { snapper.updateAt(middle.x(), middle.y()); });
        for (const QPointF &p : positions) {
            times.append(medianMilliseconds(1, [&](int) { snapper.updateAt(p.x(), p.y()); }));
            snapped += snapper.result().value(QStringLiteral("snapped")).toBool();
        }
        std::printf("%-6.0f %12lld %14.3f %14.3f %7d/%d\n", zoom, qlonglong(inBox), percentile(times, 0.5),
            percentile(times, 0.95), snapped, int(positions.size()));
    }
    std::printf("target: updateAt median < 2 ms\n");
    return 0;
}

int runSource(const QString &path)
{
    SpatialDocument document;
    const QString layerId = tessary::bench::loadSourceLayer(document, path);
    if (layerId.isEmpty())
        return 1;

    SnapperOnCanvas view(document);
    MapCanvas &canvas = view.canvas;
    DrawingSnapper &snapper = view.snapper;
    const QList<QPointF> cities { { 8.68, 50.11 }, { 2.35, 48.86 }, { 116.39, 39.91 }, { 139.69, 35.69 },
        { -74.0, 40.71 }, { -0.12, 51.51 }, { 37.62, 55.75 }, { 121.47, 31.23 }, { 77.21, 28.61 },
        { -46.63, -23.55 }, { 31.24, 30.04 }, { 151.21, -33.87 }, { -99.13, 19.43 }, { 12.5, 41.9 },
        { 100.5, 13.75 }, { 28.98, 41.01 } };
    const QPointF middle(640, 400);
    const QRectF boxRect(middle - QPointF(candidateBox / 2, candidateBox / 2), QSizeF(candidateBox, candidateBox));
    std::printf("%-6s %10s %12s %12s %14s %14s %14s\n", "zoom", "cand_med", "job_med_ms", "job_max_ms",
        "first_snap_med", "updateAt_med", "updateAt_p95");
    for (const double zoom : { 12.0, 8.0 }) {
        QList<double> jobTimes, landingTimes, updateTimes;
        QList<double> candidateCounts;
        for (const QPointF &city : cities) {
            // The pointer leaves the map while the camera moves, so that no
            // job of the snapper runs beside the one timed here.
            snapper.clear();
            setCamera(canvas, city, zoom);
            // The job's own time: the collection the snapper hands to its pool.
            QList<SpatialNode> layers;
            for (const SpatialNode &layer : document.sourceLayerNodes(false))
                layers.append(layer);
            const QRectF extent = canvas.visibleExtent(boxRect);
            const QRectF world
                = QRectF(lonLatToWorld(extent.topLeft()), lonLatToWorld(extent.bottomRight())).normalized();
            QList<SnapCandidate> candidates;
            jobTimes.append(medianMilliseconds(1, [&](int) {
                candidates = collectSnapCandidates(layers, world, std::make_shared<SourceTaskControl>());
            }));
            candidateCounts.append(candidates.size());
            if (candidates.isEmpty())
                continue;
            // A point the snapper can reach from the middle of the box.
            QPointF target;
            double nearest = 1e300;
            for (const SnapCandidate &candidate : std::as_const(candidates)) {
                const QPointF p = canvas.positionForCoordinate(candidate.geometry.parts.value(0).value(0));
                const double d = std::hypot(p.x() - middle.x(), p.y() - middle.y());
                if (d < nearest) {
                    nearest = d;
                    target = p;
                }
            }
            if (nearest > 30)
                continue;
            // The first update over the moved camera starts the job and the
            // snap lands with it.
            const QPointF start = target + QPointF(3, 2);
            QElapsedTimer landing;
            landing.start();
            snapper.updateAt(start.x(), start.y());
            if (!spin([&] { return snapper.result().value(QStringLiteral("kind")).toString() == u"vertex"_qs; },
                    10000)) {
                std::fprintf(stderr, "no snap near %g %g at zoom %g\n", city.x(), city.y(), zoom);
                continue;
            }
            landingTimes.append(landing.nsecsElapsed() / 1e6);
            // Pointer moves inside the covered box test the list.
            QRandomGenerator random(11);
            for (int i = 0; i < 100; ++i) {
                const QPointF p = start + QPointF(random.bounded(56.0) - 28, random.bounded(56.0) - 28);
                updateTimes.append(medianMilliseconds(1, [&](int) { snapper.updateAt(p.x(), p.y()); }));
            }
        }
        std::printf("%-6.0f %10.0f %12.2f %12.2f %14.2f %14.3f %14.3f\n", zoom, percentile(candidateCounts, 0.5),
            percentile(jobTimes, 0.5), percentile(jobTimes, 1.0), percentile(landingTimes, 0.5),
            percentile(updateTimes, 0.5), percentile(updateTimes, 0.95));
    }
    std::printf("targets: updateAt median < 2 ms inside the candidate box; candidate job < 30 ms\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir settingsFolder;
    tessary::spatial::test::isolateSettings(settingsFolder);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"memory"_qs)
        return runMemory();
    if (mode == u"source"_qs && argc > 3) {
        qputenv("TESSARY_SOURCE_CACHE", QByteArray(argv[3]));
        return runSource(QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(stderr, "usage: %s memory | source <points file> <cache folder>\n", argv[0]);
    return 2;
}
