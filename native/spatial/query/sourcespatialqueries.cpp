#include "spatial/query/sourcespatialqueries.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcepointtable_p.h"
#include "spatial/query/sourcerowvalues.h"

#include <QPair>
#include <QSet>
#include <algorithm>
#include <array>
#include <memory>
#include <sqlite3.h>
#include <exception>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr int kLabelColumns = 12;
constexpr int kLabelRows = 8;
constexpr int kLabelCellIds = 32;
constexpr qint64 kLabelMaxVertices = 20000;
constexpr int kSampleGrid = 16;
constexpr int kSampleCellIds = 16;
constexpr int kFullDrawRows = 4096;
constexpr qint64 kMaxDrawVertices = 262144;
constexpr qint64 kSampleTableRows = 262144;

const QString kOverlap = QStringLiteral("b.minx<=?1 AND b.maxx>=?2 AND b.miny<=?3 AND b.maxy>=?4");
const QString kExactOverlap = QStringLiteral("f.minx<=?1 AND f.maxx>=?2 AND f.miny<=?3 AND f.maxy>=?4");

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

SpatialNode cacheRowNode(const SpatialSource &source, qint64 id, const QString &name, const QByteArray &attrs)
{
    SpatialNode node;
    node.kind = SpatialNode::Feature;
    node.geometryType = source.type;
    node.sourceRow = id;
    node.name = name;
    node.attributes = decodeAttributeBlob(attrs);
    return node;
}

SourceGeometry decodeGeometry(const QByteArray &blob)
{
    SourceGeometry geometry;
    if (!decodeSourceGeometry(blob, geometry))
        fail("invalid_source_geometry");
    return geometry;
}

// Whether an edited node's box in world coordinates meets the rectangle;
// touching edges count.
bool editedBoxMeets(const SpatialNode &node, const QRectF &rect)
{
    const QRectF box = degreesToWorldBox(node.bounds);
    return !(box.right() < rect.left() || box.left() > rect.right() || box.bottom() < rect.top()
        || box.top() > rect.bottom());
}

bool editedGeometryOwn(const SpatialNode &node)
{
    return node.geometry || node.sourceGeometry;
}

qint64 editedRowCount(const SpatialSource &source, const SourceEdits &edits)
{
    return source.count + edits.addedCount() - edits.removed.size();
}

// Hands each row of a statement whose columns are id, geom, minx, maxx, miny
// and maxy to the visitor, until it asks to stop.
void visitBoxRows(
    sqlite3_stmt *rows, const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor)
{
    while (stepStatement(rows)) {
        throwIfCanceled(control);
        const QRectF box(QPointF(columnDouble(rows, 2), columnDouble(rows, 4)),
            QPointF(columnDouble(rows, 3), columnDouble(rows, 5)));
        // The blob stays SQLite's until the next step: no copy per row.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(rows, 1));
        const QByteArray blob = QByteArray::fromRawData(bytes, sqlite3_column_bytes(rows, 1));
        if (!visitor(columnInt64(rows, 0), blob, box))
            return;
    }
}

// Hands a row of a point table to a row visitor: its blob and box as the
// features table holds them.
bool visitTableRow(const SourceRowBoxVisitor &visitor, qint64 id, const QPointF &point)
{
    char buffer[SourcePointTable::kBlobBytes];
    return visitor(id, SourcePointTable::blob(point, buffer), QRectF(point, point));
}

// The rows of a point source in `rect` drawn from its point table, in the
// order and with the bytes the join of the search tree and the features
// table gives: the ids as the tree hands them out, each row kept when its
// exact box (its point) meets the rectangle. A table already read answers
// without the tree; otherwise the tree names the rows, and the table is read
// when they are many. False, having visited nothing, where the source has no
// table and the rectangle holds too few rows to read one.
bool visitTablePoints(const SpatialSource &source, sqlite3 *db, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor)
{
    if (!SourcePointTable::eligible(source))
        return false;
    std::vector<qint64> ids;
    {
        SqliteStatement search = prepareStatement(db, QStringLiteral("SELECT b.id FROM bounds b WHERE %1").arg(kOverlap));
        bindRect(search.get(), rect);
        while (stepStatement(search.get()))
            ids.push_back(sqlite3_column_int64(search.get(), 0));
    }
    throwIfCanceled(control);
    const std::shared_ptr<const SourcePointTable> table
        = SourcePointTable::forSource(source, db, control.get(), ids.size() > size_t(kFullDrawRows));
    if (!table)
        return false;
    for (const qint64 id : ids) {
        if (!table->contains(id))
            return false;
    }
    for (const qint64 id : ids) {
        throwIfCanceled(control);
        const QPointF point = table->point(id);
        if (point.x() <= rect.right() && point.x() >= rect.left() && point.y() <= rect.bottom()
            && point.y() >= rect.top() && !visitTableRow(visitor, id, point))
            break;
    }
    return true;
}

// The spread sample of a rectangle: a 16 × 16 grid of cells, each of 4 × 4
// sub-cells. The search tree hands out a cell's rows leaf by leaf, and its
// leaves are thin strips: the first 16 rows of a cell lay in one strip, and
// a sample of a dense layer fell in bands. Here every entry of the tree is
// sorted into the sub-cell of its box's centre as the tree search meets it:
// the first entry of each sub-cell is kept, and up to 16 more of its cell
// fill in where a cell has fewer than 16 sub-cells with rows. The search
// passes over every branch whose sub-cells are all settled, and hands no
// row to SQL at all: the callback keeps what it needs.
struct SpreadSample
{
    static constexpr int kSub = 4;
    static constexpr int kSide = kSampleGrid * kSub;

    QRectF rect;
    std::array<qint64, kSide * kSide> firsts;
    std::array<std::array<qint64, kSampleCellIds>, kSampleGrid * kSampleGrid> others;
    std::array<int, kSampleGrid * kSampleGrid> otherCounts;
    const SourceTaskControl *control = nullptr;

    explicit SpreadSample(const QRectF &r)
        : rect(r)
    {
        firsts.fill(-1);
        otherCounts.fill(0);
    }

    int subIndex(double value, double origin, double extent) const
    {
        return std::clamp(int(std::floor((value - origin) * kSide / extent)), 0, kSide - 1);
    }

    static int cellOf(int sx, int sy) { return sx / kSub + kSampleGrid * (sy / kSub); }

    bool open(int sx, int sy) const
    {
        return firsts[sx + kSide * sy] < 0 || otherCounts[cellOf(sx, sy)] < kSampleCellIds;
    }

    static int visit(sqlite3_rtree_query_info *info)
    {
        auto *self = static_cast<SpreadSample *>(info->pContext);
        if (self->control && self->control->canceled.load())
            return SQLITE_INTERRUPT;
        const sqlite3_rtree_dbl *c = info->aCoord;
        const QRectF &r = self->rect;
        info->eWithin = NOT_WITHIN;
        info->rScore = 0;
        if (c[0] > r.right() || c[1] < r.left() || c[2] > r.bottom() || c[3] < r.top())
            return SQLITE_OK;
        if (info->iLevel > 0) {
            const int x0 = self->subIndex(c[0], r.left(), r.width());
            const int x1 = self->subIndex(c[1], r.left(), r.width());
            const int y0 = self->subIndex(c[2], r.top(), r.height());
            const int y1 = self->subIndex(c[3], r.top(), r.height());
            for (int sy = y0; sy <= y1; ++sy) {
                for (int sx = x0; sx <= x1; ++sx) {
                    if (self->open(sx, sy)) {
                        info->eWithin = PARTLY_WITHIN;
                        return SQLITE_OK;
                    }
                }
            }
            return SQLITE_OK;
        }
        const int sx = self->subIndex((c[0] + c[1]) / 2, r.left(), r.width());
        const int sy = self->subIndex((c[2] + c[3]) / 2, r.top(), r.height());
        qint64 &first = self->firsts[sx + kSide * sy];
        const int cell = cellOf(sx, sy);
        if (first < 0)
            first = info->iRowid;
        else if (self->otherCounts[cell] < kSampleCellIds)
            self->others[cell][self->otherCounts[cell]++] = info->iRowid;
        return SQLITE_OK;
    }

    // The ids of cell `cell`, at most 16: the first rows of its sub-cells in
    // an order that spreads any prefix over the whole cell (quadrants
    // first, then their quarters), then its other rows as met.
    QList<qint64> cellIds(int cell) const
    {
        static constexpr int kOrder[kSub * kSub][2] = { { 0, 0 }, { 2, 2 }, { 2, 0 }, { 0, 2 }, { 1, 1 }, { 3, 3 },
            { 3, 1 }, { 1, 3 }, { 1, 0 }, { 3, 2 }, { 3, 0 }, { 1, 2 }, { 0, 1 }, { 2, 3 }, { 2, 1 }, { 0, 3 } };
        const int cx = (cell % kSampleGrid) * kSub;
        const int cy = (cell / kSampleGrid) * kSub;
        QList<qint64> ids;
        for (const auto &sub : kOrder) {
            const qint64 id = firsts[(cx + sub[0]) + kSide * (cy + sub[1])];
            if (id >= 0)
                ids.append(id);
        }
        for (int i = 0; i < otherCounts[cell] && ids.size() < kSampleCellIds; ++i)
            ids.append(others[cell][i]);
        return ids;
    }
};

// The sampled rows of `rect` in the order they are drawn: depth by depth,
// the cells in a fixed permutation.
QList<qint64> spreadSampleIds(sqlite3 *db, const QRectF &rect, const std::shared_ptr<SourceTaskControl> &control)
{
    auto sample = std::make_unique<SpreadSample>(rect);
    sample->control = control.get();
    if (sqlite3_rtree_query_callback(db, "tessary_spread", &SpreadSample::visit, sample.get(), nullptr) != SQLITE_OK)
        fail("sqlite_rtree_unavailable");
    SqliteStatement search
        = prepareStatement(db, QStringLiteral("SELECT id FROM bounds WHERE id MATCH tessary_spread(0)"));
    while (stepStatement(search.get())) {
    }
    search.reset();
    throwIfCanceled(control);

    constexpr int cellCount = kSampleGrid * kSampleGrid;
    QList<QList<qint64>> cells(cellCount);
    for (int cell = 0; cell < cellCount; ++cell)
        cells[cell] = sample->cellIds(cell);
    QList<qint64> ids;
    for (int depth = 0; depth < kSampleCellIds; ++depth) {
        for (int j = 0; j < cellCount; ++j) {
            // 137 and 256 are coprime: a permutation of the cells.
            const QList<qint64> &cell = cells.at((j * 137) % cellCount);
            if (cell.size() > depth)
                ids.append(cell.at(depth));
        }
    }
    return ids;
}

template <typename Body> bool guarded(QString &error, Body &&body)
{
    try {
        body();
        return true;
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

} // namespace

bool visitSourceFeatures(const SpatialSource &source, const SourceEdits &edits, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceFeatureVisitor &visitor, QString &error)
{
    return guarded(error, [&] {
        throwIfCanceled(control);
        if (rect.isEmpty())
            return;
        SqliteDatabase db = openSourceDatabase(source);
        installCancelHandler(db.get(), control.get(), 1000);
        SqliteStatement rows = prepareStatement(db.get(),
            QStringLiteral("SELECT f.id,f.name,f.attrs,f.geom FROM bounds b JOIN features f ON f.id=b.id "
                           "WHERE %1 AND %2")
                .arg(kOverlap, kExactOverlap));
        bindRect(rows.get(), rect);
        while (stepStatement(rows.get())) {
            throwIfCanceled(control);
            const qint64 id = columnInt64(rows.get(), 0);
            if (edits.removed.contains(id) || edits.changes.contains(id))
                continue;
            SpatialNode node = cacheRowNode(source, id, columnText(rows.get(), 1), columnBlob(rows.get(), 2));
            if (!visitor(std::move(node), decodeGeometry(columnBlob(rows.get(), 3))))
                return;
        }
        rows.reset();

        SqliteStatement stored = prepareStatement(db.get(), QStringLiteral("SELECT geom FROM features WHERE id=?"));
        for (auto it = edits.changes.cbegin(); it != edits.changes.cend(); ++it) {
            throwIfCanceled(control);
            const SpatialNode &node = it.value();
            if (!node.visible || edits.removed.contains(it.key()) || !editedBoxMeets(node, rect))
                continue;
            SourceGeometry geometry;
            if (editedGeometryOwn(node)) {
                geometry = nodeGeometry(node, true);
            } else {
                // An edit of the attributes only: the geometry stays the stored one.
                bindInt64(stored.get(), 1, it.key());
                const bool found = stepStatement(stored.get());
                if (found)
                    geometry = decodeGeometry(columnBlob(stored.get(), 0));
                resetStatement(stored.get());
                if (!found)
                    continue;
            }
            if (!visitor(node, std::move(geometry)))
                return;
        }
    });
}

bool visitSourceBounds(const SpatialSource &source, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor, QString &error)
{
    return guarded(error, [&] {
        SqliteDatabase db = openSourceDatabase(source);
        SqliteStatement rows = prepareStatement(db.get(),
            QStringLiteral("SELECT f.id,f.geom,f.minx,f.maxx,f.miny,f.maxy FROM bounds b JOIN features f ON "
                           "f.id=b.id WHERE b.minx<=? AND b.maxx>=? AND b.miny<=? AND b.maxy>=?"));
        bindRect(rows.get(), rect);
        visitBoxRows(rows.get(), control, visitor);
    });
}

bool collectLabelCandidates(const SpatialSource &source, const SourceEdits &edits, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, int limit, const SourceFeatureVisitor &visitor, QString &error)
{
    return guarded(error, [&] {
        if (limit < 1 || rect.isEmpty())
            return;
        SqliteDatabase db = openSourceDatabase(source);
        installCancelHandler(db.get(), control.get(), 1000);
        SqliteStatement cellRows = prepareStatement(db.get(),
            QStringLiteral("SELECT f.id FROM bounds b JOIN features f ON f.id=b.id WHERE b.minx<=? AND "
                           "b.maxx>=? AND b.miny<=? AND b.maxy>=? AND f.vertices<=20000 LIMIT 32"));

        constexpr int cellCount = kLabelColumns * kLabelRows;
        QList<QList<qint64>> cells(cellCount);
        const auto append = [&](int cell, qint64 id) {
            if (cells[cell].size() < kLabelCellIds)
                cells[cell].append(id);
        };

        for (auto it = edits.changes.cbegin(); it != edits.changes.cend(); ++it) {
            throwIfCanceled(control);
            const SpatialNode &node = it.value();
            if (!node.visible || edits.removed.contains(it.key()) || !editedBoxMeets(node, rect))
                continue;
            const QPointF centre = degreesToWorldBox(node.bounds).center();
            const double x = std::clamp(centre.x(), rect.left(), rect.right());
            const double y = std::clamp(centre.y(), rect.top(), rect.bottom());
            const int c = std::clamp(int((x - rect.x()) * kLabelColumns / rect.width()), 0, kLabelColumns - 1);
            const int r = std::clamp(int((y - rect.y()) * kLabelRows / rect.height()), 0, kLabelRows - 1);
            append(c + kLabelColumns * r, it.key());
        }

        for (int r = 0; r < kLabelRows; ++r) {
            for (int c = 0; c < kLabelColumns; ++c) {
                throwIfCanceled(control);
                const QRectF cell(rect.x() + rect.width() * c / kLabelColumns, rect.y() + rect.height() * r * 0.125,
                    rect.width() / kLabelColumns, rect.height() * 0.125);
                bindRect(cellRows.get(), cell);
                while (stepStatement(cellRows.get())) {
                    throwIfCanceled(control);
                    const qint64 id = columnInt64(cellRows.get(), 0);
                    if (edits.removed.contains(id) || edits.changes.contains(id))
                        continue;
                    append(c + kLabelColumns * r, id);
                }
                resetStatement(cellRows.get());
            }
        }

        SqliteStatement row = prepareStatement(
            db.get(), QStringLiteral("SELECT name,attrs,geom FROM features WHERE id=? AND vertices<=20000"));
        QSet<qint64> taken;
        for (int depth = 0; depth < kLabelCellIds; ++depth) {
            for (int k = 0; k < cellCount; ++k) {
                throwIfCanceled(control);
                // 37 and 96 are coprime: every depth visits each cell once,
                // scattered over the grid.
                const QList<qint64> &cell = cells.at((k * 37) % cellCount);
                if (cell.size() <= depth)
                    continue;
                const qint64 id = cell.at(depth);
                if (taken.contains(id))
                    continue;
                taken.insert(id);

                const auto change = edits.changes.constFind(id);
                const bool edited = change != edits.changes.cend();
                SpatialNode node = edited ? *change : SpatialNode();
                SourceGeometry geometry;
                if (node.sourceGeometry || node.geometry) {
                    const qint64 vertices
                        = node.sourceGeometry ? node.sourceGeometry->pointCount() : qint64(node.geometry->size());
                    if (vertices > kLabelMaxVertices)
                        continue;
                    geometry = nodeGeometry(node, true);
                } else {
                    bindInt64(row.get(), 1, id);
                    const bool found = stepStatement(row.get());
                    if (found) {
                        if (!edited)
                            node = cacheRowNode(source, id, columnText(row.get(), 0), columnBlob(row.get(), 1));
                        geometry = decodeGeometry(columnBlob(row.get(), 2));
                    }
                    resetStatement(row.get());
                    if (!found)
                        continue;
                }
                if (!visitor(std::move(node), std::move(geometry)) || taken.size() >= limit)
                    return;
            }
        }
    });
}

bool containsSourceRow(const SpatialSource &source, const SourceEdits &edits, qint64 row)
{
    return row < editedRowCount(source, edits);
}

bool sampleSourceOverview(const SpatialSource &source, const QRectF &rect,
    const std::shared_ptr<SourceTaskControl> &control, const SourceRowBoxVisitor &visitor, bool &sampled,
    QString &error, const SourceEdits &edits, qint64 threshold)
{
    sampled = false;
    const bool ok = guarded(error, [&] {
        throwIfCanceled(control);
        const bool full = editedRowCount(source, edits) <= threshold;
        // A point source whose table is read draws every row without the
        // file: the table holds the rows in the search tree's order.
        std::shared_ptr<const SourcePointTable> table
            = SourcePointTable::forSource(source, nullptr, control.get(), false);
        if (full && table) {
            table->visitInTreeOrder(rect, control.get(),
                [&](qint64 id, const QPointF &point) { return visitTableRow(visitor, id, point); });
            return;
        }
        SqliteDatabase db = openSourceDatabase(source);
        installCancelHandler(db.get(), control.get(), 1000);
        // A tile reads its rows in the search tree's order, scattered over
        // the table, each page about once: a page cache of 64 pages reuses
        // buffers that stay in the processor's cache, where the default
        // 8 MiB spreads the copies over fresh memory (a third of a tile's
        // time on the million points).
        execSql(db.get(), QStringLiteral("PRAGMA cache_size=64;"));
        // A sample runs some 4,000 short statements; each would take and
        // drop the file's read lock and look for a journal. A cache file is
        // never written once published, so one read transaction holds for
        // all of them, and its pages are read in place from a mapping: with
        // the small page cache above, a dense tile copied the same pages in
        // again and again (a third of a tile of 50,000 points). A project
        // file keeps its statements short: its writers must not wait for a
        // tile.
        if (source.projectTable.isEmpty())
            execSql(db.get(), QStringLiteral("PRAGMA mmap_size=4294967296; BEGIN;"));

        if (full) {
            if (visitTablePoints(source, db.get(), rect, control, visitor))
                return;
            SqliteStatement rows = prepareStatement(db.get(),
                QStringLiteral("SELECT f.id,f.geom,f.minx,f.maxx,f.miny,f.maxy FROM bounds b JOIN features "
                               "f ON f.id=b.id WHERE %1 AND %2")
                    .arg(kOverlap, kExactOverlap));
            bindRect(rows.get(), rect);
            visitBoxRows(rows.get(), control, visitor);
            return;
        }

        // A point source that has its table answers from it, with the same
        // rows, boxes and bytes as the features table.
        QList<qint64> ids;
        qint64 vertexSum = 0;
        if (table) {
            table->visitInTreeOrder(rect, control.get(), [&](qint64 id, const QPointF &) {
                ids.append(id);
                return ids.size() <= kFullDrawRows;
            });
            vertexSum = ids.size();
        }
        if (!table) {
            const QString counting = QStringLiteral("SELECT f.id,f.vertices FROM bounds b JOIN features f ON "
                                                    "f.id=b.id WHERE %1 AND %2 LIMIT %3")
                                         .arg(kOverlap, kExactOverlap);
            SqliteStatement rows = prepareStatement(db.get(), counting.arg(kFullDrawRows + 1));
            bindRect(rows.get(), rect);
            while (stepStatement(rows.get())) {
                throwIfCanceled(control);
                ids.append(columnInt64(rows.get(), 0));
                vertexSum += columnInt64(rows.get(), 1);
                if (ids.size() > kFullDrawRows || vertexSum > kMaxDrawVertices)
                    break;
            }
        }
        sampled = ids.size() > kFullDrawRows || vertexSum > kMaxDrawVertices;

        // A sample reads a few thousand rows by id. The points of a source
        // of up to 262,144 rows (4 MiB, read in some 30 ms) answer them
        // faster over the tiles of a view; those of a larger source would
        // cost more to read than they save (600 ms on the million points).
        if (sampled) {
            ids = spreadSampleIds(db.get(), rect, control);
            if (!table && source.count <= kSampleTableRows)
                table = SourcePointTable::forSource(source, db.get(), control.get(), true);
        }

        SqliteStatement row = prepareStatement(
            db.get(), QStringLiteral("SELECT geom,minx,maxx,miny,maxy,vertices FROM features WHERE id=?"));
        char pointBlob[SourcePointTable::kBlobBytes];
        // A sample is taken in one pass, in the order drawn: a row must meet
        // the rectangle by its exact bounds, and after the first one taken,
        // a row that would lift the vertices over the budget is passed over.
        QSet<qint64> taken;
        vertexSum = 0;
        bool anyTaken = false;
        for (const qint64 id : std::as_const(ids)) {
            throwIfCanceled(control);
            if (sampled && taken.contains(id))
                continue;
            QRectF box;
            QByteArray blob;
            qint64 vertices = 1;
            const bool inTable = table && table->contains(id);
            if (inTable) {
                const QPointF point = table->point(id);
                box = QRectF(point, point);
                blob = SourcePointTable::blob(point, pointBlob);
            } else {
                bindInt64(row.get(), 1, id);
                if (!stepStatement(row.get())) {
                    resetStatement(row.get());
                    continue;
                }
                box = QRectF(QPointF(columnDouble(row.get(), 1), columnDouble(row.get(), 3)),
                    QPointF(columnDouble(row.get(), 2), columnDouble(row.get(), 4)));
                vertices = columnInt64(row.get(), 5);
                blob = columnBlob(row.get(), 0);
            }
            bool draw = true;
            if (sampled) {
                taken.insert(id);
                draw = box.left() <= rect.right() && box.right() >= rect.left() && box.top() <= rect.bottom()
                    && box.bottom() >= rect.top() && !(anyTaken && vertexSum + vertices > kMaxDrawVertices);
                if (draw) {
                    anyTaken = true;
                    vertexSum += vertices;
                }
            }
            const bool more = !draw || visitor(id, blob, box);
            if (!inTable)
                resetStatement(row.get());
            if (!more)
                return;
        }
    });
    if (!ok && control && control->isCanceled())
        error = QStringLiteral("canceled");
    return ok;
}

} // namespace tessary::spatial
