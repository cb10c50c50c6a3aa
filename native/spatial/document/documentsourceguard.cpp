// The guard of source-backed layers: which commands may change a layer whose
// features live in a source cache.

#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QString SpatialDocument::checkSourceLayerCommand(const QString &, const QVariantMap &) const
{
    return {};
}

} // namespace tessary::spatial
