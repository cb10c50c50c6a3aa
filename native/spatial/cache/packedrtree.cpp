#include "spatial/cache/packedrtree.h"

#include "spatial/cache/sourcesqlite.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessary::spatial {

namespace {

// One cell of a node: a row id (leaves) or a child node number, and the box
// as SQLite's R*Tree stores it: 32-bit floats rounded outwards.
struct Cell
{
    qint64 id = 0;
    std::array<float, 4> box {}; // minx, maxx, miny, maxy
};

constexpr int kCellBytes = 8 + 4 * 4;

// Up to this many rows the links of rows to leaves are inserted in row order.
constexpr size_t kOrderedLinkRows = 131072;

// SQLite's own rounding of a coordinate that a float cannot hold: scaled
// by one part in 2^23 towards the outside, so that a tree packed here holds
// the very boxes an insertion through the R*Tree would have stored.
constexpr double kTowards = 1.0 - 1.0 / 8388608.0;
constexpr double kAway = 1.0 + 1.0 / 8388608.0;

float roundDown(double value)
{
    float f = float(value);
    if (double(f) > value)
        f = float(value * (value < 0 ? kAway : kTowards));
    return f;
}

float roundUp(double value)
{
    float f = float(value);
    if (double(f) < value)
        f = float(value * (value < 0 ? kTowards : kAway));
    return f;
}

void putBigEndian(char *out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(value & 0xff);
        value >>= 8;
    }
}

class TreeWriter
{
public:
    TreeWriter(sqlite3 *db, const QString &table, int nodeSize)
        : m_nodeSize(nodeSize)
        , m_insertNode(prepareStatement(db, QStringLiteral("INSERT OR REPLACE INTO %1 VALUES(?,?)").arg(shadow(table, "node"))))
        , m_insertRowid(prepareStatement(db, QStringLiteral("INSERT INTO %1 VALUES(?,?)").arg(shadow(table, "rowid"))))
        , m_insertParent(prepareStatement(db, QStringLiteral("INSERT INTO %1 VALUES(?,?)").arg(shadow(table, "parent"))))
    {
    }

    // One of the tree's own tables as a quoted SQL identifier.
    static QString shadow(const QString &table, const char *part)
    {
        QString name = table + u'_' + QLatin1String(part);
        return u'"' + name.replace(u'"', QLatin1String("\"\"")) + u'"';
    }

    int capacity() const { return (m_nodeSize - 4) / kCellBytes; }

    // Writes one node and answers its cell in the level above.
    Cell writeNode(qint64 nodeNumber, const Cell *cells, int count, bool leaf, int depth)
    {
        QByteArray blob(m_nodeSize, '\0');
        putBigEndian(blob.data(), quint64(depth), 2);
        putBigEndian(blob.data() + 2, quint64(count), 2);
        Cell parent;
        parent.id = nodeNumber;
        parent.box = cells[0].box;
        for (int i = 0; i < count; ++i) {
            char *out = blob.data() + 4 + i * kCellBytes;
            putBigEndian(out, quint64(cells[i].id), 8);
            for (int c = 0; c < 4; ++c) {
                quint32 bits = 0;
                std::memcpy(&bits, &cells[i].box[size_t(c)], 4);
                putBigEndian(out + 8 + 4 * c, bits, 4);
            }
            parent.box[0] = std::min(parent.box[0], cells[i].box[0]);
            parent.box[1] = std::max(parent.box[1], cells[i].box[1]);
            parent.box[2] = std::min(parent.box[2], cells[i].box[2]);
            parent.box[3] = std::max(parent.box[3], cells[i].box[3]);
            if (leaf && m_leafLinks)
                m_leafLinks->push_back({ cells[i].id, nodeNumber });
            else
                link(leaf ? m_insertRowid.get() : m_insertParent.get(), cells[i].id, nodeNumber);
        }
        bindInt64(m_insertNode.get(), 1, nodeNumber);
        bindBlob(m_insertNode.get(), 2, blob);
        stepStatement(m_insertNode.get());
        resetStatement(m_insertNode.get());
        return parent;
    }

    // Holds the rows' links to their leaves back until writeLeafLinks()
    // instead of inserting them as the leaves are written.
    void deferLeafLinks(std::vector<std::pair<qint64, qint64>> *links) { m_leafLinks = links; }

    // The held links in row order: in the order of the boxes each insertion
    // went to a page of its own in the rowid table's B-tree, and the tree's
    // pages were split and rewritten all through the file.
    void writeLeafLinks()
    {
        std::sort(m_leafLinks->begin(), m_leafLinks->end());
        for (const auto &[row, node] : *m_leafLinks)
            link(m_insertRowid.get(), row, node);
        m_leafLinks = nullptr;
    }

private:
    static void link(sqlite3_stmt *insert, qint64 id, qint64 nodeNumber)
    {
        bindInt64(insert, 1, id);
        bindInt64(insert, 2, nodeNumber);
        stepStatement(insert);
        resetStatement(insert);
    }

    std::vector<std::pair<qint64, qint64>> *m_leafLinks = nullptr;
    int m_nodeSize;
    SqliteStatement m_insertNode;
    SqliteStatement m_insertRowid;
    SqliteStatement m_insertParent;
};

qint64 singleInteger(sqlite3 *db, const QString &sql)
{
    SqliteStatement statement = prepareStatement(db, sql);
    return stepStatement(statement.get()) ? columnInt64(statement.get(), 0) : 0;
}

float centre(const Cell &cell, int axis)
{
    return cell.box[size_t(2 * axis)] + cell.box[size_t(2 * axis + 1)];
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// Slices of `sliceSize` cells, each sorted by y and cut into nodes.
template <typename NextSlice, typename EmitNode>
void packSlices(qint64 total, int capacity, NextSlice nextSlice, EmitNode emitNode)
{
    const qint64 nodes = ceilDiv(total, capacity);
    const qint64 slices = std::max<qint64>(1, qint64(std::ceil(std::sqrt(double(nodes)))));
    const qint64 sliceSize = ceilDiv(nodes, slices) * capacity;
    std::vector<Cell> slice;
    while (nextSlice(slice, sliceSize)) {
        std::sort(slice.begin(), slice.end(), [](const Cell &a, const Cell &b) { return centre(a, 1) < centre(b, 1); });
        for (size_t first = 0; first < slice.size(); first += size_t(capacity))
            emitNode(slice.data() + first, int(std::min(slice.size() - first, size_t(capacity))));
        slice.clear();
    }
}

} // namespace

void buildPackedRtree(sqlite3 *db, const SourceTaskControl *control, std::vector<PackedRtreeRow> *kept)
{
    packRtree(db, QStringLiteral("bounds"), control, kept);
}

void packRtree(sqlite3 *db, const QString &table, const SourceTaskControl *control, std::vector<PackedRtreeRow> *kept)
{
    const qint64 total = kept ? qint64(kept->size())
                              : singleInteger(db, QStringLiteral("SELECT count(*) FROM features WHERE vertices<>0"));
    if (total == 0)
        return;
    const int nodeSize = int(singleInteger(
        db, QStringLiteral("SELECT length(data) FROM %1 WHERE nodeno=1").arg(TreeWriter::shadow(table, "node"))));
    TreeWriter writer(db, table, nodeSize);
    const int capacity = writer.capacity();
    if (capacity < 2)
        throw std::runtime_error("invalid_source_cache");

    // Node numbers: the root is always 1, every other node counts up from 2.
    qint64 nextNode = 2;
    const auto numberFor = [&](qint64 nodesOnLevel) { return nodesOnLevel == 1 ? qint64(1) : nextNode++; };

    // Leaves, from the rows sorted by the centre of their boxes in x: the
    // kept rows in the order of the query below (a stable sort of rows in id
    // order by the same sum), else the query's.
    const qint64 leafCount = ceilDiv(total, capacity);
    std::vector<Cell> level;
    level.reserve(size_t(leafCount));
    const auto cellOf = [](qint64 id, double minx, double maxx, double miny, double maxy) {
        Cell cell;
        cell.id = id;
        cell.box = { roundDown(minx), roundUp(maxx), roundDown(miny), roundUp(maxy) };
        return cell;
    };
    const auto emitLeaf = [&](const Cell *cells, int count) {
        level.push_back(writer.writeNode(numberFor(leafCount), cells, count, true, 0));
    };
    if (kept) {
        // The links take 16 bytes a row for as long as the leaves are
        // written; beyond a writer's kept rows they are inserted at once.
        std::vector<std::pair<qint64, qint64>> links;
        if (kept->size() <= kOrderedLinkRows) {
            links.reserve(kept->size());
            writer.deferLeafLinks(&links);
        }
        std::stable_sort(kept->begin(), kept->end(), [](const PackedRtreeRow &a, const PackedRtreeRow &b) {
            return a.minx + a.maxx < b.minx + b.maxx;
        });
        size_t next = 0;
        packSlices(
            total, capacity,
            [&](std::vector<Cell> &slice, qint64 sliceSize) {
                throwIfCanceled(control);
                while (next < kept->size() && qint64(slice.size()) < sliceSize) {
                    const PackedRtreeRow &row = (*kept)[next++];
                    slice.push_back(cellOf(row.id, row.minx, row.maxx, row.miny, row.maxy));
                }
                return !slice.empty();
            },
            emitLeaf);
        std::vector<PackedRtreeRow>().swap(*kept);
        if (!links.empty())
            writer.writeLeafLinks();
    } else {
        SqliteStatement rows = prepareStatement(
            db, QStringLiteral("SELECT id,minx,maxx,miny,maxy FROM features WHERE vertices<>0 ORDER BY minx+maxx"));
        qint64 read = 0;
        bool rowsLeft = true; // a finished statement would start again when stepped
        packSlices(
            total, capacity,
            [&](std::vector<Cell> &slice, qint64 sliceSize) {
                while (rowsLeft && qint64(slice.size()) < sliceSize) {
                    if (!stepStatement(rows.get())) {
                        rowsLeft = false;
                        break;
                    }
                    if ((++read & 4095) == 0)
                        throwIfCanceled(control);
                    slice.push_back(cellOf(columnInt64(rows.get(), 0), columnDouble(rows.get(), 1),
                        columnDouble(rows.get(), 2), columnDouble(rows.get(), 3), columnDouble(rows.get(), 4)));
                }
                return !slice.empty();
            },
            emitLeaf);
    }

    // Inner levels, packed the same way from the boxes of the level below.
    int depth = 0;
    while (level.size() > 1) {
        throwIfCanceled(control);
        ++depth;
        std::sort(level.begin(), level.end(), [](const Cell &a, const Cell &b) { return centre(a, 0) < centre(b, 0); });
        const qint64 count = qint64(level.size());
        const qint64 nodesAbove = ceilDiv(count, capacity);
        std::vector<Cell> above;
        size_t position = 0;
        packSlices(
            count, capacity,
            [&](std::vector<Cell> &slice, qint64 sliceSize) {
                while (qint64(slice.size()) < sliceSize && position < level.size())
                    slice.push_back(level[position++]);
                return !slice.empty();
            },
            [&](const Cell *cells, int n) {
                above.push_back(writer.writeNode(numberFor(nodesAbove), cells, n, false, nodesAbove == 1 ? depth : 0));
            });
        level = std::move(above);
    }
}

bool copyRtreeTables(sqlite3 *from, const QString &fromTable, sqlite3 *to, const SourceTaskControl *control)
{
    const auto rootSize = [](sqlite3 *db, const QString &table) {
        return singleInteger(db, QStringLiteral("SELECT length(data) FROM %1_node WHERE nodeno=1").arg(table));
    };
    const auto columns = [](sqlite3 *db, const QString &table) {
        return sqlite3_column_count(prepareStatement(db, QStringLiteral("SELECT * FROM %1").arg(table)).get());
    };
    if (rootSize(from, fromTable) != rootSize(to, QStringLiteral("bounds")))
        return false;
    for (const char *suffix : { "_node", "_rowid", "_parent" }) {
        if (columns(from, fromTable + QLatin1String(suffix))
            != columns(to, QLatin1String("bounds") + QLatin1String(suffix)))
            return false;
    }
    for (const char *suffix : { "_node", "_rowid", "_parent" }) {
        SqliteStatement select
            = prepareStatement(from, QStringLiteral("SELECT * FROM %1%2").arg(fromTable, QLatin1String(suffix)));
        const int count = sqlite3_column_count(select.get());
        QString marks = QStringLiteral("?");
        for (int column = 1; column < count; ++column)
            marks += QStringLiteral(",?");
        // The new tree's empty root (node 1) is replaced by the old one.
        SqliteStatement insert = prepareStatement(
            to, QStringLiteral("INSERT OR REPLACE INTO bounds%1 VALUES(%2)").arg(QLatin1String(suffix), marks));
        for (qint64 read = 1; stepStatement(select.get()); ++read) {
            if ((read & 4095) == 0)
                throwIfCanceled(control);
            // Bound as SQLite holds them: blobs, integers and nulls unchanged.
            for (int column = 0; column < count; ++column)
                throwOnSqliteError(insert.get(),
                    sqlite3_bind_value(insert.get(), column + 1, sqlite3_column_value(select.get(), column)));
            stepStatement(insert.get());
            resetStatement(insert.get());
        }
    }
    return true;
}

} // namespace tessary::spatial
