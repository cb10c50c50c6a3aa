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
    if (next.size() < rows.size()) {
        beginRemoveRows(QModelIndex(), common, int(rows.size()) - 1);
        rows.resize(common);
        endRemoveRows();
    }
    for (int i = 0; i < common; ++i) {
        if (rows.at(i) == next.at(i))
            continue;
        rows[i] = next.at(i);
        emit dataChanged(index(i), index(i), { ModelDataRole });
    }
    if (next.size() > rows.size()) {
        beginInsertRows(QModelIndex(), common, int(next.size()) - 1);
        rows.append(next.mid(common));
        endInsertRows();
    }
    return previous;
}

} // namespace tessary::spatial
