#include "spatial/aitools/toolargumentvalidation.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

bool isIntegerKind(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isFloatingKind(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isWholeNumber(const QVariant &value)
{
    if (isIntegerKind(value))
        return true;
    if (!isFloatingKind(value))
        return false;
    const double x = value.toDouble();
    return std::isfinite(x) && x == std::floor(x);
}

QStringList typeNames(const QVariant &type)
{
    if (type.typeId() == QMetaType::QString)
        return { type.toString() };
    if (isList(type))
        return type.toStringList();
    return {};
}

// The text form of a value for "enum" and the length checks.
QString textForm(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"true"_s : u"false"_s;
    if (value.isNull())
        return {};
    return value.toString();
}

} // namespace

bool matchesSchemaType(const QVariant &value, const QString &type)
{
    if (type == u"null"_s)
        return !value.isValid() || value.typeId() == QMetaType::Nullptr;
    if (type == u"string"_s)
        return value.typeId() == QMetaType::QString;
    if (type == u"boolean"_s)
        return value.typeId() == QMetaType::Bool;
    if (type == u"object"_s)
        return value.typeId() == QMetaType::QVariantMap;
    if (type == u"array"_s)
        return isList(value);
    if (type == u"number"_s)
        return isIntegerKind(value) || isFloatingKind(value);
    if (type == u"integer"_s)
        return isWholeNumber(value);
    return true;
}

bool validateToolArguments(const QVariant &value, const QVariantMap &schema, const QString &path, QString &error)
{
    auto fail = [&error](const QString &at, const char *reason) {
        error = at + u':' + QLatin1StringView(reason);
        return false;
    };
    const QStringList types = typeNames(schema.value(u"type"_s));
    if (!types.isEmpty()) {
        bool matched = false;
        for (const QString &type : types)
            matched = matched || matchesSchemaType(value, type);
        if (!matched)
            return fail(path, "type");
    }
    if (schema.contains(u"enum"_s) && !schema.value(u"enum"_s).toStringList().contains(textForm(value)))
        return fail(path, "enum");
    if (types.contains(u"string"_s)) {
        const qsizetype n = textForm(value).size();
        if (schema.contains(u"minLength"_s) && n < schema.value(u"minLength"_s).toLongLong())
            return fail(path, "minLength");
        if (schema.contains(u"maxLength"_s) && n > schema.value(u"maxLength"_s).toLongLong())
            return fail(path, "maxLength");
    }
    if ((types.contains(u"integer"_s) || types.contains(u"number"_s)) && matchesSchemaType(value, u"number"_s)) {
        const double x = value.toDouble();
        if (!std::isfinite(x))
            return fail(path, "range");
        if (schema.contains(u"minimum"_s) && x < schema.value(u"minimum"_s).toDouble())
            return fail(path, "range");
        if (schema.contains(u"maximum"_s) && x > schema.value(u"maximum"_s).toDouble())
            return fail(path, "range");
    }
    if (types.contains(u"object"_s)) {
        const QVariantMap map = value.toMap();
        const QVariantMap properties = schema.value(u"properties"_s).toMap();
        for (const QString &name : schema.value(u"required"_s).toStringList()) {
            if (!map.contains(name))
                return fail(path + u'.' + name, "required");
        }
        if (schema.contains(u"additionalProperties"_s) && !schema.value(u"additionalProperties"_s).toBool()) {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!properties.contains(it.key()))
                    return fail(path + u'.' + it.key(), "unknown");
            }
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const auto property = properties.constFind(it.key());
            if (property != properties.cend()
                && !validateToolArguments(it.value(), property.value().toMap(), path + u'.' + it.key(), error))
                return false;
        }
    }
    if (types.contains(u"array"_s)) {
        const QVariantList list = isList(value) ? value.toList() : QVariantList();
        if (schema.contains(u"minItems"_s) && list.size() < schema.value(u"minItems"_s).toLongLong())
            return fail(path, "minItems");
        if (schema.contains(u"maxItems"_s) && list.size() > schema.value(u"maxItems"_s).toLongLong())
            return fail(path, "maxItems");
        const QVariantMap items = schema.value(u"items"_s).toMap();
        if (!items.isEmpty()) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!validateToolArguments(list.at(i), items, path + u'[' + QString::number(i) + u']', error))
                    return false;
            }
        }
    }
    return true;
}

QString checkToolCall(const QVariantMap &parameters, const QVariantMap &arguments)
{
    const QVariantMap properties = parameters.value(u"properties"_s).toMap();
    for (const QString &name : parameters.value(u"required"_s).toStringList()) {
        if (!arguments.contains(name))
            return u"missing_argument:"_s + name;
    }
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        const auto found = properties.constFind(it.key());
        if (found == properties.cend())
            return u"unknown_argument:"_s + it.key();
        const QVariantMap property = found.value().toMap();
        const QVariant &value = it.value();
        const QString type = property.value(u"type"_s).toString();
        bool valid = true;
        if (type == u"string"_s) {
            valid = value.typeId() == QMetaType::QString;
        } else if (type == u"boolean"_s) {
            valid = value.typeId() == QMetaType::Bool;
        } else if (type == u"array"_s) {
            valid = isList(value);
        } else if (type == u"integer"_s) {
            valid = isWholeNumber(value);
            if (valid && property.contains(u"minimum"_s))
                valid = value.toDouble() >= property.value(u"minimum"_s).toDouble();
            if (valid && property.contains(u"maximum"_s))
                valid = value.toDouble() <= property.value(u"maximum"_s).toDouble();
        }
        if (valid && property.contains(u"enum"_s))
            valid = property.value(u"enum"_s).toStringList().contains(textForm(value));
        if (!valid)
            return u"invalid_argument:"_s + it.key();
    }
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        QString detail;
        if (!validateToolArguments(it.value(), properties.value(it.key()).toMap(), it.key(), detail))
            return u"invalid_argument:"_s + detail;
    }
    return {};
}

} // namespace tessary::spatial
