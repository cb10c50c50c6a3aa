#include "spatial/source/sourcethreadpool.h"

#include <QThread>
#include <QThreadPool>

namespace tessary::spatial {

QThreadPool *sourceThreadPool()
{
    static QThreadPool *const pool = [] {
        // Never deleted: workers of documents that are already gone may still
        // finish on it while the process shuts down.
        auto *created = new QThreadPool;
        created->setMaxThreadCount(2);
        created->setThreadPriority(QThread::LowPriority);
        return created;
    }();
    return pool;
}

} // namespace tessary::spatial
