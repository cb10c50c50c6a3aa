// The random generators against independent references: the engine against
// the published MT19937-64 sequence, the bounded draw against a plain 128-bit
// evaluation of the multiply-and-reject rule, and the generator map checks
// (codes in the order they are checked).

#include "spatial/attributes/randomattributevalue.h"

#include <QDate>
#include <QTest>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

// The bounded draw as the rule states it, written separately from the code
// under test: n = hi - lo + 1 modulo 2^bits, whole range when n is 0, else
// reject while the low half of n * x is below (2^64 - n) mod n.
qint64 referenceUniform(std::mt19937_64 &engine, qint64 lo, qint64 hi, int bits)
{
    using u128 = unsigned __int128;
    // The subtraction is done unsigned, where wrapping is defined. For -1000000 to 1000000 it
    // gives 2000001, and for the whole 64-bit range it wraps to 0.
    quint64 n = quint64(hi) - quint64(lo) + 1;
    if (bits == 32)
        n &= 0xffffffffULL;
    // With n at 0 every 64-bit value is allowed, so a raw draw is added to lo. Going on would
    // divide by zero in the next step.
    if (n == 0)
        return qint64(quint64(lo) + engine());
    // 2^64 does not fit in 64 bits, so the subtraction is done in 128. For n = 62 the threshold is
    // 16, for n = 2 it is 0 and nothing is rejected.
    const quint64 threshold = quint64((u128(1) << 64) - n) % n;
    for (;;) {
        // The upper half of the product lies between 0 and n - 1 and is the result; the lower half
        // only decides whether the draw is kept. Rejecting the low values leaves every result
        // equally likely.
        const u128 m = u128(engine()) * n;
        if (quint64(m) >= threshold)
            return qint64(quint64(lo) + quint64(m >> 64));
    }
}

} // namespace

// Engines are always seeded with fixed numbers, so each expected value can be replayed and a
// failure repeats on the next run.
class RandomAttributeValueTest : public QObject
{
    Q_OBJECT

private slots:
    void engineIsTheStandardSequence()
    {
        // The 10000th output of the default seed is fixed by the C++ standard.
        std::mt19937_64 engine(5489u);
        // Skips 9999 outputs so that the next call gives the 10000th.
        engine.discard(9999);
        QCOMPARE(quint64(engine()), quint64(9981545732273789042ULL));
    }

    // bits is the width in which the size of the range is counted; the reference masks n to 32
    // bits when it is 32.
    void uniformIntegerMatchesTheReference_data()
    {
        QTest::addColumn<qint64>("lo");
        QTest::addColumn<qint64>("hi");
        QTest::addColumn<int>("bits");
        // A range of two values has a threshold of 0, so this row covers the path on which no draw
        // is rejected.
        QTest::newRow("boolean") << qint64(0) << qint64(1) << 32;
        QTest::newRow("alphabet") << qint64(0) << qint64(61) << 32;
        QTest::newRow("default integers") << qint64(-1000000) << qint64(1000000) << 64;
        // Here n wraps to 0, which is the only row to take the branch that returns a raw draw.
        QTest::newRow("whole 64-bit range") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max()
                                            << 64;
        // Above half the range: about every second draw is rejected.
        QTest::newRow("rejecting range") << qint64(0) << qint64(0x8000000000000001LL) << 64;
        QTest::newRow("days") << qint64(0) << qint64(9861) << 32;
    }

    void uniformIntegerMatchesTheReference()
    {
        QFETCH(qint64, lo);
        QFETCH(qint64, hi);
        QFETCH(int, bits);
        // Both engines start from the same seed and are drawn from in step, so one draw too many
        // or too few on either side shifts all later values.
        std::mt19937_64 tested(42);
        std::mt19937_64 reference(42);
        for (int i = 0; i < 5000; ++i) {
            const qint64 value = uniformInteger(tested, lo, hi, bits);
            QCOMPARE(value, referenceUniform(reference, lo, hi, bits));
            // The bounds can only be checked where they are in order as signed numbers; the
            // rejecting range has a negative hi and is left to the comparison with the reference.
            if (lo <= hi)
                QVERIFY(value >= lo && value <= hi);
        }
        // Both consumed the same number of draws.
        QCOMPARE(tested(), reference());
    }

    // The error column is empty for a generator that passes. Where an input has two faults, the
    // expected code shows which check comes first.
    void generatorChecks_data()
    {
        QTest::addColumn<QVariantMap>("generator");
        QTest::addColumn<QString>("error");
        const QVariantMap integer { { QStringLiteral("type"), QStringLiteral("integer") } };
        // The map is taken by value, so the shared integer map stays as it is and each row differs
        // from it in one key only.
        auto with = [](QVariantMap map, const char *key, const QVariant &value) {
            map.insert(QLatin1String(key), value);
            return map;
        };
        QTest::newRow("valid") << integer << QString();
        // Keys are matched with their case, so "Seed" is unknown. The map has no type either, yet
        // the key is reported, which fixes the order of the two checks.
        QTest::newRow("unknown key before the type check")
            << QVariantMap { { QStringLiteral("Seed"), 1 } } << QStringLiteral("invalid_random_generator:Seed");
        // min is a known key, so the key check passes and the missing type is what remains to be
        // reported.
        QTest::newRow("no type") << QVariantMap { { QStringLiteral("min"), 1 } }
                                 << QStringLiteral("invalid_random_generator:type_required");
        QTest::newRow("negative seed") << with(integer, "seed", -1) << QStringLiteral("invalid_random_generator:seed");
        QTest::newRow("decimals 15") << with(integer, "decimals", 15) << QString();
        // Together with the row before, this marks the limit: 15 decimals pass and 16 do not.
        QTest::newRow("decimals 16") << with(integer, "decimals", 16) << QStringLiteral("invalid_random_generator:decimals");
        QTest::newRow("negative decimals") << with(integer, "decimals", -1)
                                           << QStringLiteral("invalid_random_generator:decimals");
        // A fraction is refused and not cut to 1.
        QTest::newRow("fractional decimals") << with(integer, "decimals", 1.5)
                                             << QStringLiteral("invalid_random_generator:decimals");
    }

    void generatorChecks()
    {
        QFETCH(QVariantMap, generator);
        QFETCH(QString, error);
        QCOMPARE(checkRandomGenerator(generator), error);
    }

    // These faults appear only once a value is asked for, because they depend on the field, on the
    // current value or on how the bounds relate to each other.
    void valueErrors_data()
    {
        QTest::addColumn<QVariantMap>("generator");
        QTest::addColumn<QVariantMap>("field");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QString>("error");
        const QVariantMap none;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Builds a generator of the given type, with further keys as pairs; without them the
        // generator falls back on its own defaults.
        auto gen = [](const char *type, std::initializer_list<std::pair<const char *, QVariant>> extra = {}) {
            QVariantMap map { { QStringLiteral("type"), QLatin1String(type) } };
            for (const auto &[key, value] : extra)
                map.insert(QLatin1String(key), value);
            return map;
        };
        const QVariantMap stringField { { QStringLiteral("type"), QStringLiteral("String") } };
        QTest::newRow("integer into a text field") << gen("integer") << stringField << QVariant() << u"random_type_mismatch"_qs;
        // Both the field type and the bounds are wrong, and the mismatch must win, so the type is
        // checked before the range.
        QTest::newRow("mismatch before bad bounds")
            << gen("integer", { { "min", 6 }, { "max", 5 } }) << stringField << QVariant() << u"random_type_mismatch"_qs;
        QTest::newRow("unknown type") << gen("colour") << none << QVariant() << u"random_type_mismatch"_qs;
        // The field gives no type in this row, so the text held as the current value is what rules
        // the date out.
        QTest::newRow("date where the value is text")
            << gen("date") << none << QVariant(u"abc"_qs) << u"random_type_mismatch"_qs;
        QTest::newRow("integer min above max")
            << gen("integer", { { "min", 6 }, { "max", 5 } }) << none << QVariant() << u"invalid_random_range"_qs;
        // NaN compares false with everything, so a test for min > max would let it through; it
        // needs a check of its own.
        QTest::newRow("integer bound NaN")
            << gen("integer", { { "min", nan } }) << none << QVariant() << u"invalid_random_range"_qs;
        QTest::newRow("integer bound infinite")
            << gen("integer", { { "max", inf } }) << none << QVariant() << u"invalid_random_range"_qs;
        QTest::newRow("double bound NaN")
            << gen("double", { { "max", nan } }) << none << QVariant() << u"invalid_random_range"_qs;
        // A bound that is no number is refused and not read as 0.
        QTest::newRow("double bound text")
            << gen("double", { { "min", u"x"_qs } }) << none << QVariant() << u"invalid_random_range"_qs;
        // The prefix of 120 and the 81 random characters make 201 together, so neither part alone
        // shows what is refused.
        QTest::newRow("string too long with prefix")
            << gen("string", { { "prefix", QString(120, u'p') }, { "length", 81 } }) << none << QVariant()
            << u"invalid_random_length"_qs;
        QTest::newRow("string length 0") << gen("string", { { "length", 0 } }) << none << QVariant()
                                         << u"invalid_random_length"_qs;
        // The bounds are one day apart in the wrong order. Equal dates are allowed, as the last
        // case of valuesFollowTheDraws shows.
        QTest::newRow("date from after to")
            << gen("date", { { "from", u"2020-01-02"_qs }, { "to", u"2020-01-01"_qs } }) << none << QVariant()
            << u"invalid_random_date_range"_qs;
        QTest::newRow("date not ISO") << gen("date", { { "from", u"01/02/2020"_qs } }) << none << QVariant()
                                      << u"invalid_random_date_range"_qs;
    }

    void valueErrors()
    {
        QFETCH(QVariantMap, generator);
        QFETCH(QVariantMap, field);
        QFETCH(QVariant, current);
        QFETCH(QString, error);
        std::mt19937_64 engine(1);
        // A marker that no generator in the table produces. A failed call must leave it in place,
        // so a caller can keep its old value without a copy.
        QVariant value = u"untouched"_qs;
        QString actual;
        QVERIFY(!randomAttributeValue(generator, field, current, engine, value, actual));
        QCOMPARE(actual, error);
        QCOMPARE(value, QVariant(u"untouched"_qs));
    }

    // Each block replays the draws on a second engine with the same seed, or uses bounds that
    // leave one possible result.
    void valuesFollowTheDraws()
    {
        const QVariantMap none;
        QString error;
        QVariant value;
        // Double: one draw, u * (max - min) + min, rounded half away from zero.
        {
            std::mt19937_64 engine(7), reference(7);
            // The type is written with spaces around it and a capital letter and is still
            // recognised, so it is trimmed and compared without regard to case.
            QVERIFY(randomAttributeValue({ { u"type"_qs, u" Double "_qs }, { u"min"_qs, -3.0 }, { u"max"_qs, 5.0 },
                                             { u"decimals"_qs, 2 } },
                none, {}, engine, value, error));
            // The upper 53 bits of the draw, as many as a double holds exactly, are scaled by
            // 2^-53, which gives a u from 0 up to but not including 1.
            const double u = double(reference() >> 11) * 0x1.0p-53;
            // 8.0 is the width from -3 to 5, and the factor 100 stands for two decimals. A u of
            // 0.5 would give 1.0.
            QCOMPARE(value.toDouble(), std::round((u * 8.0 - 3.0) * 100.0) / 100.0);
            // Equal next outputs prove that exactly one draw was used.
            QCOMPARE(engine(), reference());
        }
        // String: the field's short length by default, one draw a character.
        {
            std::mt19937_64 engine(9), reference(9);
            QVERIFY(randomAttributeValue({ { u"type"_qs, u"string"_qs }, { u"prefix"_qs, u"P-"_qs } },
                { { u"type"_qs, u"String"_qs }, { u"length"_qs, 8 } }, {}, engine, value, error));
            const QString alphabet = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_qs;
            QString expected = u"P-"_qs;
            // The prefix takes no draws; each of the eight characters after it is an index from 0
            // to 61 into the 62 characters of the alphabet.
            for (int i = 0; i < 8; ++i)
                expected.append(alphabet.at(referenceUniform(reference, 0, 61, 32)));
            QCOMPARE(value.toString(), expected);
        }
        // A long field takes 12 characters.
        {
            std::mt19937_64 engine(9);
            QVERIFY(randomAttributeValue({ { u"type"_qs, u"string"_qs } },
                { { u"type"_qs, u"String"_qs }, { u"length"_qs, 255 } }, {}, engine, value, error));
            // The 255 of the field is not used as the length, unlike the 8 in the block above.
            QCOMPARE(value.toString().size(), 12);
        }
        // Equal bounds give that value.
        {
            std::mt19937_64 engine(3);
            QVERIFY(randomAttributeValue(
                { { u"type"_qs, u"integer"_qs }, { u"min"_qs, 5 }, { u"max"_qs, 5 } }, none, {}, engine, value, error));
            QCOMPARE(value.toLongLong(), 5);
            // Goes on with the same engine, as the result does not depend on its state. The leap
            // day must be accepted as a bound and come back as ISO text.
            QVERIFY(randomAttributeValue({ { u"type"_qs, u"date"_qs }, { u"from"_qs, u"2024-02-29"_qs },
                                             { u"to"_qs, u"2024-02-29"_qs } },
                none, {}, engine, value, error));
            QCOMPARE(value.toString(), u"2024-02-29"_qs);
        }
    }
};

// No window or display is needed here either, so the tests run with a core application.
QTEST_GUILESS_MAIN(RandomAttributeValueTest)
#include "tst_randomattributevalue.moc"
