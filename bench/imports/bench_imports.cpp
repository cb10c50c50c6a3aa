// Excel import, raster pyramid and raster tiles, timed the way the source
// jobs run them (see run.sh for the inputs and the GDAL tools they are set
// against).

#include "../common/medianmilliseconds.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookreader.h"
#include "spatial/postgis/postgresconnection.h"
#include "spatial/raster/rasterpreparation.h"
#include "spatial/raster/rastertile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <ctime>

using namespace tessary::spatial;

namespace {

QTextStream out(stdout);

// The process's processor time: on a shared, loaded machine it varies far
// less than the wall time, and the import runs on one thread.
qint64 cpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int excel(const QString &path, const QString &cacheRoot)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = cpuMilliseconds();
    const QVariantMap preview = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
    if (!preview.value(QStringLiteral("ok")).toBool()) {
        out << "preview failed: " << preview.value(QStringLiteral("error")).toString() << Qt::endl;
        return 1;
    }
    QVariantMap mapping = preview.value(QStringLiteral("mapping")).toMap();
    const QString fingerprint = preview.value(QStringLiteral("fingerprint")).toString();
    const qint64 previewMs = timer.elapsed();
    const SourceLoadResult first = prepareExcel(path, mapping, fingerprint, cacheRoot, nullptr);
    const qint64 firstMs = timer.elapsed();
    const qint64 firstCpuMs = cpuMilliseconds() - cpuStart;
    if (!first.error.isEmpty()) {
        out << "import failed: " << first.error << Qt::endl;
        return 1;
    }
    mapping.insert(QStringLiteral("autoSwap"), true);
    timer.restart();
    const qint64 secondCpuStart = cpuMilliseconds();
    const SourceLoadResult second = prepareExcel(path, mapping, fingerprint, cacheRoot, nullptr);
    const qint64 secondMs = timer.elapsed();
    const qint64 secondCpuMs = cpuMilliseconds() - secondCpuStart;
    out << "excel preview " << previewMs << " ms, preview+import " << firstMs << " ms (cpu " << firstCpuMs << " ms, "
        << first.sources.first()->count << " points), re-import with another mapping " << secondMs << " ms (cpu "
        << secondCpuMs << " ms, ratio "
        << QString::number(double(secondMs) / double(std::max<qint64>(firstMs, 1)), 'f', 2) << ")" << Qt::endl;
    return second.error.isEmpty() ? 0 : 1;
}

// One preview and one import into an empty cache folder, nothing else: the
// whole process is timed beside ogr2ogr by run.sh.
int excelLoad(const QString &path, const QString &cacheRoot)
{
    const QVariantMap preview = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
    if (!preview.value(QStringLiteral("ok")).toBool())
        return 1;
    const SourceLoadResult load = prepareExcel(path, preview.value(QStringLiteral("mapping")).toMap(),
        preview.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
    return load.error.isEmpty() && load.sources.first()->count > 0 ? 0 : 1;
}

// One preview page of 20 rows into an empty cache folder: the workbook read
// once, its cache built and its first page shown.
int excelPreview(const QString &path, const QString &cacheRoot)
{
    const QVariantMap preview = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
    return preview.value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

// The first preview page of every workbook in the folder `folder`, one
// after the other in one process, into an empty cache folder: what a user
// who looks through several workbooks waits for, where the reader's start
// is paid at the first of them only.
int excelPreviews(const QString &folder, const QString &cacheRoot)
{
    const QDir workbooks(folder);
    int failed = 0;
    for (const QString &name : workbooks.entryList({ QStringLiteral("*.xls"), QStringLiteral("*.xlsx") }, QDir::Files))
        failed += excelPreview(workbooks.filePath(name), cacheRoot);
    return failed == 0 ? 0 : 1;
}

int pyramid(const QString &path, const QString &cacheRoot)
{
    QElapsedTimer timer;
    timer.start();
    const auto source = prepareRasterSource(path, cacheRoot, std::make_shared<SourceTaskControl>(), true);
    out << "pyramid " << timer.elapsed() << " ms (" << source->raster.value(QStringLiteral("storageMode")).toString()
        << ")" << Qt::endl;
    return 0;
}

int tiles(const QString &path, const QString &cacheRoot)
{
    const auto source = prepareRasterSource(path, cacheRoot, std::make_shared<SourceTaskControl>(), true);
    QList<double> times;
    int failures = 0;
    for (int z = 0; z <= 10; ++z) {
        const QRectF world = source->worldExtent;
        const int n = 1 << z;
        const int x0 = std::max(0, int(world.left() * n));
        const int x1 = std::min(n - 1, int(world.right() * n));
        const int y0 = std::max(0, int(world.top() * n));
        const int y1 = std::min(n - 1, int(world.bottom() * n));
        // At most 16 tiles per level, spread over the raster.
        const int stepX = std::max(1, (x1 - x0 + 1) / 4);
        const int stepY = std::max(1, (y1 - y0 + 1) / 4);
        for (int x = x0; x <= x1; x += stepX) {
            for (int y = y0; y <= y1; y += stepY) {
                SourceTileRequest request;
                request.source = source;
                request.crs = QStringLiteral("EPSG:3857");
                request.z = z;
                request.x = x;
                request.y = y;
                QElapsedTimer timer;
                timer.start();
                const SourceTileResult tile = renderRasterTile(request, nullptr);
                times.append(double(timer.nsecsElapsed()) / 1e6);
                failures += tile.error.isEmpty() ? 0 : 1;
            }
        }
    }
    std::sort(times.begin(), times.end());
    out << "tiles " << times.size() << " at zooms 0-10: median " << times.at(times.size() / 2) << " ms, p95 "
        << times.at(std::min<qsizetype>(times.size() - 1, qsizetype(std::ceil(times.size() * 0.95)) - 1)) << " ms, "
        << failures << " failed" << Qt::endl;
    return failures == 0 ? 0 : 1;
}

// `target` is "port/database/table" on 127.0.0.1, read as the user postgres.
int postgis(const QString &target, const QString &cacheRoot)
{
    const QStringList parts = target.split(u'/');
    const QVariantMap connection { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), parts.value(0).toInt() }, { QStringLiteral("database"), parts.value(1) },
        { QStringLiteral("user"), QStringLiteral("postgres") },
        { QStringLiteral("sslmode"), QStringLiteral("disable") } };
    QElapsedTimer timer;
    timer.start();
    const SourceLoadResult result = loadSourceLayers(QStringLiteral("postgresql://bench"),
        { QVariantMap { { QStringLiteral("layer"), parts.value(2) } } }, QString(), cacheRoot,
        std::make_shared<SourceTaskControl>(), true, connection,
        [](const QVariantMap &settings) -> std::unique_ptr<MultiLayerDataset> { return openPostgresSource(settings); });
    qint64 rows = 0;
    for (const auto &source : result.sources)
        rows += source->count;
    out << "postgis import " << timer.elapsed() << " ms (" << rows << " rows) " << result.error << Qt::endl;
    return result.error.isEmpty() ? 0 : 1;
}

} // namespace

// What the isolation of the workbook read costs, set beside "excel-preview":
// "excel-preview-in-process" reads the workbook in this process, as the
// program did before its reads had a process of their own;
// "excel-preview-idle-reader" forks the reader at the start as the program
// does but still reads in this process, so that the reader's start and end
// alone are measured.
constexpr char kInProcess[] = "excel-preview-in-process";
constexpr char kIdleReader[] = "excel-preview-idle-reader";

int main(int argc, char **argv)
{
    const QByteArray requested = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // As the program starts its workbook reader: its start is part of the
    // cost measured here.
    if (requested != kInProcess)
        forkWorkbookReaderAtStart();
    if (requested == kInProcess || requested == kIdleReader)
        readWorkbooksInThisProcess();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        out << "usage: bench_imports excel|excel-load|excel-preview|excel-preview-in-process|"
               "excel-preview-idle-reader|excel-previews|pyramid|tiles|postgis <input> <cache folder>"
            << Qt::endl;
        return 2;
    }
    const QString mode = arguments.at(1);
    if (mode == QLatin1String("excel"))
        return excel(arguments.at(2), arguments.at(3));
    if (mode == QLatin1String("excel-load"))
        return excelLoad(arguments.at(2), arguments.at(3));
    if (mode == QLatin1String("excel-preview") || mode == QLatin1String(kInProcess)
        || mode == QLatin1String(kIdleReader))
        return excelPreview(arguments.at(2), arguments.at(3));
    if (mode == QLatin1String("excel-previews"))
        return excelPreviews(arguments.at(2), arguments.at(3));
    if (mode == QLatin1String("postgis"))
        return postgis(arguments.at(2), arguments.at(3));
    if (mode == QLatin1String("pyramid"))
        return pyramid(arguments.at(2), arguments.at(3));
    return tiles(arguments.at(2), arguments.at(3));
}
