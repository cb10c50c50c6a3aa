#pragma once

#include "spatial/core/nodetable.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The bulk attribute commands of a layer held in memory, up to the point where
// every new value is known and converted: each function reads the node table
// and answers a complete list of writes, or fails with an error code and
// answers nothing, so that the document changes only after the last check.
// Free functions on the document's thread; they never change a node.
namespace tessary::spatial {

// One pending write: the feature, the column key ("attr:" + field name) and
// the value already converted for that feature's field.
struct AttributeWrite
{
    QString featureId;
    QString key;
    QVariant value;
};

// The definition a value of one feature's field converts by: the layer's own
// definition, or, when the layer defines no such field, only a "type" taken
// from the feature's current value ("Boolean", "Integer64", "Double",
// "String"); any other current value, and none, give the empty map, which
// takes every value unchanged.
QVariantMap fieldDefinitionForFeature(const SpatialNode &layer, const SpatialNode &feature, const QString &name);

// Whether the layer knows the field: a key of its defaults or definitions, or
// of the attributes of any of its features.
bool layerHasField(const NodeTable &nodes, const SpatialNode &layer, const QString &name);

// Converts one value for one feature's field. "field_not_editable" for a key
// without "attr:", "invalid_field_value" when it does not convert.
bool coerceFeatureValue(const SpatialNode &layer, const SpatialNode &feature, const QString &key,
    const QVariant &value, QVariant &out, QString &error);

// The writes of fill, fillRange and fillWhere: `value` into the field of every
// feature in `ids`. Checked in order: no id ("empty_selection", before the
// key is looked at), a key without "attr:" ("field_not_editable"), an unknown
// field ("field_not_found"), an id that is not a feature of the layer
// ("feature_not_in_layer"), a value that does not convert.
bool prepareFillWrites(const NodeTable &nodes, const SpatialNode &layer, const QString &key, const QVariant &value,
    const QStringList &ids, QList<AttributeWrite> &writes, QString &error);

// The writes of assign: `value` into the field of every feature of the layer
// that `selected` holds, in layer order.
bool prepareAssignWrites(const NodeTable &nodes, const SpatialNode &layer, const QString &key, const QVariant &value,
    const QSet<QString> &selected, QList<AttributeWrite> &writes, QString &error);

// The writes of randomize: one value of the "generator" argument into the
// field of every feature of the layer, drawn in layer order from one engine.
bool prepareRandomWrites(const NodeTable &nodes, const SpatialNode &layer, const QVariantMap &arguments,
    QList<AttributeWrite> &writes, QString &error);

// Checks one item of an update ({"id", "key", "value"}, `index` counted from
// 0) against the layer and answers {"id", "key", "value"} with the converted
// value, or an empty map and the error.
QVariantMap validateAttributeUpdate(
    const NodeTable &nodes, const SpatialNode &layer, const QVariant &item, int index, QString &error);

// The column key of an item the update checked: "attr:" + field name.
inline QString fieldNameOfKey(const QString &key)
{
    return key.mid(5);
}

} // namespace tessary::spatial
