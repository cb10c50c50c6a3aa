#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tessary::test {

struct ProgramRun
{
    bool started = false;
    bool finished = false; // false: killed after the timeout
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program (by default the built Tessary) as a child process, waits for
// it and hands back its exit code and output. A run of Tessary fails the
// running test when the program printed a QML warning.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000);
ProgramRun runTessary(const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000);
QString tessaryProgramPath();

// Standard output of an outside tool (ogrinfo, ogr2ogr, cs2cs...) that must
// exit with 0 within the timeout; on failure the empty array, with `error`
// (when given) naming the command, its exit code and what it printed on
// standard error.
QByteArray toolOutput(
    const QString &program, const QStringList &arguments, QString *error = nullptr, int timeoutMs = 180000);

} // namespace tessary::test
