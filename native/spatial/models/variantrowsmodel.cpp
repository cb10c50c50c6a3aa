#include "spatial/models/variantrowsmodel.h"

#include <algorithm>

namespace tessary::spatial {

int VariantRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant VariantRowsModel::data(const QModelIndex &index, int role) const
{
    if (role != ModelDataRole || !index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    return rows.at(index.row());
}

QHash<int, QByteArray> VariantRowsModel::roleNames() const
{
    return { { ModelDataRole, QByteArrayLiteral("modelData") } };
}

QVariantList VariantRowsModel::replaceRows(const QVariantList &next)
{
    QVariantList previous = rows;
    const int common = int(std::min(next.size(), rows.size()));
    bool replaced = next.size() != rows.size();
    // The length changes before any row in common is written: a view that
    // moves when the count changes (the attribute table goes to its top)
    // then hands the new rows only to the delegates it keeps.
    if (next.size() < rows.size()) {
        beginRemoveRows(QModelIndex(), common, int(rows.size()) - 1);
        rows.resize(common);
        endRemoveRows();
    } else if (next.size() > rows.size()) {
        beginInsertRows(QModelIndex(), common, int(next.size()) - 1);
        rows.append(next.mid(common));
        endInsertRows();
    }
    // One signal for each run of changed rows: a view handles each signal
    // as a change set of its own, and a new page changes every row.
    int runStart = -1;
    const QList<int> roles = rowRoles();
    for (int i = 0; i <= common; ++i) {
        if (i < common && rows.at(i) != next.at(i)) {
            rows[i] = next.at(i);
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart >= 0) {
            emit dataChanged(index(runStart), index(i - 1), roles);
            replaced = true;
        }
        runStart = -1;
    }
    if (replaced)
        emit rowsReplaced();
    return previous;
}

} // namespace tessary::spatial
