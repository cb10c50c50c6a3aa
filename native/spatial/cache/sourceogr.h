#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

class OGRLayer;

// The GDAL/OGR side of reading sources: one-time set-up, geometry kinds,
// layers by name, and how a layer's fields become a source's field list and
// one feature an attribute map (so the cache and the previews agree).
namespace tessary::spatial {

// The refusal of a source path that names nothing: the file was moved,
// renamed or deleted since it was chosen, or the path was mistyped.
inline constexpr char kMissingSourceFile[] = "invalid_source_path:文件不存在，请检查路径或重新选择";

// GDAL driver registration and the PROJ search path ("share/proj" below the
// program folder when it holds proj.db; network access off). Runs its body
// once per process; concurrent first callers wait.
void initGdalProj();
// The entry the other parts of the system use before touching GDAL.
void ensureGdal();
// Only what reading a workbook needs: the .xlsx and .xls drivers and the
// checked opens of data files. Does nothing where ensureGdal has run, which
// registers these along with the rest.
void ensureSpreadsheetDrivers();

// After removing Z and M: Point/MultiPoint 1, LineString/MultiLineString 3,
// Polygon/MultiPolygon 5, every other type 0.
int sourceGeometryKind(OGRwkbGeometryType type);
// wkbUnknown, GeometryCollection and every type whose linear form has a kind.
bool isSupportedGeometryType(OGRwkbGeometryType type);
// Transforms a geometry, multi-geometries and collections part by part;
// returns the first non-zero OGR error.
OGRErr transformGeometryParts(OGRGeometryH geometry, OGRCoordinateTransformationH transformation);

// The layer whose name equals `name` exactly (case-sensitive), or null.
OGRLayerH findLayerByExactName(GDALDatasetH dataset, const QString &name);

// The names a layer's fields are stored under, in the file's order. The first
// field of a name keeps it as the file has it; a name that an earlier field
// already has (regardless of case: a DBF may name two fields alike, and a
// GeoJSON file may hold "a" and "A"), that is empty or blank (a GeoJSON
// property "", a DBF name of spaces), or that holds control characters or
// half a surrogate pair (a DBF header can hold any byte) gets a name of its
// own, so every column keeps its values and the field list takes them all:
// controls become spaces, the ends are trimmed, an empty result becomes
// `emptyNamePattern` with the field's number (from 1), and a result that
// another field has takes "_2", "_3" ... Pure; any thread.
QStringList cleanedFieldNames(QStringList names, const QString &emptyNamePattern);
// The names of a layer's fields as the file holds them, in its order, read
// as their whole characters: a name cut inside a character at a table's
// ten bytes (withoutCutCharacter) loses the cut character's bytes and, when
// another field has the name left (ignoring case), takes cleanedFieldNames's
// "_2", "_3" ... Every other name stays as it is, so that the field that
// has the name itself keeps it. Pure; any thread.
QStringList fieldNamesAsRead(OGRFeatureDefnH definition);

// The descriptor list of a layer's fields ("name", "key", "label", "type",
// "length", "precision"; "sourceFid" on an appended feature-id column).
// Throws "source_field_limit:256" for more than 256 fields.
QVariantList layerFieldDefinitions(OGRLayerH layer, bool includeFidColumn, const QVariantMap &renames);
// The same through the layer's C++ interface, for layers that may throw.
QVariantList layerFieldDefinitions(OGRLayer *layer, bool includeFidColumn, const QVariantMap &renames);
// The attribute map of one feature along `fields` (a layerFieldDefinitions list).
QVariantMap readFeatureAttributes(OGRFeatureH feature, const QVariantList &fields, bool nonFiniteAsText);
// No descriptor of the list has "name" equal to `name` (exact).
bool lacksFieldNamed(const QVariantList &fields, const QString &name);

// "AUTHORITY:CODE" of a spatial reference that has both, "已定义" for one
// without them, `undefinedText` for none.
QString spatialReferenceLabel(OGRSpatialReferenceH reference, const QString &undefinedText);

} // namespace tessary::spatial
