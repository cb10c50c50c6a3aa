#pragma once

#include "spatial/core/nodetable.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <utility>

// Text and condition matching of the attribute commands: the find rule of the
// attribute table and of "spatial.attributes.replace", the replace itself up
// to its complete list of changes, and the paged condition search of
// "spatial.attributes.fillWhere". Document thread; nothing here changes a node.
namespace tessary::spatial {

// Whether one value matches the search text under "equals", "startsWith" or
// "contains" (exact names), letters compared exactly or ignoring case. A
// null value and an empty search text never match.
bool matchesFindText(const QVariant &value, const QString &find, const QString &mode, bool caseSensitive);

// One page of the attribute query of a layer: (options, offset, limit) → the
// query's answer ("ok", "error", "items", "filtered").
using AttributePageReader = std::function<QVariantMap(const QVariantMap &, int, int)>;

// Rows the attribute query reads per call at most.
inline constexpr int conditionPageSize = 1000;

// Ids of the features that match `expression`, in the query's order, read in
// pages of conditionPageSize. "empty_expression" for an expression of only
// white space, "invalid_expression:" + the query's reason when it refuses.
QStringList findFeaturesWhere(
    const AttributePageReader &readPage, const QString &expression, bool ignoreFieldCase, QString &error);

// The changes of one replace: per feature, in layer order, the fields and
// their new converted values.
using AttributeChanges = QList<std::pair<QString, QVariantMap>>;

// Plans "spatial.attributes.replace" on the layer's features with the
// command's arguments; `selected` is the document's selection. Answers the
// number of replaced values, or fails with "invalid_replace",
// "feature_not_in_layer" or "field_conversion_failed" and no changes.
bool prepareAttributeReplace(const NodeTable &nodes, const SpatialNode &layer, const QVariantMap &arguments,
    const QSet<QString> &selected, AttributeChanges &changes, quint32 &count, QString &error);

} // namespace tessary::spatial
