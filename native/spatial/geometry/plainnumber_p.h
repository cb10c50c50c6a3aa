#pragma once

#include <QMetaType>
#include <QVariant>
#include <cmath>

namespace tessary::spatial {

// Reads a number given as a number: a variant holding an int, a 64-bit int or
// a double, and finite. Texts, booleans and unsigned integers are refused, so
// that option and coordinate lists mean exactly what their author typed.
inline bool readPlainNumber(const QVariant &value, double &out)
{
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
        number = value.toInt();
        break;
    case QMetaType::LongLong:
        number = double(value.toLongLong());
        break;
    case QMetaType::Double:
        number = value.toDouble();
        break;
    default:
        return false;
    }
    if (!std::isfinite(number))
        return false;
    out = number;
    return true;
}

// A plain number whose value is a whole number.
inline bool readPlainInteger(const QVariant &value, double &out)
{
    double number = 0;
    if (!readPlainNumber(value, number) || std::floor(number) != number)
        return false;
    out = number;
    return true;
}

} // namespace tessary::spatial
