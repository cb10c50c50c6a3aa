/*
 * Fills in stored template entries, checks edited ones into a normal form, and computes what a
 * layer and its features hold once a template is merged in. planTemplateFields first runs its
 * entry through completeTemplateEntry, so an entry that lists only plain field names merges the
 * same way as one with full definitions. normalizeTemplate sends its rows through
 * normalizeTemplateField one by one, with a shared set of case-folded names that carries each
 * accepted name on to the later rows. Template defaults and node values both convert through
 * coerceFieldValue. The check and the merge stop at the first failure and hand over their result
 * at the very end.
 */
#include "spatial/attributes/attributetemplates.h"

#include "common/textcut.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/fielddefinition.h"

#include <QDateTime>

namespace tessary::spatial {

namespace {

// The text limits compare with QString::size(), which counts UTF-16 code units, so a character
// outside the basic plane uses up two. Name, label and description are trimmed before they are
// measured.
constexpr qsizetype maxTemplateName = 60;
constexpr qsizetype maxTemplateDescription = 500;
constexpr qsizetype maxTemplateFields = 256;
constexpr qsizetype maxFieldName = 64;
constexpr qsizetype maxFieldLabel = 80;
constexpr int maxStringLength = 65535;
constexpr int plainFieldLength = 255;

const QString builtinTemplateId = QStringLiteral("attributes-basic");

// Digits pass only after the first position: "a1" is accepted, "1a" is not. The empty string never
// enters the loop and is refused by the last line. Comparing with the ASCII ranges keeps out
// letters of other scripts, which QChar::isLetter would accept.
bool isAsciiIdentifier(const QString &name)
{
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char16_t c = name.at(index).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && (index == 0 || c < u'0' || c > u'9'))
            return false;
    }
    return !name.isEmpty();
}

// The stored types a template default may arrive as: the plain scalars
// without dates, which reach a template only as text.
bool isPlainDefault(const QVariant &value)
{
    const int type = value.typeId();
    return isScalarFieldValue(value) && type != QMetaType::QDate && type != QMetaType::QDateTime;
}

// The row is counted from 0: row 2 with key "length" gives "invalid_template_field:2:length".
QString fieldError(qsizetype row, const char *key)
{
    return QStringLiteral("invalid_template_field:%1:%2").arg(row).arg(QLatin1String(key));
}

// One field of a template in its normal form, or the empty map with `error`
// set.
QVariantMap normalizeTemplateField(
    const QVariant &element, qsizetype row, const QStringList &olderNames, QSet<QString> &foldedNames, QString &error)
{
    // An element that is not a map reads as an empty one here, so it ends as a "name" error of its
    // row.
    const QVariantMap given = element.toMap();
    const QString name = given.value(QStringLiteral("name")).toString().trimmed();
    const QString label = given.value(QStringLiteral("label")).toString().trimmed();
    const QString type = given.value(QStringLiteral("type")).toString();

    // Names are compared case-folded: after "Code" a later "CODE" is a duplicate. The exemption
    // through `olderNames` compares the exact spelling instead, and it lifts only the identifier
    // rule; the length limit and the duplicate check still hold.
    const QString folded = name.toCaseFolded();
    if (name.isEmpty() || name.size() > maxFieldName || (!isAsciiIdentifier(name) && !olderNames.contains(name))
        || foldedNames.contains(folded)) {
        error = fieldError(row, "name");
        return {};
    }
    if (label.isEmpty() || label.size() > maxFieldLabel || hasControlOrLoneSurrogate(label)) {
        error = fieldError(row, "label");
        return {};
    }
    if (!fieldTypeNames().contains(type)) {
        error = fieldError(row, "type");
        return {};
    }
    QVariantMap field { { QStringLiteral("name"), name }, { QStringLiteral("label"), label },
        { QStringLiteral("type"), type } };
    // Only String fields carry a length; one given for another type is dropped. Reading it through
    // text accepts the number 12 and the text "12" alike, while a missing length reads as empty
    // text and fails, as do 12.5, 0 and 65536.
    if (type == QLatin1String("String")) {
        bool ok = false;
        const int length = given.value(QStringLiteral("length")).toString().toInt(&ok, 10);
        if (!ok || length < 1 || length > maxStringLength) {
            error = fieldError(row, "length");
            return {};
        }
        field.insert(QStringLiteral("length"), length);
    }
    const QVariant value = given.value(QStringLiteral("defaultValue"));
    // Starting from the stored null lets a missing default skip the conversion and still be
    // written. For other values the half-built `field` serves as the definition, so the type and
    // the length have to be in it before this point.
    QVariant converted = nullFieldValue();
    if (!isNullFieldValue(value) && (!isPlainDefault(value) || !coerceFieldValue(value, field, converted))) {
        error = fieldError(row, "defaultValue");
        return {};
    }
    // A conversion may itself end in a null, so the result is tested again and each kind of null
    // is stored in the one form.
    field.insert(QStringLiteral("defaultValue"), isNullFieldValue(converted) ? nullFieldValue() : converted);
    foldedNames.insert(folded);
    return field;
}

// The node's attributes with the template fields put in: every field when
// `fill`, otherwise only the fields the node already has a key for.
bool mergeAttributes(const QVariantMap &current, const QVariantList &templateFields, bool fill, QVariantMap &out)
{
    // Starting from a copy keeps the attributes the template does not mention. Values are read
    // from `current` and written to `out`; after a failure `out` may hold some converted fields
    // already, so it must be discarded.
    out = current;
    for (const QVariant &entry : templateFields) {
        const QVariantMap field = entry.toMap();
        const QString name = field.value(QStringLiteral("name")).toString();
        const auto own = current.constFind(name);
        // Leaving before the conversion means that a default the node does not take cannot make
        // the merge fail.
        if (!fill && own == current.cend())
            continue;
        // Having the key is what counts, not having a value: a node that holds the key with a null
        // converts that null and does not get the default.
        const QVariant source = own != current.cend() ? own.value() : field.value(QStringLiteral("defaultValue"));
        QVariant converted;
        if (!coerceFieldValue(source, field, converted))
            return false;
        out.insert(name, converted);
    }
    return true;
}

} // namespace

QVariantMap completeTemplateEntry(const QVariantMap &entry)
{
    // Without this return the defaults below would turn "no entry" into a map with content, and a
    // test for emptiness would no longer recognise it.
    if (entry.isEmpty())
        return {};
    QVariantMap complete = entry;
    if (!complete.contains(QStringLiteral("categoryId")))
        complete.insert(QStringLiteral("categoryId"), QStringLiteral("default"));
    if (!complete.contains(QStringLiteral("geometry")))
        complete.insert(QStringLiteral("geometry"), QString());
    if (!complete.contains(QStringLiteral("sourceKind"))) {
        const bool builtin = complete.value(QStringLiteral("id")).toString() == builtinTemplateId;
        complete.insert(QStringLiteral("sourceKind"), builtin ? QStringLiteral("system") : QStringLiteral("custom"));
    }
    // An entry that has the key with an empty list keeps that list, even when "fields" names
    // something.
    if (!complete.contains(QStringLiteral("fieldDefinitions"))) {
        QVariantList definitions;
        const QStringList names = complete.value(QStringLiteral("fields")).toStringList();
        for (const QString &name : names) {
            definitions.append(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("label"), name },
                { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), plainFieldLength },
                { QStringLiteral("defaultValue"), QStringLiteral("") } });
        }
        complete.insert(QStringLiteral("fieldDefinitions"), definitions);
    }
    return complete;
}

// Checks run in the order name, description, geometry, field count, rows, so a definition with
// several problems reports the earliest of these. `base` supplies what the definition may fall
// back on: the description, the right to have no geometry and the older field names.
bool normalizeTemplate(const QVariantMap &definition, const QVariantMap &base, QVariantMap &out, QString &error)
{
    const QString name = definition.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty() || name.size() > maxTemplateName || hasControlOrLoneSurrogate(name)) {
        error = QStringLiteral("invalid_template_name");
        return false;
    }
    // Leaving the key out keeps the base's description; giving it with empty text clears the
    // description.
    const QString description = (definition.contains(QStringLiteral("description")) ? definition : base)
                                    .value(QStringLiteral("description"))
                                    .toString()
                                    .trimmed();
    if (description.size() > maxTemplateDescription) {
        error = QStringLiteral("invalid_template_description");
        return false;
    }
    // Only a template of the older form, which never had a geometry, may stay
    // without one.
    const QString geometry = definition.value(QStringLiteral("geometry")).toString();
    // With an empty `base`, a new template, an empty geometry is refused. With a base that has no
    // "geometry" key or an empty one, the empty geometry stays allowed, and any of the three named
    // kinds is accepted as well.
    const bool keepsNoGeometry
        = geometry.isEmpty() && !base.isEmpty() && base.value(QStringLiteral("geometry")).toString().isEmpty();
    if (!keepsNoGeometry && geometry != QLatin1String("point") && geometry != QLatin1String("line")
        && geometry != QLatin1String("polygon")) {
        error = QStringLiteral("invalid_template_geometry");
        return false;
    }
    // A missing or unsuitable value reads as an empty list and fails the count check, so a
    // template has between 1 and 256 fields.
    const QVariantList given = definition.value(QStringLiteral("fieldDefinitions")).toList();
    if (given.isEmpty() || given.size() > maxTemplateFields) {
        error = QStringLiteral("invalid_template_field_count");
        return false;
    }

    // For a new template this list is empty, which leaves no exemption from the identifier rule.
    const QStringList olderNames = base.value(QStringLiteral("fields")).toStringList();
    QSet<QString> foldedNames;
    QVariantList fields;
    QStringList names;
    for (qsizetype row = 0; row < given.size(); ++row) {
        const QVariantMap field = normalizeTemplateField(given.at(row), row, olderNames, foldedNames, error);
        // An accepted field has at least its name, label and type, so an empty map can only mean a
        // failed row, and `error` is already set.
        if (field.isEmpty())
            return false;
        names.append(field.value(QStringLiteral("name")).toString());
        fields.append(field);
    }

    // "fields" and "fieldDefinitions" come from the same loop and so agree in order and length.
    // The id and the category are copied without a check.
    out = { { QStringLiteral("id"), definition.value(QStringLiteral("id")) }, { QStringLiteral("name"), name },
        { QStringLiteral("categoryId"), definition.value(QStringLiteral("categoryId")) },
        { QStringLiteral("geometry"), geometry }, { QStringLiteral("fields"), names },
        { QStringLiteral("fieldDefinitions"), fields }, { QStringLiteral("description"), description },
        { QStringLiteral("sourceKind"), QStringLiteral("custom") },
        { QStringLiteral("updatedAt"),
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) } };
    return true;
}

bool planTemplateFields(const SpatialNode &layer, const std::function<const SpatialNode *(const QString &)> &lookup,
    const QSet<QString> &selected, const QVariantMap &templateEntry, TemplateFieldMerge &merge, QString &error)
{
    const QVariantMap complete = completeTemplateEntry(templateEntry);
    const QString geometry = complete.value(QStringLiteral("geometry")).toString();
    // A template without a geometry fits a layer of any geometry type.
    if (!geometry.isEmpty() && geometry != geometryTypeName(layer.geometryType)) {
        error = QStringLiteral("incompatible_template_geometry");
        return false;
    }

    const QVariantList templateFields = complete.value(QStringLiteral("fieldDefinitions")).toList();
    TemplateFieldMerge result;
    result.fields = layer.fields;
    for (qsizetype order = 0; order < templateFields.size(); ++order) {
        QVariantMap field = templateFields.at(order).toMap();
        // The definitions go into a QVariantMap, which sorts by name and loses the order of the
        // list, so each field records its position. A layer field of the same name is replaced as
        // a whole, not merged key by key.
        field.insert(QStringLiteral("templateOrder"), int(order));
        result.fields.insert(field.value(QStringLiteral("name")).toString(), field);
    }

    if (!mergeAttributes(layer.attributes, templateFields, true, result.layerAttributes)) {
        error = QStringLiteral("invalid_field_value");
        return false;
    }
    result.features.reserve(layer.children.size());
    for (const QString &childId : layer.children) {
        const SpatialNode *child = lookup(childId);
        // An id the lookup cannot resolve is passed over, so the plan may hold fewer entries than
        // the layer has children.
        if (!child)
            continue;
        QVariantMap attributes;
        if (!mergeAttributes(child->attributes, templateFields, selected.contains(childId), attributes)) {
            error = QStringLiteral("invalid_field_value");
            return false;
        }
        result.features.append({ childId, std::move(attributes) });
    }
    // The plan is built in a local and moved out last, so a value that fails in a late feature
    // leaves `merge` as it was.
    merge = std::move(result);
    return true;
}

} // namespace tessary::spatial
