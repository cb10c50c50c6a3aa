#pragma once

#include "spatial/cache/multilayerdataset.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// What the import dialogs show before a vector source is loaded. Both readers
// run on a worker thread of the source job pool, read through GDAL/OGR, never
// write a cache and never throw: a failure answers {"error": text} alone, and
// every dataset, read-wrapper registration and GDAL option is released or
// restored on every path.

// The one layer of a shapefile or GeoJSON file: "layer", "fileName",
// "geometryType", "featureCount", "fields", up to 5 sample "rows", "extent",
// "encoding", "crs" and an empty "error". `encoding` is the shapefile encoding
// the user chose, empty for the file's own declaration.
QVariantMap inspectSourceFile(
    const QString &path, const QString &encoding, const std::shared_ptr<SourceTaskControl> &control);

// With an empty `layer`, a page of the layers of a file geodatabase folder
// ("items", "dwgInfo", "sqlInfo", "total", "datasetTotal", "offset",
// "nextOffset", "error"), optionally narrowed by a case-insensitive `search`
// of the layer names; otherwise the preview of that layer ("layer", "fields",
// "rows", "extent", "error"). A PostGIS database (`postgres` not empty) is
// opened through `openDatabase`; a drawing (decoded into the source cache
// folder) and an SQL dump (its staging cache below sourceCacheDirectory())
// through `openFile`.
QVariantMap inspectSourceCatalog(const QString &path, int offset, int limit,
    const std::shared_ptr<SourceTaskControl> &control, const QString &search, const QString &layer,
    const QVariantMap &postgres, const MultiLayerOpener &openDatabase = {},
    const MultiLayerFileOpener &openFile = {});

} // namespace tessary::spatial
