// The checks behind the bulk attribute commands, on a small node table: which
// definition a value converts by, the order of the refusals, and that a
// refusal answers no writes at all.

#include "common/processconstants.h"
#include "spatial/attributes/attributereplace.h"
#include "spatial/attributes/attributewrites.h"
#include "spatial/attributes/randomattributevalue.h"
#include "spatial/schema/fielddefinition.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::reservedNameField;

namespace {

// Builds the node but does not link it: the caller has to insert it under the same id and list
// that id in the layer's children.
SpatialNode feature(const QString &id, const QString &layerId, const QVariantMap &attributes)
{
    SpatialNode node;
    node.id = id;
    node.parentId = layerId;
    node.kind = SpatialNode::Feature;
    node.attributes = attributes;
    return node;
}

// Layer L defines "count" (Integer64) and "code" (String, length 4); its
// features also hold fields it does not define: "score" (a number in f1,
// text in f2), "note" (text) and "when" (null). Layer M has one feature.
NodeTable fixture()
{
    NodeTable nodes;
    SpatialNode layer;
    layer.id = u"L"_qs;
    layer.kind = SpatialNode::Layer;
    layer.fields = { { u"count"_qs, QVariantMap { { u"name"_qs, u"count"_qs }, { u"type"_qs, u"Integer64"_qs } } },
        { u"code"_qs,
            QVariantMap { { u"name"_qs, u"code"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 4 } } } };
    // This order is the layer order that randomize() relies on when it reads the first two writes
    // by position.
    layer.children = { u"f1"_qs, u"f2"_qs, u"f3"_qs };
    nodes.insert(layer.id, layer);
    nodes.insert(u"f1"_qs,
        feature(u"f1"_qs, u"L"_qs,
            { { u"count"_qs, qint64(10) }, { u"score"_qs, qint64(10) }, { u"note"_qs, u"aba"_qs },
                { u"when"_qs, nullFieldValue() }, { reservedNameField, u"one"_qs } }));
    nodes.insert(u"f2"_qs,
        feature(u"f2"_qs, u"L"_qs,
            { { u"count"_qs, qint64(21) }, { u"score"_qs, u"abc"_qs }, { u"note"_qs, u"Abc"_qs },
                { reservedNameField, u"two"_qs } }));
    // f3 holds neither "score" nor "note", and its "count" is null, so text replacement finds
    // nothing to change in it.
    nodes.insert(u"f3"_qs, feature(u"f3"_qs, u"L"_qs, { { u"count"_qs, nullFieldValue() }, { u"flag"_qs, true } }));
    SpatialNode other;
    other.id = u"M"_qs;
    other.kind = SpatialNode::Layer;
    other.children = { u"g1"_qs };
    nodes.insert(other.id, other);
    // g1 has a "count" of its own, so a refusal for it comes from belonging to layer M and not
    // from a missing field.
    nodes.insert(u"g1"_qs, feature(u"g1"_qs, u"M"_qs, { { u"count"_qs, qint64(1) } }));
    return nodes;
}

// Keys the writes by feature id so that a whole result can be compared at once. The order of the
// writes is lost and a second write for the same feature would replace the first, so checks on
// order must read the list itself.
QVariantMap valuesOf(const QList<AttributeWrite> &writes)
{
    QVariantMap map;
    for (const AttributeWrite &write : writes)
        map.insert(write.featureId, write.value);
    return map;
}

} // namespace

// Each test builds a fresh fixture and passes layer L to the function under test. Results come
// back through out parameters, and an empty error string stands for success throughout, which lets
// one data column decide both the expected return value and the expected message.
class AttributeWritesTest : public QObject
{
    Q_OBJECT

private slots:
    void fill_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantMap>("expected");
        const QStringList all { u"f1"_qs, u"f2"_qs, u"f3"_qs };
        QTest::newRow("text converts to the defined integer")
            << all << u"attr:count"_qs << QVariant(u"7"_qs) << QString()
            << QVariantMap { { u"f1"_qs, qint64(7) }, { u"f2"_qs, qint64(7) }, { u"f3"_qs, qint64(7) } };
        // An invalid QVariant is turned into the null field value, so every listed feature still
        // gets a write instead of being skipped.
        QTest::newRow("no value writes null") << all << u"attr:count"_qs << QVariant() << QString()
                                              << QVariantMap { { u"f1"_qs, nullFieldValue() },
                                                     { u"f2"_qs, nullFieldValue() }, { u"f3"_qs, nullFieldValue() } };
        // The key lacks its prefix too, so this row has two reasons to refuse; the empty list must
        // be the one reported. The next row repeats the key with features listed and gets
        // field_not_editable.
        QTest::newRow("empty list before the key")
            << QStringList() << u"count"_qs << QVariant(1) << u"empty_selection"_qs << QVariantMap();
        QTest::newRow("key without prefix") << all << u"count"_qs << QVariant(1) << u"field_not_editable"_qs
                                            << QVariantMap();
        // "nothing" is neither defined by the layer nor held by one of its features. An undefined
        // field that a feature does hold, such as "score", is accepted further down.
        QTest::newRow("unknown field") << all << u"attr:nothing"_qs << QVariant(1) << u"field_not_found"_qs
                                       << QVariantMap();
        // f1 alone would be accepted, but g1 belongs to layer M, and one foreign id refuses the
        // whole fill. The assign() test shows the other policy, where foreign ids are left out.
        QTest::newRow("feature of another layer")
            << QStringList { u"f1"_qs, u"g1"_qs } << u"attr:count"_qs << QVariant(1) << u"feature_not_in_layer"_qs
            << QVariantMap();
        QTest::newRow("one value does not convert")
            << all << u"attr:count"_qs << QVariant(u"x"_qs) << u"invalid_field_value"_qs << QVariantMap();
        // "code" is defined with length 4 and the value has 5 characters; it is refused, not cut
        // to fit.
        QTest::newRow("too long for the field")
            << all << u"attr:code"_qs << QVariant(u"ABCDE"_qs) << u"invalid_field_value"_qs << QVariantMap();
        // Undefined field: each feature converts by its own current value, so
        // the number goes into f1 but fails on the text in f2.
        QTest::newRow("undefined field, number into text")
            << QStringList { u"f1"_qs } << u"attr:score"_qs << QVariant(u"12"_qs) << QString()
            << QVariantMap { { u"f1"_qs, qint64(12) } };
        QTest::newRow("undefined field, held as text stays text")
            << QStringList { u"f2"_qs } << u"attr:score"_qs << QVariant(u"x"_qs) << QString()
            << QVariantMap { { u"f2"_qs, u"x"_qs } };
        // f2 holds text and would take "x", as the row above shows, but f1 holds the number 10 and
        // "x" does not convert to a number. One refusal is enough to leave f2 unwritten as well.
        QTest::newRow("undefined field, one feature refuses")
            << all << u"attr:score"_qs << QVariant(u"x"_qs) << u"invalid_field_value"_qs << QVariantMap();
    }

    void fill()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        QFETCH(QVariantMap, expected);
        const NodeTable nodes = fixture();
        QList<AttributeWrite> writes;
        QString actual;
        QCOMPARE(prepareFillWrites(nodes, nodes.value(u"L"_qs), key, value, ids, writes, actual), error.isEmpty());
        QCOMPARE(actual, error);
        // The refusal rows expect an empty map, so this line also proves that no partial list of
        // writes is left behind.
        QCOMPARE(valuesOf(writes), expected);
    }

    void assign()
    {
        const NodeTable nodes = fixture();
        const SpatialNode layer = nodes.value(u"L"_qs);
        QList<AttributeWrite> writes;
        QString error;
        // Only other layers' features selected.
        QVERIFY(!prepareAssignWrites(nodes, layer, u"attr:count"_qs, 1, { u"g1"_qs }, writes, error));
        QCOMPARE(error, u"empty_selection"_qs);
        // Text current value: stored as given, a number stays a number.
        error.clear();
        // g1 is in the selection but belongs to layer M. It is passed over without an error, so f2
        // is the one feature written.
        QVERIFY(prepareAssignWrites(nodes, layer, u"attr:note"_qs, 5, { u"f2"_qs, u"g1"_qs }, writes, error));
        QCOMPARE(valuesOf(writes), (QVariantMap { { u"f2"_qs, 5 } }));
        // Number current value converts.
        QVERIFY(!prepareAssignWrites(nodes, layer, u"attr:score"_qs, u"x"_qs, { u"f1"_qs }, writes, error));
        QCOMPARE(error, u"invalid_field_value"_qs);
        // The successful call above left f2's write in this list, so the refused call has to clear
        // it and not merely add nothing.
        QVERIFY(writes.isEmpty());
    }

    // Errors about the shape of an item carry its index, as in
    // invalid_update_item:3:expected_object, while errors about the layer, field or value are
    // plain codes. The index column matters just for the first kind.
    void updateItem_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("value");
        // Makes an item with all three keys present. Rows about missing or unknown keys build
        // their maps by hand, because this helper cannot leave a key out.
        auto item = [](const QVariant &id, const QVariant &key, const QVariant &value) {
            return QVariant(QVariantMap { { u"id"_qs, id }, { u"key"_qs, key }, { u"value"_qs, value } });
        };
        QTest::newRow("list") << QVariant(QVariantList { 1 }) << 3 << u"invalid_update_item:3:expected_object"_qs
                              << QVariant();
        // The item also lacks "key" and "value", so the row fixes the order of the checks: unknown
        // keys are reported before missing ones.
        QTest::newRow("unknown before missing")
            << QVariant(QVariantMap { { u"id"_qs, u"f1"_qs }, { u"extra"_qs, 1 } }) << 0
            << u"invalid_update_item:0:unknown_key:extra"_qs << QVariant();
        // All three keys are missing, and "id" is the one named.
        QTest::newRow("empty object") << QVariant(QVariantMap()) << 0 << u"invalid_update_item:0:missing_key:id"_qs
                                      << QVariant();
        // A number is not converted to the string "1"; the id must already be a string.
        QTest::newRow("numeric id") << item(1, u"attr:count"_qs, 1) << 2
                                    << u"invalid_update_item:2:id_must_be_non_empty_string"_qs << QVariant();
        QTest::newRow("empty key") << item(u"f1"_qs, QString(), 1) << 0
                                   << u"invalid_update_item:0:key_must_be_non_empty_string"_qs << QVariant();
        QTest::newRow("other layer") << item(u"g1"_qs, u"attr:count"_qs, 1) << 0 << u"feature_not_in_layer"_qs
                                     << QVariant();
        QTest::newRow("no prefix") << item(u"f1"_qs, u"count"_qs, 1) << 0 << u"field_not_editable"_qs << QVariant();
        // The code differs from the fill, where an unknown field answers field_not_found; here it
        // shares field_not_editable with the missing prefix.
        QTest::newRow("unknown field") << item(u"f1"_qs, u"attr:zzz"_qs, 1) << 0 << u"field_not_editable"_qs
                                       << QVariant();
        // The value is refused because an integer cannot hold the fraction; it is not rounded or
        // cut to 1.
        QTest::newRow("defined integer refuses 1.5")
            << item(u"f1"_qs, u"attr:count"_qs, 1.5) << 0 << u"invalid_field_value"_qs << QVariant();
        QTest::newRow("defined integer takes null")
            << item(u"f1"_qs, u"attr:count"_qs, nullFieldValue()) << 0 << QString() << nullFieldValue();
        // "note" holds text in f1 and has no definition, so the number 3 is passed through as a
        // number and not turned into "3".
        QTest::newRow("text field takes a number unchanged")
            << item(u"f1"_qs, u"attr:note"_qs, 3) << 0 << QString() << QVariant(3);
        // "score" has no definition, so the current value in f1, the integer 10, decides the
        // conversion: "42" becomes 42, and "4x" in the next row is refused.
        QTest::newRow("integer field converts text")
            << item(u"f1"_qs, u"attr:score"_qs, u"42"_qs) << 0 << QString() << QVariant(qint64(42));
        QTest::newRow("integer field refuses other text")
            << item(u"f1"_qs, u"attr:score"_qs, u"4x"_qs) << 0 << u"invalid_field_value"_qs << QVariant();
        // A null current value gives no type to convert to, so the same "4x" that "score" refuses
        // is accepted here as text.
        QTest::newRow("null current value takes any text")
            << item(u"f1"_qs, u"attr:when"_qs, u"4x"_qs) << 0 << QString() << QVariant(u"4x"_qs);
    }

    void updateItem()
    {
        QFETCH(QVariant, item);
        QFETCH(int, index);
        QFETCH(QString, error);
        QFETCH(QVariant, value);
        const NodeTable nodes = fixture();
        QString actual;
        const QVariantMap write = validateAttributeUpdate(nodes, nodes.value(u"L"_qs), item, index, actual);
        QCOMPARE(actual, error);
        // The returned map doubles as the success flag: it is empty exactly when an error is set,
        // so a caller may test either one.
        QCOMPARE(write.isEmpty(), !error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(write.value(u"value"_qs), value);
    }

    void findText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("matches");
        // An empty search matches nothing, although QString::contains would answer true for an
        // empty string.
        QTest::newRow("empty search") << QVariant(u"a"_qs) << QString() << u"contains"_qs << true << false;
        // A null value has no text form to search, so looking for the word NULL does not find it.
        QTest::newRow("null never matches NULL") << nullFieldValue() << u"NULL"_qs << u"equals"_qs << true << false;
        // Numbers are compared by their text: 12.5 reads as "12.5", which starts with "12".
        QTest::newRow("number text") << QVariant(12.5) << u"12"_qs << u"startsWith"_qs << true << true;
        QTest::newRow("equals ignoring case") << QVariant(u"Road"_qs) << u"road"_qs << u"equals"_qs << false << true;
        QTest::newRow("equals with case") << QVariant(u"Road"_qs) << u"road"_qs << u"equals"_qs << true << false;
        // "Road" does contain "Ro", so the capital letter in the mode name alone causes the
        // mismatch. An unknown mode simply does not match here, whereas prepareAttributeReplace
        // answers invalid_replace for it.
        QTest::newRow("mode is exact") << QVariant(u"Road"_qs) << u"Ro"_qs << u"Contains"_qs << true << false;
    }

    void findText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, find);
        QFETCH(QString, mode);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, matches);
        QCOMPARE(matchesFindText(value, find, mode, caseSensitive), matches);
    }

    // The f1 column holds the values expected to change in f1, keyed by field name without the
    // attr: prefix. Rows that omit "match" and "caseSensitive" rely on the defaults, contains and
    // true.
    void replace_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantMap>("f1");
        auto args = [](std::initializer_list<std::pair<const char *, QVariant>> pairs) {
            QVariantMap map;
            for (const auto &[key, value] : pairs)
                map.insert(QLatin1String(key), value);
            return map;
        };
        // "aba" becomes "bbb" with a count of 1, so the count is not the number of occurrences
        // replaced. f2 holds "Abc", which has no lower-case "a" and stays out.
        QTest::newRow("contains replaces every occurrence")
            << args({ { "key", u"attr:note"_qs }, { "find", u"a"_qs }, { "replacement", u"b"_qs } }) << QString() << 1
            << QVariantMap { { u"note"_qs, u"bbb"_qs } };
        QTest::newRow("ignoring case reaches both features")
            << args({ { "key", u"attr:note"_qs }, { "find", u"a"_qs }, { "replacement", u"-"_qs },
                   { "caseSensitive", false } })
            << QString() << 2 << QVariantMap { { u"note"_qs, u"-b-"_qs } };
        // Just the leading "ab" of "aba" is exchanged, giving "xyz" + "a". "Abc" does not start
        // with "ab" when case counts, so the count stays 1.
        QTest::newRow("startsWith swaps the head")
            << args({ { "key", u"attr:note"_qs }, { "find", u"ab"_qs }, { "replacement", u"xyz"_qs },
                   { "match", u"startsWith"_qs } })
            << QString() << 1 << QVariantMap { { u"note"_qs, u"xyza"_qs } };
        // The replacement works on the number's text and converts the result back: 10 becomes "20"
        // and then 20, and 21 becomes 22 in f2. The null in f3 has no text to match, hence a count
        // of 2.
        QTest::newRow("defined integer stays an integer")
            << args({ { "key", u"attr:count"_qs }, { "find", u"1"_qs }, { "replacement", u"2"_qs } }) << QString() << 2
            << QVariantMap { { u"count"_qs, qint64(20) } };
        // f1's own integer decides the type, so 10 becomes the number 20. f2 holds "abc" in this
        // field, which has no "1" to replace.
        QTest::newRow("undefined integer stays an integer")
            << args({ { "key", u"attr:score"_qs }, { "find", u"1"_qs }, { "replacement", u"2"_qs } }) << QString() << 1
            << QVariantMap { { u"score"_qs, qint64(20) } };
        // 10 would become "z0", which is no integer. The whole command is refused, so no feature
        // is changed and the count is 0.
        QTest::newRow("letter into an integer fails everything")
            << args({ { "key", u"attr:count"_qs }, { "find", u"1"_qs }, { "replacement", u"z"_qs } })
            << u"field_conversion_failed"_qs << 0 << QVariantMap();
        // With no key, the reserved name field is searched along with the attributes: "one"
        // becomes "0ne" in f1, and the "o" of "two" in f2 makes the count 2.
        QTest::newRow("empty key reaches every field")
            << args({ { "key", QString() }, { "find", u"o"_qs }, { "replacement", u"0"_qs } }) << QString() << 2
            << QVariantMap { { reservedNameField, u"0ne"_qs } };
        QTest::newRow("mode case") << args({ { "key", u"attr:note"_qs }, { "find", u"a"_qs }, { "match", u"Contains"_qs } })
                                   << u"invalid_replace"_qs << 0 << QVariantMap();
        QTest::newRow("empty search") << args({ { "key", u"attr:note"_qs }, { "find", QString() } })
                                      << u"invalid_replace"_qs << 0 << QVariantMap();
        QTest::newRow("feature of another layer")
            << args({ { "key", u"attr:note"_qs }, { "find", u"a"_qs }, { "featureId", u"g1"_qs } })
            << u"feature_not_in_layer"_qs << 0 << QVariantMap();
        // "b" occurs in both f1 and f2, but f2 is the one selected id passed by replace(), so f1
        // has no change. The row gives no "replacement", and the command still succeeds.
        QTest::newRow("selected only")
            << args({ { "key", u"attr:note"_qs }, { "find", u"b"_qs }, { "selectedOnly", true } }) << QString() << 1
            << QVariantMap();
    }

    void replace()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        QFETCH(int, count);
        QFETCH(QVariantMap, f1);
        const NodeTable nodes = fixture();
        AttributeChanges changes;
        // Starts at a value no row expects, so a refusal passes only if the function itself sets
        // the count to 0.
        quint32 replaced = 99;
        QString actual;
        QCOMPARE(prepareAttributeReplace(nodes, nodes.value(u"L"_qs), arguments, { u"f2"_qs }, changes, replaced, actual),
            error.isEmpty());
        QCOMPARE(actual, error);
        QCOMPARE(int(replaced), count);
        // Stays empty when the changes hold no entry for f1, which is what the refusal rows and
        // the selected-only row expect.
        QVariantMap first;
        for (const auto &[id, values] : changes) {
            if (id == u"f1"_qs)
                first = values;
        }
        QCOMPARE(first, f1);
    }

    void conditionPages()
    {
        // 2500 matches come in three calls of at most 1000 rows.
        QList<int> offsets;
        const AttributePageReader reader = [&offsets](const QVariantMap &options, int offset, int limit) {
            offsets.append(offset);
            // QCOMPARE returns without a value when it fails, which does not compile in a lambda
            // that returns a map; the inner lambda gives it a void function to return from. The
            // expression must arrive with its outer spaces intact.
            [&] { QCOMPARE(options.value(u"expression"_qs).toString(), u" a > 1 "_qs); }();
            QVariantList items;
            // The upper bound cuts the last page short: at offset 2000 with a limit of 1000 it
            // yields rows 2000 to 2499.
            for (int i = offset; i < std::min(offset + limit, 2500); ++i)
                items.append(QVariantMap { { u"id"_qs, QString::number(i) } });
            return QVariantMap { { u"ok"_qs, true }, { u"items"_qs, items }, { u"filtered"_qs, 2500 } };
        };
        QString error;
        const QStringList ids = findFeaturesWhere(reader, u" a > 1 "_qs, true, error);
        QCOMPARE(error, QString());
        QCOMPARE(ids.size(), 2500);
        QCOMPARE(ids.last(), u"2499"_qs);
        // The reading ends once the 2500 rows announced in "filtered" have arrived; a further call
        // at offset 3000 would show up in this list.
        QCOMPARE(offsets, (QList<int> { 0, 1000, 2000 }));

        // An expression of nothing but spaces counts as empty and is refused, although spaces
        // around a real expression are kept.
        QVERIFY(findFeaturesWhere(reader, u"   "_qs, true, error).isEmpty());
        QCOMPARE(error, u"empty_expression"_qs);
        error.clear();
        const AttributePageReader refusing = [](const QVariantMap &, int, int) {
            return QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"unknown_field"_qs } };
        };
        QVERIFY(findFeaturesWhere(refusing, u"x = 1"_qs, true, error).isEmpty());
        // The reader's own error code is kept after the prefix, so the caller can still tell why
        // the expression was refused.
        QCOMPARE(error, u"invalid_expression:unknown_field"_qs);
    }

    void randomize()
    {
        const NodeTable nodes = fixture();
        const SpatialNode layer = nodes.value(u"L"_qs);
        const QVariantMap arguments { { u"key"_qs, u"attr:count"_qs },
            { u"generator"_qs, QVariantMap { { u"type"_qs, u"integer"_qs }, { u"seed"_qs, 11 } } } };
        QList<AttributeWrite> first, second;
        QString error;
        QVERIFY(prepareRandomWrites(nodes, layer, arguments, first, error));
        QVERIFY(prepareRandomWrites(nodes, layer, arguments, second, error));
        // An equal seed must give equal values, so the generator cannot draw on anything that
        // changes between two calls.
        QCOMPARE(valuesOf(first), valuesOf(second));
        // The same engine, in layer order, as the standard engine gives it.
        std::mt19937_64 engine(11);
        // The arguments set no bounds, so this also fixes the default range of -1000000 to
        // 1000000. Both comparisons draw from one engine: the second matches only if f1 used up
        // exactly as many engine values as this call does.
        QCOMPARE(first.at(0).value.toLongLong(), uniformInteger(engine, -1000000, 1000000, 64));
        QCOMPARE(first.at(1).value.toLongLong(), uniformInteger(engine, -1000000, 1000000, 64));

        // "score" is text in f2: an integer generator stops there.
        QVERIFY(!prepareRandomWrites(nodes, layer,
            { { u"key"_qs, u"attr:score"_qs }, { u"generator"_qs, QVariantMap { { u"type"_qs, u"integer"_qs } } } },
            first, error));
        QCOMPARE(error, u"random_type_mismatch"_qs);
        // The list still held the writes of the first successful call, so the refusal has to empty
        // it, including anything prepared for f1 before f2 stopped the run.
        QVERIFY(first.isEmpty());
        QVERIFY(!prepareRandomWrites(nodes, layer,
            { { u"key"_qs, u"attr:code"_qs }, { u"generator"_qs,
                QVariantMap { { u"type"_qs, u"string"_qs }, { u"length"_qs, 12 } } } },
            first, error));
        // Generated values pass the same field check as typed ones: 12 characters do not fit the
        // length of 4 defined for "code".
        QCOMPARE(error, u"invalid_field_value"_qs);
        QVERIFY(!prepareRandomWrites(nodes, layer,
            { { u"key"_qs, u"attr:count"_qs }, { u"generator"_qs, QVariantMap { { u"type"_qs, u"double"_qs },
                { u"decimals"_qs, 20 } } } }, first, error));
        // The part after the colon names the generator setting that was refused.
        QCOMPARE(error, u"invalid_random_generator:decimals"_qs);
    }
};

QTEST_GUILESS_MAIN(AttributeWritesTest)
#include "tst_attributewrites.moc"
