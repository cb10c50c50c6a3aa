/*
 * Turns the field rows a caller sends into normalised definitions, or into an error code that
 * names the row and the key that failed. validateLayerFields runs the rows in order through
 * normalizeRow and hands over the new list only when the last one has passed. The same limits feed
 * the JSON schemas, which describe the accepted shape to callers before the check runs. Error
 * codes are plain text built by fieldError; fieldErrorInCallerRows and layerErrorMessage take them
 * apart again, so the three must agree on the format. No state is kept between calls.
 */
#include "spatial/schema/fieldschema.h"

#include "common/processconstants.h"
#include "common/textcut.h"
#include "spatial/schema/fielddefinition.h"

#include <QHash>
#include <QRegularExpression>

namespace tessary::spatial {

namespace {

// Text limits count UTF-16 units, so a character outside the basic plane takes two of them. The
// sentences in layerErrorMessage write these limits out as digits and have to be changed together
// with the constants.
constexpr int maxNameLength = 64;
constexpr int maxLabelLength = 80;
constexpr int maxUnitLength = 16;
constexpr int maxPrecision = 15;

// Must end in its only colon: layerErrorMessage splits the whole code at colons and expects the
// row in part 1 and the key in part 2. The colon also keeps "invalid_layer_field_count" from
// matching this prefix.
const QString fieldErrorPrefix = QStringLiteral("invalid_layer_field:");

QString fieldError(qsizetype row, const QString &key)
{
    return fieldErrorPrefix + QString::number(row) + QLatin1Char(':') + key;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

// Looks at the stored type instead of converting, so a label given as the number 12 is refused and
// does not become "12".
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// Valid, not null and not empty as text: the form in which an optional number
// counts as given.
bool isGiven(const QVariant &value)
{
    return !isNullFieldValue(value) && !value.toString().isEmpty();
}

// Reading through text refuses a fraction instead of rounding it: 12.0 becomes "12" and passes,
// 2.5 stays "2.5" and fails. Text that is no number or overflows an int fails as well. `out` is
// written only on success, so a default the caller put there survives a failure.
bool readInteger(const QVariant &value, int minimum, int maximum, int &out)
{
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    if (!ok || number < minimum || number > maximum)
        return false;
    out = number;
    return true;
}

bool validName(const QString &name)
{
    // \p{L} and \p{N} cover letters and digits of every script: "地块_1" passes, "1号" fails on its
    // first character and "面积(亩)" on the bracket. `$` would also match before a final line break,
    // so the name has to be trimmed before it gets here.
    static const QRegularExpression pattern(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]*$"));
    return name.size() <= maxNameLength && pattern.match(name).hasMatch()
        && name.compare(u"id", Qt::CaseInsensitive) != 0;
}

// Checks one row; on failure returns the key that failed.
QString normalizeRow(
    const QVariantMap &row, const QSet<QString> &exemptNames, const QSet<QString> &seenNames, QVariantMap &out)
{
    static const QSet<QString> allowedKeys { QStringLiteral("name"), QStringLiteral("label"), QStringLiteral("type"),
        QStringLiteral("length"), QStringLiteral("precision"), QStringLiteral("unit"), QStringLiteral("defaultValue") };
    // A QVariantMap runs in key order, so of several unknown keys the one that sorts first is
    // reported, whatever order the caller wrote them in.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!allowedKeys.contains(it.key()))
            return it.key();
    }

    const QVariant nameValue = row.value(QStringLiteral("name"));
    if (!isText(nameValue))
        return QStringLiteral("name");
    const QString name = nameValue.toString().trimmed();
    // Exemption compares the trimmed name exactly, case included, while the uniqueness check below
    // works on case-folded names: "Area" and "AREA" cannot stand in one list even when both are
    // exempt.
    if (!exemptNames.contains(name) && !validName(name))
        return QStringLiteral("name");
    if (seenNames.contains(name.toCaseFolded()))
        return QStringLiteral("name");

    QString label;
    // Leaving the key out gives an empty label. A key that is present must hold text, so a number
    // here is an error and not a missing label.
    if (row.contains(QStringLiteral("label"))) {
        const QVariant value = row.value(QStringLiteral("label"));
        if (!isText(value))
            return QStringLiteral("label");
        label = value.toString().trimmed();
        if (label.size() > maxLabelLength || hasControlOrLoneSurrogate(label))
            return QStringLiteral("label");
    }

    const QString type = row.value(QStringLiteral("type")).toString();
    if (!fieldTypeNames().contains(type))
        return QStringLiteral("type");

    // From here on `out` is filled step by step and stays partly filled when a later check fails;
    // validateLayerFields then drops it.
    out = { { QStringLiteral("name"), name }, { QStringLiteral("label"), label }, { QStringLiteral("type"), type } };

    const auto length = row.constFind(QStringLiteral("length"));
    // A String row ends up with a length in every case, 255 when the key is absent. If the key is
    // there it must be a whole number from 1 to 65535, so an empty text fails. Other types accept
    // an empty or null length as not given, but a 0 counts as given and fails.
    if (type == u"String") {
        int limit = 255;
        if (length != row.cend() && !readInteger(length.value(), 1, 65535, limit))
            return QStringLiteral("length");
        out.insert(QStringLiteral("length"), limit);
    } else if (length != row.cend() && isGiven(length.value())) {
        return QStringLiteral("length");
    }

    const QVariant precision = row.value(QStringLiteral("precision"));
    // Precision 0 is a given value and is stored; a null or empty one is skipped for every type,
    // which lets an editor send the key blank on a row that is not Double.
    if (isGiven(precision)) {
        int places = 0;
        if (type != u"Double" || !readInteger(precision, 0, maxPrecision, places))
            return QStringLiteral("precision");
        out.insert(QStringLiteral("precision"), places);
    }

    if (row.contains(QStringLiteral("unit"))) {
        const QVariant value = row.value(QStringLiteral("unit"));
        if (!isText(value))
            return QStringLiteral("unit");
        const QString unit = value.toString().trimmed();
        if (unit.size() > maxUnitLength)
            return QStringLiteral("unit");
        if (!unit.isEmpty())
            out.insert(QStringLiteral("unit"), unit);
    }

    // Has to come last: the default is converted against `out`, which by now holds the row's type,
    // length and precision. A missing or null default skips the conversion and is stored as null,
    // so the key is present in every normalised row.
    const QVariant defaultValue = row.value(QStringLiteral("defaultValue"));
    QVariant storedDefault = nullFieldValue();
    if (!isNullFieldValue(defaultValue) && !coerceScalarFieldValue(defaultValue, out, storedDefault))
        return QStringLiteral("defaultValue");
    out.insert(QStringLiteral("defaultValue"), storedDefault);
    return QString();
}

// Looser than normalizeRow: the name pattern, uniqueness, and the ties of length to String and
// precision to Double are not expressed, so a list that fits the schema can still be refused. The
// bounds 1 and 65535 are written both here and in normalizeRow and must stay equal.
QVariantMap fieldItemProperties()
{
    const auto stringNode = [](int maxLength) {
        return QVariantMap { { QStringLiteral("type"), QStringLiteral("string") },
            { QStringLiteral("maxLength"), maxLength } };
    };
    const auto integerNode = [](int minimum, int maximum) {
        return QVariantMap { { QStringLiteral("type"), QStringLiteral("integer") },
            { QStringLiteral("minimum"), minimum }, { QStringLiteral("maximum"), maximum } };
    };
    QVariantList typeNames;
    for (const QString &type : fieldTypeNames())
        typeNames.append(type);
    return {
        { QStringLiteral("name"), stringNode(maxNameLength) },
        { QStringLiteral("label"), stringNode(maxLabelLength) },
        { QStringLiteral("type"),
            QVariantMap {
                { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("enum"), typeNames } } },
        { QStringLiteral("length"), integerNode(1, 65535) },
        { QStringLiteral("precision"), integerNode(0, maxPrecision) },
        { QStringLiteral("unit"), stringNode(maxUnitLength) },
        { QStringLiteral("defaultValue"),
            QVariantMap { { QStringLiteral("type"),
                QVariantList { QStringLiteral("string"), QStringLiteral("number"), QStringLiteral("boolean"),
                    QStringLiteral("null") } } } },
    };
}

// additionalProperties false mirrors the refusal of unknown keys in normalizeRow; a new key has to
// be added to `properties` and to allowedKeys there.
QVariantMap fieldListSchema(const QVariantMap &properties)
{
    const QVariantMap items { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("required"), QVariantList { QStringLiteral("name"), QStringLiteral("type") } },
        { QStringLiteral("additionalProperties"), false }, { QStringLiteral("properties"), properties } };
    return { { QStringLiteral("type"), QStringLiteral("array") }, { QStringLiteral("maxItems"), maxFieldsPerList },
        { QStringLiteral("items"), items } };
}

} // namespace

bool validateLayerFields(
    const QVariantList &fields, QVariantList &normalized, QString &error, const QSet<QString> &exemptNames)
{
    if (fields.size() > maxFieldsPerList) {
        error = QStringLiteral("invalid_layer_field_count");
        return false;
    }
    // Rows collect in a local list that is moved out at the end. That keeps `normalized` as it was
    // on failure, and also lets a caller pass the same list as input and output.
    QVariantList result;
    result.reserve(fields.size());
    QSet<QString> seenNames;
    for (qsizetype row = 0; row < fields.size(); ++row) {
        const QVariant &value = fields.at(row);
        if (!isMap(value)) {
            error = fieldError(row, QStringLiteral("name"));
            return false;
        }
        QVariantMap field;
        const QString failedKey = normalizeRow(value.toMap(), exemptNames, seenNames, field);
        if (!failedKey.isEmpty()) {
            error = fieldError(row, failedKey);
            return false;
        }
        // Takes the name from the normalised row, already trimmed, so " Area" followed by "area"
        // is a duplicate; the second of the two is the row reported.
        seenNames.insert(field.value(QStringLiteral("name")).toString().toCaseFolded());
        result.append(field);
    }
    normalized = std::move(result);
    return true;
}

QString storedFieldLabel(const QString &label)
{
    // Controls turn into spaces first so that those at the ends are trimmed away. The second trim
    // is needed because the cut can land just behind a space: 79 characters, a space and more text
    // give 79 characters, not 80 with a trailing blank.
    return leftWithoutSplitting(withControlsAsSpaces(label).trimmed(), maxLabelLength).trimmed();
}

QString fieldErrorInCallerRows(const QString &code, int offset)
{
    if (!code.startsWith(fieldErrorPrefix))
        return code;
    // Searches for the colon behind the row number; everything after it is kept as the key,
    // further colons included. With offset 1, "invalid_layer_field:3:label" becomes
    // "invalid_layer_field:2:label", while row 0 is the added row and keeps its code.
    const int end = code.indexOf(QLatin1Char(':'), fieldErrorPrefix.size());
    bool ok = false;
    const qsizetype row = code.mid(fieldErrorPrefix.size(), end - fieldErrorPrefix.size()).toLongLong(&ok, 10);
    if (!ok || end < 0 || row < offset)
        return code;
    return fieldError(row - offset, code.mid(end + 1));
}

QVariantMap fieldDefinitionsSchema()
{
    return fieldListSchema(fieldItemProperties());
}

QVariantMap fieldChangeListSchema()
{
    // normalizeRow does not know "oldName" and fails on it, so rows of this form need the key
    // taken out before they go to validateLayerFields.
    QVariantMap properties = fieldItemProperties();
    properties.insert(QStringLiteral("oldName"), QVariantMap { { QStringLiteral("type"), QStringLiteral("string") } });
    return fieldListSchema(properties);
}

QVariantList defaultLayerFields()
{
    // Already holds the reserved field, so withNameField adds nothing and a new layer's names keep
    // the length 255 instead of the 65535 of nameFieldDefinition.
    return { QVariantMap { { QStringLiteral("name"), reservedNameField },
        { QStringLiteral("label"), QStringLiteral("名称") }, { QStringLiteral("type"), QStringLiteral("String") },
        { QStringLiteral("length"), 255 } } };
}

QString layerErrorMessage(const QString &code)
{
    if (code.startsWith(fieldErrorPrefix)) {
        static const QHash<QString, QString> keySentences {
            { QStringLiteral("name"),
                QStringLiteral(
                    "属性名须唯一，以文字或下划线开头，仅含文字、数字、下划线；ID 为系统保留名称（最多 64 字）") },
            { QStringLiteral("label"), QStringLiteral("字段注释最多 80 字") },
            { QStringLiteral("type"), QStringLiteral("请选择有效字段类型") },
            { QStringLiteral("length"), QStringLiteral("文本长度须为 1–65535 的整数，其他类型不设置长度") },
            { QStringLiteral("precision"), QStringLiteral("小数位仅适用于浮点型，须为 0–15 的整数") },
            { QStringLiteral("unit"), QStringLiteral("单位最多 16 字") },
            { QStringLiteral("defaultValue"), QStringLiteral("默认值不符合字段类型或长度要求") },
        };
        // "invalid_layer_field:2:type" splits into prefix, "2" and "type" and gives "第 3
        // 行：请选择有效字段类型". A key without a sentence of its own, such as an unknown one, gets the
        // general sentence; a row that is not a number is shown as row 1.
        const QStringList parts = code.split(QLatin1Char(':'));
        bool ok = false;
        qint64 row = parts.value(1).toLongLong(&ok, 10);
        if (!ok)
            row = 0;
        const QString sentence = parts.size() > 2
            ? keySentences.value(parts.at(2), QStringLiteral("字段包含不支持的设置"))
            : QStringLiteral("字段包含不支持的设置");
        return QStringLiteral("第 ") + QString::number(row + 1) + QStringLiteral(" 行：") + sentence;
    }
    static const QHash<QString, QString> codeSentences {
        { QStringLiteral("name_source_field_not_found"), QStringLiteral("名称来源字段已不存在，请重新选择") },
        { QStringLiteral("name_field_requires_string"), QStringLiteral("名称字段 KVR_NAME 须为文本类型") },
        { QStringLiteral("invalid_name_field_value"), QStringLiteral("名称来源值超出名称字段长度或不是可用的属性值") },
        { QStringLiteral("invalid_layer"), QStringLiteral("请填写图层名称（最多 60 字，不含换行等控制字符）并选择点、线或面") },
        { QStringLiteral("invalid_layer_field_count"), QStringLiteral("每个图层最多 256 个属性字段") },
        { QStringLiteral("group_not_found"), QStringLiteral("目标分组已不存在，请关闭后重新选择分组") },
        { QStringLiteral("revision_conflict"), QStringLiteral("工程已发生变化，当前配置已保留；请关闭并重新打开窗口") },
        { QStringLiteral("layer_not_found"), QStringLiteral("图层已不存在，请关闭后重新选择图层") },
        { QStringLiteral("layer_not_empty"), QStringLiteral("图层已有要素，无法编辑图层参数；当前配置已保留") },
        { QStringLiteral("template_not_found"), QStringLiteral("模板已不存在，请重新选择") },
        { QStringLiteral("incompatible_template_geometry"), QStringLiteral("此模板与当前图层类型不匹配") },
        { QStringLiteral("project_changed"), QStringLiteral("已切换工程，请关闭后重新打开窗口") },
        { QStringLiteral("wrong_thread"), QStringLiteral("请在文档所属线程执行操作") },
    };
    return codeSentences.value(code, code);
}

} // namespace tessary::spatial
