// A plain-SQL dump loaded through the load job's reader: the first load
// (hash pass, parse into the staging cache, conversion into the source
// cache) and a second open of the same dump (hash pass only).
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/sqldump/sqlsource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using namespace tessary::spatial;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    // The count includes the program's name, so both modes need all four arguments, though reopen
    // never looks at the layer.
    if (arguments.size() != 5) {
        out << "usage: bench_sqldump load|reopen <dump.sql> <layer> <cache folder>" << Qt::endl;
        return 2;
    }
    // Lets the load job read a dump through openSqlSource, with the cache folder and task control
    // that the job itself passes in.
    const MultiLayerFileOpener opener
        = [](const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
        -> std::unique_ptr<MultiLayerDataset> { return openSqlSource(path, cacheRoot, control); };
    QElapsedTimer timer;
    timer.start();
    // Only the opening is timed here, with no layer loaded. A hit needs an earlier load of the
    // same dump into the same cache folder, which is why the hit is printed beside the time.
    if (arguments.at(1) == QLatin1String("reopen")) {
        try {
            auto dataset = openSqlSource(arguments.at(2), arguments.at(4), std::make_shared<SourceTaskControl>());
            out << "sqldump reopen " << timer.elapsed() << " ms (cache hit "
                << dataset->info().value(QStringLiteral("parsedCacheHit")).toBool() << ")" << Qt::endl;
            return 0;
        } catch (const std::exception &error) {
            // A failed open arrives as an exception, while the load below reports its failure in
            // result.error.
            out << "sqldump reopen failed: " << error.what() << Qt::endl;
            return 1;
        }
    }
    const SourceLoadResult result = loadSourceLayers(arguments.at(2),
        { QVariantMap { { QStringLiteral("layer"), arguments.at(3) } } }, QString(), arguments.at(4),
        std::make_shared<SourceTaskControl>(), true, {}, {}, opener);
    // Rows are summed over the sources that came back.
    qint64 rows = 0;
    for (const auto &source : result.sources)
        rows += source->count;
    out << "sqldump load " << timer.elapsed() << " ms (" << rows << " rows) " << result.error << Qt::endl;
    return result.error.isEmpty() ? 0 : 1;
}
