/*
 * Starts this same executable again as a child, waits for its end and collects exit state, output
 * and, after a hang, gdb's thread listing. The child calls reportFatalSignals so that a crash
 * leaves its backtrace in the standard error that runWatchedChild gathers; describeFailedClose
 * turns the result into a message.
 */
#include "watchedchild.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tessary::test {

namespace {

void printBacktraceAndDie(int signalNumber)
{
    // Written straight to the descriptor, because buffered output and heap allocation may be
    // unusable after a fatal signal.
    static const char header[] = "\nfatal signal in the child, backtrace:\n";
    (void)!::write(STDERR_FILENO, header, sizeof header - 1);
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // With the default action back in place, raising the signal again ends the process by it, so
    // the parent sees a crash and not a normal exit.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

void reportFatalSignals()
{
    for (int signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        std::signal(signalNumber, printBacktraceAndDie);
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
}

WatchedRun runWatchedChild(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    WatchedRun run;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // The timeout applies to the start and to the run separately. A child that does not start
    // leaves the defaults, with `finished` false.
    if (!child.waitForStarted(timeoutMs))
        return run;
    run.finished = child.waitForFinished(timeoutMs);
    if (!run.finished) {
        // gdb has to read the threads before the kill, and may add up to 65 seconds to the run.
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"),
            { QStringLiteral("-p"), QString::number(child.processId()), QStringLiteral("-batch"),
                QStringLiteral("-ex"), QStringLiteral("thread apply all bt") });
        if (gdb.waitForStarted(5000) && gdb.waitForFinished(60000))
            run.threads = gdb.readAllStandardOutput();
        else
            run.threads = "gdb could not be run";
        child.kill();
        child.waitForFinished();
    }
    // A hung child was killed above and so counts as crashed too, which is why describeFailedClose
    // tests `finished` first.
    run.crashed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.standardOutput = child.readAllStandardOutput();
    run.standardError = child.readAllStandardError();
    return run;
}

QString describeFailedClose(int run, const WatchedRun &result)
{
    QString text;
    if (!result.finished)
        text = QStringLiteral("close %1 hung; its threads:\n%2").arg(run).arg(QString::fromLocal8Bit(result.threads));
    else if (result.crashed || result.exitCode != 0)
        text = QStringLiteral("close %1 %2 %3: %4")
                   .arg(run)
                   .arg(result.crashed ? QStringLiteral("died of signal") : QStringLiteral("ended with"))
                   .arg(result.exitCode)
                   .arg(QString::fromLocal8Bit(result.standardError.right(6000)));
    // The test log cuts long messages; the whole account goes to the error
    // output, which CTest shows for a failed test.
    if (!text.isEmpty())
        std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
    return text;
}

} // namespace tessary::test
