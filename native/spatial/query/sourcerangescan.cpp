#include "spatial/query/sourcerangescan_p.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <sqlite3.h>
#include <thread>

namespace tessary::spatial {

namespace {

std::atomic<qint64> minimumRows { 40000 };

} // namespace

qint64 minimumRowsPerRange()
{
    return minimumRows.load();
}

void setMinimumRowsPerRange(qint64 rows)
{
    minimumRows.store(std::max<qint64>(1, rows));
}

QList<RowRange> splitRowRange(qint64 first, qint64 last)
{
    if (last < first)
        return { RowRange { first, last } };
    const qint64 rows = last - first + 1;
    const qint64 cores = std::clamp<qint64>(QThread::idealThreadCount(), 1, kMaxRowRanges);
    const qint64 count = std::clamp<qint64>(rows / minimumRows.load(), 1, cores);
    QList<RowRange> ranges;
    for (qint64 i = 0; i < count; ++i)
        ranges.append(RowRange { first + rows * i / count, first + rows * (i + 1) / count - 1 });
    return ranges;
}

void scanRowRanges(const QList<RowRange> &ranges, const std::function<void(const RowRange &, qsizetype)> &scan)
{
    QList<std::exception_ptr> failures(ranges.size());
    const auto run = [&](qsizetype index) {
        try {
            scan(ranges.at(index), index);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max<qsizetype>(0, ranges.size() - 1)));
    for (qsizetype index = 1; index < ranges.size(); ++index)
        threads.emplace_back(run, index);
    if (!ranges.isEmpty())
        run(0);
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

SqlValueCopy SqlValueCopy::fromColumn(sqlite3_stmt *statement, int column)
{
    SqlValueCopy value;
    value.m_type = sqlite3_column_type(statement, column);
    switch (value.m_type) {
    case SQLITE_INTEGER:
        value.m_integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        value.m_real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        value.m_bytes = QByteArray(text, sqlite3_column_bytes(statement, column));
        break;
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, column));
        value.m_bytes = QByteArray(blob, sqlite3_column_bytes(statement, column));
        break;
    }
    default:
        break;
    }
    return value;
}

void SqlValueCopy::bind(sqlite3_stmt *statement, int index) const
{
    switch (m_type) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(statement, index, m_integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(statement, index, m_real);
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(statement, index, m_bytes.constData(), int(m_bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(statement, index, m_bytes.constData(), int(m_bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(statement, index);
        break;
    }
}

} // namespace tessary::spatial
