#pragma once

#include "spatial/core/nodetable.h"
#include "spatial/core/spatialnode.h"
#include "spatial/geometry/featuregridindex.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace tessary::spatial {

// The node table of a small document rebuilt without its unused source
// features: a trim that would otherwise drop thousands of adopted features
// one by one replaces the three tables at once.
struct CompactedSourceNodes
{
    NodeTable nodes;
    QHash<QString, SpatialNode> adoptedNodes;
    FeatureGridIndex gridIndex;
};

// The groups of `rootIds` with their layers and the features of plain layers,
// source-backed layers with only those of their features whose ids are in
// `keep`. Null when the document is too large for a rebuild to be quick (more
// than 512 roots, 2048 kept ids or 512 copied nodes), when a node of the tree
// is missing, or when a source-backed layer has pending edits, whose features
// must stay. Pure: reads the table, changes nothing; any thread.
std::unique_ptr<CompactedSourceNodes> compactSourceNodes(
    const QStringList &rootIds, const NodeTable &nodes, const QSet<QString> &keep);

} // namespace tessary::spatial
