// Dragging the splitter between the layer panel and the map for 2 seconds in
// the real program under Xvfb: the pointer moves a pixel every 8 ms, each
// move changes the stored panel layout, and the figures are the frame times
// while it lasts (the gaps between swapped frames) and how many moves wrote
// a new layout.
//
// Usage: bench_splitter_drag (run by run.sh with its own settings folder)

#include "medianmilliseconds.h"
#include "programwindow.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

namespace {

constexpr int kDragMs = 2000;
constexpr int kMoveEveryMs = 8;

struct Figures
{
    int moves = 0;
    int layoutWrites = 0;
    QList<double> frameMs;
};

double leftWidth(QObject *viewState)
{
    const QVariant layout = viewState->property("layout");
    return layout.toMap().value(QStringLiteral("leftWidth")).toDouble();
}

Figures drag(QQuickWindow *window, QQuickItem *page)
{
    Figures figures;
    QQuickItem *handle = tessary::test::findItem(page, QStringLiteral("layerPanelResizeHandle"));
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
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    double width = leftWidth(viewState);
    int offset = 0;
    int step = 1;
    while (clock.elapsed() < kDragMs) {
        // Back and forth over 60 px, so that every move is a real resize.
        if (offset + step > 60 || offset + step < 0)
            step = -step;
        offset += step;
        QTest::mouseMove(window, start + QPoint(offset, 0));
        ++figures.moves;
        QTest::qWait(kMoveEveryMs);
        const double now = leftWidth(viewState);
        if (now != width)
            ++figures.layoutWrites;
        width = now;
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(offset, 0));
    QObject::disconnect(swaps);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Figures figures;
    bool dragged = false;
    const int status = tessary::test::runProgramUntil(
        [&](QQuickWindow *window, qint64 elapsed) {
            QQuickItem *page = tessary::test::spatialMapPage(window);
            // Let start-up settle before measuring.
            if (!page || elapsed < 3000)
                return false;
            figures = drag(window, page);
            dragged = true;
            return true;
        },
        60000);
    if (!dragged || status != 0 || figures.frameMs.isEmpty()) {
        std::fprintf(stderr, "the drag did not run (status %d)\n", status);
        return 1;
    }
    using tessary::bench::percentile;
    std::printf("splitter drag,moves,layout writes,frames,frame median ms,frame p95 ms,frame max ms\n");
    std::printf("2 s,%d,%d,%lld,%.2f,%.2f,%.2f\n", figures.moves, figures.layoutWrites,
        static_cast<long long>(figures.frameMs.size()), percentile(figures.frameMs, 0.5),
        percentile(figures.frameMs, 0.95), percentile(figures.frameMs, 1.0));
    return 0;
}
