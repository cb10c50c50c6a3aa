// Pans a 1920 x 1080 map canvas at zoom 12 eastwards for about ten seconds,
// one step of 12 pixels every 16 ms, with every tile fetched from a local
// WMTS server (each tile its own colour, so each is its own texture), and
// prints how long the canvas took: the GUI-thread work of each pan step
// (camera change and draw list) and the scene-graph update of each frame.

#include "maps/canvas/mapcanvas.h"
#include "maps/tiles/maptilestore.h"
#include "medianmilliseconds.h"
#include "wmtsserver.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

namespace {

using tessary::bench::percentile;

void print(const char *what, const QList<double> &values)
{
    std::printf("%-44s %6lld samples  median %7.3f ms  p95 %7.3f ms\n", what, static_cast<long long>(values.size()),
        percentile(values, 0.5), percentile(values, 0.95));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TESSARY_TDT_KEY", "0123456789abcdef0123456789abcdef");
    QGuiApplication app(argc, argv);
    app.setProperty("offlineMaps", true); // the process-wide store stays idle
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("steps"), QStringLiteral("Pan steps (default 600)."), QStringLiteral("n") });
    parser.process(app);
    const int steps = parser.isSet(QStringLiteral("steps")) ? parser.value(QStringLiteral("steps")).toInt() : 600;

    tessary::test::WmtsServer server;
    if (!server.listen())
        qFatal("cannot listen on 127.0.0.1");
    server.setScript([](const tessary::test::WmtsServer::Request &request) {
        const QString layer = request.queryItem(QStringLiteral("LAYER"));
        if (layer == QLatin1String("cva") || layer == QLatin1String("cia"))
            return tessary::test::WmtsServer::tileAnswer(0x00000000);
        const quint32 hash = qHash(request.tileId());
        return tessary::test::WmtsServer::tileAnswer(0xFF000000 | (hash & 0x00FFFFFF));
    });
    MapTileStore::Options options;
    options.baseUrl = server.baseUrl();
    MapTileStore store(options);

    QQuickWindow window;
    window.resize(1920, 1080);
    auto *canvas = new MapCanvas(window.contentItem());
    canvas->setSize({ 1920, 1080 });
    canvas->setCamera({ { QStringLiteral("longitude"), 116.39 }, { QStringLiteral("latitude"), 39.9 },
        { QStringLiteral("zoom"), 12.0 } });
    canvas->setTileStore(&store);
    window.show();

    // Start from a complete first screen, as a user would.
    QElapsedTimer waited;
    waited.start();
    while ((!canvas->hasMap() || store.inFlightCount() > 0) && waited.elapsed() < 30000)
        app.processEvents(QEventLoop::AllEvents, 50);

    QList<double> stepTimes;
    QList<double> updateTimes;
    QObject::connect(
        canvas, &MapCanvas::renderTimeChanged, canvas, [&]() { updateTimes.append(canvas->renderMilliseconds()); });

    QTimer pan;
    pan.setInterval(16);
    pan.setTimerType(Qt::PreciseTimer);
    int done = 0;
    QPointF at(1500, 540);
    canvas->beginPan(at);
    QObject::connect(&pan, &QTimer::timeout, &app, [&]() {
        QElapsedTimer timer;
        timer.start();
        at.rx() -= 12.0;
        if (at.x() < 100.0) {
            canvas->endPan(false);
            at.setX(1500.0);
            canvas->beginPan(at);
        }
        canvas->movePan(at);
        stepTimes.append(timer.nsecsElapsed() / 1e6);
        if (++done >= steps) {
            pan.stop();
            canvas->endPan(false);
            app.quit();
        }
    });
    updateTimes.clear();
    pan.start();
    app.exec();

    std::printf("Map canvas, 1920 x 1080 at zoom 12, panning %d steps of 12 px (%s scene graph)\n", steps,
        qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default")
                                                               : QQuickWindow::sceneGraphBackend()));
    print("pan step on the GUI thread (camera, draw list)", stepTimes);
    print("scene-graph update (updatePaintNode)", updateTimes);
    std::printf(
        "tiles requested from the local server: %lld\n", static_cast<long long>(server.requestedTiles().size()));
    return 0;
}
