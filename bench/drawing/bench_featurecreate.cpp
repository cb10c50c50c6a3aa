// The document's own share of completing a drawn feature: "spatial.feature.create"
// of a polygon, a circle and a point into layers beside a layer of 10,000
// polygons (created through "spatial.feature.batchCreate" in batches of 500),
// each command timed from the call to its answer, 40 runs, median and p95.
// The window, the overlay and the scene are left out, so this isolates what the
// command costs as the layer grows.
//
// With a points file, it is first loaded as a source layer (as in the
// window benchmark), so the command's source bookkeeping runs too.
//
// Usage: bench_feature_create [<points file> <cache folder>]

#include "benchcommands.h"
#include "documentfixture.h"
#include "medianmilliseconds.h"
#include "sourceboxes.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::percentile;

namespace {

constexpr int runs = 40;

QVariantList pair(double x, double y)
{
    return { x, y };
}

QString created(const QVariantMap &result)
{
    return tessary::bench::succeeded(result) ? result.value(QStringLiteral("value")).toString() : QString();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    tessary::spatial::test::isolateSettings(settings);
    if (argc == 3)
        qputenv("TESSARY_SOURCE_CACHE", QByteArray(argv[2]));
    SpatialDocument document;
    if (argc == 3 && tessary::bench::loadSourceLayer(document, QString::fromLocal8Bit(argv[1])).isEmpty())
        return 1;
    const QString group = created(
        document.executeCommand(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("G") } }));
    const auto layer = [&](const char *type) {
        return created(document.executeCommand(QStringLiteral("spatial.layer.create"),
            { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QString::fromLatin1(type) },
                { QStringLiteral("type"), QString::fromLatin1(type) } }));
    };
    const QString polygons = layer("polygon");
    const QString points = layer("point");
    if (polygons.isEmpty() || points.isEmpty())
        return 1;

    QElapsedTimer clock;
    clock.start();
    for (int batch = 0; batch < 20; ++batch) {
        QVariantList items;
        for (int i = 0; i < 500; ++i) {
            const int n = batch * 500 + i;
            const double lon = 85.0 + (n % 100) * 0.4;
            const double lat = 20.0 + (n / 100) * 0.24;
            items.append(QVariantMap { { QStringLiteral("layerId"), polygons }, { QStringLiteral("tool"), QStringLiteral("polygon") },
                { QStringLiteral("coordinates"),
                    QVariantList { pair(lon, lat), pair(lon + 0.2, lat), pair(lon + 0.2, lat + 0.12),
                        pair(lon, lat + 0.12) } } });
        }
        if (!tessary::bench::succeeded(
                document.executeCommand(QStringLiteral("spatial.feature.batchCreate"), { { QStringLiteral("items"), items } })))
            return 1;
    }
    std::printf("10000 polygons in %.1f s\n", clock.elapsed() / 1000.0);

    const auto measure = [&](const char *label, const QString &layerId, const QString &tool, const QVariantList &coordinates) {
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            clock.restart();
            const QVariantMap result = document.executeCommand(QStringLiteral("spatial.feature.create"),
                { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), tool },
                    { QStringLiteral("coordinates"), coordinates } });
            times.append(clock.nsecsElapsed() / 1e6);
            if (!tessary::bench::succeeded(result))
                return false;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-8s median %7.3f ms  p95 %7.3f ms\n", label, times.at(times.size() / 2), percentile(times, 0.95));
        return true;
    };
    const bool ok = measure("polygon", polygons, QStringLiteral("polygon"),
                        { pair(100, 30), pair(100.1, 30), pair(100.1, 30.1), pair(100, 30.1) })
        && measure("circle", polygons, QStringLiteral("circle"), { pair(100, 30), pair(100.05, 30) })
        && measure("point", points, QStringLiteral("pin-red"), QVariantList { QVariant(pair(100, 30)) });
    return ok ? 0 : 1;
}
