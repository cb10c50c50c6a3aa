#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

class SpatialDocument;
struct AttributeExportSnapshot;

// Fill the record an export job hands to its worker, on the document's
// thread, so that the worker never touches the node tree: copies of the
// nodes to write, or the layer's source with a copy of its pending edits and
// the query to run over it. On false `error` holds the code and the snapshot
// must not be used.

// All features of a layer that match the query `options` (the export's
// options schema: nine keys, each of its JSON type). Errors: "wrong_thread",
// "invalid_export_query_option:<key>", "layer_not_found",
// "raster_has_no_attributes" and the query's own errors for in-memory layers.
bool prepareAttributeExport(const SpatialDocument &document, const QString &layerId, const QVariantMap &options,
    AttributeExportSnapshot &snapshot, QString &error);

// One feature with the columns of its layer's source, the layer's field
// definitions and its own attributes. Errors: "wrong_thread",
// "feature_not_found", and "shp_geometry_required" for a feature without
// vertices whose layer has no source to read them from.
bool prepareFeatureExport(
    const SpatialDocument &document, const QString &featureId, AttributeExportSnapshot &snapshot, QString &error);

} // namespace tessary::spatial
