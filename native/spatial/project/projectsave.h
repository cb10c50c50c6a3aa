#pragma once

#include "spatial/project/projectresult.h"

#include <memory>

struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;
class SpatialSource;

// Writes `snapshot` into the project file at `path` in one transaction,
// rewriting only what differs from `base` (the state the file holds). With
// `create` the file must not exist: it is built under a temporary name beside
// the target and published by a rename, and the result holds the project's
// lock. Never throws; a failure leaves the file as it was and no temporary
// file behind. The temporary name is a claimed work name
// (".tessary-create-XXXXXX"): a file that a killed creation left is removed by
// the next creation in the same folder.
//
// The snapshot is held to the limits that opening enforces and refused with
// the same codes before anything is committed, so every saved project opens.
ProjectResult saveProjectStore(const QString &path, const ProjectSnapshot &snapshot, const ProjectSnapshot &base,
    const std::shared_ptr<SourceTaskControl> &task, bool create);

// Creates the layer's feature tables and copies the source's rows into them,
// by the database engine where it can attach the source file. Throws the
// error code or SQLite's message.
void importLayerFeatures(sqlite3 *db, const SpatialSource &source, const QString &prefix, const QString &databasePath,
    const std::shared_ptr<SourceTaskControl> &task);

// The limits of opening that a snapshot's shape decides, checked before a
// save writes: "project_group_limit", "project_layer_limit",
// "project_resident_feature_limit", "business_record_limit" for pending
// source features, and "duplicate_project_node" for a layer listed twice or a
// pending feature that clashes with another node. The per-feature checks of
// plain layers run in the object writer, on the rows it already visits.
void checkSnapshotLimits(const ProjectSnapshot &snapshot);

} // namespace tessary::spatial
