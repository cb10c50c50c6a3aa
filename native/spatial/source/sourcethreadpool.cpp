#include "spatial/source/sourcethreadpool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace tessary::spatial {

namespace {

// How long the application's teardown waits for source work still running.
// The documents have cancelled their jobs by then, so the workers stop at
// their next check; a worker stuck in one long driver call is not waited for
// longer than this.
constexpr int kShutdownWaitMs = 15000;

QThreadPool *createdPool = nullptr;

// Runs in the application object's destructor: a load still reading its file
// must not run on while the process tears down the drivers and statics it uses.
void finishSourceWork()
{
    createdPool->clear();
    createdPool->waitForDone(kShutdownWaitMs);
}

} // namespace

QThreadPool *sourceThreadPool()
{
    static QThreadPool *const pool = [] {
        // Never deleted: workers of documents that are already gone may still
        // finish on it while the process shuts down.
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        created->setThreadPriority(QThread::LowPriority);
        createdPool = created;
        qAddPostRoutine(finishSourceWork);
        return created;
    }();
    return pool;
}

} // namespace tessary::spatial
