#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cmath>
#include <limits>

namespace tessary::spatial {

// A JSON-Schema node under construction, written the way the argument tables
// read: SchemaNode::integer().range(1, 100). It is a QVariantMap itself, so a
// finished node goes straight into a properties map or a list without a cast.
// Numeric bounds and defaults are stored as int where they fit and as double
// otherwise (2^53 - 1, 2^32, 0.001), which keeps integral bounds integral.
class SchemaNode : public QVariantMap
{
public:
    SchemaNode() = default;
    explicit SchemaNode(const QVariantMap &map)
        : QVariantMap(map)
    {
    }

    static SchemaNode ofType(const QString &type) { return SchemaNode().with(QStringLiteral("type"), type); }
    static SchemaNode ofTypes(const QStringList &types) { return SchemaNode().with(QStringLiteral("type"), types); }
    static SchemaNode string() { return ofType(QStringLiteral("string")); }
    static SchemaNode integer() { return ofType(QStringLiteral("integer")); }
    static SchemaNode number() { return ofType(QStringLiteral("number")); }
    static SchemaNode boolean() { return ofType(QStringLiteral("boolean")); }
    static SchemaNode object() { return ofType(QStringLiteral("object")); }
    static SchemaNode array() { return ofType(QStringLiteral("array")); }
    static SchemaNode arrayOf(const QVariantMap &items) { return array().with(QStringLiteral("items"), items); }
    // A string restricted to the listed values.
    static SchemaNode oneOf(const QStringList &values) { return string().with(QStringLiteral("enum"), values); }
    // The empty node: any value is accepted.
    static SchemaNode anyValue() { return SchemaNode(); }

    SchemaNode with(const QString &key, const QVariant &value) const
    {
        SchemaNode copy(*this);
        copy.insert(key, value);
        return copy;
    }

    SchemaNode minimum(double bound) const { return with(QStringLiteral("minimum"), numeric(bound)); }
    SchemaNode maximum(double bound) const { return with(QStringLiteral("maximum"), numeric(bound)); }
    SchemaNode range(double lower, double upper) const { return minimum(lower).maximum(upper); }
    SchemaNode minLength(int length) const { return with(QStringLiteral("minLength"), length); }
    SchemaNode maxLength(int length) const { return with(QStringLiteral("maxLength"), length); }
    SchemaNode lengths(int lower, int upper) const { return minLength(lower).maxLength(upper); }
    SchemaNode minItems(int count) const { return with(QStringLiteral("minItems"), count); }
    SchemaNode maxItems(int count) const { return with(QStringLiteral("maxItems"), count); }
    SchemaNode items(int lower, int upper) const { return minItems(lower).maxItems(upper); }
    SchemaNode defaultValue(const QVariant &value) const { return with(QStringLiteral("default"), value); }
    SchemaNode numericDefault(double value) const { return with(QStringLiteral("default"), numeric(value)); }
    SchemaNode describe(const QString &text) const { return with(QStringLiteral("description"), text); }
    SchemaNode enumerate(const QStringList &values) const { return with(QStringLiteral("enum"), values); }

    static QVariant numeric(double value)
    {
        if (std::trunc(value) == value && value >= std::numeric_limits<int>::min()
            && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
        return value;
    }
};

} // namespace tessary::spatial
