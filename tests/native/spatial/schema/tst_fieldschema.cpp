/*
 * Pins down the rules for attribute field lists and for the layer definitions that contain them.
 * Small helpers build rows as variant maps; validateLayerFields() is run on rows that must fail
 * and rows that must pass, the schema is checked for the same limits, and error codes are turned
 * into messages. The layer tests go one level up: prepareLayerDefinition() adds the name field
 * when the list has none, so the row numbers in its errors count that field too. Failing calls are
 * expected to leave their output untouched, which sentinel values reveal.
 */
#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/schema/layerdefinition.h"
#include "spatial/schema/namefield.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::nameSourceFieldKey;
using tessary::reservedNameField;

namespace {

// Decodes literals as UTF-8, which the Chinese names and messages need; Latin-1 decoding would
// turn each byte into a character of its own.
QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// extra is merged last, so it can add settings and also replace name or type.
QVariantMap row(const QString &name, const QString &type, const QVariantMap &extra = {})
{
    QVariantMap map { { QStringLiteral("name"), name }, { QStringLiteral("type"), type } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Wraps one setting for use as the extra argument of a row or layer. The keys are plain ASCII, so
// Latin-1 decoding is enough.
QVariantMap kv(const char *key, const QVariant &value)
{
    return { { QString::fromLatin1(key), value } };
}

// Wraps each map in a QVariant, because the validator takes a QVariantList and not a list of maps.
QVariantList rows(std::initializer_list<QVariantMap> maps)
{
    QVariantList list;
    for (const QVariantMap &map : maps)
        list.append(map);
    return list;
}

// Valid rows are named f0 up to f(count - 1), so 256 rows end with f255 and no name repeats.
// Invalid ones are plain text, wrong in every row, which shows whether the count or the rows are
// judged first.
QVariantList manyFields(int count, bool valid)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(valid ? QVariant(row(QStringLiteral("f%1").arg(i), QStringLiteral("String")))
                          : QVariant(QStringLiteral("not a map")));
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot with the suffix _data fills the
// table for the slot of the same name, which then runs once per row. Values must be streamed in
// the order and with the types of the addColumn calls.
class TestFieldSchema : public QObject
{
    Q_OBJECT
private slots:
    // Rows that fail: the code names the first failing row and key.
    void refusedFields_data()
    {
        QTest::addColumn<QVariantList>("fields");
        QTest::addColumn<QStringList>("exempt");
        QTest::addColumn<QString>("error");

        const QString s = QStringLiteral("String");
        // Every row is bad as well, yet the count code is expected: the limit of 256 takes
        // precedence over errors in the rows.
        QTest::newRow("257 invalid rows")
            << manyFields(257, false) << QStringList() << QStringLiteral("invalid_layer_field_count");
        // A row that is no map has no name either, so it is reported under the name key, with the
        // zero-based index 1.
        QTest::newRow("row not a map") << QVariantList { row(QStringLiteral("a"), s), QStringLiteral("b") }
                                       << QStringList() << QStringLiteral("invalid_layer_field:1:name");
        // A Double with precision 2 is valid by itself. The failure comes from templateOrder,
        // which prepared layers carry in their stored fields but which is not accepted as input
        // here.
        QTest::newRow("templateOrder left in a row")
            << rows({ row(QStringLiteral("area"), QStringLiteral("Double"),
                   { { QStringLiteral("precision"), 2 }, { QStringLiteral("templateOrder"), 0 } }) })
            << QStringList() << QStringLiteral("invalid_layer_field:0:templateOrder");
        // oldName belongs to the change list schema, so here it counts as an unknown key even
        // though it equals the name.
        QTest::newRow("oldName left in a row")
            << rows({ row(QStringLiteral("a"), s, kv("oldName", QStringLiteral("a"))) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:oldName");
        QTest::newRow("second row's type")
            << rows({ row(QStringLiteral("a"), s), row(QStringLiteral("b"), str("Text")) }) << QStringList()
            << QStringLiteral("invalid_layer_field:1:type");
        // Types are compared exactly, with neither case folding nor trimming, although names are
        // trimmed before they are checked.
        QTest::newRow("lower-case type") << rows({ row(QStringLiteral("a"), QStringLiteral("string")) })
                                         << QStringList() << QStringLiteral("invalid_layer_field:0:type");
        QTest::newRow("type with blank") << rows({ row(QStringLiteral("a"), QStringLiteral("String ")) })
                                         << QStringList() << QStringLiteral("invalid_layer_field:0:type");
        QTest::newRow("Mixed type") << rows({ row(QStringLiteral("a"), QStringLiteral("Mixed")) }) << QStringList()
                                    << QStringLiteral("invalid_layer_field:0:type");
        // The reserved name is matched after trimming and without regard to case. Only the whole
        // name counts: ID_2 and _id are among the accepted rows.
        for (const char *name : { "ID", "Id", "id", " id " })
            QTest::addRow("name %s", name) << rows({ row(QString::fromLatin1(name), s) }) << QStringList()
                                           << QStringLiteral("invalid_layer_field:0:name");
        // Of two clashing rows the later one is reported, hence index 1.
        QTest::newRow("case-folded duplicate")
            << rows({ row(QStringLiteral("name"), s), row(QStringLiteral("Name"), s) }) << QStringList()
            << QStringLiteral("invalid_layer_field:1:name");
        // Uniqueness is judged on the trimmed names, so both rows count as "code".
        QTest::newRow("duplicate after trimming")
            << rows({ row(QStringLiteral("code"), s), row(QStringLiteral(" code"), s) }) << QStringList()
            << QStringLiteral("invalid_layer_field:1:name");
        // Exemption lifts the rule on the leading character but not the uniqueness check, which
        // still folds 1a and 1A together.
        QTest::newRow("exempt names are still unique")
            << rows({ row(QStringLiteral("1a"), s), row(QStringLiteral("1A"), s) })
            << QStringList { QStringLiteral("1a"), QStringLiteral("1A") }
            << QStringLiteral("invalid_layer_field:1:name");
        // One past the limit; a name of exactly 64 letters is accepted.
        QTest::newRow("65 letters") << rows({ row(QString(65, QLatin1Char('a')), s) }) << QStringList()
                                    << QStringLiteral("invalid_layer_field:0:name");
        // The map is written out because row() can only pass a name as text.
        QTest::newRow("name as number") << rows(
            { QVariantMap { { QStringLiteral("name"), 5 }, { QStringLiteral("type"), s } } })
                                        << QStringList() << QStringLiteral("invalid_layer_field:0:name");
        QTest::newRow("missing name") << rows({ QVariantMap { { QStringLiteral("type"), s } } }) << QStringList()
                                      << QStringLiteral("invalid_layer_field:0:name");
        QTest::newRow("empty name") << rows({ row(QStringLiteral("  "), s) }) << QStringList()
                                    << QStringLiteral("invalid_layer_field:0:name");
        // The same name passes in the accepted rows once it is on the exempt list.
        QTest::newRow("leading digit") << rows({ row(QStringLiteral("2abc"), s) }) << QStringList()
                                       << QStringLiteral("invalid_layer_field:0:name");
        QTest::newRow("hyphen") << rows({ row(QStringLiteral("a-b"), s) }) << QStringList()
                                << QStringLiteral("invalid_layer_field:0:name");
        QTest::newRow("label of 81") << rows(
            { row(QStringLiteral("a"), s, kv("label", QString(81, QLatin1Char('x')))) })
                                     << QStringList() << QStringLiteral("invalid_layer_field:0:label");
        QTest::newRow("label as number") << rows({ row(QStringLiteral("a"), s, kv("label", 3)) }) << QStringList()
                                         << QStringLiteral("invalid_layer_field:0:label");
        // The allowed range is 1 to 65535, so 0 lies just below it.
        QTest::newRow("length 0") << rows({ row(QStringLiteral("a"), s, kv("length", 0)) }) << QStringList()
                                  << QStringLiteral("invalid_layer_field:0:length");
        QTest::newRow("length 70000") << rows({ row(QStringLiteral("a"), s, kv("length", 70000)) }) << QStringList()
                                      << QStringLiteral("invalid_layer_field:0:length");
        // On a String field a length key that is present must hold a usable number, so null and
        // empty text are refused. Leaving the key out is different: the field then gets 255.
        QTest::newRow("length null on String") << rows({ row(QStringLiteral("a"), s, kv("length", QVariant())) })
                                               << QStringList() << QStringLiteral("invalid_layer_field:0:length");
        QTest::newRow("length empty on String") << rows({ row(QStringLiteral("a"), s, kv("length", QString())) })
                                                << QStringList() << QStringLiteral("invalid_layer_field:0:length");
        // A fraction is refused rather than cut down to 2.
        QTest::newRow("length 2.5") << rows({ row(QStringLiteral("a"), s, kv("length", 2.5)) }) << QStringList()
                                    << QStringLiteral("invalid_layer_field:0:length");
        // A real value for a setting the type does not have is an error, whereas an empty or null
        // one is quietly dropped for Integer64.
        QTest::newRow("length on Integer64")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Integer64"), kv("length", 10)) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:length");
        QTest::newRow("precision on Integer64")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Integer64"), kv("precision", 2)) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:precision");
        // Precision runs from 0 to 15, so 16 and the -1 of the next row lie just outside on either
        // side.
        QTest::newRow("precision 16") << rows(
            { row(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", 16)) })
                                      << QStringList() << QStringLiteral("invalid_layer_field:0:precision");
        QTest::newRow("precision -1") << rows(
            { row(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", -1)) })
                                      << QStringList() << QStringLiteral("invalid_layer_field:0:precision");
        QTest::newRow("unit of 17") << rows({ row(QStringLiteral("a"), s, kv("unit", QString(17, QLatin1Char('m')))) })
                                    << QStringList() << QStringLiteral("invalid_layer_field:0:unit");
        // "abc" has three characters against a length of 2. The length itself is valid, so the
        // error falls on defaultValue.
        QTest::newRow("default longer than length")
            << rows({ row(QStringLiteral("a"), s,
                   { { QStringLiteral("length"), 2 }, { QStringLiteral("defaultValue"), QStringLiteral("abc") } }) })
            << QStringList() << QStringLiteral("invalid_layer_field:0:defaultValue");
        QTest::newRow("default as list") << rows(
            { row(QStringLiteral("a"), s, kv("defaultValue", QVariantList { QStringLiteral("x") })) })
                                         << QStringList() << QStringLiteral("invalid_layer_field:0:defaultValue");
        // An empty list is still a list and is not read as "no default", unlike a null variant,
        // which is accepted.
        QTest::newRow("default as empty list")
            << rows({ row(QStringLiteral("a"), s, kv("defaultValue", QVariantList())) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:defaultValue");
        // The same day written with hyphens, 2024-01-05, is accepted.
        QTest::newRow("Date default not ISO") << rows(
            { row(QStringLiteral("a"), QStringLiteral("Date"), kv("defaultValue", QStringLiteral("2024/01/05"))) })
                                              << QStringList() << QStringLiteral("invalid_layer_field:0:defaultValue");
        // The fraction would be lost in an integer field, so the default is refused instead of
        // being rounded.
        QTest::newRow("Integer64 default decimals")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Integer64"), kv("defaultValue", 1.5)) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:defaultValue");
        // Row 0 fails on its length and row 1 on its reserved name. Expecting the length shows
        // that the error of an earlier row wins, even over a bad name further down.
        QTest::newRow("first failure wins")
            << rows({ row(QStringLiteral("a"), s, kv("length", 0)), row(QStringLiteral("id"), s) }) << QStringList()
            << QStringLiteral("invalid_layer_field:0:length");
    }

    void refusedFields()
    {
        QFETCH(QVariantList, fields);
        QFETCH(QStringList, exempt);
        QFETCH(QString, error);

        // Handed in as the output list, so that a failing call which clears or partly fills it is
        // noticed.
        const QVariantList sentinel { QStringLiteral("untouched") };
        QVariantList normalized = sentinel;
        QString actual;
        // The exempt names travel through the table as a QStringList and are turned into the set
        // that the validator takes.
        QVERIFY(!validateLayerFields(fields, normalized, actual, QSet<QString>(exempt.cbegin(), exempt.cend())));
        QCOMPARE(actual, error);
        QCOMPARE(normalized, sentinel);
    }

    // Rows that pass, with the normalised form of the last row.
    void acceptedFields_data()
    {
        QTest::addColumn<QVariantList>("fields");
        QTest::addColumn<QStringList>("exempt");
        QTest::addColumn<QVariantMap>("expected");

        const QString s = QStringLiteral("String");
        const QVariant null = nullFieldValue();
        // Builds an expected row. Name, label, type and defaultValue are always there, even when
        // the input gave no label or default; length, precision and unit come in through extra
        // only where the result should have them.
        const auto normal = [null](const QString &name, const QString &type, const QVariantMap &extra = {}) {
            QVariantMap map { { QStringLiteral("name"), name }, { QStringLiteral("label"), QString() },
                { QStringLiteral("type"), type }, { QStringLiteral("defaultValue"), null } };
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                map.insert(it.key(), it.value());
            return map;
        };

        // A String without a length is given 255, which is why the other String rows expect that
        // key too.
        QTest::newRow("String gets 255") << rows({ row(QStringLiteral("a"), s) }) << QStringList()
                                         << normal(QStringLiteral("a"), s, kv("length", 255));
        QTest::newRow("ID_2") << rows({ row(QStringLiteral("ID_2"), s) }) << QStringList()
                              << normal(QStringLiteral("ID_2"), s, kv("length", 255));
        QTest::newRow("_id") << rows({ row(QStringLiteral("_id"), s) }) << QStringList()
                             << normal(QStringLiteral("_id"), s, kv("length", 255));
        // Blanks around the name and the label are removed, and Chinese characters count as
        // letters, so the name needs no exemption.
        QTest::newRow("Chinese name, trimmed")
            << rows({ row(str(" 名称字段 "), s, kv("label", str(" 注释 "))) }) << QStringList()
            << normal(
                   str("名称字段"), s, { { QStringLiteral("length"), 255 }, { QStringLiteral("label"), str("注释") } });
        QTest::newRow("64 letters") << rows({ row(QString(64, QLatin1Char('a')), s) }) << QStringList()
                                    << normal(QString(64, QLatin1Char('a')), s, kv("length", 255));
        // The exempt list holds the very name used in the row, which lets it start with a digit.
        QTest::newRow("leading digit exempt")
            << rows({ row(QStringLiteral("2abc"), s) }) << QStringList { QStringLiteral("2abc") }
            << normal(QStringLiteral("2abc"), s, kv("length", 255));
        // Numeric text is converted: "20" is stored as the int 20, and a value left as text would
        // fail the metatype check in acceptedFields().
        QTest::newRow("length as text") << rows({ row(QStringLiteral("a"), s, kv("length", QStringLiteral("20"))) })
                                        << QStringList() << normal(QStringLiteral("a"), s, kv("length", 20));
        QTest::newRow("length 65535") << rows({ row(QStringLiteral("a"), s, kv("length", 65535)) }) << QStringList()
                                      << normal(QStringLiteral("a"), s, kv("length", 65535));
        // An empty length on a type that has none means "not set", so the key is expected to
        // disappear from the normalised row.
        QTest::newRow("Integer64 with empty length")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Integer64"), kv("length", QString())) }) << QStringList()
            << normal(QStringLiteral("a"), QStringLiteral("Integer64"));
        // Null and empty text are treated alike here, for precision as well as for length.
        QTest::newRow("Integer64 with null length and precision")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Integer64"),
                   { { QStringLiteral("length"), QVariant() }, { QStringLiteral("precision"), QString() } }) })
            << QStringList() << normal(QStringLiteral("a"), QStringLiteral("Integer64"));
        QTest::newRow("Double precision 2")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", 2)) }) << QStringList()
            << normal(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", 2));
        // The upper bound, given as text, is accepted and stored as the int 15.
        QTest::newRow("Double precision 15 as text")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", QStringLiteral("15"))) })
            << QStringList() << normal(QStringLiteral("a"), QStringLiteral("Double"), kv("precision", 15));
        QTest::newRow("unit trimmed") << rows(
            { row(QStringLiteral("a"), QStringLiteral("Double"), kv("unit", str(" 米 "))) })
                                      << QStringList()
                                      << normal(QStringLiteral("a"), QStringLiteral("Double"), kv("unit", str("米")));
        // A unit that is blank after trimming leaves no key at all, unlike a label, which is kept
        // as an empty string.
        QTest::newRow("empty unit not stored")
            << rows({ row(QStringLiteral("a"), QStringLiteral("Double"), kv("unit", QStringLiteral("  "))) })
            << QStringList() << normal(QStringLiteral("a"), QStringLiteral("Double"));
        // The default stays ISO text; the expected value is a QString and not a QDate.
        QTest::newRow("Date default") << rows(
            { row(QStringLiteral("d"), QStringLiteral("Date"), kv("defaultValue", QStringLiteral("2024-01-05"))) })
                                      << QStringList()
                                      << normal(QStringLiteral("d"), QStringLiteral("Date"),
                                             kv("defaultValue", QStringLiteral("2024-01-05")));
        // The text "7" has to become a 64-bit integer; an int with the same value would fail the
        // metatype check.
        QTest::newRow("Integer64 default from text")
            << rows({ row(QStringLiteral("n"), QStringLiteral("Integer64"), kv("defaultValue", QStringLiteral("7"))) })
            << QStringList()
            << normal(QStringLiteral("n"), QStringLiteral("Integer64"),
                   kv("defaultValue", QVariant::fromValue<qint64>(7)));
        // The text is read without regard to case and stored as a real bool.
        QTest::newRow("Boolean default") << rows(
            { row(QStringLiteral("b"), QStringLiteral("Boolean"), kv("defaultValue", QStringLiteral("TRUE"))) })
                                         << QStringList()
                                         << normal(QStringLiteral("b"), QStringLiteral("Boolean"),
                                                kv("defaultValue", true));
        // An invalid variant gives the same row as leaving the key out: the default is the null
        // field value.
        QTest::newRow("null default") << rows({ row(QStringLiteral("a"), s, kv("defaultValue", QVariant())) })
                                      << QStringList() << normal(QStringLiteral("a"), s, kv("length", 255));
        // Exactly the limit. Names count from f0, so the last row is f255.
        QTest::newRow("256 rows") << manyFields(256, true) << QStringList()
                                  << normal(QStringLiteral("f255"), s, kv("length", 255));
    }

    void acceptedFields()
    {
        QFETCH(QVariantList, fields);
        QFETCH(QStringList, exempt);
        QFETCH(QVariantMap, expected);

        QVariantList normalized;
        QString error;
        QVERIFY2(validateLayerFields(fields, normalized, error, QSet<QString>(exempt.cbegin(), exempt.cend())),
            qPrintable(error));
        // Only the last row is compared in detail, so the size check makes sure that the rows
        // before it were kept.
        QCOMPARE(normalized.size(), fields.size());
        const QVariantMap last = normalized.last().toMap();
        // QVariantMap keeps its keys sorted, so insertion order plays no part. This also finds
        // surplus keys, which the loop over the expected keys would pass by.
        QCOMPARE(last.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // QVariant compares numbers across types, so an int 7 equals a qint64 7. The stored
            // type therefore has to be checked on its own.
            QVERIFY2(last.value(it.key()).metaType() == it.value().metaType(), qPrintable(it.key()));
            // Two nulls also match when isNullFieldValue() accepts both, so the result does not
            // hang on how null variants compare with ==.
            QVERIFY2(last.value(it.key()) == it.value()
                    || (isNullFieldValue(it.value()) && isNullFieldValue(last.value(it.key()))),
                qPrintable(it.key()));
        }
        // Normalised rows pass the check again unchanged.
        QVariantList again;
        // The exempt set is needed again: a name such as 2abc is still in the normalised rows and
        // would be refused without it.
        QVERIFY(validateLayerFields(normalized, again, error, QSet<QString>(exempt.cbegin(), exempt.cend())));
        QCOMPARE(again.size(), normalized.size());
        QCOMPARE(again.last().toMap().keys(), last.keys());
    }

    // The expected limits are those that the row tests pin for the validator, such as 64 for a
    // name and 1 to 65535 for a length. Changing a limit means updating both places.
    void schema()
    {
        const QVariantMap schema = fieldDefinitionsSchema();
        QCOMPARE(schema.value(QStringLiteral("type")).toString(), QStringLiteral("array"));
        QCOMPARE(schema.value(QStringLiteral("maxItems")).toInt(), 256);
        const QVariantMap items = schema.value(QStringLiteral("items")).toMap();
        QCOMPARE(items.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
        QCOMPARE(items.value(QStringLiteral("required")).toList(),
            QVariantList({ QStringLiteral("name"), QStringLiteral("type") }));
        // The schema's counterpart of the refused unknown keys: a row with templateOrder or
        // oldName does not fit it either.
        QCOMPARE(items.value(QStringLiteral("additionalProperties")), QVariant(false));
        const QVariantMap properties = items.value(QStringLiteral("properties")).toMap();
        // The expected names are in alphabetical order because QVariantMap returns its keys
        // sorted; a new property has to be added at its sorted place.
        QCOMPARE(properties.keys(),
            QStringList({ QStringLiteral("defaultValue"), QStringLiteral("label"), QStringLiteral("length"),
                QStringLiteral("name"), QStringLiteral("precision"), QStringLiteral("type"), QStringLiteral("unit") }));
        const auto node = [&properties](const char *key) { return properties.value(QString::fromLatin1(key)).toMap(); };
        QCOMPARE(node("name").value(QStringLiteral("maxLength")).toInt(), 64);
        QCOMPARE(node("label").value(QStringLiteral("maxLength")).toInt(), 80);
        QCOMPARE(node("unit").value(QStringLiteral("maxLength")).toInt(), 16);
        // Compared with the list the code itself provides, so the type names are not repeated
        // here.
        QCOMPARE(node("type").value(QStringLiteral("enum")).toStringList(), fieldTypeNames());
        QCOMPARE(node("length").value(QStringLiteral("type")).toString(), QStringLiteral("integer"));
        QCOMPARE(node("length").value(QStringLiteral("minimum")).toInt(), 1);
        QCOMPARE(node("length").value(QStringLiteral("maximum")).toInt(), 65535);
        QCOMPARE(node("precision").value(QStringLiteral("minimum")).toInt(), 0);
        QCOMPARE(node("precision").value(QStringLiteral("maximum")).toInt(), 15);
        // This compares lists, so the order of the type names matters as well.
        QCOMPARE(node("defaultValue").value(QStringLiteral("type")).toStringList(),
            QStringList({ QStringLiteral("string"), QStringLiteral("number"), QStringLiteral("boolean"),
                QStringLiteral("null") }));

        // The change list is expected to have one property more than the plain list, namely
        // oldName. The last check makes sure that the plain schema does not offer it too.
        const QVariantMap change = fieldChangeListSchema();
        const QVariantMap changeProperties
            = change.value(QStringLiteral("items")).toMap().value(QStringLiteral("properties")).toMap();
        QCOMPARE(changeProperties.value(QStringLiteral("oldName")).toMap().value(QStringLiteral("type")).toString(),
            QStringLiteral("string"));
        QCOMPARE(changeProperties.size(), properties.size() + 1);
        QVERIFY(!properties.contains(QStringLiteral("oldName")));
    }

    void messages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        // Codes count rows from 0 and messages from 1, so index 0 is shown to the user as row 1.
        QTest::newRow("label of row 0") << QStringLiteral("invalid_layer_field:0:label")
                                        << str("第 1 行：字段注释最多 80 字");
        QTest::newRow("name of row 2") << QStringLiteral("invalid_layer_field:2:name")
                                       << str("第 3 行：属性名须唯一，以文字或下划线开头，仅含文字、数字、下划线；ID "
                                              "为系统保留名称（最多 64 字）");
        // A key without a text of its own gets the general message about unsupported settings. The
        // next row shows the same for a code that ends after the index.
        QTest::newRow("unknown key of row 4")
            << QStringLiteral("invalid_layer_field:4:oldName") << str("第 5 行：字段包含不支持的设置");
        QTest::newRow("missing key") << QStringLiteral("invalid_layer_field:3") << str("第 4 行：字段包含不支持的设置");
        // The index "x" is no number; the message then speaks of row 1, as for index 0, and still
        // uses the text for the type key.
        QTest::newRow("unreadable row") << QStringLiteral("invalid_layer_field:x:type")
                                        << str("第 1 行：请选择有效字段类型");
        QTest::newRow("defaultValue") << QStringLiteral("invalid_layer_field:0:defaultValue")
                                      << str("第 1 行：默认值不符合字段类型或长度要求");
        // This code begins like the row errors but carries no index, so it must be told apart from
        // them and its message names no row.
        QTest::newRow("field count") << QStringLiteral("invalid_layer_field_count")
                                     << str("每个图层最多 256 个属性字段");
        // A plain invalid_layer is also the beginning of the field codes above, so matching by
        // prefix alone would mix them up.
        QTest::newRow("invalid layer") << QStringLiteral("invalid_layer")
                                       << str("请填写图层名称（最多 60 字，不含换行等控制字符）并选择点、线或面");
        QTest::newRow("name field type") << QStringLiteral("name_field_requires_string")
                                         << str("名称字段 KVR_NAME 须为文本类型");
        QTest::newRow("wrong thread") << QStringLiteral("wrong_thread") << str("请在文档所属线程执行操作");
        // A code without a text is handed back unchanged, including the part after the colon.
        QTest::newRow("unknown code") << QStringLiteral("something_else:detail")
                                      << QStringLiteral("something_else:detail");
    }

    void messages()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(layerErrorMessage(code), message);
    }

    void layerDefinitionErrors_data()
    {
        QTest::addColumn<QVariantMap>("definition");
        QTest::addColumn<QString>("error");

        // Starts from a valid line layer and lets extra add or replace keys, so a row is wrong
        // only in what it passes.
        const auto layer = [](const QVariantMap &extra) {
            QVariantMap map { { QStringLiteral("name"), str("道路") },
                { QStringLiteral("type"), QStringLiteral("line") } };
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                map.insert(it.key(), it.value());
            return map;
        };
        // The name is judged after trimming, so blanks alone count as empty.
        QTest::newRow("empty name") << layer(kv("name", QStringLiteral("   "))) << QStringLiteral("invalid_layer");
        // One character more than the 60 that the message for invalid_layer allows.
        QTest::newRow("61 characters") << layer(kv("name", QString(61, QChar(0x8DEF))))
                                       << QStringLiteral("invalid_layer");
        // text and curve are not accepted as layer kinds, and "Line" further down fails only
        // because of its capital letter.
        QTest::newRow("text kind") << layer(kv("type", QStringLiteral("text"))) << QStringLiteral("invalid_layer");
        QTest::newRow("curve kind") << layer(kv("type", QStringLiteral("curve"))) << QStringLiteral("invalid_layer");
        QTest::newRow("unknown kind") << layer(kv("type", QStringLiteral("Line"))) << QStringLiteral("invalid_layer");
        // id is the only row given, at index 0. The name field is put in front before the rows are
        // checked, so the error speaks of index 1.
        QTest::newRow("field error, counted after the name field")
            << layer(kv("fieldDefinitions", rows({ row(QStringLiteral("id"), QStringLiteral("String")) })))
            << QStringLiteral("invalid_layer_field:1:name");
        // A name that differs only in case is not taken for the name field. The real one is still
        // put in front, and the given row then clashes with it.
        QTest::newRow("name field clash in another case")
            << layer(kv("fieldDefinitions", rows({ row(QStringLiteral("kvr_name"), QStringLiteral("String")) })))
            << QStringLiteral("invalid_layer_field:1:name");
        // 256 rows are allowed by themselves, but the added name field makes 257.
        QTest::newRow("256 fields plus the name field")
            << layer(kv("fieldDefinitions", manyFields(256, true))) << QStringLiteral("invalid_layer_field_count");
        // The layer is a line while the symbol is meant for polygons.
        QTest::newRow("symbol of another geometry")
            << layer(kv("symbol", QVariantMap { { QStringLiteral("geometry"), QStringLiteral("polygon") } }))
            << QStringLiteral("incompatible_symbol_geometry");
        // The geometry fits this time, so the symbol gets as far as the normaliser, which refuses
        // the key "bad".
        QTest::newRow("symbol refused by the normaliser") << layer(kv("symbol",
            QVariantMap { { QStringLiteral("geometry"), QStringLiteral("line") }, { QStringLiteral("bad"), true } }))
                                                          << QStringLiteral("invalid_symbol");
        // No field list is given, and the default fields contain no "code" to take the name from.
        QTest::newRow("name source not a field")
            << layer(kv("nameField", QStringLiteral("code"))) << QStringLiteral("name_source_field_not_found");
        // The list brings its own name field and the source field exists, so the only thing wrong
        // is the Integer64 type of the name field.
        QTest::newRow("name field of another type")
            << layer({ { QStringLiteral("fieldDefinitions"),
                           rows({ row(reservedNameField, QStringLiteral("Integer64")),
                               row(QStringLiteral("code"), QStringLiteral("String")) }) },
                   { QStringLiteral("nameField"), QStringLiteral("code") } })
            << QStringLiteral("name_field_requires_string");
        // "abc" fits the 255 characters that code gets by default, but not the 2 of the name field
        // that has to take the value over.
        QTest::newRow("source default too long for the name field")
            << layer({ { QStringLiteral("fieldDefinitions"),
                           rows({ row(reservedNameField, QStringLiteral("String"), kv("length", 2)),
                               row(QStringLiteral("code"), QStringLiteral("String"),
                                   kv("defaultValue", QStringLiteral("abc"))) }) },
                   { QStringLiteral("nameField"), QStringLiteral("code") } })
            << QStringLiteral("invalid_name_field_value");
    }

    void layerDefinitionErrors()
    {
        QFETCH(QVariantMap, definition);
        QFETCH(QString, error);

        // Stands in for the style library's check: refuses maps with "bad".
        const LayerDefinition::SymbolNormalizer normalizer
            = [](const QVariantMap &symbol, QVariantMap &out, QString &symbolError) {
                  if (symbol.contains(QStringLiteral("bad"))) {
                      // The text set here is expected to come back as the error of
                      // prepareLayerDefinition().
                      symbolError = QStringLiteral("invalid_symbol");
                      return false;
                  }
                  out = symbol;
                  return true;
              };
        LayerDefinition layer;
        // Preset and compared after the call, so a layer that was partly filled in before a later
        // step failed would be noticed.
        layer.name = QStringLiteral("untouched");
        QString actual;
        QVERIFY(!prepareLayerDefinition(definition, layer, actual, normalizer));
        QCOMPARE(actual, error);
        QCOMPARE(layer.name, QStringLiteral("untouched"));
        QVERIFY(layer.fields.isEmpty());
    }

    void layerFieldLists_data()
    {
        QTest::addColumn<QVariantMap>("definition");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("nameLength");

        // The blanks around the name are there to be trimmed; layerFieldLists() expects the bare
        // name for every row.
        const QVariantMap base { { QStringLiteral("name"), str(" 道路 ") },
            { QStringLiteral("type"), QStringLiteral("line") } };
        // Without the key a default list applies, whose name field has length 255. Once the key is
        // present, even with an empty list, the added name field has length 65535.
        QTest::newRow("no field list: default fields") << base << QStringList { reservedNameField } << 255;
        QVariantMap empty = base;
        empty.insert(QStringLiteral("fieldDefinitions"), QVariantList());
        QTest::newRow("empty field list") << empty << QStringList { reservedNameField } << 65535;
        QVariantMap notList = base;
        notList.insert(QStringLiteral("fieldDefinitions"), 5);
        // The number 5 is handled like an empty list and not like an absent key, hence 65535
        // rather than 255.
        QTest::newRow("field list not a list") << notList << QStringList { reservedNameField } << 65535;
        QVariantMap code = base;
        code.insert(
            QStringLiteral("fieldDefinitions"), rows({ row(QStringLiteral("code"), QStringLiteral("String")) }));
        QTest::newRow("one field after the name field")
            << code << QStringList { reservedNameField, QStringLiteral("code") } << 65535;
        QVariantMap own = base;
        own.insert(QStringLiteral("fieldDefinitions"),
            rows({ row(QStringLiteral("code"), QStringLiteral("String")),
                row(reservedNameField, QStringLiteral("String"), kv("length", 40)) }));
        // Nothing is put in front when the list has its own name field: it stays second and keeps
        // its length of 40.
        QTest::newRow("name field kept where the list puts it")
            << own << QStringList { QStringLiteral("code"), reservedNameField } << 40;
    }

    void layerFieldLists()
    {
        QFETCH(QVariantMap, definition);
        QFETCH(QStringList, order);
        QFETCH(int, nameLength);

        LayerDefinition layer;
        QString error;
        // The normaliser argument is left out, since none of these definitions has a symbol.
        QVERIFY2(prepareLayerDefinition(definition, layer, error), qPrintable(error));
        QCOMPARE(layer.name, str("道路"));
        QCOMPARE(layer.geometryType, 3);
        QVERIFY(!layer.hasStyle);
        QCOMPARE(layer.fields.size(), order.size());
        // layer.fields is keyed by name and so does not keep the order of the list. templateOrder
        // records it instead, counting from 0.
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QVariantMap field = layer.fields.value(order.at(i)).toMap();
            QCOMPARE(field.value(QStringLiteral("templateOrder")).toInt(), int(i));
            // Asked first so that the null check below judges a stored value, not the invalid
            // variant that value() returns for an absent key.
            QVERIFY(layer.attributes.contains(order.at(i)));
            QVERIFY(isNullFieldValue(layer.attributes.value(order.at(i))));
        }
        QCOMPARE(layer.fields.value(reservedNameField).toMap().value(QStringLiteral("length")).toInt(), nameLength);
        // No definition in the table sets nameField, so no source may be recorded.
        QVERIFY(layerNameSourceField(layer.fields).isEmpty());
    }

    void layerWithSymbolAndNameSource()
    {
        // Combines own fields, a symbol and a name source in one definition. The list has no name
        // field, so the expected order is the name field at 0, code at 1 and kind at 2.
        const QVariantMap definition {
            { QStringLiteral("name"), str("井盖") },
            { QStringLiteral("type"), QStringLiteral("pin-red") },
            { QStringLiteral("fieldDefinitions"),
                rows({ row(QStringLiteral("code"), QStringLiteral("Integer64"), kv("defaultValue", 7)),
                    row(QStringLiteral("kind"), QStringLiteral("String"), kv("defaultValue", str("雨水"))) }) },
            { QStringLiteral("symbol"), QVariantMap { { QStringLiteral("geometry"), QStringLiteral("point") } } },
            { QStringLiteral("nameField"), QStringLiteral("code") },
        };
        int normalizerCalls = 0;
        const LayerDefinition::SymbolNormalizer normalizer
            = [&normalizerCalls](const QVariantMap &symbol, QVariantMap &out, QString &) {
                  ++normalizerCalls;
                  out = symbol;
                  // The added size tells the two maps apart: finding it in layer.style proves that
                  // the layer keeps the normaliser's output and not the symbol from the
                  // definition.
                  out.insert(QStringLiteral("size"), 12);
                  return true;
              };
        LayerDefinition layer;
        QString error;
        QVERIFY2(prepareLayerDefinition(definition, layer, error, normalizer), qPrintable(error));
        QCOMPARE(normalizerCalls, 1);
        // A marker tool name reads as the point kind.
        QCOMPARE(layer.geometryType, 1);
        QVERIFY(layer.hasStyle);
        QCOMPARE(layer.style.value(QStringLiteral("size")).toInt(), 12);
        QCOMPARE(layerNameSourceField(layer.fields), QStringLiteral("code"));
        // The name of the source is stored inside the definition of the name field itself, so it
        // is read there directly as well as through the helper.
        QCOMPARE(
            layer.fields.value(reservedNameField).toMap().value(nameSourceFieldKey).toString(), QStringLiteral("code"));
        // The integer default 7 reaches the name field as the text 7.
        QCOMPARE(layer.attributes.value(reservedNameField), QVariant(QStringLiteral("7")));
        // The source field keeps its integer; only the copy in the name field is text.
        QCOMPARE(layer.attributes.value(QStringLiteral("code")), QVariant::fromValue<qint64>(7));
        // A field with a default starts with that value, where the fields without one in
        // layerFieldLists() start as null.
        QCOMPARE(layer.attributes.value(QStringLiteral("kind")), QVariant(str("雨水")));
        QCOMPARE(layer.fields.value(QStringLiteral("kind")).toMap().value(QStringLiteral("templateOrder")).toInt(), 2);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include that follows is needed
// because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestFieldSchema)
#include "tst_fieldschema.moc"
