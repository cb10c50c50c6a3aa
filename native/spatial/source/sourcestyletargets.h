#pragma once

#include "spatial/core/spatialnode.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The features of a source-backed layer that a style condition selects, as
// the feature nodes the style commit writes: the layer's changed node for an
// edited row, otherwise a node made from the cache row without geometry (the
// readers draw it with its cached geometry).
struct SourceStyleTargets
{
    // In the order the query visits the rows: cache rows by row number, then
    // added rows.
    QList<SpatialNode> nodes;
    // "style_batch_limit:1-500", "style_target_bytes_limit:8388608",
    // "canceled", or the query's error; empty on success.
    QString error;
};

// Runs the condition "expression" of `arguments` ("ignoreFieldCase", true
// when absent) over the cache of `layer` (a copy of the layer node with its
// source and edits) with its pending edits applied. A batch is bounded: the
// 501st match, or more than 8 MiB of attribute JSON, fails it whole. Runs on
// a worker thread; touches only its copies and the control's cancel flag.
SourceStyleTargets runSourceStyle(
    const SpatialNode &layer, const QVariantMap &arguments, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
