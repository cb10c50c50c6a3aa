/*
 * Checks the label settings record: its defaults, its validation messages, its normalised form,
 * its schema and the number of region slots per layout. Validation is table driven: a row of
 * validation_data holds a Change, a function that edits a fresh copy of the defaults, and the
 * message expected from validateLabelSettings, where an empty one means the record is accepted.
 * Validation and normalisation are separate steps: the first judges types strictly, while the
 * second converts whatever it gets and reports nothing. The limits appear both in the validation
 * rows and in the schema checks, so a changed limit has to be changed in both places.
 */
#include "spatial/labels/labelsettings.h"

#include <QJsonDocument>
#include <QTest>
#include <functional>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

using Change = std::function<void(QVariantMap &)>;

// Key and value are captured by copy because the function is stored in the test table and runs
// long after the arguments are gone.
Change set(const QString &key, const QVariant &value)
{
    return [key, value](QVariantMap &settings) { settings.insert(key, value); };
}

Change drop(const QString &key)
{
    return [key](QVariantMap &settings) { settings.remove(key); };
}

// Runs the changes in the order given. They are copied into a list first, since an
// initializer_list does not own its elements and must not be kept beyond the call.
Change all(std::initializer_list<Change> changes)
{
    QList<Change> list(changes);
    return [list](QVariantMap &settings) {
        for (const Change &change : list)
            change(settings);
    };
}

// The field keys that count as existing. The default field is among them, otherwise every row that
// expects an empty message and leaves the field alone would report a lost field.
const QSet<QString> nameKeys { u"id"_s, u"attr:KVR_NAME"_s, u"attr:POP"_s };

} // namespace

class TestLabelSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTypedAndValid()
    {
        const QVariantMap settings = defaultLabelSettings();
        // The schema test expects the same count for its required keys, so a new setting changes
        // both numbers.
        QCOMPARE(settings.size(), 26);
        QCOMPARE(settings.value(u"anchor"_s).typeId(), QMetaType::Int);
        QCOMPARE(settings.value(u"size"_s).typeId(), QMetaType::Double);
        QCOMPARE(settings.value(u"enabled"_s).typeId(), QMetaType::Bool);
        QCOMPARE(settings.value(u"regions"_s).typeId(), QMetaType::QStringList);
        QCOMPARE(validateLabelSettings(settings, nameKeys), QString());
        QVariantMap composed = settings;
        // The default regions have to be valid too, although they are looked at in full only once
        // the source is "expression".
        composed.insert(u"source"_s, u"expression"_s);
        QCOMPARE(validateLabelSettings(composed, nameKeys), QString());
    }

    void validation_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        // Says that a list needs 1 to 32 rows and a fixed layout at least four region slots.
        const QString countMessage = u"列表需要 1–32 行，固定排版需要至少四个区域槽位"_s;
        const QString colourMessage = u"请输入 #RRGGBB 颜色"_s;
        QTest::newRow("unknown key") << set(u"halo"_s, true) << u"未知设置：halo"_s;
        QTest::newRow("missing size") << drop(u"size"_s) << u"缺少设置：size"_s;
        // Only one missing key is reported. It is "anchor" although "bold" was dropped first, so
        // the result does not depend on the order of removal.
        QTest::newRow("missing anchor and bold names anchor")
            << all({ drop(u"bold"_s), drop(u"anchor"_s) }) << u"缺少设置：anchor"_s;
        // A QVariant would convert the text "14" or the value true to a number without complaint,
        // so the stored type has to be checked and not just whether a conversion works. Text,
        // booleans, infinity and lists all get the same message as a number outside the range.
        QTest::newRow("size as numeric text") << set(u"size"_s, u"14"_s) << u"数值超出范围：size"_s;
        // The upper bound of 72 is included, and an integer is as good as the double that the
        // defaults hold.
        QTest::newRow("size 72") << set(u"size"_s, 72) << QString();
        QTest::newRow("size 72.5") << set(u"size"_s, 72.5) << u"数值超出范围：size"_s;
        QTest::newRow("size bool") << set(u"size"_s, true) << u"数值超出范围：size"_s;
        QTest::newRow("size infinite") << set(u"size"_s, qInf()) << u"数值超出范围：size"_s;
        QTest::newRow("size list") << set(u"size"_s, QVariantList { 14 }) << u"数值超出范围：size"_s;
        QTest::newRow("enabled as number") << set(u"enabled"_s, 1) << u"无效开关：enabled"_s;
        QTest::newRow("font as number") << set(u"font"_s, 3) << u"无效文本：font"_s;
        // The anchor may arrive as a double as long as it is whole. 4.5 is within the range and
        // gets a message of its own, while 9 is beyond the last anchor, 8, and gets the range
        // message.
        QTest::newRow("anchor 4.0") << set(u"anchor"_s, 4.0) << QString();
        QTest::newRow("anchor 4.5") << set(u"anchor"_s, 4.5) << u"无效对齐基点"_s;
        QTest::newRow("anchor 9") << set(u"anchor"_s, 9) << u"数值超出范围：anchor"_s;
        // Equal bounds are allowed; only a minimum above the maximum is refused.
        QTest::newRow("scale equal") << all({ set(u"scaleMin"_s, 800.0), set(u"scaleMax"_s, 800.0) }) << QString();
        QTest::newRow("scale reversed") << all({ set(u"scaleMin"_s, 900.0), set(u"scaleMax"_s, 800.0) })
                                        << u"左侧比例尺分母不能大于右侧"_s;
        QTest::newRow("colour upper case") << set(u"color"_s, u"#ABCDEF"_s) << QString();
        QTest::newRow("colour lower case") << set(u"outlineColor"_s, u"#abcdef"_s) << QString();
        QTest::newRow("colour three digits") << set(u"color"_s, u"#fff"_s) << colourMessage;
        QTest::newRow("colour without hash") << set(u"color"_s, u"ffffff"_s) << colourMessage;
        // The pattern has to match the whole text: seven correct characters followed by a blank
        // are not enough.
        QTest::newRow("colour trailing blank") << set(u"outlineColor"_s, u"#000000 "_s) << colourMessage;
        // 100 characters is the longest font name accepted. A name made only of white space is
        // refused with the same message as one that is too long.
        QTest::newRow("font 100") << set(u"font"_s, QString(100, u'字')) << QString();
        QTest::newRow("font 101") << set(u"font"_s, QString(101, u'字')) << u"无效字体"_s;
        QTest::newRow("font blanks") << set(u"font"_s, u"  \t"_s) << u"无效字体"_s;
        QTest::newRow("position case") << set(u"position"_s, u"Top"_s) << u"无效选项：position"_s;
        QTest::newRow("layout unknown") << set(u"layout"_s, u"five"_s) << u"无效选项：layout"_s;
        QTest::newRow("regions text") << set(u"regions"_s, u"[id]"_s) << u"无效组合区域"_s;
        // The list has enough entries, so it is the number among them that is reported. Entries
        // are not converted to text.
        QTest::newRow("regions with number")
            << set(u"regions"_s, QVariantList { u"a"_s, 2, u""_s, u""_s }) << u"区域内容必须是文本"_s;
        QTest::newRow("list one region") << all({ set(u"layout"_s, u"list"_s), set(u"source"_s, u"expression"_s),
            set(u"regions"_s, QVariantList { u"[id]"_s }) })
                                         << QString();
        // The fixed layouts need four stored slots even when they show fewer, so three are refused
        // here. The source is still the default field, which shows that the count is checked in
        // field mode as well.
        QTest::newRow("single three regions")
            << set(u"regions"_s, QStringList { u"[id]"_s, u""_s, u""_s }) << countMessage;
        QTest::newRow("list no regions") << all({ set(u"layout"_s, u"list"_s), set(u"regions"_s, QStringList {}) })
                                         << countMessage;
        // The maximum of 32 holds for lists and for fixed layouts alike, as this row and the next
        // show.
        QTest::newRow("33 regions list") << all(
            { set(u"layout"_s, u"list"_s), set(u"regions"_s, QStringList(33, u"[id]"_s)) })
                                         << countMessage;
        QTest::newRow("33 regions four") << all(
            { set(u"layout"_s, u"four"_s), set(u"regions"_s, QStringList(33, u"[id]"_s)) })
                                         << countMessage;
        // Layout "two" uses the first two slots, so the unclosed quote in the third is never
        // parsed. The length limit does reach unused slots: in the next row 4001 characters in the
        // same place are refused.
        QTest::newRow("inactive slot not parsed") << all({ set(u"layout"_s, u"two"_s),
            set(u"source"_s, u"expression"_s), set(u"regions"_s, QStringList { u"[id]"_s, u""_s, u"'open"_s, u""_s }) })
                                                  << QString();
        QTest::newRow("inactive slot too long") << all({ set(u"layout"_s, u"two"_s), set(u"source"_s, u"expression"_s),
            set(u"regions"_s, QStringList { u"[id]"_s, u""_s, QString(4001, u'a'), u""_s }) })
                                                << u"表达式最多 4000 字符"_s;
        QTest::newRow("active slot error") << all({ set(u"layout"_s, u"two"_s), set(u"source"_s, u"expression"_s),
            set(u"regions"_s, QStringList { u"[id]"_s, u"[attr:GONE]"_s, u""_s, u""_s }) })
                                           << u"找不到字段 [attr:GONE]"_s;
        // A list has no unused slots: the error sits in the fifth entry, beyond the four that a
        // fixed layout can use.
        QTest::newRow("list checks every entry")
            << all({ set(u"layout"_s, u"list"_s), set(u"source"_s, u"expression"_s),
                   set(u"regions"_s, QStringList { u"[id]"_s, u""_s, u""_s, u""_s, u"'a' 'b'"_s }) })
            << u"内容之间缺少运算符"_s;
        // A region holding only a blank counts as empty, and at least one region in use must have
        // content.
        QTest::newRow("composed blank") << all(
            { set(u"source"_s, u"expression"_s), set(u"regions"_s, QStringList { u" "_s, u""_s, u""_s, u""_s }) })
                                        << u"组合内容不能为空"_s;
        // The same kind of unclosed quote is accepted here because the label takes its text from
        // the field and the expressions are not parsed.
        QTest::newRow("field mode skips regions")
            << set(u"regions"_s, QStringList { u"'open"_s, u""_s, u""_s, u""_s }) << QString();
        QTest::newRow("field gone") << set(u"field"_s, u"attr:GONE"_s) << u"标注字段已不存在"_s;
        QTest::newRow("id field") << set(u"field"_s, u"id"_s) << QString();
    }

    void validation()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        QVariantMap settings = defaultLabelSettings();
        change(settings);
        const QVariantMap before = settings;
        QCOMPARE(validateLabelSettings(settings, nameKeys), message);
        // Validation must only report. The record has to come out exactly as it went in, without
        // filled-in keys or converted types.
        QCOMPARE(settings, before);
    }

    // With no known fields at all, even the untouched defaults are refused.
    void emptyFieldKeysAlwaysLoseTheField()
    {
        QCOMPARE(validateLabelSettings(defaultLabelSettings(), {}), u"标注字段已不存在"_s);
    }

    void recordFromJsonValidates()
    {
        // What arrives through a command: numbers as doubles or integers,
        // regions as a list of values.
        const QVariantMap settings = QJsonDocument::fromVariant(defaultLabelSettings()).toVariant().toMap();
        // JSON has no separate string list type, so the regions come back as a list of variants.
        // Validation has to accept that form, and normalising has to make it equal to the defaults
        // again.
        QCOMPARE(settings.value(u"regions"_s).typeId(), QMetaType::QVariantList);
        QCOMPARE(validateLabelSettings(settings, nameKeys), QString());
        const QVariantMap normal = normalizeLabelSettings(settings);
        QCOMPARE(normal, normalizeLabelSettings(defaultLabelSettings()));
    }

    void normalisation()
    {
        QVariantMap settings = defaultLabelSettings();
        settings.remove(u"rotation"_s);
        settings.insert(u"extra"_s, u"kept"_s);
        // Normalising is no validation: text that is not a number becomes 0 and not the default
        // size, and nothing is reported. A missing rotation is filled in as 0 in the same way.
        settings.insert(u"size"_s, u"abc"_s);
        settings.insert(u"regions"_s, QVariantList { u"[id]"_s, u"x"_s });
        const QVariantMap normal = normalizeLabelSettings(settings);
        // The default anchor is an integer; all numbers asked about here come out as doubles, so
        // records from different sources compare equal.
        QCOMPARE(normal.value(u"anchor"_s).typeId(), QMetaType::Double);
        QCOMPARE(normal.value(u"anchor"_s).toDouble(), 4.0);
        QCOMPARE(normal.value(u"rotation"_s).typeId(), QMetaType::Double);
        QCOMPARE(normal.value(u"rotation"_s).toDouble(), 0.0);
        QCOMPARE(normal.value(u"size"_s).toDouble(), 0.0);
        // Keys that validation would refuse as unknown pass through normalising untouched.
        QCOMPARE(normal.value(u"extra"_s), QVariant(u"kept"_s));
        QCOMPARE(normal.value(u"regions"_s).typeId(), QMetaType::QStringList);
        QCOMPARE(normal.value(u"regions"_s).toStringList(), QStringList({ u"[id]"_s, u"x"_s }));
        QCOMPARE(normal.value(u"enabled"_s).typeId(), QMetaType::Bool);
        QVariantMap noRegions = defaultLabelSettings();
        noRegions.remove(u"regions"_s);
        QCOMPARE(normalizeLabelSettings(noRegions).value(u"regions"_s).toStringList(), QStringList());
    }

    void schemaDescribesTheRecord()
    {
        const QVariantMap schema = labelSettingsSchema();
        QCOMPARE(QStringList(schema.keys()),
            QStringList({ u"additionalProperties"_s, u"properties"_s, u"required"_s, u"type"_s }));
        QCOMPARE(schema.value(u"additionalProperties"_s), QVariant(false));
        const QStringList required = schema.value(u"required"_s).toStringList();
        QCOMPARE(required.size(), 26);
        QCOMPARE(required.first(), u"anchor"_s);
        QCOMPARE(required.last(), u"underline"_s);
        QStringList sorted = required;
        sorted.sort();
        QCOMPARE(required, sorted);
        const QVariantMap properties = schema.value(u"properties"_s).toMap();
        // The keys of a QVariantMap come sorted, so this comparison also relies on the required
        // list being in alphabetical order, as checked above.
        QCOMPARE(QStringList(properties.keys()), required);
        const QVariantMap anchor = properties.value(u"anchor"_s).toMap();
        QCOMPARE(anchor.value(u"type"_s), QVariant(u"number"_s));
        QCOMPARE(anchor.value(u"default"_s), QVariant(4));
        QCOMPARE(properties.value(u"outline"_s).toMap().value(u"type"_s), QVariant(u"boolean"_s));
        QCOMPARE(properties.value(u"font"_s).toMap().value(u"default"_s), QVariant(u"Microsoft YaHei"_s));
        const QVariantMap regions = properties.value(u"regions"_s).toMap();
        // The regions entry carries no default, unlike the anchor and font entries. Its limits of
        // 32 items and 4000 characters are the same as those in the validation rows.
        QVERIFY(!regions.contains(u"default"_s));
        QCOMPARE(regions.value(u"maxItems"_s), QVariant(32));
        QCOMPARE(regions.value(u"items"_s).toMap().value(u"maxLength"_s), QVariant(4000));
    }

    void slotCounts()
    {
        QCOMPARE(regionSlotCount(u"single"_s), 1);
        QCOMPARE(regionSlotCount(u"two"_s), 2);
        QCOMPARE(regionSlotCount(u"four"_s), 4);
        QCOMPARE(regionSlotCount(u"three"_s), 3);
        // The result for "list" is not its number of entries: a list uses all of them, so its
        // callers cannot rely on this count. Names are case sensitive, and "Single" gets 3 instead
        // of 1.
        QCOMPARE(regionSlotCount(u"list"_s), 3);
        QCOMPARE(regionSlotCount(u"Single"_s), 3);
    }
};

// Settings are plain data without fonts or windows, so an application object without a user
// interface is enough.
QTEST_GUILESS_MAIN(TestLabelSettings)
#include "tst_labelsettings.moc"
