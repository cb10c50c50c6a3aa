#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The small expression language of composed labels: quoted texts, field
// references in square brackets ("[attr:NAME]", "[id]"), numbers, + - * /,
// parentheses and the functions upper, lower, length, number and string.
// Both entries keep all state in the call and may run on any thread at once;
// they never throw. Their messages are Chinese sentences shown as they are.
namespace tessary::spatial {

// The value of `expression` for one feature whose field values `values` holds
// by label field key. `error` is cleared first; on failure it holds the first
// problem in reading order and the returned value is invalid. A valid result's
// text never exceeds 512 characters.
QVariant evaluateLabelExpression(const QString &expression, const QVariantMap &values, QString &error);

// Checks `expression` while no feature is at hand: every key of `fieldKeys`
// stands for the integer 1, and arithmetic on values that are not numbers is
// let through. Empty when acceptable, else the message.
QString checkLabelExpression(const QString &expression, const QSet<QString> &fieldKeys);

// The text of an expression value as labels show it (QVariant's own
// conversion: shortest round-trip doubles, ISO dates, empty for invalid).
QString labelValueText(const QVariant &value);

} // namespace tessary::spatial
