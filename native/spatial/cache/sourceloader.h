#pragma once

#include "spatial/cache/multilayerdataset.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <map>
#include <memory>
#include <ogr_api.h>

namespace tessary::spatial {

class SourceGeometry;
class SourceTaskControl;
class SpatialSource;

// What a load job hands to the document. On failure `error` holds the error
// text ("code" or "code:detail") and `sources` is empty.
struct SourceLoadResult
{
    // Polygon, line, point, no-geometry source of each layer, layer after layer.
    QList<std::shared_ptr<SpatialSource>> sources;
    QString error;
    // The layers of a multi-layer load that failed while others loaded, each
    // as its name, ": " and its error; the loaded ones are kept.
    QStringList skippedLayers;
    // The same layers as {"layer", "error"} maps, for a reader that shows
    // the name and the reason apart (a name may hold ": " itself).
    QVariantList skippedLayerErrors;
    // Every source came from an entry that already existed.
    bool cacheHit = false;
    qint64 milliseconds = 0;

    // Empties the result and keeps the failure's text; "canceled" when the
    // job was cancelled (SQLite reports an interrupted statement in its own
    // words).
    void fail(const std::exception &failure, const SourceTaskControl *control);
};

// Reads one layer of a vector source into a published source cache entry and
// answers its sources. Shapefiles (first layer), GeoJSON files (first layer),
// file geodatabase folders (the named layer) and the single-file formats
// GeoPackage, KML/KMZ, DXF, CSV and FlatGeobuf (the named layer, else the
// first) are read through GDAL; every geometry is converted to EPSG:4326 and
// then to world coordinates and split into kind files. The entry is built in
// a private temporary folder and published by one rename; the load is
// cancellable through `control` and reports its progress within
// [progressBase, progressBase + progressSpan].
//
// Runs on a worker thread and never throws: every failure is in the result,
// and a failed or cancelled load leaves no entry and no temporary folder. A
// row's geometry over a limit is named by the row's number from 1:
// "feature_vertex_limit:1000000:" and the number, "coordinate_outside_map_extent:
// 第 N 条记录的…".
// `postgres`, `drawing` and `sqlDump` are already opened multi-layer sources
// shared between the layers of one job; null when not given.
SourceLoadResult loadSource(const QString &path, const QString &encoding, const QString &sourceCrs,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control, bool approximateAllowed,
    const QString &layerName = QString(), int progressBase = 0, int progressSpan = 100,
    const QString &nameField = QString(), MultiLayerDataset *postgres = nullptr, MultiLayerDataset *drawing = nullptr,
    MultiLayerDataset *sqlDump = nullptr);

// Loads several layers of one multi-layer source into one result. `layers`
// holds maps with "layer", "nameField" and optionally "name" (display name);
// `postgresSettings` is the connection map of a PostGIS source, else empty;
// `openDatabase` opens it (once for all layers, destroyed when the load ends);
// `openFile` opens a drawing or the staged tables of an SQL dump the same way.
// Layer i of n gets the progress span i*100/n .. (i+1)*100/n.
SourceLoadResult loadSourceLayers(const QString &path, const QVariantList &layers, const QString &sourceCrs,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control, bool approximateAllowed,
    const QVariantMap &postgresSettings = QVariantMap(), const MultiLayerOpener &openDatabase = {},
    const MultiLayerFileOpener &openFile = {});

// Converts a longitude/latitude geometry into world-coordinate parts, with the
// per-row limits: nesting depth 8, 100,000 sub-geometries, 1,000,000 points,
// coordinates within the map ("geometry_nesting_limit", "geometry_part_limit",
// "feature_vertex_limit:1000000", "coordinate_outside_map_extent"). A
// coordinate within 1e-6 degrees beyond the map's edges (written with
// rounding) is put on the edge.
void convertGeometry(OGRGeometryH geometry, SourceGeometry &out, qint64 &vertexCount, const SourceTaskControl *control,
    int depth, bool ring);
// Converts a geometry whose members may be of several kinds (collections,
// null geometries) into one SourceGeometry per kind; a null geometry gives an
// empty entry for `kind`.
void splitGeometryByKind(OGRGeometryH geometry, std::map<int, SourceGeometry> &byKind, qint64 &vertexCount,
    const SourceTaskControl *control, int kind, int depth);
// Checks the types, parts and points of a geometry before it is linearised.
void checkSqlGeometry(
    OGRGeometryH geometry, const SourceTaskControl *control, qint64 &vertexCount, int &partCount, int depth);

} // namespace tessary::spatial
