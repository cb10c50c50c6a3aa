/*
 * Presents another model's cells while storing only its row and column counts. Signals about the
 * source's structure lead to follow, which holds the old shape, reports the cells as changed in
 * place, or resets. Cell values are read from the source on demand, except while the shape is
 * held, when they read as empty.
 */
#include "spatial/models/heldtablemodel.h"

namespace tessary::spatial {

void HeldTableModel::setSource(QObject *source)
{
    auto *model = qobject_cast<QAbstractItemModel *>(source);
    if (model == sourceRef.data())
        return;
    if (sourceRef)
        disconnect(sourceRef.data(), nullptr, this, nullptr);
    sourceRef = model;
    if (model) {
        for (const auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                 &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved })
            connect(model, signal, this, &HeldTableModel::follow);
        connect(model, &QAbstractItemModel::modelReset, this, &HeldTableModel::follow);
        connect(model, &QAbstractItemModel::layoutChanged, this, &HeldTableModel::follow);
        connect(model, &QAbstractItemModel::dataChanged, this, &HeldTableModel::forwardChanges);
    }
    // Another source shares no cells with the one before.
    beginResetModel();
    rows = 0;
    columns = 0;
    held = false;
    endResetModel();
    // The shape is zero by now, so follow can neither hold the former source's shape nor report a
    // change in place; it resets to the new one.
    follow();
    emit sourceChanged();
}

void HeldTableModel::setHolding(bool holding)
{
    if (holding == isHolding)
        return;
    isHolding = holding;
    // `isHolding` is already false here, so follow drops the held shape instead of keeping it
    // again.
    if (!holding && held)
        follow();
    emit holdingChanged();
}

int HeldTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows;
}

int HeldTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant HeldTableModel::data(const QModelIndex &index, int role) const
{
    if (held || !sourceRef || !index.isValid())
        return {};
    // An index belongs to the model that made it, so the source needs one of its own for the same
    // cell.
    return sourceRef->data(sourceRef->index(index.row(), index.column()), role);
}

QHash<int, QByteArray> HeldTableModel::roleNames() const
{
    return sourceRef ? sourceRef->roleNames() : QAbstractTableModel::roleNames();
}

void HeldTableModel::follow()
{
    const int nextRows = sourceRef ? sourceRef->rowCount() : 0;
    const int nextColumns = sourceRef ? sourceRef->columnCount() : 0;
    const bool empty = nextRows == 0 || nextColumns == 0;
    // No signal is sent, so views go on with the old row and column counts.
    if (empty && isHolding && sourceRef && rows > 0 && columns > 0) {
        held = true;
        return;
    }
    // After a held 5 by 3 shape, new rows of 5 by 3 are reported as changed, while 6 by 3 resets.
    // `held` must be cleared before the signal, or views reading the cells in response would get
    // empty values.
    if (!empty && nextRows == rows && nextColumns == columns) {
        held = false;
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1));
        return;
    }
    beginResetModel();
    rows = nextRows;
    columns = nextColumns;
    held = false;
    endResetModel();
}

void HeldTableModel::forwardChanges(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (held || topLeft.row() >= rows || topLeft.column() >= columns)
        return;
    // The range is rebuilt with this model's indexes and cut to its shape: with 5 rows, a change
    // of source rows 3 to 8 is passed on as 3 to 4.
    emit dataChanged(index(topLeft.row(), topLeft.column()),
        index(std::min(bottomRight.row(), rows - 1), std::min(bottomRight.column(), columns - 1)), roles);
}

} // namespace tessary::spatial
