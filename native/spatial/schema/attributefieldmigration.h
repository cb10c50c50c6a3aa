#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The plan of one change to a layer's field schema: fields added, removed,
// retyped, reordered or renamed, all fields replaced by a template, or the
// feature names recomputed. Built once on the document's thread and applied
// to every feature's attribute map (migrateFeatureAttributes) and to the layer
// node; the source field migration job carries its own copy to its worker.
//
// A plain value: copies are independent, nothing in it refers back to the
// document. A default-constructed plan is in field-list mode with no fields.
struct AttributeFieldMigration
{
    // Target field definitions in their new order.
    QVariantList fields;
    // For each entry of `fields`: the current field whose value it takes,
    // empty for a new field.
    QStringList sourceFields;
    // Target field name to its definition with "templateOrder"; becomes the
    // layer's `fields`.
    QVariantMap definitions;
    // Target field name to its converted default (null when none); becomes the
    // layer's `attributes`.
    QVariantMap defaults;
    // Template replacement: `modes` governs the values.
    bool usesModes = false;
    // Per target field "source", "default" or "null"; an index beyond the end
    // reads as empty.
    QStringList modes;
    // Name mode: the field whose value becomes KVR_NAME.
    QString nameSourceField;
    // Name mode: KVR_NAME receives a generated default name.
    bool generateNames = false;
    // Name mode: the layer's GeometryType, for the kind word of generated names.
    int geometryType = 0;

    // Name mode when names are generated or taken from a field; field-list
    // mode otherwise.
    bool changesNames() const { return generateNames || !nameSourceField.isEmpty(); }
};

} // namespace tessary::spatial
