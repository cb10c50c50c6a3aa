#pragma once

#include "spatial/project/projectsnapshot.h"

#include <QMap>
#include <memory>

struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;

// Brings one layer's per-layer tables from the base snapshot's state to the
// snapshot's, inside the save transaction: only removed, added or changed
// features are written. Throws "canceled", "project_encode_failed", a blob
// limit code or SQLite's message; the caller's rollback undoes a partial write.
//
// It also refuses what opening would refuse of a stored feature: a group or
// layer id among the features ("duplicate_project_node") and more business
// records in one table than opening takes ("business_record_limit").
//
// `residentBytes`, when given, is moved by the change in resident bytes of the
// layer's object and business rows (new sizes minus the sizes replaced).
// `strays`, when given, receives the ids of stored features whose parent id
// names another layer, for the caller's check that no feature is stored twice.
void writeLayerObjects(sqlite3 *db, const QString &prefix, const ProjectSnapshot &snapshot, const SpatialNode &layer,
    const ProjectSnapshot &base, const SpatialNode &baseLayer, const std::shared_ptr<SourceTaskControl> &task,
    qint64 *residentBytes = nullptr, QStringList *strays = nullptr);

// The features a layer stores, by id: the pending changes of a source-backed
// layer, else the children of the layer found in the snapshot.
QMap<QString, SpatialNode> layerObjectMap(const ProjectSnapshot &snapshot, const SpatialNode &layer);

// Whether a stored feature row can stay as it is. Geometry buffers compare by
// identity, so an equal copy in a new buffer counts as changed.
bool sameProjectObject(const SpatialNode &a, const SpatialNode &b);

} // namespace tessary::spatial
