/*
 * Builds the schema nodes as plain variant maps, under the keywords that the argument checks read
 * back.
 */
#include "spatial/aitools/schemanodes_p.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial::schemanodes {

// The object is closed, so an argument missing from properties is refused even if it is listed in
// required.
QVariantMap object(const QVariantMap &properties, const QStringList &required)
{
    return { { u"type"_s, u"object"_s }, { u"properties"_s, properties }, { u"required"_s, required },
        { u"additionalProperties"_s, false } };
}

// A negative bound leaves its keyword out, while 0 is written: text(1, 80) sets both bounds,
// text() sets neither.
QVariantMap text(int minLength, int maxLength, const QString &description)
{
    QVariantMap node { { u"type"_s, u"string"_s } };
    if (minLength >= 0)
        node.insert(u"minLength"_s, minLength);
    if (maxLength >= 0)
        node.insert(u"maxLength"_s, maxLength);
    if (!description.isEmpty())
        node.insert(u"description"_s, description);
    return node;
}

QVariantMap textEnum(const QStringList &values)
{
    return { { u"type"_s, u"string"_s }, { u"enum"_s, values } };
}

// Both bounds are inclusive.
QVariantMap integer(qint64 minimum, qint64 maximum)
{
    return { { u"type"_s, u"integer"_s }, { u"minimum"_s, minimum }, { u"maximum"_s, maximum } };
}

QVariantMap boolean()
{
    return { { u"type"_s, u"boolean"_s } };
}

} // namespace tessary::spatial::schemanodes
