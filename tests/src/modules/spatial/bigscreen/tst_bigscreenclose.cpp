// Closing the program's main window ends the program, also while the big
// screen of its spatial tab is open: the built program runs on its own, on
// an X server under openbox (which the test starts itself), the big screen
// opens through Ctrl+Shift+B, and the main window is closed the way a user
// closes it, with Alt+F4 through the window manager.
#include "qmlwarnings.h"
#include "localprogramrun.h"
#include "programrunner.h"
#include "xinput.h"

#include <QProcess>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TessaryPlugin)

using namespace tessary::test;

namespace {

QString xdotoolOutput(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(20000))
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// The visible windows of the process.
QStringList windowsOf(qint64 pid)
{
    return xdotoolOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(pid), QStringLiteral("--name"), QStringLiteral(".") })
        .split(u'\n', Qt::SkipEmptyParts);
}

QString titleOf(const QString &window)
{
    return xdotoolOutput({ QStringLiteral("getwindowname"), window });
}

// The titles of the process's visible windows, for a failure's message.
QString describeWindows(qint64 pid)
{
    QStringList titles;
    for (const QString &window : windowsOf(pid))
        titles.append(titleOf(window));
    return titles.join(QStringLiteral(", "));
}

} // namespace

class TestBigScreenClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "this case needs a real X server");
        QVERIFY2(m_windowManager.wanted(), "this case closes windows through the window manager");
        m_windowManager.start(m_folder.path());
    }

    void closingTheMainWindowEndsTheProgram_data()
    {
        QTest::addColumn<bool>("bigScreen");
        QTest::newRow("with the big screen open") << true;
        QTest::newRow("without a big screen") << false;
    }
    void closingTheMainWindowEndsTheProgram()
    {
        QFETCH(bool, bigScreen);
        LocalProgramRun run(0xFF3C8C50);
        QVERIFY(run.listening());
        QProcess program;
        program.start(tessaryProgramPath(), {});
        QVERIFY(program.waitForStarted(60000));
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        const qint64 pid = program.processId();
        // The main window, once its spatial tab has its project: its title
        // is the project's name and " - Tessary".
        QString main;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList windows = windowsOf(pid);
                         main = windows.size() == 1 && titleOf(windows.first()).endsWith(QLatin1String(" - Tessary"))
                             ? windows.first()
                             : QString();
                         return !main.isEmpty();
                     },
                     120000),
            qPrintable(QStringLiteral("no main window, but: %1").arg(describeWindows(pid))));
        if (bigScreen) {
            // The shortcut works once the spatial page stands; until the big
            // screen shows, it is pressed again.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             xdo({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), main });
                             xdo({ QStringLiteral("key"), QStringLiteral("ctrl+shift+b") });
                             return QTest::qWaitFor([&] { return windowsOf(pid).size() == 2; }, 2000);
                         },
                         120000),
                qPrintable(QStringLiteral("no big screen, but: %1").arg(describeWindows(pid))));
            QVERIFY(describeWindows(pid).contains(QStringLiteral("空间数据治理一张图")));
        }
        xdo({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), main });
        xdo({ QStringLiteral("key"), QStringLiteral("alt+F4") });
        QVERIFY2(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 120000),
            qPrintable(QStringLiteral("the program still runs, with windows: %1").arg(describeWindows(pid))));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QStringList warnings = qmlWarningLines(program.readAllStandardError());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

private:
    TempFolder m_folder;
    TestWindowManager m_windowManager;
};

QTEST_MAIN(TestBigScreenClose)
#include "tst_bigscreenclose.moc"
