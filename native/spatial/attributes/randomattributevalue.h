#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <random>

// Random attribute values of "spatial.attributes.randomize", for layers held
// in memory and for the rewrite of a source-backed layer alike: both check the
// generator with checkRandomGenerator and draw every value through
// randomAttributeValue, so one seed gives the same values on both paths and
// on every platform.
namespace tessary::spatial {

// A uniform integer in [lo, hi] by Lemire's nearly divisionless method; the
// width of the range is computed in `bits` (64 or 32) unsigned arithmetic.
qint64 uniformInteger(std::mt19937_64 &engine, qint64 lo, qint64 hi, int bits);

// Checks the generator map of the command before any value is drawn, in this
// order: a key outside "type", "min", "max", "decimals", "length", "prefix",
// "from", "to", "seed" ("invalid_random_generator:<key>", keys in sorted
// order), no "type" ("invalid_random_generator:type_required"), a negative
// "seed" ("invalid_random_generator:seed"), "decimals" that is not an integer
// from 0 to 15 ("invalid_random_generator:decimals"). Answers the code, empty
// when the map passes.
QString checkRandomGenerator(const QVariantMap &generator);

// The seed of a checked generator: its "seed", or a fresh random value when it
// has none.
quint64 randomGeneratorSeed(const QVariantMap &generator);

// Draws one value of the generator's "type" ("integer", "double", "boolean",
// "string", "date") for a field with the given descriptor. False with `error`
// set ("random_type_mismatch", "invalid_random_range", "invalid_random_length",
// "invalid_random_date_range") when the settings do not fit; `value` is then
// untouched.
bool randomAttributeValue(const QVariantMap &generator, const QVariantMap &descriptor, const QVariant &current,
    std::mt19937_64 &engine, QVariant &value, QString &error);

} // namespace tessary::spatial
