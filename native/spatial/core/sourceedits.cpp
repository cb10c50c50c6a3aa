#include "spatial/core/sourceedits.h"

#include <algorithm>

namespace tessary::spatial {

qint64 SourceEdits::addedCount() const
{
    qint64 n = 0;
    // Negative keys sort first in the map.
    for (auto it = changes.cbegin(); it != changes.cend() && it.key() < 0; ++it)
        ++n;
    return n;
}

qint64 SourceEdits::visibleCount(qint64 cacheCount) const
{
    // Only removed rows of the cache count against it: a negative row is an
    // added feature that was deleted again (it has left `changes` already),
    // and a row beyond the cache was never shown.
    qint64 removedRows = 0;
    for (const qint64 row : removed)
        removedRows += row >= 1 && row <= cacheCount ? 1 : 0;
    return std::max<qint64>(cacheCount + addedCount() - removedRows, 0);
}

} // namespace tessary::spatial
