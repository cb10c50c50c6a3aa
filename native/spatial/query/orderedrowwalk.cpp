#include "spatial/query/orderedrowwalk_p.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary::spatial {

namespace {

// Ids per range: small enough that the rows ahead hold several ranges, so
// both helpers read at once, and large enough that a range's statement is
// reused over many rows.
constexpr qint64 kRangeIds = 256;
// A helper hands its rows over in groups of this many vertices or rows...
constexpr qint64 kGroupVertices = 8192;
constexpr qsizetype kGroupRows = 256;
// ...and waits while the ranges after the one being delivered hold this many
// vertices or rows not yet taken.
constexpr qint64 kAheadVertices = 131072;
constexpr qsizetype kAheadRows = 4096;
constexpr qint64 kMinimumRows = 4096;

std::atomic<int> forcedHelpers { -1 };

struct Range
{
    qint64 first = 0;
    qint64 last = 0;
    std::vector<WalkRow> ready;
    qint64 readyVertices = 0;
    bool done = false;
    std::exception_ptr failure;
};

class OrderedWalk
{
public:
    OrderedWalk(const SpatialSource &source, const std::shared_ptr<SourceTaskControl> &control, int helpers,
        qint64 first, qint64 last, const QString &sql, const std::function<void(sqlite3_stmt *, WalkRow &)> &read)
        : m_source(source)
        , m_control(control)
        , m_sql(sql)
        , m_read(read)
    {
        for (qint64 start = first; start <= last; start += kRangeIds)
            m_ranges.push_back(Range { start, std::min(last, start + kRangeIds - 1), {}, 0, false, {} });
        for (int i = 0; i < helpers && i < int(m_ranges.size()); ++i)
            m_helpers.emplace_back([this] { help(); });
    }

    ~OrderedWalk()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &helper : m_helpers)
            helper.join();
    }

    OrderedWalk(const OrderedWalk &) = delete;
    OrderedWalk &operator=(const OrderedWalk &) = delete;

    void deliverAll(const std::function<void(WalkRow &)> &deliver)
    {
        for (size_t index = 0; index < m_ranges.size(); ++index) {
            bool own = false;
            {
                // Every range before this one was taken: this one is the
                // next to take, or a helper has it.
                const std::lock_guard lock(m_mutex);
                own = m_next == index;
                if (own)
                    ++m_next;
            }
            if (own) {
                deliverOwnRange(index, deliver);
                continue;
            }
            for (;;) {
                std::vector<WalkRow> rows;
                bool finished = false;
                std::exception_ptr failure;
                {
                    std::unique_lock lock(m_mutex);
                    if (m_delivering != index) {
                        // Its helper may be waiting for room.
                        m_delivering = index;
                        m_changed.notify_all();
                    }
                    Range &range = m_ranges[index];
                    m_changed.wait(lock, [&] { return !range.ready.empty() || range.done; });
                    rows.swap(range.ready);
                    m_aheadVertices -= range.readyVertices;
                    m_aheadRows -= qsizetype(rows.size());
                    range.readyVertices = 0;
                    finished = range.done;
                    failure = range.failure;
                }
                m_changed.notify_all();
                for (WalkRow &row : rows) {
                    // A cancel stops the walk at the next row, as on one thread.
                    throwIfCanceled(m_control);
                    deliver(row);
                }
                {
                    const std::lock_guard lock(m_mutex);
                    m_spent.push_back(std::move(rows));
                }
                if (!finished)
                    continue;
                // Rows handed over with the end of the range are delivered
                // before its failure.
                if (failure)
                    std::rethrow_exception(failure);
                break;
            }
        }
    }

private:
    struct Reader
    {
        SqliteDatabase connection;
        SqliteStatement statement;
    };

    // A connection of its own and the range statement on it.
    Reader openReader() const
    {
        Reader reader;
        reader.connection = openSourceDatabase(m_source);
        // A walk front to back reads each page once: a small page cache
        // stays in the processor's caches.
        execSql(reader.connection.get(), QStringLiteral("PRAGMA cache_size=-256"));
        installCancelHandler(reader.connection.get(), m_control.get(), 1000);
        reader.statement = prepareStatement(reader.connection.get(), m_sql);
        return reader;
    }

    void bindRange(sqlite3_stmt *statement, size_t index) const
    {
        resetStatement(statement);
        bindInt64(statement, 4, m_ranges[index].first);
        bindInt64(statement, 5, m_ranges[index].last);
    }

    // A range no helper has taken yet, read and delivered on the calling
    // thread: on a busy machine the helpers may get no processor for a
    // while, and the walk then goes on at the pace of one thread instead of
    // waiting for them.
    void deliverOwnRange(size_t index, const std::function<void(WalkRow &)> &deliver)
    {
        if (!m_ownReader)
            m_ownReader = std::make_unique<Reader>(openReader());
        sqlite3_stmt *statement = m_ownReader->statement.get();
        bindRange(statement, index);
        while (stepStatement(statement)) {
            throwIfCanceled(m_control);
            WalkRow row;
            m_read(statement, row);
            deliver(row);
        }
    }

    void help()
    {
        std::exception_ptr setupFailure;
        Reader reader;
        try {
            reader = openReader();
        } catch (...) {
            setupFailure = std::current_exception();
        }
        sqlite3_stmt *const statement = reader.statement.get();
        for (;;) {
            size_t index = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop || m_next == m_ranges.size())
                    return;
                index = m_next++;
            }
            std::vector<WalkRow> group;
            qint64 groupVertices = 0;
            std::exception_ptr failure = setupFailure;
            try {
                if (!failure) {
                    bindRange(statement, index);
                    while (stepStatement(statement)) {
                        throwIfCanceled(m_control);
                        WalkRow row;
                        m_read(statement, row);
                        groupVertices += row.geometry.pointCount();
                        group.push_back(std::move(row));
                        if (groupVertices >= kGroupVertices || qsizetype(group.size()) >= kGroupRows) {
                            if (!handOver(index, group, groupVertices, false, nullptr))
                                return;
                            groupVertices = 0;
                        }
                    }
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!handOver(index, group, groupVertices, true, failure))
                return;
        }
    }

    // False when the walk stopped.
    bool handOver(size_t index, std::vector<WalkRow> &group, qint64 vertices, bool done, std::exception_ptr failure)
    {
        // Freed here, after the lock: the helper allocated them.
        std::vector<std::vector<WalkRow>> spent;
        {
            std::unique_lock lock(m_mutex);
            Range &range = m_ranges[index];
            // The range being delivered always takes its rows: the calling
            // thread waits for them.
            m_changed.wait(lock, [&] {
                return m_stop || index == m_delivering || (m_aheadVertices < kAheadVertices && m_aheadRows < kAheadRows);
            });
            if (m_stop)
                return false;
            spent.swap(m_spent);
            m_aheadRows += qsizetype(group.size());
            if (range.ready.empty())
                range.ready.swap(group);
            else
                std::move(group.begin(), group.end(), std::back_inserter(range.ready));
            range.readyVertices += vertices;
            m_aheadVertices += vertices;
            range.done = done;
            range.failure = failure;
        }
        group.clear();
        m_changed.notify_all();
        return true;
    }

    const SpatialSource &m_source;
    const std::shared_ptr<SourceTaskControl> m_control;
    const QString m_sql;
    const std::function<void(sqlite3_stmt *, WalkRow &)> &m_read;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Range> m_ranges;
    size_t m_next = 0;
    // The range the calling thread delivers, and what all ranges hold that
    // it has not taken yet.
    size_t m_delivering = 0;
    qint64 m_aheadVertices = 0;
    qsizetype m_aheadRows = 0;
    bool m_stop = false;
    // Rows the visitor is done with, freed by a helper: the memory comes
    // from the helpers' allocator arenas, and frees from this thread would
    // contend for their locks.
    std::vector<std::vector<WalkRow>> m_spent;
    std::vector<std::thread> m_helpers;
    // The calling thread's reader, opened when it first takes a range.
    std::unique_ptr<Reader> m_ownReader;
};

} // namespace

void setOrderedWalkHelpers(int count)
{
    forcedHelpers.store(count);
}

// Two helpers read as fast as the calling thread writes a polygon layer;
// more would only hold more rows in memory. They pay on a busy machine too
// (measured up to a load average over three times the processors): a range
// no helper has reached yet the calling thread reads itself, so it never
// waits for a helper that gets no processor time.
int orderedWalkHelpers(qint64 rows)
{
    if (rows < kMinimumRows || QThread::idealThreadCount() <= 1)
        return 0;
    if (const int forced = forcedHelpers.load(); forced >= 0)
        return forced;
    return std::clamp(QThread::idealThreadCount() - 1, 1, 2);
}

void walkRowsInOrder(const SpatialSource &source, const std::shared_ptr<SourceTaskControl> &control, int helpers,
    qint64 first, qint64 last, const QString &sql, const std::function<void(sqlite3_stmt *, WalkRow &)> &read,
    const std::function<void(WalkRow &)> &deliver)
{
    if (last < first)
        return;
    OrderedWalk walk(source, control, helpers, first, last, sql, read);
    walk.deliverAll(deliver);
}

} // namespace tessary::spatial
