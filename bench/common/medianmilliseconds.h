#pragma once

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <QtNumeric>
#include <ctime>

namespace tessary::bench {

// Runs `call(run)` `runs` times and answers the median wall time in
// milliseconds.
template <typename Call> double medianMilliseconds(int runs, Call call)
{
    QList<double> times;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        call(run);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The same for the calling thread's CPU time, which a busy machine inflates
// far less than the wall time.
template <typename Call> double medianCpuMilliseconds(int runs, Call call)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        timespec start {};
        timespec end {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        call(run);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        times.append(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The value at fraction `p` (0 to 1) of the sorted `values`, NaN for none.
inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return qQNaN();
    std::sort(values.begin(), values.end());
    const qsizetype index = std::min(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values[index];
}

} // namespace tessary::bench
