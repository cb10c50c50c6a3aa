#include "spatial/render/tilepools.h"

#include <QThread>
#include <QThreadPool>

namespace tessary::spatial {

namespace {

QThreadPool *lowPriorityPool(int threads)
{
    // Never deleted: jobs of scenes that are already gone may still finish
    // on it while the process shuts down.
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setThreadPriority(QThread::LowPriority);
    return pool;
}

} // namespace

QThreadPool *sourceTilePool()
{
    static QThreadPool *const pool = lowPriorityPool(2);
    return pool;
}

QThreadPool *sourceLabelPool()
{
    static QThreadPool *const pool = lowPriorityPool(1);
    return pool;
}

} // namespace tessary::spatial
