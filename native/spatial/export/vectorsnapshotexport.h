#pragma once

#include "spatial/rewrite/sourceshapefileexport.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

struct AttributeExportSnapshot;
class SourceTaskControl;

// Writes the rows of an export snapshot through GDAL for every export format
// but "csv" and "shp": a PostGIS restore script ("sql") through the PGDump
// driver; a GeoPackage, a DXF drawing, GeoJSON, FlatGeobuf, KML and KMZ
// straight into the destination, as the file conversion of a staging file
// would have written them (GeoJSON by GeoJsonFileWriter, the document the
// driver writes, feature by feature). `rows` streams the rows (see
// visitSnapshotRows). Never throws; answers the result map with "ok" and, on
// failure, "error". Runs on the source pool.
QVariantMap exportVectorSnapshotRows(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &rows);

// The same export with every format but "sql" written through the staging
// file and the file conversion: the file the direct writers must equal.
QVariantMap exportVectorSnapshotRowsStaged(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &rows);

} // namespace tessary::spatial
