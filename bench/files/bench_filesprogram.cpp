// A files tab opened in the real program as a user opens it: the shell with
// its spatial tab up and settled, Ctrl+N for the launcher, a click on its
// files entry. The GUI thread's processor time from the click to the first
// frame that shows the tab's folder and its tag library (target 100 ms), the
// first files tab of the process. Both come from other threads, before or
// after the page's own first frame, which is printed too. bench_filesui
// times the same page in a bare window, where the controls and components
// the shell has already used are still new: the stricter bound.
//
// Usage: bench_filesprogram (run by run-ui.sh under Xvfb)

#include "eventloop.h"
#include "programshell.h"
#include "quickscene.h"

#include <QAbstractItemModel>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;
using tessary::bench::Heartbeat;
using tessary::bench::runEventLoop;
using tessary::bench::spin;
using tessary::bench::untilFrame;
using namespace Qt::StringLiterals;

namespace {

// The item of that name on show below `root` (hidden tabs skipped), or null.
QQuickItem *shownBelow(QQuickItem *root, const QString &name)
{
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name && child->width() > 0)
            return child;
        if (QQuickItem *found = shownBelow(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *shown(QQuickWindow *window, const QString &name)
{
    return shownBelow(window->contentItem(), name);
}

// The files page on show in the window, or null.
QQuickItem *filesPage(QQuickWindow *window)
{
    return shown(window, u"files-grid"_s);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    EnvOverride noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ProgramShell shell;
    if (!shell.start(QSize(1600, 1000))) {
        std::fprintf(stderr, "no shell window\n");
        return 1;
    }
    QQuickWindow *window = shell.window();
    // The map's tiles and the panels settle before anything is timed.
    runEventLoop(2000);

    {
        QQuickItem *const before = filesPage(window);
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QQuickItem *entry = nullptr;
        spin([&] { return (entry = shown(window, u"entry-files"_s)) != nullptr; }, 10000);
        if (!entry) {
            std::fprintf(stderr, "no launcher entry for files\n");
            return 1;
        }
        runEventLoop(500);
        const QPoint centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
        // The bench looks for the page by walking the shell's items on the
        // GUI thread it times: that walk's own processor time is left out.
        qint64 probing = 0;
        const auto pageShown = [&] {
            const qint64 start = Heartbeat::threadCpuNanoseconds();
            QQuickItem *const page = filesPage(window);
            probing += Heartbeat::threadCpuNanoseconds() - start;
            return page && page != before;
        };
        const qint64 cpu = Heartbeat::threadCpuNanoseconds();
        QElapsedTimer wall;
        wall.start();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
        if (!spin(pageShown, 10000)) {
            std::fprintf(stderr, "no files page after the click\n");
            return 1;
        }
        untilFrame(window, [] {});
        const double pageWork = (Heartbeat::threadCpuNanoseconds() - cpu - probing) / 1e6;
        const double pageWall = wall.nsecsElapsed() / 1e6;
        // Then the folder listed and the tag library's groups, and the frame
        // after them.
        QObject *workspace = filesPage(window)->parentItem()->property("workspace").value<QObject *>();
        auto *groups = workspace->property("tagGroups").value<QAbstractItemModel *>();
        spin([&] {
            return !workspace->property("state").toMap().value(u"busy"_s).toBool() && groups->rowCount() > 0;
        }, 10000);
        untilFrame(window, [] {});
        const double work = (Heartbeat::threadCpuNanoseconds() - cpu - probing) / 1e6;
        std::printf("files tab opening in the program (the first in the process): %.1f ms of GUI work from the click "
                    "to the first frame with its folder and tag library (target 100), %.1f ms wall; the page's own "
                    "first frame after %.1f ms of GUI work, %.1f ms wall\n",
            work, wall.nsecsElapsed() / 1e6, pageWork, pageWall);
        runEventLoop(1000);
    }
    shell.close();
    return 0;
}
