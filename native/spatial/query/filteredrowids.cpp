/*
 * Keeps id lists in a mutex-guarded list searched linearly by key; a hit or a store puts its entry
 * in front, so trimming cuts from the back.
 */
#include "spatial/query/filteredrowids_p.h"

#include <QMutex>
#include <QMutexLocker>

namespace tessary::spatial {

namespace {

// 8 MiB: a filter that passes a million rows, or several smaller ones.
constexpr qsizetype kBudgetBytes = 8 * 1024 * 1024;

struct Entry
{
    QString key;
    FilteredRowIds ids;
};

QMutex mutex;
// Most recently used first.
QList<Entry> entries;

qsizetype bytesOf(const FilteredRowIds &ids)
{
    return ids ? ids->size() * qsizetype(sizeof(qint64)) : 0;
}

} // namespace

FilteredRowIds cachedFilteredRowIds(const QString &key)
{
    QMutexLocker lock(&mutex);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).key != key)
            continue;
        if (i > 0)
            entries.move(i, 0);
        // The caller shares ownership, so a later eviction or clear leaves its list alive.
        return entries.first().ids;
    }
    return {};
}

void storeFilteredRowIds(const QString &key, const FilteredRowIds &ids)
{
    if (!ids || bytesOf(ids) > kBudgetBytes)
        return;
    QMutexLocker lock(&mutex);
    // Keeps keys unique, so the total below counts no replaced list.
    entries.removeIf([&key](const Entry &entry) { return entry.key == key; });
    entries.prepend({ key, ids });
    qsizetype total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        total += bytesOf(entries.at(i).ids);
        if (total > kBudgetBytes) {
            // Lists of 5, 2 and 3 MiB reach 10 at i = 2, so the first two stay. The new entry
            // alone fits, so i is at least 1 here.
            entries.resize(i);
            break;
        }
    }
}

void clearFilteredRowIds()
{
    QMutexLocker lock(&mutex);
    entries.clear();
}

} // namespace tessary::spatial
