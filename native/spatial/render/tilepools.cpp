#include "spatial/render/tilepools.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux a thread is a process to the scheduler: its own id names it.
    const auto thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        setpriority(PRIO_PROCESS, thread, std::min(current + kLowPriorityNice, 19));
#endif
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

QThreadPool *sourceTileStorePool()
{
    // Waited for as the application ends, like the painting pools, so that
    // the tiles of the last view are in the file for the next start.
    static QThreadPool *const pool = newPaintingPool(1, true);
    return pool;
}

} // namespace tessary::spatial
