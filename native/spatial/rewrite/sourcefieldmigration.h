#pragma once

#include "spatial/core/sourceedits.h"
#include "spatial/schema/attributefieldmigration.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceTaskControl;

// What the field migration worker hands back to the job for its commit.
struct SourceFieldResult
{
    // The rewritten source; empty when the migration failed. Its kind file
    // lives in a temporary folder that goes with the last reference.
    std::shared_ptr<SpatialSource> source;
    // The edits with migrated change records, generation + 1.
    SourceEdits edits;
    QString error;
    // When one record did not convert: "sourceRow", "recordId", "target",
    // "label", "type" and "value" (its old value, at most 160 characters).
    QVariantMap errorDetails;
};

// Applies a field schema or name change to every record of a source-backed
// layer: the change records first (a record that does not convert ends the
// call before any row is copied), then every cache row into a new kind file
// "fields.sqlite" in a private "fields-XXXXXX" folder below the cache
// directory. The old file is only read, inside one read transaction. Runs on
// a worker thread and never throws; control may be null. Progress: phase 0
// while change records migrate, 1 while rows are copied (progress up to 90),
// 2 with progress -1 while the spatial index is copied.
SourceFieldResult migrateSourceFields(const SpatialSource &source, const SourceEdits &edits,
    const AttributeFieldMigration &migration, const QString &cacheDirectory,
    const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
