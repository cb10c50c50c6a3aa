/*
 * Builds in-memory tables of single-point sources and keeps them for the process within a byte
 * budget. forSource finds or adds the source's entry under entriesMutex, releases it, then takes
 * the entry's own build mutex, so a long build does not hold up lookups of other sources. read
 * checks every row against what the table promises and gives up with null at the first that
 * differs. Since trimming takes entriesMutex while a build mutex is held, a build mutex must not
 * be awaited under entriesMutex.
 */
#include "spatial/query/sourcepointtable_p.h"

#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "spatial/geometry/geometrytype.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <sqlite3.h>

namespace tessary::spatial {

namespace {

// The blob of a row of one point: one part of one point, no polygon starts.
constexpr char kBlobHead[8] = { 0, 0, 0, 1, 0, 0, 0, 1 };

std::atomic<qint64> budget { qint64(64) << 20 };

struct Entry
{
    QString key;
    // Held while the table is read, so a second caller that wants to build waits and then finds
    // `done` set.
    std::mutex build;
    bool done = false;
    // Null with `done` set records that the rows do not qualify, which saves reading them again
    // while the entry lasts.
    std::shared_ptr<const SourcePointTable> table;
    quint64 lastUse = 0;
};

std::mutex entriesMutex;
std::list<std::shared_ptr<Entry>> entries;
// Counts up with each use under entriesMutex; a larger lastUse means more recent. The order of the
// list itself says nothing about use.
quint64 useClock = 0;

// The file and the state it is in: a cache file is never written once
// published, but a removed cache may be built again under the same name.
QString entryKey(const SpatialSource &source)
{
    // A file rebuilt with another size or time gets a new key; the entry of the old state is then
    // no longer matched and leaves only by trimming.
    const QFileInfo file(source.databasePath);
    return source.databasePath + u'|' + QString::number(file.size()) + u'|'
        + QString::number(file.lastModified().toMSecsSinceEpoch());
}

// Drops the least recently used tables over the budget; `keep` stays.
void trimEntries(const Entry *keep)
{
    // The caller must hold entriesMutex. Entries still being built count as 0 bytes and are not
    // dropped.
    qint64 total = 0;
    for (const auto &entry : entries)
        total += entry->done && entry->table ? entry->table->bytes() : 0;
    while (total > budget.load()) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if ((*it)->done && it->get() != keep && (oldest == entries.end() || (*it)->lastUse < (*oldest)->lastUse))
                oldest = it;
        }
        if (oldest == entries.end())
            break;
        total -= (*oldest)->table ? (*oldest)->table->bytes() : 0;
        // Only the list's reference goes; a caller still drawing from the table keeps it alive
        // through its shared_ptr.
        entries.erase(oldest);
    }
    // A kept table that exceeds the budget by itself leaves the list too. The caller that built it
    // still holds the entry and gets its table, but the next call has to build again.
    if (total > budget.load())
        entries.remove_if([keep](const std::shared_ptr<Entry> &entry) { return entry.get() == keep; });
}

// Copies the bits instead of casting the pointer, as a coordinate inside the blob need not be
// aligned for a double.
double realAt(const char *bytes)
{
    const quint64 bits = qFromBigEndian<quint64>(bytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool SourcePointTable::eligible(const SpatialSource &source)
{
    return source.projectTable.isEmpty() && source.type == GeometryPoint && !source.multiPoint
        && !source.databasePath.isEmpty();
}

std::shared_ptr<const SourcePointTable> SourcePointTable::forSource(
    const SpatialSource &source, sqlite3 *db, const SourceTaskControl *control, bool build)
{
    if (!eligible(source))
        return nullptr;
    const QString key = entryKey(source);
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard lock(entriesMutex);
        for (const auto &candidate : entries) {
            if (candidate->key == key) {
                entry = candidate;
                break;
            }
        }
        // A mere lookup leaves no entry behind.
        if (!entry && !build)
            return nullptr;
        if (!entry) {
            entry = std::make_shared<Entry>();
            entry->key = key;
            entries.push_back(entry);
        }
        entry->lastUse = ++useClock;
    }
    // A caller that would not build does not wait for a builder either.
    std::unique_lock buildLock(entry->build, std::defer_lock);
    if (build)
        buildLock.lock();
    else if (!buildLock.try_lock())
        return nullptr;
    // Tested only after the lock is held, because another caller may have finished the table
    // during the wait. Without `build`, null means that no table is at hand now, not that the
    // source cannot have one.
    if (!entry->done) {
        if (!build)
            return nullptr;
        // When read throws on cancellation, `done` stays false and the lock is released, so the
        // next building caller starts over.
        entry->table = read(db, control);
        entry->done = true;
        const std::lock_guard lock(entriesMutex);
        trimEntries(entry.get());
    }
    return entry->table;
}

// Lets the visiting template in the header check for cancellation with SourceTaskControl only
// declared there.
void SourcePointTable::checkCanceled(const SourceTaskControl *control)
{
    throwIfCanceled(control);
}

std::shared_ptr<const SourcePointTable> SourcePointTable::read(sqlite3 *db, const SourceTaskControl *control)
{
    auto table = std::make_shared<SourcePointTable>();
    std::vector<QPointF> points;
    {
        SqliteStatement rows = prepareStatement(
            db, QStringLiteral("SELECT id,geom,minx,maxx,miny,maxy,vertices FROM features ORDER BY id"));
        // -1 until the first row, whose id becomes m_firstId; from then on the id the next row
        // must have.
        qint64 next = -1;
        while (stepStatement(rows.get())) {
            if ((next & 4095) == 0)
                throwIfCanceled(control);
            const qint64 id = sqlite3_column_int64(rows.get(), 0);
            if (next < 0)
                table->m_firstId = next = id;
            // Null for an empty or NULL blob, so the length test has to stand before the reads.
            // The 28 bytes are 8 of head, 8 each for x and y, and 4 that must be zero.
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(rows.get(), 1));
            // Anything but a row of one point whose box is that point, in an
            // unbroken run of ids, leaves the source to the features table.
            if (id != next || sqlite3_column_bytes(rows.get(), 1) != kBlobBytes || std::memcmp(blob, kBlobHead, 8) != 0
                || qFromBigEndian<quint32>(blob + 24) != 0 || sqlite3_column_int64(rows.get(), 6) != 1)
                return nullptr;
            const QPointF point(realAt(blob + 8), realAt(blob + 16));
            // SQLite reads NULL as 0.0, which would pass for a point at 0, hence the type tests.
            // The comparison is exact, as boxes are later derived from the point alone.
            if (sqlite3_column_type(rows.get(), 2) != SQLITE_FLOAT || sqlite3_column_type(rows.get(), 4) != SQLITE_FLOAT
                || sqlite3_column_double(rows.get(), 2) != point.x()
                || sqlite3_column_double(rows.get(), 3) != point.x()
                || sqlite3_column_double(rows.get(), 4) != point.y()
                || sqlite3_column_double(rows.get(), 5) != point.y())
                return nullptr;
            points.push_back(point);
            ++next;
        }
    }
    // The largest 32-bit value marks an absent row below, so no place in m_rows may reach it.
    if (points.size() >= size_t(std::numeric_limits<quint32>::max()))
        return nullptr;

    // The order of a full walk of the search tree; the tree must name every
    // row once, or its searches could answer what the table does not hold.
    constexpr quint32 kAbsent = std::numeric_limits<quint32>::max();
    // Sized before the walk because contains() takes its range from this vector.
    table->m_treeIndex.assign(points.size(), kAbsent);
    table->m_rows.reserve(points.size());
    // Must stay without ORDER BY: the order in which the tree yields its rows is what is being
    // recorded.
    SqliteStatement walk = prepareStatement(db, QStringLiteral("SELECT id FROM bounds"));
    while (stepStatement(walk.get())) {
        if ((table->m_rows.size() & 4095) == 0)
            throwIfCanceled(control);
        const qint64 id = sqlite3_column_int64(walk.get(), 0);
        if (!table->contains(id) || table->m_treeIndex[size_t(id - table->m_firstId)] != kAbsent)
            return nullptr;
        // Taken before the row is appended, so it is the row's place. If the tree yields ids 3, 1,
        // 2 and m_firstId is 1, m_treeIndex becomes 1, 2, 0.
        table->m_treeIndex[size_t(id - table->m_firstId)] = quint32(table->m_rows.size());
        table->m_rows.push_back({ points[size_t(id - table->m_firstId)], id });
    }
    // Unknown and repeated ids are already ruled out, so equal sizes mean that the tree named
    // every row.
    if (table->m_rows.size() != points.size())
        return nullptr;

    // 130 rows give runs of 64, 64 and 2. visitInTreeOrder finds a run's rows again from its
    // number times kRunRows, so no run may be left out.
    for (size_t start = 0; start < table->m_rows.size(); start += kRunRows) {
        const size_t end = std::min(table->m_rows.size(), start + kRunRows);
        // An inside-out box, so that the first point sets all four sides.
        Run run { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), false };
        for (size_t i = start; i < end; ++i) {
            const QPointF &p = table->m_rows[i].point;
            if (std::isnan(p.x()) || std::isnan(p.y()))
                run.mixed = true;
            run.left = std::min(run.left, p.x());
            run.right = std::max(run.right, p.x());
            run.top = std::min(run.top, p.y());
            run.bottom = std::max(run.bottom, p.y());
        }
        table->m_runs.push_back(run);
    }
    return table;
}

// The reverse of the decoding in read. The returned array points into `buffer` without copying, so
// the buffer must outlive it and stay unchanged.
QByteArray SourcePointTable::blob(const QPointF &point, char *buffer)
{
    std::memcpy(buffer, kBlobHead, 8);
    const double x = point.x();
    const double y = point.y();
    quint64 bits;
    std::memcpy(&bits, &x, 8);
    qToBigEndian<quint64>(bits, buffer + 8);
    std::memcpy(&bits, &y, 8);
    qToBigEndian<quint64>(bits, buffer + 16);
    std::memset(buffer + 24, 0, 4);
    return QByteArray::fromRawData(buffer, kBlobBytes);
}

qint64 SourcePointTable::budgetBytes()
{
    return budget.load();
}

void SourcePointTable::setBudgetBytes(qint64 bytes)
{
    budget.store(bytes);
    // The new budget is stored first, so the trimming already goes by it; without an entry to
    // keep, any finished one may be dropped.
    const std::lock_guard lock(entriesMutex);
    trimEntries(nullptr);
}

} // namespace tessary::spatial
