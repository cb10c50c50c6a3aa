#pragma once

#include "spatial/export/geojsonoutline.h"

#include <QByteArray>
#include <QFile>
#include <ogrsf_frmts.h>
#include <string_view>
#include <vector>

namespace tessary::spatial {

// The geometry of the flat type `type` (point to multi-polygon) that GDAL's
// GeoJSON reader builds from `text`, the "coordinates" array of such a
// geometry: the same rings, parts and points, each number the double GDAL
// reads from the same digits (a whole number through 64 bits, as GDAL reads
// it, so "-0" is 0). Null when the text is not an array of that depth with
// positions of two numbers; the scan of the skeleton let through no other.
OGRGeometry *geoJsonCoordinatesGeometry(OGRwkbGeometryType type, std::string_view text);

// The one layer of a GeoJSON skeleton (GeoJsonSkeleton) with each feature's
// geometry read from the source file: its features are GDAL's features of
// the skeleton (fields, FID, style of geometry), their geometries built from
// the coordinates where the scan found them. Knows its extent only by
// reading its features, as GDAL's GeoJSON layer does; spatial and attribute
// filters apply as on any layer.
//
// A feature whose stand-in geometry is not the one the scan left for it, or
// whose coordinates no longer read (the file changed under the run), is a
// failure reported through GDAL's error state with no feature, as a driver
// reports a damaged record.
class GeoJsonSkeletonLayer final : public OGRLayer
{
public:
    // `skeleton` is the skeleton's layer, owned by its dataset, which must
    // outlive this one; `source` is the file that was scanned.
    GeoJsonSkeletonLayer(OGRLayer *skeleton, const QString &source, std::vector<GeoJsonCoordinates> coordinates);

    // False when the source file no longer opens.
    bool isOpen() const { return m_file.isOpen(); }

    void ResetReading() override;
    OGRFeature *GetNextFeature() override;
    OGRFeatureDefn *GetLayerDefn() override { return m_skeleton->GetLayerDefn(); }
    GIntBig GetFeatureCount(int force) override;
    OGRErr GetExtent(OGREnvelope *extent, int force) override;
    OGRErr GetExtent(int geometryField, OGREnvelope *extent, int force) override;
    const char *GetFIDColumn() override { return m_skeleton->GetFIDColumn(); }
    const char *GetGeometryColumn() override { return m_skeleton->GetGeometryColumn(); }
    int TestCapability(const char *capability) override;

private:
    bool restoreGeometry(OGRFeature &feature, qint64 place);

    OGRLayer *m_skeleton;
    QFile m_file;
    std::vector<GeoJsonCoordinates> m_coordinates;
    // The place of the next feature read, and the first coordinates not
    // yet given back.
    qint64 m_place = 0;
    std::size_t m_next = 0;
    QByteArray m_text;
};

} // namespace tessary::spatial
