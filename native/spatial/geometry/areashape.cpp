/*
 * Turns clicked longitude/latitude controls into the open outline of an area. constructArea checks
 * the control count, the options and each coordinate in that order, projects the controls onto a
 * world square running from 0 to 1 on both axes, lets worldRing build the outline there, and
 * projects every point back to degrees. The first check that fails sets the error code and ends
 * the work. The caller's ring is filled only in the last step, so a failure leaves it empty.
 */
#include "spatial/geometry/areashape.h"

#include "maps/crs/displayprojection.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/geometry/plainnumber_p.h"

#include <cmath>

namespace tessary::spatial {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;
// About 4 mm at the equator: shorter sides make no usable area.
constexpr double kLengthTolerance = 1e-10;
// In radians. A sector whose sweep is this close to nothing or to a full turn is refused.
constexpr double kAngleTolerance = 1e-8;
constexpr int kSegmentsPerTurn = 256;
constexpr double kMercatorMaxLatitude = 85.0511287798066;

// Always returns false, so a caller can set the code and leave in one statement.
bool fail(QString &error, const char *code)
{
    error = QString::fromLatin1(code);
    return false;
}

struct ShapeOptions
{
    int sides = 6;
    bool clockwise = true;
};

// An option must belong to the tool in hand: "sides" given for a circle fails just as an unknown
// key does. Options left out keep the defaults of ShapeOptions.
bool readShapeOptions(const QString &tool, const QVariantMap &options, ShapeOptions &out, QString &error)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (tool == u"regular-polygon" && it.key() == u"sides") {
            double sides = 0;
            // The range is checked while the value is still a double, so the cast to int below
            // cannot overflow.
            if (!readPlainInteger(it.value(), sides) || sides < 3 || sides > 128)
                return fail(error, "invalid_polygon_sides");
            out.sides = int(sides);
        } else if (tool == u"sector" && it.key() == u"clockwise" && it.value().typeId() == QMetaType::Bool) {
            out.clockwise = it.value().toBool();
        } else {
            return fail(error, "invalid_shape_options");
        }
    }
    return true;
}

// Points on an ellipse arc around `centre`, from `start` over `sweep` in
// `count` steps; `closedTurn` leaves out the end point that repeats the first.
void appendArc(QList<QPointF> &ring, const QPointF &centre, double a, double b, double start, double sweep, int count,
    bool closedTurn)
{
    // A closed turn of 6 steps gives 6 points, while an open arc of 72 steps gives 73 because its
    // end is a vertex of its own.
    const int last = closedTurn ? count - 1 : count;
    for (int i = 0; i <= last; ++i) {
        const double angle = start + i * sweep / count;
        ring.append(QPointF(centre.x() + a * std::cos(angle), centre.y() + b * std::sin(angle)));
    }
}

double length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// The ring in world coordinates; y grows southwards, so a growing angle turns
// clockwise on the map.
bool worldRing(
    const QString &tool, const QList<QPointF> &p, const ShapeOptions &options, QList<QPointF> &ring, QString &error)
{
    // The controls are indexed without a check here, so the caller must have verified their count.
    // The arc shapes append to `ring`, which therefore has to arrive empty.
    const QPointF d = p.at(1) - p.at(0);
    if (tool == u"rectangle" || tool == u"square") {
        QPointF corner = p.at(1);
        if (tool == u"square") {
            // The longer side wins and copysign keeps the drag direction: an offset of (0.2, -0.1)
            // puts the corner at (0.2, -0.2) from the first control.
            const double side = std::max(std::abs(d.x()), std::abs(d.y()));
            corner = QPointF(p.at(0).x() + std::copysign(side, d.x()), p.at(0).y() + std::copysign(side, d.y()));
        }
        if (std::abs(corner.x() - p.at(0).x()) < kLengthTolerance
            || std::abs(corner.y() - p.at(0).y()) < kLengthTolerance)
            return fail(error, "degenerate_area");
        ring = { p.at(0), QPointF(corner.x(), p.at(0).y()), corner, QPointF(p.at(0).x(), corner.y()) };
        return true;
    }
    if (tool == u"rectangle-3point") {
        const double width = length(d);
        if (width < kLengthTolerance)
            return fail(error, "degenerate_area");
        // Unit vector perpendicular to the first edge; for an edge of (0.3, 0.4) it is (-0.8,
        // 0.6). Only the third control's distance along it counts, and its sign decides on which
        // side of the edge the rectangle rises.
        const QPointF normal(-d.y() / width, d.x() / width);
        const QPointF rise = p.at(2) - p.at(0);
        const double height = rise.x() * normal.x() + rise.y() * normal.y();
        if (std::abs(height) < kLengthTolerance)
            return fail(error, "degenerate_area");
        ring = { p.at(0), p.at(1), p.at(1) + height * normal, p.at(0) + height * normal };
        return true;
    }
    if (tool == u"ellipse") {
        const double a = std::abs(d.x()) / 2;
        const double b = std::abs(d.y()) / 2;
        if (a < kLengthTolerance || b < kLengthTolerance)
            return fail(error, "degenerate_area");
        appendArc(ring, (p.at(0) + p.at(1)) / 2, a, b, 0, kTwoPi, kSegmentsPerTurn, true);
        return true;
    }

    const double radius = length(d);
    if (radius < kLengthTolerance)
        return fail(error, "degenerate_area");
    // Starting at the angle of the second control makes that control the first vertex of a circle
    // or polygon.
    const double start = std::atan2(d.y(), d.x());
    if (tool == u"circle" || tool == u"regular-polygon") {
        const int count = tool == u"circle" ? kSegmentsPerTurn : options.sides;
        appendArc(ring, p.at(0), radius, radius, start, kTwoPi, count, true);
        return true;
    }

    // Sector: the third control fixes only the direction of the arc's end.
    const QPointF end = p.at(2) - p.at(0);
    if (length(end) < kLengthTolerance)
        return fail(error, "degenerate_area");
    // The difference of two atan2 results can be negative; adding a turn before fmod brings the
    // clockwise sweep into 0 up to 2π. From 90° to 0° this gives 270°, and the counter-clockwise
    // case below turns it into -90°.
    double sweep = std::fmod(std::atan2(end.y(), end.x()) - start + kTwoPi, kTwoPi);
    if (sweep < kAngleTolerance || kTwoPi - sweep < kAngleTolerance)
        return fail(error, "degenerate_area");
    if (!options.clockwise)
        sweep -= kTwoPi;
    // Keeps the vertex density of a full circle: a sweep of 100° gives 71.1, hence 72 steps. At
    // least 2 steps leave even a very thin sector one vertex between its arc ends.
    const int count = std::max(2, int(std::ceil(std::abs(sweep) / kTwoPi * kSegmentsPerTurn)));
    ring.append(p.at(0));
    appendArc(ring, p.at(0), radius, radius, start, sweep, count, false);
    return true;
}

} // namespace

bool constructArea(const QString &tool, const QVariantList &controls, const QVariantMap &shapeOptions,
    QList<QPointF> &ring, QString &error)
{
    ring.clear();
    error.clear();
    // Has to come before the shape is built, because worldRing relies on the number of controls.
    if (!isAreaShapeTool(tool) || controls.size() != areaControlCount(tool))
        return fail(error, "invalid_area_control_count");
    ShapeOptions options;
    if (!readShapeOptions(tool, shapeOptions, options, error))
        return false;

    // A new display projection is Web Mercator already.
    const DisplayProjection projection;
    QList<QPointF> world;
    for (const QVariant &control : controls) {
        const QVariantList pair = control.toList();
        double longitude = 0;
        double latitude = 0;
        if (pair.size() != 2 || !readPlainNumber(pair.at(0), longitude) || !readPlainNumber(pair.at(1), latitude)
            || std::abs(longitude) > 180 || std::abs(latitude) > kMercatorMaxLatitude)
            return fail(error, "invalid_area_coordinate");
        const QPointF point = projection.toWorld(QPointF(longitude, latitude));
        if (!isFinitePoint(point))
            return fail(error, "invalid_area_coordinate");
        // Half the world's width is 180° of longitude. Controls at 170° and -170° lie about 0.94
        // apart here and are refused, since the shape would run the long way round the map.
        if (!world.isEmpty() && std::abs(point.x() - world.first().x()) > 0.5)
            return fail(error, "area_crosses_dateline");
        world.append(point);
    }

    QList<QPointF> shape;
    if (!worldRing(tool, world, options, shape, error))
        return false;

    QList<QPointF> result;
    result.reserve(shape.size());
    for (const QPointF &point : std::as_const(shape)) {
        // Valid controls can still give points off the map: a circle centred at x 0.9 with radius
        // 0.2 reaches 1.1.
        if (!isFinitePoint(point) || point.x() < 0 || point.x() > 1 || point.y() < 0 || point.y() > 1)
            return fail(error, "area_outside_mercator");
        QPointF lonLat = projection.fromWorld(point);
        // The projection wraps the east edge round to -180.
        if (point.x() == 1)
            lonLat.setX(180);
        if (!isFinitePoint(lonLat))
            return fail(error, "invalid_area_coordinate");
        result.append(lonLat);
    }
    ring = std::move(result);
    return true;
}

} // namespace tessary::spatial
