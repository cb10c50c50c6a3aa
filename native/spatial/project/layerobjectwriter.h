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
// `residentBytes`, when given, is moved by the change in resident bytes of the
// layer's object and business rows (new sizes minus the sizes replaced).
void writeLayerObjects(sqlite3 *db, const QString &prefix, const ProjectSnapshot &snapshot, const SpatialNode &layer,
    const ProjectSnapshot &base, const SpatialNode &baseLayer, const std::shared_ptr<SourceTaskControl> &task,
    qint64 *residentBytes = nullptr);

// The features a layer stores, by id: the pending changes of a source-backed
// layer, else the children of the layer found in the snapshot.
QMap<QString, SpatialNode> layerObjectMap(const ProjectSnapshot &snapshot, const SpatialNode &layer);

// Whether a stored feature row can stay as it is. Geometry buffers compare by
// identity, so an equal copy in a new buffer counts as changed.
bool sameProjectObject(const SpatialNode &a, const SpatialNode &b);

} // namespace tessary::spatial
