#include "spatial/export/pipedcellvisit.h"

#include "spatial/core/sourcegeometry.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessary::spatial {

namespace {

struct PipedRow
{
    qint64 row = 0;
    QVariantMap cells;
    SourceGeometry geometry;
};
using RowBatch = std::vector<PipedRow>;

// A batch closes at this many rows or vertices: small enough to keep the
// writer busy from the first rows, large enough that the hand-over's lock is
// rare. Up to kQueuedBatches wait for the writer.
constexpr size_t kBatchRows = 256;
constexpr qint64 kBatchVertices = 65536;
constexpr size_t kQueuedBatches = 4;

class RowPipe
{
public:
    // On the reading thread. Throws "canceled" once the writer has gone.
    void push(RowBatch &&batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_writerGone || m_batches.size() < kQueuedBatches; });
        if (m_writerGone)
            throw std::runtime_error("canceled");
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
    }

    void finish(QVariantMap answer, std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
        m_failure = std::move(failure);
        m_finished = true;
        m_changed.notify_all();
    }

    // On the writing thread: the next batch, or false once the visit has
    // finished and every batch has been taken.
    bool pop(RowBatch &batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished || !m_batches.empty(); });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }

    void abandon()
    {
        const std::lock_guard lock(m_mutex);
        m_writerGone = true;
        m_changed.notify_all();
    }

    QVariantMap answer()
    {
        const std::lock_guard lock(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowBatch> m_batches;
    bool m_finished = false;
    bool m_writerGone = false;
    QVariantMap m_answer;
    std::exception_ptr m_failure;
};

} // namespace

QVariantMap visitCellsPiped(const CellVisit &visit, const SourceCellVisitor &consume)
{
    RowPipe pipe;
    std::thread reader([&pipe, &visit] {
        QVariantMap answer;
        std::exception_ptr failure;
        try {
            RowBatch batch;
            qint64 vertices = 0;
            answer = visit([&](qint64 row, QVariantMap &cells, const SourceGeometry &geometry) {
                vertices += geometry.pointCount();
                batch.push_back({ row, std::move(cells), geometry });
                if (batch.size() >= kBatchRows || vertices >= kBatchVertices) {
                    pipe.push(std::move(batch));
                    batch = {};
                    vertices = 0;
                }
            });
            if (!batch.empty())
                pipe.push(std::move(batch));
        } catch (...) {
            failure = std::current_exception();
        }
        pipe.finish(std::move(answer), std::move(failure));
    });
    try {
        RowBatch batch;
        while (pipe.pop(batch)) {
            for (PipedRow &piped : batch)
                consume(piped.row, piped.cells, piped.geometry);
        }
    } catch (...) {
        pipe.abandon();
        reader.join();
        throw;
    }
    reader.join();
    return pipe.answer();
}

} // namespace tessary::spatial
