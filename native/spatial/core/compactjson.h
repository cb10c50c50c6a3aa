#pragma once

#include <QByteArray>
#include <QVariant>

namespace tessary::spatial {

// The compact JSON text of a map (as an object) or a list (as an array): UTF-8
// without white space, numbers as numbers (64-bit integers exactly), text
// escaped only where JSON requires it. The response budgets of the attribute
// queries count answers in this form, so both query paths measure alike.
QByteArray compactJson(const QVariant &value);

// The byte length of compactJson(value).
qint64 compactJsonSize(const QVariant &value);

} // namespace tessary::spatial
