#include "spatial/schema/fielddefinition.h"

#include <QDate>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr int defaultStringLength = 255;
constexpr int maxStringLength = 65535;

bool isContainer(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return true;
    default:
        return false;
    }
}

// The value's standard text form. A list or map with entries has no text form
// (Qt gives an empty text); storing that empty text would silently drop the
// entries, so such a value does not convert. An empty list still gives the
// empty text.
bool valueText(const QVariant &value, QString &text)
{
    text = value.toString();
    // A value without a text form gives a null text, which would read as null
    // later on; the stored text is the empty one.
    if (text.isNull())
        text = QStringLiteral("");
    if (text.isEmpty() && isContainer(value)) {
        const bool empty = value.typeId() == QMetaType::QVariantMap ? value.toMap().isEmpty()
            : value.typeId() == QMetaType::QVariantHash             ? value.toHash().isEmpty()
                                                                    : value.toList().isEmpty();
        return empty;
    }
    return true;
}

} // namespace

QStringList fieldTypeNames()
{
    return { QStringLiteral("String"), QStringLiteral("Integer64"), QStringLiteral("Double"), QStringLiteral("Date"),
        QStringLiteral("Boolean") };
}

QVariant nullFieldValue()
{
    return QVariant::fromValue(nullptr);
}

bool isNullFieldValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return value.typeId() == QMetaType::QString && value.toString().isNull();
}

bool isScalarFieldValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

bool coerceFieldValue(const QVariant &value, const FieldDefinition &definition, QVariant &out)
{
    if (definition.isEmpty()) {
        out = value;
        return true;
    }
    if (isNullFieldValue(value)) {
        out = nullFieldValue();
        return true;
    }
    const QString type = definition.value(QStringLiteral("type")).toString();
    QString text;
    if (!valueText(value, text))
        return false;

    if (type == u"String") {
        const auto length = definition.constFind(QStringLiteral("length"));
        int limit = length == definition.cend() ? defaultStringLength : length.value().toInt();
        if (limit == 0)
            limit = maxStringLength;
        if (text.size() > limit)
            return false;
        out = text;
        return true;
    }
    if (type == u"Integer64") {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (!ok)
            return false;
        out = QVariant::fromValue<qint64>(number);
        return true;
    }
    if (type == u"Double") {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        out = number;
        return true;
    }
    if (type == u"Boolean") {
        if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1") {
            out = true;
            return true;
        }
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0") {
            out = false;
            return true;
        }
        return false;
    }
    if (type == u"Date") {
        // Only the exact "yyyy-MM-dd" form of a real calendar day reads back to
        // the same text.
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid() || date.toString(Qt::ISODate) != text)
            return false;
        out = text;
        return true;
    }
    return false;
}

bool coerceScalarFieldValue(const QVariant &value, const FieldDefinition &definition, QVariant &out)
{
    if (!isNullFieldValue(value) && !isScalarFieldValue(value))
        return false;
    return coerceFieldValue(value, definition, out);
}

QString nullableText(const QVariant &value)
{
    return isNullFieldValue(value) ? QStringLiteral("NULL") : value.toString();
}

} // namespace tessary::spatial
