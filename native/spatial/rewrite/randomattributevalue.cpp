/*
 * Draws one random attribute value at a time for a bulk write, using an engine the caller owns and
 * advances. randomAttributeValue first settles which field type the generator kind needs and
 * compares it with the descriptor's type or, failing that, with the record's current value. It
 * then runs the branch of that kind, which checks its own settings before drawing. A failed call
 * therefore leaves the engine and the output value untouched and sets only the error code.
 */
#include "spatial/core/variantkinds.h"
#include "spatial/rewrite/randomattributevalue_p.h"

#include <QDate>
#include <cmath>

namespace tessary::spatial {

namespace {

// The descriptor's type wins, and the current value is asked only when the descriptor names none.
// An empty answer means the type is unknown, which randomAttributeValue accepts for each kind it
// supports.
QString fieldTypeOf(const QVariantMap &descriptor, const QVariant &current)
{
    const QString type = descriptor.value(QStringLiteral("type")).toString();
    if (!type.isEmpty() || !current.isValid() || current.isNull())
        return type;
    // Values of other kinds give no type: nothing random is made for them.
    const QString named = attributeTypeName(current);
    return named == QLatin1String("Mixed") ? QString() : named;
}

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
    // An unknown kind gives an empty name, which the caller reports as a type mismatch.
    return {};
}

} // namespace

qint64 uniformInteger(std::mt19937_64 &engine, qint64 lo, qint64 hi, int bits)
{
    // Unsigned arithmetic keeps the subtraction defined when the signed difference would overflow.
    // The full 64-bit range wraps to 0, handled below because the modulo further down cannot take
    // a zero width.
    quint64 d = quint64(hi) - quint64(lo) + 1;
    if (bits == 32)
        d = quint32(d);
    if (d == 0)
        return qint64(quint64(lo) + engine());
    unsigned __int128 m = static_cast<unsigned __int128>(engine()) * d;
    quint64 l = quint64(m);
    // The high half of the product is the result and the low half decides rejection. For a width
    // of 62, t is 2^64 mod 62 = 16, so low halves below 16 are redrawn and each result stays
    // equally likely. The division runs only when the low half is below the width.
    if (l < d) {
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
        // A missing bound takes its default, but one that is present and does not parse is an
        // error. A min of 2000000 without a max also fails, since the default max is 1000000.
        const qint64 min = generator.contains(QStringLiteral("min"))
            ? generator.value(QStringLiteral("min")).toLongLong(&okMin)
            : -1000000;
        const qint64 max = generator.contains(QStringLiteral("max"))
            ? generator.value(QStringLiteral("max")).toLongLong(&okMax)
            : 1000000;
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
        // The top 53 bits fit a double exactly, so u is a multiple of 2^-53 in [0, 1).
        const double u = double(engine() >> 11) * 0x1.0p-53;
        double drawn = u * (max - min) + min;
        if (generator.contains(QStringLiteral("decimals"))) {
            const int p = generator.value(QStringLiteral("decimals")).toInt();
            // std::pow need not be exact on each platform, so the two-decimal case uses a
            // constant. With it 0.12678 becomes 12.678, then 13, then 0.13.
            const double scale = p == 2 ? 100.0 : std::pow(10.0, p);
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
        // A field 1 to 11 wide shortens the default of 12; an absent or larger width leaves it at
        // 12.
        const int defaultLength = fieldLength >= 1 && fieldLength <= 11 ? fieldLength : 12;
        const int length = generator.contains(QStringLiteral("length"))
            ? generator.value(QStringLiteral("length")).toInt()
            : defaultLength;
        // The length counts random characters only, and the prefix comes on top: a prefix of 150
        // allows at most 50.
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
    // Without an end date the range runs to today, so one seed can give other dates on a later
    // day.
    const QDate to = generator.contains(QStringLiteral("to"))
        ? QDate::fromString(generator.value(QStringLiteral("to")).toString(), Qt::ISODate)
        : QDate::currentDate();
    if (!from.isValid() || !to.isValid() || from > to) {
        error = QStringLiteral("invalid_random_date_range");
        return false;
    }
    // Both ends can be drawn, and the result is ISO text, not a QDate.
    value = from.addDays(uniformInteger(engine, 0, from.daysTo(to), 32)).toString(Qt::ISODate);
    return true;
}

} // namespace tessary::spatial
