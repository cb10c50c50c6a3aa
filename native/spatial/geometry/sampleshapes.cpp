#include "spatial/geometry/sampleshapes.h"

#include <cmath>
#include <numbers>

namespace tessary::spatial {

QList<QPointF> sampleShapePoints(const QString &name)
{
    if (name == QLatin1String("point"))
        return { { 0.5, 0.5 } };
    if (name == QLatin1String("rectangle"))
        return { { 0.2, 0.3 }, { 0.8, 0.7 } };
    if (name == QLatin1String("line"))
        return { { 0.2, 0.65 }, { 0.5, 0.35 }, { 0.8, 0.6 } };
    if (name == QLatin1String("polygon"))
        return { { 0.5, 0.2 }, { 0.8, 0.75 }, { 0.2, 0.75 } };
    if (name == QLatin1String("star")) {
        // The inner radius puts the inner corners on the lines between the
        // tips, so the star's edges are straight.
        QList<QPointF> points;
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 0.36 : 0.13750776405;
            const double angle = i * std::numbers::pi / 5.0 - std::numbers::pi / 2.0;
            points.append({ 0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle) });
        }
        return points;
    }
    return {};
}

} // namespace tessary::spatial
