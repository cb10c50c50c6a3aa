#include "spatial/source/sourceargumentchecks.h"

#include <QMetaType>
#include <QStringList>
#include <cmath>

namespace tessary::spatial {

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
    return std::isfinite(number) && std::floor(number) == number && number >= minimum && number <= maximum;
}

bool isSourceEncoding(const QString &encoding)
{
    static const QStringList encodings { QStringLiteral("UTF-8"), QStringLiteral("GB18030"), QStringLiteral("CP936"),
        QStringLiteral("BIG5") };
    return encodings.contains(encoding);
}

} // namespace tessary::spatial
