// Times reads and queries over a large source cache: a 100-row page deep in
// the rows (with and without pending edits), and the first evaluation of a
// sort, a condition and a condition with a sort, each with the process's
// filtered-row cache cleared before every run (a repeated query is answered
// from that cache, which is printed apart).
//
// Usage:
//   bench_source_query <vector file> <cache root> <expression>
//     prints one "name milliseconds detail" line per measurement;
//   bench_source_query --once <vector file> <cache root> <expression> <sort field> <limit>
//     opens the source (a cache hit once the cache is built), evaluates one
//     page of `limit` rows from the start and prints "matched <count>" and the
//     page's "name" values, one per line: what a whole-process run is timed on
//     beside ogrinfo. An empty expression or sort field leaves it out.
//   bench_source_query --page-first <same arguments as --once>
//     the same with the page asked for before its count, as the attribute
//     table asks: "matched" is -1 when the count was left for later.
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/filteredrowids_p.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcepagereads.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tessary::spatial;

namespace {

// Median of five runs, in milliseconds; `prepare` runs untimed before each.
double median(const std::function<void()> &run, const std::function<void()> &prepare = {})
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(2);
}

QVariantMap queryOptions(const QString &expression, const QString &sortField)
{
    QVariantMap options;
    if (!expression.isEmpty())
        options.insert(QStringLiteral("expression"), expression);
    if (!sortField.isEmpty())
        options.insert(QStringLiteral("sortField"), QStringLiteral("attr:") + sortField);
    return options;
}

int runOnce(const QString &path, const QString &cacheRoot, const QString &expression, const QString &sortField,
    int limit, bool pageFirst)
{
    const SourceLoadResult load
        = loadSource(path, QString(), QString(), cacheRoot, std::make_shared<SourceTaskControl>(), true);

    if (!load.error.isEmpty() || load.sources.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(load.error));
        return 1;
    }
    QVariantMap options = queryOptions(expression, sortField);
    if (pageFirst)
        options.insert(QStringLiteral("deferCount"), true);
    const QVariantMap answer = querySourceAttributePage(
        *load.sources.first(), SourceEdits(), options, 0, limit, {}, std::make_shared<SourceTaskControl>(), 1);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "query failed: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
        return 1;
    }
    std::printf("matched %lld\n", answer.value(QStringLiteral("filtered")).toLongLong());
    for (const QVariant &item : answer.value(QStringLiteral("items")).toList())
        std::printf("%s\n",
            item.toMap().value(QStringLiteral("attributes")).toMap().value(QStringLiteral("name")).toString().toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 7 && (qstrcmp(argv[1], "--once") == 0 || qstrcmp(argv[1], "--page-first") == 0))
        return runOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromUtf8(argv[4]),
            QString::fromUtf8(argv[5]), QByteArray(argv[6]).toInt(), qstrcmp(argv[1], "--page-first") == 0);
    if (argc != 4) {
        std::fprintf(stderr,
            "usage: bench_source_query <vector file> <cache root> <expression>\n"
            "       bench_source_query --once <vector file> <cache root> <expression> <sort field> <limit>\n");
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

    // First evaluations: 1000-row pages as the attribute table asks them.
    const struct
    {
        const char *name;
        QString expression;
        QString sortField;
    } queries[] = {
        { "sort", QString(), QStringLiteral("name") },
        { "condition", expression, QString() },
        { "conditionsort", expression, QStringLiteral("name") },
    };
    for (const auto &query : queries) {
        const QVariantMap options = queryOptions(query.expression, query.sortField);
        ms = median([&] { answer = querySourceAttributePage(source, none, options, 0, 1000, {}, control, 1); },
            clearFilteredRowIds);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            std::fprintf(stderr, "query failed: %s\n", qPrintable(answer.value(QStringLiteral("error")).toString()));
            return 1;
        }
        std::printf("%s %.1f matched=%lld\n", query.name, ms, answer.value(QStringLiteral("filtered")).toLongLong());
    }
    // The attribute table's road: the page as soon as its rows are found,
    // then the count on its own.
    QVariantMap pageFirst = queryOptions(expression, QString());
    pageFirst.insert(QStringLiteral("deferCount"), true);
    ms = median([&] { answer = querySourceAttributePage(source, none, pageFirst, 0, 1000, {}, control, 1); },
        clearFilteredRowIds);
    std::printf("conditionpagefirst %.1f matched=%lld\n", ms, answer.value(QStringLiteral("filtered")).toLongLong());
    // The condition dialog's check before it applies: one row, count later.
    ms = median([&] { answer = querySourceAttributePage(source, none, pageFirst, 0, 1, {}, control, 1); },
        clearFilteredRowIds);
    std::printf("conditioncheck %.1f matched=%lld\n", ms, answer.value(QStringLiteral("filtered")).toLongLong());
    const QVariantMap condition = queryOptions(expression, QString());
    ms = median([&] { answer = querySourceAttributePage(source, none, condition, 0, 1000, {}, control, 1); });
    std::printf("conditioncached %.1f matched=%lld\n", ms, answer.value(QStringLiteral("filtered")).toLongLong());
    return 0;
}
