#pragma once

#include <QPointF>
#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// The small coordinate calculations of the coordinate panel, the CRS pane,
// the status bar and the map canvas. Every answer is a QVariantMap; a refusal
// has exactly "ok" (false), "error" (machine code) and "message" (Chinese
// text). Nothing here throws. The functions may run on any thread and use
// that thread's CRS catalogue and operation cache.

// Runs one calculation by name:
// - "transform": {"source", "target", "x", "y", "allowApproximate" (bool,
//   default false)} -> transformCoordinate();
// - "mapPreview": {"target", "longitude", "latitude", "allowApproximate"
//   (bool, default true)} -> the display projection's status with "longitude",
//   "latitude" (centre constrained to the area of use), "centerMoved" and
//   "preview" (the "transform" answer for that centre);
// - "degreesToDms": {"degrees"} -> {"ok", "text"};
// - "dmsToDegrees": {"degrees", "minutes", "seconds"} -> {"ok", "degrees", "text"};
// - "distance": {"longitude1", "latitude1", "longitude2", "latitude2"} ->
//   {"ok", "distance" (m), "azimuth" (degrees in [0, 360), null for
//   coincident points), "text"} on the WGS 84 ellipsoid.
// Numbers may be given as numbers or numeric texts, never as booleans.
QVariantMap coordinateTool(const QString &operation, const QVariantMap &arguments);

// Converts (x, y) from the catalogue CRS `source` to the catalogue CRS
// `target` (longitude/easting first). Success answers the operation's status
// ("approximate", "ballpark", "accuracy", "operation", "missingGrids",
// "message") with "outsideArea", "x", "y", "unit" and "text". Refusals:
// "unsupported_crs", "invalid_coordinate", "outside_projection",
// "outside_crs_area", "crs_database_unavailable", "transformation_unavailable".
QVariantMap transformCoordinate(
    const QString &source, const QString &target, double x, double y, bool allowApproximate);

// An angle in degrees as "−12° 3′ 4.500″": sign (U+2212) when the sign bit is
// set, whole degrees, whole minutes, seconds with three decimals, rounded to
// whole milliseconds of arc. An empty text for a value that is not finite or
// too large to be an angle (beyond ±1e12).
QString formatDms(double degrees);

// Reads arguments[key] as a finite number (a number or a numeric text, never
// a bool) into `value`; answers whether it could.
bool readCoordinateNumber(const QVariantMap &arguments, const QString &key, double &value);
// Both finite, |longitude| <= 180 and |latitude| <= 90.
bool isValidLonLat(double longitude, double latitude);
// The finite point lies in the catalogue entry's area of use, widened by 1e-7°.
bool isInsideCrsArea(const QVariantMap &entry, const QPointF &lonLat);
// The three-key refusal {"ok": false, "error": code, "message": message}.
QVariantMap coordinateError(const QString &code, const QString &message);

} // namespace tessary::spatial
