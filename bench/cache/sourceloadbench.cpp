// Loads one vector file into a fresh source cache and prints the rows, the
// seconds the load took and the peak resident memory of the process.
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

using namespace tessary::spatial;

// Makes a single loadSource() call and reports from its result alone, exiting with 0 after
// printing the figures, 1 when the load gives an error and 2 when no path is passed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.size() < 2) {
        err << "usage: bench_source_load <vector file> [layer]\n";
        return 2;
    }
    // A new, empty directory for each run; being declared before the result, it is removed only
    // after the result is destroyed.
    QTemporaryDir cache(QStringLiteral("/tmp/tessary-bench-cache-XXXXXX"));
    auto control = std::make_shared<SourceTaskControl>();
    // value(2) gives a null string when no layer is passed, where at(2) would be out of range.
    const SourceLoadResult result = loadSource(arguments.at(1), QString(), QString(), cache.path(), control, false,
                                               arguments.value(2));
    if (!result.error.isEmpty()) {
        err << "load failed: " << result.error << '\n';
        return 1;
    }
    qint64 rows = 0;
    for (const auto &source : result.sources)
        rows += source->count;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in KiB, so 524288 prints as 512.0.
    out << "rows " << rows << " seconds " << QString::number(result.milliseconds / 1000.0, 'f', 2) << " peak_mb "
        << QString::number(usage.ru_maxrss / 1024.0, 'f', 1) << '\n';
    return 0;
}
