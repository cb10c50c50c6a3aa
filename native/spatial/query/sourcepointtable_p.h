#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>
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
    bool contains(qint64 id) const { return id >= m_firstId && id - m_firstId < qint64(m_points.size()); }
    QPointF point(qint64 id) const { return m_points[size_t(id - m_firstId)]; }

    // The row's geometry blob, as stored, written into `buffer` (28 bytes).
    static QByteArray blob(const QPointF &point, char *buffer);
    static constexpr int kBlobBytes = 28;

    qint64 bytes() const { return qint64(m_points.size() * sizeof(QPointF)); }

    // The tables kept at most (64 MiB of points; tests lower it).
    static qint64 budgetBytes();
    static void setBudgetBytes(qint64 bytes);

private:
    qint64 m_firstId = 1;
    std::vector<QPointF> m_points;

    static std::shared_ptr<const SourcePointTable> read(sqlite3 *db, const SourceTaskControl *control);
};

} // namespace tessary::spatial
