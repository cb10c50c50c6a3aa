#pragma once

#include "spatial/core/nodetable.h"
#include "spatial/core/spatialnode.h"
#include "spatial/geometry/featuregridindex.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;
struct RegionSelectionResult;

// The selection state a background region selection prepares and its commit
// swaps into the document in one step: the node table, the adopted source
// features and the grid index with the selected source features taken in,
// the new selection, and its statistics.
//
// Made on the document's thread from shared copies of the document's
// containers (no node is copied), then written only by the job's worker,
// whose first writes detach what they touch; after the commit it holds the
// replaced document state, which is released on a pool thread. Shared by the
// worker and the finished handler through a std::shared_ptr.
struct RegionSelectionCommit
{
    NodeTable nodes;
    QHash<QString, SpatialNode> adoptedNodes;
    FeatureGridIndex gridIndex;
    QStringList selectedFeatureIds;
    QSet<QString> selectedFeatureSet;
    QHash<QString, int> layerSelectionCounts;
    QHash<QString, QSet<qint64>> layerSelectedRows;
    // The selected source features as the map draws them selected, each with
    // its style resolved.
    QList<SpatialNode> selectedSourceFeatures;
    // Features cut to the clipboard: never evicted.
    QSet<QString> cutIds;
    QString selectedId;
    // The layer that owns the selected node, for when that node leaves the
    // selection.
    QString fallbackSelectedId;
    // The document's node table as the job started. Requests keep taking
    // source features into the document while the job runs; the commit finds
    // them by comparing this table with the document's.
    NodeTable startNodes;
    // Source features the query handed over, in the order found, and the
    // ones new to the table by layer, until applyRegionSelectionResult files
    // them.
    QStringList takenIds;
    QHash<QString, QStringList> takenChildren;
};

// Puts one source feature the query found into the commit's node table (in
// place of a node of the same id); the rest of its filing waits for
// applyRegionSelectionResult. The query's node sink on the job's worker.
void takeRegionNode(RegionSelectionCommit &commit, SpatialNode &&node);

// Takes the result's source features (and those handed to takeRegionNode)
// into the commit's children, grid index and adopted features, applies the
// selection
// mode (replace; append; toggle, which wins over append), re-derives the
// selected node, computes the statistics and evicts adopted features beyond
// 384 that are neither selected, cut nor edited. Checks the cancel flag
// before every node and every id and answers false as soon as it is raised.
// Runs on the job's worker.
bool applyRegionSelectionResult(RegionSelectionCommit &commit, RegionSelectionResult &result, bool append, bool toggle,
    const std::shared_ptr<SourceTaskControl> &control);

// Carries into the commit the features the document took in while the job
// ran (new nodes, and nodes whose geometry was loaded meanwhile), with their
// place in their layer's children, the grid index and the adopted features,
// and the pending edits their layers were given. `documentNodes`,
// `documentAdopted` and `documentGrid` are the document's current
// containers. Costs only what the document changed since the start. On the
// document's thread, at the commit.
void keepDocumentAdoptions(RegionSelectionCommit &commit, const NodeTable &documentNodes,
    const QHash<QString, SpatialNode> &documentAdopted, const FeatureGridIndex &documentGrid);

} // namespace tessary::spatial
