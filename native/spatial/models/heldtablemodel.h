#pragma once

#include <QAbstractTableModel>
#include <QPointer>

namespace tessary::spatial {

// Another table model's cells, with its shape kept while that model is
// empty and `holding` is set. A table view that is hidden meanwhile keeps
// its cells: when the next rows come in the same shape they are reported as
// changed in place, so the view rebinds the cells it has instead of making
// every cell anew. Any other change of shape resets. GUI thread only.
class HeldTableModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)

public:
    using QAbstractTableModel::QAbstractTableModel;

    QObject *source() const { return sourceRef.data(); }
    void setSource(QObject *source);
    bool holding() const { return isHolding; }
    void setHolding(bool holding);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void holdingChanged();

private:
    void follow();
    void forwardChanges(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    QPointer<QAbstractItemModel> sourceRef;
    int rows = 0;
    int columns = 0;
    // The shape is held while the source is empty: its cells read empty.
    bool held = false;
    bool isHolding = false;
};

} // namespace tessary::spatial
