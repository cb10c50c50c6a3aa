#pragma once

#include <QtMath>
#include <algorithm>
#include <cmath>

// Small numeric helpers shared by the camera and the tile code of MapCanvas.
namespace mapcanvasmath {

// Latitude limit of the Web Mercator world square.
inline constexpr double kMercatorLatitudeLimit = 85.05112878;

// Fuzzy comparison (relative 1e-12) that still works when one side is zero.
inline bool sameValue(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

// Web Mercator world y of a latitude, clamped to the world square.
inline double mercatorWorldY(double latitude)
{
    const double phi = qDegreesToRadians(std::clamp(latitude, -kMercatorLatitudeLimit, kMercatorLatitudeLimit));
    return (1.0 - std::asinh(std::tan(phi)) / M_PI) / 2.0;
}

} // namespace mapcanvasmath
