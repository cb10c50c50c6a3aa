/*
 * Builds each pool on the first call of its function and returns that same pool afterwards; its
 * single thread runs the jobs one after another.
 */
#include "spatial/editing/editingthreadpools.h"

#include <QThreadPool>

namespace tessary::spatial {

namespace {

QThreadPool *newSingleThreadPool()
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    return pool;
}

} // namespace

QThreadPool *translationThreadPool()
{
    static QThreadPool *const pool = newSingleThreadPool();
    return pool;
}

QThreadPool *snapCandidateThreadPool()
{
    static QThreadPool *const pool = newSingleThreadPool();
    return pool;
}

} // namespace tessary::spatial
