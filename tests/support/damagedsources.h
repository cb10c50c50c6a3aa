#pragma once

#include <QString>

namespace tessary::test {

// Copies of real data with a damaged part, as an interrupted copy or a
// failing disk leaves them: the file opens, and some of its records cannot be
// read.

// Where a cut of the Natural Earth countries' .shp ends: in the middle of
// its last record (177), or after 300 bytes (inside the first record).
enum class ShapefileCut { None, LastRecord, To300Bytes };

// Copies the file group of geopandas' naturalearth_lowres (177 countries)
// into `folder` and cuts its .shp as `cut` says; the index, the table and
// the other companions stay whole. Answers the copy's .shp, or the empty text
// when the copy could not be made.
QString copyCountriesShapefile(const QString &folder, ShapefileCut cut);

// Writes naturalearth_lowres as a GeoPackage of multi-polygons (ogr2ogr,
// layer "naturalearth_lowres", features 1 to 177) to `path` and damages the
// geometry blob of feature `fid` in place: the type of its WKB becomes one no
// reader knows. The blob is written through SQLite's blob interface, which
// runs none of the GeoPackage's triggers. False when it could not be made.
bool writeCountriesWithDamagedGeometry(const QString &path, qint64 fid);

} // namespace tessary::test
