#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tessary::bench {

// Runs the event loop until `done` holds or `timeoutMs` pass, checking every
// 2 ms at least. The loop sleeps while no event comes: processEvents() with a
// time limit returns at once when nothing is pending, and a loop of those
// would keep the GUI thread's core busy and slow the work being waited for.
template <typename Done> bool spin(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(2);
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs a real event loop for `milliseconds`, as the program's own loop runs.
// QTest::qWait sleeps between its passes, so timers such as a window's
// update request could only fire at those passes and frames would follow
// its rhythm instead of the input's.
inline void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest gap between ticks of a 1 ms timer while `work` runs; the work
// itself runs from the event loop so that the ticks it lets through count.
// `longestBusy` is the most processor time the GUI thread spent within one
// gap: on a loaded machine the thread also waits for a core, and a gap it
// spent waiting is no work of ours.
struct Heartbeat
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = 0;
    qint64 longestBusy = 0;
    // Every gap in ns, when asked for (a percentile rather than the longest).
    bool keepGaps = false;
    QList<qint64> gaps;
    // The longest gap split: the GUI thread's own processor time in it, and
    // its time runnable but waiting for a core (the kernel's scheduler
    // statistics); the rest it was blocked, for instance on the render thread.
    qint64 longestGapCpu = 0;
    qint64 longestGapQueued = 0;
    qint64 lastQueued = 0;
    int schedstat = -1;
    QTimer timer;

    // Nanoseconds this thread has waited on a run queue, or 0 where the
    // kernel does not say.
    qint64 queuedNanoseconds() const
    {
        char text[96] = {};
        if (schedstat < 0 || pread(schedstat, text, sizeof text - 1, 0) <= 0)
            return 0;
        char *end = nullptr;
        std::strtoll(text, &end, 10);
        return std::strtoll(end, nullptr, 10);
    }

    static qint64 threadCpuNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // A tick every `intervalMs`: 1 ms times the GUI work finely, but keeps
    // the GUI thread busy enough to take a core from long work running
    // beside it on a loaded machine; 4 ms still sees a 16 ms stall.
    explicit Heartbeat(int intervalMs = 1)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    ~Heartbeat()
    {
        if (schedstat >= 0)
            close(schedstat);
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNanoseconds();
        const qint64 queued = queuedNanoseconds();
        if (now - last > longest) {
            longest = now - last;
            longestGapCpu = cpu - lastCpu;
            longestGapQueued = queued - lastQueued;
        }
        if (keepGaps)
            gaps.append(now - last);
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        lastQueued = queued;
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        gaps.clear();
        lastCpu = threadCpuNanoseconds();
        longestBusy = 0;
        longestGapCpu = 0;
        longestGapQueued = 0;
        if (schedstat < 0)
            schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        lastQueued = queuedNanoseconds();
        timer.start();
    }
    double stop()
    {
        timer.stop();
        tick();
        return longest / 1e6;
    }
    // After stop(): the most processor time within one gap, in ms.
    double busiest() const { return longestBusy / 1e6; }
    // After stop(): the longest gap as "busy X, waiting for a core Y,
    // blocked Z ms".
    QByteArray longestSplit() const
    {
        char text[128];
        std::snprintf(text, sizeof text, "busy %.1f, waiting for a core %.1f, blocked %.1f ms", longestGapCpu / 1e6,
            longestGapQueued / 1e6, std::max<qint64>(0, longest - longestGapCpu - longestGapQueued) / 1e6);
        return text;
    }
    // After stop(), with keepGaps: how many gaps were longer than `ms`.
    qsizetype gapsOver(double ms) const
    {
        return std::count_if(gaps.cbegin(), gaps.cend(), [ms](qint64 gap) { return gap > qint64(ms * 1e6); });
    }
};

} // namespace tessary::bench
