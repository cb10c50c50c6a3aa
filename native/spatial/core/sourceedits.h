#pragma once

#include "spatial/core/spatialnode.h"

#include <QMap>
#include <QSet>

namespace tessary::spatial {

// The pending edits of a source-backed layer, applied by readers on top of the
// cache rows: removed rows are left out, a changed row is read from its node
// instead of the cache, and added rows come in addition to the cache rows.
//
// Held by std::shared_ptr; workers receive pointers to constant snapshots and
// the document copies on write. Copying shares both containers.
class SourceEdits
{
public:
    // Key above 0: the id of a cache row whose content the node replaces.
    // Key below 0: a row that editing added; it has no cache row.
    QMap<qint64, SpatialNode> changes;
    // Ids of cache rows that editing deleted.
    QSet<qint64> removed;
    // Moves on whenever the edits change; an answer computed for another
    // generation is stale.
    qint64 generation = 0;

    // Number of rows editing added (negative keys of `changes`).
    qint64 addedCount() const;
    // Rows a reader shows for a cache of `cacheCount` rows; never below 0.
    qint64 visibleCount(qint64 cacheCount) const;
};

} // namespace tessary::spatial
