/*
 * Checks the functions that give map features their default names, keep a reserved name field in a
 * layer, fill it from text or from another field, and plan it for a new field list, plus the
 * mapping from edited row keys to positions. Cases with many variants are table driven: a slot
 * ending in _data fills rows, and Qt Test runs the slot of the same name once for each row. The
 * small builders at the top make field maps in the shape the tested functions take, a map or list
 * of definitions keyed by name, label, type and length. No state is kept between slots, so they
 * can run alone and in any order.
 */
#include "common/processconstants.h"
#include "spatial/schema/editedrowindex.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/namefield.h"
#include "spatial/schema/namefieldplan.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::nameSourceFieldKey;
using tessary::reservedNameField;

namespace {

// Decodes the literal as UTF-8, so the Chinese expectations need the compiler to store narrow
// literals in UTF-8.
QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// The label repeats the name, which makes such a field differ from the standard name field, whose
// label is 名称. No templateOrder is set, so a test that needs one inserts it.
QVariantMap stringField(const QString &name, int length)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("label"), name },
        { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), length } };
}

// Leaves the label empty and gives no length, so a length or label found later must have come from
// the tested code.
QVariantMap typedField(const QString &name, const QString &type)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("label"), QString() },
        { QStringLiteral("type"), type } };
}

// The field map of a layer whose name field has `length` and takes its names
// from `source` (none when empty).
QVariantMap layerFields(const QString &source, int length = 65535)
{
    QVariantMap reserved = stringField(reservedNameField, length);
    // Without a source the key is left out altogether, not stored as an empty string.
    if (!source.isEmpty())
        reserved.insert(nameSourceFieldKey, source);
    // The outer map is keyed by field name. The code field is there whatever the source is, so a
    // missing source value in a test means a missing attribute and not a missing field.
    return { { reservedNameField, reserved },
        { QStringLiteral("code"), typedField(QStringLiteral("code"), QStringLiteral("Integer64")) } };
}

} // namespace

class TestNameField : public QObject
{
    Q_OBJECT
private slots:
    // Kinds share words in pairs: 1 and 2 give 点, 3 and 4 give 线. Kind 5 gives 面, and the two
    // values outside that range, 0 and 9, fall back to 对象.
    void featureNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("name");

        QTest::newRow("point") << 1 << qint64(1) << str("点 1");
        QTest::newRow("text") << 2 << qint64(3) << str("点 3");
        QTest::newRow("line") << 3 << qint64(10) << str("线 10");
        QTest::newRow("curve") << 4 << qint64(7) << str("线 7");
        QTest::newRow("polygon") << 5 << qint64(12) << str("面 12");
        QTest::newRow("none") << 0 << qint64(1) << str("对象 1");
        QTest::newRow("unknown kind") << 9 << qint64(2) << str("对象 2");
        // 5000000000 is above 4294967295; cut to 32 bits it would print as 705032704, so the
        // number has to stay 64 bits wide all the way into the text.
        QTest::newRow("beyond 32 bits") << 5 << qint64(5000000000) << str("面 5000000000");
    }

    void featureNames()
    {
        QFETCH(int, kind);
        QFETCH(qint64, number);
        QFETCH(QString, name);
        QCOMPARE(defaultFeatureName(kind, number), name);
    }

    void nameExamples()
    {
        // The example is three names numbered 1 to 3 with the same word and spacing as
        // defaultFeatureName, joined by the Chinese enumeration comma.
        QCOMPARE(defaultNameExample(5), str("面 1、面 2、面 3"));
        QCOMPARE(defaultNameExample(1), str("点 1、点 2、点 3"));
    }

    void definition()
    {
        const QVariantMap definition = nameFieldDefinition();
        // The name is spelled out here instead of using reservedNameField, so changing the
        // constant makes this fail. The lower-case variant used further down also relies on this
        // spelling.
        QCOMPARE(definition.value(QStringLiteral("name")).toString(), QStringLiteral("KVR_NAME"));
        QCOMPARE(definition.value(QStringLiteral("label")).toString(), str("名称"));
        QCOMPARE(definition.value(QStringLiteral("type")).toString(), QStringLiteral("String"));
        QCOMPARE(definition.value(QStringLiteral("length")).toInt(), 65535);
        // Exactly four keys: templateOrder is not part of the bare definition but is added by
        // ensureNameField or by the plan.
        QCOMPARE(definition.size(), 4);
    }

    void withNameFieldKeepsOrPrepends()
    {
        // The reserved field is second and has length 20, so equality shows that a field already
        // present is neither moved to the front nor reset to length 65535.
        const QVariantList present { stringField(QStringLiteral("name"), 10), stringField(reservedNameField, 20) };
        QCOMPARE(withNameField(present), present);

        const QVariantList alone = withNameField({});
        QCOMPARE(alone, QVariantList { nameFieldDefinition() });

        // Only the exact name counts: a differently cased one is another field.
        const QVariantList lower { stringField(QStringLiteral("kvr_name"), 10) };
        const QVariantList prepended = withNameField(lower);
        QCOMPARE(prepended.size(), 2);
        QCOMPARE(prepended.first(), QVariant(nameFieldDefinition()));
        QCOMPARE(prepended.at(1), lower.first());
    }

    void ensureNameFieldAddsOnlyWhatIsMissing()
    {
        QVariantMap fields;
        QVariantMap attributes;
        // The return value tells whether either map was changed; both are edited in place.
        QVERIFY(ensureNameField(fields, attributes));
        QVariantMap expected = nameFieldDefinition();
        // The order -1 puts an added name field ahead of fields numbered from 0, without
        // renumbering them.
        expected.insert(QStringLiteral("templateOrder"), -1);
        QCOMPARE(fields.value(reservedNameField).toMap(), expected);
        // QVariantMap::value() returns an invalid QVariant for an absent key, so contains() is
        // needed to show that a null was really stored.
        QVERIFY(attributes.contains(reservedNameField));
        QVERIFY(isNullFieldValue(attributes.value(reservedNameField)));

        // A layer that has the field with its own order and default keeps both.
        QVariantMap existing = stringField(reservedNameField, 30);
        existing.insert(QStringLiteral("templateOrder"), 0);
        fields = { { reservedNameField, existing } };
        attributes = { { reservedNameField, QStringLiteral("默认") } };
        QVERIFY(!ensureNameField(fields, attributes));
        QCOMPARE(fields.value(reservedNameField).toMap(), existing);
        QCOMPARE(attributes.value(reservedNameField).toString(), str("默认"));

        // The default alone is missing.
        attributes.clear();
        // True again although only the attribute was added. The field map keeps its own length 30
        // and order 0.
        QVERIFY(ensureNameField(fields, attributes));
        QCOMPARE(fields.value(reservedNameField).toMap(), existing);
        QVERIFY(isNullFieldValue(attributes.value(reservedNameField)));
    }

    // A missing name and a stored null both read as the text NULL, and a number is turned into its
    // digits. Only the reserved key counts, not a field that happens to be called name.
    void featureNameTexts_data()
    {
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<QString>("name");

        QTest::newRow("missing") << QVariantMap() << QStringLiteral("NULL");
        QTest::newRow("null") << QVariantMap { { reservedNameField, nullFieldValue() } } << QStringLiteral("NULL");
        QTest::newRow("text") << QVariantMap { { reservedNameField, str("点 1") } } << str("点 1");
        QTest::newRow("number") << QVariantMap { { reservedNameField, qint64(7) } } << QStringLiteral("7");
        QTest::newRow("other field ignored")
            << QVariantMap { { QStringLiteral("name"), QStringLiteral("x") } } << QStringLiteral("NULL");
    }

    void featureNameTexts()
    {
        QFETCH(QVariantMap, attributes);
        QFETCH(QString, name);
        QCOMPARE(featureNameText(attributes), name);
    }

    // Covers the choice between the given text and the source field. The name column is compared
    // only in rows where ok is true, so failing rows leave it invalid.
    void nameSource_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QVariantMap>("attributes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("name");

        const QVariantMap none = layerFields(QString());
        const QVariantMap fromCode = layerFields(QStringLiteral("code"));
        QTest::newRow("generated text") << none << QVariantMap() << str("面 4") << true << QVariant(str("面 4"));
        // The code attribute is present but the layer names no source, so the text wins over the
        // value 5.
        QTest::newRow("text feature's own text")
            << none << QVariantMap { { QStringLiteral("code"), 5 } } << str("标注") << true << QVariant(str("标注"));
        // Four characters against a limit of 3: the text is refused, not shortened.
        QTest::newRow("text longer than the name field")
            << layerFields(QString(), 3) << QVariantMap() << QStringLiteral("abcd") << false << QVariant();
        // With a source set, the given text 面 4 is ignored and the integer 42 is stored as the
        // string 42, since the name field holds text.
        QTest::newRow("copied from the source field")
            << fromCode << QVariantMap { { QStringLiteral("code"), qint64(42) } } << str("面 4") << true
            << QVariant(QStringLiteral("42"));
        // An absent source value does not fall back to the text. The call succeeds and stores a
        // null.
        QTest::newRow("source field missing gives null")
            << fromCode << QVariantMap() << str("面 4") << true << nullFieldValue();
        // The limit applies to the value after conversion: 12345 becomes five characters, over the
        // limit of 2.
        QTest::newRow("source value too long")
            << layerFields(QStringLiteral("code"), 2) << QVariantMap { { QStringLiteral("code"), 12345 } } << QString()
            << false << QVariant();
        QTest::newRow("source value not a scalar")
            << fromCode << QVariantMap { { QStringLiteral("code"), QVariantList {} } } << QString() << false
            << QVariant();
        QTest::newRow("layer without a name field takes the text unchanged")
            << QVariantMap() << QVariantMap() << str("点 1") << true << QVariant(str("点 1"));
    }

    void nameSource()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QVariantMap, attributes);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QVariant, name);

        // applyNameSource edits its map in place, so it works on a copy and the fetched attributes
        // stay as the reference.
        QVariantMap feature = attributes;
        QCOMPARE(applyNameSource(fields, feature, text), ok);
        if (!ok) {
            // A refused name must leave the feature exactly as it was, with no half-applied
            // change.
            QCOMPARE(feature, attributes);
            return;
        }
        QCOMPARE(feature.value(reservedNameField), name);
        // Taking the name out of both maps before comparing shows that the call touched no other
        // attribute.
        feature.remove(reservedNameField);
        QVariantMap others = attributes;
        others.remove(reservedNameField);
        QCOMPARE(feature, others);
    }

    void sourceFieldOfLayer()
    {
        // The result is empty both for a name field without a source and for a layer without a
        // name field, so callers cannot tell these apart by it.
        QCOMPARE(layerNameSourceField(layerFields(QStringLiteral("code"))), QStringLiteral("code"));
        QCOMPARE(layerNameSourceField(layerFields(QString())), QString());
        QCOMPARE(layerNameSourceField(QVariantMap()), QString());
    }

    // Positions count from 1: kept source rows come first, then added rows, whose keys are
    // negative. In the first case 10 - 2 + 2 gives 10 features; row 8 has two removed rows before
    // it and lands at 6, while -1 follows the 8 kept rows at 9 and -2 at 10.
    void editedRows_data()
    {
        QTest::addColumn<qint64>("rowCount");
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<QList<qint64>>("changedKeys");
        QTest::addColumn<qint64>("featureCount");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<QList<qint64>>("positions");

        // Changed source rows (positive keys) are not added rows.
        QTest::newRow("10 rows, 3 and 7 removed, 2 added")
            << qint64(10) << QList<qint64> { 7, 3 } << QList<qint64> { -2, 5, -1 } << qint64(10)
            << QList<qint64> { 1, 4, 8, 10, -1, -2 } << QList<qint64> { 1, 3, 6, 8, 9, 10 };
        QTest::newRow("no edits") << qint64(4) << QList<qint64>() << QList<qint64>() << qint64(4)
                                  << QList<qint64> { 1, 4 } << QList<qint64> { 1, 4 };
        // Added rows are placed by rank, not by value: -3, -9 and -17 take 1, 2 and 3 in spite of
        // the gaps.
        QTest::newRow("only added rows, gaps in their numbers")
            << qint64(0) << QList<qint64>() << QList<qint64> { -17, -3, -9 } << qint64(3)
            << QList<qint64> { -3, -9, -17 } << QList<qint64> { 1, 2, 3 };
        QTest::newRow("every row removed") << qint64(3) << QList<qint64> { 1, 2, 3 } << QList<qint64> { -1 }
                                           << qint64(1) << QList<qint64> { -1 } << QList<qint64> { 1 };
    }

    void editedRows()
    {
        QFETCH(qint64, rowCount);
        QFETCH(QList<qint64>, removed);
        QFETCH(QList<qint64>, changedKeys);
        QFETCH(qint64, featureCount);
        QFETCH(QList<qint64>, rows);
        QFETCH(QList<qint64>, positions);

        // The removed rows pass through a set and the changed keys arrive unsorted, so the index
        // has to do its own ordering.
        const EditedRowIndex index(rowCount, QSet<qint64>(removed.cbegin(), removed.cend()), changedKeys);
        QCOMPARE(index.featureCount(), featureCount);
        QCOMPARE(index.baseCount(), rowCount - removed.size());
        QVERIFY(std::is_sorted(index.removedRows().cbegin(), index.removedRows().cend()));
        // Ascending when read backwards means the added rows are stored from -1 downwards, the
        // order in which they are shown.
        QVERIFY(std::is_sorted(index.addedRows().crbegin(), index.addedRows().crend()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVERIFY2(editedRowPosition(index, rows.at(i)) == positions.at(i),
                qPrintable(QStringLiteral("row %1 at %2").arg(rows.at(i)).arg(editedRowPosition(index, rows.at(i)))));
        }
    }

    void planGeneratedNames()
    {
        // No name field in the input and an empty source name: the plan must add the field and
        // mark names as generated.
        const QVariantList fields { stringField(QStringLiteral("code"), 10) };
        const QVariantMap defaults { { QStringLiteral("code"), QStringLiteral("A1") } };
        NameFieldPlan plan;
        QString error;
        QVERIFY(plan.build(fields, QString(), defaults, error));
        QVERIFY(plan.generatedNames);
        // sourceFields runs parallel to targetFields. The empty first entry stands for the added
        // name field, which has no source column to read.
        QCOMPARE(plan.sourceFields, QStringList({ QString(), QStringLiteral("code") }));
        QCOMPARE(plan.targetFields.size(), 2);
        const QVariantMap reserved = plan.definitions.value(reservedNameField).toMap();
        QCOMPARE(reserved.value(QStringLiteral("templateOrder")).toInt(), 0);
        QCOMPARE(reserved.value(nameSourceFieldKey).toString(), QString());
        QCOMPARE(
            plan.definitions.value(QStringLiteral("code")).toMap().value(QStringLiteral("templateOrder")).toInt(), 1);
        // Generated names differ per feature, so the name field's default is null while code keeps
        // its own.
        QVERIFY(isNullFieldValue(plan.defaults.value(reservedNameField)));
        QCOMPARE(plan.defaults.value(QStringLiteral("code")).toString(), QStringLiteral("A1"));
    }

    void planFromSourceField()
    {
        QVariantMap code = stringField(QStringLiteral("code"), 10);
        // oldName belongs to the input only, and the target field built from it must not carry the
        // key.
        code.insert(QStringLiteral("oldName"), QStringLiteral("code"));
        // A name field of another type is replaced by the standard text field.
        const QVariantList fields { code, typedField(reservedNameField, QStringLiteral("Integer64")) };
        NameFieldPlan plan;
        QString error;
        QVERIFY(
            plan.build(fields, QStringLiteral("code"), { { QStringLiteral("code"), QStringLiteral("A1") } }, error));
        QVERIFY(!plan.generatedNames);
        // Both targets read code: the field itself and the name field that copies it. The name
        // field stays second, where the input had it.
        QCOMPARE(plan.sourceFields, QStringList({ QStringLiteral("code"), QStringLiteral("code") }));
        QVERIFY(!plan.targetFields.first().toMap().contains(QStringLiteral("oldName")));
        const QVariantMap reserved = plan.targetFields.at(1).toMap();
        QCOMPARE(reserved.value(QStringLiteral("type")).toString(), QStringLiteral("String"));
        QCOMPARE(reserved.value(QStringLiteral("length")).toInt(), 65535);
        QCOMPARE(reserved.value(QStringLiteral("label")).toString(), str("名称"));
        QCOMPARE(reserved.value(nameSourceFieldKey).toString(), QStringLiteral("code"));
        // The source field's default A1 also becomes the name's default.
        QCOMPARE(plan.defaults.value(reservedNameField), QVariant(QStringLiteral("A1")));
    }

    void planErrors()
    {
        NameFieldPlan plan;
        QString error;
        QVariantList many;
        // The names f0 to f255 are all different, so the count is the only reason to refuse the
        // list.
        for (int i = 0; i < 256; ++i)
            many.append(stringField(QStringLiteral("f%1").arg(i), 10));
        // 256 fields plus the reserved one put in front.
        QVERIFY(!plan.build(many, QString(), {}, error));
        QCOMPARE(error, QStringLiteral("invalid_layer_field_count"));

        // ABCD fits code, whose length is 10, but not the name field with length 3. The refusal
        // also shows that a name field which is already a String keeps its own length instead of
        // getting 65535.
        const QVariantList fields { stringField(reservedNameField, 3), stringField(QStringLiteral("code"), 10) };
        QVERIFY(
            !plan.build(fields, QStringLiteral("code"), { { QStringLiteral("code"), QStringLiteral("ABCD") } }, error));
        // The error string still held the first failure, so this also proves that build overwrites
        // it.
        QCOMPARE(error, QStringLiteral("invalid_name_field_value"));
    }
};

QTEST_GUILESS_MAIN(TestNameField)
#include "tst_namefield.moc"
