/*
 * Forwards the assistant's tool calls to a host object through Qt's meta-object system, so the
 * host needs matching invokable methods but no shared base class. Each forwarded call first checks
 * that the host is alive and on the calling thread, then that the exact signature exists, and then
 * invokes it directly. Synchronous queries turn a failure into an error map or an empty list.
 * Asynchronous ones obtain a future, whose result reaches the callback through a watcher.
 */
#include "ai/assistant/legacyaitoolport.h"

#include <QFutureWatcher>
#include <QMetaMethod>
#include <QThread>

namespace tessary::ai {

AiToolPort::~AiToolPort() = default;

namespace {

QVariantMap unavailable(const QString &code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code } };
}

// Calls `done` with the future's result once it is there, on `context`'s
// thread; a cancelled future (its host went away) answers "canceled".
void whenReady(QObject *context, const QFuture<QVariantMap> &future, std::function<void(const QVariantMap &)> done)
{
    // Parented to the context: if that is destroyed first, the watcher and its connection go too,
    // and the callback never runs.
    auto *watcher = new QFutureWatcher<QVariantMap>(context);
    QObject::connect(watcher, &QFutureWatcher<QVariantMap>::finished, context, [watcher, done] {
        const QFuture<QVariantMap> result = watcher->future();
        // A future can also finish uncancelled without a result, and reading one then would be
        // invalid.
        const QVariantMap answer = result.isCanceled() || result.resultCount() == 0
            ? unavailable(QStringLiteral("canceled"))
            : result.result();
        // Deferred, because this runs inside the watcher's own signal.
        watcher->deleteLater();
        done(answer);
    });
    // Set after connecting, so the signal of an already finished future is not missed.
    watcher->setFuture(future);
}

} // namespace

LegacyAiToolPort::LegacyAiToolPort()
{
    // The host's asynchronous method returns this type by name.
    QMetaType::fromType<QFuture<QVariantMap>>().id();
}

void LegacyAiToolPort::setHost(QObject *host)
{
    m_host = host;
}

bool LegacyAiToolPort::isAvailable() const
{
    // The pointer turns null when the host is destroyed. The thread check matters because a direct
    // call runs host code on the caller's thread.
    return m_host && m_host->thread() == QThread::currentThread();
}

bool LegacyAiToolPort::hasMethod(const char *signature) const
{
    // Qt stores signatures normalized, so a host method taking (const QString &mode) is found as
    // (QString).
    return m_host && m_host->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

void LegacyAiToolPort::cancel()
{
    if (isAvailable() && hasMethod("cancelAiTools()"))
        QMetaObject::invokeMethod(m_host, "cancelAiTools", Qt::DirectConnection);
}

QVariantMap LegacyAiToolPort::referenceContext(const QStringList &ids)
{
    QVariantMap result;
    if (!isAvailable() || !hasMethod("aiReferenceContext(QStringList)")
        || !QMetaObject::invokeMethod(m_host, "aiReferenceContext", Qt::DirectConnection,
            Q_RETURN_ARG(QVariantMap, result), Q_ARG(QStringList, ids)))
        return unavailable(QStringLiteral("reference_host_unavailable"));
    return result;
}

QVariantList LegacyAiToolPort::toolDefinitions(const QString &mode)
{
    QVariantList result;
    // An empty list therefore means either a failed call or a host that offers no tools.
    if (!isAvailable() || !hasMethod("aiToolDefinitions(QString)")
        || !QMetaObject::invokeMethod(m_host, "aiToolDefinitions", Qt::DirectConnection,
            Q_RETURN_ARG(QVariantList, result), Q_ARG(QString, mode)))
        return {};
    return result;
}

QVariantMap LegacyAiToolPort::executeTool(
    const QString &name, const QVariantMap &arguments, bool allowWrite, qint64 expectedRevision)
{
    QVariantMap result;
    if (!isAvailable() || !hasMethod("aiExecuteTool(QString,QVariantMap,bool,qint64)")
        || !QMetaObject::invokeMethod(m_host, "aiExecuteTool", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, result),
            Q_ARG(QString, name), Q_ARG(QVariantMap, arguments), Q_ARG(bool, allowWrite),
            Q_ARG(qint64, expectedRevision))) {
        QVariantMap failure = unavailable(QStringLiteral("tool_host_unavailable"));
        failure.insert(QStringLiteral("tool"), name);
        return failure;
    }
    return result;
}

bool LegacyAiToolPort::invokeFuture(
    const char *method, const QString &name, const QVariantMap &map, QFuture<QVariantMap> &future) const
{
    const QByteArray signature = QByteArray(method) + "(QString,QVariantMap)";
    return isAvailable() && hasMethod(signature.constData())
        && QMetaObject::invokeMethod(m_host, method, Qt::DirectConnection, Q_RETURN_ARG(QFuture<QVariantMap>, future),
            Q_ARG(QString, name), Q_ARG(QVariantMap, map));
}

void LegacyAiToolPort::executeToolAsync(
    QObject *context, const QString &name, const QVariantMap &arguments, std::function<void(const QVariantMap &)> done)
{
    QFuture<QVariantMap> future;
    if (!invokeFuture("aiExecuteToolAsync", name, arguments, future)) {
        // Here the callback runs before this method returns, whereas the future path answers
        // later.
        done(unavailable(QStringLiteral("async_query_unavailable")));
        return;
    }
    whenReady(context, future, std::move(done));
}

void LegacyAiToolPort::awaitToolJob(
    QObject *context, const QString &name, const QVariantMap &started, std::function<void(const QVariantMap &)> done)
{
    QFuture<QVariantMap> future;
    if (!invokeFuture("aiAwaitToolJob", name, started, future)) {
        // Without a usable host method, the start answer itself is handed on unchanged as the
        // final one, again before returning.
        done(started);
        return;
    }
    whenReady(context, future, std::move(done));
}

} // namespace tessary::ai
