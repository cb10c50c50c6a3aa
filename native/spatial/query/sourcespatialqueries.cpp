#include "spatial/query/sourcespatialqueries.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcerowvalues.h"

#include <QPair>
#include <QSet>
#include <algorithm>
#include <sqlite3.h>
#include <exception>
#include <stdexcept>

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

        if (editedRowCount(source, edits) <= threshold) {
            SqliteStatement rows = prepareStatement(db.get(),
                QStringLiteral("SELECT f.id,f.geom,f.minx,f.maxx,f.miny,f.maxy FROM bounds b JOIN features "
                               "f ON f.id=b.id WHERE %1 AND %2")
                    .arg(kOverlap, kExactOverlap));
            bindRect(rows.get(), rect);
            visitBoxRows(rows.get(), control, visitor);
            return;
        }

        const QString counting = QStringLiteral("SELECT f.id,f.vertices FROM bounds b JOIN features f ON f.id=b.id "
                                                "WHERE %1 AND %2 LIMIT %3")
                                     .arg(kOverlap, kExactOverlap);
        QList<qint64> ids;
        qint64 vertexSum = 0;
        {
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

        if (sampled) {
            ids.clear();
            vertexSum = 0;
            constexpr int cellCount = kSampleGrid * kSampleGrid;
            QList<QList<QPair<qint64, qint64>>> cells(cellCount);
            SqliteStatement rows = prepareStatement(db.get(), counting.arg(kSampleCellIds));
            const double step = 0.0625;
            for (int r = 0; r < kSampleGrid; ++r) {
                for (int c = 0; c < kSampleGrid; ++c) {
                    throwIfCanceled(control);
                    const QRectF cell(rect.x() + rect.width() * c * step, rect.y() + rect.height() * r * step,
                        rect.width() * step, rect.height() * step);
                    bindRect(rows.get(), cell);
                    QList<QPair<qint64, qint64>> &pairs = cells[c + kSampleGrid * r];
                    while (stepStatement(rows.get()) && pairs.size() < kSampleCellIds)
                        pairs.append({ columnInt64(rows.get(), 0), columnInt64(rows.get(), 1) });
                    resetStatement(rows.get());
                }
            }
            QSet<qint64> taken;
            for (int depth = 0; depth < kSampleCellIds; ++depth) {
                for (int j = 0; j < cellCount; ++j) {
                    // 137 and 256 are coprime: a permutation of the cells.
                    const QList<QPair<qint64, qint64>> &pairs = cells.at((j * 137) % cellCount);
                    if (pairs.size() <= depth)
                        continue;
                    const auto [id, vertices] = pairs.at(depth);
                    if (taken.contains(id))
                        continue;
                    taken.insert(id);
                    if (!ids.isEmpty() && vertexSum + vertices > kMaxDrawVertices)
                        continue;
                    ids.append(id);
                    vertexSum += vertices;
                }
            }
        }

        SqliteStatement row
            = prepareStatement(db.get(), QStringLiteral("SELECT geom,minx,maxx,miny,maxy FROM features WHERE id=?"));
        for (const qint64 id : std::as_const(ids)) {
            throwIfCanceled(control);
            bindInt64(row.get(), 1, id);
            if (stepStatement(row.get())) {
                const QRectF box(QPointF(columnDouble(row.get(), 1), columnDouble(row.get(), 3)),
                    QPointF(columnDouble(row.get(), 2), columnDouble(row.get(), 4)));
                if (!visitor(id, columnBlob(row.get(), 0), box))
                    return;
            }
            resetStatement(row.get());
        }
    });
    if (!ok && control && control->isCanceled())
        error = QStringLiteral("canceled");
    return ok;
}

} // namespace tessary::spatial
