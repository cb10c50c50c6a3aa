#include "spatial/core/variantkinds.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// std::to_chars without a precision writes the shortest digits that read
// back as the same value, of a float as a float.
template <typename Number> QString plainText(Number value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return QStringLiteral("0");
    const Number magnitude = std::abs(value);
    const bool plain = magnitude >= Number(1e-15) && magnitude < Number(1e21);
    // The longest plain text: 21 integral digits, or "0." with 14 zeros and
    // 17 digits; the exponent form, with its sign and two or three digits,
    // is shorter.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (written.ec != std::errc())
        return QString::number(double(value), 'g', QLocale::FloatingPointShortest);
    const QString scientific = QString::fromLatin1(text, written.ptr - text);
    if (!plain)
        return scientific;
    // A large whole number's shortest digits end before its units: the
    // rest are zeros, not the digits of its exact binary value, which the
    // fixed form would show (1.23456789012e20 is 123456789012000000000,
    // never 123456789011999997952) and nobody ever typed.
    const qsizetype mark = scientific.indexOf(u'e');
    const int exponent = scientific.mid(mark + 1).toInt();
    QString digits = scientific.left(mark);
    const bool negative = digits.startsWith(u'-');
    digits.remove(u'-').remove(u'.');
    if (exponent >= digits.size() - 1) {
        digits.append(QString(exponent - digits.size() + 1, u'0'));
        return negative ? u'-' + digits : digits;
    }
    const auto fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (fixed.ec != std::errc())
        return scientific;
    return QString::fromLatin1(text, fixed.ptr - text);
}

} // namespace

bool isNumericVariant(const QVariant &value)
{
    return isIntegerType(value.typeId()) || isFloatingType(value.typeId());
}

QString attributeTypeName(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const int typeId = value.typeId();
    if (typeId == QMetaType::Bool)
        return QStringLiteral("Boolean");
    if (isIntegerType(typeId))
        return QStringLiteral("Integer64");
    if (isFloatingType(typeId))
        return QStringLiteral("Double");
    if (typeId == QMetaType::QString)
        return QStringLiteral("String");
    return QStringLiteral("Mixed");
}

QString attributeValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

QString plainNumberText(double value)
{
    return plainText(value);
}

QString plainNumberText(float value)
{
    return plainText(value);
}

QString attributeDisplayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return plainNumberText(value.toDouble());
    if (value.typeId() == QMetaType::Float)
        return plainNumberText(value.toFloat());
    return attributeValueText(value);
}

bool attributeRealNumber(const QVariant &value, double &number)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("NaN")) {
            number = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (text == QLatin1String("Infinity") || text == QLatin1String("-Infinity")) {
            number = text.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::infinity();
            return true;
        }
    }
    bool ok = false;
    number = value.toDouble(&ok);
    if (!ok)
        number = 0;
    return ok;
}

} // namespace tessary::spatial
