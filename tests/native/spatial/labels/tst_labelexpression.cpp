/*
 * Tests the label expression language from three sides: tables of expected values and messages,
 * Python as a reference for text functions, and a random generator. Evaluation works on actual
 * field values and reports through an error string, while checking sees only the set of known
 * field keys and so lets some value-dependent faults pass. The fuzz run sends each expression
 * through both and demands either a valid, bounded result or a message from the known list. Any
 * new message in the language must therefore be added to isKnownMessage.
 */
#include "spatial/labels/labelexpression.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

QString nested(int pairs, const QString &inner)
{
    return QString(pairs, u'(') + inner + QString(pairs, u')');
}

// The value types matter, because + adds numbers but joins as soon as one side is text. AREA and
// AREA_TEXT hold the same 12.5 as double and as string to show the difference, and HUGE lies close
// enough to the double limit for a multiplication to overflow.
const QVariantMap sampleValues {
    { u"id"_s, u"42"_s },
    { u"attr:AREA"_s, 12.5 },
    { u"attr:AREA_TEXT"_s, u"12.5"_s },
    { u"attr:A"_s, 3 },
    { u"attr:B"_s, 4.5 },
    { u"attr:T"_s, u"路"_s },
    { u"attr:NULL"_s, QVariant::fromValue(nullptr) },
    { u"attr:HUGE"_s, 1e308 },
    { u"attr:FLAG"_s, true },
};

// Every message the language can give; two of them carry a name after them.
bool isKnownMessage(const QString &message)
{
    static const QSet<QString> fixed {
        u"表达式最多 4000 字符"_s,
        u"括号嵌套过多"_s,
        u"计算需要有效数字"_s,
        u"不能除以 0"_s,
        u"缺少右括号"_s,
        u"字段缺少右方括号"_s,
        u"内容尚未写完"_s,
        u"固定文字缺少配对引号"_s,
        u"无效转义"_s,
        u"不支持此转义"_s,
        u"函数需要括号"_s,
        u"函数缺少右括号"_s,
        u"无法识别的内容，请用引号包围固定文字"_s,
        u"内容之间缺少运算符"_s,
        u"计算结果超出范围"_s,
        u"标注结果最多 512 字符"_s,
    };
    if (fixed.contains(message))
        return true;
    if (message.startsWith(u"找不到字段 ["_s) && message.endsWith(u']'))
        return true;
    // The prefix is 6 characters long including its blank, so a larger size means that a function
    // name really follows.
    return message.startsWith(u"不支持函数 "_s) && message.size() > 6;
}

// Grammar-built expressions with the odd characters that break naive
// readers: surrogate pairs, full-width digits, escapes, deep nesting.
class ExpressionFuzzer
{
public:
    explicit ExpressionFuzzer(quint32 seed)
        : m_random(seed)
    {
    }

    QString build(int depth = 0)
    {
        // Caps the recursion. On average a call makes 0.7 further calls (one case in ten makes
        // two, five make one), so expressions usually end early, but a long random run could still
        // go deep.
        if (depth > 70)
            return atom();
        switch (m_random.bounded(10)) {
        case 0:
        case 1:
        case 2:
            return atom();
        case 3:
            return build(depth + 1) + pick({ u" + "_s, u"-"_s, u" * "_s, u"/"_s, u"+"_s }) + build(depth + 1);
        case 4:
            return u"("_s + build(depth + 1) + u")"_s;
        case 5:
            return pick({ u"upper"_s, u"lower"_s, u"length"_s, u"number"_s, u"string"_s, u"Upper"_s, u"名称"_s })
                + u"("_s + build(depth + 1) + u")"_s;
        case 6:
            return pick({ u"-"_s, u"+"_s, u" - "_s }) + build(depth + 1);
        case 7:
            // Gives 0 to 69 pairs, which falls on both sides of the nesting limit: 59 pairs are
            // accepted and 60 are refused.
            return nested(int(m_random.bounded(70)), atom());
        default:
            return build(depth + 1) + u" + "_s + atom();
        }
    }

    QString mutate(QString text)
    {
        const int steps = 1 + int(m_random.bounded(4));
        for (int i = 0; i < steps; ++i) {
            // The position may equal the text's size so that insertion can append; removal and
            // replacement need an existing character and skip that position.
            const int at = text.isEmpty() ? 0 : int(m_random.bounded(text.size() + 1));
            switch (m_random.bounded(4)) {
            case 0:
                if (!text.isEmpty() && at < text.size())
                    text.remove(at, 1 + int(m_random.bounded(3)));
                break;
            case 1:
                text.insert(at,
                    pick({ u"("_s, u")"_s, u"["_s, u"]"_s, u"'"_s, u"\""_s, u"\\"_s, u"."_s, u"e"_s, u"\U0001F600"_s,
                        u"\xD83D"_s, u"\u3000"_s, u"１"_s, u"/0"_s }));
                break;
            case 2:
                // Works on single UTF-16 units, so it can split a surrogate pair or leave half of
                // one behind, which the parser must survive.
                if (!text.isEmpty() && at < text.size())
                    text[at] = QChar(char16_t(m_random.bounded(0x20, 0xFFFF)));
                break;
            default:
                // Up to four steps may each triple the text, 81 times in all, which is how short
                // expressions come to exceed the length limit.
                text = text.repeated(1 + int(m_random.bounded(3)));
            }
        }
        return text;
    }

private:
    QString atom()
    {
        switch (m_random.bounded(9)) {
        case 0:
            // Values run from 0 to 999.99, which QString::number writes without an exponent, so
            // this case yields plain decimal numbers.
            return QString::number(m_random.bounded(100000) / 100.0);
        case 1:
            return pick({ u"[attr:A]"_s, u"[attr:B]"_s, u"[ attr:T ]"_s, u"[attr:NULL]"_s, u"[id]"_s, u"[attr:HUGE]"_s,
                u"[attr:MISSING]"_s, u"[attr:FLAG]"_s });
        case 2:
            return u"'"_s + QString(int(m_random.bounded(300)), u'字') + u"'"_s;
        case 3:
            return pick({ u"'ß'"_s, u"'İ'"_s, u"'\U0001D400x'"_s, u"\"it\\'s\\n\""_s, u"'a\\qb'"_s, u"'open"_s });
        case 4:
            return pick({ u"１２"_s, u".5"_s, u"1.2.3"_s, u"1e3"_s, u"0"_s, u"٣"_s });
        case 5:
            // These parentheses are left open on purpose, giving unclosed groups as well as
            // excessive depth.
            return QString(int(m_random.bounded(80)), u'(') + u"1"_s;
        case 6:
            return pick({ u"\U00020000"_s, u"\xDC00"_s, u" "_s, u""_s, u"#"_s });
        case 7:
            // Lengths up to 519 just pass the limit of 512 for a result, so a single literal can
            // be too long.
            return u"'"_s + QString(int(m_random.bounded(520)), u'x') + u"'"_s;
        default:
            return QString::number(m_random.bounded(10));
        }
    }

    QString pick(std::initializer_list<QString> choices)
    {
        // The list must not be empty, since an element is always dereferenced.
        const auto index = m_random.bounded(int(choices.size()));
        return *(choices.begin() + index);
    }

    QRandomGenerator m_random;
};

} // namespace

class TestLabelExpression : public QObject
{
    Q_OBJECT

private slots:
    void evaluation_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        const QVariant none;
        QTest::newRow("text and double") << u"'面积：' + [attr:AREA] + 'm²'"_s << QVariant(u"面积：12.5m²"_s)
                                         << QString();
        QTest::newRow("text and text field")
            << u"'面积：' + [attr:AREA_TEXT] + 'm²'"_s << QVariant(u"面积：12.5m²"_s) << QString();
        QTest::newRow("numeric fields add") << u"[attr:A] + [attr:B]"_s << QVariant(7.5) << QString();
        QTest::newRow("text field joins") << u"[attr:A] + [attr:T]"_s << QVariant(u"3路"_s) << QString();
        // Text that looks like a number is not converted by +: 3 and "12.5" join to "312.5". Only
        // number() turns it into a value, as in the AREA_TEXT row further down.
        QTest::newRow("numeric text is still text")
            << u"[attr:A] + [attr:AREA_TEXT]"_s << QVariant(u"312.5"_s) << QString();
        QTest::newRow("precedence") << u"1 + 2 * 3"_s << QVariant(7.0) << QString();
        QTest::newRow("parentheses") << u"(1 + 2) * 3"_s << QVariant(9.0) << QString();
        QTest::newRow("quotient") << u"10 / 4"_s << QVariant(2.5) << QString();
        // Grouping from the right would give 8 - (2 - 1) = 7.
        QTest::newRow("left associative") << u"8 - 2 - 1"_s << QVariant(5.0) << QString();
        QTest::newRow("negated field") << u"-[attr:A]"_s << QVariant(-3.0) << QString();
        QTest::newRow("number of text field") << u"number([attr:AREA_TEXT]) * 2"_s << QVariant(25.0) << QString();
        QTest::newRow("id is text") << u"[id] + 1"_s << QVariant(u"421"_s) << QString();
        QTest::newRow("bool text") << u"string([attr:FLAG])"_s << QVariant(u"true"_s) << QString();
        QTest::newRow("divide by zero") << u"1 / 0"_s << none << u"不能除以 0"_s;
        QTest::newRow("divide by minus zero") << u"1 / -0"_s << none << u"不能除以 0"_s;
        QTest::newRow("text minus number") << u"'a' - 1"_s << none << u"计算需要有效数字"_s;
        QTest::newRow("bare word") << u"名称"_s << none << u"不支持函数 名称"_s;
        QTest::newRow("function without parenthesis") << u"upper 'a'"_s << none << u"函数需要括号"_s;
        QTest::newRow("function not closed") << u"upper('a'"_s << none << u"函数缺少右括号"_s;
        QTest::newRow("function name case") << u"UPPER('a')"_s << none << u"不支持函数 UPPER"_s;
        // Length counts code points: the first character takes two UTF-16 units, so
        // QString::size() would be 3 where 2 is expected.
        QTest::newRow("length astral") << u"length('\U0001D400a')"_s << QVariant(2) << QString();
        QTest::newRow("two texts") << u"'a' 'b'"_s << none << u"内容之间缺少运算符"_s;
        QTest::newRow("unfinished") << u"1 +"_s << none << u"内容尚未写完"_s;
        QTest::newRow("empty parentheses") << u"()"_s << none << u"无法识别的内容，请用引号包围固定文字"_s;
        QTest::newRow("parenthesis not closed") << u"(1 + 2"_s << none << u"缺少右括号"_s;
        QTest::newRow("escaped quote") << u"'it\\'s'"_s << QVariant(u"it's"_s) << QString();
        QTest::newRow("escapes") << u"\"a\\n\\t\\\"\\\\\""_s << QVariant(u"a\n\t\"\\"_s) << QString();
        QTest::newRow("unsupported escape") << u"'a\\qb'"_s << none << u"不支持此转义"_s;
        QTest::newRow("trailing backslash") << u"'abc\\"_s << none << u"无效转义"_s;
        QTest::newRow("open quote") << u"'abc"_s << none << u"固定文字缺少配对引号"_s;
        // Blanks inside the brackets are ignored, and a lone field keeps its own type: the integer
        // 3 comes back, not the double 3.0.
        QTest::newRow("spaced field key") << u"[ attr:A ]"_s << QVariant(3) << QString();
        QTest::newRow("field not closed") << u"[attr:A"_s << none << u"字段缺少右方括号"_s;
        // The missing field stands left of the division by zero and is the fault reported; a later
        // row has the two kinds of fault the other way round.
        QTest::newRow("unknown field") << u"[attr:X] + 1/0"_s << none << u"找不到字段 [attr:X]"_s;
        QTest::newRow("null field") << u"[attr:NULL]"_s << QVariant(u""_s) << QString();
        QTest::newRow("two points") << u"1.2.3"_s << none << u"计算需要有效数字"_s;
        QTest::newRow("leading point") << u".5"_s << QVariant(0.5) << QString();
        QTest::newRow("blanks") << u"  \u3000 "_s << QVariant(u""_s) << QString();
        QTest::newRow("59 pairs") << nested(59, u"1"_s) << QVariant(1.0) << QString();
        QTest::newRow("60 pairs") << nested(60, u"1"_s) << none << u"括号嵌套过多"_s;
        QTest::newRow("600 quoted") << (u"'"_s + QString(600, u'x') + u"'"_s) << none << u"标注结果最多 512 字符"_s;
        QTest::newRow("300 + 300") << (u"'"_s + QString(300, u'x') + u"' + '"_s + QString(300, u'y') + u"'"_s) << none
                                   << u"标注结果最多 512 字符"_s;
        // There is no exponent notation: the number ends after 1, and the e that follows counts as
        // a second item with no operator between.
        QTest::newRow("exponent letter") << u"1e3"_s << none << u"内容之间缺少运算符"_s;
        // 1e308 times 10 exceeds the largest double, about 1.8e308, and the infinite result is
        // refused.
        QTest::newRow("overflow") << u"[attr:HUGE] * 10"_s << none << u"计算结果超出范围"_s;
        QTest::newRow("full-width digits") << u"１２"_s << none << u"计算需要有效数字"_s;
        QTest::newRow("first fault wins") << u"'a' - 1 + [attr:X]"_s << none << u"计算需要有效数字"_s;
        // Blanks alone would give an empty text, as in the row above, so this error shows that the
        // length limit takes precedence.
        QTest::newRow("too long") << QString(4001, u' ') << none << u"表达式最多 4000 字符"_s;
        QTest::newRow("lone surrogate") << u"\xD800"_s << none << u"无法识别的内容，请用引号包围固定文字"_s;
    }

    void evaluation()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        // Starts non-empty so that a successful evaluation has to clear the string itself;
        // otherwise the old text would fail the comparison.
        QString error = u"stale"_s;
        const QVariant result = evaluateLabelExpression(expression, sampleValues, error);
        QCOMPARE(error, message);
        if (!message.isEmpty()) {
            QVERIFY(!result.isValid());
            return;
        }
        // QVariant treats an integer 2 and a double 2.0 as equal, so the type is compared
        // separately first.
        QCOMPARE(result.typeId(), value.typeId());
        QCOMPARE(result, value);
    }

    // Without field values, checking covers structure and field keys. Division by zero, arithmetic
    // on text and malformed numbers pass here although evaluation refuses them; unknown keys,
    // missing operators and deep nesting still fail.
    void check_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        QTest::newRow("division by zero lenient") << u"1 / 0"_s << QString();
        QTest::newRow("text arithmetic lenient") << u"'a' - 1"_s << QString();
        QTest::newRow("two points lenient") << u"1.2.3 * 2"_s << QString();
        QTest::newRow("known key") << u"[attr:POP] * 2"_s << QString();
        QTest::newRow("unknown key") << u"[attr:GONE]"_s << u"找不到字段 [attr:GONE]"_s;
        // A single literal of 600 characters passes the check, though evaluating it fails. Joining
        // two literals of 300 is caught in both.
        QTest::newRow("600 quoted passes") << (u"'"_s + QString(600, u'x') + u"'"_s) << QString();
        QTest::newRow("300 + 300 fails") << (u"'"_s + QString(300, u'x') + u"' + '"_s + QString(300, u'y') + u"'"_s)
                                         << u"标注结果最多 512 字符"_s;
        QTest::newRow("missing operator") << u"[id] [id]"_s << u"内容之间缺少运算符"_s;
        QTest::newRow("nesting") << nested(60, u"1"_s) << u"括号嵌套过多"_s;
        QTest::newRow("unfinished") << u"upper("_s << u"内容尚未写完"_s;
    }

    void check()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        QCOMPARE(checkLabelExpression(expression, { u"id"_s, u"attr:POP"_s }), message);
    }

    // Case mapping and code point counts as Python's str computes them.
    void functionsAgreeWithPython()
    {
        // Several inputs change length with case: ß becomes SS in upper case, so straße grows from
        // 6 to 7 characters. Others lie outside the 16-bit range, and "12.5" and "-0" must be
        // handled as text despite looking like numbers.
        const QStringList inputs { u"straße"_s, u"İstanbul"_s, u"ǅ"_s, u"\U0001D400\U00010400x"_s, u"ΐ"_s, u"ﬃ"_s,
            u"12.5"_s, u"-0"_s, u"Σίσυφος"_s, u"ŉ"_s, u"\U00010428"_s, u"汉字ABC"_s };
        QProcess python;
        python.start(u"/usr/bin/python3"_s,
            { u"-c"_s,
                u"import json,sys\n"
                "for s in json.load(sys.stdin): print(json.dumps([s.upper(), s.lower(), len(s)]))\n"_s });
        QVERIFY2(python.waitForStarted(), "python3 is needed as the case-mapping oracle");
        python.write(QJsonDocument(QJsonArray::fromStringList(inputs)).toJson(QJsonDocument::Compact));
        // json.load reads to the end of its input, so the script would wait until the timeout if
        // the channel stayed open.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), inputs.size());
        for (int i = 0; i < inputs.size(); ++i) {
            // Python prints one JSON array per input in the same order, so the line index pairs
            // each answer with its input: upper case, lower case, then length.
            const QJsonArray expected = QJsonDocument::fromJson(lines.at(i)).array();
            const QVariantMap values { { u"attr:S"_s, inputs.at(i) } };
            QString error;
            QCOMPARE(
                evaluateLabelExpression(u"upper([attr:S])"_s, values, error).toString(), expected.at(0).toString());
            QCOMPARE(
                evaluateLabelExpression(u"lower([attr:S])"_s, values, error).toString(), expected.at(1).toString());
            QCOMPARE(evaluateLabelExpression(u"length([attr:S])"_s, values, error).toInt(), expected.at(2).toInt());
            QVERIFY(error.isEmpty());
        }
    }

    void fuzz()
    {
        // The fixed seed repeats the same sequence of random numbers on each run, so a failure can
        // be met again.
        ExpressionFuzzer fuzzer(20261213);
        QSet<QString> keys;
        // The checker gets the same field names that evaluation has values for, so both should
        // reject [attr:MISSING] and know the rest.
        for (auto it = sampleValues.cbegin(); it != sampleValues.cend(); ++it)
            keys.insert(it.key());
        int valid = 0;
        for (int i = 0; i < 100000; ++i) {
            QString expression = fuzzer.build();
            // Odd rounds are damaged after building and even ones stay as the grammar made them,
            // so well-formed and broken input get equal shares.
            if (i % 2)
                expression = fuzzer.mutate(expression);
            // Keeps repeated text manageable while leaving room above the 4000-character limit, so
            // that error stays reachable.
            expression.truncate(4200);
            QString error;
            const QVariant value = evaluateLabelExpression(expression, sampleValues, error);
            if (error.isEmpty()) {
                ++valid;
                QVERIFY2(value.isValid(), qPrintable(expression));
                // The limit applies to the value's text form, so numbers and booleans are
                // converted before being measured.
                QVERIFY2(labelValueText(value).size() <= 512, qPrintable(expression));
            } else {
                QVERIFY2(!value.isValid(), qPrintable(expression));
                QVERIFY2(isKnownMessage(error), qPrintable(error + u" ← "_s + expression));
            }
            const QString checked = checkLabelExpression(expression, keys);
            QVERIFY2(checked.isEmpty() || isKnownMessage(checked), qPrintable(checked));
        }
        // The generator must reach both sides, or the run proves little.
        QVERIFY(valid > 5000);
        QVERIFY(valid < 95000);
    }
};

QTEST_GUILESS_MAIN(TestLabelExpression)
#include "tst_labelexpression.moc"
