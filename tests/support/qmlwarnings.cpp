/*
 * Recognises QML warnings by category or text, either live through a Qt message handler or
 * afterwards in a child's captured output. All watches share one handler, one list and one count,
 * guarded by g_mutex: the first watch installs the handler and the last one puts the previous
 * handler back.
 */
#include "qmlwarnings.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTest>

namespace tessary::test {

namespace {

QMutex g_mutex;
QStringList g_collected;
QtMessageHandler g_previous = nullptr;
int g_watches = 0;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        if (isQmlWarning(message, context.category)) {
            QMutexLocker lock(&g_mutex);
            g_collected.append(message);
        }
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

bool isQmlWarning(const QString &message, const char *category)
{
    // Matches a source position such as "Main.qml:12", whatever the category.
    static const QRegularExpression location(QStringLiteral("\\.qml:\\d+"));
    const QByteArray name(category ? category : "");
    return name == "qml" || name == "js" || name.startsWith("qt.qml") || location.match(message).hasMatch()
        || message.contains(QLatin1String("Binding loop detected"));
}

QmlWarningWatch::QmlWarningWatch()
{
    QMutexLocker lock(&g_mutex);
    // Only the first watch installs: a second installation would return collect itself as the
    // previous handler, and it would then call itself without end.
    if (g_watches++ == 0)
        g_previous = qInstallMessageHandler(collect);
}

QmlWarningWatch::~QmlWarningWatch()
{
    QMutexLocker lock(&g_mutex);
    if (--g_watches == 0) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        g_collected.clear();
    }
}

QStringList QmlWarningWatch::take()
{
    QMutexLocker lock(&g_mutex);
    // The list is common to all watches, so taking it through one leaves nothing for the others.
    return std::exchange(g_collected, {});
}

bool QmlWarningWatch::verifyNone(const char *file, int line)
{
    const QStringList warnings = take();
    if (warnings.isEmpty() || !QTest::currentTestFunction())
        return warnings.isEmpty();
    QTest::qFail(qPrintable(QStringLiteral("QML warnings while the program ran: ") + warnings.join(QStringLiteral(" | "))), file,
        line);
    return false;
}

QStringList qmlWarningLines(const QByteArray &standardError)
{
    QStringList lines;
    for (const QByteArray &line : standardError.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // No category is passed for a captured line, so only a QML position or the binding loop
        // text marks it.
        if (!text.isEmpty() && isQmlWarning(text, nullptr))
            lines.append(text);
    }
    return lines;
}

} // namespace tessary::test
