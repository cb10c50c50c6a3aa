#include "common/converterprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tessary {

void limitThisProcess(qint64 dataLimitBytes)
{
    ::setpgid(0, 0);
    struct rlimit data = {};
    data.rlim_cur = data.rlim_max = rlim_t(dataLimitBytes);
    ::setrlimit(RLIMIT_DATA, &data);
    struct rlimit core = {};
    ::setrlimit(RLIMIT_CORE, &core);
}

ConverterProcess::ConverterProcess(qint64 dataLimitBytes)
    : m_dataLimit(dataLimitBytes)
{
}

ConverterProcess::~ConverterProcess()
{
    killGroup();
}

bool ConverterProcess::start(
    const QString &program, const QStringList &arguments, const QString &workingFolder, int startTimeoutMs)
{
    m_workingFolder = workingFolder;
    m_process.setWorkingDirectory(workingFolder);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier([limit = m_dataLimit] { limitThisProcess(limit); });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(startTimeoutMs))
        return false;
    m_group = m_process.processId();
    return m_group > 0;
}

bool ConverterProcess::waitForFinished(int milliseconds)
{
    if (finished())
        return true;
    m_process.waitForFinished(milliseconds);
    return finished();
}

bool ConverterProcess::finished() const
{
    return m_process.state() == QProcess::NotRunning;
}

QByteArray ConverterProcess::takeOutput()
{
    return m_process.readAll();
}

namespace {

// The data size (VmData) of one process, or -1.
qint64 processDataBytes(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmData:")) {
            bool ok = false;
            const qint64 kib = line.mid(7).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
}

// The process group of a process from its stat line, or -1.
qint64 processGroup(const QString &statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold anything; the fields follow the last
    // parenthesis: state, parent, group.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 group = fields.value(2).toLongLong(&ok);
    return ok ? group : -1;
}

} // namespace

qint64 ConverterProcess::dataBytes() const
{
    if (m_group <= 0 || finished())
        return -1;
    // The data limit is set per process; what the converter starts inherits
    // it, so the bound is kept on the whole group by adding up its members.
    qint64 total = processDataBytes(QStringLiteral("/proc/%1/status").arg(m_group));
    if (total < 0)
        return -1;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid == m_group || processGroup(proc.filePath(name) + QStringLiteral("/stat")) != m_group)
            continue;
        total += std::max<qint64>(0, processDataBytes(proc.filePath(name) + QStringLiteral("/status")));
    }
    return total;
}

void ConverterProcess::killGroup()
{
    // The group outlives its leader while a grandchild lives, and its number
    // is not handed out again before the last member is gone.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Once is enough: a later kill could reach a new group of that number.
    if (m_process.state() == QProcess::NotRunning)
        m_group = 0;
    // A descendant that made a session of its own left the group.
    if (!m_workingFolder.isEmpty())
        killProcessesWorkingIn(m_workingFolder);
}

void killProcessesWorkingIn(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    const QString prefix = canonical + u'/';
    const QDir proc(QStringLiteral("/proc"));
    const pid_t self = ::getpid();
    // A process may start another while the list is read: a few passes.
    for (int pass = 0; pass < 3; ++pass) {
        bool killed = false;
        for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const pid_t pid = pid_t(name.toLongLong(&numeric));
            if (!numeric || pid <= 1 || pid == self)
                continue;
            const QString cwd = QFileInfo(proc.filePath(name) + QStringLiteral("/cwd")).symLinkTarget();
            if (cwd != canonical && !cwd.startsWith(prefix))
                continue;
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (!killed)
            return;
    }
}

bool ConverterProcess::crashed() const
{
    return m_process.exitStatus() == QProcess::CrashExit;
}

int ConverterProcess::exitCode() const
{
    return m_process.exitCode();
}

} // namespace tessary
