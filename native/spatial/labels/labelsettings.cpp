/*
 * Keeps the default record of label settings and derives from it the schema, the form check and
 * the stored form. The type of each default steers how its key is treated, while two tables add
 * the number ranges and the allowed words. validateLabelSettings runs the form check first and
 * then judges what depends on the layer: its field keys and the expressions.
 * normalizeLabelSettings comes after a successful check, because it turns unreadable numbers into
 * 0 instead of reporting them. The tables are local statics, built once on first use and only read
 * afterwards.
 */
#include "spatial/labels/labelsettings.h"

#include "common/processconstants.h"
#include "spatial/labels/labelexpression.h"

#include <QRegularExpression>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Both bounds are allowed values.
struct NumberRange
{
    QString key;
    double min;
    double max;
};

// Each numeric key of defaults() needs an entry here: the type checks of the form cover only
// switches and texts, so a number without a range would go unchecked. The order decides which
// problem is reported first.
const QList<NumberRange> &numberRanges()
{
    static const QList<NumberRange> ranges {
        { u"size"_s, 6, 72 },
        { u"opacity"_s, 0, 100 },
        { u"outlineOpacity"_s, 0, 100 },
        { u"outlineWidth"_s, 0, 10 },
        { u"rotation"_s, -360, 360 },
        { u"offsetX"_s, -100, 100 },
        { u"offsetY"_s, -100, 100 },
        { u"anchor"_s, 0, 8 },
        { u"scaleMin"_s, 1, 100000000 },
        { u"scaleMax"_s, 1, 100000000 },
    };
    return ranges;
}

struct Choice
{
    QString key;
    QStringList allowed;
};

// Words are compared exactly, including case. "vertical" occurs twice with different effects: as
// direction it puts the characters of a line below each other, as layout it stacks the regions.
const QList<Choice> &choices()
{
    static const QList<Choice> list {
        { u"source"_s, { u"field"_s, u"expression"_s } },
        { u"direction"_s, { u"horizontal"_s, u"vertical"_s } },
        { u"position"_s, { u"top-right"_s, u"top"_s, u"right"_s, u"bottom"_s, u"left"_s, u"center"_s } },
        { u"layout"_s, { u"single"_s, u"two"_s, u"three"_s, u"vertical"_s, u"four"_s, u"list"_s } },
    };
    return list;
}

// The C++ type of each value matters, not just its amount: writing 14 for 14.0 would change the
// type of the key in new records. The four regions fill the slots that fixed arrangements require,
// and the first is an expression that refers to the name attribute.
const QVariantMap &defaults()
{
    static const QVariantMap map = [] {
        return QVariantMap {
            { u"enabled"_s, false },
            { u"source"_s, u"field"_s },
            { u"field"_s, reservedNameAttributeKey },
            { u"font"_s, u"Microsoft YaHei"_s },
            { u"size"_s, 14.0 },
            { u"bold"_s, false },
            { u"italic"_s, false },
            { u"underline"_s, false },
            { u"strike"_s, false },
            { u"color"_s, u"#ffffff"_s },
            { u"opacity"_s, 100.0 },
            { u"outline"_s, true },
            { u"outlineColor"_s, u"#000000"_s },
            { u"outlineOpacity"_s, 100.0 },
            { u"outlineWidth"_s, 2.0 },
            { u"position"_s, u"center"_s },
            { u"direction"_s, u"horizontal"_s },
            { u"rotation"_s, 0.0 },
            { u"offsetX"_s, 0.0 },
            { u"offsetY"_s, 0.0 },
            { u"anchor"_s, 4 },
            { u"scaleEnabled"_s, false },
            { u"scaleMin"_s, 500.0 },
            { u"scaleMax"_s, 50000.0 },
            { u"layout"_s, u"single"_s },
            { u"regions"_s,
                QStringList { u"["_s + reservedNameAttributeKey + u"]"_s, QString(), QString(), QString() } },
        };
    }();
    return map;
}

bool isNumberDefault(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int;
}

// A number as the range check reads it: booleans and strings never count,
// even when they would convert.
bool readSettingNumber(const QVariant &value, double &number)
{
    // Without this test true would count as 1 and the text "12" as 12.
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString)
        return false;
    bool ok = false;
    number = value.toDouble(&ok);
    // NaN has to be refused here, because it compares false with both bounds and would slip
    // through the range check.
    return ok && std::isfinite(number);
}

} // namespace

// The copy shares its data with the static map until the caller changes it, and then detaches, so
// the defaults stay as they are.
QVariantMap defaultLabelSettings()
{
    return defaults();
}

// Types are read off the defaults. Number ranges and allowed words are not part of the schema;
// validateLabelSettingsForm checks those.
QVariantMap labelSettingsSchema()
{
    QVariantMap properties;
    const QVariantMap &map = defaults();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString type;
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            type = u"boolean"_s;
            break;
        case QMetaType::QString:
            type = u"string"_s;
            break;
        case QMetaType::QStringList:
            type = u"array"_s;
            break;
        // Doubles and the int `anchor` both end up here.
        default:
            type = u"number"_s;
        }
        properties.insert(it.key(), QVariantMap { { u"type"_s, type }, { u"default"_s, it.value() } });
    }
    // Replaces the entry the loop made for `regions`. The limits of 32 items and 4000 characters
    // repeat those of validateLabelSettingsForm and must change with them. The minimum is 1
    // because only "list" accepts so few; the four slots of the other layouts are checked there.
    properties.insert(u"regions"_s,
        QVariantMap {
            { u"type"_s, u"array"_s },
            { u"minItems"_s, 1 },
            { u"maxItems"_s, 32 },
            { u"items"_s, QVariantMap { { u"type"_s, u"string"_s }, { u"maxLength"_s, 4000 } } },
        });
    return QVariantMap {
        { u"type"_s, u"object"_s },
        { u"properties"_s, properties },
        { u"required"_s, QStringList(map.keys()) },
        { u"additionalProperties"_s, false },
    };
}

// "list" also falls through to 3 although its rows are not slots, so callers must test for it
// first, as validateLabelSettings does.
int regionSlotCount(const QString &layout)
{
    if (layout == u"single"_s)
        return 1;
    if (layout == u"two"_s)
        return 2;
    if (layout == u"four"_s)
        return 4;
    return 3;
}

// Stops at the first problem, so the order of the checks decides the message. Once both key loops
// have passed, the record has exactly the keys of defaults(), and the lookups below find a value.
QString validateLabelSettingsForm(const QVariantMap &settings)
{
    const QVariantMap &reference = defaults();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (!reference.contains(it.key()))
            return u"未知设置："_s + it.key();
    }
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        const auto found = settings.constFind(it.key());
        if (found == settings.cend())
            return u"缺少设置："_s + it.key();
        const int kind = it.value().typeId();
        // Only switches and texts are matched by type here. Numbers may arrive as int or double
        // and regions as either kind of list, so they are checked further down.
        if (kind == QMetaType::Bool && found->typeId() != QMetaType::Bool)
            return u"无效开关："_s + it.key();
        if (kind == QMetaType::QString && found->typeId() != QMetaType::QString)
            return u"无效文本："_s + it.key();
    }
    for (const NumberRange &range : numberRanges()) {
        double number = 0;
        if (!readSettingNumber(settings.value(range.key), number) || number < range.min || number > range.max)
            return u"数值超出范围："_s + range.key;
    }
    const double anchor = settings.value(u"anchor"_s).toDouble();
    // 4.0 passes and 4.5 does not: the layout reads the anchor as a whole grid position.
    if (anchor != std::trunc(anchor))
        return u"无效对齐基点"_s;
    // Equal bounds are accepted. The order is checked even while `scaleEnabled` is off.
    if (settings.value(u"scaleMin"_s).toDouble() > settings.value(u"scaleMax"_s).toDouble())
        return u"左侧比例尺分母不能大于右侧"_s;
    // Stricter than QColor, which would also take names and short forms such as "#fff".
    static const QRegularExpression colourPattern(u"^#[0-9a-fA-F]{6}$"_s);
    for (const QString &key : { u"color"_s, u"outlineColor"_s }) {
        if (!colourPattern.match(settings.value(key).toString()).hasMatch())
            return u"请输入 #RRGGBB 颜色"_s;
    }
    const QString font = settings.value(u"font"_s).toString();
    // The length counts UTF-16 units, surrounding spaces included.
    if (font.trimmed().isEmpty() || font.size() > 100)
        return u"无效字体"_s;
    for (const Choice &choice : choices()) {
        if (!choice.allowed.contains(settings.value(choice.key).toString()))
            return u"无效选项："_s + choice.key;
    }

    const QVariant regionsValue = settings.value(u"regions"_s);
    QStringList regions;
    // A string list is taken as it is. In a variant list every entry must already be a string,
    // since toStringList would quietly turn numbers into text.
    if (regionsValue.typeId() == QMetaType::QStringList) {
        regions = regionsValue.toStringList();
    } else if (regionsValue.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : regionsValue.toList()) {
            if (entry.typeId() != QMetaType::QString)
                return u"区域内容必须是文本"_s;
            regions.append(entry.toString());
        }
    } else {
        return u"无效组合区域"_s;
    }
    const bool list = settings.value(u"layout"_s).toString() == u"list"_s;
    // Fixed layouts need four entries even when they show fewer: "single" with one region is
    // refused, while "list" accepts it.
    if (regions.size() > 32 || regions.size() < (list ? 1 : 4))
        return u"列表需要 1–32 行，固定排版需要至少四个区域槽位"_s;
    // Applies to all regions, including slots the layout does not show.
    for (const QString &region : std::as_const(regions)) {
        if (region.size() > 4000)
            return u"表达式最多 4000 字符"_s;
    }
    return {};
}

// Further checks run only for the chosen source, so a composed label may keep a `field` that no
// longer exists, and a field label may keep faulty expressions.
QString validateLabelSettings(const QVariantMap &settings, const QSet<QString> &fieldKeys)
{
    if (const QString message = validateLabelSettingsForm(settings); !message.isEmpty())
        return message;
    const QString layout = settings.value(u"layout"_s).toString();
    const bool list = layout == u"list"_s;
    const QStringList regions = settings.value(u"regions"_s).toStringList();
    const bool composed = settings.value(u"source"_s).toString() == u"expression"_s;
    const int slotCount = regionSlotCount(layout);
    bool hasContent = false;
    for (int i = 0; i < regions.size(); ++i) {
        const QString &region = regions.at(i);
        // Slots beyond the layout and blank regions are skipped: "two" checks regions 0 and 1 and
        // ignores 2 and 3, while "list" looks at every row.
        if (!composed || (!list && i >= slotCount) || region.trimmed().isEmpty())
            continue;
        hasContent = true;
        const QString message = checkLabelExpression(region, fieldKeys);
        if (!message.isEmpty())
            return message;
    }
    // Blank regions are fine one by one, but a composed label needs at least one visible region
    // with text.
    if (composed && !hasContent)
        return u"组合内容不能为空"_s;
    if (!composed && !fieldKeys.contains(settings.value(u"field"_s).toString()))
        return u"标注字段已不存在"_s;
    return {};
}

// Works on its own copy of the map, so the caller's record stays unchanged.
QVariantMap normalizeLabelSettings(QVariantMap settings)
{
    const QVariantMap &reference = defaults();
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        if (!isNumberDefault(it.value()))
            continue;
        bool ok = false;
        const double number = settings.value(it.key()).toDouble(&ok);
        // The anchor 4 is stored as 4.0. A missing or unreadable number becomes 0, which for
        // `size` or `scaleMin` lies outside the allowed range, hence the check beforehand.
        settings.insert(it.key(), ok ? number : 0.0);
    }
    // Brings the variant list that the form check also accepts into the one stored type.
    settings.insert(u"regions"_s, settings.value(u"regions"_s).toStringList());
    return settings;
}

} // namespace tessary::spatial
