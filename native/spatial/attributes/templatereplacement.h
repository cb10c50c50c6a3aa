#pragma once

#include "spatial/schema/attributefieldmigration.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Replacing all fields of a layer by the fields of an attribute template:
// the mapping that says where each template field's value comes from ("source"
// a layer field, "default" the template field's default, "null"), checked and
// turned into an AttributeFieldMigration with per-field modes. Free functions;
// the caller finds the layer's fields and the template.
//
// A template without the reserved name field keeps the layer's name field
// and its values in front, so that replacing fields never drops every name.
namespace tessary::spatial {

// Checks `mappings` (invalid: none given, each template field then takes the
// layer field of its own name) and fills the plan. Errors:
// "invalid_template_field_count", "invalid_template_mapping:count", ":entry",
// ":target", ":mode", ":source", ":default", and "invalid_default".
bool planTemplateMigration(const QVariantList &currentFields, const QVariantList &templateFields,
    const QVariant &mappings, AttributeFieldMigration &migration, QString &error);

// Plans the command's arguments ("layerId", "templateId", optional
// "mappings") for a layer of geometry `layerGeometry` (a geometry type name)
// with `currentFields`, and the template `templateEntry` (empty when there is
// none: "template_not_found"). A template geometry other than the layer's:
// "incompatible_template_geometry". Without "mappings" each template field
// takes the layer field of its name, else its default, else null. Answers
// {"layerId", "templateId", "mappings"} with the full mapping planned, or an
// empty map and the error.
QVariantMap prepareTemplateReplacement(const QVariantList &currentFields, const QString &layerGeometry,
    const QVariantMap &templateEntry, const QVariantMap &arguments, AttributeFieldMigration &migration,
    QString &error);

} // namespace tessary::spatial
