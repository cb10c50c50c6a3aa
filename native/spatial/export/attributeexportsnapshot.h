#pragma once

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialnode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SpatialSource;

// What one export request writes: filled on the document's thread and handed
// by value to a writer on the source pool, so the writer never touches the
// node tree. For an in-memory layer `nodes` holds the query's rows in order;
// for a source-backed layer the writer reads the cache with `edits` applied
// and the query `options`; a single-feature export always writes `nodes`.
struct AttributeExportSnapshot
{
    // Columns in order, the identifier column ("key" "id") first; each map
    // has "key", "name", "type" and possibly "length".
    QVariantList fields;
    QList<SpatialNode> nodes;
    std::shared_ptr<const SpatialSource> source;
    SourceEdits edits;
    // Source rows of the layer's selected features ("selectedOnly").
    QSet<qint64> selectedRows;
    QVariantMap options;
    // The layer's name: the table or layer name of vector exports.
    QString name;
    int geometryType = 0;
    // Feature id of source row 1 of the layer. A cache row r exports the id
    // firstFeatureId + r - 1; a row added by editing, stored under a key
    // k <= 0, exports -k.
    qint64 firstFeatureId = 1;
    // The document's revision when the snapshot was taken; every export
    // result echoes it, success or failure.
    quint64 revision = 0;
    bool singleFeature = false;
};

} // namespace tessary::spatial
