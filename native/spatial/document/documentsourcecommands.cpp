// Source jobs: loading, inspecting, exporting and rewriting data sources.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applySourceCommand(const QString &name, const QVariantMap &, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
