#include "ai/assistant/aimessagefeed.h"

namespace tessary::ai {

AiMessageFeed::AiMessageFeed(QObject *parent)
    : QIdentityProxyModel(parent)
{
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &AiMessageFeed::announce);
    // A reset makes every row new; what was waiting has nothing to say.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_announce.stop();
        m_first = m_last = -1;
    });
}

void AiMessageFeed::setSourceModel(QAbstractItemModel *source)
{
    if (source == sourceModel())
        return;
    if (sourceModel())
        disconnect(sourceModel(), &QAbstractItemModel::dataChanged, this, nullptr);
    QIdentityProxyModel::setSourceModel(source);
    if (source) {
        // Replaces the proxy's own forwarding of changes, which would
        // announce each one as it comes.
        disconnect(source, &QAbstractItemModel::dataChanged, this, nullptr);
        connect(source, &QAbstractItemModel::dataChanged, this, &AiMessageFeed::sourceRowsChanged);
    }
    emit sourceChanged();
}

void AiMessageFeed::sourceRowsChanged(const QModelIndex &first, const QModelIndex &last)
{
    if (!first.isValid() || !last.isValid())
        return;
    m_first = m_first < 0 ? first.row() : std::min(m_first, first.row());
    m_last = std::max(m_last, last.row());
    // Only the text of an answer still streaming waits; any other change
    // (a finished answer, a tool card's new state) is announced at once,
    // together with what waited.
    bool streamingOnly = true;
    for (int row = first.row(); row <= last.row() && streamingOnly; ++row) {
        streamingOnly = sourceModel()
                            ->data(sourceModel()->index(row, 0), Qt::UserRole)
                            .toMap()
                            .value(QStringLiteral("streaming"))
                            .toBool();
    }
    if (!streamingOnly) {
        m_announce.stop();
        announce();
    } else if (!m_announce.isActive()) {
        m_announce.start();
    }
}

void AiMessageFeed::announce()
{
    // Rows removed since may have taken the end of the range with them.
    const int last = std::min(m_last, rowCount() - 1);
    const int first = m_first;
    m_first = m_last = -1;
    if (first < 0 || first > last)
        return;
    emit dataChanged(index(first, 0), index(last, 0));
}

} // namespace tessary::ai
