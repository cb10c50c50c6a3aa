// Figures of the map-service web API requests, each printed beside its
// target:
//   - a 16 ms timer on the requesting thread while a 16 MiB reply streams
//     over loopback: 99th percentile lateness (target at most 16 ms);
//   - an endless reply: time from passing 16 MiB to the abort (target within
//     100 ms) and the extra peak memory (target at most 48 MiB);
//   - parseAdminBoundary against OGR's WKT import on the same 32 MiB of
//     Natural Earth outlines (target at most 1.5 x);
//   - reading 20,000 real route points (target under 20 ms);
//   - a 100-region batch of 200,000 vertices (target under 2 s);
//   - a cancellation's effect, 99th percentile (target within 50 ms).
// The loopback server runs on a thread of its own, as a real server would.

#include "maps/services/adminboundary.h"
#include "maps/services/adminregions.h"
#include "maps/services/drivingroute.h"
#include "maps/services/mapserviceendpoint.h"
#include "maps/services/mapservicerequests.h"
#include "processstatus.h"
#include "tianditumock.h"
#include "wmtsserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ogr_api.h>
#include <ogr_srs_api.h>

using namespace tessary::spatial;
using namespace tessary::test;
using tessary::bench::processStatusKb;

namespace {

// The mock on a thread of its own; `configure` sets its handlers there.
class ServerThread : public QThread
{
public:
    // Returns only once the server listens. The thread starts in the body, after all members are
    // initialised, and the semaphore then holds the caller until run() has set m_server and m_url.
    explicit ServerThread(std::function<void(TiandituMock &)> configure)
        : m_configure(std::move(configure))
    {
        start();
        m_ready.acquire();
    }
    // quit() ends exec(), so run() returns and destroys the mock and the server on their own
    // thread. wait() keeps the members alive until that is done.
    ~ServerThread() override
    {
        quit();
        wait();
    }
    // Needs no lock: m_url is written once, before the release that lets the constructor return.
    QUrl url() const { return m_url; }
    // What became of the answer to the request with this index, asked on
    // the server's thread.
    WmtsServer::Delivery delivery(qsizetype index)
    {
        WmtsServer::Delivery result;
        // The caller sleeps until the lambda has run, so writing to its local by reference is
        // fine. Called from the server's own thread this would deadlock.
        QMetaObject::invokeMethod(
            m_server, [&] { result = m_server->delivery(index); }, Qt::BlockingQueuedConnection);
        return result;
    }
    // Asked in the same blocking way as delivery(). The newest request has the index count - 1.
    qsizetype requestCount()
    {
        qsizetype count = 0;
        QMetaObject::invokeMethod(
            m_server, [&] { count = m_server->requestCount(); }, Qt::BlockingQueuedConnection);
        return count;
    }

protected:
    void run() override
    {
        // Created here and not as members, so that the server and its sockets belong to this
        // thread and are served by its event loop.
        WmtsServer server;
        m_server = &server;
        TiandituMock mock(server);
        // The handlers are set before listen(), so no request can arrive ahead of them.
        m_configure(mock);
        server.listen();
        m_url = server.baseUrl();
        m_ready.release();
        // The loop serves the connections and also the queued calls of delivery() and
        // requestCount(), which would block forever without it.
        exec();
    }

private:
    std::function<void(TiandituMock &)> m_configure;
    QSemaphore m_ready;
    QUrl m_url;
    // Points to a local of run(), so it is valid only while that thread's event loop runs.
    WmtsServer *m_server = nullptr;
};

// Nearest-rank percentile, without interpolation. The list is taken by value, so sorting leaves
// the caller's order alone. p must be above 0 and at most 1; an empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 100 values p = 0.99 gives ceil(99) - 1 = 98, the second largest; with 10 values p = 0.5
    // gives index 4, the lower of the two middle ones; p = 1 gives the largest.
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(std::ceil(p * values.size())) - 1));
}

// The target is only printed beside the value. Nothing compares the two, so a missed target does
// not change the exit code.
void line(const char *what, double value, const char *unit, const char *target)
{
    std::printf("%-58s %12.2f %-4s (target %s)\n", what, value, unit, target);
    std::fflush(stdout);
}

// The empty last argument stands where cancellation() passes its callback, so this call cannot be
// cancelled by its caller.
QVariantMap drive()
{
    return tiandituApiCall(u"drive"_qs, QJsonObject { { u"orig"_qs, u"0,0"_qs } }, u"search"_qs, {});
}

void streaming()
{
    // Atomic because the handler reads it on the server's thread while this one changes it between
    // the phases. Declared before the server, so it outlives the thread that reads it.
    std::atomic<bool> endless = false;
    ServerThread server([&](TiandituMock &mock) {
        mock.onDrive([&](const TiandituMock::Call &) {
            WmtsServer::Answer answer = TiandituMock::xml({});
            answer.fillBytes = kMapServiceMaxReplyBytes;
            answer.endless = endless;
            // The mark lies at the reply limit, so the server notes the time at which it has sent
            // as much as the client accepts.
            answer.markBytes = kMapServiceMaxReplyBytes;
            return answer;
        });
    });
    MapServiceTestEndpoint endpoint(server.url(), 60000);

    // Memory first, while the high-water mark still shows the quiet process.
    endless = true;
    const qint64 before = processStatusKb("VmHWM");
    QVariantMap answer = drive();
    const qint64 after = processStatusKb("VmHWM");
    // Any other error, such as a failed connection, would end the call early and make the memory
    // figure look good for the wrong reason.
    if (answer.value(u"error"_qs).toString() != u"tianditu_response_too_large"_qs)
        qFatal("endless reply not refused");
    // The high-water mark does not fall when memory is freed, so the difference is growth above
    // the earlier peak: 50,000 kB before and 70,480 kB after print 20 MiB. The server is a thread
    // of this process, so its buffers count too.
    line("endless reply: extra peak memory", (after - before) / 1024.0, "MiB", "<= 48 MiB");

    // The abort, seen from the server: from the moment it had sent 16 MiB
    // of body to the moment the client closed the connection. The client
    // passes 16 MiB later than the server (the socket buffers lie between),
    // so this bounds the client's own reaction from above.
    QList<double> aborts;
    for (int run = 0; run < 10; ++run) {
        drive();
        // Requests go out one at a time here, so the last one counted is the one drive() has just
        // made.
        const qsizetype index = server.requestCount() - 1;
        WmtsServer::Delivery delivery;
        // The server may notice the closed connection a little after drive() has returned, so it
        // is asked up to 100 times at 10 ms steps, one second in all. A closedAt of 0 means not
        // closed yet.
        for (int wait = 0; wait < 100 && delivery.closedAt == 0; ++wait) {
            QThread::msleep(10);
            delivery = server.delivery(index);
        }
        aborts.append(double(delivery.closedAt - delivery.markPassedAt));
    }
    line("endless reply: 16 MiB sent to connection closed (median)", percentile(aborts, 0.5), "ms", "<= 100 ms");
    line("endless reply: 16 MiB sent to connection closed (max)", percentile(aborts, 1.0), "ms", "<= 100 ms");

    // Lateness of a precise 16 ms timer while replies stream.
    endless = false;
    QList<double> late;
    QElapsedTimer ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    qint64 last = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = ticks.nsecsElapsed();
        // A gap of 19.5 ms between two ticks counts as 3.5 ms late; one of 15.2 ms counts as 0, so
        // early ticks do not offset late ones.
        late.append(std::max(0.0, (now - last) / 1e6 - 16));
        last = now;
    });
    ticks.start();
    timer.start();
    last = ticks.nsecsElapsed();
    // The GET alone: decoding the finished body into the answer's text
    // comes after the streaming.
    QUrl url = server.url();
    url.setPath(u"/drive"_qs);
    url.setQuery(u"tk=0123456789abcdef0123456789abcdef"_qs);
    for (int run = 0; run < 10; ++run) {
        QByteArray body;
        // The timer lives on this thread, so its ticks come from the events handled while this
        // call waits for the reply.
        tiandituGet(url, body, 60000, {});
        // Stopped while the body is freed, with `last` set anew after the restart; otherwise the
        // first tick of the next round would count that pause as lateness.
        timer.stop();
        body.clear();
        body.squeeze();
        timer.start();
        last = ticks.nsecsElapsed();
    }
    timer.stop();
    line("16 ms timer lateness while 16 MiB streams (p99)", percentile(late, 0.99), "ms", "<= 16 ms");
}

// Has ogr2ogr write the outlines as CSV to its standard output. If the program cannot run or finds
// no file, the list comes back empty and outlines() stops.
QStringList naturalEarthWkt()
{
    QProcess ogr;
    ogr.start(u"ogr2ogr"_qs,
        { u"-f"_qs, u"CSV"_qs, u"/vsistdout/"_qs,
            u"/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_lowres/naturalearth_lowres.shp"_qs,
            u"-lco"_qs, u"GEOMETRY=AS_WKT"_qs, u"-select"_qs, u"iso_a3"_qs });
    ogr.waitForFinished(120000);
    QStringList wkt;
    for (const QByteArray &row : ogr.readAllStandardOutput().split('\n')) {
        // A WKT outline holds commas, so its column is quoted, while the header row does not start
        // with a quote and is skipped. In "ABC",x the closing quote is at 4, and mid(1, 3) gives
        // ABC.
        if (row.startsWith('"'))
            wkt.append(QString::fromUtf8(row.mid(1, row.indexOf('"', 1) - 1)));
    }
    return wkt;
}

void outlines()
{
    const QStringList countries = naturalEarthWkt();
    if (countries.isEmpty())
        qFatal("ogr2ogr gave no outlines");
    // The same texts in the form each parser takes, UTF-8 bytes for OGR and QString for
    // parseAdminBoundary, so that no conversion falls into the timed loops.
    QStringList texts;
    QList<QByteArray> bytes;
    qint64 total = 0;
    // Whole sets of countries are added, so the total may pass 32 MiB by up to one set. It counts
    // UTF-8 bytes, not the QStrings' memory.
    while (total < 32 * 1024 * 1024) {
        for (const QString &wkt : countries) {
            texts.append(wkt);
            bytes.append(wkt.toUtf8());
            total += bytes.last().size();
        }
    }
    double ogrBest = 1e30;
    double ourBest = 1e30;
    // Both loops add to it and it is printed at the end, so the parsed results are really used.
    qint64 checksum = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        for (QByteArray &text : bytes) {
            // OGR moves this pointer on past what it has read. A fresh copy for each text lets the
            // next run start at the beginning again.
            char *cursor = text.data();
            OGRGeometryH geometry = nullptr;
            OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
            checksum += geometry != nullptr;
            // Freeing the geometry is part of OGR's time, just as destroying the temporary result
            // is part of the time of the loop below.
            OGR_G_DestroyGeometry(geometry);
        }
        ogrBest = std::min(ogrBest, clock.nsecsElapsed() / 1e6);
        clock.restart();
        for (const QString &text : std::as_const(texts))
            checksum += parseAdminBoundary(text).size();
        ourBest = std::min(ourBest, clock.nsecsElapsed() / 1e6);
    }
    std::printf("outlines: %lld texts, %.1f MiB (checksum %lld)\n", qint64(texts.size()), total / 1048576.0, checksum);
    line("OGR WKT import of 32 MiB (best of 3)", ogrBest, "ms", "-");
    line("parseAdminBoundary of the same 32 MiB (best of 3)", ourBest, "ms", "-");
    line("parseAdminBoundary / OGR", ourBest / ogrBest, "x", "<= 1.5 x");
}

// Gathers points of real lines from two files as longitude and latitude, in file order, and
// returns the first 20,000. With fewer in the files, the count check in routes() ends the run.
QList<QPointF> roadPoints()
{
    QList<QPointF> points;
    const auto read = [&](const char *path, const char *proj) {
        OGRDataSourceH source = OGROpen(path, 0, nullptr);
        if (!source)
            qFatal("cannot open %s", path);
        OGRCoordinateTransformationH transform = nullptr;
        // Without a projection text the coordinates are taken as they are; with one they are
        // converted to EPSG:4326.
        if (proj) {
            OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr);
            OGRSpatialReferenceH to = OSRNewSpatialReference(nullptr);
            OSRImportFromProj4(from, proj);
            OSRImportFromEPSG(to, 4326);
            // Without this, GDAL 3 follows the authority's axis order for EPSG:4326 and gives
            // latitude first, which would swap x and y in the points.
            OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
            transform = OCTNewCoordinateTransformation(from, to);
        }
        // Collections have parts but no points of their own, lines have points but no parts, so
        // the two loops cover both. It is a std::function because the lambda calls itself.
        std::function<void(OGRGeometryH)> add = [&](OGRGeometryH geometry) {
            for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
                add(OGR_G_GetGeometryRef(geometry, i));
            for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i) {
                double x = OGR_G_GetX(geometry, i);
                double y = OGR_G_GetY(geometry, i);
                // The transformation works in place on x and y; a point it cannot convert is left
                // out.
                if (!transform || OCTTransform(transform, 1, &x, &y, nullptr))
                    points.append(QPointF(x, y));
            }
        };
        for (int l = 0; l < OGR_DS_GetLayerCount(source); ++l) {
            OGRLayerH layer = OGR_DS_GetLayer(source, l);
            // Each feature belongs to the caller and must be destroyed. Its geometry is only
            // borrowed from it, so the points are copied out first.
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
                    add(geometry);
                OGR_F_Destroy(feature);
            }
        }
        OGR_DS_Destroy(source);
    };
    read("/usr/lib/python3/dist-packages/pandas/tests/io/data/xml/cta_rail_lines.kml", nullptr);
    read("/usr/share/doc/mapnik-doc/examples/data/roads.shp",
        "+proj=lcc +lat_0=49 +lon_0=-95 +lat_1=49 +lat_2=77 +x_0=0 +y_0=0 +datum=NAD83 +units=m +no_defs");
    return points.mid(0, 20000);
}

void routes()
{
    const QList<QPointF> points = roadPoints();
    // The XML is built once beforehand, so that the timed part is the reading alone.
    const QString xml = QString::fromUtf8(TiandituMock::driveXml(points));
    QList<double> times;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer clock;
        clock.start();
        const DrivingRouteReply reply = readDrivingRouteXml(xml);
        times.append(clock.nsecsElapsed() / 1e6);
        // Checked after the time is taken: a reader that dropped points would otherwise pass as a
        // fast one.
        if (reply.points.size() != 20000)
            qFatal("route read %lld points", qint64(reply.points.size()));
    }
    line("reading 20,000 real route points (median)", percentile(times, 0.5), "ms", "< 20 ms");
}

void regionBatch()
{
    QJsonArray children;
    for (int r = 0; r < 100; ++r) {
        QList<QPointF> ring;
        for (int i = 0; i < 1999; ++i) {
            const double angle = i * 2 * M_PI / 1999;
            // Circles of radius 0.2 degrees with centres 0.5 degrees apart do not touch: region 0
            // ends at 100.2 and region 1 begins at 100.3. At 1,999 points each they make 199,900,
            // and one closing point per ring brings that to 200,000.
            ring.append(QPointF(100 + r * 0.5 + 0.2 * std::cos(angle), 30 + 0.2 * std::sin(angle)));
        }
        // Two padded digits keep the codes equally long and distinct up to r = 99: r = 7 gives
        // 156990107.
        children.append(TiandituMock::district(
            u"1569901%1"_qs.arg(r, 2, 10, QLatin1Char('0')), u"区%1"_qs.arg(r), TiandituMock::wktPolygon(ring)));
    }
    const QJsonObject reply
        = TiandituMock::adminReply({ TiandituMock::district(u"156990000"_qs, u"某省"_qs, {}, children) });
    ServerThread server([&](TiandituMock &mock) {
        // The handler keeps its own copy of the reply and turns it into an answer on each request,
        // so that work falls within the time measured below.
        mock.onAdministrative([reply](const TiandituMock::Call &) { return TiandituMock::json(reply); });
    });
    MapServiceTestEndpoint endpoint(server.url());
    QList<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"某省"_qs } });
        times.append(clock.nsecsElapsed() / 1e6);
        // All 100 regions must have come through, or the time would be that of a smaller batch.
        if (answer.value(u"regionCount"_qs).toInt() != 100)
            qFatal("batch failed: %s", qPrintable(answer.value(u"error"_qs).toString()));
    }
    line("100-region batch of 200,000 vertices (median)", percentile(times, 0.5), "ms", "< 2000 ms");
}

void cancellation()
{
    ServerThread server([](TiandituMock &mock) {
        mock.onDrive([](const TiandituMock::Call &) {
            WmtsServer::Answer answer = TiandituMock::xml("<result/>");
            // The answer is held back, so the call ends by the cancellation or, failing that, by
            // its 10 s limit, which the check below would catch.
            answer.hold = true;
            return answer;
        });
    });
    MapServiceTestEndpoint endpoint(server.url(), 10000);
    QList<double> delays;
    for (int run = 0; run < 100; ++run) {
        bool cancelled = false;
        QElapsedTimer clock;
        // Fires after 20 to 59 ms, since bounded(40) gives 0 to 39. The varying delay spreads the
        // cancellations over different moments of the wait. The clock starts at the cancellation,
        // so the time before it is not counted.
        QTimer::singleShot(20 + QRandomGenerator::global()->bounded(40), [&] {
            cancelled = true;
            clock.start();
        });
        const QVariantMap answer = tiandituApiCall(
            u"drive"_qs, QJsonObject { { u"orig"_qs, u"0,0"_qs } }, u"search"_qs, [&] { return cancelled; });
        delays.append(clock.nsecsElapsed() / 1e6);
        if (answer.value(u"error"_qs).toString() != u"cancelled"_qs)
            qFatal("not cancelled");
    }
    line("cancellation to return (p99)", percentile(delays, 0.99), "ms", "<= 50 ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // OGR finds no driver for the road files until its drivers are registered.
    OGRRegisterAll();
    qputenv("TESSARY_TDT_KEY", "0123456789abcdef0123456789abcdef");
    // Sections by name on the command line; all without one.
    const QStringList wanted = app.arguments().mid(1);
    // A name that matches no section is ignored, so a call with only such names measures nothing
    // and still returns 0.
    const auto run = [&](const char *name, void (*section)()) {
        if (wanted.isEmpty() || wanted.contains(QString::fromLatin1(name)))
            section();
    };
    // Streaming comes first because it reads the process's peak memory, which the larger texts of
    // the other sections would already have raised.
    run("streaming", streaming);
    run("outlines", outlines);
    run("routes", routes);
    run("regions", regionBatch);
    run("cancellation", cancellation);
    return 0;
}
