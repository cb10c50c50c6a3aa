#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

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
    QTimer timer;

    // A tick every `intervalMs`: 1 ms times the GUI work finely, but keeps
    // the GUI thread busy enough to take a core from long work running
    // beside it on a loaded machine; 4 ms still sees a 16 ms stall.
    explicit Heartbeat(int intervalMs = 1)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return longest / 1e6;
    }
};

} // namespace tessary::bench
