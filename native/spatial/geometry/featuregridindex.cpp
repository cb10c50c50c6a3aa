#include "spatial/geometry/featuregridindex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

constexpr double minCellIndex = double(std::numeric_limits<qint32>::min());
constexpr double maxCellIndex = double(std::numeric_limits<qint32>::max());

// Cells per unit at `level`: level 0 cells are 2 units wide and high, each
// further level divides them by 4. Powers of two, so the products below are
// exact and a cell's parent is its index shifted right by 2.
double cellScale(int level)
{
    return std::ldexp(0.5, 2 * level);
}

// The cell indices a rectangle covers at one level.
struct CellRange
{
    qint64 imin = 0, imax = -1, jmin = 0, jmax = -1;
    bool valid = false;
    qint64 columns() const { return imax - imin + 1; }
    qint64 rows() const { return jmax - jmin + 1; }
};

CellRange rangeOf(const QRectF &rect, int level)
{
    const double scale = cellScale(level);
    const double imin = std::floor(rect.left() * scale);
    const double imax = std::floor(rect.right() * scale);
    const double jmin = std::floor(rect.top() * scale);
    const double jmax = std::floor(rect.bottom() * scale);
    CellRange range;
    if (!std::isfinite(imin) || !std::isfinite(imax) || !std::isfinite(jmin) || !std::isfinite(jmax))
        return range;
    // Inverted rectangles are refused before any conversion to integers: with
    // the range check below this keeps all four indices in the 32-bit range.
    if (imax < imin || jmax < jmin)
        return range;
    if (imin < minCellIndex || imax > maxCellIndex || jmin < minCellIndex || jmax > maxCellIndex)
        return range;
    range = { qint64(imin), qint64(imax), qint64(jmin), qint64(jmax), true };
    return range;
}

bool meets(const QRectF &bounds, const QRectF &rect)
{
    return bounds.left() <= rect.right() && bounds.right() >= rect.left() && bounds.top() <= rect.bottom()
        && bounds.bottom() >= rect.top();
}

// Calls `visit(key)` for every cell of the range, columns outer, rows inner.
// 64-bit counters: a span ending at the largest 32-bit index must not wrap.
template <typename Visit> void forEachCell(const CellRange &range, Visit &&visit)
{
    for (qint64 i = range.imin; i <= range.imax; ++i) {
        for (qint64 j = range.jmin; j <= range.jmax; ++j)
            visit(i, j);
    }
}

void addReach(FeatureGridIndex::Grid &grid, int level, qint64 i, qint64 j, qint32 delta)
{
    for (int at = level; at >= 0; --at, i >>= 2, j >>= 2) {
        auto &counts = grid.reach[at];
        const qint64 key = FeatureGridIndex::cellKey(qint32(i), qint32(j));
        qint32 &count = counts[key];
        count += delta;
        if (count <= 0)
            counts.remove(key);
    }
}

CellRange filingRange(const QRectF &bounds, int level)
{
    return level >= 0 ? rangeOf(bounds, level) : CellRange();
}

// Files a slot under the cells of its bounds at `level` (or in the oversize
// set) and counts it in every cell above them.
void fileSlot(FeatureGridIndex::Grid &grid, const QString &id, qint32 slot, const QRectF &bounds, int level)
{
    if (level < 0) {
        grid.oversize.insert(id);
        return;
    }
    forEachCell(filingRange(bounds, level), [&](qint64 i, qint64 j) {
        grid.cells[level][FeatureGridIndex::cellKey(qint32(i), qint32(j))].append(slot);
        addReach(grid, level, i, j, 1);
    });
}

// Undoes fileSlot for a filing.
void unfileSlot(FeatureGridIndex::Grid &grid, const QString &id, const FeatureGridIndex::Grid::Filing &filing)
{
    if (filing.level < 0) {
        grid.oversize.remove(id);
        return;
    }
    auto &cells = grid.cells[filing.level];
    forEachCell(filingRange(filing.bounds, filing.level), [&](qint64 i, qint64 j) {
        const auto cell = cells.find(FeatureGridIndex::cellKey(qint32(i), qint32(j)));
        if (cell != cells.end()) {
            QList<qint32> &filed = cell.value();
            const qsizetype at = filed.indexOf(filing.slot);
            if (at >= 0) {
                filed[at] = filed.last();
                filed.removeLast();
            }
            if (filed.isEmpty())
                cells.erase(cell);
        }
        addReach(grid, filing.level, i, j, -1);
    });
}

void addTo(FeatureGridIndex::Grid &grid, const QString &id, const QRectF &bounds, int level)
{
    qint32 slot;
    if (grid.freeSlots.isEmpty()) {
        slot = qint32(grid.ids.size());
        grid.ids.append(id);
        grid.slotBounds.append(bounds);
    } else {
        slot = grid.freeSlots.takeLast();
        grid.ids[slot] = id;
        grid.slotBounds[slot] = bounds;
    }
    grid.filings.insert(id, { bounds, level, slot });
    fileSlot(grid, id, slot, bounds, level);
}

void removeFrom(FeatureGridIndex::Grid &grid, const QString &id)
{
    const auto found = grid.filings.constFind(id);
    if (found == grid.filings.cend())
        return;
    const FeatureGridIndex::Grid::Filing filing = found.value();
    grid.filings.erase(found);
    unfileSlot(grid, id, filing);
    grid.ids[filing.slot] = QString();
    grid.freeSlots.append(filing.slot);
}

// Ids refused by the filter are remembered, so that an id filed under many
// of the queried cells reaches the filter once.
struct Collector
{
    const QSet<QString> &skip;
    const FeatureGridIndex::Filter &filter;
    QSet<QString> &result;
    QSet<QString> &refused;

    void consider(const QString &id)
    {
        if (result.contains(id) || refused.contains(id) || skip.contains(id))
            return;
        if (filter && !filter(id)) {
            refused.insert(id);
            return;
        }
        result.insert(id);
    }
};

// Walks down from one cell through the cells that hold filings and meet the
// rectangle, whose cell ranges per level are `ranges`.
void visitCell(const FeatureGridIndex::Grid &grid, const QRectF &rect, const std::array<CellRange,
    FeatureGridIndex::levelCount> &ranges, int level, qint64 i, qint64 j, Collector &collector)
{
    if (i < minCellIndex || i > maxCellIndex || j < minCellIndex || j > maxCellIndex)
        return; // nothing is filed beyond the 32-bit cell range
    const qint64 key = FeatureGridIndex::cellKey(qint32(i), qint32(j));
    if (!grid.reach[level].contains(key))
        return;
    const auto cell = grid.cells[level].constFind(key);
    if (cell != grid.cells[level].cend()) {
        for (const qint32 slot : cell.value()) {
            if (meets(grid.slotBounds.at(slot), rect))
                collector.consider(grid.ids.at(slot));
        }
    }
    const int below = level + 1;
    if (below >= FeatureGridIndex::levelCount)
        return;
    const CellRange &range = ranges[below];
    const qint64 imin = std::max(i * 4, range.imin);
    const qint64 imax = std::min(i * 4 + 3, range.imax);
    const qint64 jmin = std::max(j * 4, range.jmin);
    const qint64 jmax = std::min(j * 4 + 3, range.jmax);
    for (qint64 ci = imin; ci <= imax; ++ci) {
        for (qint64 cj = jmin; cj <= jmax; ++cj)
            visitCell(grid, rect, ranges, below, ci, cj, collector);
    }
}

void collect(const FeatureGridIndex::Grid &grid, const QRectF &rect, const CellRange &top,
    const std::array<CellRange, FeatureGridIndex::levelCount> &ranges, Collector &collector)
{
    for (const QString &id : grid.oversize)
        collector.consider(id);
    if (!top.valid) {
        // Too large or unusable for the cells: every id of the grid is a
        // candidate, which is cheaper than walking hundreds of cells.
        for (auto it = grid.filings.cbegin(); it != grid.filings.cend(); ++it)
            collector.consider(it.key());
        return;
    }
    forEachCell(top, [&](qint64 i, qint64 j) { visitCell(grid, rect, ranges, 0, i, j, collector); });
}

} // namespace

void FeatureGridIndex::Grid::clear()
{
    filings.clear();
    ids.clear();
    slotBounds.clear();
    freeSlots.clear();
    for (auto &level : cells)
        level.clear();
    for (auto &level : reach)
        level.clear();
    oversize.clear();
}

qint64 FeatureGridIndex::cellKey(qint32 column, qint32 row)
{
    return qint64((quint64(quint32(column)) << 32) | quint64(quint32(row)));
}

QList<qint64> FeatureGridIndex::cellsOf(const QRectF &rect, int level)
{
    const CellRange range = rangeOf(rect, level);
    if (!range.valid)
        return {};
    // Each span can reach about 2^32 here, and their product would overflow a
    // 64-bit integer: each span is checked on its own before they are multiplied.
    if (range.columns() > maxCellsPerId || range.rows() > maxCellsPerId
        || range.columns() * range.rows() > maxCellsPerId)
        return {};
    QList<qint64> keys;
    keys.reserve(range.columns() * range.rows());
    forEachCell(range, [&keys](qint64 i, qint64 j) { keys.append(cellKey(qint32(i), qint32(j))); });
    return keys;
}

int FeatureGridIndex::levelOf(const QRectF &bounds)
{
    for (int level = levelCount - 1; level > 0; --level) {
        const CellRange range = rangeOf(bounds, level);
        if (range.valid && range.columns() <= 2 && range.rows() <= 2)
            return level;
        if (!range.valid && !(bounds.right() >= bounds.left() && bounds.bottom() >= bounds.top()))
            return -1; // NaN or inverted: no level takes it
    }
    return cellsOf(bounds).isEmpty() ? -1 : 0;
}

void FeatureGridIndex::restamp()
{
    static std::atomic<quint64> counter { 0 };
    stamp = ++counter;
}

void FeatureGridIndex::insert(const QString &id, const QRectF &bounds, bool secondaryGrid)
{
    restamp();
    Grid &grid = secondaryGrid ? secondary : primary;
    const int level = levelOf(bounds);
    // Re-filing under the same cells (a small move, a changed attribute) only
    // updates the stored bounds.
    const auto found = grid.filings.find(id);
    if (found != grid.filings.end()) {
        // Already in this grid (so not in the other): it keeps its slot.
        bool sameCells = found->level == level;
        if (sameCells && level >= 0) {
            const CellRange before = rangeOf(found->bounds, level);
            const CellRange after = rangeOf(bounds, level);
            sameCells = before.imin == after.imin && before.imax == after.imax && before.jmin == after.jmin
                && before.jmax == after.jmax;
        }
        if (!sameCells) {
            unfileSlot(grid, id, found.value());
            fileSlot(grid, id, found->slot, bounds, level);
        }
        found->bounds = bounds;
        found->level = level;
        grid.slotBounds[found->slot] = bounds;
        return;
    }
    remove(id);
    addTo(grid, id, bounds, level);
}

void FeatureGridIndex::remove(const QString &id)
{
    restamp();
    removeFrom(primary, id);
    removeFrom(secondary, id);
}

QSet<QString> FeatureGridIndex::query(
    const QRectF &rect, const QSet<QString> &skip, const Filter &filter, bool includeSecondary) const
{
    CellRange top = rangeOf(rect, 0);
    if (top.valid
        && (top.columns() > maxCellsPerId || top.rows() > maxCellsPerId || top.columns() * top.rows() > maxCellsPerId))
        top.valid = false;
    std::array<CellRange, levelCount> ranges;
    if (top.valid) {
        // Finer levels can leave the 32-bit range where level 0 does not;
        // their indices stay 64-bit here, and no cell is filed beyond it.
        ranges[0] = top;
        for (int level = 1; level < levelCount; ++level) {
            const double scale = cellScale(level);
            ranges[level] = { qint64(std::floor(rect.left() * scale)), qint64(std::floor(rect.right() * scale)),
                qint64(std::floor(rect.top() * scale)), qint64(std::floor(rect.bottom() * scale)), true };
        }
    }
    QSet<QString> result;
    QSet<QString> refused;
    Collector collector { skip, filter, result, refused };
    collect(primary, rect, top, ranges, collector);
    if (includeSecondary)
        collect(secondary, rect, top, ranges, collector);
    return result;
}

void FeatureGridIndex::clear()
{
    restamp();
    primary.clear();
    secondary.clear();
}

} // namespace tessary::spatial
