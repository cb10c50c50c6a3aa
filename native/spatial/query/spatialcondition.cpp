#include "spatial/query/spatialcondition.h"

#include "spatial/query/conditionparser_p.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <exception>
#include <optional>

namespace tessary::spatial {

namespace {

using Node = SpatialCondition::Node;

// Three-valued logic result.
enum class Truth { False, True, Null };

bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isDouble(const QVariant &value)
{
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Text is read as a number only in the strict C-locale decimal form (an
// optional sign, no white space, no "nan", "inf" or hexadecimal), the same
// form number literals have.
const QRegularExpression &integerText()
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    return pattern;
}

const QRegularExpression &doubleText()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    return pattern;
}

// The text a QString variant holds, without a copy.
const QString &textOf(const QVariant &value)
{
    return *static_cast<const QString *>(value.constData());
}

std::optional<qint64> toInteger(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::LongLong)
        return *static_cast<const qint64 *>(value.constData());
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isInteger(value)) {
        if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong) {
            const quint64 u = value.toULongLong();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        return value.toLongLong();
    }
    if (isText(value)) {
        const QString &text = textOf(value);
        if (!integerText().match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::optional<double> toDouble(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isInteger(value) || isDouble(value))
        return value.toDouble();
    if (isText(value)) {
        const QString &text = textOf(value);
        if (!doubleText().match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

QString shortestDouble(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString valueText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isDouble(value))
        return shortestDouble(value.toDouble());
    return value.toString();
}

// Three-way comparison of two non-null values; nullopt when they cannot be
// compared.
std::optional<int> compareValues(const QVariant &a, const QVariant &b)
{
    if (isText(a) && isText(b)) {
        const int r = QString::compare(textOf(a), textOf(b), Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (!isDouble(a) && !isDouble(b)) {
        const auto x = toInteger(a);
        const auto y = toInteger(b);
        if (x && y)
            return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    const auto x = toDouble(a);
    const auto y = toDouble(b);
    if (x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    return std::nullopt;
}

// Anchored, case-sensitive LIKE over code points: % any run (line breaks
// included), _ exactly one code point, everything else itself.
bool likeMatches(const QString &text, const QString &pattern)
{
    const QList<uint> s = text.toUcs4();
    const QList<uint> p = pattern.toUcs4();
    qsizetype si = 0, pi = 0;
    qsizetype starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p.at(pi) == u'%') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p.at(pi) == u'_' || p.at(pi) == s.at(si))) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p.at(pi) == u'%')
        ++pi;
    return pi == p.size();
}

class Evaluator
{
public:
    explicit Evaluator(const SpatialCondition::ValueGetter &valueOf)
        : m_valueOf(valueOf)
    {
    }

    QVariant value(const Node &node) const
    {
        if (node.kind == QLatin1String("field"))
            return m_valueOf ? m_valueOf(node.name) : QVariant();
        if (node.kind == QLatin1String("value"))
            return node.value;
        switch (truth(node)) {
        case Truth::True:
            return true;
        case Truth::False:
            return false;
        case Truth::Null:
            break;
        }
        return {};
    }

    Truth truth(const Node &node) const
    {
        const QString &kind = node.kind;
        if (kind == QLatin1String("AND") || kind == QLatin1String("OR")) {
            // Both sides are evaluated, as the value getter may count calls.
            const Truth a = operand(node.left);
            const Truth b = operand(node.right);
            if (kind == QLatin1String("AND")) {
                if (a == Truth::False || b == Truth::False)
                    return Truth::False;
                return (a == Truth::Null || b == Truth::Null) ? Truth::Null : Truth::True;
            }
            if (a == Truth::True || b == Truth::True)
                return Truth::True;
            return (a == Truth::Null || b == Truth::Null) ? Truth::Null : Truth::False;
        }
        if (kind == QLatin1String("NOT")) {
            const Truth a = operand(node.left);
            return a == Truth::Null ? Truth::Null : (a == Truth::True ? Truth::False : Truth::True);
        }
        if (kind == QLatin1String("IS NULL") || kind == QLatin1String("IS NOT NULL")) {
            const bool null = !node.left || isNullValue(value(*node.left));
            return (null == (kind == QLatin1String("IS NULL"))) ? Truth::True : Truth::False;
        }
        if (kind == QLatin1String("value") || kind == QLatin1String("field")) {
            const QVariant v = value(node);
            if (v.metaType().id() == QMetaType::Bool)
                return v.toBool() ? Truth::True : Truth::False;
            return Truth::Null;
        }
        if (!node.left || !node.right)
            return Truth::Null;
        const QVariant a = value(*node.left);
        const QVariant b = value(*node.right);
        if (isNullValue(a) || isNullValue(b))
            return Truth::Null;
        if (kind == QLatin1String("LIKE"))
            return likeMatches(valueText(a), valueText(b)) ? Truth::True : Truth::False;
        const auto r = compareValues(a, b);
        if (!r)
            return Truth::Null;
        bool result = false;
        if (kind == QLatin1String("="))
            result = *r == 0;
        else if (kind == QLatin1String("<>"))
            result = *r != 0;
        else if (kind == QLatin1String(">"))
            result = *r > 0;
        else if (kind == QLatin1String(">="))
            result = *r >= 0;
        else if (kind == QLatin1String("<"))
            result = *r < 0;
        else if (kind == QLatin1String("<="))
            result = *r <= 0;
        else
            return Truth::Null;
        return result ? Truth::True : Truth::False;
    }

private:
    Truth operand(const std::shared_ptr<const Node> &node) const { return node ? truth(*node) : Truth::Null; }

    const SpatialCondition::ValueGetter &m_valueOf;
};

} // namespace

bool SpatialCondition::matches(const ValueGetter &valueOf) const
{
    if (!error.isEmpty())
        return false;
    if (!root)
        return true;
    return Evaluator(valueOf).truth(*root) == Truth::True;
}

SpatialCondition compileCondition(const QString &expression, const QVariantList &fields, bool ignoreFieldCase)
{
    SpatialCondition condition;
    try {
        ConditionParser parser(ConditionParser::tokenize(expression), fields, ignoreFieldCase);
        condition.root = parser.parse();
    } catch (const ConditionError &failure) {
        condition.error = failure.message;
        condition.root.reset();
    } catch (const std::exception &failure) {
        condition.error = QString::fromUtf8(failure.what());
        condition.root.reset();
    }
    return condition;
}

QString conditionLiteral(const QVariant &value)
{
    if (isNullValue(value))
        return QStringLiteral("NULL");
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (isText(value)) {
        QString text = value.toString();
        text.replace(u'\'', QStringLiteral("''"));
        return u'\'' + text + u'\'';
    }
    return valueText(value);
}

} // namespace tessary::spatial
