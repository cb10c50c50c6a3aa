#pragma once

#include "spatial/core/spatialnode.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// Plain readers of a cached source: pages of rows seen through the layer's
// pending edits, and single rows as feature nodes. Free functions without
// state; run on worker threads, each call with its own connection.
namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceTaskControl;

// One page of visible rows in row order, optionally narrowed by a search text
// (case-insensitive, in the name or any attribute value). offset counts
// visible rows from 0; limit is 1 to 1000; search at most 200 characters.
// Answers {"ok", "items", "fields", "filtered", "total", "offset", "queryMs"},
// or {"ok": false, "error": code}; never throws.
QVariantMap readSourcePage(const SpatialSource &source, const SourceEdits &edits, qint64 offset, int limit,
    const QString &search, const std::shared_ptr<SourceTaskControl> &control);

// Cache row `id` as a feature node in degrees, read as stored (edits are not
// consulted). On failure `error` is set and the node must not be used.
SpatialNode readSourceFeature(const SpatialSource &source, qint64 id, QString &error);

// The id after which the visible cache rows at position `offset` start: the
// offset moved past every removed id at or below it. Relies on cache ids
// being 1..count without gaps.
qint64 pageStartId(const SourceEdits &edits, qint64 offset);

} // namespace tessary::spatial
