// Dragging the splitter between the layer panel and the map for 2 seconds in
// the real program under Xvfb: the pointer moves a pixel every 8 ms, each
// move changes the stored panel layout, and the figures are the frame times
// while it lasts (the gaps between swapped frames) and how many moves wrote
// a new layout. Beside it, as a baseline at the same pace, the pointer moves
// over the map without a button while each move nudges the draw button's
// scale, so that every move asks for a frame that changes almost nothing:
// what the machine's load and the render loop cost alone shows apart from
// the drag. Both run `kRounds` times, interleaved.
//
// Usage: bench_splitter_drag (run by run.sh with its own settings folder)

#include "eventloop.h"
#include "medianmilliseconds.h"
#include "programwindow.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::runEventLoop;

namespace {

constexpr int kDragMs = 2000;
constexpr int kMoveEveryMs = 8;
constexpr int kRounds = 3;

struct Figures
{
    int moves = 0;
    int layoutWrites = 0;
    QList<double> frameMs;
    // GUI time spent handling each move.
    QList<double> moveMs;
};

double leftWidth(QObject *viewState)
{
    const QVariant layout = viewState->property("layout");
    return layout.toMap().value(QStringLiteral("leftWidth")).toDouble();
}

// Moves the pointer back and forth over 60 px from the middle of `handle` for
// 2 seconds, with the left button held when `press`; each move nudges the
// scale of `nudged` when given.
Figures drag(QQuickWindow *window, QQuickItem *page, QQuickItem *handle, bool press, QQuickItem *nudged = nullptr)
{
    Figures figures;
    QObject *viewState = page->property("viewState").value<QObject *>();
    if (!handle || !viewState)
        return figures;
    QElapsedTimer clock;
    clock.start();
    qint64 lastSwap = -1;
    const QMetaObject::Connection swaps = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastSwap >= 0)
            figures.frameMs.append((now - lastSwap) / 1e6);
        lastSwap = now;
    });
    const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    if (press)
        QTest::mousePress(window, Qt::LeftButton, {}, start);
    double width = leftWidth(viewState);
    int offset = 0;
    int step = 1;
    while (clock.elapsed() < kDragMs) {
        // Back and forth over 60 px, so that every move is a real resize.
        if (offset + step > 60 || offset + step < 0)
            step = -step;
        offset += step;
        QElapsedTimer moveClock;
        moveClock.start();
        QTest::mouseMove(window, start + QPoint(offset, 0));
        figures.moveMs.append(moveClock.nsecsElapsed() / 1e6);
        ++figures.moves;
        if (nudged)
            nudged->setScale(nudged->scale() == 1.0 ? 0.999 : 1.0);
        // Not QTest::qWait: see runEventLoop.
        runEventLoop(kMoveEveryMs);
        const double now = leftWidth(viewState);
        if (now != width)
            ++figures.layoutWrites;
        width = now;
    }
    if (press)
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(offset, 0));
    if (nudged)
        nudged->setScale(1.0);
    QObject::disconnect(swaps);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Figures drags, hovers;
    bool dragged = false;
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            // Let start-up settle before measuring.
            if (!page || elapsed < 3000)
                return false;
            QQuickItem *handle = tessary::test::findItem(page, QStringLiteral("layerPanelResizeHandle"));
            QQuickItem *canvas = tessary::test::findItem(page, QStringLiteral("spatialMapCanvas"));
            for (int round = 0; round < kRounds; ++round) {
                const Figures hover = drag(window, page, canvas, false,
                    tessary::test::findItem(page, QStringLiteral("mapDrawButton")));
                hovers.moves += hover.moves;
                hovers.layoutWrites += hover.layoutWrites;
                hovers.frameMs += hover.frameMs;
                hovers.moveMs += hover.moveMs;
                runEventLoop(300);
                const Figures split = drag(window, page, handle, true);
                drags.moves += split.moves;
                drags.layoutWrites += split.layoutWrites;
                drags.frameMs += split.frameMs;
                drags.moveMs += split.moveMs;
                runEventLoop(300);
            }
            dragged = true;
            return true;
        },
        60000);
    if (!dragged || status != 0 || drags.frameMs.isEmpty()) {
        std::fprintf(stderr, "the drag did not run (status %d)\n", status);
        return 1;
    }
    using tessary::bench::percentile;
    std::printf("%d rounds of 2 s,moves,layout writes,frames,frame median ms,frame p95 ms,frame max ms,"
                "move handling median ms,move handling p95 ms\n",
        kRounds);
    const auto report = [](const char *name, const Figures &figures) {
        std::printf("%s,%d,%d,%lld,%.2f,%.2f,%.2f,%.2f,%.2f\n", name, figures.moves, figures.layoutWrites,
            static_cast<long long>(figures.frameMs.size()), percentile(figures.frameMs, 0.5),
            percentile(figures.frameMs, 0.95), percentile(figures.frameMs, 1.0), percentile(figures.moveMs, 0.5),
            percentile(figures.moveMs, 0.95));
    };
    report("splitter drag", drags);
    report("pointer over the map (baseline)", hovers);
    return 0;
}
