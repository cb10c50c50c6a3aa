// The display text of attribute values in the tables and previews: numbers
// in plain decimal notation with all their digits, the exponent form only at
// the far ends of the scale, and every other value as its own text.

#include "spatial/core/variantkinds.h"

#include <QDate>
#include <QTest>
#include <limits>

using namespace tessary::spatial;

class DisplayTextTest : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("ten thousandth") << 0.0001 << u"0.0001"_qs;
        QTest::newRow("millionth") << 0.000001 << u"0.000001"_qs;
        QTest::newRow("negative millionth") << -0.000001 << u"-0.000001"_qs;
        QTest::newRow("1.5e-7") << 1.5e-7 << u"0.00000015"_qs;
        QTest::newRow("1e-15, the smallest plain") << 1e-15 << u"0.000000000000001"_qs;
        QTest::newRow("17 digits below 1e-14") << 1.2345678901234567e-14 << u"0.000000000000012345678901234567"_qs;
        QTest::newRow("below 1e-15") << 1e-16 << u"1e-16"_qs;
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << u"5e-324"_qs;
        QTest::newRow("decimals of a large number") << 123456789.123 << u"123456789.123"_qs;
        QTest::newRow("0.1 + 0.2, shortest round trip") << 0.1 + 0.2 << u"0.30000000000000004"_qs;
        QTest::newRow("whole double") << 3.0 << u"3"_qs;
        QTest::newRow("projected easting") << 39500000.25 << u"39500000.25"_qs;
        QTest::newRow("1e20, the largest power plain") << 1e20 << u"100000000000000000000"_qs;
        QTest::newRow("large whole number, shortest digits then zeros")
            << 1.23456789012e20 << u"123456789012000000000"_qs;
        QTest::newRow("negative large whole number") << -9.87654321e18 << u"-9876543210000000000"_qs;
        QTest::newRow("2^60, its shortest digits then zeros") << 1152921504606846976.0 << u"1152921504606847000"_qs;
        QTest::newRow("1e21") << 1e21 << u"1e+21"_qs;
        QTest::newRow("1e300") << 1e300 << u"1e+300"_qs;
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << u"1.7976931348623157e+308"_qs;
        QTest::newRow("zero") << 0.0 << u"0"_qs;
        QTest::newRow("negative zero") << -0.0 << u"0"_qs;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << u"nan"_qs;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"inf"_qs;
        QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << u"-inf"_qs;
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(plainNumberText(value), text);
        QCOMPARE(attributeDisplayText(value), text);
        // Every finite text reads back as the same number.
        if (std::isfinite(value)) {
            bool ok = false;
            QCOMPARE(text.toDouble(&ok), value);
            QVERIFY(ok);
        }
    }

    // Integers keep every digit (not through a double), floats their own
    // shortest digits, and the other kinds of value their own text.
    void otherValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("64-bit integer beyond 2^53") << QVariant(qint64(9007199254740993)) << u"9007199254740993"_qs;
        QTest::newRow("negative int") << QVariant(-42) << u"-42"_qs;
        QTest::newRow("float") << QVariant(0.1f) << u"0.1"_qs;
        QTest::newRow("small float") << QVariant(1e-6f) << u"0.000001"_qs;
        QTest::newRow("boolean") << QVariant(true) << u"true"_qs;
        QTest::newRow("text that reads as a number") << QVariant(u"1e-04"_qs) << u"1e-04"_qs;
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << u"2024-02-29"_qs;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << QString();
        QTest::newRow("invalid") << QVariant() << QString();
    }
    void otherValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(attributeDisplayText(value), text);
    }
};

QTEST_GUILESS_MAIN(DisplayTextTest)
#include "tst_displaytext.moc"
