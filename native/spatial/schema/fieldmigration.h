#pragma once

#include "spatial/schema/attributefieldmigration.h"

#include <QString>
#include <QVariantMap>

// Applying a field migration plan to the attribute map of one feature or one
// stored record, and to the layer's field definitions and defaults. Free and
// stateless: the source field migration job calls it on its worker thread
// with its own copy of the plan.
namespace tessary::spatial {

// Field-list mode: `out` is built field by field from `attributes` (the value
// of the source field, the field's default, or null, as the plan and its
// modes say), each converted to its field's type; keys no target field takes
// are dropped. Name mode: `out` is a copy of `attributes` whose KVR_NAME is
// the generated name of `number` (generateNames) or the name source's value,
// converted to the name field.
// A value that does not convert sets `error` to "field_conversion_failed:"
// and the 0-based index of the target field in `fields` (in name mode the
// index of KVR_NAME, or the length of `fields` when it is missing) and returns
// false; `out` is then partly filled and to be discarded.
bool migrateFeatureAttributes(const QVariantMap &attributes, const AttributeFieldMigration &migration, QVariantMap &out,
    QString &error, qint64 number);

// Applies the plan to a layer's field definitions (`definitions` with their
// "templateOrder") and default values (`defaults`). A name source field the
// layer had follows the plan: kept when the new name field names one,
// renamed with its field, dropped with a removed field.
void applyFieldMigrationToLayer(
    QVariantMap &layerFields, QVariantMap &layerAttributes, const AttributeFieldMigration &migration);

// What a failed migrateFeatureAttributes reports to the user: "recordId",
// and of the target field the error's index names its "target" name,
// "label", "type" and the record's value of its source field as text, cut to
// 160 characters ("value").
QVariantMap migrationErrorDetails(
    const QVariantMap &attributes, const AttributeFieldMigration &migration, const QString &error, qint64 recordId);

} // namespace tessary::spatial
