/*
 * Checks the settings of a random value generator and draws attribute values from them. The
 * settings are checked once, a seed is taken for the engine, and then values are drawn one at a
 * time for a field. Integers, booleans, text and dates go through one uniform integer routine,
 * while doubles are built directly from the engine's bits. The engine is the only state carried
 * between draws, so a repeatable result needs the same seed, settings and order of calls.
 */
#include "spatial/core/variantkinds.h"
#include "spatial/attributes/randomattributevalue.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>
#include <cmath>

namespace tessary::spatial {

namespace {

// The descriptor's type wins over the kind of the current value. An empty answer means the type is
// not known, and the caller then accepts any supported generator.
QString fieldTypeOf(const QVariantMap &descriptor, const QVariant &current)
{
    const QString type = descriptor.value(QStringLiteral("type")).toString();
    if (!type.isEmpty() || !current.isValid() || current.isNull())
        return type;
    // Values of other kinds give no type: nothing random is made for them.
    const QString named = attributeTypeName(current);
    return named == QLatin1String("Mixed") ? QString() : named;
}

// An empty answer marks an unknown kind, which the draw refuses first. That is why the code after
// its last branch can take the kind to be "date".
QString requiredFieldType(const QString &kind)
{
    if (kind == QLatin1String("integer"))
        return QStringLiteral("Integer64");
    if (kind == QLatin1String("double"))
        return QStringLiteral("Double");
    if (kind == QLatin1String("boolean"))
        return QStringLiteral("Boolean");
    if (kind == QLatin1String("string"))
        return QStringLiteral("String");
    if (kind == QLatin1String("date"))
        return QStringLiteral("Date");
    return {};
}

// A bound read as a 64-bit integer; a double that is not finite (or does not
// fit) is refused rather than read as whatever the conversion makes of it.
qint64 integerBound(const QVariant &value, bool &ok)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        // The lower bound, -2^63, is included and the upper, 2^63, is not, since the largest
        // 64-bit integer is 2^63 - 1 and casting a double beyond it is undefined.
        ok = std::isfinite(number) && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18;
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return ok ? qint64(number) : 0;
    }
    return value.toLongLong(&ok);
}

} // namespace

QString checkRandomGenerator(const QVariantMap &generator)
{
    static const QStringList keys { QStringLiteral("type"), QStringLiteral("min"), QStringLiteral("max"),
        QStringLiteral("decimals"), QStringLiteral("length"), QStringLiteral("prefix"), QStringLiteral("from"),
        QStringLiteral("to"), QStringLiteral("seed") };
    for (auto it = generator.cbegin(); it != generator.cend(); ++it) {
        if (!keys.contains(it.key())) {
            // The key is the caller's text: an error never echoes more than
            // 64 characters of it.
            const QString key = it.key();
            return QStringLiteral("invalid_random_generator:")
                + (key.size() > 64 ? key.left(64) + QChar(0x2026) : key);
        }
    }
    if (!generator.contains(QStringLiteral("type")))
        return QStringLiteral("invalid_random_generator:type_required");
    if (generator.contains(QStringLiteral("seed")) && generator.value(QStringLiteral("seed")).toLongLong() < 0)
        return QStringLiteral("invalid_random_generator:seed");
    if (generator.contains(QStringLiteral("decimals"))) {
        // A scale of 10^16 and more loses the value itself, and a negative
        // count rounds to tens; both are refused instead.
        bool ok = false;
        const QVariant decimals = generator.value(QStringLiteral("decimals"));
        const double number = decimals.toDouble(&ok);
        // 2.0 passes as a whole number, while 2.5, -1 and 16 are refused.
        if (!ok || !std::isfinite(number) || number != std::floor(number) || number < 0 || number > 15)
            return QStringLiteral("invalid_random_generator:decimals");
    }
    return {};
}

quint64 randomGeneratorSeed(const QVariantMap &generator)
{
    if (generator.contains(QStringLiteral("seed")))
        return generator.value(QStringLiteral("seed")).toULongLong();
    // Each call without a "seed" gives another number, so a run that is to be one sequence takes
    // its seed once.
    return QRandomGenerator::system()->generate64();
}

qint64 uniformInteger(std::mt19937_64 &engine, qint64 lo, qint64 hi, int bits)
{
    // Counts the values in the range, both ends included: 0 to 61 gives 62. Unsigned arithmetic
    // keeps a wide range from overflowing; the full 64-bit range wraps to 0, and then any engine
    // output will do. Needs lo <= hi.
    quint64 d = quint64(hi) - quint64(lo) + 1;
    if (bits == 32)
        d = quint32(d);
    if (d == 0)
        return qint64(quint64(lo) + engine());
    // The high half of the product is the result and the low half tells whether it is biased. With
    // lo 0 and d 62, an output of 2^62 gives 15.5 * 2^64, so the answer is 15.
    unsigned __int128 m = static_cast<unsigned __int128>(engine()) * d;
    quint64 l = quint64(m);
    if (l < d) {
        // This is 2^64 modulo d, 16 for a d of 62. Drawing again while the low half is below it
        // leaves each result equally likely. The division is reached only when the low half is
        // below d. A redraw uses up another engine output, so the number consumed can vary.
        const quint64 t = (0 - d) % d;
        while (l < t) {
            m = static_cast<unsigned __int128>(engine()) * d;
            l = quint64(m);
        }
    }
    return qint64(quint64(lo) + quint64(m >> 64));
}

bool randomAttributeValue(const QVariantMap &generator, const QVariantMap &descriptor, const QVariant &current,
    std::mt19937_64 &engine, QVariant &value, QString &error)
{
    const QString kind = generator.value(QStringLiteral("type")).toString().trimmed().toLower();
    const QString fieldType = fieldTypeOf(descriptor, current);
    const QString required = requiredFieldType(kind);
    if (required.isEmpty() || (!fieldType.isEmpty() && fieldType != required && fieldType != QLatin1String("Mixed"))) {
        error = QStringLiteral("random_type_mismatch");
        return false;
    }

    if (kind == QLatin1String("integer")) {
        bool okMin = true, okMax = true;
        const qint64 min
            = generator.contains(QStringLiteral("min")) ? integerBound(generator.value(QStringLiteral("min")), okMin) : -1000000;
        const qint64 max
            = generator.contains(QStringLiteral("max")) ? integerBound(generator.value(QStringLiteral("max")), okMax) : 1000000;
        // A missing bound takes its default before this check, so a "min" of 2000000 without a
        // "max" is refused.
        if (!okMin || !okMax || max < min) {
            error = QStringLiteral("invalid_random_range");
            return false;
        }
        value = uniformInteger(engine, min, max, 64);
        return true;
    }
    if (kind == QLatin1String("double")) {
        bool okMin = true, okMax = true;
        const double min
            = generator.contains(QStringLiteral("min")) ? generator.value(QStringLiteral("min")).toDouble(&okMin) : 0.0;
        const double max
            = generator.contains(QStringLiteral("max")) ? generator.value(QStringLiteral("max")).toDouble(&okMax) : 1.0;
        if (!okMin || !okMax || !std::isfinite(min) || !std::isfinite(max) || min > max) {
            error = QStringLiteral("invalid_random_range");
            return false;
        }
        // The top 53 bits times 2^-53 give a number from 0 up to, but not including, 1. Standard
        // library distributions may differ between implementations; this arithmetic does not
        // depend on them.
        const double u = double(engine() >> 11) * 0x1.0p-53;
        double drawn = u * (max - min) + min;
        if (generator.contains(QStringLiteral("decimals"))) {
            const int p = generator.value(QStringLiteral("decimals")).toInt();
            const double scale = std::pow(10.0, p);
            // With 2 decimals, 3.14159 becomes 314.159, then 314, then 3.14.
            drawn = std::round(drawn * scale) / scale;
        }
        value = drawn;
        return true;
    }
    if (kind == QLatin1String("boolean")) {
        value = uniformInteger(engine, 0, 1, 32) != 0;
        return true;
    }
    if (kind == QLatin1String("string")) {
        static const QString alphabet
            = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const QString prefix = generator.value(QStringLiteral("prefix")).toString();
        const int fieldLength = descriptor.value(QStringLiteral("length")).toInt();
        // Without a "length" setting the random part has 12 characters, or the field's length when
        // that is 1 to 11.
        const int defaultLength = fieldLength >= 1 && fieldLength <= 11 ? fieldLength : 12;
        const int length = generator.contains(QStringLiteral("length"))
            ? generator.value(QStringLiteral("length")).toInt()
            : defaultLength;
        // The prefix counts towards the 200: 5 characters of prefix leave room for 195 random
        // ones. A "length" that is no number reads as 0 and is refused here.
        if (length < 1 || length > 200 || prefix.size() + length > 200) {
            error = QStringLiteral("invalid_random_length");
            return false;
        }
        QString text = prefix;
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at(uniformInteger(engine, 0, 61, 32)));
        value = text;
        return true;
    }
    // "date"
    const QDate from = QDate::fromString(
        generator.value(QStringLiteral("from"), QStringLiteral("2000-01-01")).toString(), Qt::ISODate);
    // Without "to" the range ends today, so its width, and with it the dates a seed gives, depends
    // on the day of the run.
    const QDate to = generator.contains(QStringLiteral("to"))
        ? QDate::fromString(generator.value(QStringLiteral("to")).toString(), Qt::ISODate)
        : QDate::currentDate();
    if (!from.isValid() || !to.isValid() || from > to) {
        error = QStringLiteral("invalid_random_date_range");
        return false;
    }
    // Both ends can be drawn: 2024-01-01 to 2024-01-31 is 30 days apart, so the offset runs from 0
    // to 30. The value is ISO text, not a QDate.
    value = from.addDays(uniformInteger(engine, 0, from.daysTo(to), 32)).toString(Qt::ISODate);
    return true;
}

} // namespace tessary::spatial
