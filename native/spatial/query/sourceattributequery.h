#pragma once

#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>

// Attribute questions about a source-backed layer, answered inside one SQLite
// connection to its cache with the layer's pending edits copied into
// temporary tables: a filter on one field or on all values, a condition of
// the attribute condition language, the selected rows, sorting, paging with
// counts, distinct values, a response budget for the assistant, and a visitor
// over every matching row.
//
// Query options (QVariantMap): "field", "operator" ("contains", "equals",
// "notEquals", "greater", "less", "empty"), "value" (or "search"), "sortField",
// "descending", "selectedOnly", "expression", "ignoreFieldCase",
// "uniqueField", "uniqueSearch", "maxResponseBytes", "columns",
// "includeDisplayCells", "deferCount", "_layerId", "_readAhead".
//
// "_readAhead" lets a visit with shapes over a whole cache file (no edits,
// condition, selection or sort) read its rows ahead on helper threads (see
// orderedrowwalk_p.h). It pays where the visitor takes little per row beside
// the shape's conversion; where it takes more, handing the rows across
// threads costs more than it saves.
//
// "deferCount" lets a filtered page of a large cache file in id order come
// before its count: the rows are read from the start only up to the page's
// end and one more, and the answer holds "filtered" -1 and "countPending"
// true (with "hasMore"). The same query without the option counts every
// matching row, and its answer is kept for the following pages. Where the
// count costs nothing more (a small table, a sort, rows found earlier) the
// answer is complete as without it.
//
// A page answers the stored rows under "items" ("row", "name", "attributes",
// "bounds") and the same rows as the attribute table shows them under
// "pageItems" ("id", "number", "cells", "selected", "displayCells",
// "omittedCells"), with "hasMore" and "nextOffset".
//
// Run on worker threads; each call opens its own read-only connection and
// shares nothing. The functions never throw: failures answer
// {"ok": false, "error": code}.
namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceGeometry;
class SourceTaskControl;

// Receives a row map ("row", "name", "attributes", "bounds") and, when asked
// for, the row's geometry in degrees. An exception it throws ends the query
// with its text as the error.
using SourceRowVisitor = std::function<void(const QVariantMap &row, const SourceGeometry &geometry)>;

// Receives the cache row id of a matching row (below 0 for a row that editing
// added), its attributes keyed by the visit's key prefix and the attribute
// name, and its geometry in degrees when asked for. The visitor may take the
// cells. An exception it throws ends the query with its text as the error.
using SourceCellVisitor = std::function<void(qint64 row, QVariantMap &cells, const SourceGeometry &geometry)>;

// One page (no visitor) or every matching row in sort order (with a visitor).
// offset counts filtered rows from 0; limit is 1 to 1000; control may be
// empty; firstId is the layer's displayed ID of cache row 1.
QVariantMap querySourceAttributeRows(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    qint64 offset, int limit, const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control,
    quint64 firstId, bool includeGeometry, const SourceRowVisitor &visitor);

QVariantMap querySourceAttributePage(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    qint64 offset, int limit, const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control,
    quint64 firstId);

QVariantMap visitSourceAttributeRows(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control, quint64 firstId,
    bool includeGeometry, const SourceRowVisitor &visitor);

// As visitSourceAttributeRows, for a reader that needs only each row's
// values: no row map, name or bounds is made for it, and the attribute keys
// come with `keyPrefix` in front, as the reader keys its cells. The option
// "_cells" (keys as the reader keys them) limits the cells to those.
QVariantMap visitSourceAttributeCells(const SpatialSource &source, const SourceEdits &edits, const QVariantMap &options,
    const QSet<qint64> &selectedIds, const std::shared_ptr<SourceTaskControl> &control, quint64 firstId,
    bool includeGeometry, const QString &keyPrefix, const SourceCellVisitor &visitor);

} // namespace tessary::spatial
