#include "files/workspace/filejobpool.h"

#include <QThreadPool>

namespace tessary::files {

QThreadPool *fileJobPool()
{
    // A function-local static: thread-safe first use, destroyed at exit
    // after waiting for the jobs still running.
    static QThreadPool *pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(2);
        return &instance;
    }();
    return pool;
}

} // namespace tessary::files
