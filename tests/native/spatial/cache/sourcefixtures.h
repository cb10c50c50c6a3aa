#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

// Fixtures of the source cache tests, made at test time with the GDAL tools
// from real third-party data (Debian's geopandas data files), and the GDAL
// tools as outside oracles.
namespace tessary::spatial {
class SpatialSource;
}

namespace tessary::test::cache {

// Runs a program; answers its standard output, or sets `error` (exit code and
// standard error) and answers an empty array.
QByteArray runTool(const QString &program, const QStringList &arguments, QString *error = nullptr);

// The geopandas Natural Earth shapefiles ("naturalearth_lowres",
// "naturalearth_cities").
QString naturalEarth(const QString &name);

// Runs ogr2ogr with the arguments; empty on success, else the failure text.
QString ogr2ogr(const QStringList &arguments);

// "Feature Count" that ogrinfo reports for a layer (the first when empty).
qint64 ogrinfoFeatureCount(
    const QString &path, const QString &layer = QString(), const QStringList &openOptions = QStringList());

// The features of a layer as ogr2ogr writes them to GeoJSON in EPSG:4326 with
// full precision.
QJsonArray ogrFeatures(const QString &path, const QString &layer = QString(),
    const QStringList &openOptions = QStringList(), const QString &sourceCrs = QString());

// The value of the attribute `field` of every row of a loaded source, in row
// order.
QStringList loadedValues(const tessary::spatial::SpatialSource &source, const QString &field);

// A sound GeoJSON file of a small point and a line of 500,000 vertices
// (3 MB of text), which GDAL's estimate takes over the 64 MB a GeoJSON object
// may take in the loader: the second feature is over the limit.
QByteArray geoJsonWithALineOverTheLimit();

} // namespace tessary::test::cache
