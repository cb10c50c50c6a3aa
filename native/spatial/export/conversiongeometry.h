#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace tessary::spatial {

class CoordinateOperation;
class SourceTaskControl;

// The target coordinate system of a conversion as the point checks read it:
// whether it is Web Mercator or geographic, and its area of use in degrees.
struct ConversionTarget
{
    bool webMercator = false;
    bool geographic = false;
    double west = -180;
    double south = -90;
    double east = 180;
    double north = 90;

    // From a CRS catalogue entry ("id", "geographic", "west", "south",
    // "east", "north").
    static ConversionTarget fromEntry(const QVariantMap &entry);
};

// Transforms `geometry` (linear, in the source system) in place with `main`,
// part by part. Every point is first placed with `check` (source to its own
// geographic system) and must be a valid longitude/latitude, inside the Web
// Mercator latitudes when that is the target (a point beyond them by no more
// than a file's rounding, kMapEdgeTolerance, is converted from the edge), and
// must come back through the inverse of `main` within 1e-8 relative; points
// outside the target's area of use are converted and counted in `outside`. Z
// and M stay as they are.
// `vertices` counts the feature's points (at most 1,000,000), `depth` the
// nesting (at most 64). Throws ConversionError.
void transformConversionGeometry(OGRGeometryH geometry, const CoordinateOperation &main,
    const CoordinateOperation &check, const ConversionTarget &target, const std::shared_ptr<SourceTaskControl> &control,
    qint64 &vertices, qint64 &outside, int depth);

// The sentence of a point beyond Web Mercator's latitudes.
QString webMercatorLatitudeRefusal();

// GDAL's default WKT of a spatial reference; empty for none or a failed export.
QString spatialReferenceWkt(OGRSpatialReferenceH reference);

// The WKT of a source layer's coordinate system when it places the layer's
// data somewhere on the earth; empty for none, a failed export, and the
// systems that only say that the place is unknown: GeoPackage's undefined
// ones (srs_id 0, which GDAL reads as "Undefined geographic SRS", and -1)
// and engineering (LOCAL_CS) systems. Taken as real, such a system would
// have local units converted as degrees. The identification, the
// assistant's check and the run all ask this one rule.
QString placingReferenceWkt(OGRSpatialReferenceH reference);

} // namespace tessary::spatial
