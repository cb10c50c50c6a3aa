#pragma once

class QThreadPool;

namespace tessary::spatial {

// The one pool on which every source job and source request of every
// document runs: at most two threads, at low priority, so that source work
// never competes with the interface and never runs more than two pieces at
// once; the rest waits in the pool's queue. Created on first use and kept for
// the life of the process.
QThreadPool *sourceThreadPool();

} // namespace tessary::spatial
