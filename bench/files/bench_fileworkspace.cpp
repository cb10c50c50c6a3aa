// File workspace figures: the longest stall of the GUI thread's event loop
// while a listing of a large folder runs, while the thumbnails of a page of
// 1000 real images load (scrolled as a grid asks for them), and while the
// state is read with 1000 selected paths; the time of 48 image previews;
// peak memory while scrolling; the listings a burst of file creations gives.
//   bench_fileworkspace stall DIR        (DIR: the 100,000-file folder)
//   bench_fileworkspace previews FILE... (48 image files)
//   bench_fileworkspace burst DIR COUNT  (an empty folder)
#include "../common/processstatus.h"
#include "files/workspace/filepreview.h"
#include "files/workspace/fileworkspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace tessary::files;

namespace {

// Measures the longest gap between turns of the event loop while `until`
// is false: a 0 ms timer fires at every turn.
qint64 longestStall(const std::function<bool()> &until, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!until() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

bool idle(FileWorkspace &workspace)
{
    return !workspace.state().value(QStringLiteral("busy")).toBool();
}

void stall(const QString &dir)
{
    // What the machine itself gives: an idle loop for two seconds.
    QElapsedTimer idleClock;
    idleClock.start();
    std::printf(
        "idle event loop for 2 s: longest stall %lld ms\n", longestStall([&] { return idleClock.elapsed() > 2000; }));
    FileWorkspace workspace;
    QElapsedTimer timer;
    timer.start();
    workspace.configure({ { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true } });
    workspace.navigate(dir);
    qint64 longest = longestStall([&] { return idle(workspace); });
    std::printf("listing of %lld entries: %lld ms, longest stall %lld ms\n",
        workspace.state().value(QStringLiteral("total")).toLongLong(), timer.elapsed(), longest);

    // A page of 1000 images, scrolled down 48 rows (one screen) at a time.
    workspace.configure({ { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true },
        { QStringLiteral("extensions"), QStringLiteral("png jpg jpeg tif tiff") } });
    workspace.setPageSize(1000);
    longestStall([&] { return idle(workspace); });
    const qint64 baseKb = tessary::bench::processStatusKb("VmRSS");
    timer.restart();
    int first = 0;
    qint64 peakKb = 0;
    longest = longestStall([&] {
        const int rows = workspace.rowCount();
        bool loaded = true;
        for (int r = first; r < std::min(first + 48, rows) && loaded; ++r)
            loaded = workspace.item(r).contains(QStringLiteral("thumbnail"));
        if (loaded) {
            first += 48;
            peakKb = std::max(peakKb, tessary::bench::processStatusKb("VmRSS"));
            if (first >= rows)
                return true;
            workspace.requestThumbnails(first, first + 47);
        } else if (first == 0 && timer.elapsed() < 5) {
            workspace.requestThumbnails(0, 47);
        }
        return false;
    });
    std::printf("thumbnails of %d rows scrolled 48 at a time: %lld ms, longest stall %lld ms, RSS %lld KiB before, "
                "peak %lld KiB while scrolling\n",
        workspace.rowCount(), timer.elapsed(), longest, baseKb, peakKb);

    // State with 1000 selected paths.
    workspace.selectAll();
    QElapsedTimer read;
    read.start();
    qint64 worst = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        one.start();
        const QVariantMap state = workspace.state();
        worst = std::max(worst, one.elapsed());
        Q_UNUSED(state);
    }
    std::printf("state with %lld selected paths: longest read %lld ms (20 reads in %lld ms)\n",
        qint64(workspace.selectedPaths().size()), worst, read.elapsed());
}

void previews(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    int images = 0;
    for (const QString &file : files)
        images += buildFilePreview(file).value(QStringLiteral("previewType")).toString() == QLatin1String("image");
    std::printf("%d image previews of %lld files: %lld ms\n", images, qint64(files.size()), timer.elapsed());
}

void burst(const QString &dir, int count)
{
    FileWorkspace workspace;
    workspace.navigate(dir);
    longestStall([&] { return idle(workspace); });
    int listings = 0;
    bool wasBusy = false;
    QObject::connect(&workspace, &FileWorkspace::changed, [&] {
        const bool busy = workspace.state().value(QStringLiteral("busy")).toBool();
        if (busy && !wasBusy)
            ++listings;
        wasBusy = busy;
    });
    for (int i = 0; i < count; ++i) {
        QFile file(dir + QStringLiteral("/burst-%1.txt").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("burst of %d file creations: %d listings, %d rows listed\n", count, listings,
        int(workspace.state().value(QStringLiteral("total")).toLongLong()));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("stall"))
        stall(args.at(2));
    else if (args.size() >= 3 && args.at(1) == QLatin1String("previews"))
        previews(args.mid(2));
    else if (args.size() >= 4 && args.at(1) == QLatin1String("burst"))
        burst(args.at(2), args.at(3).toInt());
    else
        return 2;
    return 0;
}
