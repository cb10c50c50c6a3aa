#pragma once

#include <cmath>

namespace tessary::spatial {

// atan(sinh(π)) in degrees: where Web Mercator's world square, and with it
// the map, ends to the north and the south.
inline constexpr double kMapLatitudeLimit = 85.0511287798066;

// How far beyond the map's edges a coordinate may lie and still be taken as
// lying on the edge, in degrees (about 0.1 m): files written with rounding
// hold 180.0000000001 for the antimeridian or the latitude limit to six
// decimals (85.051129). Anything further out is outside the map.
inline constexpr double kMapEdgeTolerance = 1e-6;

// Whether a latitude lies on the map, on its edges within kMapEdgeTolerance;
// false for a NaN.
inline bool latitudeOnMap(double latitude)
{
    return std::abs(latitude) <= kMapLatitudeLimit + kMapEdgeTolerance;
}

} // namespace tessary::spatial
