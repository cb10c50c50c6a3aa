#pragma once

class QThreadPool;

namespace tessary {

// The process's own long-lived thread pools end before its static objects
// do. Such a pool is a static object itself: left to its own destructor among
// the exit handlers, a task still running there (a project save) may use a
// static already destroyed (a regular expression's lock, say) and never
// end, and the process hangs in the pool's destructor for good.

// Makes `pool` one of those: its tasks are waited for by
// waitForBackgroundPools, and once more when the application object is
// destroyed (while the statics still live), in every program and test that
// has one. Call when the pool is made; `pool` must live to the end.
void waitForPoolBeforeExit(QThreadPool *pool);

// Waits until the tasks of every pool named to waitForPoolBeforeExit have
// ended. Call while what they use is alive, on a thread none of them waits
// for.
void waitForBackgroundPools();

} // namespace tessary
