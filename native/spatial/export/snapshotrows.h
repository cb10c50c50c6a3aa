#pragma once

#include "spatial/rewrite/sourceshapefileexport.h"

#include <QStringList>
#include <memory>

namespace tessary::spatial {

struct AttributeExportSnapshot;
class SourceTaskControl;

// Streams the rows of an export snapshot to `rowCallback`, one row map (cell
// key to value) and its geometry in degrees at a time: the snapshot's nodes,
// or the source cache rows with the pending edits and query options applied.
// Geometry is read only `withGeometry`; `readAhead` lets a whole cache file's
// rows be read ahead beside the callback (see visitSourceAttributeCells).
// Non-empty `cells` limits each row map to those cell keys. Counts written
// rows into `count` and the control's processed count; throws
// std::runtime_error with the code on failure ("canceled" once the cancel flag
// is raised).
void visitSnapshotRows(const AttributeExportSnapshot &snapshot, const std::shared_ptr<SourceTaskControl> &control,
    bool withGeometry, qint64 &count, const ExportRecordSink &rowCallback, bool readAhead = false,
    const QStringList &cells = {});

} // namespace tessary::spatial
