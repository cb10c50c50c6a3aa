#pragma once

#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

namespace tessary {

// Destroys `value` on a task of the global thread pool: large selections,
// node batches, replaced tables and superseded scene snapshots would
// otherwise stall the GUI thread while they are freed.
template <typename T> void disposeInBackground(T &&value)
{
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    // The task holds the only reference: kept here as well, the value was
    // freed on the caller's thread whenever the task ran first.
    QThreadPool::globalInstance()->start([holder = std::move(holder)]() mutable { holder.reset(); }, 0);
}

} // namespace tessary
