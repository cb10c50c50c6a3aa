#include "spatial/export/attributecells.h"

#include "spatial/core/spatialnode.h"

namespace tessary::spatial {

QVariant attributeCellValue(const SpatialNode &feature, const QString &key)
{
    if (key == QLatin1String("id"))
        return QVariant::fromValue<qint64>(feature.creationId);
    if (key.startsWith(QLatin1String("attr:"))) {
        const auto it = feature.attributes.constFind(key.mid(5));
        return it == feature.attributes.cend() ? QVariant::fromValue(nullptr) : it.value();
    }
    return {};
}

QString attributeTypeName(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("Integer64");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Double");
    case QMetaType::QString:
        return QStringLiteral("String");
    default:
        return QStringLiteral("Mixed");
    }
}

} // namespace tessary::spatial
