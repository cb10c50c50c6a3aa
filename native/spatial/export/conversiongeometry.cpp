#include "spatial/export/conversiongeometry.h"

#include "common/vectorupperstate.h"
#include "maps/crs/coordinateoperation.h"
#include "maps/crs/mapedge.h"
#include "spatial/export/conversionsource.h"

#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <limits>
#include <ogr_geometry.h>
#include <optional>
#include <span>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr int maximumDepth = 64;
constexpr qint64 maximumVertices = 1000000;
// Slack for rounding at the edges of the longitude/latitude ranges.
constexpr double longitudeLimit = 180.0000001;
constexpr double latitudeLimit = 90.0000001;

[[noreturn]] void invalidCoordinate(const QString &message)
{
    throw ConversionError { QStringLiteral("conversion_invalid_coordinate"), message };
}

bool finite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// Whether every point of a curve kept as it is passes the checks of the
// point loop below and lies inside the target's area: then that loop would
// neither fail nor count a point. Only the extremes are compared, in one
// tight pass; a curve that misses goes through the loop, which finds the
// first offending point and counts exactly.
bool curveInsideEveryLimit(const OGRSimpleCurve &curve, int points, const ConversionTarget &target)
{
    double west = std::numeric_limits<double>::infinity();
    double east = -west;
    double south = west;
    double north = -west;
    for (int i = 0; i < points; ++i) {
        const double x = curve.getX(i);
        const double y = curve.getY(i);
        // A NaN fails every comparison: it leaves the extremes as they
        // are, so it is looked for separately.
        if (x != x || y != y)
            return false;
        west = std::min(west, x);
        east = std::max(east, x);
        south = std::min(south, y);
        north = std::max(north, y);
    }
    if (points == 0)
        return true;
    const double latitude = std::max(std::abs(south), std::abs(north));
    return std::max(std::abs(west), std::abs(east)) <= longitudeLimit && latitude <= latitudeLimit
        && (!target.webMercator || latitude <= kMapLatitudeLimit) && west >= target.west && east <= target.east
        && south >= target.south && north <= target.north;
}

// The points of one pass between two cancellation checks.
constexpr int kPointsPerPass = 1024;

QString roundTripRefusal()
{
    return QStringLiteral("坐标无法可靠正反算，转换已停止；请检查源坐标系或目标分带。");
}

QPointF readPoint(OGRGeometryH geometry, const OGRSimpleCurve *curve, const OGRPoint *point, int i)
{
    return curve ? QPointF(curve->getX(i), curve->getY(i))
        : point  ? QPointF(point->getX(), point->getY())
                 : QPointF(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
}

// Refuses a point placed by the check operation at `lonLat` that is no
// longitude/latitude or, into Web Mercator, lies beyond its latitudes by
// more than a file's rounding; a point within that rounding is moved onto
// the edge (85.051129 written to six decimals: converted from the edge
// itself, as the map shows it). Answers whether it was moved.
bool checkLonLat(QPointF &lonLat, const ConversionTarget &target)
{
    if (!finite(lonLat) || std::abs(lonLat.x()) > longitudeLimit || std::abs(lonLat.y()) > latitudeLimit)
        invalidCoordinate(QStringLiteral("源坐标无法解释为有效位置，请检查源坐标系与单位。"));
    if (!target.webMercator || std::abs(lonLat.y()) <= kMapLatitudeLimit)
        return false;
    if (!latitudeOnMap(lonLat.y()))
        invalidCoordinate(webMercatorLatitudeRefusal());
    lonLat.setY(std::clamp(lonLat.y(), -kMapLatitudeLimit, kMapLatitudeLimit));
    return true;
}

// The points of one part through operations that are not both PROJ's no-op,
// a pass of at most kPointsPerPass points at a time: each operation is
// asked for a whole pass in one call, and the points are then checked in
// their order, so that the first offending point and its sentence are the
// ones a check point by point finds. Points that pass are written back (x
// and y only: Z and M stay).
void transformPoints(OGRGeometryH geometry, OGRSimpleCurve *curve, OGRPoint *point, int points,
    const CoordinateOperation &main, const CoordinateOperation &check, const ConversionTarget &target,
    const std::shared_ptr<SourceTaskControl> &control, qint64 &outside)
{
    // The thread's passes, made once: a million single points would
    // otherwise clear 64 KB each.
    thread_local std::vector<QPointF> passes(4 * std::size_t(kPointsPerPass));
    const auto pass = [](int index) { return passes.begin() + index * kPointsPerPass; };
    const auto sources = pass(0);
    const auto lonLats = pass(1);
    const auto converted = pass(2);
    const auto back = pass(3);
    for (int begin = 0; begin < points; begin += kPointsPerPass) {
        throwIfConversionCanceled(control);
        const int count = std::min(kPointsPerPass, points - begin);
        for (int k = 0; k < count; ++k)
            sources[k] = readPoint(geometry, curve, point, begin + k);
        std::copy_n(sources, count, lonLats);
        if (check.isIdentity()) {
            for (int k = 0; k < count; ++k) {
                if (!finite(lonLats[k]))
                    lonLats[k] = QPointF(qQNaN(), qQNaN());
            }
        } else {
            check.forward(std::span(lonLats, std::size_t(count)));
        }
        // The points before the first one that the position checks refuse
        // are converted; that refusal comes after any of theirs.
        int placed = 0;
        std::optional<ConversionError> refused;
        for (; placed < count; ++placed) {
            const int k = placed;
            try {
                if (checkLonLat(lonLats[k], target))
                    sources[k] = check.isIdentity() ? lonLats[k] : check.inverse(lonLats[k]);
            } catch (const ConversionError &error) {
                refused = error;
                break;
            }
        }
        std::copy_n(sources, placed, converted);
        main.forward(std::span(converted, std::size_t(placed)));
        std::copy_n(converted, placed, back);
        main.inverse(std::span(back, std::size_t(placed)));
        for (int k = 0; k < placed; ++k) {
            const QPointF &source = sources[k];
            const QPointF &to = converted[k];
            const QPointF &returned = back[k];
            const QPointF &lonLat = lonLats[k];
            const double tolerance = 1e-8 * std::max({ 1.0, std::abs(source.x()), std::abs(source.y()) });
            if (!finite(to) || !finite(returned) || std::abs(returned.x() - source.x()) > tolerance
                || std::abs(returned.y() - source.y()) > tolerance
                || (target.geographic && (std::abs(to.x()) > longitudeLimit || std::abs(to.y()) > latitudeLimit))) {
                invalidCoordinate(roundTripRefusal());
            }
            if (lonLat.x() < target.west || lonLat.x() > target.east || lonLat.y() < target.south
                || lonLat.y() > target.north)
                ++outside;
            if (curve)
                curve->setPoint(begin + k, to.x(), to.y());
            else
                OGR_G_SetPoint_2D(geometry, begin + k, to.x(), to.y());
        }
        if (refused)
            throw *refused;
    }
}

} // namespace

ConversionTarget ConversionTarget::fromEntry(const QVariantMap &entry)
{
    ConversionTarget target;
    target.webMercator = entry.value(QStringLiteral("id")).toString() == QLatin1String("EPSG:3857");
    target.geographic = entry.value(QStringLiteral("geographic")).toBool();
    target.west = entry.value(QStringLiteral("west"), -180.0).toDouble();
    target.south = entry.value(QStringLiteral("south"), -90.0).toDouble();
    target.east = entry.value(QStringLiteral("east"), 180.0).toDouble();
    target.north = entry.value(QStringLiteral("north"), 90.0).toDouble();
    return target;
}

void transformConversionGeometry(OGRGeometryH geometry, const CoordinateOperation &main,
    const CoordinateOperation &check, const ConversionTarget &target, const std::shared_ptr<SourceTaskControl> &control,
    qint64 &vertices, qint64 &outside, int depth)
{
    throwIfConversionCanceled(control);
    if (depth == 0)
        clearUpperVectorState();
    if (depth > maximumDepth)
        throw ConversionError { QStringLiteral("conversion_geometry_limit"),
            QStringLiteral("几何嵌套过深，无法安全转换。") };
    // Rings and parts carry the points; a polygon or a collection has none
    // of its own.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    const bool container
        = OGR_GT_IsSubClassOf(type, wkbCurvePolygon) || OGR_GT_IsSubClassOf(type, wkbGeometryCollection);
    const int points = container ? 0 : OGR_G_GetPointCount(geometry);
    // The points are read and set through the classes that hold them
    // rather than the C calls, which test the type at every vertex.
    OGRGeometry *const shape = OGRGeometry::FromHandle(geometry);
    OGRSimpleCurve *const curve
        = !container && OGR_GT_IsCurve(type) && !OGR_GT_IsNonLinear(type) ? shape->toSimpleCurve() : nullptr;
    OGRPoint *const point = type == wkbPoint ? shape->toPoint() : nullptr;
    vertices += points;
    if (vertices > maximumVertices) {
        throw ConversionError { QStringLiteral("conversion_geometry_limit"),
            QStringLiteral("单个要素超过一百万顶点，请先拆分该要素。") };
    }
    // Both operations PROJ's no-op (longitude/latitude written as they
    // are): only the position checks remain, and nothing is written back.
    const bool identity = main.isIdentity() && check.isIdentity();
    if (identity && curve && curveInsideEveryLimit(*curve, points, target))
        return;
    if (!identity) {
        transformPoints(geometry, curve, point, points, main, check, target, control, outside);
    } else {
        for (int i = 0; i < points; ++i) {
            if (i % kPointsPerPass == 0)
                throwIfConversionCanceled(control);
            QPointF source = readPoint(geometry, curve, point, i);
            QPointF lonLat = finite(source) ? source : QPointF(qQNaN(), qQNaN());
            if (checkLonLat(lonLat, target))
                source = lonLat;
            if (target.geographic && (std::abs(source.x()) > longitudeLimit || std::abs(source.y()) > latitudeLimit))
                invalidCoordinate(roundTripRefusal());
            if (source.x() < target.west || source.x() > target.east || source.y() < target.south
                || source.y() > target.north)
                ++outside;
        }
    }
    const int parts = container ? OGR_G_GetGeometryCount(geometry) : 0;
    for (int i = 0; i < parts; ++i) {
        transformConversionGeometry(
            OGR_G_GetGeometryRef(geometry, i), main, check, target, control, vertices, outside, depth + 1);
    }
}

QString webMercatorLatitudeRefusal()
{
    return QStringLiteral("目标 Web Mercator 不支持纬度超出 ±85.051129° 的数据。");
}

QString spatialReferenceWkt(OGRSpatialReferenceH reference)
{
    if (!reference)
        return {};
    char *wkt = nullptr;
    QString text;
    if (OSRExportToWkt(reference, &wkt) == OGRERR_NONE && wkt)
        text = QString::fromUtf8(wkt);
    CPLFree(wkt);
    return text;
}

QString placingReferenceWkt(OGRSpatialReferenceH reference)
{
    if (!reference || OSRIsLocal(reference))
        return {};
    // GDAL's own name for GeoPackage's srs_id 0, which it also writes back
    // as srs_id 0.
    if (const char *name = OSRGetName(reference); name && qstrcmp(name, "Undefined geographic SRS") == 0)
        return {};
    return spatialReferenceWkt(reference);
}

} // namespace tessary::spatial
