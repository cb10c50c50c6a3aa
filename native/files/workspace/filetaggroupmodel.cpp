/*
 * Serves a list of group maps as rows and merges each new list into them in steps, so that
 * attached views receive removals, inserts, moves and changed fields instead of a reset. Groups
 * are matched by their "id" entry alone. Each structural change of the rows sits between its begin
 * and end calls, which the views rely on to keep their own indexes right.
 */
#include "files/workspace/filetaggroupmodel.h"

#include <QSet>

namespace tessary::files {

namespace {

QString idOf(const QVariant &group)
{
    return group.toMap().value(QStringLiteral("id")).toString();
}

// In the order of the Role enum, since role - GroupIdRole is the index: TagsRole gives 4, "tags".
// A new role needs its key at the same position.
const char *const kRoleKeys[] = { "id", "title", "readOnly", "collapsed", "tags" };

} // namespace

int FileTagGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant FileTagGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || role < GroupIdRole || role > TagsRole)
        return {};
    const QVariantMap group = rows.at(index.row()).toMap();
    const QString key = QLatin1String(kRoleKeys[role - GroupIdRole]);
    switch (role) {
    case GroupIdRole:
    case TitleRole:
        return group.value(key).toString();
    case ReadOnlyRole:
    case CollapsedRole:
        return group.value(key).toBool();
    default:
        return group.value(key, QVariantList()).toList();
    }
}

QHash<int, QByteArray> FileTagGroupModel::roleNames() const
{
    return { { GroupIdRole, "groupId" }, { TitleRole, "title" }, { ReadOnlyRole, "readOnly" },
        { CollapsedRole, "collapsed" }, { TagsRole, "tags" } };
}

void FileTagGroupModel::setGroups(const QVariantList &groups)
{
    // Rows of groups gone are removed first; then the new order is walked: a
    // row already in place is updated, a row found further down is moved up,
    // anything else is inserted.
    QSet<QString> kept;
    for (const QVariant &group : groups)
        kept.insert(idOf(group));
    // Walked from the end, so that a removal does not shift rows still to be visited.
    for (int r = int(rows.size()) - 1; r >= 0; --r) {
        if (kept.contains(idOf(rows.at(r))))
            continue;
        beginRemoveRows({}, r, r);
        rows.removeAt(r);
        endRemoveRows();
    }
    for (int i = 0; i < groups.size(); ++i) {
        const QString id = idOf(groups.at(i));
        int found = -1;
        // Rows before i are already final, so the search starts at i. With rows A, B, C and the
        // new order C, A, B, C is found at 2 and moved to 0; A and B are then already in place.
        for (int j = i; j < rows.size() && found < 0; ++j)
            found = idOf(rows.at(j)) == id ? j : -1;
        if (found < 0) {
            beginInsertRows({}, i, i);
            rows.insert(i, groups.at(i));
            endInsertRows();
            continue;
        }
        if (found != i) {
            // Rows move upwards here, so the destination given to the views and the final index
            // are both i.
            beginMoveRows({}, found, found, {}, i);
            rows.move(found, i);
            endMoveRows();
        }
        const QVariantMap before = rows.at(i).toMap();
        const QVariantMap after = groups.at(i).toMap();
        if (before == after)
            continue;
        QList<int> changed;
        // Starts after the id, which is equal by the match.
        for (int role = TitleRole; role <= TagsRole; ++role) {
            const QString key = QLatin1String(kRoleKeys[role - GroupIdRole]);
            if (before.value(key) != after.value(key))
                changed.append(role);
        }
        rows[i] = groups.at(i);
        // The list is empty when the groups differ just in entries that no role shows; the row is
        // stored but not announced.
        if (!changed.isEmpty())
            emit dataChanged(index(i), index(i), changed);
    }
    // Only a group listed twice leaves rows below.
    if (rows.size() > groups.size()) {
        // For example, rows A, A and a new list of one A: the first is matched and the second, at
        // index 1, goes here.
        beginRemoveRows({}, int(groups.size()), int(rows.size()) - 1);
        rows.erase(rows.begin() + groups.size(), rows.end());
        endRemoveRows();
    }
}

} // namespace tessary::files
