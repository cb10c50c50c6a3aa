#pragma once

#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/fielddefinition.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The reserved name field every vector layer carries (tessary::reservedNameField,
// "KVR_NAME"): a feature's name is the text of its value, which is either copied
// from the layer's name source field or generated from the kind word and a
// number ("点 1", "线 2", "面 3").
//
// These functions work on the plain maps of a layer node (`fields`, field
// definitions by name; `attributes`, defaults by name) and of a feature node
// (`attributes`, values by name). The document decides which nodes qualify
// (vector layers only, features only) and copies names into its nodes.
namespace tessary::spatial {

// {"name": KVR_NAME, "label": "名称", "type": "String", "length": 65535}.
FieldDefinition nameFieldDefinition();

// The list unchanged when one entry's "name" is exactly KVR_NAME, otherwise a
// copy with nameFieldDefinition() in front.
QVariantList withNameField(const QVariantList &fields);

// Adds the reserved field to a layer's field definitions (with "templateOrder"
// -1) and a null default to its attributes, each only when missing. Returns
// whether anything was added. The caller skips groups, features and
// raster-backed layers.
bool ensureNameField(QVariantMap &layerFields, QVariantMap &layerAttributes);

// Kind word, one blank, the number in decimal: "点" for points and texts, "线"
// for lines and curves, "面" for polygons, "对象" for anything else.
QString defaultFeatureName(GeometryType type, qint64 number);

// Whether `name` has the form defaultFeatureName gives: a kind word, one
// blank and a positive decimal number.
bool isDefaultFeatureName(const QString &name);

// The generated names 1, 2 and 3 of a kind joined by "、", shown by the name
// field dialog ("点 1、点 2、点 3").
QString defaultNameExample(GeometryType type);

// The name (and, for a text feature, the text) a feature shows: its KVR_NAME
// value as text, "NULL" when missing or null.
QString featureNameText(const QVariantMap &featureAttributes);

// The layer's name source field, empty when names are generated.
QString layerNameSourceField(const QVariantMap &layerFields);

// Gives a feature its KVR_NAME value: the feature's value of the layer's name
// source field (null when it has none) or, when the layer has no name source,
// `text`. The value is converted with coerceScalarFieldValue against the layer's
// KVR_NAME definition. Returns false and leaves the attributes untouched when it
// does not convert; on true the caller re-derives the node's name with
// featureNameText.
bool applyNameSource(const QVariantMap &layerFields, QVariantMap &featureAttributes, const QString &text);

} // namespace tessary::spatial
