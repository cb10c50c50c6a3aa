/*
 * Exercises migrateFeatureAttributes(), which turns the attributes of one feature into those of a
 * new field list. Helpers build the migration, whose target fields are matched by position with
 * source names, and two data-driven tests feed it fixed features: one covers plain conversion and
 * per-field modes, the other runs that rewrite just the reserved name field. Both expect success
 * exactly when the row's error text is empty, and compare the output map only then.
 */
#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldmigration.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::reservedNameField;

namespace {

// An omitted defaultValue arrives as an invalid QVariant, and the key is then left out altogether
// instead of being stored as null.
QVariantMap definition(const QString &name, const QString &type, const QVariant &defaultValue = {})
{
    QVariantMap field { { QStringLiteral("name"), name }, { QStringLiteral("type"), type } };
    if (type == QLatin1String("String"))
        field.insert(QStringLiteral("length"), 255);
    if (defaultValue.isValid())
        field.insert(QStringLiteral("defaultValue"), defaultValue);
    return field;
}

// The two lists run in parallel: sourceFields[i] names the attribute that feeds fields[i], and an
// empty string means the field has no source. definitions indexes the same fields by name, so a
// repeated name keeps a single entry there.
AttributeFieldMigration plan(const QVariantList &fields, const QStringList &sourceFields)
{
    AttributeFieldMigration migration;
    migration.fields = fields;
    migration.sourceFields = sourceFields;
    for (const QVariant &field : fields)
        migration.definitions.insert(field.toMap().value(QStringLiteral("name")).toString(), field);
    return migration;
}

} // namespace

// Lets the struct travel through QVariant, which QTest data columns rely on. The macro has to
// stand at global scope, after the complete type.
Q_DECLARE_METATYPE(AttributeFieldMigration)

class TestFieldMigration : public QObject
{
    Q_OBJECT
private slots:
    void fieldList_data()
    {
        QTest::addColumn<AttributeFieldMigration>("migration");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QString>("error");

        const QVariantMap code = definition(QStringLiteral("code"), QStringLiteral("Integer64"), qint64(9));
        const QVariantMap label = definition(QStringLiteral("label"), QStringLiteral("String"), QStringLiteral("d"));
        QTest::newRow("empty plan") << AttributeFieldMigration() << QVariantMap() << QString();
        QTest::newRow("rename converts, new field is null, others dropped")
            << plan({ code, label }, { QStringLiteral("text"), QString() })
            << QVariantMap { { QStringLiteral("code"), qint64(42) }, { QStringLiteral("label"), nullFieldValue() } }
            << QString();
        QTest::newRow("missing source value is null")
            << plan({ code }, { QStringLiteral("nothing") })
            << QVariantMap { { QStringLiteral("code"), nullFieldValue() } } << QString();
        // label takes "42" without trouble, so the suffix 1 points at code, the second field,
        // whose source holds "abc".
        QTest::newRow("text that is no number")
            << plan({ label, code }, { QStringLiteral("text"), QStringLiteral("word") }) << QVariantMap()
            << QStringLiteral("field_conversion_failed:1");

        // code and label are repeated only to fill four slots; the last two are replaced by c2 and
        // l2 below, while definitions still holds just code and label.
        AttributeFieldMigration modes = plan({ code, label, code, label },
            { QStringLiteral("nothing"), QStringLiteral("word"), QStringLiteral("text"), QStringLiteral("text") });
        modes.fields[2] = definition(QStringLiteral("c2"), QStringLiteral("Integer64"));
        modes.fields[3] = definition(QStringLiteral("l2"), QStringLiteral("String"));
        modes.usesModes = true;
        // Three modes serve four fields. code falls back to its default 9 because "nothing" is
        // absent, label takes "d" although its source has a value, c2 becomes null although "text"
        // holds 42, and l2, which has no mode, is filled from "text" like a source field.
        modes.modes = QStringList { QStringLiteral("source"), QStringLiteral("default"), QStringLiteral("null") };
        QTest::newRow("template modes") << modes
                                        << QVariantMap { { QStringLiteral("code"), qint64(9) },
                                               { QStringLiteral("label"), QStringLiteral("d") },
                                               { QStringLiteral("c2"), nullFieldValue() },
                                               { QStringLiteral("l2"), QStringLiteral("42") } }
                                        << QString();
    }

    void fieldList()
    {
        QFETCH(AttributeFieldMigration, migration);
        QFETCH(QVariantMap, expected);
        QFETCH(QString, error);
        const QVariantMap feature { { QStringLiteral("text"), QStringLiteral("42") },
            { QStringLiteral("word"), QStringLiteral("abc") } };
        // The stale key proves that a successful call replaces the map rather than adding to it.
        QVariantMap out { { QStringLiteral("stale"), 1 } };
        QString actualError;
        QCOMPARE(migrateFeatureAttributes(feature, migration, out, actualError, 1), error.isEmpty());
        QCOMPARE(actualError, error);
        if (error.isEmpty())
            QCOMPARE(out, expected);
    }

    void names_data()
    {
        QTest::addColumn<bool>("generate");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("withNameField");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("error");

        // The number in the name is the last argument of the call, 3.
        QTest::newRow("generated polygon name")
            << true << QString() << true << QVariant(QStringLiteral("面 3")) << QString();
        QTest::newRow("from a number field")
            << false << QStringLiteral("pop") << true << QVariant(QStringLiteral("1200")) << QString();
        // An empty name source value names the feature "NULL" instead of
        // failing the whole layer.
        QTest::newRow("null source value gives a null name")
            << false << QStringLiteral("empty") << true << nullFieldValue() << QString();
        QTest::newRow("missing source value gives a null name")
            << false << QStringLiteral("absent") << true << nullFieldValue() << QString();
        // The suffix is the position in the field list, not the feature number 3: the name field
        // is second, hence 1.
        QTest::newRow("a list does not convert")
            << false << QStringLiteral("tags") << true << QVariant() << QStringLiteral("field_conversion_failed:1");
        // With no name field among the two listed, the position falls one past the end, hence 2.
        QTest::newRow("no name field in the list")
            << false << QStringLiteral("tags") << false << QVariant() << QStringLiteral("field_conversion_failed:2");
    }

    void names()
    {
        QFETCH(bool, generate);
        QFETCH(QString, source);
        QFETCH(bool, withNameField);
        QFETCH(QVariant, expected);
        QFETCH(QString, error);
        const QVariantMap name = definition(reservedNameField, QStringLiteral("String"));
        AttributeFieldMigration migration
            = plan({ definition(QStringLiteral("pop"), QStringLiteral("Integer64")),
                       withNameField ? name : definition(QStringLiteral("x"), QStringLiteral("String")) },
                { QStringLiteral("pop"), withNameField ? reservedNameField : QStringLiteral("x") });
        migration.definitions.insert(reservedNameField, name);
        migration.generateNames = generate;
        migration.nameSourceField = source;
        migration.geometryType = 5;
        const QVariantMap feature { { QStringLiteral("pop"), qint64(1200) },
            { QStringLiteral("empty"), nullFieldValue() }, { QStringLiteral("tags"), QVariantList { 1, 2 } },
            { reservedNameField, QStringLiteral("old") } };
        QVariantMap out;
        QString actualError;
        QCOMPARE(migrateFeatureAttributes(feature, migration, out, actualError, 3), error.isEmpty());
        QCOMPARE(actualError, error);
        if (error.isEmpty()) {
            // Only the name changes.
            QVariantMap expectedMap = feature;
            // Unlike in fieldList(), attributes outside the field list, here empty and tags, are
            // expected to stay.
            expectedMap.insert(reservedNameField, expected);
            QCOMPARE(out, expectedMap);
        }
    }
};

QTEST_GUILESS_MAIN(TestFieldMigration)
#include "tst_fieldmigration.moc"
