#pragma once

#include <QList>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace tessary::spatial {

// Batches of items handed from the thread that makes them to the thread that
// consumes them, in order, a few batches ahead at most. A pipe made with a
// byte limit also holds back a batch while the bytes handed over and not yet
// consumed would pass that limit, unless nothing is in flight: a pipe of
// large items then holds one batch at a time.
template <typename Item> class BatchPipe
{
public:
    using Batch = QList<Item>;
    static constexpr qsizetype kBatchItems = 1024;

    explicit BatchPipe(qsizetype byteLimit = std::numeric_limits<qsizetype>::max())
        : m_byteLimit(byteLimit)
    {
    }

    // False once the consumer has given up. Frees the batches the consumer
    // is done with. `bytes` is the batch's size as the producer counts it.
    bool push(Batch &&batch, qsizetype bytes = 0)
    {
        std::deque<Batch> done;
        {
            const std::lock_guard lock(m_mutex);
            done.swap(m_spent);
        }
        done.clear();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this, bytes] {
            return m_abandoned
                || (m_batches.size() < kBatchesAhead
                    && (m_inFlightBytes == 0 || bytes <= m_byteLimit - m_inFlightBytes));
        });
        if (m_abandoned)
            return false;
        m_batches.push_back(std::move(batch));
        m_batchBytes.push_back(bytes);
        m_inFlightBytes += bytes;
        done.swap(m_spent);
        m_changed.notify_all();
        lock.unlock();
        return true;
    }

    // A batch the consumer is done with goes back to the producer, whose
    // allocator arena its items came from: freed on the consumer's thread,
    // every item would wait for that arena's lock while the producer
    // allocates. Its bytes are no longer in flight.
    void recycle(Batch &&batch)
    {
        const std::lock_guard lock(m_mutex);
        m_spent.push_back(std::move(batch));
        m_inFlightBytes -= m_consumingBytes;
        m_consumingBytes = 0;
        m_changed.notify_all();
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
            m_consumingBytes = m_batchBytes.front();
            m_batchBytes.pop_front();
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
    const qsizetype m_byteLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    std::deque<qsizetype> m_batchBytes;
    // Queued, plus the batch being consumed until it is recycled.
    qsizetype m_inFlightBytes = 0;
    qsizetype m_consumingBytes = 0;
    std::deque<Batch> m_spent;
    bool m_closed = false;
    bool m_abandoned = false;
    std::exception_ptr m_failure;
};

// Hands items to `consume` on a thread of its own, in order, in batches,
// while the caller makes the next ones; `consume` may finish an item's
// making in place. Whatever `consume` touches is the
// worker thread's until finish() has returned or the object is gone.
//
// With `batchBytes`, a batch is handed over once its items come to that many
// bytes (as add() is told them), and at most a few such batches' worth is
// in flight: the items made ahead stay a bounded amount of memory however
// large each is.
template <typename Item> class BatchWorker
{
public:
    explicit BatchWorker(std::function<void(Item &)> consume,
        qsizetype batchBytes = std::numeric_limits<qsizetype>::max())
        : m_consume(std::move(consume))
        , m_batchByteLimit(batchBytes)
        , m_pipe(batchBytes == std::numeric_limits<qsizetype>::max() ? batchBytes : kBatchesInFlight * batchBytes)
        , m_thread([this] { run(); })
    {
        m_batch.reserve(m_batchByteLimit == std::numeric_limits<qsizetype>::max() ? Pipe::kBatchItems : 0);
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

    // Throws what `consume` failed with, once it has. `bytes` counts
    // towards the batch's bytes.
    void add(Item &&item, qsizetype bytes = 0)
    {
        m_batch.append(std::move(item));
        m_batchBytes += bytes;
        if (m_batch.size() == Pipe::kBatchItems || m_batchBytes >= m_batchByteLimit)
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
    static constexpr qsizetype kBatchesInFlight = 4;

    void pushBatch()
    {
        const qsizetype items = m_batch.size();
        if (!m_pipe.push(std::move(m_batch), m_batchBytes)) {
            m_thread.join();
            std::rethrow_exception(m_failure);
        }
        m_batch = {};
        m_batchBytes = 0;
        // Byte-bounded batches are sized like the one before: a full
        // batch's worth of small items would be most of their memory.
        m_batch.reserve(m_batchByteLimit == std::numeric_limits<qsizetype>::max() ? Pipe::kBatchItems : items);
    }

    void run()
    {
        try {
            typename Pipe::Batch batch;
            while (m_pipe.pop(batch)) {
                for (Item &item : batch)
                    m_consume(item);
                m_pipe.recycle(std::move(batch));
                batch = {};
            }
        } catch (...) {
            m_failure = std::current_exception();
            m_pipe.abandon();
        }
    }

    std::function<void(Item &)> m_consume;
    const qsizetype m_batchByteLimit;
    Pipe m_pipe;
    typename Pipe::Batch m_batch;
    qsizetype m_batchBytes = 0;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace tessary::spatial
