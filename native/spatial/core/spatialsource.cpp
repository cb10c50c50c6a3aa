#include "spatial/core/spatialsource.h"

namespace tessary::spatial {

QString sourceKindName(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("point");
    case 3:
        return QStringLiteral("line");
    case 5:
        return QStringLiteral("polygon");
    default:
        return QString();
    }
}

int sourceKindFromName(const QString &name)
{
    if (name == QLatin1String("point"))
        return 1;
    if (name == QLatin1String("line"))
        return 3;
    if (name == QLatin1String("polygon"))
        return 5;
    return 0;
}

} // namespace tessary::spatial
