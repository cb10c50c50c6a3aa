#pragma once

#include "spatial/project/projectresult.h"

#include <memory>

struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;

// Reads a whole project file into a result, under the project's lock file,
// which the result keeps held. Runs on the project thread and never throws:
// every failure ends in the result's error, with the lock released and the
// snapshot cleared.
ProjectResult openProjectStore(const QString &path, const std::shared_ptr<SourceTaskControl> &control);

// Loads the features, business records and deleted source rows of one layer
// into `snapshot` and `layer`; adds the blob sizes to `residentBytes`.
// Throws the error code.
void loadLayerObjects(sqlite3 *db, const QString &prefix, SpatialNode &layer, ProjectSnapshot &snapshot,
    const std::shared_ptr<SourceTaskControl> &control, qint64 &residentBytes);

// The nodes a save stores: the groups of `groupIds`, their layers and the
// features of every layer without a source. The result is `nodes` without the
// others, so it shares every shard that held nothing to leave out, and is
// `nodes` itself when nothing is left out. A save runs it on the project
// thread over the document's whole table.
NodeTable collectProjectNodes(const QStringList &groupIds, const NodeTable &nodes);

} // namespace tessary::spatial
