/*
 * Pins down the checker for tool arguments, which applies a chosen part of JSON Schema and reports
 * the first problem as a short text. The table-driven tests turn schema text into maps and compare
 * that report, where an empty one means that the value passed. General validation answers with a
 * path and a keyword, while the check of a whole call puts a code for a missing, unknown or
 * invalid argument in front. The last test gives pairs of schema and value to a Python validator
 * as well and requires the same verdict on each pair.
 */
#include "spatial/aitools/toolargumentvalidation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <limits>

using namespace Qt::StringLiterals;
using namespace tessary::spatial;

namespace {

QVariantMap schemaOf(const char *json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Success comes back as an empty string, so one expected column covers both outcomes. The starting
// text would appear in the comparison if a failure returned without setting the error.
QString check(const QVariant &value, const QVariantMap &schema, const QString &path = u"v"_s)
{
    QString error = u"untouched"_s;
    return validateToolArguments(value, schema, path, error) ? QString() : error;
}

// JSON has no spelling for these two values, so the rows that need them build the QVariant
// directly.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinite = std::numeric_limits<double>::infinity();

} // namespace

class TestToolArgumentValidation : public QObject
{
    Q_OBJECT

private slots:
    void validator_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QString>("error");
        const QByteArray anyValue = R"({"type":["string","number","integer","boolean","null"]})";
        // Without a type the minimum is not looked at, so 5 passes under a minimum of 10. The enum
        // still applies and compares as text, so the number 5 matches "5".
        QTest::newRow("no type: only enum") << QVariant(5) << QByteArray(R"({"minimum":10,"enum":["5"]})") << QString();
        QTest::newRow("no type: enum fails") << QVariant(6) << QByteArray(R"({"enum":["5"]})") << u"v:enum"_s;
        QTest::newRow("value list: text") << QVariant(u"a"_s) << anyValue << QString();
        QTest::newRow("value list: double") << QVariant(2.5) << anyValue << QString();
        QTest::newRow("value list: null") << QVariant::fromValue(nullptr) << anyValue << QString();
        // The type list names only simple values, so a map or a list fails as a type. NaN below
        // gets past the type but fails as a range, although this schema sets no bounds.
        QTest::newRow("value list: map") << QVariant(QVariantMap()) << anyValue << u"v:type"_s;
        QTest::newRow("value list: list") << QVariant(QVariantList()) << anyValue << u"v:type"_s;
        QTest::newRow("value list: NaN") << QVariant(notANumber) << anyValue << u"v:range"_s;
        // Null is an allowed type here, but the length check then treats it as empty text, and 0
        // is below 1.
        QTest::newRow("null fails minLength through text")
            << QVariant::fromValue(nullptr) << QByteArray(R"({"type":["string","null"],"minLength":1})")
            << u"v:minLength"_s;
        // A double counts as an integer when it has no fraction. Text is not converted, even when
        // it reads as a number.
        QTest::newRow("3.0 integer") << QVariant(3.0) << QByteArray(R"({"type":"integer"})") << QString();
        QTest::newRow("3.5 integer") << QVariant(3.5) << QByteArray(R"({"type":"integer"})") << u"v:type"_s;
        QTest::newRow("text 3 integer") << QVariant(u"3"_s) << QByteArray(R"({"type":"integer"})") << u"v:type"_s;
        QTest::newRow("text 3 number") << QVariant(u"3"_s) << QByteArray(R"({"type":"number"})") << u"v:type"_s;
        QTest::newRow("NaN number") << QVariant(notANumber) << QByteArray(R"({"type":"number"})") << u"v:range"_s;
        // Infinity is no integer at all, so it fails as a type and not as a range.
        QTest::newRow("infinite integer") << QVariant(infinite) << QByteArray(R"({"type":"integer"})") << u"v:type"_s;
        // Both bounds belong to the range: 0 and 100 pass, while -1 and 100.5 fail.
        QTest::newRow("0 in 0..100") << QVariant(0) << QByteArray(R"({"type":"integer","minimum":0,"maximum":100})")
                                     << QString();
        QTest::newRow("100 in 0..100") << QVariant(100) << QByteArray(R"({"type":"integer","minimum":0,"maximum":100})")
                                       << QString();
        QTest::newRow("-1 in 0..100") << QVariant(-1) << QByteArray(R"({"type":"integer","minimum":0,"maximum":100})")
                                      << u"v:range"_s;
        QTest::newRow("100.5 number") << QVariant(100.5) << QByteArray(R"({"type":"number","minimum":0,"maximum":100})")
                                      << u"v:range"_s;
        QTest::newRow("enum int 1") << QVariant(1) << QByteArray(R"({"enum":["1","2"]})") << QString();
        QTest::newRow("enum text 1") << QVariant(u"1"_s) << QByteArray(R"({"enum":["1","2"]})") << QString();
        // Length is counted in UTF-16 units, as QString does, so this single character has length
        // 2 and goes over the limit of 1.
        QTest::newRow("astral length 2") << QVariant(u"\U0001F600"_s)
                                         << QByteArray(R"({"type":"string","maxLength":1})") << u"v:maxLength"_s;
        // The first missing name in the order of the schema's own list is reported, so b comes
        // before a.
        QTest::newRow("required order") << QVariant(QVariantMap())
                                        << QByteArray(R"({"type":"object","required":["b","a"]})") << u"v.b:required"_s;
        // A QVariantMap iterates in key order, so of several unknown keys the smallest is
        // reported, whatever order they were inserted in.
        QTest::newRow("unknown smallest key")
            << QVariant(QVariantMap { { u"b"_s, 1 }, { u"a"_s, 1 } })
            << QByteArray(R"({"type":"object","properties":{},"additionalProperties":false})") << u"v.a:unknown"_s;
        QTest::newRow("no properties: first key unknown")
            << QVariant(QVariantMap { { u"z"_s, 1 } })
            << QByteArray(R"({"type":"object","additionalProperties":false})") << u"v.z:unknown"_s;
        const QByteArray columns
            = R"({"type":"array","maxItems":3,"items":{"type":"object","properties":{"p":{"type":"string"}}}})";
        // The path grows with depth: a list index in brackets, counted from 0, and a property
        // after a dot. The third element has a number where p must be text, which gives
        // v[2].p:type.
        QTest::newRow("nested property") << QVariant(
            QVariantList { QVariantMap(), QVariantMap(), QVariantMap { { u"p"_s, 1 } } })
                                         << columns << u"v[2].p:type"_s;
        QTest::newRow("nested element") << QVariant(QVariantList { QVariantMap(), 5 }) << columns << u"v[1]:type"_s;
        QTest::newRow("maxItems") << QVariant(QVariantList { 1, 2, 3, 4 })
                                  << QByteArray(R"({"type":"array","maxItems":3})") << u"v:maxItems"_s;
        // A QStringList has to count as an array too; otherwise the error would be v:type.
        QTest::newRow("minItems") << QVariant(QStringList()) << QByteArray(R"({"type":"array","minItems":1})")
                                  << u"v:minItems"_s;
        QTest::newRow("empty items passes all")
            << QVariant(QVariantList { 1, u"x"_s }) << QByteArray(R"({"type":"array","items":{}})") << QString();
        // An unknown type name is ignored, not rejected, and so is anyOf in the next row. A schema
        // that relies on either lets the value through.
        QTest::newRow("unknown type name") << QVariant(QVariantMap()) << QByteArray(R"({"type":"thing"})") << QString();
        QTest::newRow("anyOf ignored") << QVariant(5) << QByteArray(R"({"anyOf":[{"type":"string"}]})") << QString();
    }
    void validator()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, schema);
        QFETCH(QString, error);
        QCOMPARE(check(value, schemaOf(schema.constData())), error);
    }

    void successLeavesErrorText()
    {
        // The error text is written only on failure, so a caller must go by the return value:
        // after a success the text may be left over from an earlier call.
        QString error = u"before"_s;
        QVERIFY(validateToolArguments(1, schemaOf(R"({"type":"integer"})"), u"x"_s, error));
        QCOMPARE(error, u"before"_s);
    }

    void callCheck_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << QVariantMap { { u"id"_s, u"a"_s }, { u"limit"_s, 3.0 } } << QString();
        // Both required arguments are absent, and id is reported because it stands first in the
        // required list.
        QTest::newRow("two missing: first in required order") << QVariantMap() << u"missing_argument:id"_s;
        QTest::newRow("two unknown: first key")
            << QVariantMap { { u"id"_s, u"a"_s }, { u"zz"_s, 1 }, { u"bb"_s, 1 } } << u"unknown_argument:bb"_s;
        QTest::newRow("integer 3.5") << QVariantMap { { u"id"_s, u"a"_s }, { u"count"_s, 3.5 } }
                                     << u"invalid_argument:count"_s;
        QTest::newRow("integer text") << QVariantMap { { u"id"_s, u"a"_s }, { u"count"_s, u"3"_s } }
                                      << u"invalid_argument:count"_s;
        QTest::newRow("integer infinite")
            << QVariantMap { { u"id"_s, u"a"_s }, { u"count"_s, infinite } } << u"invalid_argument:count"_s;
        // count has a minimum but no maximum, so 1e12 passes although it would not fit a 32-bit
        // int.
        QTest::newRow("only minimum") << QVariantMap { { u"id"_s, u"a"_s }, { u"count"_s, 1e12 } } << QString();
        QTest::newRow("limit 0") << QVariantMap { { u"id"_s, u"a"_s }, { u"limit"_s, 0 } }
                                 << u"invalid_argument:limit"_s;
        QTest::newRow("enum") << QVariantMap { { u"id"_s, u"a"_s }, { u"mode"_s, u"X"_s } }
                              << u"invalid_argument:mode"_s;
        QTest::newRow("string type") << QVariantMap { { u"id"_s, 5 } } << u"invalid_argument:id"_s;
        // A fault inside an argument keeps the rest of the path and the keyword, as does the
        // length fault in the next row. Wrong types, ranges and enum values of the argument
        // itself, as in the rows above, give only its name.
        QTest::newRow("deep") << QVariantMap { { u"id"_s, u"a"_s }, { u"columns"_s, QVariantList { u"a"_s, 2 } } }
                              << u"invalid_argument:columns[1]:type"_s;
        QTest::newRow("deep length") << QVariantMap { { u"id"_s, QString() } } << u"invalid_argument:id:minLength"_s;
    }
    void callCheck()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        const QVariantMap parameters = schemaOf(R"({"type":"object","additionalProperties":false,
            "required":["id","other"],
            "properties":{"id":{"type":"string","minLength":1},"count":{"type":"integer","minimum":0},
            "limit":{"type":"integer","minimum":1,"maximum":100},"mode":{"type":"string","enum":["a","b"]},
            "columns":{"type":"array","items":{"type":"string"}},"other":{"type":"string"}}})");
        QVariantMap call = arguments;
        // The second required argument is filled in for all rows but the missing one. Without it,
        // the valid call would fail and the others could stop at missing_argument:other before
        // reaching their own fault.
        if (!error.startsWith(u"missing"_s))
            call.insert(u"other"_s, u"x"_s);
        QCOMPARE(checkToolCall(parameters, call), error);
    }

    // Debian's python3-jsonschema as the oracle on values where the two
    // agree by design (no anyOf, no type lists with length keywords, no
    // non-finite numbers).
    void agreesWithJsonSchema()
    {
        // Each schema meets each value, 4 by 25, which makes 100 pairs. Values of the wrong kind
        // for a schema exercise its type check.
        const QList<QByteArray> schemas {
            R"({"type":"object","properties":{"a":{"type":"string","minLength":2,"maxLength":4},"b":{"type":"integer","minimum":-3,"maximum":7},"c":{"type":"array","minItems":1,"maxItems":2,"items":{"type":"number"}},"d":{"type":"string","enum":["x","y"]}},"required":["a"],"additionalProperties":false})",
            R"({"type":["string","null"],"maxLength":3})",
            R"({"type":"boolean"})",
            R"({"type":"array","items":{"type":"object","properties":{"k":{"type":"integer"}},"required":["k"]}})",
        };
        // Many values sit at the edges of the first schema: a with lengths 1 and 5 around 2 to 4,
        // b with 7, 8 and -4 around -3 to 7, and c with 0, 2 and 3 items around 1 to 2.
        const QList<QByteArray> values {
            R"({"a":"abc"})",
            R"({"a":"a"})",
            R"({"a":"abcde"})",
            R"({})",
            R"({"a":"ab","b":7})",
            R"({"a":"ab","b":8})",
            R"({"a":"ab","b":2.0})",
            R"({"a":"ab","b":2.5})",
            R"({"a":"ab","c":[]})",
            R"({"a":"ab","c":[1,2.5]})",
            R"({"a":"ab","c":[1,2,3]})",
            R"({"a":"ab","c":["1"]})",
            R"({"a":"ab","d":"x"})",
            R"({"a":"ab","d":"z"})",
            R"({"a":"ab","e":1})",
            R"("abc")",
            R"("abcd")",
            R"(null)",
            R"(true)",
            R"(1)",
            R"([{"k":1}])",
            R"([{"k":"1"}])",
            R"([{}])",
            R"([])",
            R"({"a":"ab","b":-4})",
        };
        QJsonArray cases;
        QList<bool> ours;
        for (const QByteArray &schema : schemas) {
            for (const QByteArray &value : values) {
                // QJsonDocument parses only an object or an array at the top level, so a bare
                // value such as true is wrapped in a list and taken out again.
                const QJsonDocument v = QJsonDocument::fromJson("[" + value + "]");
                // cases and ours grow in step, so one index means the same pair in both lists and
                // in the answer from Python.
                cases.append(QJsonArray { QJsonDocument::fromJson(schema).object(), v.array().first() });
                QString error;
                ours.append(
                    validateToolArguments(v.array().first().toVariant(), schemaOf(schema.constData()), u"v"_s, error));
            }
        }
        QProcess python;
        // Prints one digit for each pair, in input order and without separators, so the output can
        // be indexed by position.
        python.start(u"python3"_s,
            { u"-c"_s,
                u"import json,sys\n"
                u"from jsonschema import Draft202012Validator as V\n"
                u"print(''.join('1' if V(s).is_valid(v) else '0' for s,v in json.load(sys.stdin)))\n"_s });
        python.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
        // json.load reads until the end of its input. With the channel left open Python would keep
        // waiting, and the wait below would give up after 60 seconds.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        if (python.exitCode() != 0)
            QSKIP("python3-jsonschema (tools/packages/aitools.txt) is not installed");
        const QByteArray oracle = python.readAllStandardOutput().trimmed();
        // Must hold before the loop, which uses one index for both.
        QCOMPARE(oracle.size(), ours.size());
        // On a mismatch the message is the pair itself, schema and value, as compact JSON.
        for (int i = 0; i < ours.size(); ++i)
            QVERIFY2(ours.at(i) == (oracle.at(i) == '1'),
                qPrintable(QString::fromUtf8(QJsonDocument(cases.at(i).toArray()).toJson(QJsonDocument::Compact))));
    }
};

QTEST_GUILESS_MAIN(TestToolArgumentValidation)
#include "tst_toolargumentvalidation.moc"
