#pragma once

#include "eventloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMouseEvent>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>
#include <time.h>

// Helpers of the benchmarks that drive QML dialogs in a window of their own:
// finding objects by name, timing work up to the frame that shows it, and
// summing up the timings.
namespace tessary::bench {

inline QObject *objectProperty(QObject *object, const char *name)
{
    return object->property(name).value<QObject *>();
}

// The first object named `name` below `root`, through visual children and
// then object children (popups, dialogs).
inline QObject *childNamed(QObject *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *childItem : item->childItems()) {
            if (QObject *found = childNamed(childItem, name))
                return found;
        }
    }
    for (QObject *object : root->children()) {
        if (QObject *found = childNamed(object, name))
            return found;
    }
    return nullptr;
}

// Wall time of `work` plus the wait for the frame that shows it: the first
// frame swapped after the work is done (work that runs the event loop may
// swap frames of its own on the way). A threaded render loop reports a swap
// through a queued call that can arrive after this returns, so the flag it
// sets outlives the call.
template <typename Work> double untilFrame(QQuickWindow *window, Work work)
{
    const auto swapped = std::make_shared<bool>(false);
    const auto connection
        = QObject::connect(window, &QQuickWindow::frameSwapped, window, [swapped] { *swapped = true; });
    QElapsedTimer clock;
    clock.start();
    work();
    *swapped = false;
    window->requestUpdate();
    spin([&] { return *swapped; }, 2000);
    QObject::disconnect(connection);
    return clock.nsecsElapsed() / 1e6;
}

// A mouse event at `local` in `item`'s coordinates, sent to its window as
// the pointer would send it.
inline void sendMouse(
    QQuickItem *item, QEvent::Type type, const QPointF &local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF scene = item->mapToScene(local);
    QMouseEvent event(type, scene, scene, item->window()->mapToGlobal(scene), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &event);
}

// The median of nine frames of `window` with nothing to do: the floor of
// every figure timed to a frame (software rendering under Xvfb).
inline double idleFrame(QQuickWindow *window)
{
    QList<double> frames;
    for (int round = 0; round < 9; ++round) {
        frames.append(untilFrame(window, [] {}));
        runEventLoop(20);
    }
    std::sort(frames.begin(), frames.end());
    return frames[frames.size() / 2];
}

// The processor time of the whole process (GUI, render and rasterizer
// threads) per frame of `window` with nothing to do: what a frame costs to
// draw in software, which a loaded machine stretches in wall time but not
// in processor time.
inline double idleFrameProcessorTime(QQuickWindow *window)
{
    const auto processNs = [] {
        timespec now {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    untilFrame(window, [] {});
    constexpr int frames = 15;
    const qint64 start = processNs();
    for (int round = 0; round < frames; ++round)
        untilFrame(window, [] {});
    return (processNs() - start) / 1e6 / frames;
}

inline double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace tessary::bench
