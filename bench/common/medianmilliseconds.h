#pragma once

#include <QElapsedTimer>
#include <QList>
#include <algorithm>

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

} // namespace tessary::bench
