// Times reads and queries over a large source cache: a 100-row page deep in
// the rows (with and without pending edits) and an attribute condition over
// every row. Usage: bench_source_query <vector file> <cache root> <expression>
// Prints one "name milliseconds detail" line per measurement.
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcepagereads.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tessary::spatial;

namespace {

// Median of five runs, in milliseconds.
double median(const std::function<void()> &run)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_source_query <vector file> <cache root> <expression>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString expression = QString::fromUtf8(argv[3]);
    QElapsedTimer timer;
    timer.start();
    const SourceLoadResult load = loadSource(path, QString(), QString(), QString::fromLocal8Bit(argv[2]),
                                             std::make_shared<SourceTaskControl>(), true);
    if (!load.error.isEmpty() || load.sources.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(load.error));
        return 1;
    }
    const SpatialSource &source = *load.sources.first();
    std::printf("load %.1f rows=%lld cacheHit=%d\n", double(timer.nsecsElapsed()) / 1e6, source.count,
                int(load.cacheHit));

    const auto control = std::make_shared<SourceTaskControl>();
    const SourceEdits none;
    QVariantMap answer;
    double ms = median([&] { answer = querySourceAttributePage(source, none, {}, 900000, 100, {}, control, 1); });
    std::printf("page %.2f items=%lld first=%lld\n", ms, qint64(answer.value(QStringLiteral("items")).toList().size()),
                answer.value(QStringLiteral("items")).toList().value(0).toMap().value(QStringLiteral("row")).toLongLong());

    ms = median([&] { answer = readSourcePage(source, none, 900000, 100, QString(), control); });
    std::printf("tablepage %.2f items=%lld\n", ms, qint64(answer.value(QStringLiteral("items")).toList().size()));

    // A layer with 1000 removed rows, 1000 changed rows and 100 added rows.
    SourceEdits edits;
    for (qint64 i = 0; i < 1000; ++i) {
        edits.removed.insert(1 + i * 997);
        SpatialNode node;
        node.kind = SpatialNode::Feature;
        node.name = QStringLiteral("changed %1").arg(i);
        node.attributes.insert(QStringLiteral("name"), node.name);
        edits.changes.insert(2 + i * 991, node);
        if (i < 100)
            edits.changes.insert(-(i + 1), node);
    }
    ms = median([&] { answer = querySourceAttributePage(source, edits, {}, 900000, 100, {}, control, 1); });
    std::printf("editedpage %.2f items=%lld\n", ms, qint64(answer.value(QStringLiteral("items")).toList().size()));

    ms = median([&] {
        answer = querySourceAttributePage(source, none, {{QStringLiteral("expression"), expression}}, 0, 100, {},
                                          control, 1);
    });
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "query failed: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
        return 1;
    }
    std::printf("condition %.1f matched=%lld\n", ms, answer.value(QStringLiteral("filtered")).toLongLong());
    return 0;
}
