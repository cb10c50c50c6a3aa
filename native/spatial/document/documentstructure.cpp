// Tree-structure commands: creating and deleting groups, creating layers.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyGroupCreate(const QVariantMap &arguments, QString &error)
{
    const QString name = arguments.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        error = QStringLiteral("invalid_name");
        return {};
    }
    SpatialNode group;
    group.id = nextId(QStringLiteral("group"));
    group.creationId = idCounter;
    group.name = name;
    groupIds.append(group.id);
    nodes.insert(group.id, group);
    setSelectedId(group.id);
    return group.id;
}

QVariant SpatialDocument::applyGroupDelete(const QString &id, QString &error)
{
    Q_UNUSED(id)
    error = QStringLiteral("command_not_available:spatial.group.delete");
    return {};
}

QVariant SpatialDocument::applyLayerCreate(const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(arguments)
    error = QStringLiteral("command_not_available:spatial.layer.create");
    return {};
}

} // namespace tessary::spatial
