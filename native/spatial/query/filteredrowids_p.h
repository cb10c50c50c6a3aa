#pragma once

#include <QList>
#include <QString>
#include <memory>

// The ids of the cache rows that pass a filter, in id order, kept for the
// process: paging forward through a search over a large cache would
// otherwise count and skip every matching row again for each page. Only
// filters over a cache file hold here: such a file never changes once
// written, and a new load or rewrite gives the source a new key, so an entry
// cannot go stale. Thread safe.
namespace tessary::spatial {

using FilteredRowIds = std::shared_ptr<const QList<qint64>>;

// The entry under `key`, or null.
FilteredRowIds cachedFilteredRowIds(const QString &key);

// Keeps `ids` under `key`, dropping the least recently used entries beyond
// the byte budget; a list larger than the budget is not kept.
void storeFilteredRowIds(const QString &key, const FilteredRowIds &ids);

// Drops every entry, so that the next query over a filter evaluates it anew.
void clearFilteredRowIds();

} // namespace tessary::spatial
