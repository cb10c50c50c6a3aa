#include "spatial/document/argumentcheck.h"

#include "spatial/document/commandresult.h"
#include "spatial/project/projectschema.h"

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

// The store reads records at most 64 levels deep; a payload's value sits one
// or two levels deeper in the record than in the payload, a few levels are
// left for the record around it.
constexpr int kMaxStorableDepth = 60;

// Stream size of one text (two bytes a character) or byte array.
constexpr qint64 kMaxStorableChars = kProjectRecordLimit / 2;

QString storableValue(const QVariant &value, int depth)
{
    if (depth > kMaxStorableDepth)
        return QStringLiteral("project_encode_failed");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size() > kMaxStorableChars ? QStringLiteral("project_record_limit") : QString();
    case QMetaType::QByteArray:
        return value.toByteArray().size() > kProjectRecordLimit ? QStringLiteral("project_record_limit") : QString();
    case QMetaType::QStringList: {
        // Read in place: walking a temporary copy would detach it and copy
        // every text of a long id list.
        for (const QString &text : *static_cast<const QStringList *>(value.constData()))
            if (text.size() > kMaxStorableChars)
                return QStringLiteral("project_record_limit");
        return {};
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            if (QString code = storableValue(item, depth + 1); !code.isEmpty())
                return code;
        return {};
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (QString code = storableValue(it.value(), depth + 1); !code.isEmpty())
                return code;
        return {};
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            if (QString code = storableValue(it.value(), depth + 1); !code.isEmpty())
                return code;
        return {};
    }
    default:
        return {};
    }
}

} // namespace

QString checkStorableArguments(const QVariantMap &arguments)
{
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        if (QString code = storableValue(it.value(), 1); !code.isEmpty())
            return code;
    return {};
}

QString checkCommandArguments(const CommandDefinition &definition, const QVariantMap &arguments)
{
    for (const QString &name : definition.required) {
        if (!arguments.contains(name))
            return QStringLiteral("missing_argument:") + name;
    }
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        const auto schema = definition.properties.constFind(it.key());
        if (schema == definition.properties.cend())
            return QStringLiteral("unknown_argument:") + echoedInput(it.key());
        if (!matchesSchemaType(*schema, it.value()))
            return QStringLiteral("invalid_argument:") + echoedInput(it.key());
    }
    return {};
}

} // namespace tessary::spatial
