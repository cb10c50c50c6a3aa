#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>

namespace tessary::bench {

// Whether a document command answered "ok"; a failure is printed with its
// command and error.
inline bool succeeded(const QVariantMap &result)
{
    if (result.value(QStringLiteral("ok")).toBool())
        return true;
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(result.value(QStringLiteral("command")).toString()),
        qPrintable(result.value(QStringLiteral("error")).toString()));
    return false;
}

// The median time of `runs` calls of `call(run)`, in milliseconds.
template <typename Call> double medianMilliseconds(int runs, Call call)
{
    QList<double> times;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        call(run);
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace tessary::bench
