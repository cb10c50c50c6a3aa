// The vector scene in a 1920 x 1080 window over 100,000 native features made
// through "spatial.feature.batchCreate" (60,000 points, 20,000 two-segment
// lines, 20,000 small squares, spread evenly over longitude -180..180 and
// latitude -80..80). For views of about 300, 1,000, 10,000 and 100,000
// features it prints the time from a zoom change to the end of the polish
// pass (the feature phase and the overlay, building the view afresh) and,
// over the smallest view, the pan frame times (camera change to frame
// swapped). In the
// 1,000-feature view it selects one more feature and drags the selection.
// Then 100,000 source points are selected by a box and drawn by the
// selection raster while a 1 ms heartbeat on the GUI thread records the
// longest stall. Options: --no-raster (skip the raster part), --raster-only
// (only the raster part), --small (with --no-raster: stop after the ~1,000
// view, for quick before/after pairs), --raster-only --cold-catalogue (the
// raster part without building the CRS catalogue first), --hosted (anywhere:
// the scene under a source tile scene as on the map, which then draws the
// document's own layers).

#include "eventloop.h"
#include "maps/canvas/mapcanvas.h"
#include "maps/crs/crscatalogue.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/scenes/sourcetilescene.h"
#include "spatial/scenes/vectorscene.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;

namespace {

using tessary::bench::spin;

QVariantList pair(double x, double y)
{
    return { x, y };
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// The scene with its polish pass timed: the feature phase and the overlay,
// without the frame rendering around it.
class TimedScene : public VectorScene
{
public:
    using VectorScene::VectorScene;
    double lastPolishMs = 0.0;

protected:
    void updatePolish() override
    {
        QElapsedTimer timer;
        timer.start();
        VectorScene::updatePolish();
        lastPolishMs = double(timer.nsecsElapsed()) / 1e6;
    }
};

struct Bench
{
    QQuickWindow window;
    MapCanvas *canvas = nullptr;
    TimedScene *scene = nullptr;
    SpatialDocument document;
    quint64 frames = 0;

    explicit Bench(bool hosted)
    {
        window.resize(1920, 1080);
        canvas = new MapCanvas(window.contentItem());
        canvas->setSize({ 1920, 1080 });
        canvas->setOpacity(0.0);
        SourceTileScene *host = nullptr;
        if (hosted) {
            host = new SourceTileScene(window.contentItem());
            host->setSize({ 1920, 1080 });
            host->setMapCanvas(canvas);
            host->setDocument(&document);
        }
        scene = new TimedScene(window.contentItem());
        scene->setSize({ 1920, 1080 });
        scene->setMapCanvas(canvas);
        scene->setDocument(&document);
        if (host)
            host->setVectorScene(scene);
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++frames; });
        window.show();
    }

    // Milliseconds from the call to the end of the next polish pass.
    double polishAfter(const std::function<void()> &change)
    {
        bool done = false;
        QElapsedTimer timer;
        const auto connection = QObject::connect(scene, &VectorScene::frameChanged, [&] { done = true; });
        timer.start();
        change();
        spin([&] { return done; }, 60000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        return ms;
    }

    // Milliseconds from the call to the next swapped frame.
    double frameAfter(const std::function<void()> &change)
    {
        const quint64 before = frames;
        QElapsedTimer timer;
        timer.start();
        change();
        spin([&] { return frames > before; }, 60000);
        return double(timer.nsecsElapsed()) / 1e6;
    }

    void look(double lon, double lat, double zoom)
    {
        canvas->setCamera({ { QStringLiteral("longitude"), lon }, { QStringLiteral("latitude"), lat },
            { QStringLiteral("zoom"), zoom } });
    }

    QString command(const QString &name, const QVariantMap &arguments)
    {
        const QVariantMap result = document.executeCommand(name, arguments);
        if (!result.value(QStringLiteral("ok")).toBool())
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(result.value(QStringLiteral("error")).toString()));
        return result.value(QStringLiteral("value")).toString();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    app.setProperty("offlineMaps", true);
    QTemporaryDir settings;
    qputenv("TESSARY_SOURCE_CACHE", settings.filePath(QStringLiteral("cache")).toUtf8());
    bool hosted = false;
    for (int i = 1; i < argc; ++i)
        hosted = hosted || QString::fromLocal8Bit(argv[i]) == QLatin1String("--hosted");
    Bench bench(hosted);

    const QString group = bench.command(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("基准") } });
    QHash<QString, QString> layers;
    for (const QString &type : { QStringLiteral("point"), QStringLiteral("line"), QStringLiteral("polygon") })
        layers.insert(type, bench.command(QStringLiteral("spatial.layer.create"),
            { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), type }, { QStringLiteral("type"), type } }));

    QRandomGenerator random(17);
    const bool rasterOnly = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--raster-only");
    QElapsedTimer created;
    created.start();
    QVariantList items;
    for (int i = 0; i < (rasterOnly ? 0 : 100000); ++i) {
        const double lon = -179.0 + random.generateDouble() * 358.0;
        const double lat = -79.0 + random.generateDouble() * 158.0;
        QVariantMap item;
        if (i % 5 < 3) {
            item = { { QStringLiteral("layerId"), layers.value(QStringLiteral("point")) }, { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("coordinates"), QVariantList { QVariant(pair(lon, lat)) } } };
        } else if (i % 5 == 3) {
            item = { { QStringLiteral("layerId"), layers.value(QStringLiteral("line")) }, { QStringLiteral("tool"), QStringLiteral("line") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariant(pair(lon, lat)), QVariant(pair(lon + 0.3, lat + 0.2)), QVariant(pair(lon + 0.6, lat)) } } };
        } else {
            item = { { QStringLiteral("layerId"), layers.value(QStringLiteral("polygon")) }, { QStringLiteral("tool"), QStringLiteral("polygon") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariant(pair(lon, lat)), QVariant(pair(lon + 0.4, lat)), QVariant(pair(lon + 0.4, lat + 0.4)),
                        QVariant(pair(lon, lat + 0.4)) } } };
        }
        items.append(item);
        if (items.size() == 500) {
            bench.command(QStringLiteral("spatial.feature.batchCreate"), { { QStringLiteral("items"), items } });
            items.clear();
        }
    }
    std::printf("100,000 features created in %.0f ms\n", double(created.nsecsElapsed()) / 1e6);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--no-raster"))
        std::printf("(selection raster part skipped)\n");

    struct View
    {
        const char *name;
        double zoom;
    };
    // Smallest view first: the pan frames over it, then one more selected
    // feature and move previews in the ~1,000 view, then the larger views
    // (whose frames take long on the software scene graph).
    const auto measureView = [&](const View &view, int repeats) {
        QList<double> times;
        QList<double> polish;
        // A zoom step each time, so that every pass builds the view afresh
        // (a pan would reuse the batches).
        for (int k = 0; k < repeats; ++k) {
            times.append(bench.polishAfter([&] { bench.look(10.0, 0.0, view.zoom + (k % 2 ? 0.001 : 0.0)); }));
            polish.append(bench.scene->lastPolishMs);
        }
        std::printf("view %-9s zoom %.1f: %6d features drawn, polish pass (feature phase + overlay) median %.1f ms, "
                    "max %.1f ms; camera change to end of polish median %.1f ms\n",
            view.name, view.zoom, bench.scene->renderedFeatureCount(), percentile(polish, 0.5), percentile(polish, 1.0),
            percentile(times, 0.5));
    };
    if (!rasterOnly)
        measureView({ "~300", 7.2 }, 5);
    QList<double> pans;
    QList<double> panPolish;
    for (int k = 0; k < (rasterOnly ? 0 : 60); ++k) {
        pans.append(bench.frameAfter([&] { bench.look(10.0 + k * 0.02, 0.0, 7.2); }));
        panPolish.append(bench.scene->lastPolishMs);
    }
    std::printf("pan frames over the ~300 view: polish p50 %.1f ms, p95 %.1f ms; camera change to swapped frame p50 %.1f ms, "
                "p95 %.1f ms\n",
        percentile(panPolish, 0.5), percentile(panPolish, 0.95), percentile(pans, 0.5), percentile(pans, 0.95));

    // The floor under every frame figure: a frame with nothing changed (on
    // OpenGL the whole window is still swapped through the X server).
    QList<double> idle;
    for (int k = 0; k < (rasterOnly ? 0 : 30); ++k)
        idle.append(bench.frameAfter([&] { bench.window.update(); }));
    if (!rasterOnly)
        std::printf("frames with nothing changed: p50 %.1f ms, p95 %.1f ms\n", percentile(idle, 0.5), percentile(idle, 0.95));

    if (!rasterOnly)
        measureView({ "~1,000", 6.3 }, 5);
    const QList<VectorScene::BatchPointer> shown = bench.scene->batches();
    if (shown.size() > 2) {
        bench.command(QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), QStringList { shown.at(0)->key } } });
        bench.polishAfter([&] { bench.scene->requestPaint(); });
        // One more selected feature at a time, 15 times: polish and frame
        // medians (each builds one batch and reuses the rest).
        QList<double> selectPolish;
        QList<double> selectFrame;
        int builtLast = 0;
        int reusedLast = 0;
        for (int k = 1; k <= 15 && k < shown.size(); ++k) {
            selectFrame.append(bench.frameAfter([&] {
                bench.command(QStringLiteral("spatial.selection.set"),
                    { { QStringLiteral("ids"), QStringList { shown.at(k)->key } }, { QStringLiteral("append"), true } });
            }));
            selectPolish.append(bench.scene->lastPolishMs);
            builtLast = bench.scene->statistics().value(QStringLiteral("lastBuiltFeatures")).toInt();
            reusedLast = bench.scene->statistics().value(QStringLiteral("reusedFeatures")).toInt();
        }
        std::printf("one more selected feature in the ~1,000 view (15 times): polish p50 %.1f ms, p95 %.1f ms; to the "
                    "frame p50 %.1f ms, p95 %.1f ms; last: %d batch(es) built, %d reused\n",
            percentile(selectPolish, 0.5), percentile(selectPolish, 0.95), percentile(selectFrame, 0.5),
            percentile(selectFrame, 0.95), builtLast, reusedLast);
        const quint64 built = bench.scene->statistics().value(QStringLiteral("builtFeatures")).toULongLong();
        bench.scene->beginSelectionMove();
        QList<double> moves;
        for (int k = 1; k <= 60; ++k)
            moves.append(bench.frameAfter([&] { bench.scene->previewSelectionMove(k * 2.0, k * 1.0); }));
        std::printf("move previews: p50 %.1f ms, p95 %.1f ms, batches built meanwhile %llu\n", percentile(moves, 0.5),
            percentile(moves, 0.95),
            (unsigned long long)(bench.scene->statistics().value(QStringLiteral("builtFeatures")).toULongLong() - built));
        bench.scene->cancelSelectionMove();
        bench.command(QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), QStringList() } });
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--small"))
        return 0;
    if (!rasterOnly) {
        measureView({ "~10,000", 4.6 }, 3);
        measureView({ "~100,000", 2.9 }, 2);
    }

    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--no-raster"))
        return 0;
    // 100,000 source points selected by a box and drawn by the raster.
    const QString path = settings.filePath(QStringLiteral("points.geojson"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("{\"type\":\"FeatureCollection\",\"features\":[");
        for (int i = 0; i < 100000; ++i) {
            const double lon = -60.0 + random.generateDouble() * 120.0;
            const double lat = -40.0 + random.generateDouble() * 80.0;
            file.write(QStringLiteral("%1{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":[%2,%3]}}")
                           .arg(i ? QStringLiteral(",") : QString())
                           .arg(lon)
                           .arg(lat)
                           .toUtf8());
        }
        file.write("]}");
    }
    const QString job = bench.command(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), path } });
    spin([&] {
        const QVariantMap state = bench.document.sourceJob();
        return state.value(QStringLiteral("id")).toString() == job && !state.value(QStringLiteral("busy")).toBool();
    }, 300000);
    // Below zoom 3.5 the 1920-pixel ring would reach round the world.
    bench.look(0.0, 0.0, 3.5);
    bench.polishAfter([&] { bench.scene->requestPaint(); });
    QObject::connect(bench.scene, &VectorScene::selectionError,
        [](const QString &error) { std::printf("selection error: %s\n", qPrintable(error)); });
    std::printf("source load job ended: %s\n", qPrintable(bench.document.sourceJob().value(QStringLiteral("error")).toString()));
    // The region command reads the GUI thread's CRS catalogue, which each
    // thread builds once on first use (about 100 ms of PROJ database reads);
    // built here, so that the stall measured is the selection's and the
    // raster's, not that one-time load.
    if (!(argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--cold-catalogue")))
        tessary::spatial::crsDefinition(QStringLiteral("EPSG:3857"));
    tessary::bench::Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer raster;
    raster.start();
    const QPointF a = bench.canvas->positionForCoordinate({ -65.0, -45.0 });
    const QPointF b = bench.canvas->positionForCoordinate({ 65.0, 45.0 });
    bench.scene->selectRegion({ QPointF(a.x(), a.y()), QPointF(b.x(), a.y()), QPointF(b.x(), b.y()), QPointF(a.x(), b.y()) });
    spin([&] { return bench.document.selectedFeatureCount() >= 100000; }, 30000);
    std::printf("selected: %d, region job %s\n", bench.document.selectedFeatureCount(),
        qPrintable(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(bench.document.regionSelectionJob())).toJson(QJsonDocument::Compact))));
    const double selected = double(raster.nsecsElapsed()) / 1e6;
    spin([&] { return !bench.scene->selectionRaster().isNull(); }, 60000);
    const double longestStall = heartbeat.stop();
    const QVariantMap stats = bench.scene->statistics();
    std::printf("selection raster of %lld source points: region selected after %.0f ms, raster shown after %.0f ms, "
                "render %.0f ms, %lld bytes, longest GUI stall %.1f ms\n",
        stats.value(QStringLiteral("selectionRasterFeatures")).toLongLong(), selected, double(raster.nsecsElapsed()) / 1e6,
        stats.value(QStringLiteral("selectionRasterMs")).toDouble(),
        stats.value(QStringLiteral("selectionRasterBytes")).toLongLong(), longestStall);
    return 0;
}
