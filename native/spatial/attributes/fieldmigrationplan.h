#pragma once

#include "spatial/schema/attributefieldmigration.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Planning a change of a layer's field list: the whole new list of
// "spatial.attributes.fields.apply" into an AttributeFieldMigration, the
// single-field commands into such a list, and the measure of how much a plan
// changes. Free, stateless functions; the current field list is the layer's
// field descriptors (each with "name" and "oldName").
//
// The reserved name field cannot be planned away: a new list without it keeps
// the layer's name field, with its values, in front.
namespace tessary::spatial {

// Plans `newFields` against `currentFields`. Errors: "invalid_layer_field_count"
// (more than 256 rows; the plan untouched), "invalid_layer_field:<row>:name"
// (a row that is not a map), "invalid_layer_field:<row>:oldName" ("oldName"
// not text, naming no current field, or claimed by an earlier row), and those
// of validateLayerFields, rows counted from 0 as given.
bool planFieldMigration(const QVariantList &currentFields, const QVariantList &newFields,
    AttributeFieldMigration &migration, QString &error);

// How many fields the plan touches: removed, added, moved and redefined
// fields count 1 each; 0 when it changes nothing.
int countFieldChanges(const QVariantList &currentFields, const AttributeFieldMigration &migration);

// The arguments of "spatial.attributes.fields.apply" ({"layerId",
// "fieldDefinitions"}) that do what "spatial.attributes.field.save" or
// "spatial.attributes.field.remove" (`command`) asks on a layer with
// `currentFields`. Errors: "field_not_editable" (a remove key without "attr:",
// or the reserved name field), "field_not_found", and those of
// planFieldMigration; an empty map then.
QVariantMap expandFieldCommand(
    const QVariantList &currentFields, const QString &command, const QVariantMap &arguments, QString &error);

} // namespace tessary::spatial
