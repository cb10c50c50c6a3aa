#pragma once

#include <QList>
#include <QSet>

namespace tessary::spatial {

// The row order of a source-backed layer after its pending edits, used to
// number features for generated names. Source rows have ids from 1 upwards and
// keep their order with the removed rows left out; rows added by editing have
// negative ids (the negated creation number) and follow the remaining source
// rows, -1 first.
//
// Built from the source's row count and the pending edits: their removed row
// ids and the keys of their changed rows (only the negative keys, the added
// rows, count). A plain value; positions are found by bisection.
class EditedRowIndex
{
public:
    EditedRowIndex() = default;
    EditedRowIndex(qint64 rowCount, const QSet<qint64> &removedRows, const QList<qint64> &changedRowKeys);

    // Removed source row ids, ascending.
    const QList<qint64> &removedRows() const { return m_removed; }
    // Added row ids, from -1 downwards.
    const QList<qint64> &addedRows() const { return m_added; }
    // Source rows left after removal: the row count minus the removed rows.
    qint64 baseCount() const { return m_baseCount; }
    // Features of the layer: the remaining source rows plus the added rows.
    qint64 featureCount() const { return m_baseCount + m_added.size(); }

    // 1-based position of a row in edited order. A source row (id above 0): its
    // id minus the removed ids below it. An added row (id 0 or below): after the
    // remaining source rows, counting the added ids above it.
    qint64 position(qint64 rowId) const;

private:
    QList<qint64> m_removed;
    QList<qint64> m_added;
    qint64 m_baseCount = 0;
};

// The 1-based position of `rowId` in edited order; see EditedRowIndex::position.
qint64 editedRowPosition(const EditedRowIndex &index, qint64 rowId);

} // namespace tessary::spatial
