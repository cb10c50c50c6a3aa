// File store figures: listing and searching a folder of 100,000 entries and
// archiving and restoring 200 MB of attachments, with the growth of the
// process's peak memory.
//   bench_filestore list DIR       page 0, page 7 sorted by name, size sort
//   bench_filestore search DIR     recursive plain, fuzzy and stopping searches
//   bench_filestore name DIR TERM  the recursive plain search alone
//   bench_filestore archive PROJECT ID COPY    archive into COPY, restore from it
//   bench_filestore tag DIR        tags every 5th and every 3rd entry below DIR
//   bench_filestore dump DIR [pages|quick]   one JSON line per query of a fixed
//                                  set of sorts, filters and pages: a before/
//                                  after check that a change of the listing
//                                  keeps every answer byte for byte ("quick":
//                                  a few flat queries, for a huge folder)
#include "../common/processstatus.h"
#include "files/store/attachmentarchive.h"
#include "files/store/filecommand.h"
#include "files/store/filemetadatastore.h"
#include "files/store/filequery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDirIterator>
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

QVariantMap tagsOf(const char *title)
{
    return { { QStringLiteral("title"), QString::fromUtf8(title) } };
}

void tagEntries(const QString &dir)
{
    QStringList urgent;
    QStringList later;
    QDirIterator entries(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    for (int n = 0; entries.hasNext(); ++n) {
        const QString path = entries.next();
        if (path.contains(QLatin1String("/.localfm")))
            continue;
        if (n % 5 == 0)
            urgent.append(path);
        if (n % 3 == 0)
            later.append(path);
    }
    for (const auto &[paths, title] : { std::pair { urgent, "Urgent" }, std::pair { later, "稍后" } }) {
        // In batches of 1000, the most one command takes.
        const auto apply = [title](const QStringList &some) {
            return fileCommand(QStringLiteral("files.tags.apply"),
                { { QStringLiteral("paths"), some }, { QStringLiteral("tags"), QVariantList { tagsOf(title) } },
                    { QStringLiteral("mode"), QStringLiteral("add") } },
                -1, true)
                .value(QStringLiteral("ok"))
                .toBool();
        };
        for (qsizetype at = 0; at < paths.size(); at += 1000) {
            if (apply(paths.mid(at, 1000)))
                continue;
            // One entry the command refuses fails its whole batch.
            for (const QString &path : paths.mid(at, 1000)) {
                if (!apply({ path }))
                    std::printf("not tagged: %s\n", qPrintable(path));
            }
        }
        std::printf("tagged %lld with %s\n", qint64(paths.size()), title);
    }
}

// Every sort and direction, with each filter, flat and recursive, at the
// first, second and last pages (a page past the end is clamped to the last).
void dumpQueries(const QString &dir, const QString &extent)
{
    const bool allPages = extent == QLatin1String("pages");
    const bool quick = extent == QLatin1String("quick");
    const QList<QVariantMap> filters { {}, { { QStringLiteral("type"), QStringLiteral("files") } },
        { { QStringLiteral("type"), QStringLiteral("folders") } },
        { { QStringLiteral("extensions"), QStringLiteral("shp, .TIF;pdf") } },
        { { QStringLiteral("minBytes"), 10000 } }, { { QStringLiteral("maxBytes"), 5000 } },
        { { QStringLiteral("after"), QStringLiteral("2020-01-01") } },
        { { QStringLiteral("before"), QStringLiteral("2024-06-01T12:00:00") } },
        { { QStringLiteral("untagged"), true } },
        { { QStringLiteral("required"), QVariantList { QStringLiteral("urgent") } } },
        { { QStringLiteral("optional"), QStringList { QStringLiteral("稍后"), QStringLiteral("nothing") } } },
        { { QStringLiteral("excluded"), QStringList { QStringLiteral("Urgent") } } },
        { { QStringLiteral("text"), QStringLiteral("r") } }, { { QStringLiteral("text"), QStringLiteral("^南") } },
        { { QStringLiteral("text"), QStringLiteral("!shp$") } },
        { { QStringLiteral("text"), QStringLiteral("intro") }, { QStringLiteral("match"), QStringLiteral("fuzzy") } },
        { { QStringLiteral("text"), QStringLiteral("STRASSE") } } };
    const QStringList sorts { QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("modified"),
        QStringLiteral("type") };
    const QList<int> pages = allPages ? QList<int> { 0, 1, 2, 5, 7, 9, 10000 } : QList<int> { 0, 1, 10000 };
    for (const bool recursive : { false, true }) {
        for (const QString &sort : sorts) {
            for (const bool ascending : { false, true }) {
                for (QVariantMap options : filters) {
                    if (quick && (recursive || sort == QLatin1String("type") || options.size() > 1
                            || (!options.isEmpty() && !options.contains(QStringLiteral("required")))))
                        continue;
                    options.insert(QStringLiteral("sort"), sort);
                    options.insert(QStringLiteral("ascending"), ascending);
                    options.insert(QStringLiteral("recursive"), recursive);
                    for (const int page : pages) {
                        const QVariantMap result = fileQuery(dir, options, page, page == 1 ? 1000 : 100, {});
                        std::printf("%s page %d\n%s\n", compactJson(options).constData(), page,
                            compactJson(result).constData());
                    }
                }
            }
        }
    }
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
    } else if (mode == QLatin1String("name")) {
        // One recursive name search as a whole process, to be timed from
        // outside beside `find DIR | grep -i TERM`.
        const QString term = args.value(3, QStringLiteral("r-intro"));
        timedQuery("recursive plain search", dir,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term } }, 0, baseKb);
    } else if (mode == QLatin1String("search")) {
        const QString term = args.value(3, QStringLiteral("r-intro"));
        timedQuery("recursive plain search", dir,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term } }, 0, baseKb);
        timedQuery("recursive fuzzy search", dir,
            { { QStringLiteral("recursive"), true }, { QStringLiteral("text"), term },
                { QStringLiteral("match"), QStringLiteral("fuzzy") } },
            0, baseKb);
        timedQuery("recursive search to 1000 rows", dir, { { QStringLiteral("recursive"), true } }, 0, baseKb);
    } else if (mode == QLatin1String("tag")) {
        tagEntries(dir);
    } else if (mode == QLatin1String("dump")) {
        dumpQueries(dir, args.value(3));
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
