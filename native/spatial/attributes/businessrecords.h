#pragma once

#include "spatial/core/nodetable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <utility>

// Business records: rows of a business table attached to a feature, checked
// against the snapshot of the table its layer holds. These functions check a
// command in full and answer the new record lists; records that are still to
// be stored carry an empty "id", which the document fills in when it applies
// the lists. Document thread; nothing here changes a node.
namespace tessary::spatial {

// Most snapshots a layer holds, and records a feature holds per table.
inline constexpr qsizetype maxBusinessTables = 32;
inline constexpr qsizetype maxBusinessRecords = 10000;

// The normalised values of one record for `snapshot` (a business table
// definition): one entry per field, from `values` when it has the key (null
// included), else the field's default, each converted to the field. Answers
// "invalid_field_value:<field>" or "unknown_field:<key>", empty on success.
QString validateBusinessValues(const QVariantMap &values, const QVariantMap &snapshot, QVariantMap &out);

// The match key of a values map: the match fields' values with their types;
// empty when one of them is missing or null.
QByteArray businessMatchKey(const QVariantMap &values, const QStringList &matchFields);

// The snapshot of `tableId` the layer holds, or an empty map.
QVariantMap businessSnapshot(const SpatialNode &layer, const QString &tableId);

// "spatial.business.records.applyPage" on the feature's current `records`:
// answers the page that replaces the window ("id" empty for new records) in
// `page`, or an error.
bool planBusinessPage(const QVariantList &records, const QVariantMap &snapshot, const QVariantMap &arguments,
    QVariantList &page, QString &error);

// "spatial.business.records.ensure" for the layer: every check, the bounds
// first, then the new lists of the features that change (in "featureIds"
// order) and the summary map.
bool planBusinessEnsure(const NodeTable &nodes, const QVariantMap &arguments,
    QList<std::pair<QString, QVariantList>> &pending, QVariantMap &summary, QString &error);

} // namespace tessary::spatial
