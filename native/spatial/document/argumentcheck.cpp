#include "spatial/document/argumentcheck.h"

#include <QMetaType>
#include <QStringList>
#include <QVariantList>

namespace tessary::spatial {

namespace {

// Whether `value` holds what a schema "type" names; types the dispatcher does
// not check (numbers, null, unions, none) always match.
bool matchesSchemaType(const QVariant &schemaNode, const QVariant &value)
{
    const QVariant typeValue = schemaNode.toMap().value(QStringLiteral("type"));
    // A list of several type names is left to the handler; only a plain name
    // is read.
    if (typeValue.typeId() != QMetaType::QString)
        return true;
    const QString type = typeValue.toString();
    const int valueType = value.typeId();
    if (type == QLatin1String("string"))
        return valueType == QMetaType::QString;
    if (type == QLatin1String("boolean"))
        return valueType == QMetaType::Bool;
    if (type == QLatin1String("object"))
        return valueType == QMetaType::QVariantMap;
    if (type == QLatin1String("array"))
        return valueType == QMetaType::QVariantList || valueType == QMetaType::QStringList;
    return true;
}

} // namespace

QString checkCommandArguments(const CommandDefinition &definition, const QVariantMap &arguments)
{
    for (const QString &name : definition.required) {
        if (!arguments.contains(name))
            return QStringLiteral("missing_argument:") + name;
    }
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        const auto schema = definition.properties.constFind(it.key());
        if (schema == definition.properties.cend())
            return QStringLiteral("unknown_argument:") + it.key();
        if (!matchesSchemaType(*schema, it.value()))
            return QStringLiteral("invalid_argument:") + it.key();
    }
    return {};
}

} // namespace tessary::spatial
