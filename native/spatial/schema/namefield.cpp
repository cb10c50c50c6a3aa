/*
 * Keeps the reserved name field present in layers and fills it in features. For a feature,
 * applyNameSource looks up the layer's source field through layerNameSourceField, then stores
 * either that field's value or the text passed in, usually one shaped like defaultFeatureName's
 * result. featureNameText reads the stored value back for display. The functions change only the
 * maps they are handed.
 */
#include "spatial/schema/namefield.h"

#include "common/processconstants.h"

#include <algorithm>

namespace tessary::spatial {

FieldDefinition nameFieldDefinition()
{
    return { { QStringLiteral("name"), reservedNameField }, { QStringLiteral("label"), QStringLiteral("名称") },
        { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), 65535 } };
}

// The match is exact and untrimmed. A first row named " KVR_NAME" is not recognised, so the
// reserved field goes in front and validateLayerFields then refuses the caller's row as a
// duplicate, at row 1.
QVariantList withNameField(const QVariantList &fields)
{
    for (const QVariant &field : fields) {
        if (field.toMap().value(QStringLiteral("name")).toString() == reservedNameField)
            return fields;
    }
    QVariantList result = fields;
    result.prepend(nameFieldDefinition());
    return result;
}

// Definition and default are checked apart, so a layer with only one of them gets the other.
// Existing entries stay as they are, and a second call returns false.
bool ensureNameField(QVariantMap &layerFields, QVariantMap &layerAttributes)
{
    bool changed = false;
    if (!layerFields.contains(reservedNameField)) {
        FieldDefinition definition = nameFieldDefinition();
        // Added after the layer's list was built: it has no position in it.
        definition.insert(QStringLiteral("templateOrder"), -1);
        layerFields.insert(reservedNameField, definition);
        changed = true;
    }
    if (!layerAttributes.contains(reservedNameField)) {
        layerAttributes.insert(reservedNameField, nullFieldValue());
        changed = true;
    }
    return changed;
}

QString defaultFeatureName(GeometryType type, qint64 number)
{
    QString word;
    switch (type) {
    case GeometryPoint:
    case GeometryText:
        word = QStringLiteral("点");
        break;
    case GeometryLine:
    case GeometryCurve:
        word = QStringLiteral("线");
        break;
    case GeometryPolygon:
        word = QStringLiteral("面");
        break;
    default:
        word = QStringLiteral("对象");
        break;
    }
    return word + QLatin1Char(' ') + QString::number(number);
}

bool isDefaultFeatureName(const QString &name)
{
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    // Also guards front() below, which must not be called on an empty view.
    if (blank < 0 || blank + 1 >= name.size())
        return false;
    const QStringView word = QStringView(name).left(blank);
    if (word != u"点" && word != u"线" && word != u"面" && word != u"对象")
        return false;
    const QStringView number = QStringView(name).mid(blank + 1);
    // "点 12" passes; "点 0", "点 007" and "点 1 2" do not. Comparing characters instead of converting
    // avoids overflow on long numbers and keeps out digits of other scripts.
    return number.front() != u'0'
        && std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString defaultNameExample(GeometryType type)
{
    return QStringList { defaultFeatureName(type, 1), defaultFeatureName(type, 2), defaultFeatureName(type, 3) }.join(
        QStringLiteral("、"));
}

QString featureNameText(const QVariantMap &featureAttributes)
{
    return nullableText(featureAttributes.value(reservedNameField));
}

QString layerNameSourceField(const QVariantMap &layerFields)
{
    // A missing field, definition or key each gives an empty text here, which callers read as
    // generated names.
    return layerFields.value(reservedNameField).toMap().value(nameSourceFieldKey).toString();
}

bool applyNameSource(const QVariantMap &layerFields, QVariantMap &featureAttributes, const QString &text)
{
    const QString sourceField = layerNameSourceField(layerFields);
    const FieldDefinition definition = layerFields.value(reservedNameField).toMap();
    // With a source field `text` is ignored, even when the feature has no value there. The name is
    // a copy, so after the source value changes this has to run again.
    const QVariant value = sourceField.isEmpty() ? QVariant(text) : featureAttributes.value(sourceField);
    QVariant converted;
    if (!coerceScalarFieldValue(value, definition, converted))
        return false;
    featureAttributes.insert(reservedNameField, converted);
    return true;
}

} // namespace tessary::spatial
