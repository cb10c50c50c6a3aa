// Undo and redo.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariant SpatialDocument::applyHistoryStep(const QString &name, const QVariantMap &, QString &error)
{
    error = QStringLiteral("command_not_available:") + name;
    return {};
}

} // namespace tessary::spatial
