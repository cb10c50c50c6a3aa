#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tessary {

// A helper program (the DWG converter, the workbook reader) as a child
// process that cannot outlive its run: it is started in a process group of
// its own, with its data size limited and core files off before it runs, so
// that it and anything it starts can be killed together.
//
// Used on one thread. The destructor kills the group and reaps the child, and
// kills whatever still works in the run's folder, so every way out of a run
// (success, error, cancel) leaves no process behind.
class ConverterProcess
{
public:
    explicit ConverterProcess(qint64 dataLimitBytes);
    ~ConverterProcess();
    ConverterProcess(const ConverterProcess &) = delete;
    ConverterProcess &operator=(const ConverterProcess &) = delete;

    // Starts `program` in `workingFolder` with standard output and error
    // merged; false when it has not started within `startTimeoutMs`.
    bool start(const QString &program, const QStringList &arguments, const QString &workingFolder, int startTimeoutMs);
    // Waits up to `milliseconds` for the child to end; true once it has.
    bool waitForFinished(int milliseconds);
    bool finished() const;
    // The output that arrived since the last call.
    QByteArray takeOutput();
    // The data size of the child and of every process of its group, as the
    // system counts it against the limit (bytes), or -1 when the child's
    // cannot be read (it has ended, say).
    qint64 dataBytes() const;
    // Kills the whole group and waits up to 5 s for the child to end.
    void killGroup();
    bool crashed() const;
    int exitCode() const;
    qint64 processId() const { return m_group; }

private:
    QProcess m_process;
    qint64 m_dataLimit = 0;
    qint64 m_group = 0;
    QString m_workingFolder;
};

// What a helper's child sets up for itself before it runs, between fork and
// exec or in a forked child that does not exec: a process group of its own
// (so that it and anything it starts can be killed together), the data size
// limit `dataLimitBytes` and no core files. System calls only, so it is safe
// right after a fork.
void limitThisProcess(qint64 dataLimitBytes);

// Kills every process of this user whose working folder is `folder` or lies
// below it (this process excepted): what a converter started and put out of
// its process group and session (setsid) still works in the job's folder.
// Does nothing where the system does not list processes that way.
void killProcessesWorkingIn(const QString &folder);

} // namespace tessary
