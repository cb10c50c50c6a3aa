#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Pieces of the answers of AI tool calls that need no document: paging of a
// list, the compact summary of a node map and the size limit of a query
// answer. Pure; any thread.
namespace tessary::spatial {

// Query answers above this many bytes of compact JSON are refused.
inline constexpr qint64 kToolResultByteLimit = 30720;

// {"items": the page of `list` from `offset` (at most `limit` items),
// "total", "offset", "nextOffset": offset + limit when that is below total,
// else -1}.
QVariantMap pageOfList(const QVariantList &list, qint64 offset, qint64 limit);

// A node map reduced to "id", "kind", "name", "visible", "checkState",
// "featureCount", "geometryType" and "fileSource" (those present), its name
// cut to 512 characters, and "parentId".
QVariantMap compactNodeSummary(const QVariantMap &nodeMap, const QString &parentId);

// The actionIds of the read-only query tools that the document answers, in
// the order in which the executor compares them.
const QStringList &documentQueryActionIds();

} // namespace tessary::spatial
