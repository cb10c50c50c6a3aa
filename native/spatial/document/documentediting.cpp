// Editing, selection and view commands: rename, attribute assignment, node
// and feature selection, tool choice, tree flags, visibility and the
// coordinate display.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyEditingCommand(
    const QString &name, const QString &, const QVariantMap &, QString &error, bool &handled)
{
    static const QStringList names { QStringLiteral("spatial.node.rename"),
        QStringLiteral("spatial.feature.setAttribute"), QStringLiteral("spatial.node.select"),
        QStringLiteral("spatial.tree.select"), QStringLiteral("spatial.selection.set"),
        QStringLiteral("spatial.tool.choose"), QStringLiteral("spatial.tree.toggle"),
        QStringLiteral("spatial.tree.collapseAll"), QStringLiteral("spatial.node.setVisible"),
        QStringLiteral("spatial.coordinates.setDisplay") };
    handled = names.contains(name);
    if (handled)
        error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
