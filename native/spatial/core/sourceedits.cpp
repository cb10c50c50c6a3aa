#include "spatial/core/sourceedits.h"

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
    return cacheCount + addedCount() - removed.size();
}

} // namespace tessary::spatial
