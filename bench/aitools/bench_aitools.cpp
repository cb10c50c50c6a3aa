// The assistant's tools on a document of 20,000 polygons held in memory and,
// when a file is given, a layer of source-backed points loaded from it: the
// agent's tool definitions and the action catalogue, the query tools (p95),
// the attribute query tool beside the direct query, the asynchronous query of
// the source layer, the card of 100,000 cell updates on the GUI thread, and a
// confirmed call beside the direct command.
//
// Usage: bench_aitools [points file] [source cache folder]

#include "medianmilliseconds.h"
#include "sourcelayerbench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianMilliseconds;
using tessary::bench::percentile;

namespace {

constexpr int polygonCount = 20000;
// Five times the number of polygons, so the update list further down names each polygon five
// times.
constexpr int updateCount = 100000;

// Returns each run's milliseconds in run order, for callers that need a percentile other than the
// median. The run number is passed on so that a call can vary its input.
template <typename Call> QList<double> times(int runs, Call call)
{
    QList<double> values;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        call(run);
        values.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return values;
}

// Prints one line and returns whether the value is within the limit; a value equal to the limit
// passes.
bool report(const char *what, double value, double limit)
{
    const bool ok = value <= limit;
    std::printf("%-48s %9.3f ms  (target %.1f) %s\n", what, value, limit, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the bench, so the folder outlives it and is removed only when main returns.
    // It goes unused when a cache folder is given as the second argument.
    QTemporaryDir cacheFolder;
    const QString pointsFile = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QByteArray cache = argc > 2 ? QByteArray(argv[2]) : cacheFolder.path().toLocal8Bit();
    tessary::bench::SourceLayerBench bench(pointsFile, cache);
    // Only a file that was asked for and did not load is an error. Without a file the run goes on
    // and skips the source layer's parts.
    if (!pointsFile.isEmpty() && !bench.loaded())
        return 1;
    SpatialDocument &document = *bench.document;
    if (bench.loaded())
        std::printf("source layer: %lld points\n", static_cast<long long>(bench.source.count));
    SpatialDocumentTestAccess access(document);
    const QString group = access.addGroup(QStringLiteral("调查"));
    const QString layer = access.addLayer(group, QStringLiteral("地块"), 5);
    QStringList features;
    for (int i = 0; i < polygonCount; ++i) {
        // Lays the squares out 200 to a row in steps of 0.01: number 0 lies at (100, 30), number
        // 199 at (101.99, 30), and number 200 starts the next row at (100, 30.01). The division by
        // 200 is an integer one, made before the scaling.
        const QString id = access.addFeature(layer, QStringLiteral("地块 %1").arg(i + 1),
            tessary::spatial::test::square(100 + (i % 200) * 0.01, 30 + (i / 200) * 0.01, 0.005), 5);
        // 5,000 different owners, each on four polygons.
        access.node(id).attributes.insert(QStringLiteral("owner"), QStringLiteral("权利人%1").arg(i % 5000));
        features.append(id);
    }
    // Gathers the verdicts for the exit status. `&=` always evaluates its right side, so a missed
    // target does not keep later measurements from running, as `&&` would.
    bool all = true;

    all &= report("aiToolDefinitions(agent), median",
        medianMilliseconds(31, [&](int) { document.aiToolDefinitions(QStringLiteral("agent")); }), 5);
    all &= report("actionCatalog, median", medianMilliseconds(31, [&](int) { document.actionCatalog(); }), 5);

    const QList<std::pair<QString, QVariantMap>> queries {
        { QStringLiteral("spatial_get_context"), {} },
        { QStringLiteral("spatial_list_groups"), {} },
        { QStringLiteral("spatial_list_layers"), {} },
        { QStringLiteral("spatial_get_node"), { { QStringLiteral("id"), layer } } },
        { QStringLiteral("spatial_get_layer_fields"), { { QStringLiteral("layerId"), layer } } },
        { QStringLiteral("spatial_list_symbols"), {} },
        { QStringLiteral("spatial_get_style"), { { QStringLiteral("id"), features.first() } } },
        { QStringLiteral("spatial_list_ui_actions"), {} },
        { QStringLiteral("spatial_query_attributes"), { { QStringLiteral("layerId"), layer } } },
    };
    for (const auto &[tool, arguments] : queries) {
        // None of these calls passes a confirmation, and their results are dropped; only the time
        // counts.
        const QList<double> values = times(41, [&](int) { document.aiExecuteTool(tool, arguments); });
        all &= report(qPrintable(tool + QStringLiteral(", p95")), percentile(values, 0.95), 10);
    }

    // Spelled out for the direct query, while the tool call below names just the layer and relies
    // on its own defaults. The ratio means something only while both do the same work, so a change
    // to those defaults has to be matched here.
    const QVariantMap options { { QStringLiteral("includeDisplayCells"), false },
        { QStringLiteral("maxResponseBytes"), 28672 } };
    const double direct = medianMilliseconds(41, [&](int) { document.queryAttributes(layer, options, 0, 30); });
    const double tool = medianMilliseconds(41, [&](int) {
        document.aiExecuteTool(QStringLiteral("spatial_query_attributes"), { { QStringLiteral("layerId"), layer } });
    });
    // The limit depends on the other measurement, so report() does not fit: a direct query of 2 ms
    // allows the tool 2.4 ms.
    std::printf("%-48s %9.3f ms beside %.3f ms direct: %.2fx (target 1.2x) %s\n", "spatial_query_attributes", tool,
        direct, tool / direct, tool <= 1.2 * direct ? "ok" : "MISSED");
    all &= tool <= 1.2 * direct;

    if (bench.loaded()) {
        const QVariantMap arguments { { QStringLiteral("layerId"), bench.layerId },
            { QStringLiteral("expression"), QStringLiteral("[name] LIKE 'S%'") } };
        QList<double> waits;
        QElapsedTimer timer;
        for (int run = 0; run < 11; ++run) {
            timer.start();
            QFuture<QVariantMap> future
                = document.aiExecuteToolAsync(QStringLiteral("spatial_query_attributes"), arguments);
            // Polls while running the event loop and does not block on the future, so events
            // queued for this thread are still delivered during the query.
            tessary::bench::spin([&] { return future.isFinished(); }, 30000);
            waits.append(double(timer.nsecsElapsed()) / 1e6);
            // result() waits if the future is still unfinished. A failed query is printed, but its
            // time has already been added to the samples.
            if (!future.result().value(QStringLiteral("ok")).toBool())
                std::printf(
                    "async query failed: %s\n", qPrintable(future.result().value(QStringLiteral("error")).toString()));
        }
        // Informative only: this figure has no target and does not touch the exit status.
        std::printf("%-48s %9.3f ms  (median, workers)\n", "async source attribute query", percentile(waits, 0.5));
    }

    QVariantList updates;
    // The polygons repeat, so updates 0 and 20,000 name the same cell with different values.
    for (int i = 0; i < updateCount; ++i)
        updates.append(QVariantMap { { QStringLiteral("id"), features.at(i % polygonCount) },
            { QStringLiteral("key"), QStringLiteral("attr:owner") },
            { QStringLiteral("value"), QStringLiteral("新%1").arg(i) } });
    const QVariantMap cells { { QStringLiteral("layerId"), layer }, { QStringLiteral("updates"), updates } };
    // Keeps the last run's answer for the check below. The calls carry no confirmation, so the
    // card is what gets timed.
    QVariantMap card;
    all &= report("card of 100,000 cell updates, median",
        medianMilliseconds(
            5, [&](int) { card = document.aiExecuteTool(QStringLiteral("spatial_update_attribute_cells"), cells); }),
        150);
    // The figure above describes a card only if the tool really asked for confirmation; otherwise
    // its error is shown.
    if (!card.value(QStringLiteral("requiresConfirmation")).toBool())
        std::printf("card failed: %s\n", qPrintable(card.value(QStringLiteral("error")).toString()));

    // Renames alternate between two names, through the tool and directly.
    QList<double> confirmed, commands;
    QElapsedTimer timer;
    // Both ways are timed in turn within each run, so changes in the document or the machine
    // affect them alike. The names differ at every step, so no rename sets the name the layer
    // already has.
    for (int run = 0; run < 41; ++run) {
        const QVariantMap rename { { QStringLiteral("id"), layer },
            { QStringLiteral("name"), QStringLiteral("地块%1").arg(run) } };
        // The unconfirmed call is left out of the timing. Its answer supplies the revision that
        // the confirmed call hands back.
        const QVariantMap answer = document.aiExecuteTool(QStringLiteral("spatial_rename_node"), rename);
        timer.start();
        document.aiExecuteTool(
            QStringLiteral("spatial_rename_node"), rename, true, answer.value(QStringLiteral("revision")).toLongLong());
        confirmed.append(double(timer.nsecsElapsed()) / 1e6);
        const QVariantMap again { { QStringLiteral("id"), layer },
            { QStringLiteral("name"), QStringLiteral("层%1").arg(run) } };
        timer.start();
        // Reads the revision afresh, because the confirmed rename just before has changed the
        // document.
        document.executeCommand(QStringLiteral("spatial.node.rename"), again, qlonglong(document.revision()));
        commands.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double confirmedMs = percentile(confirmed, 0.5);
    const double commandMs = percentile(commands, 0.5);
    // The fixed 2 ms keeps timer noise from deciding when the command is quick: 1 ms direct allows
    // 3.1 ms, and 10 ms allows 13 ms.
    const bool within = confirmedMs <= commandMs * 1.1 + 2;
    std::printf("%-48s %9.3f ms beside %.3f ms direct (target +10%% + 2 ms) %s\n", "confirmed rename, median",
        confirmedMs, commandMs, within ? "ok" : "MISSED");
    all &= within;
    // The exit status is 1 if any target gathered in `all` was missed, the same status as for a
    // points file that did not load.
    return all ? 0 : 1;
}
