#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <array>
#include <functional>

namespace tessary::spatial {

// Spatial index of feature ids by their bounds (longitude/latitude degrees).
// A query answers the ids whose bounds meet the rectangle plus the ids whose
// bounds cannot be filed; callers test the geometry afterwards.
//
// The cells form levels: level 0 has cells of 2 x 2 units, and every further
// level divides a cell into 4 x 4. An id is filed at the finest level where
// its bounds touch at most 2 x 2 cells, so a point goes to the finest level
// and a country to a coarse one. Each cell also counts the filings in it and
// in the cells below it, and a query walks down only through cells that hold
// something and meet the rectangle. So 100,000 features crowded into one
// level-0 cell cost a small box query a handful of cells, not a walk over all
// of them, whatever the data's extent.
//
// Two independent grids: the document files features that stand for rows of an
// attached data source (a source row and no construction) in `secondary` and
// every other feature in `primary`; queries search `secondary` only on request.
// An id is filed in at most one grid.
//
// Bounds too large for the finer levels are filed at level 0; when they would
// cover more than 256 of its cells, or are not usable (NaN, infinite, inverted,
// beyond the 32-bit cell range), they are kept in the grid's `oversize` set and
// returned by every query of that grid, so filing one feature costs at most 256
// cell insertions.
//
// Owned by the document and used on its thread only; there is no lock.
class FeatureGridIndex
{
public:
    // Largest number of cells one id is filed under.
    static constexpr qint64 maxCellsPerId = 256;
    // Levels of cells; the finest has cells of 2 / 4^8 units (about 3 m).
    static constexpr int levelCount = 9;

    using Filter = std::function<bool(const QString &id)>;

    struct Grid
    {
        // Where one id is filed. Level -1 is the oversize set.
        struct Filing
        {
            QRectF bounds;
            qint32 level = -1;
            // Slot of the id in `ids` and `slotBounds`.
            qint32 slot = -1;
        };
        // Id -> its filing.
        QHash<QString, Filing> filings;
        // Ids and bounds by slot; freed slots hold an empty id and are reused.
        QList<QString> ids;
        QList<QRectF> slotBounds;
        QList<qint32> freeSlots;
        // Per level: cell key -> slots filed in the cell. A cell without
        // slots is removed.
        std::array<QHash<qint64, QList<qint32>>, levelCount> cells;
        // Per level: cell key -> filings in the cell and in the cells below
        // it (an id filed under several cells counts once per cell). A cell
        // counting none is removed.
        std::array<QHash<qint64, qint32>, levelCount> reach;
        // Ids whose bounds are too large or unusable for the cells.
        QSet<QString> oversize;

        void clear();
        bool isEmpty() const { return filings.isEmpty(); }
        bool contains(const QString &id) const { return filings.contains(id); }
    };

    Grid primary;
    Grid secondary;

    // Key of the cell (column i, row j): i in the high 32 bits, j as an
    // unsigned 32-bit value in the low ones. Cell (-1, -1) has the key -1.
    static qint64 cellKey(qint32 column, qint32 row);

    // Keys of the cells of `level` a rectangle covers, columns in the outer and
    // rows in the inner loop; column = floor(x / size), row = floor(y / size)
    // with size = 2 / 4^level. Empty when a side is not finite, a cell index
    // leaves the 32-bit range, the rectangle is inverted (right < left or
    // bottom < top), or it covers more than 256 cells.
    static QList<qint64> cellsOf(const QRectF &rect, int level = 0);

    // The level `bounds` are filed at, or -1 for the oversize set.
    static int levelOf(const QRectF &bounds);

    // Files or re-files `id` under `bounds` in `secondary` (flag set) or
    // `primary`; the id is first removed from both grids, so a move or a change
    // of grid leaves no trace.
    void insert(const QString &id, const QRectF &bounds, bool secondaryGrid);

    // Removes `id` from both grids; an id that is not filed is ignored.
    void remove(const QString &id);

    // Ids of `primary` (and of `secondary` when `includeSecondary`) whose
    // bounds meet `rect` (edges included), plus every oversize id. A rectangle
    // covering more than 256 level-0 cells or unusable for the cells returns
    // every id of the searched grids. Ids in `skip` and ids the filter (when
    // given) refuses are left out; each id appears once and reaches the filter
    // at most once.
    QSet<QString> query(const QRectF &rect, const QSet<QString> &skip = {}, const Filter &filter = {},
        bool includeSecondary = false) const;

    // Empties both grids.
    void clear();

    // Names the index's content: every insert, removal and clear takes a new
    // process-wide number and a copy keeps its source's, so two indexes with
    // the same number hold the same filings.
    quint64 contentStamp() const { return stamp; }

private:
    quint64 stamp = 0;
    void restamp();
};

} // namespace tessary::spatial
