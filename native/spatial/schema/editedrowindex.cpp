/*
 * Numbers a layer's rows after pending edits by bisecting two lists that the constructor sorts,
 * removed ids upwards and added ids downwards without repeats.
 */
#include "spatial/schema/editedrowindex.h"

#include <algorithm>
#include <functional>

namespace tessary::spatial {

EditedRowIndex::EditedRowIndex(qint64 rowCount, const QSet<qint64> &removedRows, const QList<qint64> &changedRowKeys)
    : m_removed(removedRows.cbegin(), removedRows.cend())
{
    std::sort(m_removed.begin(), m_removed.end());
    for (const qint64 key : changedRowKeys) {
        if (key < 0)
            m_added.append(key);
    }
    std::sort(m_added.begin(), m_added.end(), std::greater<qint64>());
    m_added.erase(std::unique(m_added.begin(), m_added.end()), m_added.end());
    m_baseCount = rowCount - m_removed.size();
}

qint64 EditedRowIndex::position(qint64 rowId) const
{
    if (rowId > 0) {
        // With rows 3 and 7 removed, row 9 has two removed ids below it and gets position 7.
        const auto below = std::lower_bound(m_removed.cbegin(), m_removed.cend(), rowId);
        return rowId - (below - m_removed.cbegin());
    }
    // m_added is descending: the ids greater than rowId form its front.
    const auto above
        = std::partition_point(m_added.cbegin(), m_added.cend(), [rowId](qint64 id) { return id > rowId; });
    // With 8 source rows left and -1 and -2 added, row -2 gets 8 + 1 + 1 = 10.
    return m_baseCount + 1 + (above - m_added.cbegin());
}

qint64 editedRowPosition(const EditedRowIndex &index, qint64 rowId)
{
    return index.position(rowId);
}

} // namespace tessary::spatial
