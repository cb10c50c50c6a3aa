// The files page in a real window: how long a files tab and a file window
// take to show; over a folder of 10,000 real files (hard links) in pages of
// 1000 at zoom 50, the GUI thread's longest stall while the grid is wheeled
// and dragged by its scroll bar from top to bottom and while all ten pages
// are turned, and how many cards exist meanwhile; a name search and a tag
// search from the key press to the rows on show (and to the first frame
// begun after the rows were applied); a tag-input keystroke with
// 80 candidates; and with 128 groups of 256 tags, the sidebar's rebuild
// after a library command.
//
// Usage: bench_filesui DIR LIBRARY TERM
//   DIR: the 10,000-file folder; LIBRARY: a tag library of 128 x 256 tags;
//   TERM: the name searched (run by run.sh under Xvfb with its own homes).
#include "eventloop.h"
#include "files/workspace/fileworkspace.h"
#include "programscene.h"
#include "quickscene.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using tessary::bench::childNamed;
using tessary::bench::Heartbeat;
using tessary::bench::median;
using tessary::bench::runEventLoop;
using tessary::bench::sendMouse;
using tessary::bench::spin;
using tessary::bench::untilFrame;

namespace {

const char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tessary.Files 1.0
import "qrc:/qt/qml/Tessary/modules/files"
import "qrc:/qt/qml/Tessary/shared"
Window {
    id: window
    width: 1600
    height: 1000
    visible: true
    property var page: null
    // The program's window has shown its launcher (controls and Chinese
    // text) before a user can open any tab: so has this one, in a corner
    // the page covers.
    Button { text: "文件" }
    // So has its idle warm-up of the interface's fonts, and the launcher's
    // collection of script garbage while it waits for a choice.
    property Item fontWarmUp: FontWarmUp {}
    property QtObject restingCollection: ScriptCollectionAtRest { active: window.page === null }
    property QtObject session: QtObject {
        property QtObject fileWorkspace: FileWorkspace {}
        property var fileLayout: ({ mode: "grid", zoom: 50, sidebar: true })
    }
    Component {
        id: pageComponent
        FilesPage { anchors.fill: parent }
    }
    Component {
        id: fileWindowComponent
        FileWindow {}
    }
    function openPage() { page = pageComponent.createObject(window.contentItem, { session: session }) }
    function closePage() {
        page.destroy()
        page = null
    }
    function openFileWindow(directory) {
        const made = fileWindowComponent.createObject(null)
        made.workspace.inheritContext(session.fileWorkspace, directory)
        made.show()
        return made
    }
}
)";

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

bool idle(QObject *workspace)
{
    return !workspace->property("state").toMap().value(QStringLiteral("busy")).toBool();
}

// A listing that failed makes the figures after it meaningless: said on
// stderr with the workspace's error.
void reportError(QObject *workspace, const char *where)
{
    const QString error = workspace->property("state").toMap().value(QStringLiteral("error")).toString();
    if (!error.isEmpty())
        std::fprintf(stderr, "%s: the workspace reports \"%s\"\n", where, qPrintable(error));
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When a listing's rows are first on screen: the first frame swapped after
// a sync that began once the workspace had applied them (the GUI thread
// waits during a sync, so that frame holds them). The figures "to rows on
// show" end at the first frame reported after the rows, which may be one
// begun before them whose report arrived late.
class RowsDrawn
{
public:
    RowsDrawn(QQuickWindow *window, QObject *workspace)
    {
        m_workspace = workspace;
        QObject::connect(qobject_cast<tessary::files::FileWorkspace *>(workspace),
            &tessary::files::FileWorkspace::changed, &m_context, [this] {
                if (m_waiting && idle(m_workspace))
                    m_applied.store(true);
            });
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, &m_context,
            [this] {
                if (m_applied.load())
                    m_synced.store(true);
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &m_context,
            [this] {
                qint64 none = 0;
                if (m_synced.load())
                    m_drawnNs.compare_exchange_strong(none, nowNs());
            },
            Qt::DirectConnection);
    }
    // Before the action that lists.
    void start()
    {
        m_applied.store(false);
        m_synced.store(false);
        m_drawnNs.store(0);
        m_waiting = true;
        m_startNs = nowNs();
    }
    // Milliseconds from start() to the frame, after waiting for it.
    double finish()
    {
        spin([this] { return m_drawnNs.load() != 0; }, 5000);
        m_waiting = false;
        return (m_drawnNs.load() - m_startNs) / 1e6;
    }

private:
    QObject m_context;
    QObject *m_workspace = nullptr;
    bool m_waiting = false;
    qint64 m_startNs = 0;
    std::atomic<bool> m_applied { false };
    std::atomic<bool> m_synced { false };
    std::atomic<qint64> m_drawnNs { 0 };
};

// Runs a workspace command to its result.
QVariantMap run(QObject *workspace, const QString &name, const QVariantMap &args, qint64 revision = -1)
{
    auto *files = qobject_cast<tessary::files::FileWorkspace *>(workspace);
    QVariantMap result;
    bool finished = false;
    const auto connection = QObject::connect(files, &tessary::files::FileWorkspace::commandFinished, files,
        [&](const QVariantMap &value) {
            result = value;
            finished = true;
        });
    const QVariantMap answer = files->executeCommand(name, args, revision);
    if (answer.value(QStringLiteral("ok")).toBool()) {
        spin([&] { return finished; }, 120000);
        spin([&] { return idle(workspace); }, 120000);
    }
    QObject::disconnect(connection);
    return answer.value(QStringLiteral("ok")).toBool() ? result : answer;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_filesui DIR LIBRARY TERM\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString library = QString::fromLocal8Bit(argv[2]);
    const QString term = QString::fromLocal8Bit(argv[3]);
    QQmlEngine engine;
    std::unique_ptr<QObject> root
        = tessary::bench::startProgramScene(engine, kWindow, QStringLiteral("qrc:/bench/files/Window.qml"));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    runEventLoop(200);
    // A user opens a tab a few seconds after start, when the fonts are up.
    auto *fontWarmUp = root->property("fontWarmUp").value<QObject *>();
    spin([&] { return fontWarmUp->property("made").toInt() == fontWarmUp->property("sizes").toList().size(); }, 10000);
    runEventLoop(100);
    QObject *session = root->property("session").value<QObject *>();
    QObject *workspace = session->property("fileWorkspace").value<QObject *>();

    // What a frame of the window costs with nothing to do: the floor of
    // every "to its frame" figure below (software rendering under Xvfb).
    std::printf("an idle frame of the empty window: median %.1f ms (included in each figure to a frame), "
                "%.1f ms of processor time\n",
        tessary::bench::idleFrame(window), tessary::bench::idleFrameProcessorTime(window));

    // A files tab: the page made and its first frame, the first in the
    // process (the files components and the tag library's emoji loaded with
    // it; the controls, the Chinese font and the interface's font sizes are
    // up with the window, as in the program), then again as another tab
    // would be opened.
    for (const char *which : { "first in the process", "again" }) {
        if (root->property("page").value<QObject *>()) {
            QMetaObject::invokeMethod(window, "closePage");
            runEventLoop(300);
        }
        double pageMade = 0;
        // The GUI thread's own processor time to the first frame: the wall
        // clock also counts the render thread's frame and, on a loaded
        // machine, waiting for a core.
        const qint64 pageCpu = Heartbeat::threadCpuNanoseconds();
        const double pageOpen = untilFrame(window, [&] {
            QElapsedTimer making;
            making.start();
            QMetaObject::invokeMethod(window, "openPage");
            pageMade = ms(making);
        });
        const double firstWork = (Heartbeat::threadCpuNanoseconds() - pageCpu) / 1e6;
        // The folder's listing and the tag library come from other threads,
        // before or after that frame: the tab is open with the frame after
        // both.
        auto *groups = workspace->property("tagGroups").value<QAbstractItemModel *>();
        spin([&] { return idle(workspace) && groups->rowCount() > 0; }, 60000);
        untilFrame(window, [] {});
        const double pageWork = (Heartbeat::threadCpuNanoseconds() - pageCpu) / 1e6;
        runEventLoop(200);
        std::printf("files tab opening (%s): %.1f ms of GUI work to the first frame with its folder and tag library "
                    "(target 100), %.1f ms of it the page made; the page's own first frame after %.1f ms of GUI work, "
                    "%.1f ms wall\n",
            which, pageWork, pageMade, firstWork, pageOpen);
    }
    auto *page = root->property("page").value<QQuickItem *>();

    // The 10,000 files, 1000 a page, by name.
    QMetaObject::invokeMethod(workspace, "setPageSize", Q_ARG(int, 1000));
    QMetaObject::invokeMethod(workspace, "configure",
        Q_ARG(QVariantMap,
            (QVariantMap { { QStringLiteral("sort"), QStringLiteral("name") }, { QStringLiteral("ascending"), true } })));
    bool navigated = false;
    QMetaObject::invokeMethod(workspace, "navigate", Q_RETURN_ARG(bool, navigated), Q_ARG(QString, dir));
    spin([&] { return idle(workspace); }, 120000);
    runEventLoop(500);
    const QVariantMap listed = workspace->property("state").toMap();
    std::printf("folder: %lld entries, %d pages of %d rows\n", listed.value(QStringLiteral("total")).toLongLong(),
        listed.value(QStringLiteral("pages")).toInt(), qobject_cast<QAbstractItemModel *>(workspace)->rowCount());
    reportError(workspace, "folder");

    // A file window on the same folder.
    QObject *fileWindow = nullptr;
    QElapsedTimer timer;
    timer.start();
    const qint64 windowCpu = Heartbeat::threadCpuNanoseconds();
    QVariant made;
    QMetaObject::invokeMethod(window, "openFileWindow", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, dir));
    fileWindow = made.value<QObject *>();
    // Made by script with no parent: kept from the collector, deleted here.
    QQmlEngine::setObjectOwnership(fileWindow, QQmlEngine::CppOwnership);
    const double madeMs = ms(timer);
    auto *fileQuickWindow = qobject_cast<QQuickWindow *>(fileWindow);
    bool swapped = false;
    QObject::connect(fileQuickWindow, &QQuickWindow::frameSwapped, fileQuickWindow, [&] { swapped = true; });
    spin([&] { return swapped; }, 10000);
    std::printf("file window opening: %.1f ms of GUI work to its first frame (target 100), %.1f ms of it the window "
                "made; %.1f ms wall\n",
        (Heartbeat::threadCpuNanoseconds() - windowCpu) / 1e6, madeMs, ms(timer));
    QMetaObject::invokeMethod(fileWindow, "close");
    fileWindow->deleteLater();
    runEventLoop(300);

    auto *grid = qobject_cast<QQuickItem *>(childNamed(page, QStringLiteral("files-grid")));
    if (!grid) {
        std::fprintf(stderr, "no grid\n");
        return 1;
    }
    // A frame of the page with nothing to do: the floor of the wall figures
    // below. The whole window is drawn again for any change, so the floor
    // grows with what the window shows (software rendering under Xvfb).
    std::printf("an idle frame of the files page: median %.1f ms, %.1f ms of processor time\n",
        tessary::bench::idleFrame(window), tessary::bench::idleFrameProcessorTime(window));
    // Cards alive in the grid's lines of cards, parked ones left out. Counted
    // here, not by a script: walking the lines' children from a script made
    // script garbage on every step, and the collections it brought on fell
    // into the very stalls measured.
    const auto cards = [&] {
        int alive = 0;
        const auto *content = grid->property("contentItem").value<QQuickItem *>();
        for (const QQuickItem *line : content->childItems()) {
            for (const QQuickItem *card : line->childItems())
                alive += line->isVisible() && card->objectName().startsWith(QLatin1String("files-card-")) ? 1 : 0;
        }
        return alive;
    };
    const auto travel = [&] { return grid->property("contentHeight").toDouble() - grid->height(); };
    // Lines of cards made so far, parked ones included.
    const auto linesMade = [&] {
        int made = 0;
        for (const QQuickItem *line : grid->property("contentItem").value<QQuickItem *>()->childItems())
            made += line->property("pooled").isValid() ? 1 : 0;
        return made;
    };

    // Wheeled from top to bottom: real wheel events on the grid, one a frame.
    int mostCards = 0;
    // Every gap is kept: the longest alone does not say whether one step in
    // hundreds missed a frame or many did.
    Heartbeat beat;
    beat.keepGaps = true;
    beat.start();
    const QPointF inside = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2));
    int wheels = 0;
    while (grid->property("contentY").toDouble() < travel() - 1 && wheels < 5000) {
        QWheelEvent wheel(inside, window->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QElapsedTimer step;
        step.start();
        QCoreApplication::sendEvent(window, &wheel);
        ++wheels;
        runEventLoop(16);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE") && step.elapsed() > 40)
            std::fprintf(stderr, "wheel step %d: %lld ms\n", wheels, qlonglong(step.elapsed()));
        mostCards = std::max(mostCards, cards());
    }
    const double wheelStall = beat.stop();
    std::printf(
        "wheel, %d steps top to bottom: longest stall %.1f ms (%s; target 16), most busy in one gap %.1f ms, "
        "%lld stalls over 16 ms; at most %d cards alive\n",
        wheels, wheelStall, beat.longestSplit().constData(), beat.busiest(), qlonglong(beat.gapsOver(16)), mostCards);

    // Dragged by the scroll bar's thumb with the mouse, top to bottom in 60
    // moves, one a frame. The bar follows the grid beside it.
    QQuickItem *bar = nullptr;
    for (QQuickItem *sibling : grid->parentItem()->childItems()) {
        if (sibling->property("view").value<QObject *>() == grid)
            bar = sibling;
    }
    if (!bar) {
        std::fprintf(stderr, "the grid's scroll bar is missing\n");
        return 1;
    }
    grid->setProperty("contentY", grid->property("originY"));
    runEventLoop(200);
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    const double thumbScale = bar->property("availableHeight").toDouble() / grid->property("contentHeight").toDouble();
    const QPointF grip(thumb->x() + thumb->width() / 2, thumb->y() + thumb->height() / 2);
    mostCards = 0;
    const int linesBeforeBar = linesMade();
    beat.start();
    sendMouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 60; ++step) {
        sendMouse(bar, QEvent::MouseMove, grip + QPointF(0, travel() * step / 60.0 * thumbScale), Qt::NoButton,
            Qt::LeftButton);
        runEventLoop(16);
        mostCards = std::max(mostCards, cards());
    }
    sendMouse(bar, QEvent::MouseButtonRelease, grip + QPointF(0, travel() * thumbScale), Qt::LeftButton, Qt::NoButton);
    const double barStall = beat.stop();
    const double barReached = grid->property("contentY").toDouble() - grid->property("originY").toDouble();
    std::printf("scroll bar dragged in 60 moves to %.0f of %.0f px: longest stall %.1f ms (%s; target 16), most "
                "busy in one gap %.1f ms, %lld stalls over 16 ms; at most %d cards alive, %d lines of cards made (%d "
                "before)\n",
        barReached, travel(), barStall, beat.longestSplit().constData(), beat.busiest(),
        qlonglong(beat.gapsOver(16)), mostCards, linesMade(), linesBeforeBar);

    // All ten pages, each to its frame.
    QList<double> pageTurns;
    beat.start();
    const int pages = workspace->property("state").toMap().value(QStringLiteral("pages")).toInt();
    for (int p = 1; p < pages; ++p) {
        timer.restart();
        QMetaObject::invokeMethod(workspace, "setPage", Q_ARG(int, p));
        spin([&] { return idle(workspace); }, 60000);
        runEventLoop(16);
        pageTurns.append(ms(timer));
        mostCards = std::max(mostCards, cards());
    }
    const double pageStall = beat.stop();
    std::printf("%d page turns: longest stall %.1f ms (%s; target 16), most busy in one gap %.1f ms, %lld stalls "
                "over 16 ms, median turn %.1f ms; at most %d cards alive\n",
        pages - 1, pageStall, beat.longestSplit().constData(), beat.busiest(), qlonglong(beat.gapsOver(16)),
        median(pageTurns), mostCards);
    reportError(workspace, "page turns");
    QMetaObject::invokeMethod(workspace, "setPage", Q_ARG(int, 0));
    spin([&] { return idle(workspace); }, 60000);

    // A name search: the term typed, Enter pressed, until the rows show.
    auto *field = qobject_cast<QQuickItem *>(childNamed(page, QStringLiteral("files-search")));
    QList<double> nameSearches;
    QList<double> nameListed;
    QList<double> nameWork;
    QList<double> nameDrawn;
    RowsDrawn drawn(window, workspace);
    const int rounds = qEnvironmentVariableIsSet("BENCH_SEARCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_SEARCH_ROUNDS") : 5;
    for (int round = 0; round < rounds; ++round) {
        field->setProperty("text", term);
        field->forceActiveFocus();
        const qint64 searchCpu = Heartbeat::threadCpuNanoseconds();
        const double took = untilFrame(window, [&] {
            QElapsedTimer listing;
            listing.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            drawn.start();
            QCoreApplication::sendEvent(window, &press);
            spin([&] { return idle(workspace); }, 60000);
            nameListed.append(ms(listing));
        });
        nameSearches.append(took);
        nameWork.append((Heartbeat::threadCpuNanoseconds() - searchCpu) / 1e6);
        nameDrawn.append(drawn.finish());
        reportError(workspace, "name search");
        QMetaObject::invokeMethod(page, "resetSearch");
        spin([&] { return idle(workspace); }, 60000);
        runEventLoop(50);
    }
    std::printf("name search \"%s\", key press to rows on show: median %.1f ms (rows listed after %.1f ms)\n",
        qPrintable(term), median(nameSearches), median(nameListed));
    // The same searches as GUI work: what the GUI thread itself spent from
    // the key press to the frame (the rest is the walk on the job pool, the
    // render thread's frame and, on a loaded machine, waiting for a core).
    std::printf("name search, GUI work from key press to frame: median %.1f ms\n", median(nameWork));
    std::printf("name search, key press to the first frame begun after the rows: median %.1f ms\n", median(nameDrawn));

    // A tag search: the term as a tag on every file whose name holds it.
    QStringList tagged;
    QMetaObject::invokeMethod(workspace, "configure",
        Q_ARG(QVariantMap,
            (QVariantMap { { QStringLiteral("text"), term }, { QStringLiteral("recursive"), true } })));
    spin([&] { return idle(workspace); }, 60000);
    for (int r = 0; r < qobject_cast<QAbstractItemModel *>(workspace)->rowCount(); ++r) {
        QVariantMap entry;
        QMetaObject::invokeMethod(workspace, "item", Q_RETURN_ARG(QVariantMap, entry), Q_ARG(int, r));
        tagged.append(entry.value(QStringLiteral("path")).toString());
    }
    run(workspace, QStringLiteral("files.tags.apply"),
        { { QStringLiteral("paths"), tagged },
            { QStringLiteral("tags"),
                QVariantList { QVariantMap { { QStringLiteral("title"), QStringLiteral("测速") },
                    { QStringLiteral("color"), QStringLiteral("#edf5ff") },
                    { QStringLiteral("textColor"), QStringLiteral("#0866e6") } } } },
            { QStringLiteral("mode"), QStringLiteral("add") } });
    QMetaObject::invokeMethod(page, "resetSearch");
    spin([&] { return idle(workspace); }, 60000);
    QList<double> tagSearches;
    QList<double> tagListed;
    QList<double> tagWork;
    QList<double> tagDrawn;
    const QVariant searchedTag = QVariantMap { { QStringLiteral("title"), QStringLiteral("测速") } };
    for (int round = 0; round < rounds; ++round) {
        const qint64 searchCpu = Heartbeat::threadCpuNanoseconds();
        const double took = untilFrame(window, [&] {
            QElapsedTimer listing;
            listing.start();
            drawn.start();
            QMetaObject::invokeMethod(page, "searchTag", Q_ARG(QVariant, searchedTag));
            spin([&] { return idle(workspace); }, 60000);
            tagListed.append(ms(listing));
        });
        tagSearches.append(took);
        tagWork.append((Heartbeat::threadCpuNanoseconds() - searchCpu) / 1e6);
        tagDrawn.append(drawn.finish());
        reportError(workspace, "tag search");
        QMetaObject::invokeMethod(page, "resetSearch");
        spin([&] { return idle(workspace); }, 60000);
        runEventLoop(50);
    }
    std::printf("tag search (%lld files tagged), click to rows on show: median %.1f ms (rows listed after %.1f ms)\n",
        qlonglong(tagged.size()), median(tagSearches), median(tagListed));
    std::printf("tag search, GUI work from click to frame: median %.1f ms\n", median(tagWork));
    std::printf("tag search, click to the first frame begun after the rows: median %.1f ms\n", median(tagDrawn));

    // The tag library of 128 groups of 256 tags.
    QMetaObject::invokeMethod(workspace, "reloadPreferences");
    const qint64 revision = workspace->property("preferences").toMap().value(QStringLiteral("revision")).toLongLong();
    const QVariantMap imported = run(workspace, QStringLiteral("files.library.import"),
        { { QStringLiteral("source"), QUrl::fromLocalFile(library).toString() } }, revision);
    // The new library reaches the workspace by a reload of its own, which
    // takes its time on a loaded machine.
    spin([&] { return workspace->property("preferencesRevision").toLongLong() > revision; }, 60000);
    runEventLoop(500);
    const QVariantList groups = workspace->property("preferences").toMap().value(QStringLiteral("groups")).toList();
    std::printf("library: %lld groups (import %s)\n", qlonglong(groups.size()),
        imported.value(QStringLiteral("ok")).toBool() ? "accepted" : qPrintable(imported.value(QStringLiteral("error")).toString()));

    // The tag input: one keystroke with 80 candidates, to its frame.
    QMetaObject::invokeMethod(workspace, "select", Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(bool, false));
    QVariant madeDialogs;
    QMetaObject::invokeMethod(page, "useDialogs", Q_RETURN_ARG(QVariant, madeDialogs));
    QObject *dialogs = madeDialogs.value<QObject *>();
    QMetaObject::invokeMethod(
        dialogs, "show", Q_ARG(QVariant, QStringLiteral("tags")), Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()));
    runEventLoop(300);
    auto *query = qobject_cast<QQuickItem *>(childNamed(window->contentItem(), QStringLiteral("fileEntryTags-query")));
    QObject *input = childNamed(window->contentItem(), QStringLiteral("fileEntryTags"));
    // The floor of a keystroke's figure: a frame of the same scene (the
    // page under the dialog and its candidates) with nothing to do.
    std::printf("an idle frame with the tags dialog over the page: median %.1f ms, %.1f ms of processor time\n",
        tessary::bench::idleFrame(window), tessary::bench::idleFrameProcessorTime(window));
    QList<double> keystrokes;
    QList<double> keystrokeWork;
    // The user clicks into the input, then types: its focus is taken (and
    // the page under the dialog told it lost it) before the first key.
    query->forceActiveFocus();
    runEventLoop(200);
    int candidates = 0;
    for (int round = 0; round < 9; ++round) {
        query->forceActiveFocus();
        query->setProperty("text", QString());
        QMetaObject::invokeMethod(query, "textEdited");
        runEventLoop(50);
        const QString key = round % 2 ? QStringLiteral("1") : QStringLiteral("t");
        const qint64 keyCpu = Heartbeat::threadCpuNanoseconds();
        keystrokes.append(untilFrame(window, [&] {
            QKeyEvent press(QEvent::KeyPress, key == QLatin1String("t") ? Qt::Key_T : Qt::Key_1, Qt::NoModifier, key);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, key == QLatin1String("t") ? Qt::Key_T : Qt::Key_1, Qt::NoModifier, key);
            QCoreApplication::sendEvent(window, &release);
        }));
        keystrokeWork.append((Heartbeat::threadCpuNanoseconds() - keyCpu) / 1e6);
        candidates = input->property("candidates").toList().size();
    }
    std::printf("tag input keystroke with %d candidates: median %.1f ms, worst %.1f ms (target 16)\n", candidates,
        median(keystrokes), tessary::bench::maximum(keystrokes));
    // The GUI thread's part of it; the rest is the render thread's frame.
    std::printf("tag input keystroke, GUI work to the frame: median %.1f ms, worst %.1f ms\n", median(keystrokeWork),
        tessary::bench::maximum(keystrokeWork));
    QMetaObject::invokeMethod(dialogs->property("editor").value<QObject *>(), "reject");
    runEventLoop(200);

    // The sidebar after a library command: the last group moved, from the
    // command to the frame that shows the rebuilt library. The command's own
    // work runs off the GUI thread; the GUI thread's longest stall meanwhile
    // is the rebuild.
    QList<double> rebuilds;
    QList<double> toFrame;
    for (int round = 0; round < 6; ++round) {
        const QVariantMap preferences = workspace->property("preferences").toMap();
        const QVariantMap group = preferences.value(QStringLiteral("groups")).toList().last().toMap();
        const qint64 current = preferences.value(QStringLiteral("revision")).toLongLong();
        const QString action = round % 2 ? QStringLiteral("down") : QStringLiteral("up");
        const QString groupId = round % 2 ? preferences.value(QStringLiteral("groups")).toList().value(
                                                preferences.value(QStringLiteral("groups")).toList().size() - 2).toMap()
                                                .value(QStringLiteral("id")).toString()
                                          : group.value(QStringLiteral("id")).toString();
        beat.start();
        timer.restart();
        QVariantMap answer;
        QMetaObject::invokeMethod(workspace, "executeCommand", Q_RETURN_ARG(QVariantMap, answer),
            Q_ARG(QString, QStringLiteral("files.library.edit")),
            Q_ARG(QVariantMap,
                (QVariantMap { { QStringLiteral("action"), action }, { QStringLiteral("groupId"), groupId },
                    { QStringLiteral("title"), QString() }, { QStringLiteral("tags"), QVariantList() },
                    { QStringLiteral("color"), QStringLiteral("#f5f7fa") } })),
            Q_ARG(qint64, current));
        spin([&] {
            return workspace->property("preferences").toMap().value(QStringLiteral("revision")).toLongLong() != current;
        }, 60000);
        const double framed = untilFrame(window, [] {});
        rebuilds.append(beat.stop());
        toFrame.append(ms(timer));
        Q_UNUSED(framed);
        spin([&] { return idle(workspace); }, 60000);
        runEventLoop(100);
    }
    std::printf("sidebar rebuild after a library command (%lld groups): longest GUI stall median %.1f ms, worst %.1f ms "
                "(target 100); command to frame median %.1f ms\n",
        qlonglong(groups.size()), median(rebuilds), tessary::bench::maximum(rebuilds), median(toFrame));
    return 0;
}
