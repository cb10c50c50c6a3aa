// File store figures: listing and searching a folder of 100,000 entries and
// archiving and restoring 200 MB of attachments, with the growth of the
// process's peak memory.
//   bench_filestore list DIR       page 0, page 7 sorted by name, size sort
//   bench_filestore search DIR     recursive plain, fuzzy and stopping searches
//   bench_filestore archive PROJECT ID COPY    archive into COPY, restore from it
#include "../common/processstatus.h"
#include "files/store/attachmentarchive.h"
#include "files/store/filequery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace tessary;
using namespace tessary::files;

namespace {

void report(const char *what, const QElapsedTimer &timer, const QVariantMap &result, qint64 baseKb)
{
    std::printf("%-32s %8lld ms  total %-7d ok %d  peak +%lld KiB\n", what, qint64(timer.elapsed()),
        result.value(QStringLiteral("total")).toInt(), result.value(QStringLiteral("ok")).toBool(),
        bench::processStatusKb("VmHWM") - baseKb);
}

void timedQuery(const char *what, const QString &dir, const QVariantMap &options, int page, qint64 baseKb)
{
    QElapsedTimer timer;
    timer.start();
    const QVariantMap result = fileQuery(dir, options, page, 100, {});
    report(what, timer, result, baseKb);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const qint64 baseKb = bench::processStatusKb("VmHWM");
    const QString mode = args.at(1);
    const QString dir = args.at(2);
    if (mode == QLatin1String("list")) {
        timedQuery("page 0 (modified, desc)", dir, {}, 0, baseKb);
        timedQuery("page 7 sorted by name", dir, { { QStringLiteral("sort"), QStringLiteral("name") } }, 7, baseKb);
        timedQuery("page 0 sorted by size", dir, { { QStringLiteral("sort"), QStringLiteral("size") } }, 0, baseKb);
    } else if (mode == QLatin1String("search")) {
        const QString term = args.value(3, QStringLiteral("r-intro"));
        timedQuery("recursive plain search", dir,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term } }, 0, baseKb);
        timedQuery("recursive fuzzy search", dir,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term },
                { QStringLiteral("match"), QStringLiteral("fuzzy") } },
            0, baseKb);
        timedQuery("recursive search to 1000 rows", dir, { { QStringLiteral("recursive"), true } }, 0, baseKb);
    } else if (mode == QLatin1String("archive") && args.size() >= 5) {
        QElapsedTimer timer;
        timer.start();
        const QString archived = archiveProjectFiles(dir, args.at(3), false, args.at(4), {});
        std::printf("%-32s %8lld ms  %s  peak +%lld KiB\n", "archive", qint64(timer.elapsed()),
            archived.isEmpty() ? "ok" : qPrintable(archived), bench::processStatusKb("VmHWM") - baseKb);
        timer.restart();
        const QString restored = archiveProjectFiles(args.at(4), args.at(3), true, QString(), {});
        std::printf("%-32s %8lld ms  %s  peak +%lld KiB\n", "restore", qint64(timer.elapsed()),
            restored.isEmpty() ? "ok" : qPrintable(restored), bench::processStatusKb("VmHWM") - baseKb);
    }
    return 0;
}
