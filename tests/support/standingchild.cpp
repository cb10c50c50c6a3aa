/*
 * Runs the test executable again and steers it through its standard streams: a first line of
 * output says that it is in place, and closing its input lets it go on.
 */
#include "standingchild.h"

#include <QCoreApplication>

namespace tessary::test {

StandingChild::StandingChild(const QStringList &arguments, const QByteArray &word)
    : m_process(std::make_unique<QProcess>())
{
    m_process->start(QCoreApplication::applicationFilePath(), arguments);
    // One second is only the step of the wait; the loop ends with a full line or with the end of
    // the process.
    while (m_process->state() != QProcess::NotRunning && !m_process->canReadLine())
        m_process->waitForReadyRead(1000);
    const QByteArray line = m_process->readLine();
    if (line != word + '\n') {
        m_failure = QStringLiteral("the second process did not get where it should: ") + QString::fromLocal8Bit(line)
            + QString::fromLocal8Bit(m_process->readAllStandardError());
    }
}

StandingChild::~StandingChild()
{
    kill();
}

void StandingChild::kill()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    // Waits without limit, so the process is gone, and its file locks with it, when this returns.
    m_process->waitForFinished(-1);
}

QByteArray StandingChild::resume()
{
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(-1) || m_process->exitStatus() != QProcess::NormalExit
        || m_process->exitCode() != 0)
        return "failed: " + m_process->readAllStandardOutput() + m_process->readAllStandardError();
    return m_process->readAllStandardOutput();
}

} // namespace tessary::test
