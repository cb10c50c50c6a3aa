/*
 * Holds the conversation as copies of the message maps and reports each difference to attached
 * views through Qt's model signals. Both reset and sync first pass the whole incoming list through
 * rowsOf, so row numbers and message positions can differ, and messageIndex leads back to the
 * list. In sync, comparing whole maps decides which rows are announced.
 */
#include "ai/assistant/aimessagemodel.h"

namespace tessary::ai {

QList<QVariantMap> AiMessageModel::rowsOf(const QVariantList &messages)
{
    QList<QVariantMap> rows;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QVariantMap row = messages.at(i).toMap();
        if (row.value(QStringLiteral("role")).toString() == QLatin1String("tool"))
            continue;
        // For user, tool, assistant this gives two rows, with messageIndex 0 and 2.
        row.insert(QStringLiteral("messageIndex"), int(i));
        rows.append(row);
    }
    return rows;
}

int AiMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AiMessageModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.model() != this || index.row() < 0
        || index.row() >= m_rows.size())
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> AiMessageModel::roleNames() const
{
    return { { Qt::UserRole, QByteArrayLiteral("modelData") } };
}

void AiMessageModel::reset(const QVariantList &messages)
{
    beginResetModel();
    m_rows = rowsOf(messages);
    endResetModel();
}

void AiMessageModel::sync(const QVariantList &messages)
{
    QList<QVariantMap> rows = rowsOf(messages);
    const qsizetype common = std::min(rows.size(), m_rows.size());
    // Rows are matched by position alone: a message dropped from the middle can make all later
    // rows count as changed, and the surplus row goes from the end.
    for (qsizetype i = 0; i < common; ++i) {
        if (m_rows.at(i) != rows.at(i)) {
            m_rows[i] = rows.at(i);
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed, { Qt::UserRole });
        }
    }
    if (rows.size() > m_rows.size()) {
        // The range is inclusive: 3 old and 5 new rows insert rows 3 to 4.
        beginInsertRows({}, int(m_rows.size()), int(rows.size() - 1));
        for (qsizetype i = m_rows.size(); i < rows.size(); ++i)
            m_rows.append(rows.at(i));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}

} // namespace tessary::ai
