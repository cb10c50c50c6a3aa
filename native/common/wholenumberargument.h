#pragma once

#include <QVariant>

namespace tessary {

// Whether a command or tool argument holds a whole number within
// [minimum, maximum]: an integer or a double (never a text such as "5", a
// bool or a float), finite and without a fraction.
bool isWholeNumberArgument(const QVariant &value, double minimum, double maximum);

} // namespace tessary
