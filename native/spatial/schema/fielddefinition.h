#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Field definitions and the conversion every attribute write goes through.
//
// A field definition is a plain map. Keys: "name", "label", "type" (one of
// "String", "Integer64", "Double", "Date", "Boolean"), "length" (String only,
// 1..65535, 255 by default), "precision" (Double only, 0..15), "unit",
// "defaultValue" (already converted, null when none), and where the code that
// stores them adds them: "templateOrder" (position in its list), the name
// source key on the reserved name field, "oldName" in schema-change lists.
//
// Stored values by type: String -> QString, Integer64 -> qint64, Double ->
// finite double (not rounded to its precision), Date -> QString "yyyy-MM-dd",
// Boolean -> bool; null for every type means "no value".
//
// Free, stateless functions; they report failure only by returning false and
// set no error text: each caller chooses its own code.
namespace tessary::spatial {

using FieldDefinition = QVariantMap;

// "String", "Integer64", "Double", "Date", "Boolean".
QStringList fieldTypeNames();

// The stored null: a variant holding std::nullptr_t, which QML sees as null and
// JSON writes as null.
QVariant nullFieldValue();

// Whether a value counts as null: an invalid variant, a variant that reports
// null, or a null text.
bool isNullFieldValue(const QVariant &value);

// Whether a value holds one of the plain scalar types an attribute may be given:
// text, boolean, 32/64-bit signed or unsigned integer, double, float, date or
// date-time.
bool isScalarFieldValue(const QVariant &value);

// Converts `value` to the stored form of the definition's type. An empty
// definition passes any value unchanged; a null value gives null for every type.
// Otherwise the value's standard text form is checked against the type (type
// names are case-sensitive; an unknown type refuses every non-null value).
// Returns false and leaves `out` untouched when the value does not fit.
bool coerceFieldValue(const QVariant &value, const FieldDefinition &definition, QVariant &out);

// As coerceFieldValue, but a non-null value that is not a plain scalar (a list,
// a map, a byte array ...) is refused.
bool coerceScalarFieldValue(const QVariant &value, const FieldDefinition &definition, QVariant &out);

// "NULL" for a null value, otherwise the value's standard text form.
QString nullableText(const QVariant &value);

} // namespace tessary::spatial
