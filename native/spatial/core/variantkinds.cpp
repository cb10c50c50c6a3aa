#include "spatial/core/variantkinds.h"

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
