#pragma once

// Pieces every source job and request of the document shares: the start of a
// job in the one job slot, the 100 ms progress tick, and the run of a worker
// on the source pool with its finished handler on the document's thread.

#include "spatial/document/sourcestate.h"
#include "spatial/source/sourcethreadpool.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>

namespace tessary::spatial {

// Puts a new control into the job slot and `startMap` in place of the job
// map, so that nothing of the previous job survives. Answers the control the
// worker is given.
inline std::shared_ptr<SourceTaskControl> beginSourceJob(
    SpatialDocument::SourceState &state, const QVariantMap &startMap)
{
    auto control = std::make_shared<SourceTaskControl>();
    state.jobControls.insert(SpatialDocument::SourceState::SourceJobSlot, control);
    state.job = startMap;
    return control;
}

// A running 100 ms timer owned by `owner` that calls `tick`. The job's
// finished handler stops it and schedules its deletion.
inline QTimer *startSourceTick(QObject *owner, std::function<void()> tick)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
    timer->start();
    return timer;
}

inline void stopSourceTick(QTimer *timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

// The "phase" a job with phases ends in: "complete", "cancelled" after a
// cancel, "failed" on any other error.
inline QString sourceJobEndPhase(const QString &error)
{
    if (error.isEmpty())
        return QStringLiteral("complete");
    return error == QLatin1String("canceled") ? QStringLiteral("cancelled") : QStringLiteral("failed");
}

// Ends the job map of a cache rewrite (attribute write, field migration):
// not busy, its error and end phase, the worker's progress (100 on success)
// and processed count, the duration, and the message for success, cancel or
// failure (the latter followed by the error).
inline void endRewriteJob(QVariantMap &job, const QString &failure, const SourceTaskControl &control,
    qint64 milliseconds, const QString &done, const QString &canceled, const QString &failedPrefix)
{
    job.insert(QStringLiteral("busy"), false);
    job.insert(QStringLiteral("error"), failure);
    job.insert(QStringLiteral("phase"), sourceJobEndPhase(failure));
    job.insert(QStringLiteral("progress"), failure.isEmpty() ? 100 : control.progress.load());
    job.insert(QStringLiteral("processed"), control.processed.load());
    job.insert(QStringLiteral("milliseconds"), milliseconds);
    job.insert(QStringLiteral("message"),
        failure.isEmpty()                          ? done
            : failure == QLatin1String("canceled") ? canceled
                                                   : failedPrefix + failure);
}

// Runs `work` (copies only, no document access) on the source pool and calls
// `finished` with its result on the owner's thread. The watcher is a child of
// the owner, so a destroyed owner receives nothing; the worker then finishes
// on its own copies.
// Calls `call` once no command of the document runs: a job that finishes
// while a command lets events run (a large attribute update) commits after
// that command has returned instead of being refused as "command_in_progress".
inline void whenNoCommandRuns(QObject *owner, std::function<void()> call)
{
    const auto *document = qobject_cast<const SpatialDocument *>(owner);
    if (document && document->commandRunning()) {
        QTimer::singleShot(1, owner, [owner, call = std::move(call)]() mutable { whenNoCommandRuns(owner, std::move(call)); });
        return;
    }
    call();
}

template <typename Result, typename Work, typename Finished>
void runSourceWork(QObject *owner, Work work, Finished finished)
{
    auto *watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, owner, [owner, watcher, finished = std::move(finished)]() mutable {
            // Taken out of the future, not copied: a copy would share the
            // worker's lists, the first write to them would copy every row on
            // this thread, and the future would free the originals here too.
            auto result = std::make_shared<Result>(watcher->future().takeResult());
            watcher->deleteLater();
            auto shared = std::make_shared<Finished>(std::move(finished));
            whenNoCommandRuns(owner, [shared, result]() mutable { (*shared)(std::move(*result)); });
        });
    watcher->setFuture(QtConcurrent::run(sourceThreadPool(), std::move(work)));
}

// Runs `work` on the source pool with the 100 ms `tick` going until it ends;
// the tick stops before `finished` runs on the owner's thread.
template <typename Result, typename Work, typename Finished>
void runTickedSourceWork(QObject *owner, std::function<void()> tick, Work work, Finished finished)
{
    QTimer *timer = startSourceTick(owner, std::move(tick));
    runSourceWork<Result>(owner, std::move(work), [timer, finished = std::move(finished)](Result result) mutable {
        stopSourceTick(timer);
        finished(std::move(result));
    });
}

// Why the attach of the finished job of `kind` must be refused, or "": the
// job must be the one named, still held with its result, not canceled, and
// the document must still be at the revision the job started from.
inline QString sourceAttachRefusal(const SpatialDocument::SourceState &state, const char *kind, bool resultReady,
    const QVariantMap &arguments, quint64 revision)
{
    const QVariantMap &job = state.job;
    if (!job.value(QStringLiteral("busy")).toBool()
        || job.value(QStringLiteral("kind")).toString() != QLatin1String(kind) || !resultReady
        || job.value(QStringLiteral("id")).toString() != arguments.value(QStringLiteral("jobId")).toString())
        return QStringLiteral("source_job_not_ready");
    if (const auto control = state.sourceJobControl(); control && control->canceled.load())
        return QStringLiteral("canceled");
    if (state.attachRevision != qint64(revision))
        return QStringLiteral("revision_conflict");
    return {};
}

} // namespace tessary::spatial
