/*
 * Reads feature rows from a source's SQLite cache and lays the pending edits over them, a page at
 * a time, or reads one stored row as a node. A page without a search text starts directly at a
 * computed row id; a search walks the whole table, since it must count every match. Both ways pass
 * their rows through one collector, which numbers them and keeps those of the page. Errors travel
 * as exceptions inside and become an error code at the two public readers.
 */
#include "spatial/query/sourcepagereads.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcerowvalues.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two.
constexpr int kMaxSearchLength = 200;

// One row offered to a page: a visible row that matches the search.
struct Candidate
{
    qint64 id = 0;
    QString name;
    QVariantMap attributes;
    QRectF bounds;
};

// Null attributes become empty strings and the others their text. After normalized() top() is the
// smaller y, which in degrees is the southern edge, hence "south" from top() and "north" from
// bottom().
QVariantMap pageItem(const Candidate &candidate)
{
    QVariantMap values;
    for (auto it = candidate.attributes.cbegin(); it != candidate.attributes.cend(); ++it)
        values.insert(it.key(), it.value().isNull() ? QString() : it.value().toString());
    const QRectF r = candidate.bounds.normalized();
    return QVariantMap {
        { QStringLiteral("row"), QString::number(candidate.id) },
        { QStringLiteral("name"), candidate.name },
        { QStringLiteral("values"), values },
        { QStringLiteral("extent"),
            QVariantMap { { QStringLiteral("ok"), true }, { QStringLiteral("west"), r.left() },
                { QStringLiteral("east"), r.right() }, { QStringLiteral("south"), r.top() },
                { QStringLiteral("north"), r.bottom() } } },
    };
}

Candidate nodeCandidate(qint64 id, const SpatialNode &node)
{
    return Candidate { id, node.name, node.attributes, node.bounds };
}

// Expects a search text that is not empty; an empty one would match every row, and readPage takes
// its other branch for that.
bool candidateMatches(const QString &name, const QVariantMap &attributes, const QString &search)
{
    if (name.contains(search, Qt::CaseInsensitive))
        return true;
    for (const QVariant &value : attributes) {
        if (value.toString().contains(search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Offers candidates in order and keeps those from `offset` on, up to `limit`.
class PageCollector
{
public:
    PageCollector(qint64 offset, int limit)
        : m_offset(offset)
        , m_limit(limit)
    {
    }

    // Counts every row offered, kept or not. With offset 2 and limit 2, five offers keep the third
    // and fourth and leave m_counter at 5, which the search branch reports as the number of
    // matches.
    void offer(const Candidate &candidate)
    {
        if (m_counter >= m_offset && m_items.size() < m_limit)
            m_items.append(pageItem(candidate));
        ++m_counter;
    }
    bool full() const { return m_items.size() >= m_limit; }

    // The position of the next offered row among the visible or matching rows. readPage sets it
    // directly when it has skipped rows without offering them.
    qint64 m_counter = 0;
    QVariantList m_items;

private:
    const qint64 m_offset;
    const int m_limit;
};

QVariantMap readPage(const SpatialSource &source, const SourceEdits &edits, qint64 offset, int limit,
    const QString &search, const std::shared_ptr<SourceTaskControl> &control)
{
    QElapsedTimer timer;
    timer.start();
    if (offset < 0 || limit < 1 || limit > 1000 || search.size() > kMaxSearchLength)
        throw std::runtime_error("invalid_source_query");

    SqliteDatabase db = openSourceDatabase(source);
    PageCollector page(offset, limit);
    qint64 filtered = 0;
    // The column numbers follow the order of the SELECT lists below: id, name, attrs, minx, maxx,
    // miny, maxy. Change them together.
    const auto rowCandidate = [](sqlite3_stmt *statement) {
        return Candidate { columnInt64(statement, 0), columnText(statement, 1),
            decodeAttributeBlob(columnBlob(statement, 2)),
            worldBoxToDegrees(columnDouble(statement, 3), columnDouble(statement, 4), columnDouble(statement, 5),
                columnDouble(statement, 6)) };
    };

    if (search.isEmpty()) {
        // Keyset paging: the offset becomes a row id, so deep pages cost as
        // little as the first one.
        execSql(db.get(), QStringLiteral("CREATE TEMP TABLE removed(id INTEGER PRIMARY KEY)"));
        SqliteStatement insert = prepareStatement(db.get(), QStringLiteral("INSERT INTO removed VALUES(?)"));
        for (const qint64 id : edits.removed) {
            bindInt64(insert.get(), 1, id);
            stepStatement(insert.get());
            // SQLite refuses new bindings on a statement that has been stepped but not reset.
            resetStatement(insert.get());
        }
        SqliteStatement rows = prepareStatement(db.get(),
            QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy FROM features WHERE id>? AND id NOT "
                           "IN (SELECT id FROM removed) ORDER BY id LIMIT ?"));
        // The removed rows are both stepped over here and excluded in the SQL: the start id
        // accounts for those before the page, the exclusion for those within it.
        bindInt64(rows.get(), 1, pageStartId(edits, offset));
        bindInt64(rows.get(), 2, limit);
        // Visible rows of the cache alone; the added rows are counted apart because they follow
        // after the last cache row.
        const qint64 visible = edits.visibleCount(source.count) - edits.addedCount();
        // The query already starts at the offset, so the counter must too, or the collector would
        // skip the offset a second time.
        page.m_counter = std::min(visible, offset);
        while (stepStatement(rows.get())) {
            throwIfCanceled(control);
            const qint64 id = columnInt64(rows.get(), 0);
            // An edited row takes its place by id, but its content comes wholly from the edit, not
            // from the stored columns.
            const auto change = edits.changes.constFind(id);
            page.offer(change != edits.changes.cend() ? nodeCandidate(id, *change) : rowCandidate(rows.get()));
        }
        // The query's LIMIT is the page size, so a page still short here has used up the cache
        // rows and goes on with the added ones. With 7 visible cache rows, 5 added and offset 10,
        // counting resumes at 7, the first three added rows are passed over and -4 and -5 are
        // kept.
        if (!page.full()) {
            page.m_counter = visible;
            // Added rows are listed -1, -2, ...: the negative keys from the top.
            QList<qint64> added;
            // Stopping at the first key not below 0 relies on `changes` iterating in ascending key
            // order. Prepending turns -3, -2, -1 into -1, -2, -3.
            for (auto it = edits.changes.cbegin(); it != edits.changes.cend() && it.key() < 0; ++it)
                added.prepend(it.key());
            for (const qint64 key : std::as_const(added))
                page.offer(nodeCandidate(key, edits.changes.value(key)));
        }
        filtered = visible + edits.addedCount();
    } else {
        // No LIMIT here: rows after a full page are still read and tested, because "filtered"
        // needs the count of all matches.
        SqliteStatement rows = prepareStatement(
            db.get(), QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy FROM features ORDER BY id"));
        while (stepStatement(rows.get())) {
            throwIfCanceled(control);
            const qint64 id = columnInt64(rows.get(), 0);
            if (edits.removed.contains(id))
                continue;
            const auto change = edits.changes.constFind(id);
            if (change != edits.changes.cend()) {
                if (candidateMatches(change->name, change->attributes, search))
                    page.offer(nodeCandidate(id, *change));
                // Skips the stored row even when the edited one does not match, so a text that was
                // edited away is no longer found.
                continue;
            }
            // The bounds stay empty until the row has matched, which spares the conversion for
            // rows that are dropped.
            Candidate candidate { id, columnText(rows.get(), 1), decodeAttributeBlob(columnBlob(rows.get(), 2)), {} };
            if (!candidateMatches(candidate.name, candidate.attributes, search))
                continue;
            candidate.bounds = worldBoxToDegrees(columnDouble(rows.get(), 3), columnDouble(rows.get(), 4),
                columnDouble(rows.get(), 5), columnDouble(rows.get(), 6));
            page.offer(candidate);
        }
        for (auto it = edits.changes.cbegin(); it != edits.changes.cend() && it.key() < 0; ++it) {
            if (candidateMatches(it->name, it->attributes, search))
                page.offer(nodeCandidate(it.key(), *it));
        }
        filtered = page.m_counter;
    }

    // "filtered" counts the rows the search leaves, "total" all visible rows whatever the search.
    return QVariantMap {
        { QStringLiteral("ok"), true },
        { QStringLiteral("items"), page.m_items },
        { QStringLiteral("fields"), source.fields },
        { QStringLiteral("filtered"), filtered },
        { QStringLiteral("total"), edits.visibleCount(source.count) },
        { QStringLiteral("offset"), offset },
        { QStringLiteral("queryMs"), timer.elapsed() },
    };
}

} // namespace

// Needs the ids in ascending order, since each step forward can bring the next removed id within
// reach. With offset 2 and rows 2 and 3 removed, start goes 2, 3, 4; the page begins at row 5, the
// third visible row after 1 and 4. Ids below 1 are not cache rows and shift nothing.
qint64 pageStartId(const SourceEdits &edits, qint64 offset)
{
    QList<qint64> removed(edits.removed.cbegin(), edits.removed.cend());
    std::sort(removed.begin(), removed.end());
    qint64 start = offset;
    for (const qint64 id : std::as_const(removed)) {
        if (id > start)
            break;
        if (id > 0)
            ++start;
    }
    return start;
}

QVariantMap readSourcePage(const SpatialSource &source, const SourceEdits &edits, qint64 offset, int limit,
    const QString &search, const std::shared_ptr<SourceTaskControl> &control)
{
    try {
        return readPage(source, edits, offset, limit, search, control);
    } catch (const std::exception &failure) {
        return QVariantMap { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), QString::fromUtf8(failure.what()) } };
    }
}

// `error` is written only on failure, so the caller should pass it in empty. A failure while
// decoding the geometry leaves a node with its name and attributes already filled.
SpatialNode readSourceFeature(const SpatialSource &source, qint64 id, QString &error)
{
    SpatialNode node;
    try {
        SqliteDatabase db = openSourceDatabase(source);
        SqliteStatement statement
            = prepareStatement(db.get(), QStringLiteral("SELECT name,attrs,geom FROM features WHERE id=?"));
        bindInt64(statement.get(), 1, id);
        if (!stepStatement(statement.get()))
            throw std::runtime_error("source_feature_not_found");
        node.kind = SpatialNode::Feature;
        node.geometryType = source.type;
        node.sourceRow = id;
        node.name = columnText(statement.get(), 0);
        node.attributes = decodeAttributeBlob(columnBlob(statement.get(), 1));
        auto geometry = std::make_shared<SourceGeometry>();
        if (!decodeSourceGeometry(columnBlob(statement.get(), 2), *geometry))
            throw std::runtime_error("invalid_source_geometry");
        // Must come before the bounds are taken below, so that they are in degrees as well.
        convertWorldToDegrees(*geometry);
        node.sourceGeometry = geometry;
        // `geometry` holds the first part only; the full shape with all its parts is in
        // `sourceGeometry`.
        if (!geometry->parts.isEmpty())
            node.geometry = std::make_shared<const QList<QPointF>>(geometry->parts.first());
        // The first point sets all four limits. Starting from the zeros instead would stretch a
        // shape between x 10 and 12 to reach 0. A geometry without points keeps the zeros.
        bool first = true;
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (const QList<QPointF> &part : std::as_const(geometry->parts)) {
            for (const QPointF &p : part) {
                if (first) {
                    minX = maxX = p.x();
                    minY = maxY = p.y();
                    first = false;
                    continue;
                }
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
        node.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    return node;
}

} // namespace tessary::spatial
