// One read of a GeoPackage as a whole process, for run.sh to time beside the
// same content without a write-ahead log: a load into the given cache folder
// (a cache hit when the folder already holds the file's entry), or the
// reading of its layers for 坐标转换. Prints the call's own time, whether the
// load came from the cache and any error; exits 1 on an error.
//
// Usage: bench_walsource load <file.gpkg> <cache folder>
//        bench_walsource inspect <file.gpkg>

#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/vectorconversion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool load = argc == 4 && std::strcmp(argv[1], "load") == 0;
    const bool inspect = argc == 3 && std::strcmp(argv[1], "inspect") == 0;
    if (!load && !inspect) {
        std::fprintf(stderr, "usage: %s load <file.gpkg> <cache folder> | inspect <file.gpkg>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer timer;
    timer.start();
    QString error;
    bool hit = false;
    if (load) {
        const SourceLoadResult result = loadSource(
            path, QString(), QString(), QString::fromLocal8Bit(argv[3]), std::make_shared<SourceTaskControl>(), false);
        error = result.error;
        hit = result.cacheHit;
    } else {
        const QVariantMap result = inspectConversionSource(path, 0, 100, std::make_shared<SourceTaskControl>());
        if (!result.value(QStringLiteral("ok")).toBool())
            error = result.value(QStringLiteral("message")).toString();
    }
    std::printf("%s %lld ms%s%s\n", argv[1], static_cast<long long>(timer.elapsed()), hit ? " (cache hit)" : "",
        error.isEmpty() ? "" : qPrintable(QStringLiteral(", error ") + error));
    return error.isEmpty() ? 0 : 1;
}
