// Resource, style and template commands: saving and removing resources, applying a style, using a quick template.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyResourceCommand(const QString &name, const QString &, const QVariantMap &, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
