/*
 * Table-driven QtTest checks of how a loosely typed QVariant is turned into the value a field
 * definition allows, and of how such a value is shown as text. Each data function fills rows, and
 * the test function of the same name runs once per row. Rows of the main table hold a definition,
 * an input and either the expected output or a marker meaning that the conversion must fail. Two
 * smaller groups cover the variant that accepts only scalars, and one covers the text form with
 * its NULL spelling. No state is shared between rows, since every run fetches its own values and
 * starts with a fresh output variable.
 */
#include "spatial/schema/fielddefinition.h"

#include <QDate>
#include <QTest>
#include <limits>

using namespace tessary::spatial;

namespace {

// An invalid length leaves the key out altogether, which is a different case from a length of 0:
// without the key the String rows expect a limit of 255, with 0 they expect 65535.
QVariantMap field(const QString &type, const QVariant &length = QVariant())
{
    QVariantMap definition { { QStringLiteral("name"), QStringLiteral("f") }, { QStringLiteral("type"), type } };
    if (length.isValid())
        definition.insert(QStringLiteral("length"), length);
    return definition;
}

// Decodes UTF-8, so rows can hold non-ASCII text. An empty literal gives an empty but non-null
// string, and the rows depend on that: QString() must convert to null, while text("") is refused
// by Integer64 and Boolean.
QVariant text(const char *value)
{
    return QString::fromUtf8(value);
}

// Marks rows whose conversion must fail.
const QVariant refused = QVariant::fromValue(QStringLiteral("<refused>"));

} // namespace

// QtTest finds the private slots through the meta-object and pairs each test with its table by the
// _data suffix, so the two must be renamed together.
class TestFieldDefinition : public QObject
{
    Q_OBJECT
private slots:
    // The type of the expected variant matters as much as its value, because coerce() compares
    // both. That is why integers are written as qint64 and dates as text.
    void coerce_data()
    {
        QTest::addColumn<QVariantMap>("definition");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");

        const QVariantList list { 1, 2 };
        // Only a completely empty definition lets a value through unchanged. A map that has a name
        // but no type refuses it, as the last row of this table shows.
        QTest::newRow("empty definition passes a list") << QVariantMap() << QVariant(list) << QVariant(list);
        QTest::newRow("empty definition passes a date")
            << QVariantMap() << QVariant(QDate(2024, 1, 5)) << QVariant(QDate(2024, 1, 5));

        // Null for every type, also for unknown ones.
        for (const char *type : { "String", "Integer64", "Double", "Date", "Boolean", "Mixed", "string" }) {
            // Three spellings of null are tried per type: a nullptr, an invalid variant and a null
            // QString. "Mixed" and "string" refuse ordinary values further down yet must yield
            // null here, so the null test has to come before the type is looked at.
            QTest::addRow("null, %s", type)
                << field(QString::fromLatin1(type)) << QVariant::fromValue(nullptr) << nullFieldValue();
            QTest::addRow("invalid, %s", type) << field(QString::fromLatin1(type)) << QVariant() << nullFieldValue();
            QTest::addRow("null text, %s", type)
                << field(QString::fromLatin1(type)) << QVariant(QString()) << nullFieldValue();
        }

        QTest::newRow("String length 3: abc") << field(QStringLiteral("String"), 3) << text("abc") << text("abc");
        QTest::newRow("String length 3: abcd") << field(QStringLiteral("String"), 3) << text("abcd") << refused;
        // Length counts UTF-16 units, not bytes: these three characters take nine bytes in UTF-8
        // but three units, so they fit a length of 3.
        QTest::newRow("String length 3: three Chinese characters")
            << field(QStringLiteral("String"), 3) << text("北京市") << text("北京市");
        // One visible character stored as a surrogate pair has size 2, which exceeds the length of
        // 1.
        QTest::newRow("String length 1 refuses an astral character of two UTF-16 units")
            << field(QStringLiteral("String"), 1) << text("\xF0\x9F\x98\x80") << refused;
        QTest::newRow("String length 0 means 65535")
            << field(QStringLiteral("String"), 0) << QVariant(QString(65535, QLatin1Char('x')))
            << QVariant(QString(65535, QLatin1Char('x')));
        QTest::newRow("String length 0: 65536 refused")
            << field(QStringLiteral("String"), 0) << QVariant(QString(65536, QLatin1Char('x'))) << refused;
        // 300 characters are enough to show that an unreadable length does not fall back to the
        // limit of 255 used when the key is absent.
        QTest::newRow("String non-numeric length means 65535")
            << field(QStringLiteral("String"), text("abc")) << QVariant(QString(300, QLatin1Char('x')))
            << QVariant(QString(300, QLatin1Char('x')));
        QTest::newRow("String without length: 255")
            << field(QStringLiteral("String")) << QVariant(QString(255, QLatin1Char('x')))
            << QVariant(QString(255, QLatin1Char('x')));
        QTest::newRow("String without length: 256 refused, never cut")
            << field(QStringLiteral("String")) << QVariant(QString(256, QLatin1Char('x'))) << refused;
        QTest::newRow("String from integer") << field(QStringLiteral("String")) << QVariant(42) << text("42");
        QTest::newRow("String from whole double") << field(QStringLiteral("String")) << QVariant(3.0) << text("3");
        QTest::newRow("String from boolean") << field(QStringLiteral("String")) << QVariant(false) << text("false");
        // The result is empty text and not null; the nullness comparison in coerce() tells the two
        // apart.
        QTest::newRow("String from empty list")
            << field(QStringLiteral("String")) << QVariant(QVariantList()) << text("");
        QTest::newRow("String refuses a list with entries")
            << field(QStringLiteral("String")) << QVariant(QVariantList { 1, 2 }) << refused;
        QTest::newRow("String refuses a map with entries")
            << field(QStringLiteral("String")) << QVariant(QVariantMap { { QStringLiteral("a"), 1 } }) << refused;
        QTest::newRow("String keeps blanks") << field(QStringLiteral("String")) << text(" a ") << text(" a ");

        QTest::newRow("Integer64 text 12")
            << field(QStringLiteral("Integer64")) << text("12") << QVariant::fromValue<qint64>(12);
        QTest::newRow("Integer64 double 12.0")
            << field(QStringLiteral("Integer64")) << QVariant(12.0) << QVariant::fromValue<qint64>(12);
        QTest::newRow("Integer64 negative")
            << field(QStringLiteral("Integer64")) << text("-7") << QVariant::fromValue<qint64>(-7);
        // 9223372036854775807 is 2^63 - 1, the top of qint64, and the next row is one higher.
        // Going through double would lose this, since a double cannot hold the largest value
        // exactly.
        QTest::newRow("Integer64 largest") << field(QStringLiteral("Integer64")) << text("9223372036854775807")
                                           << QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("Integer64 beyond 64 bits")
            << field(QStringLiteral("Integer64")) << text("9223372036854775808") << refused;
        QTest::newRow("Integer64 decimals") << field(QStringLiteral("Integer64")) << text("12.5") << refused;
        QTest::newRow("Integer64 double 12.5") << field(QStringLiteral("Integer64")) << QVariant(12.5) << refused;
        QTest::newRow("Integer64 hexadecimal") << field(QStringLiteral("Integer64")) << text("0x10") << refused;
        QTest::newRow("Integer64 exponent") << field(QStringLiteral("Integer64")) << text("1e3") << refused;
        QTest::newRow("Integer64 empty text") << field(QStringLiteral("Integer64")) << text("") << refused;
        // QVariant itself would convert true to 1, so the refusal needs an explicit check of the
        // input type.
        QTest::newRow("Integer64 boolean") << field(QStringLiteral("Integer64")) << QVariant(true) << refused;

        QTest::newRow("Double 1e3") << field(QStringLiteral("Double")) << text("1e3") << QVariant(1000.0);
        // The precision of 1 must not round the value: 3.14159265 comes back with all its
        // decimals.
        QTest::newRow("Double keeps decimals whatever the precision")
            << QVariantMap { { QStringLiteral("type"), QStringLiteral("Double") }, { QStringLiteral("precision"), 1 } }
            << QVariant(3.14159265) << QVariant(3.14159265);
        QTest::newRow("Double from integer") << field(QStringLiteral("Double")) << QVariant(7) << QVariant(7.0);
        QTest::newRow("Double NaN text") << field(QStringLiteral("Double")) << text("NaN") << refused;
        QTest::newRow("Double inf text") << field(QStringLiteral("Double")) << text("inf") << refused;
        QTest::newRow("Double NaN value")
            << field(QStringLiteral("Double")) << QVariant(std::numeric_limits<double>::quiet_NaN()) << refused;
        // 1e400 lies beyond the largest double, about 1.8e308, and has to fail instead of becoming
        // infinity.
        QTest::newRow("Double overflowing text") << field(QStringLiteral("Double")) << text("1e400") << refused;
        QTest::newRow("Double words") << field(QStringLiteral("Double")) << text("abc") << refused;

        // Words match in any letter case, and 1 and 0 count as true and false. Other numeric
        // spellings such as "2" or "1.0" are refused.
        QTest::newRow("Boolean TRUE") << field(QStringLiteral("Boolean")) << text("TRUE") << QVariant(true);
        QTest::newRow("Boolean True") << field(QStringLiteral("Boolean")) << text("True") << QVariant(true);
        QTest::newRow("Boolean true value") << field(QStringLiteral("Boolean")) << QVariant(true) << QVariant(true);
        QTest::newRow("Boolean 1") << field(QStringLiteral("Boolean")) << text("1") << QVariant(true);
        QTest::newRow("Boolean integer 0") << field(QStringLiteral("Boolean")) << QVariant(0) << QVariant(false);
        QTest::newRow("Boolean text 0") << field(QStringLiteral("Boolean")) << text("0") << QVariant(false);
        QTest::newRow("Boolean FaLsE") << field(QStringLiteral("Boolean")) << text("FaLsE") << QVariant(false);
        QTest::newRow("Boolean yes") << field(QStringLiteral("Boolean")) << text("yes") << refused;
        QTest::newRow("Boolean 2") << field(QStringLiteral("Boolean")) << text("2") << refused;
        QTest::newRow("Boolean empty") << field(QStringLiteral("Boolean")) << text("") << refused;
        QTest::newRow("Boolean 1.0 text") << field(QStringLiteral("Boolean")) << text("1.0") << refused;

        // A date is delivered as yyyy-MM-dd text, even when the input is a QDate.
        QTest::newRow("Date object") << field(QStringLiteral("Date")) << QVariant(QDate(2024, 2, 9))
                                     << text("2024-02-09");
        QTest::newRow("Date leap day") << field(QStringLiteral("Date")) << text("2024-02-29") << text("2024-02-29");
        QTest::newRow("Date 29 February of a common year")
            << field(QStringLiteral("Date")) << text("2023-02-29") << refused;
        // Text must match the ten-character form exactly. Blanks, single digits or a time part are
        // refused, not trimmed or cut.
        QTest::newRow("Date trailing blank") << field(QStringLiteral("Date")) << text("2024-02-29 ") << refused;
        QTest::newRow("Date single digits") << field(QStringLiteral("Date")) << text("2024-2-9") << refused;
        QTest::newRow("Date with time") << field(QStringLiteral("Date")) << text("2024-02-09T10:00:00") << refused;
        // A QDateTime is refused even though it contains a valid date, so the time is not dropped
        // silently.
        QTest::newRow("Date-time object")
            << field(QStringLiteral("Date")) << QVariant(QDateTime(QDate(2024, 2, 9), QTime(10, 0))) << refused;
        QTest::newRow("Date month 13") << field(QStringLiteral("Date")) << text("2024-13-01") << refused;

        QTest::newRow("lower-case type") << field(QStringLiteral("string")) << text("a") << refused;
        QTest::newRow("Mixed refuses values") << field(QStringLiteral("Mixed")) << text("a") << refused;
        QTest::newRow("missing type") << QVariantMap { { QStringLiteral("name"), QStringLiteral("f") } } << text("a")
                                      << refused;
    }

    void coerce()
    {
        QFETCH(QVariantMap, definition);
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);

        // Filling the output beforehand makes it visible if a failed conversion writes to it.
        const QVariant sentinel = QStringLiteral("untouched");
        QVariant out = sentinel;
        const bool ok = coerceFieldValue(value, definition, out);
        // The marker is an ordinary string variant, so no row can use the text "<refused>" as a
        // real expected result.
        if (expected == refused) {
            QVERIFY2(!ok, qPrintable(out.toString()));
            QCOMPARE(out, sentinel);
            return;
        }
        QVERIFY(ok);
        // QVariant equality compares numbers across types, so an int 12 would equal a qint64 12.
        // Comparing the meta types first catches a result of the wrong type.
        QCOMPARE(out.metaType(), expected.metaType());
        QCOMPARE(out, expected);
        // A null QString equals an empty one, so equality alone would not notice null in place of
        // empty text.
        QCOMPARE(isNullFieldValue(out), isNullFieldValue(expected));
    }

    // The second column says only whether the value is accepted; the converted result is not
    // compared for accepted rows.
    void scalarOnly_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");

        QTest::newRow("null") << QVariant::fromValue(nullptr) << true;
        QTest::newRow("invalid") << QVariant() << true;
        QTest::newRow("text") << QVariant(QStringLiteral("a")) << true;
        QTest::newRow("bool") << QVariant(true) << true;
        QTest::newRow("int") << QVariant(int(1)) << true;
        QTest::newRow("uint") << QVariant(uint(1)) << true;
        QTest::newRow("int64") << QVariant(qint64(1)) << true;
        QTest::newRow("uint64") << QVariant(quint64(1)) << true;
        QTest::newRow("double") << QVariant(1.5) << true;
        QTest::newRow("float") << QVariant(1.5f) << true;
        QTest::newRow("date") << QVariant(QDate(2024, 1, 5)) << true;
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 1, 5), QTime(1, 2))) << true;
        // The same empty list converts to empty text through coerceFieldValue(), so this refusal
        // comes from the scalar guard and not from the String type.
        QTest::newRow("empty list") << QVariant(QVariantList()) << false;
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a") }) << false;
        QTest::newRow("map") << QVariant(QVariantMap()) << false;
        QTest::newRow("byte array") << QVariant(QByteArray("a")) << false;
    }

    void scalarOnly()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        const QVariantMap definition = field(QStringLiteral("String"));
        QVariant out = QStringLiteral("untouched");
        QCOMPARE(coerceScalarFieldValue(value, definition, out), ok);
        // This has to run before the unguarded call below, which reuses the same output variable
        // and overwrites it.
        if (!ok)
            QCOMPARE(out, QVariant(QStringLiteral("untouched")));
        // The unguarded conversion turns the non-scalars that have a text form
        // into text.
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QByteArray)
            QVERIFY(coerceFieldValue(value, definition, out));
    }

    // Being a scalar is not enough: "12.5" passes the guard as text but is still no whole number,
    // while an unsigned 5 fits Integer64.
    void scalarStillChecksType()
    {
        QVariant out;
        QVERIFY(!coerceScalarFieldValue(QVariant(QStringLiteral("12.5")), field(QStringLiteral("Integer64")), out));
        QVERIFY(coerceScalarFieldValue(QVariant(quint64(5)), field(QStringLiteral("Integer64")), out));
        QCOMPARE(out, QVariant::fromValue<qint64>(5));
    }

    void nullable_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("null") << QVariant::fromValue(nullptr) << QStringLiteral("NULL");
        QTest::newRow("invalid") << QVariant() << QStringLiteral("NULL");
        QTest::newRow("null text") << QVariant(QString()) << QStringLiteral("NULL");
        // The expected QString() is null, but it compares equal to an empty string, so the row
        // asks for empty output as opposed to "NULL".
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QString();
        QTest::newRow("false") << QVariant(false) << QStringLiteral("false");
        QTest::newRow("integer") << QVariant(qint64(-3)) << QStringLiteral("-3");
        QTest::newRow("whole double") << QVariant(2.0) << QStringLiteral("2");
        // Real text "NULL" and a null value give the same output, so the text form cannot be
        // turned back into the value reliably.
        QTest::newRow("text NULL stays text") << QVariant(QStringLiteral("NULL")) << QStringLiteral("NULL");
    }

    void nullable()
    {
        QFETCH(QVariant, value);
        // This local hides the text() helper inside the function.
        QFETCH(QString, text);
        QCOMPARE(nullableText(value), text);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFieldDefinition)
#include "tst_fielddefinition.moc"
