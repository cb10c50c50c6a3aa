#include "spatial/document/featureappearance.h"

namespace tessary::spatial {

bool sameFeatureAppearance(const SpatialNode &a, const SpatialNode &b)
{
    // Cheapest tests first; the shared members are compared by identity so
    // that unchanged features cost no coordinate comparison.
    return a.geometry == b.geometry && a.sourceGeometry == b.sourceGeometry && a.name == b.name
        && a.attributes == b.attributes && a.style == b.style && a.inheritStyle == b.inheritStyle
        && a.visible == b.visible && a.symbolVisible == b.symbolVisible && a.businessRecords == b.businessRecords
        && a.labels == b.labels;
}

bool sameFeatureDrawing(const SpatialNode &a, const SpatialNode &b)
{
    return a.geometry == b.geometry && a.sourceGeometry == b.sourceGeometry && a.sourcePart == b.sourcePart
        && a.style == b.style && a.inheritStyle == b.inheritStyle && a.visible == b.visible
        && a.symbolVisible == b.symbolVisible;
}

} // namespace tessary::spatial
