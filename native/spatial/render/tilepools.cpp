#include "spatial/render/tilepools.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

namespace tessary::spatial {

namespace {

QMutex poolsMutex;
QList<QThreadPool *> paintingPools;

// Runs first in the application object's destructor, while painting still
// works: a tile or label finishing later would paint into a torn-down GUI.
void waitForPaintingPools()
{
    const QList<QThreadPool *> pools = [] {
        const QMutexLocker lock(&poolsMutex);
        return paintingPools;
    }();
    for (QThreadPool *pool : pools)
        pool->waitForDone();
}

} // namespace

QThreadPool *newPaintingPool(int threads, bool lowPriority)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    if (lowPriority)
        pool->setThreadPriority(QThread::LowPriority);
    const QMutexLocker lock(&poolsMutex);
    if (paintingPools.isEmpty())
        qAddPostRoutine(waitForPaintingPools);
    paintingPools.append(pool);
    return pool;
}

QThreadPool *sourceTilePool()
{
    static QThreadPool *const pool = newPaintingPool(2, true);
    return pool;
}

QThreadPool *sourceLabelPool()
{
    static QThreadPool *const pool = newPaintingPool(1, true);
    return pool;
}

} // namespace tessary::spatial
