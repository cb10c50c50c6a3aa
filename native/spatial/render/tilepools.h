#pragma once

class QThreadPool;

namespace tessary::spatial {

// The process-wide pools of the source tile scenes, created on first use and
// kept for the life of the process: tiles on 2 low-priority threads shared by
// every scene, labels on 1 low-priority thread.
QThreadPool *sourceTilePool();
QThreadPool *sourceLabelPool();

// A pool for jobs that paint (QPainter, fonts), never deleted. Such a job
// needs the application object, so the application waits for every painting
// pool as it tears down; the scenes cancel their jobs when they go, which
// keeps that wait short.
QThreadPool *newPaintingPool(int threads, bool lowPriority);

} // namespace tessary::spatial
