// The tile path of one large source without the scene around it: the source
// is loaded into a fresh cache, then every tile of a view is rendered in
// turn on this thread through renderSourceTile (query, decode, stamping and
// storing into the tile file), and again from the tile file. Prints the sum
// and the slowest tile, and the time the stores took on their own, so that a
// profile of this process shows the tile path alone. With --later the tiles
// are rendered as the scene renders them, their stores left to the caller
// (and done here after the timed renders): the cold time is then the work of
// the tile threads alone.
//
// Usage: bench_tilerender <source file> [--threshold N] [--zoom Z] [--rounds N] [--later]

#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/sourcetilerecords.h"
#include "spatial/core/spatialsource.h"
#include "spatial/render/sourcetilerender.h"
#include "spatial/render/tilediskcache.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Source file."));
    parser.addOption({ QStringLiteral("threshold"), QStringLiteral("Display threshold."), QStringLiteral("n"),
        QStringLiteral("100000") });
    parser.addOption({ QStringLiteral("zoom"), QStringLiteral("Tile level."), QStringLiteral("z"), QStringLiteral("3") });
    parser.addOption({ QStringLiteral("rounds"), QStringLiteral("Cold rounds."), QStringLiteral("n"), QStringLiteral("1") });
    parser.addOption({ QStringLiteral("later"), QStringLiteral("Render as the scene does, storing after the renders.") });
    parser.process(app);
    if (parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "usage: bench_tilerender <source file> [--threshold N] [--zoom Z] [--rounds N] [--later]\n");
        return 2;
    }
    QTemporaryDir cache(QStringLiteral("/tmp/tessary-bench-tiles-XXXXXX"));
    qputenv("TESSARY_SOURCE_CACHE", cache.path().toLocal8Bit());
    auto control = std::make_shared<SourceTaskControl>();
    const SourceLoadResult loaded
        = loadSource(parser.positionalArguments().at(0), QString(), QString(), cache.path(), control, false);
    if (!loaded.error.isEmpty() || loaded.sources.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(loaded.error));
        return 1;
    }
    const int z = parser.value(QStringLiteral("zoom")).toInt();
    const TileStoring tileStoring = parser.isSet(QStringLiteral("later")) ? TileStoring::Later : TileStoring::Now;
    const int n = 1 << z;
    for (int round = 0; round < parser.value(QStringLiteral("rounds")).toInt(); ++round) {
        for (const bool fromFile : { false, true }) {
            qint64 total = 0, slowest = 0, features = 0, overview = 0, tiles = 0;
            QList<QImage> images;
            QList<SourceTileRequest> requests;
            QList<std::pair<SourceTileRequest, QImage>> unstored;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    SourceTileRequest request;
                    request.source = loaded.sources.first();
                    // A threshold of its own per round keeps each round cold.
                    request.displayThreshold = parser.value(QStringLiteral("threshold")).toLongLong() + round;
                    request.z = z;
                    request.x = x;
                    request.y = y;
                    QElapsedTimer timer;
                    timer.start();
                    const SourceTileResult result = renderSourceTile(request, control, tileStoring);
                    const qint64 ns = timer.nsecsElapsed();
                    if (!result.error.isEmpty()) {
                        std::fprintf(stderr, "tile %d/%d/%d: %s\n", z, x, y, qPrintable(result.error));
                        return 1;
                    }
                    total += ns;
                    slowest = std::max(slowest, ns);
                    features += result.features;
                    overview += result.overview ? 1 : 0;
                    ++tiles;
                    images.append(result.image);
                    unstored += result.unstored;
                    requests.append(request);
                }
            }
            for (const auto &[request, image] : std::as_const(unstored))
                storeCachedTile(request, image);
            // The stores alone, into a second key space of the same file.
            qint64 storing = 0;
            if (!fromFile) {
                QElapsedTimer timer;
                timer.start();
                for (qsizetype i = 0; i < requests.size(); ++i) {
                    SourceTileRequest again = requests.at(i);
                    again.displayThreshold += 1000;
                    storeCachedTile(again, images.at(i));
                }
                storing = timer.nsecsElapsed();
            }
            std::printf("round %d %-9s z%d: %lld tiles %8.1f ms (slowest %6.1f ms), features %lld, overview %lld, "
                        "stores alone %6.1f ms\n",
                round, fromFile ? "from file" : "cold", z, static_cast<long long>(tiles), total / 1e6, slowest / 1e6,
                static_cast<long long>(features), static_cast<long long>(overview), storing / 1e6);
        }
    }
    return 0;
}
