#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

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

// Scans `path` (a regular file; the caller checked it) in blocks: the
// control's progress follows the bytes read from 0 up to 99, and a cancel
// ends the scan with `usable` false (the caller checks the flag). A top level
// larger than `maximumText` bytes leaves the outline unusable.
GeoJsonOutline readGeoJsonOutline(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText = 1 << 20);

} // namespace tessary::spatial
