#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>

namespace tessary::spatial {

// Spatial index of feature ids by their bounds (longitude/latitude degrees),
// filed in cells of 2 x 2 units. A query answers candidates, not exact hits:
// callers test the geometry afterwards.
//
// Two independent grids: the document files features that stand for rows of an
// attached data source (a source row and no construction) in `secondary` and
// every other feature in `primary`; queries search `secondary` only on request.
// An id is filed in at most one grid.
//
// Bounds that would cover more than 256 cells, or that are not usable (NaN,
// infinite, beyond the 32-bit cell range), are kept in the grid's `oversize`
// set and returned by every query of that grid, so filing one feature costs at
// most 256 cell insertions.
//
// Owned by the document and used on its thread only; there is no lock.
class FeatureGridIndex
{
public:
    // Largest number of cells one id is filed under.
    static constexpr qint64 maxCellsPerId = 256;

    using Filter = std::function<bool(const QString &id)>;

    struct Grid
    {
        // Cell key -> ids whose bounds touch the cell. A cell without ids is
        // removed.
        QHash<qint64, QSet<QString>> cells;
        // Id -> its cell keys, in the order of cellsOf; empty for an oversize id.
        QHash<QString, QList<qint64>> idCells;
        // Ids whose bounds are too large or unusable for the cells.
        QSet<QString> oversize;

        void clear();
        bool isEmpty() const { return idCells.isEmpty(); }
    };

    Grid primary;
    Grid secondary;

    // Key of the cell (column i, row j): i in the high 32 bits, j as an
    // unsigned 32-bit value in the low ones. Cell (-1, -1) has the key -1.
    static qint64 cellKey(qint32 column, qint32 row);

    // Keys of the cells a rectangle covers, columns in the outer and rows in the
    // inner loop; column = floor(x / 2), row = floor(y / 2). Empty when a side is
    // not finite, a cell index leaves the 32-bit range, the rectangle is inverted
    // (right < left or bottom < top), or it covers more than 256 cells.
    static QList<qint64> cellsOf(const QRectF &rect);

    // Files or re-files `id` under `bounds` in `secondary` (flag set) or
    // `primary`; the id is first removed from both grids, so a move or a change
    // of grid leaves no trace.
    void insert(const QString &id, const QRectF &bounds, bool secondaryGrid);

    // Removes `id` from both grids; an id that is not filed is ignored.
    void remove(const QString &id);

    // Ids of `primary` (and of `secondary` when `includeSecondary`) whose cells
    // meet `rect`, plus every oversize id. A rectangle too large or unusable for
    // the cells returns every id of the searched grids. Ids in `skip` and ids
    // the filter (when given) refuses are left out; each id appears once.
    QSet<QString> query(const QRectF &rect, const QSet<QString> &skip = {}, const Filter &filter = {},
        bool includeSecondary = false) const;

    // Empties both grids.
    void clear();
};

} // namespace tessary::spatial
