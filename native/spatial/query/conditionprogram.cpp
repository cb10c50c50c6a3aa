/*
 * Flattens a condition tree into a list of instructions and evaluates it for one row at a time.
 * Fields become slot numbers into a list of distinct keys, and literals are converted once at
 * construction, so a row costs no tree walk or name lookup. Evaluation uses three truth values,
 * True, False and Null: truth() works out conditions, value() works out operands, and the two call
 * each other. Both are templates over a fetch type, which lets the same rules run on an array of
 * values or on a getter callback. Text in a ConditionValue is a view, so whatever owns the
 * characters must outlive it.
 */
#include "spatial/query/conditionprogram_p.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace tessary::spatial {

namespace {

using Node = SpatialCondition::Node;

// QChar::isDigit() would also accept the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Text counts as a number only in the strict C-locale decimal form that
// number literals have: an optional sign, no white space, no "nan", "inf" or
// hexadecimal. The checks below accept exactly "[+-]?[0-9]+" and
// "[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?".
qsizetype skipDigits(QStringView text, qsizetype i)
{
    // Returns the start unchanged when there is no digit; callers compare the two to notice
    // missing digits.
    while (i < text.size() && isAsciiDigit(text.at(i)))
        ++i;
    return i;
}

// Steps over one sign at most, so "+-5" fails afterwards for want of a digit.
qsizetype skipSign(QStringView text, qsizetype i)
{
    return i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-') ? i + 1 : i;
}

// For "-42" the digits run from 1 to 3, the full size. Empty text and a lone sign give end ==
// start and are refused.
bool isIntegerText(QStringView text)
{
    const qsizetype start = skipSign(text, 0);
    const qsizetype end = skipDigits(text, start);
    return end > start && end == text.size();
}

// Digits may be missing on one side of the point but not on both: "5." and ".5" pass, "." does
// not.
bool isDoubleText(QStringView text)
{
    qsizetype i = skipSign(text, 0);
    const qsizetype intStart = i;
    i = skipDigits(text, i);
    const bool intDigits = i > intStart;
    bool fractionDigits = false;
    if (i < text.size() && text.at(i) == u'.') {
        const qsizetype fractionStart = ++i;
        i = skipDigits(text, i);
        fractionDigits = i > fractionStart;
    }
    if (!intDigits && !fractionDigits)
        return false;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        // Once an "e" is seen it needs digits, after an optional sign: "1e-3" passes, "1e" and
        // "1e-" do not.
        const qsizetype exponentStart = skipSign(text, i + 1);
        i = skipDigits(text, exponentStart);
        if (i == exponentStart)
            return false;
    }
    return i == text.size();
}

// Gives no value for what a qint64 cannot hold exactly, Unsigned and Double among them;
// compareValues() then tries doubles.
std::optional<qint64> toInteger(const ConditionValue &value)
{
    switch (value.type) {
    case ConditionValue::Type::Boolean:
        return value.boolean ? 1 : 0;
    case ConditionValue::Type::Integer:
        return value.integer;
    case ConditionValue::Type::Text: {
        if (!isIntegerText(value.text))
            return std::nullopt;
        bool ok = false;
        const qint64 number = value.text.toLongLong(&ok, 10);
        if (ok)
            return number;
        // Digits that overflow, such as "9223372036854775808", end here and are compared as a
        // double instead.
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Null and Other have no numeric form and give nullopt. Integers above 2^53 may be rounded, which
// is why compareValues() tries integers first.
std::optional<double> toDouble(const ConditionValue &value)
{
    switch (value.type) {
    case ConditionValue::Type::Boolean:
        return value.boolean ? 1.0 : 0.0;
    case ConditionValue::Type::Integer:
        return double(value.integer);
    case ConditionValue::Type::Unsigned:
        return double(value.unsignedInteger);
    case ConditionValue::Type::Double:
        return value.number;
    case ConditionValue::Type::Text: {
        if (!isDoubleText(value.text))
            return std::nullopt;
        bool ok = false;
        const double number = value.text.toDouble(&ok);
        // Text too large for a double, such as "1e999", counts as not comparable rather than as
        // infinity.
        if (ok && std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Three-way comparison of two non-null values; nullopt when they cannot be
// compared: text with text by UTF-16 code unit, else as integers when neither
// side is a double, else as doubles (a NaN compares equal to anything).
std::optional<int> compareValues(const ConditionValue &a, const ConditionValue &b)
{
    using Type = ConditionValue::Type;
    // The common pairs first; each gives what the general rules below give.
    if (a.type == b.type) {
        // Two texts are compared as text even when both look like numbers: '10' sorts before '9',
        // while '10' against the number 9 is 10 > 9. Types not listed here go on to the general
        // rules.
        switch (a.type) {
        case Type::Text:
            return threeWay(QtPrivate::compareStrings(a.text, b.text, Qt::CaseSensitive), 0);
        case Type::Integer:
            return threeWay(a.integer, b.integer);
        case Type::Double:
            return threeWay(a.number, b.number);
        default:
            break;
        }
    }
    // Covers mixed pairs such as a boolean with an integer (true equals 1) or the text '12' with
    // 12. If either side has no integer form, as with '1.5', both are compared as doubles below.
    if (a.type != Type::Double && b.type != Type::Double) {
        const auto x = toInteger(a);
        const auto y = toInteger(b);
        if (x && y)
            return threeWay(*x, *y);
    }
    const auto x = toDouble(a);
    const auto y = toDouble(b);
    if (x && y)
        return threeWay(*x, *y);
    return std::nullopt;
}

// Anchored, case-sensitive LIKE over code points: % any run (line breaks
// included), _ exactly one code point, everything else itself.
bool likeMatches(const QString &text, const QString &pattern)
{
    // Converted to code points so that _ takes a whole surrogate pair as one character.
    const QList<uint> s = text.toUcs4();
    const QList<uint> p = pattern.toUcs4();
    qsizetype si = 0, pi = 0;
    // starP is the position of the last % seen and starS the text position where the run it covers
    // ends; -1 means no % yet.
    qsizetype starP = -1, starS = 0;
    while (si < s.size()) {
        // Tested before the literal match, so that a % in the text does not use up the wildcard as
        // an ordinary character.
        if (pi < p.size() && p.at(pi) == u'%') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p.at(pi) == u'_' || p.at(pi) == s.at(si))) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            // On a mismatch the last % takes one more character and matching resumes behind it.
            // With "abcb" and "a%b", the first b matches, c is left over, and the retry lets %
            // cover "bc" so that the last b matches. Going back to the last % is enough, as
            // earlier ones gain nothing by growing.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be % signs, which match
    // nothing.
    while (pi < p.size() && p.at(pi) == u'%')
        ++pi;
    return pi == p.size();
}

// Values straight from an array, one per key.
struct SlotFetch
{
    // Empty because the caller's array already keeps the values and their text alive.
    struct Holder
    {
    };
    const ConditionValue *values;
    ConditionValue operator()(int slot, Holder &) const { return values[slot]; }
};

// Values from the caller's getter, kept alive in the holder while compared.
struct GetterFetch
{
    // Owns what the returned ConditionValue may point into: the variant for a string, textForm for
    // a converted text. Two operands compared with each other need a holder each.
    struct Holder
    {
        QVariant variant;
        QString textForm;
    };
    const SpatialCondition::ValueGetter &valueOf;
    const QStringList &keys;
    ConditionValue operator()(int slot, Holder &holder) const
    {
        // Without a getter every field reads as Null.
        holder.variant = valueOf ? valueOf(keys.at(slot)) : QVariant();
        return conditionValueOf(holder.variant, holder.textForm);
    }
};

} // namespace

ConditionValue ConditionValue::fromBoolean(bool value)
{
    return { Type::Boolean, value, 0, 0, 0, {} };
}

ConditionValue ConditionValue::fromInteger(qint64 value)
{
    return { Type::Integer, false, value, 0, 0, {} };
}

ConditionValue ConditionValue::fromUnsigned(quint64 value)
{
    // Whatever fits becomes an Integer, so 5 compares exactly with a signed 5, and a value made
    // here has type Unsigned only above the qint64 maximum.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return fromInteger(qint64(value));
    return { Type::Unsigned, false, 0, value, 0, {} };
}

ConditionValue ConditionValue::fromDouble(double value)
{
    return { Type::Double, false, 0, 0, value, {} };
}

// Keeps the view without copying the characters.
ConditionValue ConditionValue::fromText(QStringView value)
{
    return { Type::Text, false, 0, 0, 0, value };
}

// The result may view into either argument, so both must stay alive and unchanged while it is
// used.
ConditionValue conditionValueOf(const QVariant &value, QString &textForm)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return ConditionValue::fromBoolean(value.toBool());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ConditionValue::fromInteger(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return ConditionValue::fromUnsigned(value.toULongLong());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        // Compared as numbers, but written as the character they hold.
        ConditionValue result = ConditionValue::fromInteger(value.toLongLong());
        textForm = value.toString();
        result.text = textForm;
        return result;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return ConditionValue::fromDouble(value.toDouble());
    case QMetaType::QString:
        // Views the string inside the variant directly, which saves a copy per row.
        return ConditionValue::fromText(*static_cast<const QString *>(value.constData()));
    // Other has no numeric form, so =, < and the like give Null for it. LIKE can still use its
    // text, and IS NULL is false for it.
    default: {
        ConditionValue result;
        result.type = ConditionValue::Type::Other;
        textForm = value.toString();
        result.text = textForm;
        return result;
    }
    }
}

// The text form that LIKE matches against, so [a] LIKE '4%' also finds the number 42.
QString conditionValueText(const ConditionValue &value)
{
    using Type = ConditionValue::Type;
    if (value.type == Type::Boolean)
        return value.boolean ? QStringLiteral("true") : QStringLiteral("false");
    // Character types carry both a number and a text, and the text wins here. Type Text is tested
    // by name because an empty text may have a null view.
    if (value.type == Type::Text || !value.text.isNull())
        return value.text.toString();
    switch (value.type) {
    case Type::Integer:
        return QString::number(value.integer);
    case Type::Unsigned:
        return QString::number(value.unsignedInteger);
    case Type::Double:
        // The shortest form that reads back as the same double, so 0.1 is written "0.1".
        return QString::number(value.number, 'g', QLocale::FloatingPointShortest);
    default:
        return {};
    }
}

ConditionProgram::ConditionProgram(const SpatialCondition::Node &root)
    : m_root(&root)
{
    add(root);
    // The literal views point into the stored variants and texts, which no
    // longer move once every literal is in place.
    m_literalTexts.resize(m_literalVariants.size());
    for (qsizetype i = 0; i < m_literalVariants.size(); ++i)
        m_literals.append(conditionValueOf(m_literalVariants.at(i), m_literalTexts[i]));
}

// Appends children before their parent and returns the node's index, which leaves the root last,
// where matches() starts. "[a] = 1 AND [a] IS NULL" becomes 0 field, 1 value, 2 = (0, 1), 3 field,
// 4 IS NULL (3), 5 AND (2, 4), with both fields on slot 0.
int ConditionProgram::add(const SpatialCondition::Node &node)
{
    static const QList<QPair<QString, Op>> kinds {
        { QStringLiteral("value"), Op::Value },
        { QStringLiteral("field"), Op::Field },
        { QStringLiteral("="), Op::Equal },
        { QStringLiteral("<>"), Op::NotEqual },
        { QStringLiteral("<"), Op::Less },
        { QStringLiteral("<="), Op::LessOrEqual },
        { QStringLiteral(">"), Op::Greater },
        { QStringLiteral(">="), Op::GreaterOrEqual },
        { QStringLiteral("LIKE"), Op::Like },
        { QStringLiteral("IS NULL"), Op::IsNull },
        { QStringLiteral("IS NOT NULL"), Op::IsNotNull },
        { QStringLiteral("NOT"), Op::Not },
        { QStringLiteral("AND"), Op::And },
        { QStringLiteral("OR"), Op::Or },
    };
    Instruction instruction;
    for (const auto &kind : kinds) {
        if (kind.first == node.kind) {
            instruction.op = kind.second;
            break;
        }
    }
    if (instruction.op == Op::Field) {
        // A field used several times shares one slot. Keys are listed in order of first use, and
        // the array given to matches() must follow that order.
        instruction.slot = int(m_keys.indexOf(node.name));
        if (instruction.slot < 0) {
            instruction.slot = int(m_keys.size());
            m_keys.append(node.name);
        }
    } else if (instruction.op == Op::Value) {
        instruction.slot = int(m_literalVariants.size());
        m_literalVariants.append(node.value);
    }
    if (node.left)
        instruction.left = add(*node.left);
    if (node.right)
        instruction.right = add(*node.right);
    m_code.append(instruction);
    return int(m_code.size() - 1);
}

// The value of an operand. A field or literal is read directly; any other node is evaluated as a
// condition and gives a boolean, or Null when undecided.
template <typename Fetch>
ConditionValue ConditionProgram::value(int index, const Fetch &fetch, typename Fetch::Holder &holder) const
{
    const Instruction &instruction = m_code.at(index);
    if (instruction.op == Op::Field)
        return fetch(instruction.slot, holder);
    if (instruction.op == Op::Value)
        return m_literals.at(instruction.slot);
    switch (truth(index, fetch)) {
    case Truth::True:
        return ConditionValue::fromBoolean(true);
    case Truth::False:
        return ConditionValue::fromBoolean(false);
    case Truth::Null:
        break;
    }
    return {};
}

// Null means undecided and spreads unless the other side settles the result: False AND Null is
// False, True OR Null is True.
template <typename Fetch> ConditionProgram::Truth ConditionProgram::truth(int index, const Fetch &fetch) const
{
    const Instruction &instruction = m_code.at(index);
    // A missing child counts as Null.
    const auto operand = [&](int child) { return child >= 0 ? truth(child, fetch) : Truth::Null; };
    switch (instruction.op) {
    case Op::And: {
        // Both sides are evaluated for a value getter, which may count
        // calls; values already read need no second side once the first
        // decides.
        const Truth a = operand(instruction.left);
        if constexpr (std::is_same_v<Fetch, SlotFetch>) {
            if (a == Truth::False)
                return Truth::False;
        }
        const Truth b = operand(instruction.right);
        if (a == Truth::False || b == Truth::False)
            return Truth::False;
        return (a == Truth::Null || b == Truth::Null) ? Truth::Null : Truth::True;
    }
    case Op::Or: {
        const Truth a = operand(instruction.left);
        if constexpr (std::is_same_v<Fetch, SlotFetch>) {
            if (a == Truth::True)
                return Truth::True;
        }
        const Truth b = operand(instruction.right);
        if (a == Truth::True || b == Truth::True)
            return Truth::True;
        return (a == Truth::Null || b == Truth::Null) ? Truth::Null : Truth::False;
    }
    case Op::Not: {
        const Truth a = operand(instruction.left);
        // Null stays Null, so NOT ([a] = 1) does not match a row without a value for a.
        return a == Truth::Null ? Truth::Null : (a == Truth::True ? Truth::False : Truth::True);
    }
    case Op::IsNull:
    case Op::IsNotNull: {
        typename Fetch::Holder holder;
        const bool null
            = instruction.left < 0 || value(instruction.left, fetch, holder).type == ConditionValue::Type::Null;
        // Gives True or False but not Null, which makes it the way to find missing values. For a
        // missing value null is true, so IS NULL compares true == true and IS NOT NULL true ==
        // false.
        return null == (instruction.op == Op::IsNull) ? Truth::True : Truth::False;
    }
    case Op::Value:
    case Op::Field: {
        // As a condition by itself, only a boolean decides; a number or text gives Null, even 1 or
        // 'true'. value() returns fields and literals without calling truth(), so this does not
        // recurse.
        typename Fetch::Holder holder;
        const ConditionValue v = value(index, fetch, holder);
        if (v.type == ConditionValue::Type::Boolean)
            return v.boolean ? Truth::True : Truth::False;
        return Truth::Null;
    }
    default:
        break;
    }
    if (instruction.left < 0 || instruction.right < 0)
        return Truth::Null;
    // Both holders live to the end of the function, since the views in a and b are still read
    // during the comparison.
    typename Fetch::Holder leftHolder;
    typename Fetch::Holder rightHolder;
    const ConditionValue a = value(instruction.left, fetch, leftHolder);
    const ConditionValue b = value(instruction.right, fetch, rightHolder);
    // Applies to <> as well: [a] <> 5 does not match a row where a is missing.
    if (a.type == ConditionValue::Type::Null || b.type == ConditionValue::Type::Null)
        return Truth::Null;
    // Goes before compareValues(), because LIKE works on the text forms and accepts pairs that
    // have no order.
    if (instruction.op == Op::Like)
        return likeMatches(conditionValueText(a), conditionValueText(b)) ? Truth::True : Truth::False;
    const auto r = compareValues(a, b);
    // Values without a common form, such as 'abc' and 5, are neither equal nor unequal, so = and
    // <> both give Null.
    if (!r)
        return Truth::Null;
    bool result = false;
    switch (instruction.op) {
    case Op::Equal:
        result = *r == 0;
        break;
    case Op::NotEqual:
        result = *r != 0;
        break;
    case Op::Greater:
        result = *r > 0;
        break;
    case Op::GreaterOrEqual:
        result = *r >= 0;
        break;
    case Op::Less:
        result = *r < 0;
        break;
    case Op::LessOrEqual:
        result = *r <= 0;
        break;
    default:
        return Truth::Null;
    }
    return result ? Truth::True : Truth::False;
}

// Expects one value per key, in key order. Null counts as no match, just like False.
bool ConditionProgram::matches(const ConditionValue *values) const
{
    return truth(int(m_code.size() - 1), SlotFetch { values }) == Truth::True;
}

// Calls the getter for each field occurrence it evaluates, not once per key: [a] = 1 OR [a] = 2
// asks for a twice.
bool ConditionProgram::matches(const SpatialCondition::ValueGetter &valueOf) const
{
    return truth(int(m_code.size() - 1), GetterFetch { valueOf, m_keys }) == Truth::True;
}

// Null for a condition without a root. The stored program is reused only if it was built from this
// very root node; otherwise a new one is built and not stored, so a caller should fetch it once
// and keep it for all its rows.
std::shared_ptr<const ConditionProgram> conditionProgram(const SpatialCondition &condition)
{
    if (!condition.root)
        return {};
    if (condition.program && condition.program->root() == condition.root.get())
        return condition.program;
    return std::make_shared<const ConditionProgram>(*condition.root);
}

} // namespace tessary::spatial
