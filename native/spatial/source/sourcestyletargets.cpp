/*
 * Turns a style condition into the feature nodes to restyle. The attribute query visits the
 * matching rows and hands each one to a callback, which appends a node and keeps a running byte
 * total across calls. Crossing either limit throws out of the callback, so a batch is never
 * silently cut short.
 */
#include "spatial/source/sourcestyletargets.h"

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourceattributequery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qsizetype maxTargets = 500;
constexpr qint64 maxAttributeBytes = 8388608;

// Adds one matching row to the batch; throws the limit code that fails the
// whole query.
void collectStyleTarget(const SpatialNode &layer, const SourceEdits &edits, const QVariantMap &row,
    qint64 &attributeBytes, SourceStyleTargets &targets)
{
    // Checked before appending: 500 nodes are accepted and the next match throws.
    if (targets.nodes.size() >= maxTargets)
        throw std::runtime_error("style_batch_limit:1-500");
    const QVariantMap attributes = row.value(QStringLiteral("attributes")).toMap();
    // Counts the row's attributes as compact JSON, for edited rows too, since the edit lookup
    // comes later.
    attributeBytes += QJsonDocument(QJsonObject::fromVariantMap(attributes)).toJson(QJsonDocument::Compact).size();
    if (attributeBytes > maxAttributeBytes)
        throw std::runtime_error("style_target_bytes_limit:8388608");

    const qint64 number = row.value(QStringLiteral("row")).toLongLong();
    const auto changed = edits.changes.constFind(number);
    if (changed != edits.changes.cend()) {
        targets.nodes.append(changed.value());
        return;
    }
    SpatialNode node;
    node.id = layer.id + QStringLiteral("/source/") + QString::number(number);
    node.parentId = layer.id;
    node.kind = SpatialNode::Feature;
    node.geometryType = layer.geometryType;
    node.sourceRow = number;
    // Rows count from 1, so with sourceFirstId 1000, row 3 gets 1002.
    node.creationId = layer.sourceFirstId + number - 1;
    node.name = row.value(QStringLiteral("name")).toString();
    node.attributes = attributes;
    node.bounds = row.value(QStringLiteral("bounds")).toRectF();
    targets.nodes.append(std::move(node));
}

} // namespace

SourceStyleTargets runSourceStyle(
    const SpatialNode &layer, const QVariantMap &arguments, const std::shared_ptr<SourceTaskControl> &control)
{
    SourceStyleTargets targets;
    if (!layer.source) {
        targets.error = QStringLiteral("layer_not_found");
        return targets;
    }
    // A layer without edits gets an empty set, so the lookups need no null check.
    const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
    const QVariantMap options { { QStringLiteral("expression"), arguments.value(QStringLiteral("expression")) },
        { QStringLiteral("ignoreFieldCase"), arguments.value(QStringLiteral("ignoreFieldCase"), true) } };
    qint64 attributeBytes = 0;
    const QVariantMap answer = visitSourceAttributeRows(*layer.source, edits, options, {}, control,
        quint64(layer.sourceFirstId), false, [&](const QVariantMap &row, const SourceGeometry &) {
            collectStyleTarget(layer, edits, row, attributeBytes, targets);
        });
    // Nodes gathered before a failure are not cleared here, so a caller has to test the error
    // before using them.
    targets.error = answer.value(QStringLiteral("error")).toString();
    return targets;
}

} // namespace tessary::spatial
