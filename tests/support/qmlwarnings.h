#pragma once

#include <QByteArray>
#include <QStringList>

namespace tessary::test {

// QML warnings printed while the real program runs (binding loops, values a
// property cannot take, properties that do not exist, script errors): each
// is a fault of the program's own QML, and a whole-program test fails on
// any. In the test's own process, `QmlWarningWatch` collects them through a
// message handler (chained to the one before it) from its construction on;
// make it while a test runs, as Qt Test installs a handler of its own when
// the run starts. For a child process `qmlWarningLines` picks them out of
// what it printed.
class QmlWarningWatch
{
public:
    QmlWarningWatch();
    ~QmlWarningWatch();
    QmlWarningWatch(const QmlWarningWatch &) = delete;
    QmlWarningWatch &operator=(const QmlWarningWatch &) = delete;

    // The warnings collected since the last call, and none kept.
    QStringList take();
    // Fails the running test function (when one runs) with the warnings
    // collected since the last call; true when there were none.
    bool verifyNone(const char *file, int line);
};

// The lines of `standardError` that are QML warnings ("….qml:12:5: …",
// "… Binding loop detected …").
QStringList qmlWarningLines(const QByteArray &standardError);

// Whether a message the program printed is a QML warning.
bool isQmlWarning(const QString &message, const char *category);

} // namespace tessary::test
