#include "spatial/query/sourceattributequery.h"

#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/compactjson.h"
#include "spatial/core/echoedinput.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/query/attributeblobreader_p.h"
#include "spatial/query/filteredrowids_p.h"
#include "spatial/query/orderedrowwalk_p.h"
#include "spatial/query/searchtextstore_p.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/query/sourcerangescan_p.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/query/sourcesqlfunctions_p.h"
#include "spatial/query/spatialcondition.h"

#include <QElapsedTimer>
#include <QHash>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Field names reach SQL only as bound values: the attribute of field i is read
// by attr(attrs,?N) with N = kFieldParameterBase + i, and the names are bound
// to those parameters in every statement that uses them. ?1 to ?3 stay free
// for the filter operand, the operator and the distinct-values search.
constexpr int kFieldParameterBase = 10;
constexpr int kMaxCellBytes = 4096;
constexpr qint64 kMaxAttributeBytes = 8388608;
constexpr int kMinBudget = 4096;
constexpr int kMaxBudget = 1048576;
constexpr int kMaxColumns = 32;
constexpr int kMaxDistinctValues = 200;
// The filter's term of a condition, and the whole filter when it is all.
constexpr char kConditionClause[] = " AND condition_match(id,attrs)";
constexpr char kConditionOnlyClause[] = "1 AND condition_match(id,attrs)";

// The deepest page of a sort answered by a scan in ranges: each range keeps
// this many rows at most.
constexpr qint64 kMaxRankedRows = 20000;

const QString kIdExpression = QStringLiteral("CASE WHEN id>0 THEN id ELSE 9223372036854775807+id END");

[[noreturn]] void fail(const QString &code)
{
    throw std::runtime_error(code.toStdString());
}

// The column keys of a query and the SQL expressions that read them.
class ColumnMap
{
public:
    explicit ColumnMap(const QVariantList &descriptors)
    {
        m_expressions.insert(QStringLiteral("id"), kIdExpression);
        for (const QVariant &entry : descriptors) {
            const QVariantMap field = entry.toMap();
            const QString key = field.value(QStringLiteral("key")).toString();
            if (key == QLatin1String("id") || key.isEmpty() || m_expressions.contains(key))
                continue;
            const QString name = field.value(QStringLiteral("name")).toString();
            m_expressions.insert(key, QStringLiteral("attr(attrs,?%1)").arg(kFieldParameterBase + m_names.size()));
            m_names.append(name);
        }
    }

    bool contains(const QString &key) const { return m_expressions.contains(key); }
    // The field name an "attr:" key reads.
    QString fieldName(const QString &key) const
    {
        const QString expression = m_expressions.value(key);
        const int number = expression.mid(expression.indexOf(u'?') + 1).chopped(1).toInt() - kFieldParameterBase;
        return m_names.value(number);
    }
    QString expression(const QString &key) const { return m_expressions.value(key); }

    // Binds the field names to the parameters of the expressions used in
    // the statement.
    void bindNames(sqlite3_stmt *statement) const
    {
        const int count = sqlite3_bind_parameter_count(statement);
        for (int index = 1; index <= count; ++index) {
            const char *name = sqlite3_bind_parameter_name(statement, index);
            if (!name || name[0] != '?')
                continue;
            const int number = QByteArray(name + 1).toInt() - kFieldParameterBase;
            if (number >= 0 && number < m_names.size())
                bindText(statement, index, m_names.at(number));
        }
    }

private:
    QHash<QString, QString> m_expressions;
    QStringList m_names;
};

// The parameters every statement carrying the filter clause binds.
struct Filter
{
    QString clause = QStringLiteral("1");
    bool hasOperand = false;
    QString operand;
    QString op;
    const ColumnMap *columns = nullptr;

    void bind(sqlite3_stmt *statement) const
    {
        if (hasOperand) {
            bindText(statement, 1, operand);
            bindText(statement, 2, op);
        }
        columns->bindNames(statement);
    }
};

void insertChanges(sqlite3 *db, const SourceEdits &edits, const std::shared_ptr<SourceTaskControl> &control)
{
    execSql(db,
        QStringLiteral("CREATE TEMP TABLE changes(id INTEGER PRIMARY KEY,fid INTEGER,name TEXT,attrs BLOB,"
                       "geom BLOB,minx REAL,maxx REAL,miny REAL,maxy REAL,vertices INTEGER,search TEXT);"
                       "CREATE TEMP TABLE removed(id INTEGER PRIMARY KEY);"));
    SqliteStatement removed = prepareStatement(db, QStringLiteral("INSERT OR IGNORE INTO removed VALUES(?)"));
    const auto insertRemoved = [&](qint64 id) {
        bindInt64(removed.get(), 1, id);
        stepStatement(removed.get());
        resetStatement(removed.get());
    };
    for (const qint64 id : edits.removed)
        insertRemoved(id);
    SqliteStatement change
        = prepareStatement(db, QStringLiteral("INSERT INTO changes VALUES(?,?,?, ?,NULL,?,?,?,?,?,?)"));
    for (auto it = edits.changes.cbegin(); it != edits.changes.cend(); ++it) {
        throwIfCanceled(control);
        // Hides the cached version of a changed row from the records view.
        insertRemoved(it.key());
        const SpatialNode &node = it.value();
        const QRectF box = degreesToWorldBox(node.bounds);
        bindInt64(change.get(), 1, it.key());
        bindInt64(change.get(), 2, it.key());
        bindText(change.get(), 3, node.name);
        bindBlob(change.get(), 4, encodeSourceValue(node.attributes));
        bindDouble(change.get(), 5, box.left());
        bindDouble(change.get(), 6, box.right());
        bindDouble(change.get(), 7, box.top());
        bindDouble(change.get(), 8, box.bottom());
        bindInt64(change.get(), 9, node.geometry ? node.geometry->size() : 0);
        bindText(change.get(), 10, sourceSearchText(node.attributes));
        stepStatement(change.get());
        resetStatement(change.get());
    }
    execSql(db,
        QStringLiteral("CREATE TEMP VIEW records AS SELECT * FROM features WHERE id NOT IN (SELECT id FROM "
                       "removed) UNION ALL SELECT * FROM changes;"));
}

QVariant sqliteColumnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return columnInt64(statement, column);
    case SQLITE_FLOAT:
        return columnDouble(statement, column);
    case SQLITE_NULL:
        return {};
    default:
        return columnText(statement, column);
    }
}

QVariantMap distinctValues(sqlite3 *db, const QVariantMap &options, const QString &table, const Filter &filter,
    const ColumnMap &columns, const QVariantList &descriptors, quint64 firstId)
{
    const QString key = options.value(QStringLiteral("uniqueField")).toString();
    if (!columns.contains(key))
        fail(QStringLiteral("field_not_found"));
    const QString expression = key == QLatin1String("id")
        ? QStringLiteral("CASE WHEN id>0 THEN id+%1 ELSE -id END").arg(qint64(firstId) - 1)
        : columns.expression(key);
    SqliteStatement statement = prepareStatement(db,
        QStringLiteral("SELECT DISTINCT %1 AS value FROM %2 WHERE %3 AND matches(COALESCE(%1,'NULL'),?3,"
                       "'contains') ORDER BY value LIMIT %4")
            .arg(expression, table, filter.clause)
            .arg(kMaxDistinctValues + 1));
    filter.bind(statement.get());
    bindText(statement.get(), 3, options.value(QStringLiteral("uniqueSearch")).toString());
    const auto descriptor = findFieldByKey(descriptors.cbegin(), descriptors.cend(), key);
    const bool boolean = descriptor != descriptors.cend()
        && descriptor->toMap().value(QStringLiteral("type")).toString() == QLatin1String("Boolean");
    QVariantList values;
    bool truncated = false;
    while (stepStatement(statement.get())) {
        QVariant value = sqliteColumnValue(statement.get(), 0);
        if (boolean && value.isValid()) {
            const QString text = value.toString();
            value = text == QLatin1String("true") || text == QLatin1String("1");
        }
        if (values.size() == kMaxDistinctValues) {
            truncated = true;
            break;
        }
        values.append(
            QVariantMap { { QStringLiteral("text"), value.isValid() ? attributeDisplayText(value) : QStringLiteral("NULL") },
                { QStringLiteral("literal"), conditionLiteral(value) } });
    }
    return QVariantMap { { QStringLiteral("ok"), true }, { QStringLiteral("values"), values },
        { QStringLiteral("truncated"), truncated } };
}

// Collects the rows of a page and, with a response budget, their compact
// items, in the order of checks that keeps the answer within the budget.
// Turns the page's rows into the table's row maps: the result columns only,
// "displayCells" unless the caller does without them, and under a response
// budget the cell cap and the running byte count that end the page early.
class PageBuilder
{
public:
    PageBuilder(int budget, bool displayCells, qint64 offset, const QVariantList &fields, const SourceEdits &edits,
        const QSet<qint64> &selectedIds, const QString &layerId, quint64 firstId, qint64 usedBytes)
        : m_budget(budget)
        , m_displayCells(displayCells)
        , m_offset(offset)
        , m_fields(fields)
        , m_edits(edits)
        , m_selectedIds(selectedIds)
        , m_layerId(layerId)
        , m_firstId(firstId)
        , m_used(usedBytes)
    {
    }

    // Whether more rows may follow.
    bool accept(const QVariantMap &row)
    {
        const qint64 id = row.value(QStringLiteral("row")).toLongLong();
        const QVariantMap attributes = row.value(QStringLiteral("attributes")).toMap();
        QVariantMap cells;
        QVariantMap displayCells;
        QVariantMap omitted;
        for (const QVariant &entry : m_fields) {
            const QVariantMap field = entry.toMap();
            const QString key = field.value(QStringLiteral("key")).toString();
            QVariant value = key == QLatin1String("id") ? QVariant(displayedRowId(id, qint64(m_firstId)))
                                                        : attributes.value(key.mid(5));
            if (!value.isValid())
                value = QVariant::fromValue(nullptr);
            const QString text = attributeValueText(value);
            if (m_budget != 0 && value.metaType().id() == QMetaType::QString) {
                const qsizetype bytes = text.toUtf8().size();
                if (bytes > kMaxCellBytes) {
                    omitted.insert(key,
                        QVariantMap { { QStringLiteral("reason"), QStringLiteral("cell_too_large") },
                            { QStringLiteral("bytes"), qint64(bytes) } });
                    continue;
                }
            }
            // A 64-bit integer beyond 2^53 would lose digits as a JSON number.
            if (!m_displayCells && !value.isNull()
                && field.value(QStringLiteral("type")).toString() == QLatin1String("Integer64"))
                value = text;
            cells.insert(key, value);
            if (m_displayCells)
                displayCells.insert(key, attributeDisplayText(value));
        }
        QVariantMap item {
            { QStringLiteral("id"),
                id > 0 ? m_layerId + QStringLiteral("/source/") + QString::number(id) : m_edits.changes.value(id).id },
            { QStringLiteral("number"), m_offset + m_pageItems.size() + 1 },
            { QStringLiteral("cells"), cells },
            { QStringLiteral("selected"), m_selectedIds.contains(id) },
        };
        if (m_displayCells)
            item.insert(QStringLiteral("displayCells"), displayCells);
        if (!omitted.isEmpty())
            item.insert(QStringLiteral("omittedCells"), omitted);
        if (m_budget != 0) {
            const qint64 size = compactJsonSize(item);
            if (m_used + size + 1 > m_budget) {
                if (m_pageItems.isEmpty())
                    fail(QStringLiteral("attribute_row_too_large"));
                m_stopped = true;
                return false;
            }
            m_attributeBytes += compactJsonSize(attributes);
            if (m_attributeBytes > kMaxAttributeBytes)
                fail(QStringLiteral("attribute_metadata_too_large"));
            m_used += size + 1;
        }
        m_pageItems.append(item);
        m_items.append(row);
        return true;
    }

    bool stopped() const { return m_stopped; }
    // The stored rows, for the document to adopt as feature nodes.
    const QVariantList &items() const { return m_items; }
    // The same rows as the table shows them.
    const QVariantList &pageItems() const { return m_pageItems; }

private:
    const int m_budget;
    const bool m_displayCells;
    const qint64 m_offset;
    const QVariantList m_fields;
    const SourceEdits &m_edits;
    const QSet<qint64> &m_selectedIds;
    const QString m_layerId;
    const quint64 m_firstId;
    qint64 m_used = 0;
    qint64 m_attributeBytes = 0;
    bool m_stopped = false;
    QVariantList m_items;
    QVariantList m_pageItems;
};

// A page row as stored, kept after its statement moves on and decoded only
// if the row makes the page.
struct StoredRow
{
    qint64 id = 0;
    QString name;
    QByteArray attributes;
    double minx = 0;
    double maxx = 0;
    double miny = 0;
    double maxy = 0;

    // From the columns id, name, attrs, minx, maxx, miny, maxy starting at
    // `first`.
    static StoredRow fromColumns(sqlite3_stmt *statement, int first = 0)
    {
        return StoredRow { columnInt64(statement, first), columnText(statement, first + 1),
            columnBlob(statement, first + 2), columnDouble(statement, first + 3), columnDouble(statement, first + 4),
            columnDouble(statement, first + 5), columnDouble(statement, first + 6) };
    }

    QVariantMap map() const
    {
        return QVariantMap {
            { QStringLiteral("row"), id },
            { QStringLiteral("name"), name },
            { QStringLiteral("attributes"), decodeAttributeBlob(attributes) },
            { QStringLiteral("bounds"), worldBoxToDegrees(minx, maxx, miny, maxy) },
        };
    }
};

QVariantMap rowMap(sqlite3_stmt *statement)
{
    return StoredRow::fromColumns(statement).map();
}

// Hands the rows with the ids idAt(from) to idAt(to - 1) to the page in
// turn, each read by its id, until the page is full.
template <typename IdAt>
void acceptRowsById(sqlite3 *db, PageBuilder &page, qint64 from, qint64 to, IdAt idAt,
    const std::shared_ptr<SourceTaskControl> &control)
{
    SqliteStatement row
        = prepareStatement(db, QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy FROM features WHERE id=?"));
    for (qint64 i = from; i < to; ++i) {
        throwIfCanceled(control);
        bindInt64(row.get(), 1, idAt(i));
        if (!stepStatement(row.get()))
            fail(QStringLiteral("invalid_source_cache"));
        const bool more = page.accept(rowMap(row.get()));
        resetStatement(row.get());
        if (!more)
            return;
    }
}

// Runs `scan` over the id ranges of a cache file's rows (see
// sourcerangescan_p.h), each on a connection set up as the query's own: the
// attribute functions, the condition with its own evaluation state, and the
// pass counter, whose count `scan` receives with the connection.
// The number of ranges is written to `rangeCount` before any scan starts. A
// range for which `wanted` (when given) answers false is left unread. With
// `conditionCounts` the condition counts the rows it lets through into the
// same counter, for a statement that filters by the condition alone.
using RangeScan = std::function<void(sqlite3 *db, const RowRange &range, qsizetype index, const qint64 &passed)>;
void scanInRanges(const SpatialSource &source, sqlite3 *db, const SpatialCondition *condition, qint64 firstId,
    const std::shared_ptr<SourceTaskControl> &control, qsizetype *rangeCount, const RangeScan &scan,
    const std::function<bool(qsizetype index)> &wanted = {}, bool conditionCounts = false)
{
    SqliteStatement bounds = prepareStatement(db, QStringLiteral("SELECT (SELECT min(id) FROM features),(SELECT max(id) FROM features)"));
    stepStatement(bounds.get());
    const QList<RowRange> ranges = splitRowRange(columnInt64(bounds.get(), 0), columnInt64(bounds.get(), 1));
    if (rangeCount)
        *rangeCount = ranges.size();
    scanRowRanges(ranges, [&](const RowRange &range, qsizetype index) {
        if (wanted && !wanted(index))
            return;
        SqliteDatabase connection = openSourceDatabase(source);
        // A scan front to back reads each page once: a small page cache
        // stays in the processor's caches instead of filling megabytes.
        execSql(connection.get(), QStringLiteral("PRAGMA cache_size=-64"));
        installCancelHandler(connection.get(), control.get(), 1000);
        registerAttributeFunctions(connection.get());
        std::optional<ConditionMatchContext> context;
        if (condition) {
            context.emplace(*condition, firstId);
            registerConditionFunction(connection.get(), &*context);
        }
        qint64 passed = 0;
        registerPassCounter(connection.get(), &passed);
        if (context && conditionCounts)
            context->countPassesInto(&passed);
        scan(connection.get(), range, index, passed);
    });
}

// Lets an SQLite statement run until the query is canceled or `stop` is set.
struct ScanInterrupt
{
    const SourceTaskControl *control = nullptr;
    const std::atomic<bool> *stop = nullptr;

    static int check(void *data)
    {
        const auto *interrupt = static_cast<const ScanInterrupt *>(data);
        return interrupt->stop->load() || (interrupt->control && interrupt->control->canceled.load()) ? 1 : 0;
    }
};

// The ids of the rows that pass the filter, in id order, read in ranges side
// by side. With `wanted` above 0, the first range stops at its wanted-th
// match; when it gets there the other ranges are stopped too and the answer
// holds only those first ids, with `complete` false. Otherwise (and always
// for a table read in one range) the answer holds every matching id.
struct MatchingIdScan
{
    std::shared_ptr<QList<qint64>> ids;
    bool complete = true;
};
MatchingIdScan scanMatchingIds(const SpatialSource &source, sqlite3 *db, const Filter &filter,
    const SpatialCondition *condition, qint64 firstId, const std::shared_ptr<SourceTaskControl> &control,
    qint64 wanted = 0)
{
    QList<QList<qint64>> found(kMaxRowRanges);
    std::atomic<bool> stop { false };
    bool cut = false;
    const ScanInterrupt interrupt { control.get(), &stop };
    qsizetype rangeCount = 0;
    // Looking for the first rows, the other ranges give the first one a few
    // milliseconds before they open their connections: the first rows of a
    // page are mostly found within them, and the others then never start.
    std::mutex firstMutex;
    std::condition_variable firstEnded;
    bool firstDone = false;
    const auto startRange = [&](qsizetype index) {
        if (wanted <= 0 || index == 0)
            return true;
        std::unique_lock lock(firstMutex);
        firstEnded.wait_for(lock, std::chrono::milliseconds(5), [&] { return firstDone; });
        return !stop.load();
    };
    const auto endFirst = [&] {
        {
            const std::lock_guard lock(firstMutex);
            firstDone = true;
        }
        firstEnded.notify_all();
    };
    scanInRanges(source, db, condition, firstId, control, &rangeCount,
        [&](sqlite3 *connection, const RowRange &range, qsizetype index, const qint64 &) {
            // Only the first range of several can end early: the first ids of
            // the whole table are its first ids.
            const bool limited = wanted > 0 && index == 0 && rangeCount > 1;
            if (wanted > 0 && index > 0)
                sqlite3_progress_handler(connection, 1000, &ScanInterrupt::check, const_cast<ScanInterrupt *>(&interrupt));
            SqliteStatement scan = prepareStatement(connection,
                QStringLiteral("SELECT id FROM features WHERE id BETWEEN ?4 AND ?5 AND %1 ORDER BY id")
                    .arg(filter.clause));
            filter.bind(scan.get());
            bindInt64(scan.get(), 4, range.first);
            bindInt64(scan.get(), 5, range.last);
            QList<qint64> ids;
            try {
                while (stepStatement(scan.get())) {
                    ids.append(columnInt64(scan.get(), 0));
                    if (limited && ids.size() >= wanted) {
                        cut = true;
                        stop.store(true);
                        break;
                    }
                }
            } catch (...) {
                if (index == 0)
                    endFirst();
                // A range stopped because the first one has its rows.
                if (!stop.load() || index == 0)
                    throw;
            }
            if (index == 0)
                endFirst();
            found[index] = std::move(ids);
        },
        startRange);
    throwIfCanceled(control);
    auto ids = std::make_shared<QList<qint64>>();
    if (cut) {
        *ids = std::move(found[0]);
        return { ids, false };
    }
    qsizetype size = 0;
    for (const QList<qint64> &part : found)
        size += part.size();
    ids->reserve(size);
    for (const QList<qint64> &part : found)
        ids->append(part);
    return { ids, true };
}

// A row kept by a range of a sorted scan: its id and the value it sorts by.
struct RankedRow
{
    SqlValueCopy value;
    StoredRow row;
};

// Whether `a` comes before `b` on a page sorted by value, as SQLite orders
// values, then by id.
auto rankedOrder(bool descending)
{
    return [descending](const RankedRow &a, const RankedRow &b) {
        const int order = SqlValueCopy::compare(a.value, b.value);
        if (order != 0)
            return descending ? order > 0 : order < 0;
        return a.row.id < b.row.id;
    };
}

// The first rows of one range of a sorted scan, worst on top. The statement
// asks ranks_first(id,attrs) before it hands a row out: most rows of a large
// scan sort after the kept ones and then cost one comparison inside the
// statement, with the sort value read in place, instead of a record for
// SQLite's sorter or a row handed out through the column interface. A row
// that enters is held as the candidate until addCandidate() takes it with
// the statement's columns name, minx, maxx, miny, maxy.
class RankedHeap
{
public:
    RankedHeap(const AttributeBlobReader &reader, qsizetype keep, bool descending)
        : m_reader(reader)
        , m_keep(keep)
        , m_descending(descending)
        , m_before(rankedOrder(descending))
    {
        m_rows.reserve(size_t(keep));
    }

    void registerOn(sqlite3 *db)
    {
        // Not deterministic: its answer depends on the rows before.
        if (sqlite3_create_function_v2(
                db, "ranks_first", 2, SQLITE_UTF8, this, &RankedHeap::function, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }

    void addCandidate(sqlite3_stmt *statement)
    {
        if (qsizetype(m_rows.size()) == m_keep) {
            std::pop_heap(m_rows.begin(), m_rows.end(), m_before);
            m_rows.pop_back();
        }
        m_candidate.row.name = columnText(statement, 0);
        m_candidate.row.minx = columnDouble(statement, 1);
        m_candidate.row.maxx = columnDouble(statement, 2);
        m_candidate.row.miny = columnDouble(statement, 3);
        m_candidate.row.maxy = columnDouble(statement, 4);
        m_rows.push_back(std::move(m_candidate));
        std::push_heap(m_rows.begin(), m_rows.end(), m_before);
    }

    std::vector<RankedRow> take() { return std::move(m_rows); }

private:
    bool offer(qint64 id, const char *attrs, int bytes)
    {
        SqlValueCopy value = attributeSqlValue(m_reader, attrs, bytes, m_buffer);
        if (qsizetype(m_rows.size()) == m_keep) {
            const RankedRow &worst = m_rows.front();
            const int order = SqlValueCopy::compare(value, worst.value);
            if (order == 0 ? id > worst.row.id : (order > 0) != m_descending)
                return false;
        }
        value.detach();
        m_candidate = RankedRow { std::move(value), StoredRow { id, QString(), QByteArray(attrs, bytes) } };
        return true;
    }

    static void function(sqlite3_context *context, int, sqlite3_value **argv)
    {
        auto *heap = static_cast<RankedHeap *>(sqlite3_user_data(context));
        try {
            sqlite3_result_int(context,
                heap->offer(sqlite3_value_int64(argv[0]), static_cast<const char *>(sqlite3_value_blob(argv[1])),
                    sqlite3_value_bytes(argv[1]))
                    ? 1
                    : 0);
        } catch (const std::exception &failure) {
            sqlite3_result_error(context, failure.what(), -1);
        }
    }

    const AttributeBlobReader &m_reader;
    const qsizetype m_keep;
    const bool m_descending;
    const decltype(rankedOrder(false)) m_before;
    std::vector<RankedRow> m_rows;
    RankedRow m_candidate;
    QByteArray m_buffer;
};

QVariantMap pageAnswer(const PageBuilder &page, qint64 total, qint64 filtered, qint64 offset,
    const QSet<qint64> &selectedIds, const QVariantList &answerFields, const QElapsedTimer &timer)
{
    QVariantMap answer {
        { QStringLiteral("ok"), true },
        { QStringLiteral("items"), page.items() },
        { QStringLiteral("fields"), answerFields },
        { QStringLiteral("total"), total },
        { QStringLiteral("filtered"), filtered },
        { QStringLiteral("selected"), qint64(selectedIds.size()) },
        { QStringLiteral("offset"), offset },
        { QStringLiteral("queryMs"), double(timer.nsecsElapsed()) / 1000000.0 },
    };
    const qint64 next = offset + page.pageItems().size();
    // An unknown count (below 0) comes with a page that has rows after it.
    const bool more = filtered < 0 || next < filtered;
    answer.insert(QStringLiteral("pageItems"), page.pageItems());
    answer.insert(QStringLiteral("hasMore"), more);
    answer.insert(QStringLiteral("nextOffset"), more ? next : qint64(-1));
    if (filtered < 0)
        answer.insert(QStringLiteral("countPending"), true);
    return answer;
}

QVariantMap runQuery(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options, qint64 offset,
    int limit, const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control, quint64 firstId,
    bool includeGeometry, const SourceRowVisitor &rowVisitor, const SourceCellVisitor &cellVisitor,
    const QString &cellPrefix, const QElapsedTimer &timer)
{
    // A visit hands every matching row to one of the two visitors; without
    // either the query answers a page.
    const bool visitor = rowVisitor || cellVisitor;
    throwIfCanceled(control);
    if (offset < 0 || limit < 1 || limit > 1000)
        fail(QStringLiteral("invalid_page"));

    SqliteDatabase db = openSourceDatabase(source);
    installCancelHandler(db.get(), control.get(), 1000);
    registerAttributeFunctions(db.get());

    QString table = QStringLiteral("features");
    if (!edits.changes.isEmpty() || !edits.removed.isEmpty()) {
        insertChanges(db.get(), edits, control);
        table = QStringLiteral("records");
    }

    const QVariantList descriptors = sourceFieldDescriptors(source);
    const ColumnMap columns(descriptors);

    const QString fieldKey = options.value(QStringLiteral("field")).toString();
    const QString sortField = options.value(QStringLiteral("sortField"), QStringLiteral("id")).toString();
    const QString op = options.value(QStringLiteral("operator"), QStringLiteral("contains")).toString();
    const QString operand = (options.contains(QStringLiteral("value")) ? options.value(QStringLiteral("value"))
                                                                       : options.value(QStringLiteral("search")))
                                .toString();
    static const QStringList operators { QStringLiteral("contains"), QStringLiteral("equals"),
        QStringLiteral("notEquals"), QStringLiteral("greater"), QStringLiteral("less"), QStringLiteral("empty") };
    if ((!fieldKey.isEmpty() && !columns.contains(fieldKey)) || !columns.contains(sortField) || !operators.contains(op))
        fail(QStringLiteral("invalid_query_field_or_operator"));
    if (fieldKey.isEmpty() && (op == QLatin1String("greater") || op == QLatin1String("less")))
        fail(QStringLiteral("condition_requires_field"));

    Filter filter;
    filter.columns = &columns;
    if (!operand.isEmpty() || op == QLatin1String("empty") || op == QLatin1String("notEquals")) {
        filter.clause = QStringLiteral("matches(%1,?1,?2)")
                            .arg(fieldKey.isEmpty() ? QStringLiteral("search") : columns.expression(fieldKey));
        filter.hasOperand = true;
        filter.operand = operand;
        filter.op = op;
    }

    const QString expression = options.value(QStringLiteral("expression")).toString();
    // The attribute table and the layer tree read pages of a source before
    // anyone searches it: its search texts are read into memory meanwhile. A
    // sort or a condition scans every row itself and leaves the read to the
    // next plain page, so that the two do not compete for the same pages.
    if (!visitor && sortField == QLatin1String("id") && expression.trimmed().isEmpty())
        prepareSearchTextStore(source);
    const SpatialCondition condition
        = compileCondition(expression, descriptors, options.value(QStringLiteral("ignoreFieldCase"), true).toBool());
    if (!condition.error.isEmpty())
        fail(condition.error);
    ConditionMatchContext conditionContext(condition, qint64(firstId));
    const bool hasCondition = !expression.trimmed().isEmpty();
    if (hasCondition) {
        registerConditionFunction(db.get(), &conditionContext);
        filter.clause += QLatin1String(kConditionClause);
    }

    if (options.value(QStringLiteral("selectedOnly")).toBool()) {
        execSql(db.get(), QStringLiteral("CREATE TEMP TABLE selected(id INTEGER PRIMARY KEY)"));
        SqliteStatement insert = prepareStatement(db.get(), QStringLiteral("INSERT INTO selected VALUES(?)"));
        for (const qint64 id : selectedIds) {
            bindInt64(insert.get(), 1, id);
            stepStatement(insert.get());
            resetStatement(insert.get());
        }
        filter.clause += QStringLiteral(" AND id IN (SELECT id FROM selected)");
    }

    if (options.contains(QStringLiteral("uniqueField")))
        return distinctValues(db.get(), options, table, filter, columns, descriptors, firstId);

    const qint64 total = source.count + edits.addedCount() - edits.removed.size();
    qint64 filtered = total;
    // A filtered page of a cache file in id order reads its rows by the ids
    // that pass the filter, found once per filter: paging forward then
    // neither counts nor skips the matching rows again.
    FilteredRowIds matchingIds;
    // Only the first rows of the filter were read, up to the page's end and
    // one more: the page is exact, the count is left to a later query.
    bool countPending = false;
    // A page of a cache file sorted by a field: each range of rows keeps the
    // first rows of the page's order up to the page's end and counts the rows
    // of the filter, in one pass side by side; the page is then taken from the
    // rows kept, in the same order.
    const bool descending = options.value(QStringLiteral("descending")).toBool();
    const bool ranked = !visitor && table == QLatin1String("features") && source.projectTable.isEmpty()
        && sortField != QLatin1String("id") && !options.value(QStringLiteral("selectedOnly")).toBool()
        && offset + limit <= kMaxRankedRows;
    std::vector<std::vector<RankedRow>> rankedRows(kMaxRowRanges);
    if (!visitor && filter.clause != QLatin1String("1") && table == QLatin1String("features")
        && source.projectTable.isEmpty() && sortField == QLatin1String("id")
        && !options.value(QStringLiteral("descending")).toBool()
        && !options.value(QStringLiteral("selectedOnly")).toBool()) {
        const QString key = QStringList { source.key, source.databasePath, QString::number(source.count), filter.clause,
            filter.hasOperand ? QStringLiteral("1") : QStringLiteral("0"), filter.operand, filter.op, fieldKey,
            expression, options.value(QStringLiteral("ignoreFieldCase"), true).toBool() ? QStringLiteral("1")
                                                                                        : QStringLiteral("0"),
            QString::number(firstId) }
                                .join(QChar(0x1F));
        matchingIds = cachedFilteredRowIds(key);
        const bool searchOnly = fieldKey.isEmpty() && expression.trimmed().isEmpty() && filter.hasOperand;
        const std::shared_ptr<const SearchTextStore> texts
            = !matchingIds && searchOnly ? searchTextStore(source, control) : nullptr;
        if (!matchingIds && texts) {
            matchingIds = std::make_shared<const QList<qint64>>(texts->matchingIds(filter.operand, filter.op, control));
            storeFilteredRowIds(key, matchingIds);
        } else if (!matchingIds) {
            // A page that may come before its count needs the rows up to its
            // end and one more, which tells whether a next page exists.
            const MatchingIdScan scan = scanMatchingIds(source, db.get(), filter,
                hasCondition ? &condition : nullptr, qint64(firstId), control,
                options.value(QStringLiteral("deferCount")).toBool() ? offset + limit + 1 : 0);
            matchingIds = scan.ids;
            if (scan.complete)
                storeFilteredRowIds(key, matchingIds);
            else
                countPending = true;
        }
        filtered = countPending ? -1 : matchingIds->size();
    } else if (ranked) {
        QList<qint64> passed(kMaxRowRanges, 0);
        // A filter that is the condition alone is counted by the condition
        // itself: passed() around it was a second function call per row, a
        // twentieth of the scan over a million rows.
        const bool conditionCounts = hasCondition && filter.clause == QLatin1String(kConditionOnlyClause);
        const QString where = filter.clause == QLatin1String("1") || conditionCounts
            ? filter.clause
            : QStringLiteral("passed(%1)").arg(filter.clause);
        // Each range keeps its first rows in a heap that the statement asks
        // before it hands a row out; the rows kept take the columns the page
        // shows, so the page is not read again by id afterwards.
        const QString sql = QStringLiteral("SELECT name,minx,maxx,miny,maxy FROM features WHERE id BETWEEN ?4 AND ?5 "
                                           "AND %1 AND ranks_first(id,attrs)")
                                .arg(where);
        const qsizetype keep = qsizetype(offset + limit);
        const AttributeBlobReader sortReader(QStringList { columns.fieldName(sortField) });
        scanInRanges(
            source, db.get(), hasCondition ? &condition : nullptr, qint64(firstId), control, nullptr,
            [&](sqlite3 *connection, const RowRange &range, qsizetype index, const qint64 &count) {
                RankedHeap heap(sortReader, keep, descending);
                heap.registerOn(connection);
                SqliteStatement scan = prepareStatement(connection, sql);
                filter.bind(scan.get());
                bindInt64(scan.get(), 4, range.first);
                bindInt64(scan.get(), 5, range.last);
                while (stepStatement(scan.get()))
                    heap.addCandidate(scan.get());
                rankedRows[index] = heap.take();
                passed[index] = count;
            },
            {}, conditionCounts);
        throwIfCanceled(control);
        if (filter.clause != QLatin1String("1")) {
            filtered = 0;
            for (const qint64 count : passed)
                filtered += count;
        }
    } else if (filter.clause != QLatin1String("1")) {
        SqliteStatement count
            = prepareStatement(db.get(), QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, filter.clause));
        filter.bind(count.get());
        stepStatement(count.get());
        filtered = columnInt64(count.get(), 0);
    }

    const int budget = options.value(QStringLiteral("maxResponseBytes"), 0).toInt();
    if (budget != 0 && (budget < kMinBudget || budget > kMaxBudget))
        fail(QStringLiteral("invalid_response_budget"));

    QVariantList answerFields = descriptors;
    if (options.contains(QStringLiteral("columns"))) {
        const QStringList keys = options.value(QStringLiteral("columns")).toStringList();
        if (keys.isEmpty() || keys.size() > kMaxColumns)
            fail(QStringLiteral("invalid_attribute_columns"));
        answerFields.clear();
        QSet<QString> seen;
        for (const QString &key : keys) {
            const auto it = findFieldByKey(descriptors.cbegin(), descriptors.cend(), key);
            if (it == descriptors.cend() || seen.contains(key))
                fail(QStringLiteral("invalid_attribute_column:") + echoedInput(key));
            seen.insert(key);
            answerFields.append(*it);
        }
    }
    qint64 usedBytes = 0;
    if (budget != 0) {
        usedBytes = compactJsonSize(answerFields) + 1024;
        if (usedBytes > budget / 2)
            fail(QStringLiteral("attribute_fields_too_large"));
    }

    if (countPending)
        ; // The rows up to the page's end exist.
    else if (budget != 0)
        offset = std::min(offset, filtered);
    else if (filtered == 0)
        offset = 0;
    else
        offset = std::min(offset, (filtered - 1) - ((filtered - 1) % limit));

    if (matchingIds) {
        PageBuilder page(budget, options.value(QStringLiteral("includeDisplayCells"), true).toBool(), offset,
            answerFields, edits, selectedIds, options.value(QStringLiteral("_layerId")).toString(), firstId, usedBytes);
        acceptRowsById(db.get(), page, offset, std::min<qint64>(matchingIds->size(), offset + limit),
            [&](qint64 i) { return matchingIds->at(i); }, control);
        return pageAnswer(page, total, filtered, offset, selectedIds, answerFields, timer);
    }

    if (ranked) {
        PageBuilder page(budget, options.value(QStringLiteral("includeDisplayCells"), true).toBool(), offset,
            answerFields, edits, selectedIds, options.value(QStringLiteral("_layerId")).toString(), firstId, usedBytes);
        // The rows kept by the ranges, merged in the order of the page: by
        // value as SQLite orders it, then by id. Only pointers are sorted:
        // moving the kept rows into one list wrote them all to fresh memory,
        // whose first touch is much of the merge's cost.
        std::vector<const RankedRow *> merged;
        size_t kept = 0;
        for (const std::vector<RankedRow> &rows : rankedRows)
            kept += rows.size();
        merged.reserve(kept);
        for (const std::vector<RankedRow> &rows : rankedRows) {
            for (const RankedRow &row : rows)
                merged.push_back(&row);
        }
        const auto before = rankedOrder(descending);
        const auto end = merged.begin() + std::min<qint64>(qint64(merged.size()), offset + limit);
        std::partial_sort(merged.begin(), end, merged.end(),
            [&before](const RankedRow *a, const RankedRow *b) { return before(*a, *b); });
        for (auto it = merged.begin() + std::min<qint64>(qint64(merged.size()), offset); it < end; ++it) {
            throwIfCanceled(control);
            if (!page.accept((*it)->row.map()))
                break;
        }
        return pageAnswer(page, total, filtered, offset, selectedIds, answerFields, timer);
    }

    // A visit reads each row's geometry with its row: a second look-up per
    // row by id costs as much as the walk itself.
    const bool geometryInRow = visitor && includeGeometry;
    QString sql = QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy%3 FROM %1 WHERE %2")
                      .arg(table, filter.clause, geometryInRow ? QStringLiteral(",geom") : QString());
    const bool fastOrder = filter.clause == QLatin1String("1") && sortField == QLatin1String("id")
        && !options.value(QStringLiteral("descending")).toBool();
    // The visit in id order walks the cache rows (ids above 0) up the primary
    // key and then the added rows (below 0) from -1 down: the order of
    // "id>0 first, then by |id|", without sorting every row into a
    // temporary file.
    QString addedSql;
    if (visitor && fastOrder) {
        addedSql = sql + QStringLiteral(" AND id<0 ORDER BY id DESC");
        sql += QStringLiteral(" AND id>0 ORDER BY id");
    } else if (!visitor && fastOrder) {
        sql += QStringLiteral(" AND id>%1 ORDER BY id LIMIT %2").arg(pageStartId(edits, offset)).arg(limit);
    } else {
        // Cache rows all have ids above 0, so without edits the id column
        // orders them as its CASE expression does, and SQLite can walk the
        // primary key instead of sorting every matching row.
        const QString order = sortField == QLatin1String("id") && table == QLatin1String("features")
            ? QStringLiteral("id")
            : columns.expression(sortField);
        sql += QStringLiteral(" ORDER BY %1 %2,id")
                   .arg(order,
                       options.value(QStringLiteral("descending")).toBool() ? QStringLiteral("DESC")
                                                                            : QStringLiteral("ASC"));
        if (!visitor)
            sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    }

    SqliteStatement geometryStatement;
    if (geometryInRow)
        geometryStatement = prepareStatement(db.get(), QStringLiteral("SELECT geom FROM features WHERE id=?"));
    // A blob column read in place: it is decoded before the statement moves.
    const auto columnBytes = [](sqlite3_stmt *statement, int column) {
        return QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(statement, column)),
            sqlite3_column_bytes(statement, column));
    };
    // The shape as stored, in degrees; false when it cannot be read.
    const auto storedGeometry = [&](sqlite3_stmt *statement, int column, SourceGeometry &geometry) {
        if (!decodeSourceGeometry(columnBytes(statement, column), geometry))
            return false;
        convertWorldToDegrees(geometry);
        return true;
    };

    PageBuilder page(budget, options.value(QStringLiteral("includeDisplayCells"), true).toBool(), offset, answerFields, edits, selectedIds,
        options.value(QStringLiteral("_layerId")).toString(), firstId, usedBytes);
    const auto visit = [&](WalkRow &row) {
        if (row.invalid)
            fail(QStringLiteral("invalid_source_geometry"));
        if (cellVisitor)
            cellVisitor(row.id, row.values, row.geometry);
        else
            rowVisitor(row.values, row.geometry);
    };
    // A visitor that reads only some cells ("_cells", keyed as the visit
    // keys them: a Shapefile export measuring its text columns) gets those,
    // read from each blob without decoding the rest of it.
    const QStringList onlyCells = cellVisitor ? options.value(QStringLiteral("_cells")).toStringList() : QStringList();
    std::optional<AttributeBlobReader> cellReader;
    if (!onlyCells.isEmpty()) {
        QStringList names;
        for (const QString &key : onlyCells)
            names.append(key.startsWith(cellPrefix) ? key.mid(cellPrefix.size()) : key);
        cellReader.emplace(names);
    }
    // The row's id and values; its shape when asked for and no edit holds it.
    const auto readRow = [&](sqlite3_stmt *statement, WalkRow &row) {
        row.id = columnInt64(statement, 0);
        if (includeGeometry && !edits.changes.contains(row.id))
            row.invalid = !storedGeometry(statement, 7, row.geometry);
        if (row.invalid)
            return;
        if (cellReader) {
            const QByteArray blob = columnBytes(statement, 2);
            QList<QVariant> cells;
            cellReader->readAll(blob.constData(), blob.size(), cells);
            row.values.clear();
            for (qsizetype n = 0; n < cells.size(); ++n) {
                if (cells.at(n).isValid())
                    row.values.insert(onlyCells.at(n), cells.at(n));
            }
            return;
        }
        row.values = cellVisitor ? decodeAttributeBlob(columnBytes(statement, 2), cellPrefix) : rowMap(statement);
    };
    const auto walk = [&](const QString &statementSql) {
        SqliteStatement rows = prepareStatement(db.get(), statementSql);
        filter.bind(rows.get());
        while (stepStatement(rows.get())) {
            throwIfCanceled(control);
            if (!visitor) {
                if (!page.accept(rowMap(rows.get())))
                    break;
                continue;
            }
            WalkRow row;
            readRow(rows.get(), row);
            const auto change = edits.changes.constFind(row.id);
            if (includeGeometry && change != edits.changes.cend()) {
                if (change->geometry) {
                    row.geometry = nodeGeometry(*change, false);
                } else {
                    // A row whose edit kept its shape: the view holds the
                    // edit's row, the shape is still the cache's.
                    bindInt64(geometryStatement.get(), 1, row.id);
                    row.invalid = !stepStatement(geometryStatement.get())
                        || !storedGeometry(geometryStatement.get(), 0, row.geometry);
                    resetStatement(geometryStatement.get());
                }
            }
            visit(row);
        }
    };
    // A whole cache file's rows with their shapes are read ahead in id
    // ranges beside the visitor when asked: a published cache file no longer
    // changes, and there are no edits to apply.
    const int helpers = geometryInRow && fastOrder && table == QLatin1String("features")
            && source.projectTable.isEmpty() && options.value(QStringLiteral("_readAhead")).toBool()
        ? orderedWalkHelpers(source.count)
        : 0;
    if (helpers > 0) {
        SqliteStatement bounds
            = prepareStatement(db.get(), QStringLiteral("SELECT min(id),max(id) FROM features WHERE id>0"));
        stepStatement(bounds.get());
        walkRowsInOrder(source, control, helpers, columnInt64(bounds.get(), 0), columnInt64(bounds.get(), 1),
            QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy,geom FROM features WHERE id BETWEEN ?4 AND ?5 "
                           "ORDER BY id"),
            readRow, visit);
    } else {
        walk(sql);
    }
    if (!addedSql.isEmpty())
        walk(addedSql);

    if (!visitor && fastOrder && table == QLatin1String("records") && !page.stopped() && page.items().size() < limit) {
        const qint64 visibleCacheRows = source.count - edits.removed.size();
        SqliteStatement added = prepareStatement(db.get(),
            QStringLiteral("SELECT id,name,attrs,minx,maxx,miny,maxy FROM changes WHERE id<0 ORDER BY id "
                           "DESC LIMIT %1 OFFSET %2")
                .arg(limit - page.items().size())
                .arg(std::max<qint64>(0, offset - visibleCacheRows)));
        while (stepStatement(added.get())) {
            throwIfCanceled(control);
            if (!page.accept(rowMap(added.get())))
                break;
        }
    }

    return pageAnswer(page, total, filtered, offset, selectedIds, answerFields, timer);
}

} // namespace

QVariantMap querySourceAttributeRows(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    qint64 offset, int limit, const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control,
    quint64 firstId, bool includeGeometry, const SourceRowVisitor &visitor)
{
    QElapsedTimer timer;
    timer.start();
    try {
        return runQuery(source, edits, options, offset, limit, selectedIds, control, firstId, includeGeometry, visitor,
            {}, QString(), timer);
    } catch (const std::exception &failure) {
        return QVariantMap { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), QString::fromUtf8(failure.what()) } };
    }
}

QVariantMap querySourceAttributePage(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    qint64 offset, int limit, const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control,
    quint64 firstId)
{
    return querySourceAttributeRows(source, edits, options, offset, limit, selectedIds, control, firstId, false, {});
}

QVariantMap visitSourceAttributeRows(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control, quint64 firstId,
    bool includeGeometry, const SourceRowVisitor &visitor)
{
    return querySourceAttributeRows(
        source, edits, options, 0, 1000, selectedIds, control, firstId, includeGeometry, visitor);
}

QVariantMap visitSourceAttributeCells(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control, quint64 firstId,
    bool includeGeometry, const QString &keyPrefix, const SourceCellVisitor &visitor)
{
    QElapsedTimer timer;
    timer.start();
    try {
        return runQuery(source, edits, options, 0, 1000, selectedIds, control, firstId, includeGeometry, {}, visitor,
            keyPrefix, timer);
    } catch (const std::exception &failure) {
        return QVariantMap { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), QString::fromUtf8(failure.what()) } };
    }
}

} // namespace tessary::spatial
