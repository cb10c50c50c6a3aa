// The project store's counting limits as the commands that add nodes see
// them. The store refuses to save a document beyond them (whatever saves must
// also open), so a command that would pass one is refused before it changes
// anything, with the store's own code.

#include "spatial/core/sourceedits.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/project/projectschema.h"

namespace tessary::spatial {

QString SpatialDocument::storeTreeLimit(qsizetype groups, qsizetype layers) const
{
    if (groups > 0 && groupIds.size() + groups > kProjectGroupLimit)
        return QStringLiteral("project_group_limit");
    if (layers <= 0)
        return {};
    qsizetype existing = 0;
    for (const QString &groupId : groupIds) {
        if (const SpatialNode *group = lookupNode(groupId))
            existing += group->children.size();
    }
    return existing + layers > kProjectLayerLimit ? QStringLiteral("project_layer_limit") : QString();
}

QString SpatialDocument::storeFeatureLimit(const SpatialNode &layer, qsizetype features) const
{
    // A source-backed layer stores only its pending changes.
    const qsizetype stored
        = layer.source ? (layer.edits ? layer.edits->changes.size() : 0) : layer.children.size();
    const qsizetype limit = layer.source ? kSourceLayerFeatureLimit : kPlainLayerFeatureLimit;
    return stored + features > limit ? QStringLiteral("project_resident_feature_limit") : QString();
}

} // namespace tessary::spatial
