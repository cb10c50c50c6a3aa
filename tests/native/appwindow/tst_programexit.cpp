// The built program run twice on the same homes under a window manager and
// closed as a user closes it: the frame it shows at once gives way to one
// workspace window; the second run opens the project the first one made, and
// after its clean exit no SQLite journal (-wal, -shm) and no lock file is
// left beside the project.
#include "programrunner.h"
#include "testsupport.h"
#include "xinput.h"

#include <QColor>
#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTest>

using namespace tessary::test;

namespace {

// What xdotool answers, trimmed.
QString xdoOutput(const QStringList &arguments)
{
    QProcess query;
    query.start(QStringLiteral("xdotool"), arguments);
    query.waitForFinished(5000);
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

// The mapped windows of a process.
QStringList shownWindows(qint64 pid)
{
    return xdoOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid) })
        .split(u'\n', Qt::SkipEmptyParts);
}

QString windowName(const QString &id)
{
    return xdoOutput({ QStringLiteral("getwindowname"), id });
}

QString windowPlace(const QString &id)
{
    return xdoOutput({ QStringLiteral("getwindowgeometry"), id }).section(u'\n', 1, 1).trimmed();
}

// The colour of one pixel of a window as the X server holds it ("#RRGGBB"),
// empty when it cannot be read.
QString windowPixel(const QString &id, const QPoint &at)
{
    QProcess grab;
    grab.start(QStringLiteral("import"),
        { QStringLiteral("-window"), id, QStringLiteral("-crop"),
            QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("txt:-") });
    grab.waitForFinished(20000);
    static const QRegularExpression hex(QStringLiteral("#[0-9A-Fa-f]{6}"));
    return hex.match(QString::fromUtf8(grab.readAllStandardOutput())).captured(0).toUpper();
}

} // namespace

class TestProgramExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanExitLeavesNoJournal();
    void busyMachine();

private:
    // Starts the program, waits until `ready` holds, closes its window with
    // Alt+F4 and answers its exit code (-1 when it did not end).
    int runAndClose(const std::function<bool()> &ready);
    QStringList projectFolderEntries() const;

    TempFolder m_folder;
    TestWindowManager m_windowManager;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

void TestProgramExit::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
    for (const auto &[variable, folder] :
        std::initializer_list<std::pair<const char *, const char *>> { { "TESSARY_CONFIG_HOME", "config" },
            { "TESSARY_PROJECT_HOME", "projects" }, { "TESSARY_SOURCE_CACHE", "sources" },
            { "TESSARY_MAP_CACHE", "tiles" }, { "TESSARY_FILES_HOME", "files" }, { "TESSARY_AI_HOME", "ai" } }) {
        QVERIFY(QDir(m_folder.path()).mkpath(QLatin1String(folder)));
        m_environment.insert(QLatin1String(variable), m_folder.filePath(QLatin1String(folder)));
    }
    // No map service answers; the base map stays empty.
    m_environment.insert(QStringLiteral("TESSARY_MAP_BASE_URL"), QStringLiteral("http://127.0.0.1:9/"));
    m_environment.insert(QStringLiteral("TESSARY_TDT_KEY"), QStringLiteral("local-test-key"));
    m_windowManager.start(m_folder.path());
}

QStringList TestProgramExit::projectFolderEntries() const
{
    return QDir(m_folder.filePath(QStringLiteral("projects"))).entryList(QDir::Files, QDir::Name);
}

int TestProgramExit::runAndClose(const std::function<bool()> &ready)
{
    QProcess program;
    program.setProcessEnvironment(m_environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(tessaryProgramPath(), {});
    if (!program.waitForStarted(10000))
        return -1;
    const auto windows = [&] { return shownWindows(program.processId()); };
    // The frame shown at start-up ("Tessary") gives way to the workspace
    // window, which names its tab and opens in the frame's place: one window
    // is left.
    QString window;
    QString framePlace;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QStringList found = windows();
            for (const QString &id : found) {
                if (framePlace.isEmpty() && windowName(id) == QLatin1String("Tessary"))
                    framePlace = windowPlace(id);
            }
            window = found.size() == 1 && windowName(found.first()).endsWith(QStringLiteral(" - Tessary"))
                ? found.first()
                : QString();
            return !window.isEmpty() && ready();
        },
        60000);
    if (shown && !framePlace.isEmpty() && windowPlace(window) != framePlace) {
        qWarning("the workspace window opened at %s, the frame stood at %s", qPrintable(windowPlace(window)),
            qPrintable(framePlace));
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    if (!shown) {
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    // Alt+F4 closes the window that has the focus: the window manager's
    // active window, which also holds the keyboard. On a busy machine the
    // window manager may map the frame shown at start-up late, even after
    // the workspace window, and give it the focus; the program takes a
    // close of that frame for its own, so a press that reaches the frame is
    // not lost either.
    xdo({ QStringLiteral("windowactivate"), window });
    const bool focused = QTest::qWaitFor(
        [&] {
            return xdoOutput({ QStringLiteral("getactivewindow") }) == window
                && xdoOutput({ QStringLiteral("getwindowfocus") }) == window;
        },
        20000);
    if (!focused) {
        qWarning("the window %s never had the focus; windows: %s", qPrintable(window),
            qPrintable(windows().join(u' ')));
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    xdo({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    if (!program.waitForFinished(60000)) {
        qWarning("the program still runs after Alt+F4; windows: %s, active %s, focus %s",
            qPrintable(windows().join(u' ')), qPrintable(xdoOutput({ QStringLiteral("getactivewindow") })),
            qPrintable(xdoOutput({ QStringLiteral("getwindowfocus") })));
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

void TestProgramExit::cleanExitLeavesNoJournal()
{
    const auto projects = [&] {
        QStringList found;
        for (const QString &name : projectFolderEntries()) {
            if (name.endsWith(QLatin1String(".tessary")))
                found.append(name);
        }
        return found;
    };
    const auto locked = [&] {
        return projects().size() == 1 && projectFolderEntries().contains(projects().first() + QStringLiteral(".lock"));
    };
    // The first run makes the project and binds it (the project is named as
    // the last one used); the second opens it, and is closed once it holds
    // the project's lock.
    const auto bound = [&] { return locked() && projectFolderEntries().contains(QStringLiteral("last-project.txt")); };
    QCOMPARE(runAndClose(bound), 0);
    QCOMPARE(projects().size(), 1);
    const QString project = projects().first();
    QCOMPARE(runAndClose(bound), 0);
    const QStringList left = projectFolderEntries();
    QVERIFY2(left.contains(project), qPrintable(left.join(u' ')));
    for (const QString &suffix : { QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral(".lock") })
        QVERIFY2(!left.contains(project + suffix), qPrintable(left.join(u' ')));
}

// On a machine whose every core is busy, the frame is on screen, painted in
// the workspace window's colour, before the workspace window maps; and a
// close soon after the workspace window appears, while what starts with it
// still runs, takes the window off the screen at once and ends the program.
void TestProgramExit::busyMachine()
{
    QProcess burner;
    burner.start(QStringLiteral("stress-ng"),
        { QStringLiteral("--cpu"), QString::number(QThread::idealThreadCount()), QStringLiteral("--timeout"),
            QStringLiteral("300s"), QStringLiteral("--quiet") });
    QVERIFY2(burner.waitForStarted(10000), "stress-ng did not start");
    const auto stopBurner = qScopeGuard([&] {
        burner.terminate();
        if (!burner.waitForFinished(10000))
            burner.kill();
        burner.waitForFinished(5000);
    });

    QProcess program;
    program.setProcessEnvironment(m_environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(tessaryProgramPath(), {});
    QVERIFY(program.waitForStarted(10000));
    const auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });
    QString frame;
    QString workspace;
    bool paintedFirst = false;
    QString lastPixel;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const QString &id : shownWindows(program.processId())) {
                         const QString name = windowName(id);
                         if (name == QLatin1String("Tessary"))
                             frame = id;
                         else if (name.endsWith(QStringLiteral(" - Tessary")))
                             workspace = id;
                     }
                     if (!workspace.isEmpty())
                         return true;
                     if (!frame.isEmpty()) {
                         // The frame's near-white; unpainted, the window shows
                         // what the X server had there (black here).
                         lastPixel = windowPixel(frame, QPoint(620, 400));
                         const QColor colour = QColor::fromString(lastPixel);
                         paintedFirst = colour.isValid() && colour.red() >= 0xe8 && colour.green() >= 0xe8
                             && colour.blue() >= 0xe8;
                     }
                     return paintedFirst;
                 },
                 240000),
        "neither a painted frame nor the workspace window showed");
    QVERIFY2(paintedFirst,
        qPrintable(QStringLiteral("the workspace window mapped before the frame was painted (frame %1, pixel %2)")
                .arg(frame.isEmpty() ? QStringLiteral("never shown") : frame, lastPixel)));

    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList shown = shownWindows(program.processId());
            workspace.clear();
            for (const QString &id : shown) {
                if (windowName(id).endsWith(QStringLiteral(" - Tessary")))
                    workspace = id;
            }
            return shown.size() == 1 && !workspace.isEmpty();
        },
        240000));
    // What starts with the window is still running two seconds later.
    QTest::qWait(2000);
    xdo({ QStringLiteral("windowactivate"), workspace });
    QVERIFY(QTest::qWaitFor(
        [&] {
            return xdoOutput({ QStringLiteral("getactivewindow") }) == workspace
                && xdoOutput({ QStringLiteral("getwindowfocus") }) == workspace;
        },
        60000));
    QElapsedTimer sinceClose;
    sinceClose.start();
    xdo({ QStringLiteral("key"), QStringLiteral("alt+F4") });
    QVERIFY(QTest::qWaitFor([&] { return !shownWindows(program.processId()).contains(workspace); }, 60000));
    const qint64 hidden = sinceClose.elapsed();
    QVERIFY(program.waitForFinished(60000));
    qInfo("under a CPU burner: window gone %lld ms, program ended %lld ms after Alt+F4", hidden,
        sinceClose.elapsed());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Answered at once: the wait is the busy machine's, not the program's
    // start-up work.
    QVERIFY2(hidden < 15000, qPrintable(QString::number(hidden)));
}

QTEST_MAIN(TestProgramExit)
#include "tst_programexit.moc"
