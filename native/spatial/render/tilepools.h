#pragma once

class QThreadPool;

namespace tessary::spatial {

// The process-wide pools of the source tile scenes, created on first use and
// kept for the life of the process: tiles on 2 low-priority threads shared by
// every scene, labels on 1 low-priority thread.
QThreadPool *sourceTilePool();
QThreadPool *sourceLabelPool();

} // namespace tessary::spatial
