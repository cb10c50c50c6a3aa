#include "spatial/geometry/featuregridindex.h"

#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

constexpr double cellScale = 0.5; // cells are 2 units wide and high
constexpr double minCellIndex = double(std::numeric_limits<qint32>::min());
constexpr double maxCellIndex = double(std::numeric_limits<qint32>::max());

void removeFrom(FeatureGridIndex::Grid &grid, const QString &id)
{
    const auto found = grid.idCells.constFind(id);
    if (found != grid.idCells.cend()) {
        const QList<qint64> keys = found.value();
        grid.idCells.erase(found);
        for (const qint64 key : keys) {
            const auto cell = grid.cells.find(key);
            if (cell == grid.cells.end())
                continue;
            cell.value().remove(id);
            if (cell.value().isEmpty())
                grid.cells.erase(cell);
        }
    }
    grid.oversize.remove(id);
}

// Ids refused by the filter are remembered, so that an id filed under many
// of the queried cells reaches the filter once.
void collect(const FeatureGridIndex::Grid &grid, const QList<qint64> &keys, const QSet<QString> &skip,
    const FeatureGridIndex::Filter &filter, QSet<QString> &result, QSet<QString> &refused)
{
    const auto consider = [&](const QString &id) {
        if (result.contains(id) || refused.contains(id) || skip.contains(id))
            return;
        if (filter && !filter(id)) {
            refused.insert(id);
            return;
        }
        result.insert(id);
    };
    for (const QString &id : grid.oversize)
        consider(id);
    if (keys.isEmpty()) {
        // Too large or unusable for the cells: every id of the grid is a
        // candidate, which is cheaper than walking hundreds of cells.
        for (auto it = grid.idCells.cbegin(); it != grid.idCells.cend(); ++it)
            consider(it.key());
        return;
    }
    for (const qint64 key : keys) {
        const auto cell = grid.cells.constFind(key);
        if (cell == grid.cells.cend())
            continue;
        for (const QString &id : cell.value())
            consider(id);
    }
}

} // namespace

void FeatureGridIndex::Grid::clear()
{
    cells.clear();
    idCells.clear();
    oversize.clear();
}

qint64 FeatureGridIndex::cellKey(qint32 column, qint32 row)
{
    return qint64((quint64(quint32(column)) << 32) | quint64(quint32(row)));
}

QList<qint64> FeatureGridIndex::cellsOf(const QRectF &rect)
{
    const double imin = std::floor(rect.left() * cellScale);
    const double imax = std::floor(rect.right() * cellScale);
    const double jmin = std::floor(rect.top() * cellScale);
    const double jmax = std::floor(rect.bottom() * cellScale);
    if (!std::isfinite(imin) || !std::isfinite(imax) || !std::isfinite(jmin) || !std::isfinite(jmax))
        return {};
    // Inverted rectangles are refused before any conversion to integers: with
    // the range check below this keeps all four indices in the 32-bit range.
    if (imax < imin || jmax < jmin)
        return {};
    if (imin < minCellIndex || imax > maxCellIndex || jmin < minCellIndex || jmax > maxCellIndex)
        return {};
    // Each span can reach about 2^32 here, and their product would overflow a
    // 64-bit integer: each span is checked on its own before they are multiplied.
    const qint64 columns = qint64(imax) - qint64(imin) + 1;
    const qint64 rows = qint64(jmax) - qint64(jmin) + 1;
    if (columns > maxCellsPerId || rows > maxCellsPerId || columns * rows > maxCellsPerId)
        return {};

    QList<qint64> keys;
    keys.reserve(columns * rows);
    // 64-bit counters: a span ending at the largest 32-bit index must not wrap.
    for (qint64 i = qint64(imin); i <= qint64(imax); ++i) {
        for (qint64 j = qint64(jmin); j <= qint64(jmax); ++j)
            keys.append(cellKey(qint32(i), qint32(j)));
    }
    return keys;
}

void FeatureGridIndex::insert(const QString &id, const QRectF &bounds, bool secondaryGrid)
{
    remove(id);
    Grid &grid = secondaryGrid ? secondary : primary;
    const QList<qint64> keys = cellsOf(bounds);
    grid.idCells.insert(id, keys);
    if (keys.isEmpty()) {
        grid.oversize.insert(id);
        return;
    }
    for (const qint64 key : keys)
        grid.cells[key].insert(id);
}

void FeatureGridIndex::remove(const QString &id)
{
    removeFrom(primary, id);
    removeFrom(secondary, id);
}

QSet<QString> FeatureGridIndex::query(
    const QRectF &rect, const QSet<QString> &skip, const Filter &filter, bool includeSecondary) const
{
    const QList<qint64> keys = cellsOf(rect);
    QSet<QString> result;
    QSet<QString> refused;
    collect(primary, keys, skip, filter, result, refused);
    if (includeSecondary)
        collect(secondary, keys, skip, filter, result, refused);
    return result;
}

void FeatureGridIndex::clear()
{
    primary.clear();
    secondary.clear();
}

} // namespace tessary::spatial
