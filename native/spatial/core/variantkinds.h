#pragma once

#include <QString>
#include <QVariant>

namespace tessary::spatial {

// Whether the value holds a number of any integer width, a double or a float
// (never a text that reads as one).
bool isNumericVariant(const QVariant &value);

// The type name of one attribute value: "" for invalid or null, "Boolean",
// "Integer64" for every integer width, "Double", "String", and "Mixed" for
// anything else (dates, lists, maps).
QString attributeTypeName(const QVariant &value);

// The text of one attribute value wherever it is shown or written: the
// variant's own conversion (decimal integers, shortest round-trip doubles,
// "true"/"false", ISO 8601 dates, text unchanged) and the empty text for
// null or invalid values.
QString attributeValueText(const QVariant &value);

// A floating-point number as a table shows it to its reader: plain decimal
// notation with every digit of the shortest form that reads back as the same
// number (0.0001, 0.00000015, 0.30000000000000004, 123456789.123), a large
// whole number's shortest digits padded with zeros (123456789012000000000
// for 1.23456789012e20, not the digits of its binary value), never the
// exponent form a reader of coordinates and measures would have to decode.
// Only where the plain form would be mostly zeros, at magnitudes of 1e21 and
// above and below 1e-15, the exponent form stays ("1e+300", "1e-20").
// Negative zero reads 0; NaN and the infinities keep Qt's "nan", "inf" and
// "-inf".
QString plainNumberText(double value);
QString plainNumberText(float value);

// The text of one attribute value in a table or a preview: the value's own
// text (attributeValueText), with floating-point numbers in plainNumberText.
QString attributeDisplayText(const QVariant &value);

// The number a real ("Double") attribute holds: its own number, a decimal
// text, or one of the texts "NaN", "Infinity" and "-Infinity" in which
// sources that store non-finite reals as text (PostgreSQL tables, SQL
// dumps) keep them. False, with `number` 0, for anything that is no number.
bool attributeRealNumber(const QVariant &value, double &number);

} // namespace tessary::spatial
