// The panel models at scale.
//
// tree: 10,000 layers in 100 groups of 100, made through the command road.
// Times the rows model taking the document, a rename, a deleted layer (a
// full rebuild), a new layer (one group's rows), search keystrokes (typed,
// cleared, and the first after a command), expanding and collapsing a group
// of 100 layers (the expansion sync) and a selection command, with the row
// signals the last one caused.
//
// pages <points.shp> <cache folder>: the points loaded as a source layer and
// paged through the attribute page model's request/apply handshake, forward
// and by random jumps (the last page included), in pages of 100 and of 1000,
// and forward with a search text. Prints the median and 95th percentile from
// request to the model's sourcePageReady, and the longest gap of a 1 ms
// heartbeat on the GUI thread while the pages were read and adopted.
//
// Usage: bench_panelmodels tree
//        bench_panelmodels pages <points.shp> <cache folder>

#include "eventloop.h"
#include "medianmilliseconds.h"
#include "spatial/core/spatialsource.h"
#include "spatial/models/spatialattributepagemodel.h"
#include "spatial/models/spatialrowsmodel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::Heartbeat;
using tessary::bench::medianMilliseconds;
using tessary::bench::spin;

namespace {

QVariantMap run(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
{
    return document.executeCommand(name, arguments, -1);
}

int runTree()
{
    SpatialDocument document;
    QStringList groups;
    QStringList layers;
    for (int g = 0; g < 100; ++g) {
        const QString group = document.createGroup(QStringLiteral("分组 %1").arg(g));
        groups.append(group);
        for (int l = 0; l < 100; ++l)
            layers.append(document.createLayer(group, QStringLiteral("图层 %1-%2").arg(g).arg(l), QStringLiteral("point")));
    }
    if (layers.contains(QString())) {
        std::fprintf(stderr, "layer creation failed\n");
        return 1;
    }
    // New groups open; collapse the layers so each group shows its 100 rows.
    SpatialRowsModel model;
    QElapsedTimer timer;
    timer.start();
    model.setDocument(&document);
    std::printf("set document: %.1f ms, %d rows\n", timer.nsecsElapsed() / 1e6, model.rowCount());

    const double renameMs = medianMilliseconds(21, [&](int i) {
        run(document, QStringLiteral("spatial.node.rename"),
            { { QStringLiteral("id"), layers.at(i) }, { QStringLiteral("name"), QStringLiteral("改名 %1").arg(i) } });
    });
    model.setDocument(nullptr);
    const double renameAloneMs = medianMilliseconds(21, [&](int i) {
        run(document, QStringLiteral("spatial.node.rename"),
            { { QStringLiteral("id"), layers.at(i) }, { QStringLiteral("name"), QStringLiteral("再改 %1").arg(i) } });
    });
    model.setDocument(&document);
    std::printf("rename with the model: %.1f ms median (the command alone %.1f ms; rebuild about %.1f ms)\n", renameMs,
        renameAloneMs, renameMs - renameAloneMs);

    // A deleted layer takes the full rebuild every structural change but a
    // few takes; a new layer changes one group's rows only. (The project
    // holds at most 10,000 layers: the deleted ones make room.)
    const double deleteMs = medianMilliseconds(21, [&](int i) {
        run(document, QStringLiteral("spatial.layer.delete"), { { QStringLiteral("layerId"), layers.at(200 + i) } });
    });
    const double createMs = medianMilliseconds(21, [&](int i) {
        document.createLayer(groups.at(2), QStringLiteral("新图层 %1").arg(i), QStringLiteral("point"));
    });
    std::printf("deleted layer (full rebuild): %.1f ms median; new layer (its group's rows): %.2f ms median, %d rows\n",
        deleteMs, createMs, model.rowCount());

    const double searchMs = medianMilliseconds(11, [&](int i) {
        model.setSearch(i % 2 ? QStringLiteral("图层 5") : QStringLiteral("图层 7"));
    });
    model.setSearch(QString());
    std::printf("search keystroke: %.1f ms median (%d rows)\n", searchMs, model.rowCount());
    // Typing a search one character at a time, each keystroke extending the
    // last, then clearing it (all rows back); and the first keystroke after
    // a command, which reads the tree again.
    const QStringList typed { QStringLiteral("图"), QStringLiteral("图层"), QStringLiteral("图层 "),
        QStringLiteral("图层 5"), QStringLiteral("图层 5-"), QStringLiteral("图层 5-1") };
    QList<double> typing;
    QList<double> clearing;
    QList<double> afterCommand;
    for (int round = 0; round < 11; ++round) {
        run(document, QStringLiteral("spatial.node.rename"),
            { { QStringLiteral("id"), layers.at(round) },
                { QStringLiteral("name"), QStringLiteral("又改 %1").arg(round) } });
        for (qsizetype k = 0; k < typed.size(); ++k) {
            timer.restart();
            model.setSearch(typed.at(k));
            (k == 0 ? afterCommand : typing).append(timer.nsecsElapsed() / 1e6);
        }
        timer.restart();
        model.setSearch(QString());
        clearing.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(typing.begin(), typing.end());
    std::sort(clearing.begin(), clearing.end());
    std::sort(afterCommand.begin(), afterCommand.end());
    std::printf("typing a search: %.2f ms median, %.2f ms worst; clearing it: %.2f ms median; first keystroke after "
                "a rename: %.2f ms median\n",
        typing.at(typing.size() / 2), typing.last(), clearing.at(clearing.size() / 2),
        afterCommand.at(afterCommand.size() / 2));

    double collapseWorst = 0;
    const double toggleMs = medianMilliseconds(20, [&](int i) {
        QElapsedTimer one;
        one.start();
        run(document, QStringLiteral("spatial.tree.toggle"), { { QStringLiteral("id"), groups.at(50) } });
        collapseWorst = std::max(collapseWorst, one.nsecsElapsed() / 1e6);
    });
    model.setDocument(nullptr);
    const double toggleAloneMs = medianMilliseconds(20, [&](int) {
        run(document, QStringLiteral("spatial.tree.toggle"), { { QStringLiteral("id"), groups.at(50) } });
    });
    model.setDocument(&document);
    std::printf("expand/collapse a group of 100 layers: %.2f ms median, %.2f ms worst (the command alone %.2f ms)\n",
        toggleMs, collapseWorst, toggleAloneMs);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const double selectMs
        = medianMilliseconds(21, [&](int i) { model.selectRow(layers.at(i * 7), false, false); });
    std::printf("selection command: %.2f ms median, row signals %lld\n", selectMs,
        qlonglong(inserted.size() + removed.size() + changed.size() + reset.size()));
    return 0;
}

struct Percentiles
{
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

Percentiles percentiles(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    return { values.at(values.size() / 2), values.at(std::min(values.size() - 1, values.size() * 95 / 100)),
        values.last() };
}

int runPages(const QString &path, const QString &cache)
{
    qputenv("TESSARY_SOURCE_CACHE", cache.toUtf8());
    SpatialDocument document;
    const QVariantMap started = run(document, QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), path } });
    const QString jobId = started.value(QStringLiteral("value")).toString();
    spin([&] {
        const QVariantMap job = document.sourceJob();
        return job.value(QStringLiteral("id")).toString() == jobId && !job.value(QStringLiteral("busy")).toBool();
    },
        1800000);
    const QString layerId = document.sourceJob().value(QStringLiteral("layerIds")).toStringList().value(0);
    if (layerId.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(document.sourceJob().value(QStringLiteral("error")).toString()));
        return 1;
    }
    const qint64 total = document.lookupNode(layerId)->source->count;
    std::printf("%lld rows loaded\n", qlonglong(total));

    SpatialAttributePageModel model;
    QString waiting;
    QElapsedTimer requestTimer;
    double answeredMs = -1;
    QObject::connect(&model, &SpatialAttributePageModel::sourcePageReady, &model,
        [&](const QString &request, const QVariantMap &metadata) {
            if (request != waiting)
                return;
            answeredMs = requestTimer.nsecsElapsed() / 1e6;
            if (metadata.value(QStringLiteral("ok")).toBool())
                model.applySourcePage(request);
        });

    const auto page = [&](const QVariantMap &options, qint64 offset, int limit) {
        answeredMs = -1;
        requestTimer.start();
        waiting = model.requestSourcePage(&document, layerId, options, int(offset), limit);
        if (waiting.isEmpty() || !spin([&] { return answeredMs >= 0; }, 60000))
            return -1.0;
        return answeredMs;
    };

    Heartbeat heartbeat;
    QRandomGenerator random(42);
    for (const int limit : { 100, 1000 }) {
        QList<double> forward;
        QList<double> jumps;
        heartbeat.start();
        for (int i = 0; i < 30; ++i)
            forward.append(page({}, qint64(i) * limit, limit));
        for (int i = 0; i < 30; ++i) {
            const qint64 last = (total - 1) / limit * limit;
            const qint64 offset = i == 0 ? last : qint64(random.bounded(quint64(total / limit))) * limit;
            jumps.append(page({}, offset, limit));
        }
        const double gap = heartbeat.stop();
        const Percentiles f = percentiles(forward);
        const Percentiles j = percentiles(jumps);
        std::printf("pages of %d: forward median %.1f ms, p95 %.1f ms, worst %.1f ms; random jumps (last page included) "
                    "median %.1f ms, p95 %.1f ms, worst %.1f ms; longest heartbeat gap %.1f ms\n",
            limit, f.median, f.p95, f.worst, j.median, j.p95, j.worst, gap);
    }
    QList<double> searched;
    heartbeat.start();
    for (int i = 0; i < 30; ++i)
        searched.append(page({ { QStringLiteral("search"), QStringLiteral("san") } }, qint64(i) * 100, 100));
    const double gap = heartbeat.stop();
    const Percentiles s = percentiles(searched);
    // The first page finds the matching rows; the later ones page through them.
    std::printf("search \"san\", pages of 100 forward: first page %.1f ms; median %.1f ms, p95 %.1f ms, worst %.1f ms; "
                "longest heartbeat gap %.1f ms\n",
        searched.value(0), s.median, s.p95, s.worst, gap);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("tree"))
        return runTree();
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("pages"))
        return runPages(arguments.at(2), arguments.at(3));
    std::fprintf(stderr, "usage: bench_panelmodels tree | pages <points.shp> <cache folder>\n");
    return 2;
}
