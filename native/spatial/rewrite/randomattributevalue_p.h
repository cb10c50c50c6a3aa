#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <random>

// Random attribute values of the bulk "randomize" write. Every draw goes
// through uniformInteger, so one seed gives the same values on every platform.
namespace tessary::spatial {

// A uniform integer in [lo, hi] by Lemire's nearly divisionless method; the
// width of the range is computed in `bits` (64 or 32) unsigned arithmetic.
qint64 uniformInteger(std::mt19937_64 &engine, qint64 lo, qint64 hi, int bits);

// Draws one value of the generator's "type" ("integer", "double", "boolean",
// "string", "date") for a field with the given descriptor. False with `error`
// set ("random_type_mismatch", "invalid_random_range", "invalid_random_length",
// "invalid_random_date_range") when the settings do not fit.
bool randomAttributeValue(const QVariantMap &generator, const QVariantMap &descriptor, const QVariant &current,
    std::mt19937_64 &engine, QVariant &value, QString &error);

} // namespace tessary::spatial
