#pragma once

#include <QFuture>
#include <QMetaType>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class QObject;

namespace tessary::ai {

// The assistant's way to the session's tool host: tool definitions, tool
// execution, reference context and cancellation. Called on the assistant's
// thread; an unusable host answers the documented "unavailable" results.
class AiToolPort
{
public:
    virtual ~AiToolPort();

    virtual bool isAvailable() const = 0;
    virtual void cancel() = 0;
    virtual QVariantMap referenceContext(const QStringList &ids) = 0;
    virtual QVariantList toolDefinitions(const QString &mode) = 0;
    virtual QVariantMap executeTool(
        const QString &name, const QVariantMap &arguments, bool allowWrite, qint64 expectedRevision)
        = 0;
    // `done` receives the result later on `context`'s thread (or at once
    // when the host cannot run the call asynchronously).
    virtual void executeToolAsync(QObject *context, const QString &name, const QVariantMap &arguments,
        std::function<void(const QVariantMap &)> done)
        = 0;
    // A confirmed change that started a background job answers "pending" and
    // "jobId" in its "value": `done` receives, on `context`'s thread, the
    // call's result once that job has ended, built from the job's own end
    // (at once, `started` unchanged, when the host cannot follow its jobs).
    virtual void awaitToolJob(QObject *context, const QString &name, const QVariantMap &started,
        std::function<void(const QVariantMap &)> done)
        = 0;
};

} // namespace tessary::ai
