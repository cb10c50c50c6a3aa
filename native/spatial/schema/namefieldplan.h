#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The field schema part of the change that "spatial.layer.nameField" makes: the
// layer keeps every field and its values, and every feature's KVR_NAME is set
// from the chosen name source field or, with generated names, from the kind
// word and the feature's position. The document checks the layer, finds its
// field list and that the name source is one of its fields, builds the plan
// with build(), and copies it into the field migration it applies.
struct NameFieldPlan
{
    // The field whose values become the names; empty for generated names.
    QString nameSourceField;
    bool generatedNames = true;
    // The layer's field list in order, "oldName" dropped; the KVR_NAME entry is
    // the standard text definition when it was of another type, labelled "名称"
    // and carrying the name source.
    QVariantList targetFields;
    // For each target field, the field its values come from: the name source for
    // KVR_NAME, the field itself for every other field.
    QStringList sourceFields;
    // The target fields by name, each with its "templateOrder".
    QVariantMap definitions;
    // The layer's defaults with KVR_NAME replaced: null with generated names,
    // else the name source's default converted to the name field.
    QVariantMap defaults;

    // Plans the change for a layer with `fields` (its field descriptors, or the
    // source's field list for a source-backed layer) and `layerDefaults` (its
    // `attributes`). The reserved field is put first when missing. Errors:
    // "invalid_layer_field_count" (more than 256 fields), "invalid_name_field_value"
    // (the name source's default does not convert to the name field). On
    // failure the plan is partly filled and is to be discarded.
    bool build(const QVariantList &fields, const QString &nameSource, const QVariantMap &layerDefaults, QString &error);
};

} // namespace tessary::spatial
