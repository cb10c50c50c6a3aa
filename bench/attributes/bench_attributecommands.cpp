// The attribute commands at scale, through the document's command road.
//
// memory: a layer of 100,000 point features held in the document; an update
// of 100,000 items and a fields.apply that renames and retypes a field over
// every feature. Prints the time of each and the longest gap between two
// ticks of a 1 ms heartbeat on the GUI thread while it ran.
//
// source <points.shp> <cache folder> <work folder> <copy threshold>
// <selected rows>: the points loaded as a source layer; fill, fillWhere
// ("[copy] < <copy threshold>") and randomize of a text field, each timed
// from the command to its committed attach (three runs), with the rows it
// wrote and the peak resident memory growth of each. After the first
// fillWhere the layer is exported to <work>/fillwhere.shp. With <selected
// rows> above 0, "spatial.attributes.replace" (selectedOnly) then runs on a
// region selection of that many rows around 8° E 48° N and the layer is
// exported again to <work>/replace.shp. run.sh counts both files with
// ogrinfo against the same conditions on the input.
//
// Usage: bench_attribute_commands memory
//        bench_attribute_commands source <points.shp> <cache folder> <work folder> <copy threshold> <selected rows>

#include "benchcommands.h"
#include "eventloop.h"
#include "processstatus.h"
#include "sourcelayerbench.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tessary::spatial;

namespace {

using tessary::bench::Heartbeat;
using tessary::bench::spin;

int runMemory()
{
    SpatialDocument document;
    const QString group = document.executeCommand(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("G") } })
                              .value(QStringLiteral("value"))
                              .toString();
    const QString layer = document
                              .executeCommand(QStringLiteral("spatial.layer.create"),
                                  { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QStringLiteral("P") },
                                      { QStringLiteral("type"), QStringLiteral("point") },
                                      { QStringLiteral("fieldDefinitions"),
                                          QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("KVR_NAME") },
                                                             { QStringLiteral("type"), QStringLiteral("String") } },
                                              QVariantMap { { QStringLiteral("name"), QStringLiteral("code") },
                                                  { QStringLiteral("type"), QStringLiteral("String") } } } } })
                              .value(QStringLiteral("value"))
                              .toString();
    constexpr int count = 100000;
    for (int start = 0; start < count; start += 500) {
        QVariantList batch;
        for (int i = start; i < start + 500; ++i)
            batch.append(QVariantMap { { QStringLiteral("layerId"), layer }, { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("coordinates"), QVariantList { QVariantList { 100.0 + i * 1e-4, 30.0 } } } });
        const QVariantMap created
            = document.executeCommand(QStringLiteral("spatial.feature.batchCreate"), { { QStringLiteral("items"), batch } });
        if (!created.value(QStringLiteral("ok")).toBool()) {
            std::fprintf(stderr, "batch create failed: %s\n", qPrintable(created.value(QStringLiteral("error")).toString()));
            return 1;
        }
    }
    QStringList featureIds;
    for (int offset = 0; offset >= 0;) {
        const QVariantMap page = document.queryFeatures(layer, offset, 100);
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            featureIds.append(item.toMap().value(QStringLiteral("id")).toString());
        offset = page.value(QStringLiteral("nextOffset"), -1).toInt();
    }
    QVariantList items;
    for (int i = 0; i < featureIds.size(); ++i)
        items.append(QVariantMap { { QStringLiteral("id"), featureIds.at(i) }, { QStringLiteral("key"), QStringLiteral("attr:code") },
            { QStringLiteral("value"), QString::number(i) } });

    Heartbeat heartbeat;
    QVariantMap result;
    QElapsedTimer timer;
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        timer.start();
        result = document.executeCommand(QStringLiteral("spatial.attributes.update"),
            { { QStringLiteral("layerId"), layer }, { QStringLiteral("updates"), items } });
    });
    spin([&] { return !result.isEmpty(); }, 600000);
    const double updateMs = timer.elapsed();
    const double updateGap = heartbeat.stop();
    std::printf("update %lld items: %.0f ms, longest event-loop gap %.1f ms (%s)\n", qlonglong(items.size()), updateMs,
        updateGap, result.value(QStringLiteral("ok")).toBool() ? "ok" : qPrintable(result.value(QStringLiteral("error")).toString()));

    result.clear();
    const QVariantList fields {
        QVariantMap { { QStringLiteral("name"), QStringLiteral("KVR_NAME") }, { QStringLiteral("type"), QStringLiteral("String") },
            { QStringLiteral("oldName"), QStringLiteral("KVR_NAME") } },
        QVariantMap { { QStringLiteral("name"), QStringLiteral("number") }, { QStringLiteral("type"), QStringLiteral("Integer64") },
            { QStringLiteral("oldName"), QStringLiteral("code") } },
    };
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        timer.start();
        result = document.executeCommand(QStringLiteral("spatial.attributes.fields.apply"),
            { { QStringLiteral("layerId"), layer }, { QStringLiteral("fieldDefinitions"), fields } });
    });
    spin([&] { return !result.isEmpty(); }, 600000);
    const double applyMs = timer.elapsed();
    const double applyGap = heartbeat.stop();
    std::printf("fields.apply over %lld features: %.0f ms, longest event-loop gap %.1f ms (%s)\n",
        qlonglong(featureIds.size()), applyMs, applyGap,
        result.value(QStringLiteral("ok")).toBool() ? "ok" : qPrintable(result.value(QStringLiteral("error")).toString()));
    return 0;
}

// Waits for the source job `id` to end; false after a timeout.
bool waitForJob(SpatialDocument &document, const QString &id)
{
    return spin(
        [&] {
            const QVariantMap job = document.sourceJob();
            return job.value(QStringLiteral("id")).toString() == id && !job.value(QStringLiteral("busy")).toBool();
        },
        1200000);
}

// Exports the source layer to `destination` as a shapefile; false after
// printing the error.
bool exportLayer(SpatialDocument &document, const QString &layer, const QString &destination)
{
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.export"),
        { { QStringLiteral("layerId"), layer }, { QStringLiteral("destination"), destination } });
    if (!tessary::bench::succeeded(answer))
        return false;
    if (!waitForJob(document, answer.value(QStringLiteral("value")).toString())
        || !document.sourceJob().value(QStringLiteral("error")).toString().isEmpty()) {
        std::fprintf(
            stderr, "export failed: %s\n", qPrintable(document.sourceJob().value(QStringLiteral("error")).toString()));
        return false;
    }
    return true;
}

int runSource(const QString &path, const QByteArray &cache, const QString &work, int threshold, qint64 selectRows)
{
    tessary::bench::SourceLayerBench bench(path, cache);
    if (!bench.loaded())
        return 1;
    SpatialDocument &document = *bench.document;
    const QString layer = bench.layerId;
    // The value each committed attach answers: the rows the write changed.
    qint64 attached = -1;
    QObject::connect(&document, &SpatialDocument::commandCompleted, [&](const QVariantMap &record) {
        if (record.value(QStringLiteral("command")).toString() == QLatin1String("spatial.source.attributes.attach"))
            attached = record.value(QStringLiteral("value")).toLongLong();
    });
    // One write from the command to its committed attach: seconds, or a
    // negative number after printing the failure.
    const auto timedWrite = [&](const QString &name, QVariantMap arguments) {
        arguments.insert(QStringLiteral("layerId"), layer);
        const qint64 rssBefore = tessary::bench::processStatusKb("VmRSS");
        qint64 peak = rssBefore;
        QTimer sampler;
        sampler.setInterval(20);
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, tessary::bench::processStatusKb("VmRSS")); });
        sampler.start();
        attached = -1;
        QElapsedTimer timer;
        timer.start();
        const QVariantMap answer = document.executeCommand(name, arguments);
        const QString id = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
        const bool done = answer.value(QStringLiteral("ok")).toBool() && waitForJob(document, id);
        const double seconds = timer.elapsed() / 1000.0;
        sampler.stop();
        const QVariantMap job = document.sourceJob();
        const bool ok = done && job.value(QStringLiteral("error")).toString().isEmpty() && attached >= 0;
        std::printf("%s: %.2f s to attach, %lld rows written, peak RSS growth %lld MiB (%s)\n", qPrintable(name),
            seconds, attached, qlonglong((peak - rssBefore) / 1024),
            ok ? "ok"
               : qPrintable(
                   job.value(QStringLiteral("error")).toString() + answer.value(QStringLiteral("error")).toString()));
        std::fflush(stdout);
        return ok ? seconds : -1.0;
    };

    const QVariantMap fill { { QStringLiteral("key"), QStringLiteral("attr:name") },
        { QStringLiteral("value"), QStringLiteral("x") } };
    // fillWhere writes a value of its own, so that its rows stand out in the
    // export: every other row keeps fill's "x".
    const QVariantMap fillWhere { { QStringLiteral("key"), QStringLiteral("attr:name") },
        { QStringLiteral("value"), QStringLiteral("w") },
        { QStringLiteral("expression"), QStringLiteral("[copy] < %1").arg(threshold) } };
    const QVariantMap randomize { { QStringLiteral("key"), QStringLiteral("attr:name") },
        { QStringLiteral("generator"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("seed"), 7 } } } };
    constexpr int runs = 3;
    QMap<QString, QList<double>> times;
    for (int run = 0; run < runs; ++run) {
        for (const auto &[name, arguments] :
            { std::pair { QStringLiteral("fill"), fill }, std::pair { QStringLiteral("fillWhere"), fillWhere },
                std::pair { QStringLiteral("randomize"), randomize } }) {
            const double seconds = timedWrite(QStringLiteral("spatial.attributes.") + name, arguments);
            if (seconds < 0)
                return 1;
            times[name].append(seconds);
            if (run == 0 && name == QLatin1String("fillWhere")) {
                std::printf("fillWhere written: %lld\n", attached);
                if (!exportLayer(document, layer, work + QStringLiteral("/fillwhere.shp")))
                    return 1;
            }
        }
    }
    for (auto it = times.begin(); it != times.end(); ++it) {
        std::sort(it->begin(), it->end());
        std::printf("median %s: %.2f s\n", qPrintable(it.key()), it->at(it->size() / 2));
    }

    // replace on a region selection of `selectRows` rows: after a fill every
    // selected row's "x" becomes "y".
    if (selectRows <= 0)
        return 0;
    if (timedWrite(QStringLiteral("spatial.attributes.fill"), fill) < 0)
        return 1;
    const SpatialSource source = *document.lookupNode(layer)->source;
    const QRectF box = tessary::bench::boxAround(source, { 8, 48 }, selectRows);
    std::printf("box: %.6f %.6f %.6f %.6f\n", box.left(), box.top(), box.right(), box.bottom());
    QElapsedTimer timer;
    timer.start();
    if (!tessary::bench::selectBoxAndWait(document, box, 600000))
        return 1;
    std::printf("region selection: %lld features in %.2f s\n", qlonglong(document.selectedFeatureIds().size()),
        timer.elapsed() / 1000.0);
    Heartbeat heartbeat;
    heartbeat.start();
    QVariantMap replaced;
    QTimer::singleShot(0, [&] {
        timer.start();
        replaced = document.executeCommand(QStringLiteral("spatial.attributes.replace"),
            { { QStringLiteral("layerId"), layer }, { QStringLiteral("key"), QStringLiteral("attr:name") },
                { QStringLiteral("find"), QStringLiteral("x") }, { QStringLiteral("replacement"), QStringLiteral("y") },
                { QStringLiteral("match"), QStringLiteral("equals") }, { QStringLiteral("selectedOnly"), true } });
    });
    spin([&] { return !replaced.isEmpty(); }, 600000);
    const double replaceSeconds = timer.elapsed() / 1000.0;
    const double replaceGap = heartbeat.stop();
    if (!tessary::bench::succeeded(replaced))
        return 1;
    std::printf("replace on the selection: %.2f s, longest event-loop gap %.1f ms, values replaced: %lld\n",
        replaceSeconds, replaceGap, replaced.value(QStringLiteral("value")).toLongLong());
    return exportLayer(document, layer, work + QStringLiteral("/replace.shp")) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("memory"))
        return runMemory();
    if (mode == QLatin1String("source") && argc >= 7) {
        return runSource(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]), QString::fromLocal8Bit(argv[4]),
            std::atoi(argv[5]), std::atoll(argv[6]));
    }
    std::fprintf(stderr,
        "usage: %s memory | source <points.shp> <cache folder> <work folder> <copy threshold> <selected rows>\n",
        argv[0]);
    return 2;
}
