#pragma once

#include <QAbstractListModel>
#include <QVariantList>

namespace tessary::spatial {

// A list model of one map per row, read by QML as `modelData`. A new list is
// written over the old one in place: the rows in common that changed are
// reported as changed, and only the rows beyond the shorter list are inserted
// or removed. Views then keep the delegates in sight and hand them the new
// rows, where a reset would make them destroy and build every delegate
// again. GUI thread only.
class VariantRowsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int ModelDataRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QVariantList &rowList() const { return rows; }

signals:
    // A new list was written over rows that differed from it.
    void rowsReplaced();

protected:
    // Writes `next` over the rows and answers the rows it replaced.
    QVariantList replaceRows(const QVariantList &next);
    // The roles a changed row reports.
    virtual QList<int> rowRoles() const { return { ModelDataRole }; }

    QVariantList rows;
};

} // namespace tessary::spatial
