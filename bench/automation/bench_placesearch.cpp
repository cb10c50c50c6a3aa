// The GUI thread while the assistant's place search waits on the map
// service: the web API stand-in holds each reply for a second, and a precise
// 16 ms timer on the same thread records how late each of its ticks comes
// (target: the 99th percentile at most 16 ms). Ten searches in a row, each
// answered with a province's extent that the map is then fitted to.

#include "../../tests/native/maps/services/mapservicefixture.h"
#include "maps/canvas/mapcanvas.h"
#include "eventloop.h"
#include "medianmilliseconds.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/document/spatialdocument.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

using namespace tessary::spatial;
using namespace tessary::test;
using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    MapServiceFixture fixture(10000);
    fixture.mock->onSearch([](const TiandituMock::Call &) {
        WmtsServer::Answer answer
            = TiandituMock::json(TiandituMock::areaReply(TiandituMock::area(u"山东省"_s, u"114.8,34.4,122.7,38.4"_s)));
        answer.hold = true;
        return answer;
    });
    SpatialDocument document;
    MapCanvas map;
    map.setSize({ 800, 600 });
    SpatialAiToolHost host;
    host.setDocument(&document);
    host.setMap(&map);

    tessary::bench::Heartbeat ticker(16);
    ticker.keepGaps = true;
    // Each held reply is let go a second after it arrives.
    QTimer release;
    release.setInterval(10);
    QElapsedTimer heldFor;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (fixture.server.heldCount() == 0) {
            heldFor.invalidate();
            return;
        }
        if (!heldFor.isValid())
            heldFor.start();
        else if (heldFor.elapsed() >= 1000) {
            fixture.server.releaseHeld();
            heldFor.invalidate();
        }
    });
    release.start();

    int found = 0;
    ticker.start();
    for (int run = 0; run < 10; ++run) {
        if (host.locatePlace({ { u"name"_s, u"山东"_s } }).value(u"ok"_s).toBool())
            ++found;
    }
    ticker.stop();
    QList<double> late;
    for (const qint64 gap : std::as_const(ticker.gaps))
        late.append(std::max(0.0, gap / 1e6 - 16));
    const double p99 = tessary::bench::percentile(late, 0.99);
    std::printf("%-58s %8.3f ms  (target 16.0) %s  [%d of 10 found, %lld ticks]\n",
        "16 ms timer lateness during a held place search (p99)", p99, p99 <= 16 ? "ok" : "MISSED", found,
        static_cast<long long>(late.size()));
    return found == 10 ? 0 : 1;
}
