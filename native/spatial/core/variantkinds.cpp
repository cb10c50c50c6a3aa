#include "spatial/core/variantkinds.h"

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

} // namespace tessary::spatial
