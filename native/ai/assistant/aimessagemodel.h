#pragma once

#include <QAbstractListModel>
#include <QVariantList>

namespace tessary::ai {

// The AI panel's view of the conversation: one row per message that is
// not a tool message, its map under the single role "modelData" with
// "messageIndex" (its position in the whole list) added. sync updates the
// rows in place by position, so a growing reply changes one row; reset
// replaces them all. GUI thread.
class AiMessageModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QVariantList &messages);
    void sync(const QVariantList &messages);

private:
    static QList<QVariantMap> rowsOf(const QVariantList &messages);

    QList<QVariantMap> m_rows;
};

} // namespace tessary::ai
