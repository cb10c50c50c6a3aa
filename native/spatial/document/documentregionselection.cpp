// Region selection: box and lasso selection of source features in a background job.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyRegionSelectionCommand(const QString &name, const QVariantMap &, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
