#pragma once

#include "spatial/core/spatialnode.h"

namespace tessary::spatial {

// Whether two copies of a feature look and read the same to the readers of a
// source-backed layer: the same shared vertex list and source geometry (by
// identity, never by coordinates), name, attributes, symbol and its flags,
// visibility, business records and labels. The post-command invalidation
// skips a feature that still matches its last recorded copy.
bool sameFeatureAppearance(const SpatialNode &a, const SpatialNode &b);

// Whether two copies of a feature draw the same on the map: the same shared
// geometry, the same part, symbol and flags. A change that keeps this marks
// no area of the map dirty.
bool sameFeatureDrawing(const SpatialNode &a, const SpatialNode &b);

} // namespace tessary::spatial
