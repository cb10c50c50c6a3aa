#pragma once

#include <QByteArray>
#include <QList>
#include <functional>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;

// A scan over every row of a cache file split into ranges of row ids, each
// read on a connection and a thread of its own. A sort or a condition over a
// million rows is bound by reading and decoding the rows one after another;
// ranges read side by side finish in a fraction of the time, and a sort keeps
// only the first rows of each range for the page, merged afterwards.
namespace tessary::spatial {

constexpr int kMaxRowRanges = 4;

struct RowRange
{
    qint64 first = 0;
    qint64 last = -1;
};

// The ranges for the rows with ids from `first` to `last`: one for a small
// table, else as many as there are cores to spare (at most four), each of at
// least the minimum number of rows.
QList<RowRange> splitRowRange(qint64 first, qint64 last);

// The fewest rows a range holds (40,000; tests lower it to split small tables).
qint64 minimumRowsPerRange();
void setMinimumRowsPerRange(qint64 rows);

// Runs scan(range, index) for every range, the first on the calling thread
// and the others on threads of their own, and waits for all; then rethrows
// the first failure in range order.
void scanRowRanges(const QList<RowRange> &ranges, const std::function<void(const RowRange &, qsizetype)> &scan);

// One value of a result column, kept after the statement moves on (its
// storage class and bytes), and ordered as SQLite orders values.
class SqlValueCopy
{
public:
    static SqlValueCopy fromColumn(sqlite3_stmt *statement, int column);
    // The same value read in place: its bytes stay the statement's and are
    // valid only until the statement moves on, or until detach() copies them.
    static SqlValueCopy viewColumn(sqlite3_stmt *statement, int column);
    void detach();

    static SqlValueCopy integer(qint64 value);
    // A NaN becomes NULL, as SQLite stores it.
    static SqlValueCopy real(double value);
    // A text as UTF-8 bytes, read in place as viewColumn() reads them.
    static SqlValueCopy textView(const char *utf8, qsizetype bytes);
    // Answers the value from an SQL function.
    void setResult(sqlite3_context *context) const;
    // Below, equal to or above 0 as `a` sorts before, with or after `b` in
    // SQLite's ORDER BY under the BINARY collation: NULL, then numbers by
    // value (integers against reals exactly), then texts and blobs by their
    // bytes.
    static int compare(const SqlValueCopy &a, const SqlValueCopy &b);

private:
    int m_type = 0;
    qint64 m_integer = 0;
    double m_real = 0;
    QByteArray m_bytes;
};

} // namespace tessary::spatial
