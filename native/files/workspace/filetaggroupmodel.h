#pragma once

#include <QAbstractListModel>
#include <QVariantList>

// The tag library's groups as rows for the sidebar. A library holds up to 128
// groups of 256 tags: a new library is laid over the rows in place, so that
// a command that moves, renames or edits one group touches that row alone
// and the views keep the rows (and the tag chips) of every other group.
namespace tessary::files {

class FileTagGroupModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { GroupIdRole = Qt::UserRole + 1, TitleRole, ReadOnlyRole, CollapsedRole, TagsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Lays the library's groups over the rows: unchanged groups stay as they
    // are, moved ones are moved, and only changed fields are announced.
    void setGroups(const QVariantList &groups);

private:
    QVariantList rows;
};

} // namespace tessary::files
