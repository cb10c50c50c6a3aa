/*
 * Turns the text of a condition into a tree of nodes in two stages. tokenize() first cuts the
 * whole text into tokens, and a ConditionParser then walks that list by recursive descent:
 * parseOr() calls parseAnd(), which calls parseUnary(), which reads operands or goes back to
 * parseOr() inside parentheses. The parser's methods share one read position, moved by consume(),
 * and one nesting counter. Field names are resolved to keys while parsing, so the finished tree
 * refers to fields by key. Errors leave as a thrown ConditionError, bare from tokenize() and with
 * a character position from the parser.
 */
#include "spatial/query/conditionparser_p.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace tessary::spatial {

namespace {

// Counted in UTF-16 code units, as QString::size() gives them.
constexpr int kMaxExpressionLength = 4096;
// Also bounds how deep a long AND or OR chain can make the tree: such chains are built in loops,
// each step putting the previous result on the left, and do not add to m_depth.
constexpr int kMaxTokens = 512;
// Compared with the number of parseUnary() calls active at once, the outermost one included, to
// keep the recursion off the end of the stack.
constexpr int kMaxDepth = 32;

using Node = SpatialCondition::Node;

// A surrogate pair gives one code point and a width of 2. A surrogate without its partner is
// returned as it is with width 1, so a caller that advances by the width makes progress on
// malformed text too.
char32_t codePointAt(const QString &text, int index, int *width)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    }
    *width = 1;
    return c.unicode();
}

// NOT and the two IS forms have one operand; it goes on the left and the right stays null.
std::shared_ptr<const Node> makeNode(
    const QString &kind, std::shared_ptr<const Node> left, std::shared_ptr<const Node> right = {})
{
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

std::shared_ptr<const Node> makeValue(const QVariant &value)
{
    auto node = std::make_shared<Node>();
    node->kind = QStringLiteral("value");
    node->value = value;
    return node;
}

// LIKE counts as a comparison here, while IS is missing because parseUnary() handles it before it
// asks.
bool isComparison(const QString &kind)
{
    static const QStringList operators { QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"),
        QStringLiteral(">="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("LIKE") };
    return operators.contains(kind);
}

} // namespace

// Scans from left to right, choosing the token type by the first character. Each branch must move
// i past what it read, or the loop would not end.
QList<ConditionToken> ConditionParser::tokenize(const QString &expression)
{
    if (expression.size() > kMaxExpressionLength)
        throw ConditionError { QStringLiteral("表达式不能超过 4096 个字符") };

    // The sign belongs to the number, as there is no arithmetic: "-5" is one token. "5.", ".5" and
    // "1e3" are accepted, a lone "." is not.
    static const QRegularExpression numberPattern(
        QStringLiteral("[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?"));
    static const QStringList keywords { QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
        QStringLiteral("LIKE"), QStringLiteral("IS"), QStringLiteral("NULL"), QStringLiteral("TRUE"),
        QStringLiteral("FALSE") };
    static const QStringList operators { QStringLiteral("("), QStringLiteral(")"), QStringLiteral("="),
        QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>") };

    QList<ConditionToken> tokens;
    const int length = int(expression.size());
    int i = 0;
    while (i < length) {
        int width = 1;
        const char32_t cp = codePointAt(expression, i, &width);
        if (QChar::isSpace(cp)) {
            i += width;
            continue;
        }
        ConditionToken token;
        token.position = i;
        const QChar c = expression.at(i);
        // The delimiters are dropped from the token text, while the position stays at the opening
        // one.
        if (c == u'[' || c == u'\'') {
            const QChar closer = c == u'[' ? QChar(u']') : QChar(u'\'');
            token.kind = c == u'[' ? QStringLiteral("field") : QStringLiteral("string");
            int j = i + 1;
            bool closed = false;
            while (j < length) {
                if (expression.at(j) == closer) {
                    // A doubled closer stands for one literal closer, so this test must come
                    // before the one that ends the token: 'it''s' gives it's, and [a]]b] names the
                    // field a]b.
                    if (j + 1 < length && expression.at(j + 1) == closer) {
                        token.text.append(closer);
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                token.text.append(expression.at(j));
                ++j;
            }
            if (!closed)
                throw ConditionError { QStringLiteral("字段括号或字符串引号未闭合") };
            i = j + 1;
        } else if (QChar::isDigit(cp) || c == u'+' || c == u'-' || c == u'.') {
            // Anchored at i, so the match cannot skip ahead to a later number. A digit of another
            // script enters this branch but fails the pattern, which takes 0 to 9 only.
            const QRegularExpressionMatch match = numberPattern.match(
                expression, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch() || match.capturedLength() == 0)
                throw ConditionError { QStringLiteral("无效数值") };
            token.kind = QStringLiteral("number");
            token.text = match.captured(0);
            i += int(match.capturedLength());
        } else if (QChar::isLetter(cp)) {
            int j = i;
            while (j < length) {
                int w = 1;
                if (!QChar::isLetter(codePointAt(expression, j, &w)))
                    break;
                j += w;
            }
            token.text = expression.mid(i, j - i);
            // Keywords are case-insensitive: the kind is the upper-case form that the parser
            // tests, and the text keeps the spelling. Any other bare word is an error, so a field
            // without brackets is reported here.
            token.kind = token.text.toUpper();
            if (!keywords.contains(token.kind))
                throw ConditionError { QStringLiteral("字段必须使用方括号，文本必须使用单引号") };
            i = j;
        } else {
            // Takes the longer operator when there is one, so "<=" does not become "<" followed by
            // "=".
            QString op(c);
            if ((c == u'<' || c == u'>') && i + 1 < length && expression.at(i + 1) == u'=')
                op.append(u'=');
            else if (c == u'<' && i + 1 < length && expression.at(i + 1) == u'>')
                op.append(u'>');
            if (!operators.contains(op))
                throw ConditionError { QStringLiteral("不支持的字符或运算符") };
            token.kind = op;
            token.text = op;
            i += int(op.size());
        }
        tokens.append(token);
        // Checked after the append, so 512 tokens pass and the 513th throws; the end tokens below
        // are not counted.
        if (tokens.size() > kMaxTokens)
            throw ConditionError { QStringLiteral("表达式过于复杂（最多 512 个词元）") };
    }
    // Two end tokens: the parser may consume one and still look at the next,
    // so every error past the last real token reports the expression's end.
    for (int n = 0; n < 2; ++n)
        tokens.append(ConditionToken { QString(), QStringLiteral("end"), length });
    return tokens;
}

ConditionParser::ConditionParser(QList<ConditionToken> tokens, const QVariantList &fields, bool ignoreFieldCase)
    : m_tokens(std::move(tokens))
    , m_fields(fields)
    , m_ignoreFieldCase(ignoreFieldCase)
{
}

// Needs a non-empty list, which tokenize() guarantees through its end tokens. The index stays on
// the last token once it gets there, so looking ahead at the end is valid.
const ConditionToken &ConditionParser::current() const
{
    return m_tokens.at(std::min<qsizetype>(m_index, m_tokens.size() - 1));
}

// Returns the token that was current before the step. The reference stays valid because the
// parser's methods do not change m_tokens.
const ConditionToken &ConditionParser::consume()
{
    const ConditionToken &token = current();
    if (m_index < m_tokens.size() - 1)
        ++m_index;
    return token;
}

bool ConditionParser::at(const QLatin1String &kind) const
{
    return current().kind == kind;
}

// Reports the token that is current now, counted from 1; after a consume() that is the one
// following the consumed token. The message is inserted last, so a "%1" within a field name is not
// taken for a placeholder.
void ConditionParser::fail(const QString &message) const
{
    throw ConditionError { QStringLiteral("第 %1 个字符：%2").arg(current().position + 1).arg(message) };
}

std::shared_ptr<const SpatialCondition::Node> ConditionParser::parse()
{
    if (at(QLatin1String("end")))
        return {};
    NodePtr root = parseOr();
    // parseOr() stops at the first token it cannot use, such as an unmatched ")" or a second
    // condition without AND or OR, so leftovers have to be rejected here.
    if (!at(QLatin1String("end")))
        fail(QStringLiteral("存在多余内容"));
    return root;
}

// OR binds loosest: since its operands come from parseAnd(), "a OR b AND c" groups as a OR (b AND
// c). Equal operators group from the left.
ConditionParser::NodePtr ConditionParser::parseOr()
{
    NodePtr result = parseAnd();
    while (at(QLatin1String("OR"))) {
        consume();
        NodePtr right = parseAnd();
        result = makeNode(QStringLiteral("OR"), result, right);
    }
    return result;
}

ConditionParser::NodePtr ConditionParser::parseAnd()
{
    NodePtr result = parseUnary();
    while (at(QLatin1String("AND"))) {
        consume();
        NodePtr right = parseUnary();
        result = makeNode(QStringLiteral("AND"), result, right);
    }
    return result;
}

// Reads one condition: a NOT, a parenthesized expression, an IS test or a comparison. A bare
// operand is not a condition, so a boolean field has to be written as [a] = TRUE.
ConditionParser::NodePtr ConditionParser::parseUnary()
{
    // Restores the counter on every way out, including the exceptions that fail() throws.
    struct DepthGuard
    {
        int &depth;
        explicit DepthGuard(int &d)
            : depth(++d)
        {
        }
        ~DepthGuard() { --depth; }
    } guard(m_depth);
    if (m_depth > kMaxDepth)
        fail(QStringLiteral("括号或 NOT 嵌套不能超过 32 层"));

    // The recursion takes just the next unary condition, so "NOT a AND b" means (NOT a) AND b.
    if (at(QLatin1String("NOT"))) {
        consume();
        return makeNode(QStringLiteral("NOT"), parseUnary());
    }
    // Parentheses hold a whole condition and leave no node of their own; the grouping survives in
    // the shape of the tree.
    if (at(QLatin1String("("))) {
        consume();
        NodePtr inner = parseOr();
        if (!at(QLatin1String(")")))
            fail(QStringLiteral("缺少右括号"));
        consume();
        return inner;
    }

    NodePtr left = parseOperand();
    if (at(QLatin1String("IS"))) {
        consume();
        bool negated = false;
        if (at(QLatin1String("NOT"))) {
            consume();
            negated = true;
        }
        if (!at(QLatin1String("NULL")))
            fail(QStringLiteral("IS 后需要 NULL"));
        consume();
        return makeNode(negated ? QStringLiteral("IS NOT NULL") : QStringLiteral("IS NULL"), left);
    }
    bool negated = false;
    // After an operand, NOT may only introduce LIKE. "[a] NOT LIKE 'x%'" becomes a NOT node above
    // a LIKE node, so the evaluator needs no separate operator.
    if (at(QLatin1String("NOT"))) {
        consume();
        negated = true;
    }
    // This may consume an end token when the operator is missing; the second end token then still
    // gives fail() the end position.
    const QString op = consume().kind;
    if (!isComparison(op) || (negated && op != QLatin1String("LIKE")))
        fail(QStringLiteral("需要比较运算符"));
    NodePtr right = parseOperand();
    NodePtr comparison = makeNode(op, left, right);
    return negated ? makeNode(QStringLiteral("NOT"), comparison) : comparison;
}

ConditionParser::NodePtr ConditionParser::parseOperand()
{
    const ConditionToken token = consume();
    if (token.kind == QLatin1String("field")) {
        auto node = std::make_shared<Node>();
        node->kind = QStringLiteral("field");
        node->name = resolveField(token.text);
        return node;
    }
    if (token.kind == QLatin1String("string"))
        return makeValue(token.text);
    if (token.kind == QLatin1String("number")) {
        bool ok = false;
        // A point or exponent makes the literal a double, anything else a 64-bit integer: "10" is
        // an integer, "1e1" a double. A whole number beyond the 64-bit range is an error and is
        // not turned into a double.
        if (token.text.contains(u'.') || token.text.contains(u'e', Qt::CaseInsensitive)) {
            const double value = token.text.toDouble(&ok);
            if (!ok || !std::isfinite(value))
                fail(QStringLiteral("数值超出范围"));
            return makeValue(value);
        }
        const qint64 value = token.text.toLongLong(&ok, 10);
        if (!ok)
            fail(QStringLiteral("数值超出范围"));
        return makeValue(value);
    }
    if (token.kind == QLatin1String("TRUE") || token.kind == QLatin1String("FALSE"))
        return makeValue(token.kind == QLatin1String("TRUE"));
    // "[a] = NULL" parses, but the comparison evaluates to Null and so matches no row; IS NULL is
    // the form that tests for it.
    if (token.kind == QLatin1String("NULL"))
        return makeValue(QVariant());
    fail(QStringLiteral("需要 [字段]、字符串或数值"));
}

// Accepts a field's display name or its key and returns the key in its stored spelling, whatever
// case was typed.
QString ConditionParser::resolveField(const QString &text) const
{
    const Qt::CaseSensitivity cs = m_ignoreFieldCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString resolved;
    bool found = false;
    for (const QVariant &entry : m_fields) {
        const QVariantMap field = entry.toMap();
        const QString key = field.value(QStringLiteral("key")).toString();
        if (key.isEmpty())
            continue; // nothing could be looked up under it
        const QString name = field.value(QStringLiteral("name")).toString();
        // Without the contains() test, an entry that has no name would match the empty field "[]".
        const bool nameMatches = field.contains(QStringLiteral("name")) && name.compare(text, cs) == 0;
        const bool keyMatches = key.compare(text, cs) == 0;
        if (!nameMatches && !keyMatches)
            continue;
        // Several entries may match as long as they share one key. The scan therefore runs through
        // the whole list and does not stop at the first hit.
        if (found && key != resolved)
            fail(QStringLiteral("字段名称不唯一，请使用完整字段标识"));
        resolved = key;
        found = true;
    }
    if (!found)
        fail(QStringLiteral("未知字段：") + text);
    return resolved;
}

} // namespace tessary::spatial
