/*
 * Tests the stored type first, then the value: for 1 to 10, the double 5.0 passes and 5.5 fails.
 */
#include "common/wholenumberargument.h"

#include <cmath>

namespace tessary {

bool isWholeNumberArgument(const QVariant &value, double minimum, double maximum)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return false;
    }
    const double number = value.toDouble();
    // Infinity equals its own floor; isfinite rejects it even when a bound is infinite.
    return std::isfinite(number) && std::floor(number) == number && number >= minimum && number <= maximum;
}

} // namespace tessary
