#include "common/backgroundpools.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QThreadPool>

namespace tessary {

namespace {

// Never destroyed: the list is read from the application object's end,
// which may come after some statics of the process are gone.
QMutex *poolsLock()
{
    static QMutex *const lock = new QMutex;
    return lock;
}

QList<QThreadPool *> &pools()
{
    static auto *const list = new QList<QThreadPool *>;
    return *list;
}

} // namespace

void waitForPoolBeforeExit(QThreadPool *pool)
{
    bool first = false;
    {
        const QMutexLocker locker(poolsLock());
        first = pools().isEmpty();
        pools().append(pool);
    }
    if (first)
        qAddPostRoutine(&waitForBackgroundPools);
}

void waitForBackgroundPools()
{
    QList<QThreadPool *> waited;
    {
        const QMutexLocker locker(poolsLock());
        waited = pools();
    }
    for (QThreadPool *pool : std::as_const(waited))
        pool->waitForDone();
}

} // namespace tessary
