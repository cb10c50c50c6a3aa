#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

class SpatialDocument;
struct SpatialNode;

// One attribute query of a layer held in the document: its columns, the
// features that match, sorted, and its counts. The row pointers refer into
// the document's node table and are valid only until the document next
// changes, so a query never outlives the call that made it.
struct Query
{
    // The "id" descriptor first, then one per attribute field in field order.
    QVariantList fields;
    QList<const SpatialNode *> rows;
    // Features of the layer, and how many of them are selected, before any
    // filter.
    int total = 0;
    int selected = 0;
    // Empty on success: "layer_not_found", "invalid_query_option",
    // "invalid_query_field_or_operator", "condition_requires_field" or the
    // condition compiler's message.
    QString error;
};

// Checks the query options, builds the layer's field descriptors, filters
// its feature nodes and sorts them. Reads the document directly and does no
// thread check: callers run on the document's thread.
Query prepare(const SpatialDocument &document, const QString &layerId, const QVariantMap &options);

} // namespace tessary::spatial
