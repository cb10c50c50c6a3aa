/*
 * Runs a child process to its end or its timeout and gathers its exit code and output in a
 * ProgramRun. runTessary and toolOutput both go through runProgram: the first adds a check of
 * standard error for QML warnings, the second turns any unsuccessful run into an error text.
 */
#include "programrunner.h"

#include "qmlwarnings.h"
#include "testsupport.h"

#include <QProcess>
#include <QTest>

namespace tessary::test {

QString tessaryProgramPath()
{
    return programDir() + QStringLiteral("/Tessary");
}

ProgramRun runProgram(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    run.started = process.waitForStarted(timeoutMs);
    // exitCode is still 0 here, so callers must look at started before they trust it.
    if (!run.started)
        return run;
    // The timeout applies anew, so a call can take up to twice timeoutMs before the kill.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A killed or crashed program has no meaningful exit code; -1000 lies outside the 0 to 255
    // that a normal exit gives on Unix.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

ProgramRun runTessary(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    ProgramRun run = runProgram(tessaryProgramPath(), arguments, environment, timeoutMs);
    // The program's QML prints no warning in any run.
    const QStringList warnings = qmlWarningLines(run.standardError);
    if (!warnings.isEmpty() && QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("QML warnings from Tessary:\n") + warnings.join(u'\n')), __FILE__,
            __LINE__);
    return run;
}

QByteArray toolOutput(const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    const ProgramRun run = runProgram(program, arguments, QProcessEnvironment::systemEnvironment(), timeoutMs);
    if (!run.started || !run.finished || run.exitCode != 0) {
        if (error) {
            *error = QStringLiteral("%1 %2 failed (%3): %4")
                         .arg(program, arguments.join(u' '))
                         .arg(run.exitCode)
                         .arg(QString::fromUtf8(run.standardError));
        }
        return {};
    }
    // Cleared on success, so that a caller can tell a tool that printed nothing from one that
    // failed.
    if (error)
        error->clear();
    return run.standardOutput;
}

} // namespace tessary::test
