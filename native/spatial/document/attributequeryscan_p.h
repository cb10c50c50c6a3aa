#pragma once

// What an attribute query of a layer held in the document reads and keeps
// between calls: the layer's scan (its features and columns), the sort orders
// and the filtered rows, cached while the node table's content stamp stays.
// The scan, the order and the filter read only node pointers and copies, so
// that a large query can run on a pool thread over a copy of the node table
// (which keeps every node it points to alive).

#include "spatial/core/nodetable.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/query/spatialcondition.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace tessary::spatial {

class SpatialDocument;
struct SpatialNode;

// What a query reads of a layer before any option acts: its features in
// child order, its columns, and the orders asked for so far. Only `orders`
// changes after the scan is made, and only on the document's thread.
struct LayerScan
{
    QString layerId;
    // The layer's children, and the features of those the table holds.
    qsizetype childCount = 0;
    QList<const SpatialNode *> features;
    QVariantList fields;
    QStringList keys;
    QHash<QString, QString> keyTypes;
    // By sort field and direction ("attr:name" + "+" or "-").
    QHash<QString, std::shared_ptr<const std::vector<qsizetype>>> orders;
};

using SortOrder = std::shared_ptr<const std::vector<qsizetype>>;

LayerScan scanLayer(const NodeTable &nodes, const SpatialNode &layer);

// The filter and order options of a query, checked against a layer's scan.
struct QueryFilter
{
    QString sortField;
    bool descending = false;
    QString field;
    QString op;
    QString value;
    bool selectedOnly = false;
    SpatialCondition condition;
    // As Query::error.
    QString error;
};

// Whether every option is one the attribute query knows.
bool knownQueryOptions(const QVariantMap &options);
QueryFilter parseQueryFilter(const LayerScan &scan, const QVariantMap &options);
SortOrder sortOrderOf(const LayerScan &scan, const QString &sortField, bool descending);
// The rows of `scan` that pass `filter`, in `order`, with the counts; any
// thread.
Query filterRows(const LayerScan &scan, const QueryFilter &filter, const std::vector<qsizetype> &order,
    const QSet<QString> &selection);

// The attribute table pages, sorts and filters one layer again and again
// while nothing changes: its scan, sort orders and filtered rows are kept for
// a few layers as long as the node table's content stamp stays, which also
// keeps the feature pointers valid. Filtered rows are kept with the
// selection they were counted against. Document thread only.
struct AttributeQueryScans
{
    static constexpr qsizetype maxLayers = 4;
    static constexpr qsizetype maxOrdersPerLayer = 4;
    static constexpr qsizetype maxFiltered = 4;

    // A page read with the rows, and where it starts.
    struct Page
    {
        int offset = -1;
        int limit = 0;
        QVariantMap answer;
    };

    struct Filtered
    {
        QString layerId;
        QVariantMap options;
        QSet<QString> selection;
        std::shared_ptr<const Query> query;
        // With the query's whole options.
        QVariantMap pageOptions;
        Page page;
    };

    quint64 stamp = 0;
    // Most recently used last.
    QList<std::shared_ptr<LayerScan>> layers;
    QList<Filtered> filtered;

    // The cache of `document`, emptied first when the node table changed.
    static AttributeQueryScans &of(const SpatialDocument &document);
    // The layer's scan, made when missing.
    static std::shared_ptr<LayerScan> scanOf(const SpatialDocument &document, const SpatialNode &layer);
    // The layer's scan when it is kept, else null; never scans.
    static std::shared_ptr<LayerScan> keptScan(const SpatialDocument &document, const QString &layerId);
    static SortOrder orderOf(LayerScan &scan, const QString &sortField, bool descending);
    // The filtered rows kept for this layer, options and selection, or null.
    static std::shared_ptr<const Query> keptRows(
        const SpatialDocument &document, const QString &layerId, const QVariantMap &options);
    static void keepRows(const SpatialDocument &document, const QString &layerId, const QVariantMap &options,
        std::shared_ptr<const Query> query, Page page);
    // The page kept with the rows of exactly this query, offset and limit, or
    // an empty map.
    static QVariantMap keptPage(
        const SpatialDocument &document, const QString &layerId, const QVariantMap &options, int offset, int limit);
    // Adopts a scan and an order made elsewhere from the current node table.
    static std::shared_ptr<LayerScan> adoptScan(
        const SpatialDocument &document, std::shared_ptr<LayerScan> scan, const QString &orderKey, SortOrder order);
    static QString orderKey(const QString &sortField, bool descending);
};

} // namespace tessary::spatial
