// Feature creation commands: one feature, a batch, and the import of groups,
// layers and features described by an outside document.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyFeatureCreate(const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(arguments)
    error = QStringLiteral("command_not_available:spatial.feature.create");
    return {};
}

QVariant SpatialDocument::applyFeatureBatchCreate(const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(arguments)
    error = QStringLiteral("command_not_available:spatial.feature.batchCreate");
    return {};
}

QVariant SpatialDocument::applyExternalImport(const QVariantMap &arguments, QString &error)
{
    Q_UNUSED(arguments)
    error = QStringLiteral("command_not_available:spatial.external.import");
    return {};
}

} // namespace tessary::spatial
