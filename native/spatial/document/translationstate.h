#pragma once

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editing/featuretranslation.h"

#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// The running or last move job. The document holds at most one, publishes
// `job` through `translationJob`, and accepts a worker's result only for the
// state that started it.
struct SpatialDocument::TranslationState
{
    std::shared_ptr<SourceTaskControl> control;
    // "id", "busy", "error", "count", "bytes", "message", and when finished
    // "prepareMs" and "attachMs".
    QVariantMap job { { QStringLiteral("busy"), false } };
    // The worker's result while the commit command runs; empty otherwise.
    TranslationResult result;
    // The document's revision when the job started.
    quint64 revision = 0;
    bool attaching = false;
    // The node table and grid index of the start with the moved features
    // (and the layers' new edits) already written in by the worker, and the
    // content stamps the start had: while the document's table and index
    // still carry those stamps, the commit swaps them in instead of writing
    // and re-filing every moved node on the GUI thread.
    NodeTable preparedNodes;
    FeatureGridIndex preparedIndex;
    bool prepared = false;
    quint64 nodesStamp = 0;
    quint64 indexStamp = 0;
    // The ids the job moves. Once committed: the table's content stamp right
    // after the commit and the moved features' estimated bytes, counted by
    // the worker. A next move of the same ids over a table that still carries
    // that stamp passes the start's checks exactly as these nodes were made
    // to, so its start answers without walking them again.
    QStringList ids;
    qint64 movedBytes = 0;
    quint64 committedStamp = 0;
    // Set by a commit that swapped the prepared table in: the move in small
    // form, what it replaced in small form and the table's stamp right after
    // the swap, for the undo step.
    std::shared_ptr<const TranslationRedo> redo;
    std::shared_ptr<const TranslationUndo> undo;
    quint64 redoStamp = 0;
    // The stored bytes the prepared table adds over the start's, counted by
    // the worker, or the encoder's code it met.
    qint64 storedBytesAdded = 0;
    QString storedBytesError;
};

// What the move worker hands back: the result, and when it succeeded the
// prepared table and index.
struct PreparedTranslation
{
    TranslationResult result;
    NodeTable nodes;
    FeatureGridIndex index;
    bool prepared = false;
    // The moved features' estimated bytes (`SpatialNode::residentBytes`).
    qint64 movedBytes = 0;
    // What the prepared table adds to the project's stored bytes over the
    // start's, or the encoder's code met counting it.
    qint64 storedBytesAdded = 0;
    QString storedBytesError;
};

} // namespace tessary::spatial
