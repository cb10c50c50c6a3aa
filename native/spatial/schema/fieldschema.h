#pragma once

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Checks and schema of the field lists of layers, and the Chinese sentences of
// the layer and field error codes. Free, stateless functions.
namespace tessary::spatial {

// Most fields one list (a layer, a template, a business table) may hold.
inline constexpr int maxFieldsPerList = 256;

// Checks a list of field definitions and produces their normalised form. The
// first failure ends the check:
//   "invalid_layer_field_count"    more than 256 rows (before any row is read);
//   "invalid_layer_field:<row>:<key>"  row counted from 0, key that failed: a
//       row that is not a map fails on "name"; a key outside "name", "label",
//       "type", "length", "precision", "unit", "defaultValue" fails as itself.
// Normalised rows hold "name" and "label" (trimmed), "type", "length" (String),
// "precision" (when given), "unit" (when not empty) and "defaultValue"
// (converted, null when none), in input order. Names listed in `exemptNames`
// skip the length, pattern and "id" checks but not the uniqueness check.
// On failure `normalized` is untouched and `error` holds the code.
bool validateLayerFields(
    const QVariantList &fields, QVariantList &normalized, QString &error, const QSet<QString> &exemptNames = {});

// A field's label as it was stored, in the form validateLayerFields takes:
// a label read from a data file (its own field name, which may hold control
// characters or run past 80 characters) on one line with controls as
// spaces, trimmed and cut to 80 characters. A label that passes the check
// comes back trimmed and otherwise unchanged.
QString storedFieldLabel(const QString &label);

// A code of validateLayerFields for a list that had `offset` rows more in
// front than the caller's (the layer commands add the name field in front):
// "invalid_layer_field:<row>:<key>" with the row counted in the caller's
// list. Other codes, and rows that were not the caller's, come back unchanged.
QString fieldErrorInCallerRows(const QString &code, int offset);

// JSON schema (as a variant map) of a field definition list: an array of at
// most 256 objects with the seven keys above. A new map on every call.
QVariantMap fieldDefinitionsSchema();

// fieldDefinitionsSchema() whose items also take "oldName" (string): the field
// lists of schema changes.
QVariantMap fieldChangeListSchema();

// The field list of a new layer: KVR_NAME, "名称", "String", length 255.
QVariantList defaultLayerFields();

// The Chinese sentence of a layer or field error code for the layer and
// template editors; "invalid_layer_field:<row>:<key>" names the row counted
// from 1. A code it does not know comes back unchanged.
QString layerErrorMessage(const QString &code);

} // namespace tessary::spatial
