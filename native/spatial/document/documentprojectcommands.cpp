// The project commands: binding the document to its project file.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyProjectCommand(const QString &name, const QVariantMap &, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
