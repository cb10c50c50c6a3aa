#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>
#include <ogr_geometry.h>

namespace tessary::spatial {

// Writes a GeoJSON feature collection into a local file feature by feature:
// the document GDAL's GeoJSON driver writes for a layer made with
// "RFC7946=YES" in longitude/latitude from the same features (members,
// spacing, number texts, property types, ring orientation, geometries split
// at the date line, the refusal of one outside the world's bounds), without
// the JSON tree the driver builds for each feature first, whose size grew
// with the feature's vertices. Text goes through a buffer of its own to the
// file; memory stays the same whatever the size of a feature.
//
// The rare property values the driver does not print as they are (a text
// that it may take for JSON, a field type the exports do not make) have that
// feature's properties printed by the driver itself, on a small layer in
// GDAL's memory files.
//
// Used on one thread. Throws ConversionError: "conversion_create_failed"
// when the file cannot be made, "conversion_write_failed" when a write is
// refused, "conversion_record_failed" for a feature the driver would refuse
// (its sentence tells why; the caller puts the feature before it),
// "conversion_flush_failed" when the end cannot be written out.
class GeoJsonFileWriter
{
public:
    // Creates `path`, which must not exist, and writes the collection's
    // head: its type and, unless empty, `layerName` (UTF-8). The features
    // written have the fields of `fields`, which must outlive the writer.
    GeoJsonFileWriter(const QString &path, const QByteArray &layerName, OGRFeatureDefnH fields);
    ~GeoJsonFileWriter();
    GeoJsonFileWriter(const GeoJsonFileWriter &) = delete;
    GeoJsonFileWriter &operator=(const GeoJsonFileWriter &) = delete;

    // Writes one feature: the fields of `values` (a feature of `fields`; its
    // own geometry is not looked at) and `geometry` in longitude/latitude
    // (none: null). A feature refused ("conversion_record_failed") leaves
    // the file as it was.
    void writeFeature(OGRFeatureH values, const OGRGeometry *geometry);

    // Writes the end of the collection and closes the file. Destroying the
    // writer before closes the file without its end.
    void finish();

private:
    void reserve(std::size_t bytes);
    void append(const char *text, std::size_t size);
    template <std::size_t N> void append(const char (&text)[N]) { append(text, N - 1); }
    // " " before the first member of an object or array, ", " before others.
    void appendSeparator(bool first);
    void appendJsonString(const char *text, std::size_t size, bool escapeSlash);
    void flushBuffer();

    // False when a value needs the driver's own printing; throws for a
    // value the driver refuses.
    bool plainProperties(OGRFeatureH values) const;
    void writeProperties(OGRFeatureH values);
    // The properties object as the driver prints it.
    QByteArray propertiesThroughDriver(OGRFeatureH values);
    void writeGeometry(const OGRGeometry &geometry);
    void writePositions(const OGRLineString &line, bool reversed);
    // One position, after ", " when `afterAnother`; z only when the
    // geometry has it.
    void writePosition(double x, double y, double z, bool afterAnother);
    void writePolygon(const OGRPolygon &polygon);

    QFile m_file;
    OGRFeatureDefnH m_fields;
    // Each field's name as a member ("name": ).
    QList<QByteArray> m_keys;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    qint64 m_features = 0;
    bool m_hasZ = false;
    OGRGeometryFactory::TransformWithOptionsCache m_dateLineCache;

    // The driver's layer for the properties it prints itself, made when
    // first needed and made again when its memory file has grown.
    QByteArray m_driverPath;
    GDALDatasetH m_driverDataset = nullptr;
    OGRLayerH m_driverLayer = nullptr;
    void closeDriverLayer();
};

} // namespace tessary::spatial
