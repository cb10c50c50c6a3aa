// Completing a feature on the map page of the real program (run under Xvfb),
// over 1,000,188 cached points and 10,000 drawn polygons: from the input
// event that completes the feature (the release of a point click, Enter after
// a polygon's points, the release of a circle's second point) to the
// document's commandCompleted, and the frames until one shows the new
// feature.
//
// A frame shows the feature when the vector scene's batches held the
// feature's id while the frame's scene graph was synchronized (read in
// afterSynchronizing, while the GUI thread waits). The frames counted are
// the swaps after the input event up to and including that frame's swap, so
// a frame already on its way when the input came counts as one.
//
// Usage: bench_drawing_completion <points file>

#include "eventloop.h"
#include "medianmilliseconds.h"
#include "programwindow.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/scenes/vectorscene.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace Qt::StringLiterals;
using tessary::spatial::SpatialDocument;
using tessary::spatial::VectorScene;

namespace {

// TESSARY_BENCH_RUNS asks for fewer runs while profiling.
const int kRuns = qEnvironmentVariableIntValue("TESSARY_BENCH_RUNS") > 0
    ? qEnvironmentVariableIntValue("TESSARY_BENCH_RUNS")
    : 40;
constexpr int kPolygonCount = 10000;

struct Figures
{
    QList<double> completedMs;
    // The GUI thread's processor time over the same span, which a busy
    // machine inflates far less than the wall time.
    QList<double> completedCpuMs;
    QList<double> syncedMs;
    QList<double> shownMs;
    QList<double> frames;
    int missing = 0;
};

qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QVariantList pair(double lon, double lat)
{
    return { lon, lat };
}

bool run(SpatialDocument *document, const QString &name, const QVariantMap &arguments)
{
    const QVariantMap result = document->executeCommand(name, arguments);
    if (!result.value(u"ok"_s).toBool())
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(name), qPrintable(result.value(u"error"_s).toString()));
    return result.value(u"ok"_s).toBool();
}

// The frames of a window, counted on the render thread.
struct FrameWatch
{
    std::atomic<int> swaps { 0 };
    // Set by the GUI thread before it can be read by a synchronization.
    QString wanted;
    // Swaps before the frame whose synchronization first held `wanted`.
    std::atomic<int> shownAfterSwaps { -1 };
    std::atomic<qint64> shownAtNs { -1 };
    std::atomic<qint64> syncedAtNs { -1 };
    QElapsedTimer clock;
};

class Bench
{
public:
    Bench(QQuickWindow *window, QQuickItem *page, const QString &pointsPath)
        : window(window)
        , page(page)
        , pointsPath(pointsPath)
    {
    }

    bool prepare();
    Figures measure(const QString &layer, const QString &tool, const std::function<void(QPoint)> &place,
        const std::function<void(QPoint)> &complete);
    void click(QPoint at)
    {
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    }
    // A window position on the map: a 10 × 4 grid of cells, one per run.
    QPoint cell(int run) const
    {
        const QPointF local(canvas->width() * (0.1 + 0.075 * (run % 10)), canvas->height() * (0.15 + 0.2 * (run / 10)));
        return canvas->mapToScene(local).toPoint();
    }
    void markInput()
    {
        completedAt = -1;
        frames.shownAfterSwaps = -1;
        frames.shownAtNs = -1;
        frames.syncedAtNs = -1;
        swapsAtInput = frames.swaps;
        inputCpuAt = threadCpuNs();
        inputAt = frames.clock.nsecsElapsed();
    }

    QQuickWindow *window;
    QQuickItem *page;
    QString pointsPath;
    SpatialDocument *document = nullptr;
    QQuickItem *canvas = nullptr;
    VectorScene *scene = nullptr;
    QString polygons;
    QString points;
    FrameWatch frames;
    int swapsAtInput = 0;
    qint64 inputAt = 0;
    qint64 completedAt = -1;
    qint64 inputCpuAt = 0;
    qint64 completedCpuAt = 0;
    QString created;
};

bool Bench::prepare()
{
    document = qobject_cast<SpatialDocument *>(page->property("document").value<QObject *>());
    canvas = tessary::test::findItem(page, u"spatialMapCanvas"_s);
    scene = qobject_cast<VectorScene *>(tessary::test::findItem(page, u"vectorDrawing"_s));
    if (!document || !canvas || !scene) {
        std::fprintf(stderr, "the map page has no document, canvas or vector scene\n");
        return false;
    }
    canvas->setProperty("camera", QVariantMap { { u"longitude"_s, 105.0 }, { u"latitude"_s, 32.0 }, { u"zoom"_s, 5.0 } });
    std::printf("window %dx%d, map %.0fx%.0f\n", window->width(), window->height(), canvas->width(), canvas->height());

    QElapsedTimer clock;
    clock.start();
    if (!run(document, u"spatial.source.load"_s, { { u"path"_s, pointsPath } }))
        return false;
    if (!tessary::bench::spin([this] { return !document->sourceJob().value(u"busy"_s).toBool(); }, 600000))
        return false;
    std::printf("points loaded in %.1f s\n", clock.elapsed() / 1000.0);

    const QString group = document->createGroup(u"绘制"_s);
    polygons = document->createLayer(group, u"面"_s, u"polygon"_s);
    points = document->createLayer(group, u"点"_s, u"point"_s);
    // 10,000 small squares over the view, in batches of 500.
    clock.restart();
    for (int batch = 0; batch < kPolygonCount / 500; ++batch) {
        QVariantList items;
        for (int i = 0; i < 500; ++i) {
            const int n = batch * 500 + i;
            const double lon = 85.0 + (n % 100) * 0.4;
            const double lat = 20.0 + (n / 100) * 0.24;
            items.append(QVariantMap { { u"layerId"_s, polygons }, { u"tool"_s, u"polygon"_s },
                { u"coordinates"_s,
                    QVariantList { pair(lon, lat), pair(lon + 0.2, lat), pair(lon + 0.2, lat + 0.12),
                        pair(lon, lat + 0.12) } } });
        }
        if (!run(document, u"spatial.feature.batchCreate"_s, { { u"items"_s, items } }))
            return false;
    }
    std::printf("%d polygons drawn in %.1f s\n", kPolygonCount, clock.elapsed() / 1000.0);
    tessary::bench::runEventLoop(2000);

    frames.clock.start();
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++frames.swaps; }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [this] {
            if (frames.wanted.isEmpty() || frames.shownAfterSwaps >= 0)
                return;
            for (const VectorScene::BatchPointer &batch : scene->batches()) {
                if (batch->key == frames.wanted) {
                    frames.shownAfterSwaps = frames.swaps.load();
                    frames.syncedAtNs = frames.clock.nsecsElapsed();
                    return;
                }
            }
        },
        Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
        if (frames.shownAfterSwaps >= 0 && frames.shownAtNs < 0 && frames.swaps > frames.shownAfterSwaps)
            frames.shownAtNs = frames.clock.nsecsElapsed();
    }, Qt::DirectConnection);
    QObject::connect(document, &SpatialDocument::commandCompleted, window, [this](const QVariantMap &record) {
        if (completedAt >= 0 || record.value(u"command"_s).toString() != u"spatial.feature.create"_s)
            return;
        completedAt = frames.clock.nsecsElapsed();
        completedCpuAt = threadCpuNs();
        const QVariant value = record.value(u"value"_s);
        created = value.typeId() == QMetaType::QVariantMap ? value.toMap().value(u"id"_s).toString() : value.toString();
        frames.wanted = created;
    });
    return true;
}

// `place` puts all but the completing input; `complete` sends it and calls
// markInput() just before the completing event.
Figures Bench::measure(const QString &layer, const QString &tool, const std::function<void(QPoint)> &place,
    const std::function<void(QPoint)> &complete)
{
    Figures figures;
    document->selectTreeNode(layer);
    document->chooseTool(tool);
    for (int r = 0; r < kRuns; ++r) {
        const QPoint at = cell(r);
        place(at);
        // Not QTest::qWait: see runEventLoop.
        tessary::bench::runEventLoop(80);
        frames.wanted.clear();
        complete(at);
        tessary::bench::spin([this] { return completedAt >= 0; }, 5000);
        const bool shown = tessary::bench::spin([this] { return frames.shownAtNs >= 0; }, 10000);
        if (completedAt < 0 || !shown) {
            ++figures.missing;
            continue;
        }
        figures.completedMs.append((completedAt - inputAt) / 1e6);
        figures.completedCpuMs.append((completedCpuAt - inputCpuAt) / 1e6);
        figures.syncedMs.append((frames.syncedAtNs - inputAt) / 1e6);
        figures.shownMs.append((frames.shownAtNs - inputAt) / 1e6);
        figures.frames.append(frames.shownAfterSwaps + 1 - swapsAtInput);
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    int programArgc = 1;
    QGuiApplication app(programArgc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <points file>\n", argv[0]);
        return 2;
    }
    const QString pointsPath = QString::fromLocal8Bit(argv[1]);
    Figures point, polygon, circle;
    bool measured = false;
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            if (!page || elapsed < 3000)
                return false;
            Bench bench(window, page, pointsPath);
            if (!bench.prepare())
                return true;
            point = bench.measure(bench.points, u"point"_s, [](QPoint) {},
                [&](QPoint p) {
                    QTest::mousePress(window, Qt::LeftButton, {}, p);
                    bench.markInput();
                    QTest::mouseRelease(window, Qt::LeftButton, {}, p);
                });
            polygon = bench.measure(bench.polygons, u"polygon"_s,
                [&](QPoint p) {
                    bench.click(p);
                    bench.click(p + QPoint(40, 0));
                    bench.click(p + QPoint(40, 40));
                },
                [&](QPoint) {
                    bench.markInput();
                    QTest::keyClick(window, Qt::Key_Return);
                });
            circle = bench.measure(bench.polygons, u"circle"_s, [&](QPoint p) { bench.click(p); },
                [&](QPoint p) {
                    QTest::mousePress(window, Qt::LeftButton, {}, p + QPoint(30, 0));
                    bench.markInput();
                    QTest::mouseRelease(window, Qt::LeftButton, {}, p + QPoint(30, 0));
                });
            measured = true;
            return true;
        },
        1200000);
    if (!measured || status != 0) {
        std::fprintf(stderr, "the benchmark did not run (status %d)\n", status);
        return 1;
    }
    using tessary::bench::percentile;
    std::printf("completion,runs,missing,completed median ms,completed p95 ms,completed max ms,completed CPU median ms,"
                "synchronized median ms,shown median ms,shown p95 ms,frames median,frames max\n");
    const auto report = [](const char *name, const Figures &f) {
        std::printf("%s,%lld,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.0f,%.0f\n", name,
            static_cast<long long>(f.completedMs.size()), f.missing, percentile(f.completedMs, 0.5),
            percentile(f.completedMs, 0.95), percentile(f.completedMs, 1.0), percentile(f.completedCpuMs, 0.5),
            percentile(f.syncedMs, 0.5), percentile(f.shownMs, 0.5),
            percentile(f.shownMs, 0.95), percentile(f.frames, 0.5), percentile(f.frames, 1.0));
    };
    report("point click", point);
    report("polygon Enter", polygon);
    report("circle second point", circle);
    return 0;
}
