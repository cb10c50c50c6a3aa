#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <memory>
#include <vector>

struct sqlite3;

// The points of a single-point source in memory, by row id, for the tiles
// that draw many of its rows. A dense tile of a point source spent three
// quarters of its time looking its rows up one by one in the features table
// after the search tree had named them (68,000 rows of the GeoNames places
// in one world tile); the search tree alone answers in a tenth of that. The
// table is read once per source in one pass over the features table, by the
// first tile that draws every row of a rectangle holding more than 4,096
// rows or samples a source of at most 262,144 rows, and kept for the
// process up to a byte budget, the least recently used going first.
//
// Only cache files qualify: they never change once published. A table
// exists only where every row is one point whose stored box is that point,
// so that a row's geometry blob and box follow from its point bit for bit.
//
// The rows are kept in the order a full walk of the search tree hands them
// out. SQLite's R*Tree searches depth first, its cells in stored order, so
// the rows of any rectangle come in that same order, less those outside: a
// tile that draws every row of its rectangle scans the table instead of
// asking the tree (the tree's search was a third of such a tile's time, and
// more of a dense one), and draws in the same order. Runs of 64 rows keep
// their bounding box, so a tile passes over the runs away from it.
// Thread-safe: tables are immutable once built, and one builder per source
// runs while the others wait for it.
namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;

class SourcePointTable
{
public:
    // Whether the source could have a table at all (a cache file of single points).
    static bool eligible(const SpatialSource &source);

    // The source's table, built now over `db` (a connection to the source's
    // file) when `build` is set and there is none yet; null when there is
    // none or the source's rows do not qualify. Throws "canceled".
    static std::shared_ptr<const SourcePointTable> forSource(
        const SpatialSource &source, sqlite3 *db, const SourceTaskControl *control, bool build);

    // Whether row `id` is in the table.
    bool contains(qint64 id) const { return id >= m_firstId && id - m_firstId < qint64(m_treeIndex.size()); }
    QPointF point(qint64 id) const { return m_rows[m_treeIndex[size_t(id - m_firstId)]].point; }

    // Hands each row whose point lies in `rect` (edges included) to
    // `visit(id, point)` in the search tree's order, until it answers false.
    // Throws "canceled".
    template <typename Visit>
    void visitInTreeOrder(const QRectF &rect, const SourceTaskControl *control, Visit &&visit) const;

    // The row's geometry blob, as stored, written into `buffer` (28 bytes).
    static QByteArray blob(const QPointF &point, char *buffer);
    static constexpr int kBlobBytes = 28;

    qint64 bytes() const
    {
        return qint64(m_rows.size() * sizeof(Row) + m_treeIndex.size() * sizeof(quint32) + m_runs.size() * sizeof(Run));
    }

    // The tables kept at most (64 MiB of points; tests lower it).
    static qint64 budgetBytes();
    static void setBudgetBytes(qint64 bytes);

private:
    struct Row
    {
        QPointF point;
        qint64 id;
    };
    // The box of a run of kRunRows rows; `mixed` when a coordinate of the
    // run is not a number, whose box says nothing.
    struct Run
    {
        double left, right, top, bottom;
        bool mixed;
    };
    static constexpr size_t kRunRows = 64;

    qint64 m_firstId = 1;
    std::vector<Row> m_rows; // in the search tree's order
    std::vector<quint32> m_treeIndex; // by id − m_firstId: the row's place in m_rows
    std::vector<Run> m_runs;

    static void checkCanceled(const SourceTaskControl *control);
    static std::shared_ptr<const SourcePointTable> read(sqlite3 *db, const SourceTaskControl *control);
};

template <typename Visit>
void SourcePointTable::visitInTreeOrder(const QRectF &rect, const SourceTaskControl *control, Visit &&visit) const
{
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    size_t sinceCheck = 0;
    for (size_t r = 0; r < m_runs.size(); ++r) {
        const Run &run = m_runs[r];
        if (!run.mixed && (run.left > right || run.right < left || run.top > bottom || run.bottom < top))
            continue;
        const bool inside
            = !run.mixed && run.left >= left && run.right <= right && run.top >= top && run.bottom <= bottom;
        const size_t end = std::min(m_rows.size(), (r + 1) * kRunRows);
        for (size_t i = r * kRunRows; i < end; ++i) {
            const Row &row = m_rows[i];
            if (!inside
                && !(
                    row.point.x() <= right && row.point.x() >= left && row.point.y() <= bottom && row.point.y() >= top))
                continue;
            if (++sinceCheck == 1024) {
                sinceCheck = 0;
                checkCanceled(control);
            }
            if (!visit(row.id, row.point))
                return;
        }
    }
}

} // namespace tessary::spatial
