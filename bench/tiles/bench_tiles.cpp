// Figures of the web tile store against a local WMTS server on 127.0.0.1:
// how many tiles a second the composition decodes (one thread, and the
// store's pool end to end), and that the memory cache stays within 256 MiB
// after 5,000 distinct tiles. Map-like PNG tiles (lines, areas, text) are
// drawn once and served in rotation.
#include "maps/tiles/maptilestore.h"
#include "wmtsserver.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// The server's script maps each requested tile onto one of these by a modulo, so 5,000 tiles share
// 16 pairs of bodies and no drawing falls inside a timed part.
constexpr int kVariants = 16;
// Keep this a multiple of perView. The number of views is an integer division (5,000 / 250 = 20),
// so a remainder would never be requested, while the rate and the final count would still include
// it.
constexpr int kDistinctTiles = 5000;

// The buffer writes straight into bytes, so bytes is declared first and outlives it.
QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A base tile with roads and areas, and a translucent annotation with labels.
std::pair<QByteArray, QByteArray> drawTile(int seed)
{
    // The fixed seed draws the same variant in each run of one build. Several numbers are drawn
    // within one argument list, whose evaluation order is left to the compiler, so another
    // compiler may draw different pictures.
    QRandomGenerator random(quint32(seed) + 1);
    QImage base(256, 256, QImage::Format_RGB32);
    base.fill(QColor(242, 239, 233));
    QImage annotation(256, 256, QImage::Format_ARGB32_Premultiplied);
    annotation.fill(Qt::transparent);
    {
        // The block ends the painter before the image is encoded below; the annotation's block
        // does the same.
        QPainter painter(&base);
        painter.setRenderHint(QPainter::Antialiasing);
        // The upper bound of bounded() is exclusive, so the radii run from 10 to 59 pixels.
        for (int i = 0; i < 12; ++i) {
            painter.setBrush(QColor::fromHsv(random.bounded(360), 60, 220));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(
                QPointF(random.bounded(256), random.bounded(256)), random.bounded(10, 60), random.bounded(10, 60));
        }
        // Lines come after the areas so that they lie on top of them, 1 to 5 pixels wide.
        for (int i = 0; i < 20; ++i) {
            painter.setPen(QPen(QColor(255, 255, 255), random.bounded(1, 6)));
            painter.drawLine(
                QPointF(random.bounded(256), random.bounded(256)), QPointF(random.bounded(256), random.bounded(256)));
        }
    }
    {
        QPainter painter(&annotation);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(40, 40, 40));
        for (int i = 0; i < 6; ++i)
            painter.drawText(QPointF(random.bounded(200), random.bounded(20, 250)), QStringLiteral("Road %1").arg(i));
    }
    return { encodePng(base), encodePng(annotation) };
}

void print(const QString &line)
{
    // Flushed after each line, so that progress also shows at once when the output goes to a pipe
    // or a file.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Needed before the first drawTile(), because drawing text uses the fonts of the GUI
    // application.
    QGuiApplication app(argc, argv);
    // Both variables are settled before the server and the store are built, so the caller's own
    // values play no part in the run.
    qputenv("TESSARY_TDT_KEY", "0123456789abcdef0123456789abcdef");
    qunsetenv("TESSARY_TDT_KEY_FILE");

    QList<std::pair<QByteArray, QByteArray>> tiles;
    qint64 bodyBytes = 0;
    for (int i = 0; i < kVariants; ++i) {
        tiles.append(drawTile(i));
        bodyBytes += tiles.last().first.size() + tiles.last().second.size();
    }
    print(QStringLiteral("tile bodies: %1 variants, %2 KiB a tile on average (base + annotation)")
              .arg(kVariants)
              .arg(double(bodyBytes) / kVariants / 1024.0, 0, 'f', 1));

    // Composition alone, on this thread.
    {
        // 1,000 rounds over 16 variants are 62 full turns and 8 more, so variants 0 to 7 are
        // composed 63 times and the others 62 times.
        constexpr int rounds = 1000;
        QElapsedTimer clock;
        clock.start();
        int composed = 0;
        for (int i = 0; i < rounds; ++i) {
            const auto &[base, annotation] = tiles.at(i % kVariants);
            // A null image counts as nothing, so failed compositions lower the printed number and
            // rate.
            composed += MapTileStore::composeTile(base, annotation).image.isNull() ? 0 : 1;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        print(QStringLiteral("compose on one thread: %1 tiles in %2 s = %3 tiles/s")
                  .arg(composed)
                  .arg(seconds, 0, 'f', 2)
                  .arg(composed / seconds, 0, 'f', 0));
    }

    tessary::test::WmtsServer server;
    if (!server.listen()) {
        print(QStringLiteral("cannot listen on 127.0.0.1"));
        return 1;
    }
    // The script holds tiles by reference; the list is declared before the server and so is
    // destroyed after it.
    server.setScript([&tiles](const tessary::test::WmtsServer::Request &request) {
        // Column 8003, row 4001 gives 8003 * 7 + 4001 = 60022, and 60022 % 16 = 6. As 7 and 16
        // share no factor, any 16 neighbouring columns of a row use all 16 variants.
        const int variant = (request.queryItem(QStringLiteral("TILECOL")).toInt() * 7
                                + request.queryItem(QStringLiteral("TILEROW")).toInt())
            % kVariants;
        tessary::test::WmtsServer::Answer answer;
        // The layer "vec" gets the base and any other layer the annotation, which makes two
        // requests for a tile.
        answer.body = request.queryItem(QStringLiteral("LAYER")) == QStringLiteral("vec") ? tiles.at(variant).first
                                                                                          : tiles.at(variant).second;
        return answer;
    });

    // End to end: the store fetches, composes and caches 5,000 distinct
    // tiles, visited 250 at a time as a panning canvas would ask for them.
    QTemporaryDir cacheFolder;
    MapTileStore::Options options;
    options.baseUrl = server.baseUrl();
    // A fresh temporary folder keeps tiles of an earlier run from being found on disk. It is
    // declared before the store, so it is removed only after the store is gone.
    options.cacheDirectory = cacheFolder.path();
    MapTileStore store(options);
    QObject client;
    constexpr int perView = 250;
    constexpr int zoom = 14;
    // Lays the indices out in rows of 100 columns, so that no two share a key: index 0 is column
    // 8000, row 4000, and index 4999 is column 8099, row 4049.
    const auto keyOf = [](int index) { return MapTiles::Key { zoom, 8000 + index % 100, 4000 + index / 100, false }; };

    QElapsedTimer clock;
    clock.start();
    qint64 peakBytes = 0;
    for (int view = 0; view < kDistinctTiles / perView; ++view) {
        QList<MapTiles::Request> wanted;
        for (int i = 0; i < perView; ++i)
            wanted.append({ keyOf(view * perView + i), double(i) });
        store.request(&client, wanted);
        QElapsedTimer viewClock;
        viewClock.start();
        // Both conditions are needed: nothing may be in flight yet just after the request, and the
        // server may have counted the last request before its tile is composed. The count runs
        // over the whole bench, so view 0 waits for 500 requests and view 19 for 10,000. After 60
        // s the loop moves on to the next view.
        while ((store.inFlightCount() > 0 || server.requestCount() < 2 * (view + 1) * perView)
            && viewClock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The cache's content after each view: what tile() can hand out.
        if (view % 4 == 3 || view == kDistinctTiles / perView - 1) {
            qint64 bytes = 0;
            // Starts at the first tile of the run, not of this view, because older tiles may still
            // be held and count towards the bound. A tile no longer held gives null and adds
            // nothing.
            for (int i = 0; i < (view + 1) * perView; ++i) {
                if (const MapTiles::Tile *tile = store.tile(keyOf(i)))
                    bytes += tile->image.sizeInBytes();
            }
            // The highest of the samples taken after views 3, 7, 11, 15 and 19.
            peakBytes = std::max(peakBytes, bytes);
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;

    int cached = 0;
    qint64 cachedBytes = 0;
    for (int i = 0; i < kDistinctTiles; ++i) {
        if (const MapTiles::Tile *tile = store.tile(keyOf(i))) {
            ++cached;
            cachedBytes += tile->image.sizeInBytes();
        }
    }
    print(QStringLiteral("served end to end: %1 tiles (%2 requests) in %3 s = %4 tiles/s, status \"%5\"")
              .arg(kDistinctTiles)
              .arg(server.requestCount())
              .arg(seconds, 0, 'f', 2)
              .arg(kDistinctTiles / seconds, 0, 'f', 0)
              .arg(store.statusText()));
    // A 256 x 256 image at four bytes a pixel takes 256 KiB, so 1,024 of them would fill the
    // bound, far fewer than the 5,000 requested.
    constexpr qint64 bound = qint64(256) * 1024 * 1024;
    print(QStringLiteral("memory cache after %1 distinct tiles: %2 tiles, %3 MiB (peak seen %4 MiB, bound 256 MiB): %5")
              .arg(kDistinctTiles)
              .arg(cached)
              .arg(cachedBytes / 1048576.0, 0, 'f', 1)
              .arg(peakBytes / 1048576.0, 0, 'f', 1)
              .arg(peakBytes <= bound && cachedBytes <= bound ? QStringLiteral("within") : QStringLiteral("EXCEEDED")));
    // Only the memory bound decides the exit status; the speeds are just printed.
    return peakBytes <= bound && cachedBytes <= bound ? 0 : 1;
}
