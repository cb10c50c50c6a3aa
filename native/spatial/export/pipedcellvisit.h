#pragma once

#include "spatial/query/sourceattributequery.h"

#include <QVariantMap>
#include <functional>

namespace tessary::spatial {

// Runs a visit of cache rows (`visit`, handed the visitor to call) on a
// thread of its own while `consume` takes each row on the calling thread, in
// the visit's order. An export spends about half its time reading and
// decoding rows (the query, the attribute blobs, the geometry turned from
// the cache's map units into degrees) and half in the writer; the two halves
// now overlap. At most a few batches of rows wait between them, so memory
// stays bounded by the batch sizes however long the visit.
//
// Answers the visit's own answer ({"ok": false, "error": code} included)
// once every row it delivered before its end has been consumed. An exception
// thrown by `consume` ends the visit (its visitor throws "canceled" on the
// reading thread) and leaves this function once the reading thread has
// stopped; the writer's exception is the one that passes.
using CellVisit = std::function<QVariantMap(const SourceCellVisitor &visitor)>;
QVariantMap visitCellsPiped(const CellVisit &visit, const SourceCellVisitor &consume);

} // namespace tessary::spatial
