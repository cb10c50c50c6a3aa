#pragma once

#include "spatial/core/spatialnode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <utility>

// Attribute templates as the resource and quick-template commands use them:
// the defaults a stored entry is read with, the check and normal form of a
// template, and the merge of a template's fields into a layer.
//
// Free functions of plain values; the merge is planned here and written by
// the document, so a command can run every check before its first change.
// None of them throws or keeps state.
namespace tessary::spatial {

// The entry with each missing key, and only a missing one, given its default:
// "categoryId" "default", "geometry" "", "sourceKind" "system" for the
// built-in "attributes-basic" and "custom" otherwise, and "fieldDefinitions"
// built from the plain "fields" names (String fields of length 255, label =
// name, default ""). An empty entry gives an empty map.
QVariantMap completeTemplateEntry(const QVariantMap &entry);

// Checks `definition` as a template that replaces `base` (the stored entry,
// or an empty map for a new one) and writes its stored form to `out`: "id"
// and "categoryId" as given, "name", "geometry", "fields" (the names),
// "fieldDefinitions", "description", "sourceKind" "custom" and "updatedAt"
// (UTC, to the second). The first failure answers false with `error` set to
// "invalid_template_name", "invalid_template_description",
// "invalid_template_geometry", "invalid_template_field_count" or
// "invalid_template_field:<row>:<key>"; `out` is then not to be used.
// A field name must be an ASCII identifier unless the base already listed it
// among its "fields", so templates of the older form keep their names.
bool normalizeTemplate(const QVariantMap &definition, const QVariantMap &base, QVariantMap &out, QString &error);

// The outcome of merging a template's fields into a layer, computed in full
// before anything is written.
struct TemplateFieldMerge
{
    // The layer's new field definitions: its own, with the template's fields
    // put in under their names, each with its "templateOrder".
    QVariantMap fields;
    // The layer's new defaults.
    QVariantMap layerAttributes;
    // Every feature of the layer with its new attributes, in child order.
    QList<std::pair<QString, QVariantMap>> features;
};

// Plans the merge of `templateEntry` (a stored attribute template) into
// `layer`, whose children are found with `lookup` (null for a missing id). The layer and the
// features in `selected` receive every template field (their own value where
// they have one, else the field's default); the other features keep exactly
// their keys, with the values of template fields converted. Fails with
// "incompatible_template_geometry" when the template's geometry is not the
// layer's, and with "invalid_field_value" when a value does not convert.
bool planTemplateFields(const SpatialNode &layer, const std::function<const SpatialNode *(const QString &)> &lookup,
    const QSet<QString> &selected, const QVariantMap &templateEntry, TemplateFieldMerge &merge, QString &error);

} // namespace tessary::spatial
