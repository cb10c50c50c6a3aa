#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace tessary::test {

// A run of this test executable as a second process (its main answers
// `arguments`) that says `word` on a line of its own once it stands where the
// test wants it, and stays there until it is killed or its input closes.
class StandingChild
{
public:
    // Starts the run and waits for its word, however long a loaded machine
    // takes.
    StandingChild(const QStringList &arguments, const QByteArray &word);
    ~StandingChild();
    StandingChild(const StandingChild &) = delete;
    StandingChild &operator=(const StandingChild &) = delete;

    // Empty when the run said its word; else what it said instead.
    QString failure() const { return m_failure; }
    // Ends the run with SIGKILL, as a crash or the system ends a program:
    // whatever it holds stays as it was.
    void kill();
    // Closes the run's input and waits for it to end: what it printed after
    // its word, or a text that starts with "failed: " when it did not end
    // with 0.
    QByteArray resume();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_failure;
};

} // namespace tessary::test
