/*
 * Cuts a span of row ids into adjoining ranges, runs a callback over them side by side, and
 * carries single SQLite values out of statements and into function results. The ranges from
 * splitRowRange() go to scanRowRanges(), which passes each scan its index, so a caller can keep
 * one result per range. A value starts as a view of memory it does not own; detach() must run
 * before the statement steps on if the value is to be kept.
 */
#include "spatial/query/sourcerangescan_p.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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

// The floor of 1 keeps the division in splitRowRange() from dividing by zero. Ranges already
// handed out keep their size.
void setMinimumRowsPerRange(qint64 rows)
{
    minimumRows.store(std::max<qint64>(1, rows));
}

QList<RowRange> splitRowRange(qint64 first, qint64 last)
{
    // An empty span still gives one empty range, so scanRowRanges() calls the scan once.
    if (last < first)
        return { RowRange { first, last } };
    const qint64 rows = last - first + 1;
    const qint64 cores = std::clamp<qint64>(QThread::idealThreadCount(), 1, kMaxRowRanges);
    // Rounding down keeps split ranges at or above the minimum: at 40,000, 100,000 rows give at
    // most 2 ranges, and 30,000 give 0, raised to 1.
    const qint64 count = std::clamp<qint64>(rows / minimumRows.load(), 1, cores);
    QList<RowRange> ranges;
    // Each range ends one before the next starts, even with a remainder: ids 1 to 10 in 3 ranges
    // become 1-3, 4-6 and 7-10.
    for (qint64 i = 0; i < count; ++i)
        ranges.append(RowRange { first + rows * i / count, first + rows * (i + 1) / count - 1 });
    return ranges;
}

void scanRowRanges(const QList<RowRange> &ranges, const std::function<void(const RowRange &, qsizetype)> &scan)
{
    // One slot per range: each thread writes only its own, so no lock is needed.
    QList<std::exception_ptr> failures(ranges.size());
    const auto run = [&](qsizetype index) {
        // An exception leaving a thread's function would end the process, so it is kept for the
        // calling thread.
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
    // Join before rethrowing: the threads use this function's locals by reference, and destroying
    // a joinable std::thread ends the process.
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

SqlValueCopy SqlValueCopy::fromColumn(sqlite3_stmt *statement, int column)
{
    SqlValueCopy value = viewColumn(statement, column);
    value.detach();
    return value;
}

void SqlValueCopy::detach()
{
    // Raw views do not count as detached and are copied; a buffer held by this value alone is left
    // as it is.
    if (m_bytes.isDetached())
        return;
    m_bytes = QByteArray(m_bytes.constData(), m_bytes.size());
}

SqlValueCopy SqlValueCopy::integer(qint64 value)
{
    SqlValueCopy copy;
    copy.m_type = SQLITE_INTEGER;
    copy.m_integer = value;
    return copy;
}

SqlValueCopy SqlValueCopy::real(double value)
{
    SqlValueCopy copy;
    // SQLite holds a NaN as NULL.
    if (std::isnan(value))
        return copy;
    copy.m_type = SQLITE_FLOAT;
    copy.m_real = value;
    return copy;
}

SqlValueCopy SqlValueCopy::textView(const char *utf8, qsizetype bytes)
{
    SqlValueCopy copy;
    copy.m_type = SQLITE_TEXT;
    // The bytes stay the caller's. With a length of 0 the pointer is not used, so it may be null.
    copy.m_bytes = QByteArray::fromRawData(bytes ? utf8 : "", bytes);
    return copy;
}

void SqlValueCopy::setResult(sqlite3_context *context) const
{
    switch (m_type) {
    case SQLITE_INTEGER:
        sqlite3_result_int64(context, m_integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_result_double(context, m_real);
        break;
    case SQLITE_TEXT:
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so a view is enough here.
        sqlite3_result_text(context, m_bytes.constData(), int(m_bytes.size()), SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_result_blob(context, m_bytes.constData(), int(m_bytes.size()), SQLITE_TRANSIENT);
        break;
    // SQLITE_NULL and the 0 of a default-built value both end here.
    default:
        sqlite3_result_null(context);
        break;
    }
}

SqlValueCopy SqlValueCopy::viewColumn(sqlite3_stmt *statement, int column)
{
    SqlValueCopy value;
    // Ask for the type first: after a conversion by a column read, SQLite leaves it undefined.
    value.m_type = sqlite3_column_type(statement, column);
    switch (value.m_type) {
    case SQLITE_INTEGER:
        value.m_integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        value.m_real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT: {
        // Fetch the text before its length: the call may convert to UTF-8, and the length must
        // count the converted bytes.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        value.m_bytes = QByteArray::fromRawData(text, sqlite3_column_bytes(statement, column));
        break;
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, column));
        value.m_bytes = QByteArray::fromRawData(blob, sqlite3_column_bytes(statement, column));
        break;
    }
    default:
        break;
    }
    return value;
}

int SqlValueCopy::compare(const SqlValueCopy &a, const SqlValueCopy &b)
{
    // Storage classes first: NULL, then numbers, then texts, then blobs.
    const auto rank = [](int type) {
        switch (type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        case SQLITE_BLOB:
            return 3;
        default:
            return 0;
        }
    };
    const int ra = rank(a.m_type);
    const int rb = rank(b.m_type);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 1) {
        if (a.m_type == SQLITE_INTEGER && b.m_type == SQLITE_INTEGER)
            return a.m_integer < b.m_integer ? -1 : a.m_integer > b.m_integer ? 1 : 0;
        // An integer against a real compares their exact values: a long
        // double holds every 64-bit integer, as in SQLite's own comparison.
        const long double x = a.m_type == SQLITE_INTEGER ? static_cast<long double>(a.m_integer) : a.m_real;
        const long double y = b.m_type == SQLITE_INTEGER ? static_cast<long double>(b.m_integer) : b.m_real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Texts under the BINARY collation, and blobs: bytes, then length.
    const qsizetype common = std::min(a.m_bytes.size(), b.m_bytes.size());
    // Where the shared bytes tie, length decides: "ab" against "abc" ties on 2 bytes, then 2 < 3
    // gives -1.
    const int bytes = common > 0 ? std::memcmp(a.m_bytes.constData(), b.m_bytes.constData(), size_t(common)) : 0;
    if (bytes != 0)
        return bytes < 0 ? -1 : 1;
    return a.m_bytes.size() < b.m_bytes.size() ? -1 : a.m_bytes.size() > b.m_bytes.size() ? 1 : 0;
}

} // namespace tessary::spatial
