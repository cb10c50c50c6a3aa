#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tessary::spatial {

// The coordinate system in which the map is drawn: converts WGS 84
// longitude/latitude to a flat world plane (x eastwards, y southwards) and
// back.
//
// Web Mercator ("EPSG:3857", the default) maps the world onto the unit square;
// "EPSG:4326" onto x 0..1, y 0..0.5 with (−180, 90) at the origin. Both are
// closed formulas. Any other catalogue CRS goes through a coordinate operation
// from EPSG:4326: a geographic result is divided by 360, a projected one (in
// metres) by 40075016.68557849 (the Web Mercator circumference), with y
// negated, so the CRS's own origin sits at world (0, 0).
//
// The extent is the CRS's area of use in degrees (left = west, top = south,
// right = east, bottom = north), latitudes clamped to ±85.0511287798066.
//
// An instance owns its operation and with it a PROJ context: it belongs to the
// thread that uses it, and worker jobs build their own from a CRS id and an
// approximation flag. Conversions never fail loudly: outside the extent or
// where the operation fails they answer a pair of quiet NaNs (test with
// isFinitePoint()).
class DisplayProjection
{
public:
    DisplayProjection();
    ~DisplayProjection();
    DisplayProjection(DisplayProjection &&other) noexcept;
    DisplayProjection &operator=(DisplayProjection &&other) noexcept;
    DisplayProjection(const DisplayProjection &) = delete;
    DisplayProjection &operator=(const DisplayProjection &) = delete;

    // Switches to the catalogue CRS `crs`. On failure the projection is left
    // exactly as it was and `error` (when given) receives the code:
    // "unsupported_crs", "unsupported_projection_extent",
    // "crs_database_unavailable", "transformation_unavailable" or
    // "projection_roundtrip_failed". On success `error` is cleared.
    bool setCrs(const QString &crs, bool allowApproximate, QString *error = nullptr);

    QString crs() const;
    bool isApproximate() const;
    // {"ok", "approximate", "accuracy", "message"} for EPSG:3857/4326, else
    // the coordinate operation's status map.
    QVariantMap status() const;
    QRectF extent() const;
    bool isWebMercator() const;
    bool wrapsLongitude() const;

    QPointF toWorld(const QPointF &lonLat) const;
    QPointF fromWorld(const QPointF &world) const;
    // The point wrapped (on wrapping projections) and clamped into the extent;
    // the extent's centre for a non-finite point.
    QPointF clampToExtent(const QPointF &lonLat) const;
    // The camera centre to keep after a change of CRS: like clampToExtent, but
    // an axis whose value lies outside the extent jumps to the extent's middle.
    QPointF constrainCenter(const QPointF &lonLat) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Normalised Web-Mercator world point of a longitude/latitude in degrees, the
// plane in which source caches and geometry blobs store points. No clamping.
QPointF lonLatToWorld(const QPointF &lonLat);
// Longitude/latitude of a normalised Web-Mercator world point. No wrapping.
QPointF worldToLonLat(const QPointF &world);
// Both coordinates are finite.
bool isFinitePoint(const QPointF &point);

// One refinement step of a path projected for display. `a` and `b` are a
// segment's source points, `projectedA` and `projectedB` their projections by
// `project`. Appends to `output` the projected points after `a` up to and
// including `projectedB`, cutting the segment in halves (at most 8 levels
// deep) until each piece is straight within 0.5 output units. Answers false,
// and stops appending, where a projected point is not finite. `depth` starts
// at 0.
bool refineProjectedSegment(const QPointF &a, const QPointF &b, const QPointF &projectedA, const QPointF &projectedB,
    int depth, const std::function<QPointF(const QPointF &)> &project, QList<QPointF> &output);

} // namespace tessary::spatial
