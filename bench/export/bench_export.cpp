// The export writers on a source-backed layer of about a million points: the
// shapefile is loaded into a fresh source cache once, then the whole layer is
// written as CSV, Shapefile, GeoPackage, the PostGIS script, GeoJSON, KML,
// KMZ, DXF and FlatGeobuf (or the formats named), each into a fresh folder,
// and the shapefile itself is converted to
// a GeoPackage in EPSG:3857. Prints one line per run with the rows written,
// the wall time and how far the peak resident memory of the process rose
// above its resident memory when the run started.
//
// Usage: bench_export <points.shp> <work folder> [format...]
// (formats among csv, shp, gpkg, sql, geojson, kml, kmz, dxf, fgb and convert;
// all of them by default; "copy" writes the layer's own Shapefile copy, as
// "save as SHP" does). TESSARY_BENCH_WALK_HELPERS fixes the number of
// read-ahead helpers of the polygon exports (0: the walk on one thread)
// instead of the automatic choice, to compare both on a busy machine.

#include "processstatus.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/snapshotexport.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/query/orderedrowwalk_p.h"
#include "spatial/query/sourcefields.h"
#include "spatial/rewrite/sourceshapefileexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace tessary::spatial;

namespace {

// Lowers the peak resident size (VmHWM) to the present one, so that the next
// reading is the peak of what runs between. False where the kernel refuses.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
}

struct Measure
{
    bool peakReset = false;
    qint64 rssBefore = 0;
    double cpuBefore = 0;
    double threadCpuBefore = 0;
    QElapsedTimer clock;

    void start()
    {
        peakReset = resetPeak();
        rssBefore = tessary::bench::processStatusKb("VmRSS");
        cpuBefore = tessary::bench::processCpuSeconds();
        threadCpuBefore = tessary::bench::threadCpuSeconds();
        clock.start();
    }
};

QString mb(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1);
}

// One line per run: format, rows, wall and processor seconds (of the process,
// and of the thread that ran the export), growth of the peak over the
// resident size at the start (only meaningful when the peak was reset), and
// the raw figures.
void report(QTextStream &out, const QString &label, const Measure &measure, const QVariantMap &result)
{
    const double seconds = measure.clock.nsecsElapsed() / 1e9;
    const double cpu = tessary::bench::processCpuSeconds() - measure.cpuBefore;
    const double threadCpu = tessary::bench::threadCpuSeconds() - measure.threadCpuBefore;
    const qint64 peak = tessary::bench::processStatusKb("VmHWM");
    const qint64 rssAfter = tessary::bench::processStatusKb("VmRSS");
    out << label << " ok " << (result.value(QStringLiteral("ok")).toBool() ? "yes" : "no") << " rows "
        << result.value(QStringLiteral("count")).toLongLong() << " seconds " << QString::number(seconds, 'f', 2)
        << " cpu_seconds " << QString::number(cpu, 'f', 2) << " thread_cpu_seconds "
        << QString::number(threadCpu, 'f', 2) << " peak_growth_mb "
        << (measure.peakReset ? mb(peak - measure.rssBefore) : QStringLiteral("n/a")) << " rss_before_mb "
        << mb(measure.rssBefore) << " rss_after_mb " << mb(rssAfter) << " hwm_mb " << mb(peak);
    if (!result.value(QStringLiteral("ok")).toBool())
        out << " error " << result.value(QStringLiteral("error")).toString();
    out << '\n';
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.size() < 3) {
        err << "usage: bench_export <points.shp> <work folder> "
               "[csv|shp|gpkg|sql|geojson|kml|kmz|dxf|fgb|convert|copy...]\n";
        return 2;
    }
    const QString input = QFileInfo(arguments.at(1)).absoluteFilePath();
    const QDir work(arguments.at(2));
    bool forced = false;
    const int helpers = qEnvironmentVariableIntValue("TESSARY_BENCH_WALK_HELPERS", &forced);
    if (forced)
        setOrderedWalkHelpers(helpers);
    QStringList formats = arguments.mid(3);
    if (formats.isEmpty())
        formats = { QStringLiteral("csv"), QStringLiteral("shp"), QStringLiteral("gpkg"), QStringLiteral("sql"),
            QStringLiteral("geojson"), QStringLiteral("kml"), QStringLiteral("kmz"), QStringLiteral("dxf"),
            QStringLiteral("fgb"), QStringLiteral("convert") };
    if (!work.mkpath(QStringLiteral("cache"))) {
        err << "cannot create " << work.path() << '\n';
        return 1;
    }

    auto control = std::make_shared<SourceTaskControl>();
    QElapsedTimer loadClock;
    loadClock.start();
    const SourceLoadResult loaded
        = loadSource(input, QString(), QString(), work.filePath(QStringLiteral("cache")), control, false);
    if (!loaded.error.isEmpty() || loaded.sources.isEmpty()) {
        err << "load failed: " << loaded.error << '\n';
        return 1;
    }
    std::shared_ptr<const SpatialSource> source;
    for (const auto &candidate : loaded.sources) {
        if (!source || candidate->count > source->count)
            source = candidate;
    }
    out << "load rows " << source->count << " seconds " << QString::number(loadClock.elapsed() / 1000.0, 'f', 2)
        << " rss_mb " << mb(tessary::bench::processStatusKb("VmRSS")) << " peak_reset " << (resetPeak() ? "yes" : "no")
        << '\n';
    out.flush();

    AttributeExportSnapshot snapshot;
    snapshot.source = source;
    snapshot.fields = sourceFieldDescriptors(*source);
    snapshot.geometryType = source->type;
    snapshot.name = QFileInfo(input).completeBaseName();
    snapshot.firstFeatureId = 1;

    int failures = 0;
    for (const QString &format : formats) {
        // Each run writes into a folder of its own that does not exist yet,
        // as the writers refuse to overwrite.
        const QString folder = work.filePath(QStringLiteral("out-") + format);
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            err << "cannot create " << folder << '\n';
            return 1;
        }
        Measure measure;
        QVariantMap result;
        if (format == u"copy") {
            measure.start();
            const QString error = exportSource(
                *source, {}, folder + QStringLiteral("/points.shp"), std::make_shared<SourceTaskControl>(), {});
            result = { { QStringLiteral("ok"), error.isEmpty() }, { QStringLiteral("error"), error },
                { QStringLiteral("count"), source->count } };
            report(out, QStringLiteral("copy"), measure, result);
        } else if (format == u"convert") {
            const QVariantMap options { { QStringLiteral("path"), input },
                { QStringLiteral("destination"), folder + QStringLiteral("/points.gpkg") },
                { QStringLiteral("format"), QStringLiteral("gpkg") },
                { QStringLiteral("targetCrs"), QStringLiteral("EPSG:3857") } };
            measure.start();
            result = convertVectorFile(options, std::make_shared<SourceTaskControl>(), QString());
            report(out, QStringLiteral("convert-gpkg-3857"), measure, result);
        } else {
            measure.start();
            result = exportAttributeSnapshot(
                snapshot, folder + QStringLiteral("/points.") + format, format, std::make_shared<SourceTaskControl>());
            report(out, format, measure, result);
        }
        if (!result.value(QStringLiteral("ok")).toBool())
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
