/*
 * Checks a small condition language from text to result: compiling to a tree, refusing bad input
 * with an exact message, evaluating against field values, and writing values back as literals.
 * Trees are compared through a text form that shows operators, field keys and value types. A
 * compiled condition carries a root or an error, or neither when the expression is blank;
 * evaluation then asks a callback for values by field key. The last test runs the same filters
 * through OGR SQL on a real shapefile and expects the same countries.
 */
#include "spatial/query/spatialcondition.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gdal.h>
#include <ogr_api.h>

using tessary::spatial::compileCondition;
using tessary::spatial::conditionLiteral;
using tessary::spatial::SpatialCondition;

namespace {

// The key is what the compiled tree holds and what the value callback is asked for; the name is
// what a user writes in brackets. The two can differ, as in ID and id.
QVariantMap field(const QString &key, const QString &name)
{
    return QVariantMap { { QStringLiteral("key"), key }, { QStringLiteral("name"), name } };
}

// The descriptors every caller passes: the identifier, then attr: fields.
QVariantList testFields()
{
    // No two descriptors differ only in case, so each name still leads to a single key when case
    // is ignored. ID and id belong to the same descriptor and do not clash.
    QVariantList fields { field(QStringLiteral("id"), QStringLiteral("ID")) };
    for (const char *name : { "KVR_NAME", "a", "b", "n", "name", "a]b", "code", "d", "flag", "pop", "人口数" })
        fields.append(field(QStringLiteral("attr:") + QString::fromUtf8(name), QString::fromUtf8(name)));
    return fields;
}

// A compact, unambiguous text form of a compiled tree.
QString dump(const std::shared_ptr<const SpatialCondition::Node> &node)
{
    // Stands for a blank expression, which compiles to no tree at all.
    if (!node)
        return QStringLiteral("-");
    // Prints the resolved key and not the text the user wrote: [KVR_NAME] comes out as
    // [attr:KVR_NAME]. Field lookup is thereby tested along with parsing.
    if (node->kind == QLatin1String("field"))
        return QStringLiteral("[") + node->name + QStringLiteral("]");
    if (node->kind == QLatin1String("value")) {
        const QVariant &v = node->value;
        if (!v.isValid() || v.isNull())
            return QStringLiteral("null");
        // The prefix makes the stored type part of the comparison: 1500 prints as i:1500 but 1.5e3
        // as d:1500, although the numbers are equal.
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::LongLong:
            return QStringLiteral("i:") + v.toString();
        case QMetaType::Double:
            // 17 significant digits identify a double exactly, so 0.1 prints as
            // 0.10000000000000001 and a value that is off by one bit would show.
            return QStringLiteral("d:") + QString::number(v.toDouble(), 'g', 17);
        case QMetaType::QString:
            return QStringLiteral("s:'") + v.toString() + QStringLiteral("'");
        // A value kept as a plain int would end up here and print as ?:7, which fails against the
        // expected i:7. Integers must therefore be stored as 64-bit.
        default:
            return QStringLiteral("?:") + v.toString();
        }
    }
    // Operators with one operand, such as NOT and IS NULL, use only the left child. The brackets
    // around each operator make the grouping visible, so precedence errors change the text.
    QString text = QStringLiteral("(") + node->kind + u' ' + dump(node->left);
    if (node->right)
        text += u' ' + dump(node->right);
    return text + u')';
}

// A count of 2 turns the core x into ((x)). The tests use it with 31 pairs, which are accepted,
// and 32, which are refused.
QString nested(const QString &open, const QString &core, const QString &close, int count)
{
    return open.repeated(count) + core + close.repeated(count);
}

} // namespace

// Holds no state between tests: each one compiles its own condition, so they can run alone or in
// any order.
class TestSpatialCondition : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives an expression, whether field names ignore case, and the expected dump. The
    // word "error" in place of a tree means that the expression must be refused, whatever the
    // message.
    void compiles_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("tree");

        QTest::newRow("empty") << QString() << true << QStringLiteral("-");
        // Besides the ASCII blanks this includes the ideographic space U+3000 and the next-line
        // character U+0085, so blanks typed with a Chinese input method count as white space too.
        QTest::newRow("white space only") << QStringLiteral(" \t\r\n\u3000\u0085 ") << true << QStringLiteral("-");
        QTest::newRow("documentation example") << QStringLiteral("[KVR_NAME] = '面 2' OR [ID] >= 100") << true
                                               << QStringLiteral("(OR (= [attr:KVR_NAME] s:'面 2') (>= [id] i:100))");
        // NOT takes only the comparison after it, AND binds tighter than OR. A NOT that reached
        // further would enclose the AND node in the dump.
        QTest::newRow("precedence NOT AND OR")
            << QStringLiteral("NOT [a] = 1 AND [b] = 2 OR [n] < 3") << true
            << QStringLiteral("(OR (AND (NOT (= [attr:a] i:1)) (= [attr:b] i:2)) (< [attr:n] i:3))");
        QTest::newRow("left associative")
            << QStringLiteral("[a]=1 or [a]=2 Or [a]=3") << true
            << QStringLiteral("(OR (OR (= [attr:a] i:1) (= [attr:a] i:2)) (= [attr:a] i:3))");
        QTest::newRow("parentheses make no node")
            << QStringLiteral("(([a] <> 'x'))") << true << QStringLiteral("(<> [attr:a] s:'x')");
        QTest::newRow("literal on the left") << QStringLiteral("5 < [a]") << true << QStringLiteral("(< i:5 [attr:a])");
        // IS NOT NULL is a node kind of its own, not a NOT around IS NULL.
        QTest::newRow("is null keywords any case") << QStringLiteral("[a] is not null and [b] Is Null") << true
                                                   << QStringLiteral("(AND (IS NOT NULL [attr:a]) (IS NULL [attr:b]))");
        // NOT LIKE has no kind of its own and becomes a NOT around LIKE, so a NULL result of LIKE
        // goes through the same NOT rule as elsewhere.
        QTest::newRow("not like") << QStringLiteral("[name] NOT LIKE 'A%'") << true
                                  << QStringLiteral("(NOT (LIKE [attr:name] s:'A%'))");
        QTest::newRow("doubled quote") << QStringLiteral("[a] = 'it''s'") << true
                                       << QStringLiteral("(= [attr:a] s:'it's')");
        // Inside brackets ]] stands for one ], so the field is a]b. The two quotes at the end are
        // an opening and a closing one and give an empty string, not an escaped quote.
        QTest::newRow("doubled bracket") << QStringLiteral("[a]]b] = ''") << true
                                         << QStringLiteral("(= [attr:a]b] s:'')");
        QTest::newRow("bracket inside string")
            << QStringLiteral("[a] = '[x]'") << true << QStringLiteral("(= [attr:a] s:'[x]')");
        QTest::newRow("string AND is no keyword")
            << QStringLiteral("[a] = 'AND'") << true << QStringLiteral("(= [attr:a] s:'AND')");
        // The sign is read as part of the number; the language has no arithmetic, so there is no
        // separate minus operator.
        QTest::newRow("minus belongs to number")
            << QStringLiteral("[a]>-1") << true << QStringLiteral("(> [attr:a] i:-1)");
        QTest::newRow("plus sign") << QStringLiteral("[a] = +7") << true << QStringLiteral("(= [attr:a] i:7)");
        // A point or an exponent makes the value a double even when it is whole, while bare digits
        // give an integer.
        QTest::newRow("double with exponent")
            << QStringLiteral("[a] = 1.5e3") << true << QStringLiteral("(= [attr:a] d:1500)");
        QTest::newRow("double with point")
            << QStringLiteral("[a] = 0.5") << true << QStringLiteral("(= [attr:a] d:0.5)");
        QTest::newRow("leading point") << QStringLiteral("[a] = .5") << true << QStringLiteral("(= [attr:a] d:0.5)");
        QTest::newRow("trailing point") << QStringLiteral("[a] = 5.") << true << QStringLiteral("(= [attr:a] d:5)");
        QTest::newRow("integer") << QStringLiteral("[a] = 1500") << true << QStringLiteral("(= [attr:a] i:1500)");
        QTest::newRow("int64 max") << QStringLiteral("[a] = 9223372036854775807") << true
                                   << QStringLiteral("(= [attr:a] i:9223372036854775807)");
        // The sign has to be included when the digits are converted, because 9223372036854775808
        // without it is one more than a 64-bit integer can hold.
        QTest::newRow("int64 min") << QStringLiteral("[a] = -9223372036854775808") << true
                                   << QStringLiteral("(= [attr:a] i:-9223372036854775808)");
        QTest::newRow("booleans and null") << QStringLiteral("[flag] = TRUE OR [flag] = false OR [a] = NULL") << true
                                           << QStringLiteral("(OR (OR (= [attr:flag] true) (= [attr:flag] false)) "
                                                             "(= [attr:a] null))");
        // Case is respected here, so [ID] is found by the descriptor's name and [id] by its key.
        // Both lead to the same key.
        QTest::newRow("id by name and key")
            << QStringLiteral("[ID] = 5 AND [id] = 5") << false << QStringLiteral("(AND (= [id] i:5) (= [id] i:5))");
        QTest::newRow("field by key") << QStringLiteral("[attr:pop] > 1") << false
                                      << QStringLiteral("(> [attr:pop] i:1)");
        QTest::newRow("ignore case resolves")
            << QStringLiteral("[NAME] = 'x'") << true << QStringLiteral("(= [attr:name] s:'x')");
        QTest::newRow("chinese field") << QStringLiteral("[人口数] >= 10") << false
                                       << QStringLiteral("(>= [attr:人口数] i:10)");
        // Blanks do not join operators: the second = stands where an operand is required.
        QTest::newRow("two equals signs are two tokens")
            << QStringLiteral("[a] = = 1") << true << QStringLiteral("error");
        QTest::newRow("31 parentheses") << nested(QStringLiteral("("), QStringLiteral("[a]=1"), QStringLiteral(")"), 31)
                                        << true << QStringLiteral("(= [attr:a] i:1)");
        // Each NOT leaves a node, unlike parentheses, but both count towards the same nesting
        // limit, with 31 the deepest accepted here.
        QTest::newRow("31 NOTs") << QStringLiteral("NOT ").repeated(31) + QStringLiteral("[a]=1") << true
                                 << QStringLiteral("(NOT ").repeated(31) + QStringLiteral("(= [attr:a] i:1)")
                + QStringLiteral(")").repeated(31);
    }

    void compiles()
    {
        QFETCH(QString, expression);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, tree);
        const SpatialCondition condition = compileCondition(expression, testFields(), ignoreCase);
        // A refused expression must leave no partial tree behind, only the message.
        if (tree == QLatin1String("error")) {
            QVERIFY(!condition.error.isEmpty());
            QVERIFY(!condition.root);
            return;
        }
        // Checked before the tree so that an unexpected refusal shows its message and not just a
        // "-".
        QCOMPARE(condition.error, QString());
        QCOMPARE(dump(condition.root), tree);
    }

    // Messages are compared in full. Those without a position come from splitting the text into
    // tokens. Those with one count characters from 1 and name the next unread token, which is
    // often the one after the culprit: in "[NAME] = 'x'" the unknown field has been read already,
    // so the position is 8, that of the equals sign.
    void refuses_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("error");

        const QString tooLong = QStringLiteral("表达式不能超过 4096 个字符");
        // Blank text would otherwise compile as an empty condition, so the length is checked on
        // the raw text, before white space is dropped.
        QTest::newRow("4097 spaces") << QString(4097, u' ') << true << tooLong;
        // The opening part has 7 characters, so 7 + 4089 + 1 = 4097, one too many.
        QTest::newRow("4097 characters") << QStringLiteral("[a] = '") + QString(4089, u'x') + u'\'' << true << tooLong;
        const QString unclosed = QStringLiteral("字段括号或字符串引号未闭合");
        QTest::newRow("unclosed field") << QStringLiteral("[a = 1") << true << unclosed;
        QTest::newRow("unclosed string") << QStringLiteral("[a] = 'x") << true << unclosed;
        // The last two quotes are read as one escaped quote, which leaves the string open at the
        // end of the text.
        QTest::newRow("doubled closer at end") << QStringLiteral("[a] = 'x''") << true << unclosed;
        const QString badNumber = QStringLiteral("无效数值");
        QTest::newRow("lone minus") << QStringLiteral("[a] = -") << true << badNumber;
        QTest::newRow("lone point") << QStringLiteral("[a] = .x") << true << badNumber;
        // The full-width digit is taken as the start of a number and then fails to convert, so the
        // message speaks of a bad number and not of an unsupported character.
        QTest::newRow("full-width digit") << QStringLiteral("[a] = １") << true << badNumber;
        const QString word = QStringLiteral("字段必须使用方括号，文本必须使用单引号");
        QTest::newRow("bare field") << QStringLiteral("a = 1") << true << word;
        QTest::newRow("chinese word") << QStringLiteral("[a] = 北京") << true << word;
        // An e without digits is no exponent: the number ends after 1 and the e is left as a bare
        // word, hence the message about words.
        QTest::newRow("exponent without digits") << QStringLiteral("[a] = 1e") << true << word;
        const QString badChar = QStringLiteral("不支持的字符或运算符");
        // Inequality is written <> in this language; != is not accepted as another spelling.
        QTest::newRow("bang equals") << QStringLiteral("[a] != 1") << true << badChar;
        QTest::newRow("ampersand") << QStringLiteral("[a] = 1 && [b] = 2") << true << badChar;
        QTest::newRow("pipe") << QStringLiteral("[a] = 1 || [b] = 2") << true << badChar;
        QTest::newRow("underscore") << QStringLiteral("_") << true << badChar;
        QTest::newRow("asterisk") << QStringLiteral("[a] * 2") << true << badChar;
        QTest::newRow("comma") << QStringLiteral("[a] = 1, 2") << true << badChar;
        QTest::newRow("double quote") << QStringLiteral("[a] = \"x\"") << true << badChar;
        // 510 NOTs and the three tokens of the comparison make 513. The nesting is far too deep as
        // well, yet the token limit is what gets reported, so tokens are counted before parsing
        // begins.
        QTest::newRow("513 tokens") << QStringLiteral("NOT ").repeated(510) + QStringLiteral("[a]=1") << true
                                    << QStringLiteral("表达式过于复杂（最多 512 个词元）");

        // The comparison is complete after the 1, and the unread [b] starts at character 9.
        QTest::newRow("trailing tokens") << QStringLiteral("[a] = 1 [b]") << true
                                         << QStringLiteral("第 9 个字符：存在多余内容");
        QTest::newRow("stray closing parenthesis")
            << QStringLiteral("[a] = 1)") << true << QStringLiteral("第 8 个字符：存在多余内容");
        // All 32 opening parentheses have been read when the limit is hit, so the position is that
        // of the 33rd character.
        QTest::newRow("32 parentheses") << nested(QStringLiteral("("), QStringLiteral("[a]=1"), QStringLiteral(")"), 32)
                                        << true << QStringLiteral("第 33 个字符：括号或 NOT 嵌套不能超过 32 层");
        // Each NOT with its blank takes 4 characters: 32 * 4 = 128, so the next token starts at
        // 129.
        QTest::newRow("32 NOTs") << QStringLiteral("NOT ").repeated(32) + QStringLiteral("[a]=1") << true
                                 << QStringLiteral("第 129 个字符：括号或 NOT 嵌套不能超过 32 层");
        // At the end of the text the position is one past the last character, here 8 + 1 = 9.
        QTest::newRow("missing right parenthesis")
            << QStringLiteral("([a] = 1") << true << QStringLiteral("第 9 个字符：缺少右括号");
        QTest::newRow("IS without NULL") << QStringLiteral("[a] IS 1") << true
                                         << QStringLiteral("第 8 个字符：IS 后需要 NULL");
        QTest::newRow("IS NOT without NULL")
            << QStringLiteral("[a] IS NOT TRUE") << true << QStringLiteral("第 12 个字符：IS 后需要 NULL");
        QTest::newRow("bare field no operator")
            << QStringLiteral("[a]") << true << QStringLiteral("第 4 个字符：需要比较运算符");
        // -1 is a single number token, so no operator stands between it and the field. That token
        // has been read when the error is raised, which puts the position at the end, 7.
        QTest::newRow("minus is no operator")
            << QStringLiteral("[a] -1") << true << QStringLiteral("第 7 个字符：需要比较运算符");
        QTest::newRow("bare TRUE") << QStringLiteral("TRUE") << true << QStringLiteral("第 5 个字符：需要比较运算符");
        // After an operand NOT can only lead to LIKE. The equals sign is read in its place and
        // refused, so the position is that of the 1 behind it.
        QTest::newRow("NOT before equals")
            << QStringLiteral("[a] NOT = 1") << true << QStringLiteral("第 11 个字符：需要比较运算符");
        QTest::newRow("operand missing at end")
            << QStringLiteral("[a] =") << true << QStringLiteral("第 6 个字符：需要 [字段]、字符串或数值");
        QTest::newRow("keyword as operand")
            << QStringLiteral("[a] = AND [b] = 1") << true << QStringLiteral("第 11 个字符：需要 [字段]、字符串或数值");
        // Digits that do not fit 64 bits are refused and not turned into a double, which would
        // silently lose precision.
        QTest::newRow("twenty nines") << QStringLiteral("[a] = 99999999999999999999 AND [b] = 1") << true
                                      << QStringLiteral("第 28 个字符：数值超出范围");
        // The value is beyond the range of a double and would become infinity, so it is refused
        // like an oversized integer.
        QTest::newRow("huge double") << QStringLiteral("[a] = 1e999") << true
                                     << QStringLiteral("第 12 个字符：数值超出范围");
        QTest::newRow("case matters without ignoring")
            << QStringLiteral("[NAME] = 'x'") << false << QStringLiteral("第 8 个字符：未知字段：NAME");
        QTest::newRow("unknown chinese field")
            << QStringLiteral("[人口] > 1") << true << QStringLiteral("第 6 个字符：未知字段：人口");
        // The message shows the field name after unescaping, x]y, while the position still counts
        // the characters as typed.
        QTest::newRow("unknown with doubled bracket")
            << QStringLiteral("[x]]y] = 1") << true << QStringLiteral("第 8 个字符：未知字段：x]y");
    }

    void refuses()
    {
        QFETCH(QString, expression);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, error);
        const SpatialCondition condition = compileCondition(expression, testFields(), ignoreCase);
        QCOMPARE(condition.error, error);
        QVERIFY(!condition.root);
        // An erroneous condition matches nothing, although a blank one, which also has no root,
        // matches everything. Code that looks at the root alone cannot tell the two apart and has
        // to check the error.
        QVERIFY(!condition.matches([](const QString &) { return QVariant(); }));
    }

    void limits()
    {
        // Exactly 4096 characters and exactly 512 tokens are allowed.
        const QString exact = QStringLiteral("[a] = '") + QString(4088, u'x') + u'\'';
        // Guards the arithmetic of the test itself: 7 + 4088 + 1 must be exactly the longest text
        // allowed.
        QCOMPARE(exact.size(), 4096);
        QCOMPARE(compileCondition(exact, testFields(), true).error, QString());
        // 128 comparisons joined by 127 ORs are 511 tokens (the end tokens do
        // not count).
        QStringList comparisons;
        for (int i = 0; i < 128; ++i)
            comparisons.append(QStringLiteral("[a] = 1"));
        // 128 comparisons of 3 tokens and 127 ORs give 384 + 127 = 511. One NOT in front reaches
        // the limit of 512, a second one passes it.
        const QString tokens511 = comparisons.join(QStringLiteral(" OR "));
        QCOMPARE(compileCondition(QStringLiteral("NOT ") + tokens511, testFields(), true).error, QString());
        QCOMPARE(compileCondition(QStringLiteral("NOT NOT ") + tokens511, testFields(), true).error,
            QStringLiteral("表达式过于复杂（最多 512 个词元）"));
    }

    void ambiguousFields()
    {
        const QVariantList fields { field(QStringLiteral("attr:Name"), QStringLiteral("Name")),
            field(QStringLiteral("attr:NAME"), QStringLiteral("NAME")) };
        // Ignoring case, [name] fits both descriptors, and their keys differ. The condition is
        // refused, since choosing the first would depend on the order of the list.
        QCOMPARE(compileCondition(QStringLiteral("[name] = 1"), fields, true).error,
            QStringLiteral("第 8 个字符：字段名称不唯一，请使用完整字段标识"));
        QCOMPARE(dump(compileCondition(QStringLiteral("[Name] = 1"), fields, false).root),
            QStringLiteral("(= [attr:Name] i:1)"));
        // A name equal to another field's key resolves to two keys.
        const QVariantList clash { field(QStringLiteral("attr:x"), QStringLiteral("attr:y")),
            field(QStringLiteral("attr:y"), QStringLiteral("y")) };
        // A full key gets no priority over a name: [attr:y] is the name of the first field and the
        // key of the second, so it is refused even when case is respected.
        QCOMPARE(compileCondition(QStringLiteral("[attr:y] = 1"), clash, false).error,
            QStringLiteral("第 10 个字符：字段名称不唯一，请使用完整字段标识"));
        // Non-map entries and empty keys can never be referenced.
        const QVariantList odd { QVariant(42), QVariantMap { { QStringLiteral("name"), QStringLiteral("z") } },
            field(QStringLiteral("attr:q"), QStringLiteral("q")) };
        // The number and the map without a key are passed over without an error of their own. The
        // name z therefore counts as unknown, while q, which follows them, can still be used.
        QCOMPARE(
            compileCondition(QStringLiteral("[z] = 1"), odd, true).error, QStringLiteral("第 5 个字符：未知字段：z"));
        QCOMPARE(compileCondition(QStringLiteral("[q] = 1"), odd, true).error, QString());
    }

    // Values are listed by key, and a field that is not listed counts as NULL. A condition matches
    // only if its result is true, so false and NULL both appear as false here; some rows add a NOT
    // or join opposite comparisons to tell the two apart.
    void evaluates_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<bool>("expected");

        const QVariantMap none;
        const QVariantMap onlyB { { QStringLiteral("attr:b"), 2 } };
        QTest::newRow("empty matches all") << QString() << none << true;
        QTest::newRow("equals null never matches") << QStringLiteral("[a] = NULL") << none << false;
        QTest::newRow("is null on missing") << QStringLiteral("[a] IS NULL") << none << true;
        QTest::newRow("is not null on missing") << QStringLiteral("[a] IS NOT NULL") << none << false;
        QTest::newRow("empty text is not null")
            << QStringLiteral("[a] IS NOT NULL") << QVariantMap { { QStringLiteral("attr:a"), QString() } } << true;
        // A missing [a] makes the comparison NULL, and NOT leaves NULL as it is. Had the
        // comparison been false, NOT would have made the row match.
        QTest::newRow("NOT of NULL stays NULL") << QStringLiteral("NOT ([a] = 1)") << none << false;
        QTest::newRow("OR with NULL and true") << QStringLiteral("[a] = 1 OR [b] = 2") << onlyB << true;
        QTest::newRow("AND with NULL and true") << QStringLiteral("[a] = 1 AND [b] = 2") << onlyB << false;
        // [b] is 2, so [b] = 3 is false, and NULL AND false is false whatever the unknown side
        // holds. NOT then turns it into true.
        QTest::newRow("AND with NULL and false is false")
            << QStringLiteral("NOT ([a] = 1 AND [b] = 3)") << onlyB << true;
        // Both sides are text, so the first characters decide: 1 comes before 9, although 10 is
        // the larger number.
        QTest::newRow("text compares by code unit") << QStringLiteral("'10' < '9'") << none << true;
        QTest::newRow("a greater than B") << QStringLiteral("'a' > 'B'") << none << true;
        // Against a number the text is converted: 10 < 9 is false. Compared as text, '10' would
        // come before '9' and match.
        QTest::newRow("integer field against text")
            << QStringLiteral("[n] < '9'") << QVariantMap { { QStringLiteral("attr:n"), qint64(10) } } << false;
        QTest::newRow("integer equals decimal text")
            << QStringLiteral("[n] = '10.0'") << QVariantMap { { QStringLiteral("attr:n"), qint64(10) } } << true;
        QTest::newRow("text field against number")
            << QStringLiteral("[a] > 9") << QVariantMap { { QStringLiteral("attr:a"), QStringLiteral("10") } } << true;
        // Text that is no number makes the comparison NULL, so even "not equal" does not match.
        QTest::newRow("non-number text against number")
            << QStringLiteral("[a] <> 9") << QVariantMap { { QStringLiteral("attr:a"), QStringLiteral("abc") } }
            << false;
        // Common number parsers accept the word nan, so it has to be excluded explicitly to behave
        // like other text.
        QTest::newRow("nan text is no number")
            << QStringLiteral("[a] <> 9") << QVariantMap { { QStringLiteral("attr:a"), QStringLiteral("nan") } }
            << false;
        QTest::newRow("iso date text") << QStringLiteral("[d] > '2024-01-01'")
                                       << QVariantMap { { QStringLiteral("attr:d"), QStringLiteral("2024-02-29") } }
                                       << true;
        // One of the two comparisons would hold for any number, so the false result shows that
        // both are NULL.
        QTest::newRow("date text against number gives NULL")
            << QStringLiteral("[d] > 5 OR [d] <= 5")
            << QVariantMap { { QStringLiteral("attr:d"), QStringLiteral("2024-02-29") } } << false;
        // A boolean and a text cannot be compared, not even with the text 'true': both = and <>
        // give NULL.
        QTest::newRow("boolean against text true") << QStringLiteral("[flag] = 'true' OR [flag] <> 'true'")
                                                   << QVariantMap { { QStringLiteral("attr:flag"), true } } << false;
        QTest::newRow("boolean against TRUE")
            << QStringLiteral("[flag] = TRUE") << QVariantMap { { QStringLiteral("attr:flag"), true } } << true;
        QTest::newRow("boolean against 1")
            << QStringLiteral("[flag] = 1") << QVariantMap { { QStringLiteral("attr:flag"), true } } << true;
        QTest::newRow("double against integer")
            << QStringLiteral("[a] = 2") << QVariantMap { { QStringLiteral("attr:a"), 2.0 } } << true;
        // The two values are 2^53 and 2^53 + 1. Converted to double they would become the same
        // number and < would fail, so integers have to be compared as integers.
        QTest::newRow("large integers stay exact")
            << QStringLiteral("[a] < 9007199254740993")
            << QVariantMap { { QStringLiteral("attr:a"), qint64(9007199254740992) } } << true;
        // A NaN that arrives as a double counts as a number and passes the equality, unlike the
        // text nan above, which gives NULL.
        QTest::newRow("nan double equals anything")
            << QStringLiteral("[a] = 5") << QVariantMap { { QStringLiteral("attr:a"), std::nan("") } } << true;
        QTest::newRow("like prefix") << QStringLiteral("[name] LIKE 'Ab%'")
                                     << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("Abc") } } << true;
        // The percent sign also stands for no characters at all.
        QTest::newRow("like exact prefix")
            << QStringLiteral("[name] LIKE 'Ab%'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("Ab") } } << true;
        QTest::newRow("like is case-sensitive")
            << QStringLiteral("[name] LIKE 'Ab%'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("abc") } } << false;
        // The integer is turned into the text 123 before matching, and the underscore takes the 2.
        QTest::newRow("like underscore on integer")
            << QStringLiteral("[code] LIKE '1_3'") << QVariantMap { { QStringLiteral("attr:code"), qint64(123) } }
            << true;
        // Only % and _ are wildcards. A point has to stay literal, which matters if the pattern is
        // turned into a regular expression.
        QTest::newRow("like point is literal")
            << QStringLiteral("[name] LIKE 'a.c'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("abc") } } << false;
        QTest::newRow("like point matches point")
            << QStringLiteral("[name] LIKE 'a.c'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("a.c") } } << true;
        QTest::newRow("like percent spans line breaks")
            << QStringLiteral("[name] LIKE 'a%z'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("a\nb\nz") } } << true;
        // U+20000 takes two UTF-16 units in a QString. The underscore must take both, or the x
        // would not line up.
        QTest::newRow("like underscore is one code point")
            << QStringLiteral("[name] LIKE '_x'")
            << QVariantMap { { QStringLiteral("attr:name"), QString::fromUcs4(U"\U00020000x") } } << true;
        // The pattern has to cover the whole text; finding b inside abc is not enough.
        QTest::newRow("like is anchored")
            << QStringLiteral("[name] LIKE 'b'")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("abc") } } << false;
        // The pattern may come from another field, so it is not known until the row is evaluated.
        QTest::newRow("like with field pattern")
            << QStringLiteral("[name] LIKE [b]")
            << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("xyz") },
                   { QStringLiteral("attr:b"), QStringLiteral("x%") } }
            << true;
        QTest::newRow("like double shortest text")
            << QStringLiteral("[a] LIKE '2.5'") << QVariantMap { { QStringLiteral("attr:a"), 2.5 } } << true;
        QTest::newRow("not like") << QStringLiteral("[name] NOT LIKE '%x%'")
                                  << QVariantMap { { QStringLiteral("attr:name"), QStringLiteral("abc") } } << true;
        QTest::newRow("like bool text") << QStringLiteral("[flag] LIKE 'tr%'")
                                        << QVariantMap { { QStringLiteral("attr:flag"), true } } << true;
        QTest::newRow("id descriptor") << QStringLiteral("[ID] >= 100")
                                       << QVariantMap { { QStringLiteral("id"), qint64(100) } } << true;
    }

    void evaluates()
    {
        QFETCH(QString, expression);
        QFETCH(QVariantMap, values);
        QFETCH(bool, expected);
        const SpatialCondition condition = compileCondition(expression, testFields(), true);
        // A condition with an error matches nothing, so without this check the rows that expect
        // false would pass even if their expression did not compile.
        QCOMPARE(condition.error, QString());
        QCOMPARE(condition.matches([&](const QString &key) { return values.value(key); }), expected);
    }

    void evaluatesEveryField()
    {
        // No short-circuit: the getter is asked once per field node reached.
        const SpatialCondition condition
            = compileCondition(QStringLiteral("[a] = 1 OR [b] = 2 AND [a] IS NULL"), testFields(), true);
        QStringList asked;
        condition.matches([&](const QString &key) {
            asked.append(key);
            // With 1 everywhere [a] = 1 is already true and [b] = 2 false, so both OR and AND
            // could skip their right side. The expected list shows that they do not.
            return QVariant(1);
        });
        QCOMPARE(asked, (QStringList { QStringLiteral("attr:a"), QStringLiteral("attr:b"), QStringLiteral("attr:a") }));
    }

    // Each row holds a value, the literal written for it, and the dump of that literal after
    // compiling. The last two can differ in type from the first.
    void literals_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("compiled");

        QTest::newRow("null") << QVariant() << QStringLiteral("NULL") << QStringLiteral("null");
        QTest::newRow("true") << QVariant(true) << QStringLiteral("TRUE") << QStringLiteral("true");
        QTest::newRow("false") << QVariant(false) << QStringLiteral("FALSE") << QStringLiteral("false");
        // The quote is doubled in the literal and read back as one, so text taken from data cannot
        // end the string early.
        QTest::newRow("quote") << QVariant(QStringLiteral("O'Brien")) << QStringLiteral("'O''Brien'")
                               << QStringLiteral("s:'O'Brien'");
        QTest::newRow("empty text") << QVariant(QString()) << QStringLiteral("''") << QStringLiteral("s:''");
        QTest::newRow("chinese") << QVariant(QStringLiteral("面 2")) << QStringLiteral("'面 2'")
                                 << QStringLiteral("s:'面 2'");
        QTest::newRow("integer") << QVariant(qint64(42)) << QStringLiteral("42") << QStringLiteral("i:42");
        QTest::newRow("negative int") << QVariant(-7) << QStringLiteral("-7") << QStringLiteral("i:-7");
        QTest::newRow("double") << QVariant(2.5) << QStringLiteral("2.5") << QStringLiteral("d:2.5");
        // A whole double is written without a point and therefore comes back as an integer. The
        // type changes, the value does not.
        QTest::newRow("integral double") << QVariant(100.0) << QStringLiteral("100") << QStringLiteral("i:100");
        // Beyond the 64-bit integer range the exponent form is kept, so the literal compiles as a
        // double and not as an oversized integer.
        QTest::newRow("large double") << QVariant(1e21) << QStringLiteral("1e+21") << QStringLiteral("d:1e+21");
        // The literal uses the shortest digits that give the same double; the longer form on the
        // right is merely how dump() prints it.
        QTest::newRow("tenth") << QVariant(0.1) << QStringLiteral("0.1") << QStringLiteral("d:0.10000000000000001");
        // Small numbers in the plain form the attribute table shows.
        QTest::newRow("ten thousandth") << QVariant(0.0001) << QStringLiteral("0.0001") << QStringLiteral("d:0.0001");
        QTest::newRow("small") << QVariant(1.5e-7) << QStringLiteral("0.00000015")
                               << QStringLiteral("d:1.4999999999999999e-07");
    }

    void literals()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, literal);
        QFETCH(QString, compiled);
        QCOMPARE(conditionLiteral(value), literal);
        // The literal compiles back to an equal value.
        const SpatialCondition condition = compileCondition(QStringLiteral("[a] = ") + literal, testFields(), true);
        QCOMPARE(condition.error, QString());
        // The literal is the right operand of the comparison. The error check above also protects
        // this access, since a refused condition has no root.
        QCOMPARE(dump(condition.root->right), compiled);
    }

    // The same conditions in this language and in OGR SQL select the same
    // countries of a real shapefile.
    void agreesWithOgrSql_data()
    {
        // Each pair differs only in the brackets around field names, so both engines get the same
        // logic, literals and quoting.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("ogrWhere");

        QTest::newRow("population") << QStringLiteral("[pop_est] > 200000000") << QStringLiteral("pop_est > 200000000");
        QTest::newRow("continent and population") << QStringLiteral("[continent] = 'Africa' AND [pop_est] < 5000000")
                                                  << QStringLiteral("continent = 'Africa' AND pop_est < 5000000");
        QTest::newRow("like") << QStringLiteral("[name] LIKE 'B_l%'") << QStringLiteral("name LIKE 'B_l%'");
        QTest::newRow("not or gdp") << QStringLiteral(
            "NOT ([continent] = 'Europe' OR [continent] = 'Asia') AND [gdp_md_est] >= 100000")
                                    << QStringLiteral(
                                           "NOT (continent = 'Europe' OR continent = 'Asia') AND gdp_md_est >= 100000");
        QTest::newRow("quote in text") << QStringLiteral("[name] = 'Côte d''Ivoire' OR [iso_a3] = '-99'")
                                       << QStringLiteral("name = 'Côte d''Ivoire' OR iso_a3 = '-99'");
        QTest::newRow("range") << QStringLiteral("[gdp_md_est] >= 1000 AND [gdp_md_est] <= 5000")
                               << QStringLiteral("gdp_md_est >= 1000 AND gdp_md_est <= 5000");
    }

    // The expected names come from the ogrinfo program and the actual ones from reading the layer
    // here and asking the compiled condition about each feature. The test is skipped if the
    // shapefile or the program is not there.
    void agreesWithOgrSql()
    {
        QFETCH(QString, condition);
        QFETCH(QString, ogrWhere);
        const QString shp = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres"));
        if (!QFile::exists(shp) || QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty())
            QSKIP("python3-geopandas or gdal-bin is not installed");

        QProcess ogrinfo;
        // Read-only and quiet output without geometry leaves little besides the field lines, from
        // which the names are cut below.
        ogrinfo.start(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-geom=NO"), QStringLiteral("-sql"),
                QStringLiteral("SELECT name FROM naturalearth_lowres WHERE ") + ogrWhere, shp });
        QVERIFY(ogrinfo.waitForFinished(60000));
        QStringList expected;
        for (const QString &line : QString::fromUtf8(ogrinfo.readAllStandardOutput()).split(u'\n')) {
            const QString prefix = QStringLiteral("  name (String) = ");
            if (line.startsWith(prefix))
                expected.append(line.mid(prefix.size()));
        }
        // An empty list would mean that the program failed or that its output looks different from
        // the prefix expected above.
        QVERIFY(!expected.isEmpty());

        GDALAllRegister();
        GDALDatasetH dataset
            = GDALOpenEx(shp.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        QVERIFY(dataset);
        OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        // The descriptors are built from the layer's own definition, in the same form as
        // testFields(), so [pop_est] leads to attr:pop_est.
        QVariantList fields { field(QStringLiteral("id"), QStringLiteral("ID")) };
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            const QString name = QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
            fields.append(field(QStringLiteral("attr:") + name, name));
        }
        const SpatialCondition compiled = compileCondition(condition, fields, true);
        QCOMPARE(compiled.error, QString());
        QStringList actual;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            // mid(5) cuts off the five characters of "attr:" to get the OGR field name. The key id
            // has no such prefix and would yield an empty name, but none of the conditions here
            // use it.
            const auto valueOf = [&](const QString &key) -> QVariant {
                const int index = OGR_F_GetFieldIndex(feature, key.mid(5).toUtf8().constData());
                // An invalid value is how the condition sees NULL. Without this check OGR would
                // hand out 0 or an empty text for a null field, and range comparisons could match.
                if (index < 0 || !OGR_F_IsFieldSetAndNotNull(feature, index))
                    return {};
                // Comparison rules depend on the type of the value, so integers and reals are
                // passed as numbers and everything else as text. That lets iso_a3 = '-99' compare
                // as text.
                switch (OGR_Fld_GetType(OGR_F_GetFieldDefnRef(feature, index))) {
                case OFTInteger:
                case OFTInteger64:
                    return qint64(OGR_F_GetFieldAsInteger64(feature, index));
                case OFTReal:
                    return OGR_F_GetFieldAsDouble(feature, index);
                default:
                    return QString::fromUtf8(OGR_F_GetFieldAsString(feature, index));
                }
            };
            if (compiled.matches(valueOf))
                actual.append(QString::fromUtf8(OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "name"))));
            // The caller owns each feature returned by the loop and has to free it, after the last
            // read from it.
            OGR_F_Destroy(feature);
        }
        // The layer and its definition belong to the dataset, so it is closed once the loop is
        // done with them.
        GDALClose(dataset);
        // Both sides read the layer in file order, so the lists are compared without sorting.
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(TestSpatialCondition)
#include "tst_spatialcondition.moc"
