#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

class QThreadPool;

namespace tessary::spatial {

// The process-wide pools of the source tile scenes, created on first use and
// kept for the life of the process: tiles on 2 low-priority threads shared by
// every scene, labels on 1 low-priority thread, tile stores on 1.
QThreadPool *sourceTilePool();
QThreadPool *sourceLabelPool();
// The writes of rendered tiles into the tile files (PNG encoding and the
// insert, about a third of a dense tile's time), on 1 low-priority thread
// beside the tile threads, so that the view's tiles come first.
QThreadPool *sourceTileStorePool();

// A pool for jobs that paint (QPainter, fonts), never deleted. Such a job
// needs the application object, so the application waits for every painting
// pool as it tears down; the scenes cancel their jobs when they go, which
// keeps that wait short.
QThreadPool *newPaintingPool(int threads, bool lowPriority);

// How much nicer than the process the low-priority workers run on Linux,
// where a thread priority of QThread::LowPriority changes nothing for
// normal threads. At 5 a busy core gives the user interface (and any
// program at the default priority) three times a worker's share; at 10 it
// gave nine, and a machine busy with other work left the tiles waiting.
inline constexpr int kLowPriorityNice = 5;

// Lowers the calling thread's scheduling priority: on Linux by
// kLowPriorityNice (a nice value of the thread alone, at most 19), once per
// thread; elsewhere the pool's QThread priority does it and this does
// nothing.
void lowerCurrentThreadPriority();

// Runs `function` on `pool` like QtConcurrent::run, on a thread of low
// priority: the job of a low-priority pool must never take a core from the
// user interface or other programs.
template <typename Function> auto runAtLowPriority(QThreadPool *pool, Function function)
{
    return QtConcurrent::run(pool, [function = std::move(function)]() mutable {
        lowerCurrentThreadPriority();
        return function();
    });
}

} // namespace tessary::spatial
