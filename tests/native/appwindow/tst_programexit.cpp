// The built program run twice on the same homes under a window manager and
// closed as a user closes it: the frame it shows at once gives way to one
// workspace window; the second run opens the project the first one made, and
// after its clean exit no SQLite journal (-wal, -shm) and no lock file is
// left beside the project.
#include "programrunner.h"
#include "testsupport.h"
#include "xinput.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace tessary::test;

class TestProgramExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanExitLeavesNoJournal();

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
    const auto windows = [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(program.processId()) });
        search.waitForFinished(5000);
        return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    const auto windowName = [](const QString &id) {
        QProcess name;
        name.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), id });
        name.waitForFinished(5000);
        return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
    };
    const auto windowPlace = [](const QString &id) {
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), id });
        geometry.waitForFinished(5000);
        return QString::fromUtf8(geometry.readAllStandardOutput()).section(u'\n', 1, 1).trimmed();
    };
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
    const auto xdoOutput = [](const QStringList &arguments) {
        QProcess query;
        query.start(QStringLiteral("xdotool"), arguments);
        query.waitForFinished(5000);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    };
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

QTEST_MAIN(TestProgramExit)
#include "tst_programexit.moc"
