#pragma once

#include "spatial/core/sourceedits.h"
#include "spatial/core/spatialnode.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;

// One bulk attribute write on a source-backed layer, as the attribute write
// job hands it to its worker. Copied, never shared.
struct SourceAttributeWrite
{
    // "fill", "fillRange", "fillWhere" or "randomize".
    QString kind;
    // The target field: "attr:" and the field name.
    QString key;
    // The value to write (fill, fillRange, fillWhere), not yet converted.
    QVariant value;
    // First and last record of the range, 1-based and inclusive (fillRange).
    qint64 start = 0;
    qint64 end = 0;
    // The condition (fillWhere), in the attribute condition language.
    QString expression;
    bool ignoreFieldCase = true;
    // The random value settings (randomize): "type", "seed", "min", "max",
    // "decimals", "prefix", "length", "from", "to".
    QVariantMap generator;
    // The layer's in-memory feature nodes that stand for source rows, keyed by
    // their sourceRow.
    QMap<qint64, SpatialNode> nodes;
    // The displayed ID of cache row 1.
    qint64 sourceFirstId = 1;
};

// What the worker hands back to the job for its commit.
struct SourceAttributeResult
{
    // The rewritten source; empty when the write failed. Its kind file lives
    // in a temporary folder that goes with the last reference.
    std::shared_ptr<SpatialSource> source;
    // The edits with their change records updated like the rows, generation + 1.
    SourceEdits edits;
    // The request's nodes, each handled one replaced by an updated copy.
    QMap<qint64, SpatialNode> nodes;
    // Records into which a value was written.
    qint64 count = 0;
    QString error;
    QVariantMap details;
};

// The checks of a write that need no record: the condition (fillWhere)
// compiles against the source's fields, and the value of a fill converts for
// a field the source's list types. Answers the code the write would fail with,
// or "". writeSourceAttributes runs the same checks first; the command runs
// them before it starts the job. Reads the source's field list only.
QString checkSourceAttributeWrite(const SpatialSource &source, const SourceAttributeWrite &write);

// Applies one bulk write to every record of the layer (cache rows that are not
// removed, in id order, then the added rows) by copying the source into a new
// kind file with the new values. The old file is only read. Runs on a worker
// thread and never throws; control must be set. Progress: phase 0 while
// records are written (progress up to 90), 1 while the spatial index is
// copied (95), 2 when done (100).
SourceAttributeResult writeSourceAttributes(const SpatialSource &source, const SourceEdits &edits,
    const SourceAttributeWrite &write, const QString &cacheDirectory,
    const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
