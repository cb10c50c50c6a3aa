#pragma once

#include <QList>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tessary::spatial {

// Batches of items handed from the thread that makes them to the thread that
// consumes them, in order, a few batches ahead at most.
template <typename Item> class BatchPipe
{
public:
    using Batch = QList<Item>;
    static constexpr qsizetype kBatchItems = 1024;

    // False once the consumer has given up. Frees the batches the consumer
    // is done with.
    bool push(Batch &&batch)
    {
        std::deque<Batch> done;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_batches.size() < kBatchesAhead || m_abandoned; });
        if (m_abandoned)
            return false;
        m_batches.push_back(std::move(batch));
        done.swap(m_spent);
        m_changed.notify_all();
        lock.unlock();
        return true;
    }

    // A batch the consumer is done with goes back to the producer, whose
    // allocator arena its items came from: freed on the consumer's thread,
    // every item would wait for that arena's lock while the producer
    // allocates.
    void recycle(Batch &&batch)
    {
        const std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(batch));
    }

    // No more batches; `error` is the producer's failure, if any.
    void close(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_failure = error;
        m_changed.notify_all();
    }

    // False when every batch was taken; rethrows the producer's failure.
    bool pop(Batch &batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_closed; });
        if (!m_batches.empty()) {
            batch = std::move(m_batches.front());
            m_batches.pop_front();
            m_changed.notify_all();
            return true;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        return false;
    }

    // The consumer gives up: the producer's next push answers false.
    void abandon()
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_changed.notify_all();
    }

private:
    static constexpr size_t kBatchesAhead = 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    std::deque<Batch> m_spent;
    bool m_closed = false;
    bool m_abandoned = false;
    std::exception_ptr m_failure;
};

// Hands items to `consume` on a thread of its own, in order, in batches,
// while the caller makes the next ones. Whatever `consume` touches is the
// worker thread's until finish() has returned or the object is gone.
template <typename Item> class BatchWorker
{
public:
    explicit BatchWorker(std::function<void(const Item &)> consume)
        : m_consume(std::move(consume))
        , m_thread([this] { run(); })
    {
        m_batch.reserve(Pipe::kBatchItems);
    }

    // Lets the thread take the batches handed over so far, then waits for it.
    ~BatchWorker()
    {
        if (m_thread.joinable()) {
            m_pipe.close(nullptr);
            m_thread.join();
        }
    }

    BatchWorker(const BatchWorker &) = delete;
    BatchWorker &operator=(const BatchWorker &) = delete;

    // Throws what `consume` failed with, once it has.
    void add(Item &&item)
    {
        m_batch.append(std::move(item));
        if (m_batch.size() == Pipe::kBatchItems)
            pushBatch();
    }

    // Waits until every item is consumed; throws what `consume` failed with.
    void finish()
    {
        if (!m_batch.isEmpty())
            pushBatch();
        m_pipe.close(nullptr);
        m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    using Pipe = BatchPipe<Item>;

    void pushBatch()
    {
        if (!m_pipe.push(std::move(m_batch))) {
            m_thread.join();
            std::rethrow_exception(m_failure);
        }
        m_batch = {};
        m_batch.reserve(Pipe::kBatchItems);
    }

    void run()
    {
        try {
            typename Pipe::Batch batch;
            while (m_pipe.pop(batch)) {
                for (const Item &item : std::as_const(batch))
                    m_consume(item);
                m_pipe.recycle(std::move(batch));
                batch = {};
            }
        } catch (...) {
            m_failure = std::current_exception();
            m_pipe.abandon();
        }
    }

    std::function<void(const Item &)> m_consume;
    Pipe m_pipe;
    typename Pipe::Batch m_batch;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace tessary::spatial
