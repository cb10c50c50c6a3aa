/*
 * Evaluates a label expression by recursive descent, computing the value while reading. Control
 * passes from parseSum() through parseProduct() and parseNested() to parsePrimary(), which returns
 * to parseSum() for parentheses and function arguments; the cursor, the depth and the first error
 * are shared by all of them. evaluateLabelExpression() runs the parser strictly on real values,
 * while checkLabelExpression() runs it leniently with 1 in place of each field. Parsing stops at
 * the first thing that cannot continue the expression, so both callers must ask atEnd()
 * afterwards.
 */
#include "spatial/labels/labelexpression.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// Both length limits count UTF-16 units, as QString::size() does. The error messages spell the
// numbers out, so a changed limit needs changed messages too.
constexpr int maxExpressionLength = 4000;
constexpr int maxResultLength = 512;
// Counts nested parseNested() calls, which bounds the recursion. Each sign, parenthesis and
// function takes a level and so does the innermost operand, so a number inside 59 pairs of
// parentheses passes and one inside 60 fails.
constexpr int maxDepth = 60;

// Reads one expression while computing its value; no syntax tree is built.
// Once an error is recorded every further operand is invalid, so the
// recursion unwinds at once.
class LabelExpressionParser
{
public:
    LabelExpressionParser(const QString &text, const QVariantMap &values, bool lenient)
        : m_text(text)
        , m_values(values)
        , m_lenient(lenient)
    {
    }

    // Works from left to right, so the position of a text matters: 1 + 2 + 'a' gives "3a", but 'a'
    // + 1 + 2 gives "a12".
    QVariant parseSum()
    {
        QVariant left = parseProduct();
        while (m_error.isEmpty()) {
            if (accept(u'+')) {
                const QVariant right = parseProduct();
                if (!m_error.isEmpty())
                    return {};
                // The type decides, not the content: '1' + 2 joins to "12", while '3' - 1 is 2
                // because minus converts both sides to numbers.
                if (left.typeId() == QMetaType::QString || right.typeId() == QMetaType::QString)
                    left = labelValueText(left) + labelValueText(right);
                else
                    left = toNumber(left) + toNumber(right);
            } else if (accept(u'-')) {
                const QVariant right = parseProduct();
                const double a = toNumber(left);
                const double b = toNumber(right);
                // toNumber() records a failure in m_error and still returns a number, so the error
                // has to be checked before a and b are used.
                if (!m_error.isEmpty())
                    return {};
                left = a - b;
            } else {
                break;
            }
            if (!m_error.isEmpty())
                return {};
            // Checking after each step stops a long chain of joins early. A lone operand does not
            // pass here; evaluateLabelExpression() measures it at the end.
            if (labelValueText(left).size() > maxResultLength)
                return fail(u"标注结果最多 512 字符"_s);
        }
        return m_error.isEmpty() ? left : QVariant();
    }

    QVariant parseProduct()
    {
        QVariant left = parseNested();
        while (m_error.isEmpty()) {
            if (accept(u'*')) {
                const QVariant right = parseNested();
                const double a = toNumber(left);
                const double b = toNumber(right);
                if (!m_error.isEmpty())
                    return {};
                left = a * b;
            } else if (accept(u'/')) {
                const QVariant right = parseNested();
                const double a = toNumber(left);
                const double b = toNumber(right);
                if (!m_error.isEmpty())
                    return {};
                if (b == 0.0) {
                    if (!m_lenient)
                        return fail(u"不能除以 0"_s);
                    // In a check run the fields are all 1, so a divisor such as [a] - 1 becomes 0
                    // without saying anything about real data. Parsing goes on with 1 to find
                    // errors further on.
                    left = 1;
                } else {
                    left = a / b;
                }
            } else {
                break;
            }
        }
        return m_error.isEmpty() ? left : QVariant();
    }

    QVariant parseNested()
    {
        if (!m_error.isEmpty())
            return {};
        // Tested before the depth is raised, so a refusal leaves the count balanced.
        if (m_depth + 1 > maxDepth)
            return fail(u"括号嵌套过多"_s);
        ++m_depth;
        QVariant value = parsePrimary();
        --m_depth;
        return value;
    }

    QVariant parsePrimary()
    {
        if (!m_error.isEmpty())
            return {};
        skipSpace();
        // A sign takes just the next operand and binds tighter than * and /. It also forces a
        // number, so +'5' is the number 5 and no longer a text.
        if (accept(u'+')) {
            const QVariant operand = parseNested();
            const double n = toNumber(operand);
            return m_error.isEmpty() ? QVariant(n) : QVariant();
        }
        if (accept(u'-')) {
            const QVariant operand = parseNested();
            const double n = toNumber(operand);
            return m_error.isEmpty() ? QVariant(-n) : QVariant();
        }
        // The inner value comes back with its type unchanged, so a text in parentheses still joins
        // under +.
        if (accept(u'(')) {
            QVariant value = parseSum();
            if (!m_error.isEmpty())
                return {};
            if (!accept(u')'))
                return fail(u"缺少右括号"_s);
            return value;
        }
        if (accept(u'['))
            return fieldReference();
        if (m_cursor >= m_text.size())
            return fail(u"内容尚未写完"_s);
        const QChar c = m_text.at(m_cursor);
        if (c == u'\'' || c == u'"')
            return quotedText(c);
        if (c == u'.' || c.isDigit())
            return numberLiteral();
        if (isLetterAt(m_cursor))
            return functionCall();
        return fail(u"无法识别的内容，请用引号包围固定文字"_s);
    }

    // Blanks are skipped even when the character does not match. Nothing else is consumed then, so
    // callers can try one operator after another.
    bool accept(QChar c)
    {
        skipSpace();
        if (m_cursor < m_text.size() && m_text.at(m_cursor) == c) {
            ++m_cursor;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (m_cursor < m_text.size() && m_text.at(m_cursor).isSpace())
            ++m_cursor;
    }

    // Converts by way of the text form, so a field holding the text "12" counts as the number 12.
    // Empty text is no number, so calculating with a null field is an error in strict mode. The
    // 0.0 returned after an error only fills the place until the caller checks m_error.
    double toNumber(const QVariant &value)
    {
        if (!m_error.isEmpty())
            return 0.0;
        double n = 0.0;
        if (readNumber(labelValueText(value), n))
            return n;
        if (m_lenient)
            return 1.0;
        fail(u"计算需要有效数字"_s);
        return 0.0;
    }

    // Keeps the first error, since later ones may only follow from it. The invalid variant
    // returned lets callers write `return fail(...)`.
    QVariant fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return {};
    }

    bool atEnd()
    {
        skipSpace();
        return m_cursor >= m_text.size();
    }

    const QString &error() const { return m_error; }

private:
    // Starts just behind the opening bracket and reads to the next ']', so a key cannot contain
    // that character. Blanks around the key are dropped: [ name ] looks up "name".
    QVariant fieldReference()
    {
        const qsizetype close = m_text.indexOf(u']', m_cursor);
        if (close < 0)
            return fail(u"字段缺少右方括号"_s);
        const QString key = m_text.mid(m_cursor, close - m_cursor).trimmed();
        m_cursor = int(close) + 1;
        const auto found = m_values.constFind(key);
        if (found == m_values.constEnd())
            return fail(u"找不到字段 ["_s + key + u']');
        // A null field becomes empty text, so [a] + 'x' gives "x".
        if (found->isNull())
            return QString(u""_s);
        return *found;
    }

    // The cursor is still on the opening quote. Only the same quote ends the text, so the other
    // kind can stand inside without a backslash.
    QVariant quotedText(QChar quote)
    {
        QString text;
        ++m_cursor;
        while (m_cursor < m_text.size()) {
            const QChar c = m_text.at(m_cursor++);
            if (c == quote)
                return text;
            if (c != u'\\') {
                text.append(c);
                continue;
            }
            if (m_cursor >= m_text.size())
                return fail(u"无效转义"_s);
            const QChar escaped = m_text.at(m_cursor++);
            switch (escaped.unicode()) {
            case u'\'':
            case u'"':
            case u'\\':
                text.append(escaped);
                break;
            case u'n':
                text.append(u'\n');
                break;
            case u'r':
                text.append(u'\r');
                break;
            case u't':
                text.append(u'\t');
                break;
            default:
                return fail(u"不支持此转义"_s);
            }
        }
        return fail(u"固定文字缺少配对引号"_s);
    }

    // Takes the whole run of digits and dots and leaves the judgement to toNumber(), so a strict
    // run refuses 1.2.3 as one number. Exponents are not read here: 2e3 stops after the 2, whereas
    // the quoted text '2e3' does convert to a number.
    QVariant numberLiteral()
    {
        const int start = m_cursor;
        while (m_cursor < m_text.size() && (m_text.at(m_cursor) == u'.' || m_text.at(m_cursor).isDigit()))
            ++m_cursor;
        const double n = toNumber(m_text.mid(start, m_cursor - start));
        return m_error.isEmpty() ? QVariant(n) : QVariant();
    }

    // Letters are taken by code point, so a letter outside the Basic
    // Multilingual Plane is one letter rather than two unknown halves.
    int letterWidthAt(int index) const
    {
        if (index >= m_text.size())
            return 0;
        const QChar c = m_text.at(index);
        if (c.isHighSurrogate() && index + 1 < m_text.size() && m_text.at(index + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, m_text.at(index + 1));
            return QChar::isLetter(code) ? 2 : 0;
        }
        return c.isLetter() ? 1 : 0;
    }

    bool isLetterAt(int index) const { return letterWidthAt(index) > 0; }

    QVariant functionCall()
    {
        const int start = m_cursor;
        // The name is the longest run of letters, so digits and underscores end it. It is compared
        // case-sensitively.
        while (const int width = letterWidthAt(m_cursor))
            m_cursor += width;
        const QString name = m_text.mid(start, m_cursor - start);
        enum class Function { Upper, Lower, Length, Number, String } function;
        if (name == u"upper"_s)
            function = Function::Upper;
        else if (name == u"lower"_s)
            function = Function::Lower;
        else if (name == u"length"_s)
            function = Function::Length;
        else if (name == u"number"_s)
            function = Function::Number;
        else if (name == u"string"_s)
            function = Function::String;
        else
            return fail(u"不支持函数 "_s + name);
        if (!accept(u'('))
            return fail(u"函数需要括号"_s);
        // Exactly one argument is read, which may itself be a whole sum. Empty parentheses fail in
        // parsePrimary(), because ')' starts no operand.
        const QVariant argument = parseSum();
        if (!m_error.isEmpty())
            return {};
        if (!accept(u')'))
            return fail(u"函数缺少右括号"_s);
        switch (function) {
        case Function::Upper:
            return labelValueText(argument).toUpper();
        case Function::Lower:
            return labelValueText(argument).toLower();
        case Function::Length: {
            const QString text = labelValueText(argument);
            int count = 0;
            for (int i = 0; i < text.size(); ++i) {
                // A surrogate pair counts as one character, so an "a" followed by one character
                // outside the Basic Multilingual Plane has length 2, although size() is 3.
                if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                    ++i;
                ++count;
            }
            return count;
        }
        // Turns a text into a number before a +: number('12') + 1 is 13, while '12' + 1 is "121".
        case Function::Number: {
            const double n = toNumber(argument);
            return m_error.isEmpty() ? QVariant(n) : QVariant();
        }
        case Function::String:
            return labelValueText(argument);
        }
        return {};
    }

    // A C-locale decimal number filling the whole text (blanks around it
    // allowed) whose value is finite; nothing else counts as a number.
    static bool readNumber(const QString &raw, double &result)
    {
        const QString text = raw.trimmed();
        const qsizetype n = text.size();
        qsizetype i = 0;
        if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        const auto isAsciiDigit = [&](qsizetype k) { return k < n && text.at(k) >= u'0' && text.at(k) <= u'9'; };
        qsizetype digits = 0;
        while (isAsciiDigit(i)) {
            ++i;
            ++digits;
        }
        if (i < n && text.at(i) == u'.') {
            ++i;
            while (isAsciiDigit(i)) {
                ++i;
                ++digits;
            }
        }
        // Digits on one side of the dot are enough, so ".5" passes, but "." or a lone sign does
        // not.
        if (digits == 0)
            return false;
        if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
            ++i;
            if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
                ++i;
            if (!isAsciiDigit(i))
                return false;
            while (isAsciiDigit(i))
                ++i;
        }
        // Anything left over, such as the unit in "12 km", makes the whole text no number.
        if (i != n)
            return false;
        bool ok = false;
        // Only ASCII characters can have got this far, so the Latin-1 conversion loses nothing. A
        // value too large for a double, such as "1e999", is refused below.
        const double value = text.toLatin1().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return false;
        result = value;
        return true;
    }

    // The expression and the field values are held by reference, so both must outlive the parser.
    const QString &m_text;
    const QVariantMap &m_values;
    QString m_error;
    int m_cursor = 0;
    int m_depth = 0;
    bool m_lenient = false;
};

} // namespace

// Joining, the length limits and the conversion to numbers all use this one text form, so they
// agree on what a value looks like. An invalid variant gives empty text.
QString labelValueText(const QVariant &value)
{
    return value.toString();
}

QVariant evaluateLabelExpression(const QString &expression, const QVariantMap &values, QString &error)
{
    error.clear();
    if (expression.size() > maxExpressionLength) {
        error = u"表达式最多 4000 字符"_s;
        return {};
    }
    // A blank expression is no error and yields an empty label; the parser itself would report
    // unfinished content.
    if (expression.trimmed().isEmpty())
        return QString(u""_s);
    LabelExpressionParser parser(expression, values, false);
    QVariant value = parser.parseSum();
    // In 1 2 the parser returns 1 and leaves the 2 unread, which shows up here as a missing
    // operator.
    if (parser.error().isEmpty() && !parser.atEnd())
        parser.fail(u"内容之间缺少运算符"_s);
    // Catches an overflow in the last operation: '1e308' * 10 becomes infinite without toNumber()
    // seeing the result.
    if (parser.error().isEmpty() && value.typeId() == QMetaType::Double && !std::isfinite(value.toDouble()))
        parser.fail(u"计算结果超出范围"_s);
    error = parser.error();
    // Also covers a single long field or quoted text, which no + has measured on the way.
    if (labelValueText(value).size() > maxResultLength)
        error = u"标注结果最多 512 字符"_s;
    if (!error.isEmpty())
        return {};
    return value;
}

// Tries the expression without real data: every known key holds 1, and in lenient mode a text that
// is no number counts as 1. What remains are errors of syntax, nesting, unknown fields or
// functions, and overlong joins; the computed value is dropped.
QString checkLabelExpression(const QString &expression, const QSet<QString> &fieldKeys)
{
    QVariantMap values;
    for (const QString &key : fieldKeys)
        values.insert(key, 1);
    LabelExpressionParser parser(expression, values, true);
    parser.parseSum();
    if (!parser.error().isEmpty())
        return parser.error();
    if (!parser.atEnd())
        return u"内容之间缺少运算符"_s;
    return {};
}

} // namespace tessary::spatial
