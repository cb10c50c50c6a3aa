// The attribute commands at scale, through the document's command road.
//
// memory: a layer of 100,000 point features held in the document; an update
// of 100,000 items and a fields.apply that renames and retypes a field over
// every feature. Prints the time of each and the longest gap between two
// ticks of a 1 ms heartbeat on the GUI thread while it ran.
//
// source <points.shp> <cache folder>: the points loaded as a source layer;
// fill, fillWhere and randomize of a text
// field, each timed from the command to its committed attach, with the peak
// resident memory growth of each.
//
// Usage: bench_attribute_commands memory
//        bench_attribute_commands source <points.shp> <cache folder>

#include "eventloop.h"
#include "processstatus.h"
#include "spatial/document/spatialdocument.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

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

int runSource(const QString &path, const QByteArray &cache)
{
    qputenv("TESSARY_SOURCE_CACHE", cache);
    SpatialDocument document;
    const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), path } });
    const QString jobId = started.value(QStringLiteral("value")).toString();
    auto jobDone = [&](const QString &id) {
        const QVariantMap job = document.sourceJob();
        return job.value(QStringLiteral("id")).toString() == id && !job.value(QStringLiteral("busy")).toBool();
    };
    if (!started.value(QStringLiteral("ok")).toBool() || !spin([&] { return jobDone(jobId); }, 1200000)) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    const QString layer = document.sourceJob().value(QStringLiteral("layerIds")).toStringList().value(0);
    const QList<std::pair<QString, QVariantMap>> commands {
        { QStringLiteral("spatial.attributes.fill"), { { QStringLiteral("key"), QStringLiteral("attr:name") }, { QStringLiteral("value"), QStringLiteral("x") } } },
        { QStringLiteral("spatial.attributes.fillWhere"),
            { { QStringLiteral("key"), QStringLiteral("attr:name") }, { QStringLiteral("value"), QStringLiteral("x") },
                { QStringLiteral("expression"), QStringLiteral("[copy] < 2058") } } },
        { QStringLiteral("spatial.attributes.randomize"),
            { { QStringLiteral("key"), QStringLiteral("attr:name") },
                { QStringLiteral("generator"), QVariantMap { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("seed"), 7 } } } } },
    };
    for (auto [name, arguments] : commands) {
        arguments.insert(QStringLiteral("layerId"), layer);
        const qint64 rssBefore = tessary::bench::processStatusKb("VmRSS");
        qint64 peak = rssBefore;
        QTimer sampler;
        sampler.setInterval(20);
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, tessary::bench::processStatusKb("VmRSS")); });
        sampler.start();
        QElapsedTimer timer;
        timer.start();
        const QVariantMap answer = document.executeCommand(name, arguments);
        const QString id = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
        const bool done = answer.value(QStringLiteral("ok")).toBool() && spin([&] { return jobDone(id); }, 1200000);
        sampler.stop();
        const QVariantMap job = document.sourceJob();
        // The rows the command wrote, for comparing with ogrinfo's count of
        // the same condition.
        QStringList counts;
        for (const char *key : { "count", "updated", "changed", "processed" }) {
            if (job.contains(QLatin1String(key)))
                counts.append(QStringLiteral("%1 %2").arg(QLatin1String(key), job.value(QLatin1String(key)).toString()));
        }
        std::printf("%s: %.2f s to attach, %s, peak RSS growth %lld MiB (%s)\n", qPrintable(name),
            timer.elapsed() / 1000.0, qPrintable(counts.join(QStringLiteral(", "))), qlonglong((peak - rssBefore) / 1024),
            done && job.value(QStringLiteral("error")).toString().isEmpty() ? "ok"
                                                                             : qPrintable(job.value(QStringLiteral("error")).toString()
                                                                                 + answer.value(QStringLiteral("error")).toString()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("memory"))
        return runMemory();
    if (mode == QLatin1String("source") && argc >= 4)
        return runSource(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    std::fprintf(stderr, "usage: %s memory | source <points.shp> <cache folder>\n", argv[0]);
    return 2;
}
