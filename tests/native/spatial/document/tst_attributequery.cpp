// The attribute query of layers held in the document: the six operators on
// every column type, the sort with nulls, mixed types, NaN, letter case and
// both directions, the selection, conditions, the refused options with their
// codes, and the columns resolved from values and definitions. The type
// rules shared with the export are checked on their own at the end.

#include "documentfixture.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/export/attributequeryrules.h"
#include "spatial/query/spatialcondition.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

// Keeps the order of query.rows, so a comparison against the result checks the sort as well as
// which features passed.
QStringList rowNames(const Query &query)
{
    QStringList names;
    for (const SpatialNode *row : query.rows)
        names.append(row->name);
    return names;
}

QStringList fieldKeys(const QVariantList &fields)
{
    QStringList keys;
    for (const QVariant &field : fields)
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

// Returns the first descriptor with the key, or an empty map when none has it. A missing column
// then reads as empty text, 0 or false in the checks below, so a failed type comparison against an
// empty string can mean that the column is absent.
QVariantMap fieldByKey(const QVariantList &fields, const QString &key)
{
    for (const QVariant &field : fields) {
        if (field.toMap().value(QStringLiteral("key")).toString() == key)
            return field.toMap();
    }
    return {};
}

} // namespace

// Qt Test calls each private slot as a test and runs it once per row of the slot with the same
// name plus _data. The tests build their own document inside the slot, so edits to nodes in one
// test or row can't leak into the next.
class AttributeQueryTest : public QObject
{
    Q_OBJECT

    // Four features a, b, c, d in child order. Columns: n (Integer64; c has
    // none, d holds null), s (texts that read as numbers, and one that does
    // not), t (texts; c holds the empty text), x (2.5, 3 and NaN, so Double),
    // m (an integer and a text, so Mixed).
    struct Fixture
    {
        // Must stay declared before access: members are initialised in declaration order, and
        // access is constructed from this document.
        SpatialDocument document;
        SpatialDocumentTestAccess access { document };
        QString groupId;
        QString layerId;
        QHash<QString, QString> ids;

        // Features are added in the order a, b, c, d, which fixes both their child order and their
        // rising creation numbers. Several expected lists rest on this, so adding or moving a row
        // here changes results throughout the class.
        Fixture()
        {
            groupId = access.addGroup(QStringLiteral("组"));
            layerId = access.addLayer(groupId, QStringLiteral("图层"), 1);
            // The integer kinds differ on purpose of the checks: n is a qint64 in a and a plain
            // int in b, and x is 2.5 in a but the int 3 in b. The first pair must still give an
            // Integer64 column, the second must widen to Double.
            const QList<std::pair<QString, QVariantMap>> rows {
                { QStringLiteral("a"),
                    { { QStringLiteral("n"), qint64(10) }, { QStringLiteral("s"), QStringLiteral("10") },
                        { QStringLiteral("t"), QStringLiteral("abc") }, { QStringLiteral("x"), 2.5 },
                        { QStringLiteral("m"), 5 } } },
                { QStringLiteral("b"),
                    { { QStringLiteral("n"), 9 }, { QStringLiteral("s"), QStringLiteral("9") },
                        { QStringLiteral("t"), QStringLiteral("ABCdef") }, { QStringLiteral("x"), 3 },
                        { QStringLiteral("m"), QStringLiteral("apple") } } },
                { QStringLiteral("c"),
                    { { QStringLiteral("s"), QStringLiteral("x") }, { QStringLiteral("t"), QString(u""_qs) } } },
                { QStringLiteral("d"),
                    { { QStringLiteral("n"), QVariant::fromValue(nullptr) },
                        { QStringLiteral("s"), QStringLiteral("-1") }, { QStringLiteral("t"), QStringLiteral("b") },
                        { QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN() } } },
            };
            for (const auto &[name, attributes] : rows) {
                const QString id = access.addFeature(layerId, name, { { 1.0, 2.0 } });
                // Tests look features up by their letter, since the real ids are only known once
                // addFeature has returned them.
                ids.insert(name, id);
                // The reserved name field stays out of the operators' way.
                access.node(id).attributes = attributes;
            }
        }

        // Queries the fixture's layer through prepare. The rows of the result are pointers to
        // nodes, so keep the fixture alive for as long as the returned Query is read.
        Query run(const QVariantMap &options) const { return prepare(document, layerId, options); }
    };

private slots:
    void operators_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QStringList>("expected");
        // Builds the usual three-option map. The empty operator passes an invalid QVariant as
        // value, so the key is present there but carries nothing.
        const auto op = [](const char *field, const char *name, const QVariant &value) {
            return QVariantMap { { QStringLiteral("field"), QLatin1String(field) },
                { QStringLiteral("operator"), QLatin1String(name) }, { QStringLiteral("value"), value } };
        };
        // As texts "10" sorts before "9" and a would fail; as integers 10 > 9 passes. The 9 in b
        // equals the operand and stays out, so the bound is exclusive.
        QTest::newRow("greater on an Integer64 column compares integers")
            << op("attr:n", "greater", u"9"_qs) << QStringList { u"a"_qs };
        // b passes with 9 and a, equal to the bound, does not. If the null in d or the missing
        // cell in c were read as 0, it would pass as well, since 0 < 10.
        QTest::newRow("less on an Integer64 column; null and missing cells never pass")
            << op("attr:n", "less", u"10"_qs) << QStringList { u"b"_qs };
        QTest::newRow("a numeric operand passes as its text") << op("attr:n", "greater", 9) << QStringList { u"a"_qs };
        // The column holds "10", "9", "x" and "-1". Only 10 is above 9 as a number, whereas a text
        // comparison would put "10" below "9" and let "x" through.
        QTest::newRow("greater on a String column compares the texts as doubles")
            << op("attr:s", "greater", u"9"_qs) << QStringList { u"a"_qs };
        QTest::newRow("less on a String column") << op("attr:s", "less", u"0"_qs) << QStringList { u"d"_qs };
        QTest::newRow("text that is not a number never passes")
            << op("attr:t", "greater", u"-1e300"_qs) << QStringList {};
        QTest::newRow("operand that is not a number never passes") << op("attr:n", "less", u"ten"_qs) << QStringList {};
        // 2.5 fails and 3 passes against 2.7; cutting the operand to the integer 2 would let a in
        // too. The NaN in d fails because every ordered comparison with NaN is false.
        QTest::newRow("greater on a Double column") << op("attr:x", "greater", u"2.7"_qs) << QStringList { u"b"_qs };
        // The whole text has to match: "ABCdef" in b starts with the operand but is not a result.
        QTest::newRow("equals ignores case") << op("attr:t", "equals", u"ABC"_qs) << QStringList { u"a"_qs };
        QTest::newRow("notEquals keeps the empty text")
            << op("attr:t", "notEquals", u"abc"_qs) << QStringList { u"b"_qs, u"c"_qs, u"d"_qs };
        QTest::newRow("contains ignores case")
            << op("attr:t", "contains", u"aBc"_qs) << QStringList { u"a"_qs, u"b"_qs };
        // c has no n entry at all and d stores an explicit null; both count as empty.
        QTest::newRow("empty: missing and null cells")
            << op("attr:n", "empty", QVariant()) << QStringList { u"c"_qs, u"d"_qs };
        QTest::newRow("empty: the empty text") << op("attr:t", "empty", QVariant()) << QStringList { u"c"_qs };
        QTest::newRow("search over every column")
            << QVariantMap { { QStringLiteral("search"), QStringLiteral("ABC") } } << QStringList { u"a"_qs, u"b"_qs };
        QTest::newRow("an empty search keeps every feature") << QVariantMap { { QStringLiteral("search"), QString() } }
                                                             << QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
        // The search text alone would point to a and b, whose t contains "abc". The result is d,
        // whose t is "b", so the operand was taken from value.
        QTest::newRow("value wins over search") << QVariantMap { { QStringLiteral("search"), QStringLiteral("abc") },
            { QStringLiteral("field"), QStringLiteral("attr:t") },
            { QStringLiteral("operator"), QStringLiteral("equals") }, { QStringLiteral("value"), QStringLiteral("b") } }
                                                << QStringList { u"d"_qs };
        // Without a field the operator is tried on the columns in turn, and one match is enough.
        // Here c passes through its s value "x".
        QTest::newRow("equals without a field: any column, id included") << QVariantMap {
            { QStringLiteral("operator"), QStringLiteral("equals") }, { QStringLiteral("value"), QStringLiteral("x") }
        } << QStringList { u"c"_qs };
    }
    // The expected list is compared in order, which without a sortField is the creation order. The
    // total stays 4 in every row because it counts the layer's features before the filter.
    void operators()
    {
        QFETCH(QVariantMap, options);
        QFETCH(QStringList, expected);
        const Fixture fixture;
        const Query query = fixture.run(options);
        QCOMPARE(query.error, QString());
        QCOMPARE(rowNames(query), expected);
        QCOMPARE(query.total, 4);
    }

    void searchReachesTheIdColumn()
    {
        Fixture fixture;
        // The creation number is a column of its own: searching it finds the
        // feature even though none of its attributes holds the digits.
        const qint64 number = fixture.document.lookupNode(fixture.ids.value(u"c"_qs))->creationId;
        // The digits 8765 lie inside 987654, so the match is by containment and not by equality
        // with the whole number.
        fixture.access.node(fixture.ids.value(u"c"_qs)).creationId = 987654;
        // Makes sure the number was really changed by the line above, and that the document had
        // not given c this very value.
        QVERIFY(number != 987654);
        QCOMPARE(
            rowNames(fixture.run({ { QStringLiteral("search"), QStringLiteral("8765") } })), QStringList { u"c"_qs });
    }

    void sorting_data()
    {
        QTest::addColumn<QString>("sortField");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        // c and d tie as nulls and come before 9 and 10. A text sort would put a before b, because
        // "10" sorts before "9".
        QTest::newRow("integers, nulls first in child order")
            << u"attr:n"_qs << false << QStringList { u"c"_qs, u"d"_qs, u"b"_qs, u"a"_qs };
        // Descending is not the ascending list read backwards: the nulls move to the end, but c
        // still precedes d because ties keep their child order.
        QTest::newRow("integers descending, nulls last in child order")
            << u"attr:n"_qs << true << QStringList { u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs };
        // There are three ranks here: the missing cell in c, then the NaN in d, then the numbers
        // 2.5 and 3.
        QTest::newRow("doubles, NaN below every number")
            << u"attr:x"_qs << false << QStringList { u"c"_qs, u"d"_qs, u"a"_qs, u"b"_qs };
        // Unlike the n column, c and d swap places here. NaN ranks above a missing cell, so the
        // two are not a tie and the direction applies to them.
        QTest::newRow("doubles descending")
            << u"attr:x"_qs << true << QStringList { u"b"_qs, u"a"_qs, u"d"_qs, u"c"_qs };
        // With case respected, "ABCdef" would come before "abc", since capitals have lower codes.
        // Folded, "abc" is a prefix of "abcdef" and comes first.
        QTest::newRow("texts ignoring case")
            << u"attr:t"_qs << false << QStringList { u"c"_qs, u"a"_qs, u"b"_qs, u"d"_qs };
        // The integer 5 in a is compared as "5", which sorts before "apple". c and d have no m and
        // lead as nulls.
        QTest::newRow("mixed values compare as texts")
            << u"attr:m"_qs << false << QStringList { u"c"_qs, u"d"_qs, u"a"_qs, u"b"_qs };
        QTest::newRow("mixed values descending")
            << u"attr:m"_qs << true << QStringList { u"b"_qs, u"a"_qs, u"c"_qs, u"d"_qs };
        // The text order is "-1", "10", "9", "x". The greater and less operators read this same
        // column as numbers, so sorting and filtering deliberately disagree about 10 and 9.
        QTest::newRow("texts holding numbers compare as texts")
            << u"attr:s"_qs << false << QStringList { u"d"_qs, u"a"_qs, u"b"_qs, u"c"_qs };
        QTest::newRow("id descending") << u"id"_qs << true << QStringList { u"d"_qs, u"c"_qs, u"b"_qs, u"a"_qs };
    }
    void sorting()
    {
        QFETCH(QString, sortField);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        const Fixture fixture;
        const Query query
            = fixture.run({ { QStringLiteral("sortField"), sortField }, { QStringLiteral("descending"), descending } });
        QCOMPARE(query.error, QString());
        QCOMPARE(rowNames(query), expected);
    }

    // Each feature is named after its value, so the returned names show which of "beta" and "BETA"
    // came first although the two compare equal.
    void sortIsStableAndIgnoresCase()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = access.addLayer(access.addGroup(u"组"_qs), u"层"_qs, 1);
        for (const QString &value : { u"beta"_qs, u"Alpha"_qs, u"BETA"_qs, u"b"_qs }) {
            const QString id = access.addFeature(layerId, value, { { 0.0, 0.0 } });
            access.node(id).attributes = { { u"v"_qs, value } };
        }
        const auto sorted = [&](bool descending) {
            return rowNames(
                prepare(document, layerId, { { u"sortField"_qs, u"attr:v"_qs }, { u"descending"_qs, descending } }));
        };
        QCOMPARE(sorted(false), (QStringList { u"Alpha"_qs, u"b"_qs, u"beta"_qs, u"BETA"_qs }));
        // The equal pair keeps its child order in this direction too. Reversing the ascending
        // result would give "BETA" before "beta".
        QCOMPARE(sorted(true), (QStringList { u"beta"_qs, u"BETA"_qs, u"b"_qs, u"Alpha"_qs }));
    }

    void defaultOrderIsTheCreationNumber()
    {
        Fixture fixture;
        // Neither the child order nor the node ids decide: a is moved to the
        // end of the children and given the highest creation number, b the
        // lowest.
        QStringList &children = fixture.access.node(fixture.layerId).children;
        // The children now run b, c, d, a, which differs from the expected order, so a query that
        // simply followed the child list would fail.
        children.move(0, children.size() - 1);
        fixture.access.node(fixture.ids.value(u"b"_qs)).creationId = 1;
        fixture.access.node(fixture.ids.value(u"c"_qs)).creationId = 500;
        // The order follows from 1 for b, 20 for a and 500 for c. d keeps the number it got on
        // creation, and the expected list needs that number to lie between 1 and 20.
        fixture.access.node(fixture.ids.value(u"a"_qs)).creationId = 20;
        QCOMPARE(rowNames(fixture.run({})), (QStringList { u"b"_qs, u"d"_qs, u"a"_qs, u"c"_qs }));
    }

    void selectionCountsAndSelectedOnly()
    {
        Fixture fixture;
        fixture.access.selectFeatures({ fixture.ids.value(u"d"_qs), fixture.ids.value(u"b"_qs) });
        // A selection by itself filters nothing: all four rows come back, and selected only
        // reports the count.
        const Query all = fixture.run({});
        QCOMPARE(all.total, 4);
        QCOMPARE(all.selected, 2);
        QCOMPARE(all.rows.size(), 4);
        // With no sortField, descending reverses the creation order, so b, d becomes d, b.
        const Query selected = fixture.run({ { u"selectedOnly"_qs, true }, { u"descending"_qs, true } });
        QCOMPARE(rowNames(selected), (QStringList { u"d"_qs, u"b"_qs }));
        QCOMPARE(selected.selected, 2);
        // The filter and the selection both apply; the counts stay those of
        // the whole layer.
        const Query both
            = fixture.run({ { u"selectedOnly"_qs, true }, { u"field"_qs, u"attr:t"_qs }, { u"value"_qs, u"abc"_qs } });
        // No operator is given, yet "ABCdef" matches "abc", so a field with a value alone is
        // tested by containment. a matches as well but is not selected.
        QCOMPARE(rowNames(both), QStringList { u"b"_qs });
        QCOMPARE(both.total, 4);
        QCOMPARE(both.selected, 2);
    }

    void conditions()
    {
        const Fixture fixture;
        // The 9 in b equals the bound, and the cells without a number in c and d do not satisfy
        // the comparison.
        QCOMPARE(rowNames(fixture.run({ { u"expression"_qs, u"[n] > 9"_qs } })), QStringList { u"a"_qs });
        // Field names fold case unless told otherwise.
        QCOMPARE(rowNames(fixture.run({ { u"expression"_qs, u"[N] >= 9 AND [x] > 2"_qs } })),
            (QStringList { u"a"_qs, u"b"_qs }));
        // IS NULL treats the missing n in c and the stored null in d alike, as the empty operator
        // does.
        QCOMPARE(
            rowNames(fixture.run({ { u"expression"_qs, u"[n] IS NULL"_qs } })), (QStringList { u"c"_qs, u"d"_qs }));
        // The condition narrows the operator's result.
        QCOMPARE(rowNames(fixture.run({ { u"search"_qs, u"abc"_qs }, { u"expression"_qs, u"[x] = 3"_qs } })),
            QStringList { u"b"_qs });

        // The three ways to fail are a name that differs only in case while folding is off, an
        // expression that breaks off after its operator, and a column the layer does not have.
        for (const auto &[expression, ignoreCase] : QList<std::pair<QString, bool>> {
                 { u"[N] > 9"_qs, false }, { u"[n] >"_qs, true }, { u"[nope] = 1"_qs, true } }) {
            const Query query
                = fixture.run({ { u"expression"_qs, expression }, { u"ignoreFieldCase"_qs, ignoreCase } });
            // The expected message comes from compiling the same expression against the same
            // fields, so the test does not depend on the wording of the errors.
            const QString expected = compileCondition(expression, query.fields, ignoreCase).error;
            // Without this check, an expression that compiled would make both messages empty and
            // the comparison below would pass without testing anything.
            QVERIFY2(!expected.isEmpty(), qPrintable(expression));
            QCOMPARE(query.error, expected);
            QVERIFY(query.rows.isEmpty());
            // The columns are still delivered when the condition fails; only the rows are
            // withheld.
            QVERIFY(!query.fields.isEmpty());
        }
    }

    // withFields tells at which stage a query is refused. A wrong target or an unknown option
    // stops it before the columns are resolved; a bad field, operator or sort key is found
    // afterwards, so those refusals still carry the fields.
    void refusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("withFields");
        QTest::newRow("a group") << u"group"_qs << QVariantMap() << u"layer_not_found"_qs << false;
        QTest::newRow("a feature") << u"feature"_qs << QVariantMap() << u"layer_not_found"_qs << false;
        QTest::newRow("an unknown id") << u"nothing"_qs << QVariantMap() << u"layer_not_found"_qs << false;
        // Option names are matched exactly, unlike the field names inside an expression, which
        // fold case by default.
        QTest::newRow("an option differing in case")
            << u"layer"_qs << QVariantMap { { u"Search"_qs, u"x"_qs } } << u"invalid_query_option"_qs << false;
        // Fields are addressed by key, so the column n has to be given as "attr:n".
        QTest::newRow("a bare field name")
            << u"layer"_qs << QVariantMap { { u"field"_qs, u"n"_qs } } << u"invalid_query_field_or_operator"_qs << true;
        QTest::newRow("an unknown sort key") << u"layer"_qs << QVariantMap { { u"sortField"_qs, u"attr:zz"_qs } }
                                             << u"invalid_query_field_or_operator"_qs << true;
        QTest::newRow("an operator in the wrong case")
            << u"layer"_qs << QVariantMap { { u"operator"_qs, u"Equals"_qs } } << u"invalid_query_field_or_operator"_qs
            << true;
        // Ordering needs a single column to compare. The equals operator does work without a
        // field, by trying the columns.
        QTest::newRow("greater without a field")
            << u"layer"_qs << QVariantMap { { u"operator"_qs, u"greater"_qs }, { u"value"_qs, 1 } }
            << u"condition_requires_field"_qs << true;
        // Guards the list of accepted option names: if one of these were dropped from it, this row
        // would fail with invalid_query_option.
        QTest::newRow("all fourteen options")
            << u"layer"_qs
            << QVariantMap { { u"search"_qs, QString() }, { u"field"_qs, u"attr:n"_qs },
                   { u"operator"_qs, u"notEquals"_qs }, { u"value"_qs, u"1"_qs }, { u"sortField"_qs, u"attr:t"_qs },
                   { u"descending"_qs, false }, { u"selectedOnly"_qs, false }, { u"expression"_qs, QString() },
                   { u"ignoreFieldCase"_qs, true }, { u"uniqueField"_qs, u"attr:t"_qs },
                   { u"uniqueSearch"_qs, QString() }, { u"columns"_qs, QStringList { u"id"_qs } },
                   { u"includeDisplayCells"_qs, false }, { u"maxResponseBytes"_qs, 4096 } }
            << QString() << true;
    }
    void refusals()
    {
        QFETCH(QString, target);
        QFETCH(QVariantMap, options);
        QFETCH(QString, error);
        QFETCH(bool, withFields);
        const Fixture fixture;
        // The words group, feature and layer stand for the fixture's ids, which do not exist yet
        // when the data rows are built. Any other target is used as the id itself.
        const QString id = target == u"group"_qs ? fixture.groupId
            : target == u"feature"_qs            ? fixture.ids.value(u"a"_qs)
            : target == u"layer"_qs              ? fixture.layerId
                                                 : target;
        const Query query = prepare(fixture.document, id, options);
        QCOMPARE(query.error, error);
        QCOMPARE(!query.fields.isEmpty(), withFields);
        // Rows must be missing exactly when there is an error, so the row without an error also
        // has to match at least one feature.
        QCOMPARE(query.rows.isEmpty(), !error.isEmpty());
    }

    void fieldDescriptors()
    {
        Fixture fixture;
        SpatialNode &layer = fixture.access.node(fixture.layerId);
        // Attributes of the layer itself contribute columns: flag appears on no feature, and the
        // text in x meets the numbers of a and b.
        layer.attributes = { { u"flag"_qs, true }, { u"x"_qs, u"默认"_qs } };
        // q exists only as a definition, and its order 1 puts it before n with 2. s is defined
        // without a templateOrder, so it stays among the columns sorted by name.
        layer.fields = {
            { u"n"_qs,
                QVariantMap {
                    { u"type"_qs, u"Integer64"_qs }, { u"label"_qs, u"数"_qs }, { u"templateOrder"_qs, 2 } } },
            { u"q"_qs, QVariantMap { { u"templateOrder"_qs, 1 }, { u"length"_qs, 20 } } },
            { u"s"_qs, QVariantMap { { u"type"_qs, u"Date"_qs } } },
        };
        fixture.access.node(fixture.ids.value(u"a"_qs)).attributes.insert(u"KVR_NAME"_qs, u"甲"_qs);
        const Query query = fixture.run({});
        QCOMPARE(query.error, QString());
        // Ordered fields first, then the rest in name order (capitals first).
        QCOMPARE(fieldKeys(query.fields),
            (QStringList { u"id"_qs, u"attr:q"_qs, u"attr:n"_qs, u"attr:KVR_NAME"_qs, u"attr:flag"_qs, u"attr:m"_qs,
                u"attr:s"_qs, u"attr:t"_qs, u"attr:x"_qs }));
        // Compares the whole map, so an extra entry in the id descriptor, such as a label, would
        // fail the test.
        QCOMPARE(query.fields.first().toMap(),
            (QVariantMap { { u"key"_qs, u"id"_qs }, { u"name"_qs, u"ID"_qs }, { u"type"_qs, u"Integer64"_qs },
                { u"editable"_qs, false } }));
        // q has neither a type in its definition nor a value on any node, and falls back to
        // String.
        const QHash<QString, QString> types { { u"attr:q"_qs, u"String"_qs }, { u"attr:n"_qs, u"Integer64"_qs },
            { u"attr:KVR_NAME"_qs, u"String"_qs }, { u"attr:flag"_qs, u"Boolean"_qs }, { u"attr:m"_qs, u"Mixed"_qs },
            // A definition wins over the values it describes.
            { u"attr:s"_qs, u"Date"_qs }, { u"attr:t"_qs, u"String"_qs },
            // The layer's default text is merged with the features' numbers.
            { u"attr:x"_qs, u"Mixed"_qs } };
        for (auto it = types.cbegin(); it != types.cend(); ++it)
            QCOMPARE(fieldByKey(query.fields, it.key()).value(u"type"_qs).toString(), it.value());
        const QVariantMap n = fieldByKey(query.fields, u"attr:n"_qs);
        // The label is passed on as an entry of its own; it replaces neither name nor displayName,
        // which both stay "n".
        QCOMPARE(n.value(u"label"_qs).toString(), u"数"_qs);
        QCOMPARE(n.value(u"templateOrder"_qs).toInt(), 2);
        QCOMPARE(n.value(u"name"_qs).toString(), u"n"_qs);
        QCOMPARE(n.value(u"displayName"_qs).toString(), u"n"_qs);
        QCOMPARE(n.value(u"editable"_qs).toBool(), true);
        QCOMPARE(fieldByKey(query.fields, u"attr:q"_qs).value(u"length"_qs).toInt(), 20);
        QCOMPARE(fieldByKey(query.fields, u"attr:KVR_NAME"_qs).value(u"displayName"_qs).toString(), u"名称"_qs);

        // Two numeric kinds widen to Double; nulls leave a type alone. (Each
        // write goes through the table again, so queries see a new content.)
        fixture.access.node(fixture.layerId).attributes.clear();
        // With the layer's text gone, x holds only 2.5, 3 and NaN, so it changes from Mixed to
        // Double.
        QCOMPARE(fieldByKey(fixture.run({}).fields, u"attr:x"_qs).value(u"type"_qs).toString(), u"Double"_qs);
        // The definition of n is still in place here. After it is cleared below, the same type has
        // to come from the values 10 and 9 and the null.
        QCOMPARE(fieldByKey(fixture.run({}).fields, u"attr:n"_qs).value(u"type"_qs).toString(), u"Integer64"_qs);
        fixture.access.node(fixture.layerId).fields.clear();
        QCOMPARE(fieldByKey(fixture.run({}).fields, u"attr:n"_qs).value(u"type"_qs).toString(), u"Integer64"_qs);
    }

    void emptyLayer()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = access.addLayer(access.addGroup(u"组"_qs), u"层"_qs, 1);
        const Query query = prepare(document, layerId, { { u"search"_qs, u"x"_qs } });
        QCOMPARE(query.error, QString());
        QCOMPARE(query.total, 0);
        QVERIFY(query.rows.isEmpty());
        // The id column does not depend on any feature or definition, so it is present even when
        // the layer has no others.
        QCOMPARE(fieldKeys(query.fields), QStringList { u"id"_qs });
    }

    void typeMerging_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("type");
        // Covers int, qint64 and unsigned int, which share one column type.
        QTest::newRow("integers of every width") << QVariantList { 1, qint64(2), 3u } << u"Integer64"_qs;
        QTest::newRow("integer then double") << QVariantList { 3, 2.5 } << u"Double"_qs;
        // Together with the row above, this shows that the result does not depend on which value
        // is merged first.
        QTest::newRow("double then integer") << QVariantList { 2.5, 3 } << u"Double"_qs;
        QTest::newRow("number then text") << QVariantList { 3, u"x"_qs } << u"Mixed"_qs;
        // A boolean is not treated as a number, although QVariant could convert it, so the pair
        // does not widen.
        QTest::newRow("boolean then integer") << QVariantList { true, 1 } << u"Mixed"_qs;
        QTest::newRow("nulls change nothing") << QVariantList { QVariant::fromValue(nullptr), u"x"_qs, QVariant(),
            QVariant::fromValue(nullptr) } << u"String"_qs;
        // A column seen only with nulls is recorded with an empty type.
        QTest::newRow("only nulls") << QVariantList { QVariant::fromValue(nullptr) } << QString();
        // Merging values does not yield Date; that type reaches a column through a layer
        // definition, as in fieldDescriptors.
        QTest::newRow("a date") << QVariantList { QDate(2024, 1, 2) } << u"Mixed"_qs;
    }
    // Merges one value per call into the same two maps, the way several features would add to one
    // column.
    void typeMerging()
    {
        QFETCH(QVariantList, values);
        QFETCH(QString, type);
        QMap<QString, QString> types;
        QHash<QString, int> widths;
        for (const QVariant &value : values)
            QVERIFY(mergeFieldTypes(types, widths, { { u"f"_qs, value } }));
        QCOMPARE(types.value(u"f"_qs), type);
        // QMap::value returns an empty string for an absent key too, so this is what separates a
        // column of unknown type from one that was never recorded.
        QVERIFY(types.contains(u"f"_qs));
    }

    void widthsAndTheFieldLimit()
    {
        QMap<QString, QString> types;
        QHash<QString, int> widths;
        QVERIFY(mergeFieldTypes(types, widths, { { u"short"_qs, u"abc"_qs }, { u"long"_qs, QString(300, u'x') } }));
        // Three characters still give 255, which is the least width a text column gets; only
        // longer texts, like the 300 below, raise it.
        QCOMPARE(widths.value(u"short"_qs), 255);
        QCOMPARE(widths.value(u"long"_qs), 300);
        QVERIFY(mergeFieldTypes(types, widths, { { u"long"_qs, u"y"_qs } }));
        // A shorter text merged later does not shrink the width.
        QCOMPARE(widths.value(u"long"_qs), 300);

        QVariantMap many;
        // The names run from f000 to f253. With short and long already in the map this gives 254 +
        // 2 = 256 fields, exactly the limit, so the merge still succeeds.
        for (int i = 0; i < 254; ++i)
            many.insert(u"f%1"_qs.arg(i, 3, 10, QLatin1Char('0')), i);
        QVERIFY(mergeFieldTypes(types, widths, many));
        QCOMPARE(types.size(), 256);
        // The 257th name is one too many; the merge stops there.
        QVERIFY(!mergeFieldTypes(types, widths, { { u"g1"_qs, 1 }, { u"g2"_qs, 2 } }));
        // g1 is entered before the merge reports failure and g2 is not reached, hence 257 and not
        // 258. A caller that gets false is left with a map one field over the limit.
        QCOMPARE(types.size(), 257);
    }
};

// Supplies main() for this test class. The moc file has to be included after the class because a
// Q_OBJECT class is declared here in a source file and not in a header.
QTEST_MAIN(AttributeQueryTest)
#include "tst_attributequery.moc"
