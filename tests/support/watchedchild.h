#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace tessary::test {

// A run of this test executable as a child process whose end is the thing
// under test (a program's close). A fault there is rare and shows under
// load, so a child that dies says where (reportFatalSignals), and a child
// that hangs has its threads read by gdb before it is killed.
struct WatchedRun
{
    bool finished = false;
    bool crashed = false;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    QByteArray threads; // gdb's view of a hung child
};

// Runs this executable with `arguments`; waits up to `timeoutMs`.
WatchedRun runWatchedChild(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs);

// Called first in the child: prints a backtrace on a fatal signal, and lets
// the parent's gdb attach where ptrace is restricted.
void reportFatalSignals();

// "close N hung; its threads: …" or "close N died of signal S: …", empty when
// the run ended with 0. A failure is also written whole to the error output.
QString describeFailedClose(int run, const WatchedRun &result);

} // namespace tessary::test
