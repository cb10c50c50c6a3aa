#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace tessary::bench {

// Spins the event loop until `done` holds or `timeoutMs` pass.
template <typename Done> bool spin(Done done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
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
struct Heartbeat
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    // The same gaps counted in the GUI thread's own processor time: the work
    // it did between two ticks, without the time the machine gave other
    // processes or the thread waited for the render thread.
    qint64 lastCpu = 0;
    qint64 longestCpu = 0;
    QTimer timer;

    static qint64 threadCpuNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        const qint64 cpu = threadCpuNanoseconds();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        lastCpu = threadCpuNanoseconds();
        longestCpu = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        tick();
        return longest / 1e6;
    }
    // After stop(): the longest gap in the GUI thread's processor time.
    double longestCpuMs() const { return longestCpu / 1e6; }
};

} // namespace tessary::bench
