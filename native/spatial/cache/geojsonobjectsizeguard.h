#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace tessary::spatial {

// Limits one GeoJSON object to 64 MB for the calling thread while a reader
// runs, and on leaving its scope gives the thread back its own earlier value
// of "OGR_GEOJSON_MAX_OBJ_SIZE", or unsets it when it had none. Other threads
// keep their own setting.
class GeoJsonObjectSizeGuard
{
public:
    GeoJsonObjectSizeGuard();
    ~GeoJsonObjectSizeGuard();
    GeoJsonObjectSizeGuard(const GeoJsonObjectSizeGuard &) = delete;
    GeoJsonObjectSizeGuard &operator=(const GeoJsonObjectSizeGuard &) = delete;

private:
    bool m_hadValue = false;
    QByteArray m_value;
};

// The answer to a GeoJSON file that GDAL refused to open, given the texts of
// the failures it reported. A sound file with one feature over the limit
// above (a country's coastline at full detail) is no damaged one:
// "geojson_feature_too_large:" and that feature's number from 1, found in
// the file at the place GDAL names, or the code alone when the place is not
// inside the feature list. Anything else is "geojson_open_failed:请检查
// GeoJSON 格式".
QString geoJsonOpenFailure(const QString &path, const std::vector<std::string> &failures);

// The number from 1 of the element of the top-level "features" array that
// holds the place at `line` (from 1) and byte `column` of a JSON file; 0 when
// the place lies outside every element or the file cannot be read.
qint64 geoJsonFeatureAt(const QString &path, qint64 line, qint64 column);

} // namespace tessary::spatial
