#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace tessary::spatial {

class SourceTaskControl;

// What a GeoJSON FeatureCollection says outside its list of features: its
// name, its "crs" and whatever else its top level holds. GDAL builds every
// feature of a GeoJSON file before it names the layer's system, seconds for a
// file of a hundred megabytes; the system and the name come from the top
// level alone, which a scan of the file's structure finds in a fraction of
// that time. The scan does not check the features' contents; whatever it is
// unsure of it leaves to GDAL (`usable` false).
struct GeoJsonOutline
{
    // A FeatureCollection read to its end, sound in its syntax (brackets,
    // commas and colons, strings and their escapes, numbers and the words
    // true, false and null as JSON writes them), with one top-level
    // "features" list whose every element is an object of the "type"
    // "Feature", no member name written with an escape outside the
    // properties (GDAL undoes it and the scan would compare other bytes),
    // and no position of three or more numbers (without a "crs" GDAL takes
    // WGS 84 in three dimensions for such a layer, which only its geometries
    // tell). Whatever else is left to GDAL, which reads it its own way.
    bool usable = false;
    // The file with the contents of its "features" list left out.
    QByteArray text;
    // The elements of the "features" list.
    qint64 featureCount = 0;
};

// Where the "coordinates" of one feature's "geometry" stand in the file.
struct GeoJsonCoordinates
{
    // The feature's place in the "features" list, from 0.
    qint64 feature = 0;
    // The bytes from the opening bracket through the closing one.
    qint64 offset = 0;
    qint64 size = 0;
};

// A GeoJSON FeatureCollection with its features' coordinates left out, for
// GDAL to read everything else of the file as it reads the file itself: the
// names, properties, ids and types of the features, the top level's
// members. Parsing a hundred megabytes of coordinates twice (once to learn
// the layer, once to read it) is most of what GDAL spends on such a file;
// the coordinates are then read once, from where the scan found them
// (GeoJsonSkeletonLayer).
//
// Each feature's coordinates are replaced by one position of the same depth
// whose first number is the feature's place in the list, so GDAL takes the
// same geometry type from it and the reader can tell which feature it is.
// The scan takes only coordinates it can read exactly as GDAL does: the
// outline's conditions, and in each feature's "geometry" object one "type"
// (one of the six simple types, written as GeoJSON names them) and one
// "coordinates" array whose positions all stand at the depth the type asks
// for and hold two JSON numbers, with no empty array and no whole number of
// more than 18 digits (GDAL clamps those to 64 bits). A geometry without
// "coordinates" (null, a collection) is left in the text as it is.
struct GeoJsonSkeleton
{
    bool usable = false;
    QByteArray text;
    // In the order of the features.
    std::vector<GeoJsonCoordinates> coordinates;
    qint64 featureCount = 0;
};

// Scans `path` (a regular file; the caller checked it) in blocks: the
// control's progress follows the bytes read from 0 up to 99, and a cancel
// ends the scan with `usable` false (the caller checks the flag). A top level
// larger than `maximumText` bytes leaves the outline unusable.
GeoJsonOutline readGeoJsonOutline(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText = 1 << 20);

// The same scan for the skeleton, without progress: a cancel ends it with
// `usable` false, and so does a text larger than `maximumText` bytes.
GeoJsonSkeleton readGeoJsonSkeleton(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText);

} // namespace tessary::spatial
