/*
 * Converts WGS 84 positions to the flat plane the map is drawn on and back, by closed formulas for
 * Web Mercator and EPSG:4326 and by a scaled coordinate operation for other systems. setCrs()
 * chooses the way and replaces the whole state in one step; the conversions and clamping functions
 * only read it. The extent gates both directions, so a point outside it becomes NaN instead of a
 * doubtful position. The free functions at the end keep no state and serve Web Mercator and the
 * subdivision of projected paths.
 */
#include "maps/crs/displayprojection.h"

#include "maps/crs/coordinateoperation.h"
#include "maps/crs/crscatalogue.h"
#include "maps/crs/mapedge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2π·6378137 m: metres per world unit of a projected display CRS.
constexpr double kWorldMetres = 40075016.68557849;
// In degrees, about a centimetre on the ground: lets points on the border pass despite rounding.
constexpr double kExtentTolerance = 1e-7;
constexpr double kRoundTripTolerance = 1e-7;

constexpr QLatin1String kWebMercator("EPSG:3857");
constexpr QLatin1String kWgs84("EPSG:4326");

// Status for the two systems that run without a coordinate operation, and for a newly constructed
// projection.
QVariantMap sameDatumStatus()
{
    return {
        { QStringLiteral("ok"), true },
        { QStringLiteral("approximate"), false },
        { QStringLiteral("accuracy"), 0.0 },
        { QStringLiteral("message"), QStringLiteral("同基准投影转换。") },
    };
}

// Answers a longitude in [−180, 180): 190 gives −170, −190 gives 170, and 180 itself becomes −180.
// NaN stays NaN.
double wrapLongitude(double longitude)
{
    return longitude - std::floor((longitude + 180.0) / 360.0) * 360.0;
}

} // namespace

// The defaults form a complete Web Mercator projection, so a new DisplayProjection converts
// without a call to setCrs().
struct DisplayProjection::Private
{
    QString crs = QStringLiteral("EPSG:3857");
    bool geographic = false;
    bool approximate = false;
    // Latitude grows upwards but is stored as plain y, so top() is the southern edge and bottom()
    // the northern one.
    QRectF extent { -180.0, -kMapLatitudeLimit, 360.0, 2 * kMapLatitudeLimit };
    // Stays unused for the two wrapping systems; setCrs() fills it for the others only.
    CoordinateOperation operation;
    QVariantMap status = sameDatumStatus();

    bool isWebMercator() const { return crs == kWebMercator; }
    bool isWgs84() const { return crs == kWgs84; }
    bool wraps() const { return isWebMercator() || isWgs84(); }

    bool insideExtent(const QPointF &p) const
    {
        return p.x() >= extent.left() - kExtentTolerance && p.x() <= extent.right() + kExtentTolerance
            && p.y() >= extent.top() - kExtentTolerance && p.y() <= extent.bottom() + kExtentTolerance;
    }
};

DisplayProjection::DisplayProjection()
    : d(std::make_unique<Private>())
{
}

DisplayProjection::~DisplayProjection() = default;
// Leaves `other` with a null `d`. After that it may be destroyed, assigned to or given a new state
// by setCrs(), which replaces `d` without reading it; the other methods would dereference null.
DisplayProjection::DisplayProjection(DisplayProjection &&other) noexcept = default;
DisplayProjection &DisplayProjection::operator=(DisplayProjection &&other) noexcept = default;

// Everything is prepared in `fresh`, and `d` changes only after the last check, so each early
// return keeps the old projection working.
bool DisplayProjection::setCrs(const QString &crs, bool allowApproximate, QString *error)
{
    const auto fail = [error](const QString &code) {
        if (error)
            *error = code;
        return false;
    };

    const QVariantMap entry = crsDefinition(crs);
    if (entry.isEmpty())
        return fail(QStringLiteral("unsupported_crs"));

    auto fresh = std::make_unique<Private>();
    fresh->crs = crs;
    fresh->geographic = entry.value(QStringLiteral("geographic")).toBool();

    // Web Mercator keeps the full default square instead of the catalogue's area of use.
    if (!fresh->isWebMercator()) {
        const double west = entry.value(QStringLiteral("west")).toDouble();
        const double east = entry.value(QStringLiteral("east")).toDouble();
        // EPSG:4326 reaches the poles in the catalogue but is cut to the map's latitude limit
        // here. An area crossing the 180° meridian, say west 170 and east −170, fails the check
        // below.
        const double south = std::max(entry.value(QStringLiteral("south")).toDouble(), -kMapLatitudeLimit);
        const double north = std::min(entry.value(QStringLiteral("north")).toDouble(), kMapLatitudeLimit);
        // Written so that NaN bounds fail as well.
        if (!(west < east) || !(south < north))
            return fail(QStringLiteral("unsupported_projection_extent"));
        fresh->extent = QRectF(QPointF(west, south), QPointF(east, north));
    }

    if (!fresh->wraps()) {
        if (!createCoordinateOperation(fresh->operation, QString(kWgs84), crs, allowApproximate))
            return fail(fresh->operation.status().value(QStringLiteral("error")).toString());
        fresh->status = fresh->operation.status();
        fresh->approximate = fresh->status.value(QStringLiteral("approximate")).toBool();

        const QRectF &e = fresh->extent;
        // Probes the corners, edge middles and centre of the extent. For longitudes 120 to 126 the
        // columns are 120, 123 and 126. A system that cannot return these nine points within the
        // tolerance is refused before the map uses it.
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                const QPointF p(e.left() + e.width() * k * 0.5, e.top() + e.height() * j * 0.5);
                const QPointF f = fresh->operation.forward(p);
                const QPointF b = fresh->operation.inverse(f);
                // The finite tests are needed on their own: a NaN difference compares false with
                // the tolerance and would slip through.
                if (!isFinitePoint(f) || !isFinitePoint(b) || std::abs(b.x() - p.x()) > kRoundTripTolerance
                    || std::abs(b.y() - p.y()) > kRoundTripTolerance)
                    return fail(QStringLiteral("projection_roundtrip_failed"));
            }
        }
    }

    d = std::move(fresh);
    if (error)
        error->clear();
    return true;
}

QString DisplayProjection::crs() const
{
    return d->crs;
}

bool DisplayProjection::isApproximate() const
{
    return d->approximate;
}

QVariantMap DisplayProjection::status() const
{
    return d->status;
}

QRectF DisplayProjection::extent() const
{
    return d->extent;
}

bool DisplayProjection::isWebMercator() const
{
    return d->isWebMercator();
}

bool DisplayProjection::wrapsLongitude() const
{
    return d->wraps();
}

// The extent test comes first, so no formula or operation sees a point outside the area. Under
// EPSG:4326, longitude 0 and latitude 45 give (0.5, 0.125).
QPointF DisplayProjection::toWorld(const QPointF &lonLat) const
{
    if (!isFinitePoint(lonLat) || !d->insideExtent(lonLat))
        return { kNaN, kNaN };
    if (d->isWebMercator())
        return lonLatToWorld(lonLat);
    if (d->isWgs84())
        return { (lonLat.x() + 180.0) / 360.0, (90.0 - lonLat.y()) / 360.0 };
    const QPointF projected = d->operation.forward(lonLat);
    if (!isFinitePoint(projected))
        return { kNaN, kNaN };
    // Easting 500000 m and northing 4000000 m become about (0.01248, −0.09981); y changes sign
    // because the world plane grows southwards.
    const double scale = d->geographic ? 360.0 : kWorldMetres;
    return { projected.x() / scale, -projected.y() / scale };
}

QPointF DisplayProjection::fromWorld(const QPointF &world) const
{
    if (!isFinitePoint(world))
        return { kNaN, kNaN };
    QPointF lonLat;
    if (d->isWebMercator()) {
        lonLat = worldToLonLat(world);
    } else if (d->isWgs84()) {
        lonLat = { 360.0 * world.x() - 180.0, 90.0 - 360.0 * world.y() };
    } else {
        const double scale = d->geographic ? 360.0 : kWorldMetres;
        lonLat = d->operation.inverse({ world.x() * scale, -world.y() * scale });
    }
    // Wrapping must precede the extent test: in Web Mercator a world x of 1.25 is longitude 270,
    // which passes only as −90. For the same reason x = 1 comes back as −180, not 180.
    if (d->wraps())
        lonLat.setX(wrapLongitude(lonLat.x()));
    if (!isFinitePoint(lonLat) || !d->insideExtent(lonLat))
        return { kNaN, kNaN };
    return lonLat;
}

// One non-finite coordinate is enough to give the centre on both axes. std::clamp needs ordered
// bounds, which setCrs() guarantees by refusing an empty or reversed area.
QPointF DisplayProjection::clampToExtent(const QPointF &lonLat) const
{
    const QRectF &e = d->extent;
    if (!isFinitePoint(lonLat))
        return e.center();
    const double longitude = d->wraps() ? wrapLongitude(lonLat.x()) : lonLat.x();
    return { std::clamp(longitude, e.left(), e.right()), std::clamp(lonLat.y(), e.top(), e.bottom()) };
}

// The tests use the longitude as given, before wrapping, so 190 in Web Mercator goes to 0 and not
// to −170. With an extent from 120 to 126, longitude 130 becomes 123 where clampToExtent() gives
// 126. NaN fails these comparisons and keeps the centre already chosen.
QPointF DisplayProjection::constrainCenter(const QPointF &lonLat) const
{
    const QRectF &e = d->extent;
    QPointF result = clampToExtent(lonLat);
    if (lonLat.x() < e.left() || lonLat.x() > e.right())
        result.setX(e.center().x());
    if (lonLat.y() < e.top() || lonLat.y() > e.bottom())
        result.setY(e.center().y());
    return result;
}

QPointF lonLatToWorld(const QPointF &lonLat)
{
    // asinh(tan(phi)) as log((1 + sin(phi)) / cos(phi)): one sincos and one
    // log instead of tan and asinh, half the time of a large load's
    // conversion, and as accurate (within two units in the last place on
    // average, inside the latitude limit where cos(phi) stays far from zero).
    // Taken for |phi| and given phi's sign, so that the two hemispheres stay
    // mirror images to the last bit, as they were with the odd functions.
    const double phi = std::abs(lonLat.y()) * kPi / 180.0;
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    // The equator gives log(1) = 0 and so y = 0.5; at the northern map limit the value reaches π
    // and y reaches 0.
    const double mercator = std::copysign(std::log((1.0 + s) / c), lonLat.y());
    return { (lonLat.x() + 180.0) / 360.0, (1.0 - mercator / kPi) * 0.5 };
}

// Undoes lonLatToWorld(): (0.5, 0.5) is longitude 0, latitude 0. An x of 1.25 gives 270, which
// fromWorld() wraps itself.
QPointF worldToLonLat(const QPointF &world)
{
    return { 360.0 * world.x() - 180.0, std::atan(std::sinh((1.0 - 2.0 * world.y()) * kPi)) * 180.0 / kPi };
}

bool isFinitePoint(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// `projectedA` is neither tested nor appended, so the caller must have dealt with it. On failure,
// points already appended stay in `output`.
bool refineProjectedSegment(const QPointF &a, const QPointF &b, const QPointF &projectedA, const QPointF &projectedB,
    int depth, const std::function<QPointF(const QPointF &)> &project, QList<QPointF> &output)
{
    if (!isFinitePoint(projectedB))
        return false;
    const QPointF middle = (a + b) / 2.0;
    const QPointF projectedMiddle = project(middle);
    if (!isFinitePoint(projectedMiddle))
        return false;
    const QPointF chordMiddle = (projectedA + projectedB) / 2.0;
    // Compares the true projection of the middle with the middle of the straight chord. Between
    // (0, 0) and (10, 0), a middle at (5, 2) is 2 units off and splits the segment, while (5, 0.3)
    // does not. Splitting at depths 0 to 7 allows at most 256 pieces.
    if (depth < 8 && std::hypot(projectedMiddle.x() - chordMiddle.x(), projectedMiddle.y() - chordMiddle.y()) > 0.5) {
        // The half next to `a` goes first to keep the points in path order. It ends by appending
        // `projectedMiddle`, which the second half does not repeat.
        if (!refineProjectedSegment(a, middle, projectedA, projectedMiddle, depth + 1, project, output))
            return false;
        return refineProjectedSegment(middle, b, projectedMiddle, projectedB, depth + 1, project, output);
    }
    output.append(projectedB);
    return true;
}

} // namespace tessary::spatial
