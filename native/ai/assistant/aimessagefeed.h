#pragma once

#include <QIdentityProxyModel>
#include <QTimer>

namespace tessary::ai {

// The assistant's message model as the chat panel's list reads it (QML:
// Tessary.AI 1.0 AiMessageFeed): rows are inserted, removed and reset as in
// the source, at once, and so are changes, except those of an answer still
// streaming ("streaming" true in its map): they are announced once per pass
// of the event loop. Such an answer changes its row every few characters,
// often hundreds of times in one network read, and every announcement makes
// the list's delegate convert the whole message, its long text included,
// into script values. What the rows hold is always the source's. GUI
// thread.
class AiMessageFeed : public QIdentityProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *source READ sourceModel WRITE setSourceModel NOTIFY sourceChanged)
public:
    explicit AiMessageFeed(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

signals:
    void sourceChanged();

private:
    void sourceRowsChanged(const QModelIndex &first, const QModelIndex &last);
    void announce();

    QTimer m_announce;
    int m_first = -1;
    int m_last = -1;
};

} // namespace tessary::ai
