// The attribute pages the document answers for layers it holds: paging past
// the end with and without a budget, the order of the refusals, the columns,
// display cells and 64-bit integers, the byte budget of the assistant
// (measured on the answer's own compact JSON), the unique-value mode with
// its limit, the condition check, and the schema view of a layer's fields.

#include "documentfixture.h"
#include "spatial/core/compactjson.h"
#include "spatial/document/attributequery.h"
#include "spatial/query/spatialcondition.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Takes one entry of each descriptor, in order: the column key, such as attr:n, unless another is
// named. A descriptor without the entry gives an empty string, so the list keeps one text per
// descriptor.
QStringList keysOf(const QVariantList &descriptors, const QString &key = QStringLiteral("key"))
{
    QStringList keys;
    for (const QVariant &descriptor : descriptors)
        keys.append(descriptor.toMap().value(key).toString());
    return keys;
}

// Collects the row numbers the table shows. A number is the row's position in the filtered and
// sorted result counted from 1, so a page that starts at offset 20 begins with "21".
QStringList itemNumbers(const QVariantMap &answer)
{
    QStringList numbers;
    for (const QVariant &item : answer.value(QStringLiteral("items")).toList())
        numbers.append(item.toMap().value(QStringLiteral("number")).toString());
    return numbers;
}

// Collects the entries of a unique-value answer, either as plain text or, with the key "literal",
// in the form a condition would use.
QStringList uniqueTexts(const QVariantMap &answer, const QString &key = QStringLiteral("text"))
{
    QStringList texts;
    for (const QVariant &value : answer.value(QStringLiteral("values")).toList())
        texts.append(value.toMap().value(key).toString());
    return texts;
}

// A layer of `count` features named f0, f1, ... whose attribute "n" is the
// feature's index and "s" a text given by `text`.
struct Layer
{
    SpatialDocument document;
    // Built from `document`, so it must stay declared after it.
    SpatialDocumentTestAccess access { document };
    QString layerId;
    QStringList ids;

    // A given function replaces the default attributes altogether, n and s included. An empty
    // std::function tests false and selects the defaults.
    explicit Layer(int count, const std::function<QVariantMap(int)> &attributes = {})
    {
        layerId = access.addLayer(access.addGroup(u"组"_qs), u"层"_qs, 1);
        for (int i = 0; i < count; ++i) {
            // The small step keeps the largest layer used here within valid longitudes: feature
            // 5999 lies at 118 + 59.99 = 177.99.
            const QString id = access.addFeature(layerId, u"f%1"_qs.arg(i), { { 118.0 + i * 0.01, 32.0 } });
            access.node(id).attributes
                = attributes ? attributes(i) : QVariantMap { { u"n"_qs, i }, { u"s"_qs, u"v%1"_qs.arg(i) } };
            ids.append(id);
        }
    }

    // Asks for the first 100 rows unless told otherwise. In larger results "filtered" therefore
    // counts more rows than "items" holds.
    QVariantMap query(const QVariantMap &options, int offset = 0, int limit = 100) const
    {
        return document.queryAttributes(layerId, options, offset, limit);
    }
};

} // namespace

// Each test makes its own layer and reads the answer maps the document returns. A refusal is an
// answer with "ok" false and an "error" code, so the tests need no exception handling.
class AttributePagesTest : public QObject
{
    Q_OBJECT

private slots:
    // No rows is a normal answer, not a refusal: the counts are 0 and the paging entries say that
    // nothing follows.
    void emptyLayer()
    {
        const Layer layer(0);
        const QVariantMap answer = layer.query({});
        QCOMPARE(answer.value(u"ok"_qs).toBool(), true);
        QCOMPARE(answer.value(u"items"_qs).toList(), QVariantList());
        QCOMPARE(answer.value(u"filtered"_qs).toInt(), 0);
        QCOMPARE(answer.value(u"total"_qs).toInt(), 0);
        QCOMPARE(answer.value(u"offset"_qs).toInt(), 0);
        // -1 means that no page follows. "hasMore" tells the same as a boolean, and the paging
        // tests hold the two together.
        QCOMPARE(answer.value(u"nextOffset"_qs).toLongLong(), -1);
        QCOMPARE(answer.value(u"hasMore"_qs).toBool(), false);
        // The id column does not come from the attributes, so it is there even when no feature
        // exists.
        QCOMPARE(keysOf(answer.value(u"fields"_qs).toList()), QStringList { u"id"_qs });
        QCOMPARE(answer.value(u"revision"_qs).toULongLong(), layer.document.revision());
        // The time differs from run to run, so its type alone is checked.
        QVERIFY(answer.value(u"queryMs"_qs).typeId() == QMetaType::Double);
    }

    // The layer has 25 rows. Without a budget, offset 23 with a limit of 10 falls back to 20, the
    // start of the last page, and shows five rows. With a budget it stays at 23 and gives the two
    // remaining rows. When rows remain, the next offset is the start plus the rows given: 7 + 10 =
    // 17.
    void paging_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("nextOffset");
        QTest::newRow("first page") << 0 << 10 << 0 << 0 << 10 << qint64(10);
        QTest::newRow("the last, short page") << 20 << 10 << 0 << 20 << 5 << qint64(-1);
        QTest::newRow("past the end without a budget: the last page") << 40 << 10 << 0 << 20 << 5 << qint64(-1);
        QTest::newRow("past the end mid-page") << 23 << 10 << 0 << 20 << 5 << qint64(-1);
        QTest::newRow("an offset inside a page is kept") << 7 << 10 << 0 << 7 << 10 << qint64(17);
        // Beyond the end, the offset reported is the row count, 25, and not the 40 asked for.
        QTest::newRow("past the end with a budget: nothing") << 40 << 10 << 65536 << 25 << 0 << qint64(-1);
        QTest::newRow("with a budget the offset is kept") << 23 << 10 << 65536 << 23 << 2 << qint64(-1);
    }
    void paging()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, budget);
        QFETCH(int, start);
        QFETCH(int, items);
        QFETCH(qint64, nextOffset);
        const Layer layer(25);
        QVariantMap options;
        // 0 stands for a request without the option at all; that 0 passes as a value is checked
        // among the refusals.
        if (budget != 0)
            options.insert(u"maxResponseBytes"_qs, budget);
        const QVariantMap answer = layer.query(options, offset, limit);
        QCOMPARE(answer.value(u"ok"_qs).toBool(), true);
        QCOMPARE(answer.value(u"offset"_qs).toInt(), start);
        QCOMPARE(answer.value(u"items"_qs).toList().size(), items);
        QCOMPARE(answer.value(u"nextOffset"_qs).toLongLong(), nextOffset);
        QCOMPARE(answer.value(u"hasMore"_qs).toBool(), nextOffset >= 0);
        QCOMPARE(answer.value(u"filtered"_qs).toInt(), 25);
        // Ties the row number to the offset that was used, not to the one asked for: offset 40
        // falls back to 20, so the first row is number 21.
        if (items > 0)
            QCOMPARE(itemNumbers(answer).first(), QString::number(start + 1));
    }

    // Shows that the number of a row follows the sort while its selection follows the feature.
    void rowsCarryTheirCellsAndSelection()
    {
        Layer layer(3);
        layer.access.selectFeatures({ layer.ids.at(1) });
        // Descending by n the order is 2, 1, 0, and the search for "v" matches all three texts v0
        // to v2. The page of two therefore holds feature 2 as number 1 and the selected feature 1
        // as number 2.
        const QVariantMap answer = layer.query(
            { { u"sortField"_qs, u"attr:n"_qs }, { u"descending"_qs, true }, { u"search"_qs, u"v"_qs } }, 0, 2);
        QCOMPARE(answer.value(u"selected"_qs).toInt(), 1);
        QCOMPARE(answer.value(u"total"_qs).toInt(), 3);
        const QVariantList items = answer.value(u"items"_qs).toList();
        QCOMPARE(items.size(), 2);
        const QVariantMap first = items.at(0).toMap();
        QCOMPARE(first.value(u"id"_qs).toString(), layer.ids.at(2));
        QCOMPARE(first.value(u"number"_qs).toInt(), 1);
        QCOMPARE(first.value(u"selected"_qs).toBool(), false);
        QCOMPARE(first.value(u"cells"_qs).toMap().value(u"attr:n"_qs).toInt(), 2);
        QCOMPARE(first.value(u"displayCells"_qs).toMap().value(u"attr:s"_qs).toString(), u"v2"_qs);
        QVERIFY(!first.contains(u"omittedCells"_qs));
        const QVariantMap second = items.at(1).toMap();
        QCOMPARE(second.value(u"selected"_qs).toBool(), true);
        QCOMPARE(second.value(u"number"_qs).toInt(), 2);
        // One row is left after these two, so the next page starts at 2.
        QCOMPARE(answer.value(u"nextOffset"_qs).toLongLong(), 2);
    }

    // Repeated queries share the layer's scan and sort order; any change of
    // the nodes, undo included, must be seen by the next query.
    void repeatedQueriesSeeEveryChange()
    {
        Layer layer(5);
        const QVariantMap byText { { u"sortField"_qs, u"attr:s"_qs }, { u"descending"_qs, true } };
        // Runs the query anew on each call, so every check below reads the document as it is at
        // that moment.
        const auto firstId = [&] { return layer.query(byText).value(u"items"_qs).toList().first().toMap().value(u"id"_qs).toString(); };
        QCOMPARE(firstId(), layer.ids.at(4));
        // Asked again with no change between, so an answer served from kept rows must equal the
        // first one.
        QCOMPARE(firstId(), layer.ids.at(4));

        // "zz" sorts above "v4", so the edit brings feature 1 to the front. An answer from rows
        // read before the edit would still begin with feature 4.
        const QVariantMap update { { u"layerId"_qs, layer.layerId }, { u"updates"_qs,
            QVariantList { QVariantMap { { u"id"_qs, layer.ids.at(1) }, { u"key"_qs, u"attr:s"_qs }, { u"value"_qs, u"zz"_qs } } } } };
        // The change goes through a command, and not through the test access, because the undo and
        // redo below need a step in the history.
        const QVariantMap updated = layer.document.executeCommand(u"spatial.attributes.update"_qs, update);
        QVERIFY2(updated.value(u"ok"_qs).toBool(), qPrintable(updated.value(u"error"_qs).toString()));
        QCOMPARE(firstId(), layer.ids.at(1));
        // Undoing restores an earlier node table, whose stamp the cache may
        // have met before.
        const QVariantMap undone = layer.document.executeCommand(u"spatial.history.undo"_qs, {});
        QVERIFY2(undone.value(u"ok"_qs).toBool(), qPrintable(undone.value(u"error"_qs).toString()));
        QCOMPARE(firstId(), layer.ids.at(4));
        QVERIFY(layer.document.executeCommand(u"spatial.history.redo"_qs, {}).value(u"ok"_qs).toBool());
        QCOMPARE(firstId(), layer.ids.at(1));

        // A new field appears among the columns.
        const QVariantMap added = layer.document.executeCommand(u"spatial.attributes.field.save"_qs,
            { { u"layerId"_qs, layer.layerId }, { u"name"_qs, u"t"_qs }, { u"type"_qs, u"Integer64"_qs } });
        QVERIFY2(added.value(u"ok"_qs).toBool(), qPrintable(added.value(u"error"_qs).toString()));
        QVERIFY(keysOf(layer.query({}).value(u"fields"_qs).toList()).contains(u"attr:t"_qs));

        // The selection is read afresh by every query.
        layer.access.selectFeatures({ layer.ids.at(0), layer.ids.at(2) });
        const QVariantMap selected = layer.query({ { u"selectedOnly"_qs, true } });
        // Two features are selected, and the filter keeps exactly those. Selecting is no change of
        // the attributes, so this fails if the selection is kept together with the scanned rows.
        QCOMPARE(selected.value(u"filtered"_qs).toInt(), 2);
        QCOMPARE(selected.value(u"selected"_qs).toInt(), 2);
    }

    // A layer too large to filter within a frame is scanned, sorted and
    // filtered on a pool thread first; the page then comes from those rows.
    // Rows read before a change of the nodes or of the selection are not
    // used, and a refused query is answered at once.
    void largeLayersArePreparedOnAPoolThread()
    {
        Layer layer(6000);
        // The spy keeps every signal of this test, so the waits below look for their own request
        // id and not merely for a signal.
        QSignalSpy prepared(&layer.document, &SpatialDocument::attributeQueryPrepared);
        // Starts a preparation and waits until the signal carrying its request id has arrived. An
        // empty id means that there was nothing to prepare. The default offset and limit ask for
        // the rows without a page.
        const auto prepare = [&](const QVariantMap &options, int offset = -1, int limit = 0) {
            const QString request = layer.document.prepareAttributeQuery(layer.layerId, options, offset, limit);
            // Waits for the answer; the callers check what it left.
            if (!request.isEmpty()) {
                // Waits with the event loop running, so that an answer from the pool thread can be
                // delivered. The result is ignored: after a timeout the rows are not there and the
                // callers' checks fail.
                QTest::qWaitFor(
                    [&] {
                        return std::any_of(prepared.cbegin(), prepared.cend(),
                            [&](const QList<QVariant> &signal) { return signal.value(0).toString() == request; });
                    },
                    60000);
            }
            return request;
        };
        // The feature ids of a page in the order shown, for comparison with `layer.ids`.
        const auto ids = [&](const QVariantMap &answer) {
            QStringList found;
            for (const QVariant &item : answer.value(u"items"_qs).toList())
                found.append(item.toMap().value(u"id"_qs).toString());
            return found;
        };

        // "v12" is in the texts of features 12, 120-129 and 1200-1299.
        const QVariantMap search { { u"search"_qs, u"V12"_qs }, { u"sortField"_qs, u"attr:n"_qs },
            { u"descending"_qs, true } };
        // The page asked for with the rows is read there too, and equals the
        // page made here from the same rows.
        QVERIFY(!prepare(search, 100, 100).isEmpty());
        // The rows for these options are held by now, so asking again starts no work and returns
        // an empty request id.
        QVERIFY(prepare(search).isEmpty());
        QVERIFY(layer.document.prepareAttributeQuery(layer.layerId, search).isEmpty());
        // The matches number 1 + 10 + 100 = 111. Descending by n, features 1299 to 1200 fill the
        // first hundred places, so the page at offset 100 holds the other eleven: 129 down to 120,
        // then 12.
        QVariantMap page = layer.query(search, 100, 100);
        QVariantMap withCells = search;
        // Display cells are included by default. Spelling that out leaves the content as it was
        // but makes the options differ from those prepared, so the prepared page is not simply
        // returned a second time.
        withCells.insert(u"includeDisplayCells"_qs, true);
        QVariantMap direct = layer.query(withCells, 100, 100);
        // The duration is the one entry that may differ between two equal pages.
        page.remove(u"queryMs"_qs);
        direct.remove(u"queryMs"_qs);
        QCOMPARE(page, direct);
        QCOMPARE(page.value(u"filtered"_qs).toInt(), 111);
        QCOMPARE(page.value(u"total"_qs).toInt(), 6000);
        QCOMPARE(ids(page).size(), 11);
        QCOMPARE(ids(page).first(), layer.ids.at(129));
        QCOMPARE(ids(page).last(), layer.ids.at(12));
        // A small layer needs no preparation.
        Layer small(10);
        QVERIFY(small.document.prepareAttributeQuery(small.layerId, search).isEmpty());

        // A change of a node while the rows are read: the next query reads
        // them again and sees it.
        const QVariantMap other { { u"search"_qs, u"v13"_qs } };
        // Called directly and not through prepare(), which would wait for the answer. The change
        // below has to fall between the request and its answer.
        const QString stale = layer.document.prepareAttributeQuery(layer.layerId, other);
        QVERIFY(!stale.isEmpty());
        layer.access.node(layer.ids.at(5)).attributes.insert(u"s"_qs, u"v13 too"_qs);
        // Waits for the outdated request to finish first. What it read must then not be taken for
        // the current rows, so the next preparation has to return a new request id.
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty() && prepared.last().value(0).toString() == stale, 60000);
        QVERIFY(!prepare(other).isEmpty());
        // One more than the 111 texts that contain "v13" from the start, since feature 5 now reads
        // "v13 too". It also comes ahead of feature 13, the first of the others.
        QCOMPARE(layer.query(other).value(u"filtered"_qs).toInt(), 112);
        QCOMPARE(ids(layer.query(other)).first(), layer.ids.at(5));

        // So does a change of the selection.
        layer.access.selectFeatures({ layer.ids.at(1), layer.ids.at(2) });
        const QVariantMap selected { { u"selectedOnly"_qs, true }, { u"sortField"_qs, u"attr:s"_qs } };
        // The same steps as for the node change: the request is made for features 1 and 2, and the
        // selection moves to feature 3 before its answer is waited for.
        const QString before = layer.document.prepareAttributeQuery(layer.layerId, selected);
        QVERIFY(!before.isEmpty());
        layer.access.selectFeatures({ layer.ids.at(3) });
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty() && prepared.last().value(0).toString() == before, 60000);
        QVERIFY(!prepare(selected).isEmpty());
        const QVariantMap selection = layer.query(selected);
        // Features 1 and 2 here would mean that the rows of the earlier selection had been used.
        QCOMPARE(ids(selection), QStringList { layer.ids.at(3) });
        QCOMPARE(selection.value(u"selected"_qs).toInt(), 1);

        // A refusal, once the layer's columns are known, is answered at once.
        const QVariantMap refused { { u"field"_qs, u"attr:missing"_qs } };
        // An empty id does not mean success: the query itself then brings the refusal, as the next
        // line shows.
        QVERIFY(layer.document.prepareAttributeQuery(layer.layerId, refused).isEmpty());
        QCOMPARE(layer.query(refused).value(u"error"_qs).toString(), u"invalid_query_field_or_operator"_qs);
    }

    // Several rows carry more than one fault, and the expected code tells which is checked first:
    // the page before the layer, the unique field before the columns, the columns before the
    // budget. A field count of -1 means the answer has no "fields" entry, 0 an empty list, and 3
    // the columns id, n and s.
    void refusalsInTheirOrder_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("fieldCount");
        const QString layer = u"layer"_qs;
        QTest::newRow("limit 0") << layer << QVariantMap() << 0 << 0 << u"invalid_page"_qs << -1;
        QTest::newRow("limit 1001") << layer << QVariantMap() << 0 << 1001 << u"invalid_page"_qs << -1;
        QTest::newRow("offset -1 before a missing layer")
            << u"missing"_qs << QVariantMap() << -1 << 10 << u"invalid_page"_qs << -1;
        QTest::newRow("a page error in unique-value mode")
            << layer << QVariantMap { { u"uniqueField"_qs, u"attr:s"_qs } } << 0 << 1001 << u"invalid_page"_qs << -1;
        QTest::newRow("no layer") << u"missing"_qs << QVariantMap() << 0 << 10 << u"layer_not_found"_qs << 0;
        QTest::newRow("an option in the wrong letter case")
            << layer << QVariantMap { { u"Search"_qs, u"x"_qs } } << 0 << 10 << u"invalid_query_option"_qs << 0;
        QTest::newRow("a bare field name, with the fields")
            << layer << QVariantMap { { u"field"_qs, u"n"_qs } } << 0 << 10 << u"invalid_query_field_or_operator"_qs
            << 3;
        QTest::newRow("greater without field") << layer << QVariantMap { { u"operator"_qs, u"less"_qs } } << 0 << 10
                                               << u"condition_requires_field"_qs << 3;
        // Three faults in one request: an unknown unique field, an empty column list and a budget
        // of 1. The unique field is the one reported.
        QTest::newRow("unique field unknown, before columns")
            << layer
            << QVariantMap { { u"uniqueField"_qs, u"attr:zz"_qs }, { u"columns"_qs, QStringList() },
                   { u"maxResponseBytes"_qs, 1 } }
            << 0 << 10 << u"field_not_found"_qs << -1;
        QTest::newRow("empty columns, before the budget")
            << layer << QVariantMap { { u"columns"_qs, QStringList() }, { u"maxResponseBytes"_qs, 1 } } << 0 << 10
            << u"invalid_attribute_columns"_qs << -1;
        // The list repeats "id", which is a fault of its own. The expected code names no column,
        // so the length of the list is judged before its entries.
        QStringList many;
        for (int i = 0; i < 33; ++i)
            many.append(u"id"_qs);
        QTest::newRow("33 columns") << layer << QVariantMap { { u"columns"_qs, many } } << 0 << 10
                                    << u"invalid_attribute_columns"_qs << -1;
        QTest::newRow("a repeated column") << layer
                                           << QVariantMap { { u"columns"_qs, QStringList { u"id"_qs, u"id"_qs } } }
                                           << 0 << 10 << u"invalid_attribute_column:id"_qs << -1;
        QTest::newRow("an unknown column") << layer
                                           << QVariantMap { { u"columns"_qs, QStringList { u"attr:s"_qs, u"s"_qs } } }
                                           << 0 << 10 << u"invalid_attribute_column:s"_qs << -1;
        // With the passing values below, this fixes the range as 4096 to 1048576, both ends
        // included. 0 passes as well, while -1 is refused and does not count as "no budget".
        QTest::newRow("budget 4095") << layer << QVariantMap { { u"maxResponseBytes"_qs, 4095 } } << 0 << 10
                                     << u"invalid_response_budget"_qs << -1;
        QTest::newRow("budget 1048577") << layer << QVariantMap { { u"maxResponseBytes"_qs, 1048577 } } << 0 << 10
                                        << u"invalid_response_budget"_qs << -1;
        QTest::newRow("budget -1") << layer << QVariantMap { { u"maxResponseBytes"_qs, -1 } } << 0 << 10
                                   << u"invalid_response_budget"_qs << -1;
        for (const int budget : { 0, 4096, 1048576 })
            QTest::addRow("budget %d passes", budget)
                << layer << QVariantMap { { u"maxResponseBytes"_qs, budget } } << 0 << 10 << QString() << 3;
    }
    void refusalsInTheirOrder()
    {
        QFETCH(QString, layer);
        QFETCH(QVariantMap, options);
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(QString, error);
        QFETCH(int, fieldCount);
        const Layer fixture(3);
        // The data rows are made before any layer exists, so the word "layer" stands for the
        // fixture's real id. Any other text is passed on as it is.
        const QVariantMap answer = fixture.document.queryAttributes(
            layer == u"layer"_qs ? fixture.layerId : layer, options, offset, limit);
        QCOMPARE(answer.value(u"ok"_qs).toBool(), error.isEmpty());
        QCOMPARE(answer.value(u"error"_qs).toString(), error);
        // Some refusals still carry the columns, so the presence of the entry is checked apart
        // from "ok".
        QCOMPARE(answer.contains(u"fields"_qs), fieldCount >= 0);
        if (fieldCount >= 0)
            QCOMPARE(answer.value(u"fields"_qs).toList().size(), fieldCount);
    }

    void columnsChooseAndOrderTheCells()
    {
        const Layer layer(2);
        const QVariantMap answer = layer.query({ { u"columns"_qs, QVariantList { u"attr:s"_qs, u"id"_qs } } });
        // The columns come back in the order asked for, with attr:s ahead of id.
        QCOMPARE(keysOf(answer.value(u"fields"_qs).toList()), (QStringList { u"attr:s"_qs, u"id"_qs }));
        const QVariantMap row = answer.value(u"items"_qs).toList().first().toMap();
        // The cells are a map and its keys come out sorted, so the order chosen cannot be seen
        // here. What this shows is that attr:n was left out.
        QCOMPARE(row.value(u"cells"_qs).toMap().keys(), (QStringList { u"attr:s"_qs, u"id"_qs }));
        QCOMPARE(row.value(u"displayCells"_qs).toMap().keys(), (QStringList { u"attr:s"_qs, u"id"_qs }));
        // Options act in prepare whatever "columns" leaves out.
        const QVariantMap filtered
            = layer.query({ { u"columns"_qs, QStringList { u"id"_qs } }, { u"field"_qs, u"attr:s"_qs },
                { u"operator"_qs, u"equals"_qs }, { u"value"_qs, u"V1"_qs } });
        // The filter reads attr:s although the answer shows the id alone. "V1" equals "v1" because
        // letter case is ignored, so one row remains.
        QCOMPARE(filtered.value(u"filtered"_qs).toInt(), 1);
        QCOMPARE(filtered.value(u"items"_qs).toList().first().toMap().value(u"id"_qs).toString(), layer.ids.at(1));
        // An unknown column is echoed cut to 64 characters.
        const QString longKey = u"attr:"_qs + QString(100000, u'k');
        // The 64 characters include the prefix: "attr:" and 59 of the k's, followed by an
        // ellipsis. A request with a huge key thus cannot cause an equally huge error.
        QCOMPARE(layer.query({ { u"columns"_qs, QStringList { longKey } } }).value(u"error"_qs).toString(),
            u"invalid_attribute_column:"_qs + longKey.left(64) + QChar(0x2026));
    }

    void displayCellsAndWideIntegers()
    {
        // 2^53 + 1 = 9007199254740993 is the smallest positive integer a double cannot hold. Any
        // detour through a double would give a number ending in 992.
        const qint64 wide = (qint64(1) << 53) + 1;
        const Layer layer(1, [wide](int) {
            return QVariantMap { { u"big"_qs, wide }, { u"none"_qs, QVariant::fromValue(nullptr) }, { u"x"_qs, 0.1 },
                { u"tiny"_qs, 0.0001 }, { u"millionth"_qs, 0.000001 }, { u"flag"_qs, true } };
        });
        const QVariantMap shown = layer.query({}).value(u"items"_qs).toList().first().toMap();
        // With display cells present, the raw cell keeps its 64-bit type and the exact digits are
        // given as text beside it.
        QCOMPARE(shown.value(u"cells"_qs).toMap().value(u"attr:big"_qs).typeId(), QMetaType::LongLong);
        QCOMPARE(shown.value(u"cells"_qs).toMap().value(u"attr:big"_qs).toLongLong(), wide);
        const QVariantMap display = shown.value(u"displayCells"_qs).toMap();
        QCOMPARE(display.value(u"attr:big"_qs).toString(), u"9007199254740993"_qs);
        // A null is shown as empty text, not as the word NULL that the unique-value list uses.
        QCOMPARE(display.value(u"attr:none"_qs).toString(), QString());
        QCOMPARE(display.value(u"attr:x"_qs).toString(), u"0.1"_qs);
        // Small decimals in plain notation, as the table shows them.
        QCOMPARE(display.value(u"attr:tiny"_qs).toString(), u"0.0001"_qs);
        QCOMPARE(display.value(u"attr:millionth"_qs).toString(), u"0.000001"_qs);
        QCOMPARE(display.value(u"attr:flag"_qs).toString(), u"true"_qs);

        // Turning off the display cells changes more than that one entry: the raw cells of integer
        // columns become text as well.
        const QVariantMap bare = layer.query({ { u"includeDisplayCells"_qs, false } })
                                     .value(u"items"_qs)
                                     .toList()
                                     .first()
                                     .toMap();
        QVERIFY(!bare.contains(u"displayCells"_qs));
        const QVariantMap cells = bare.value(u"cells"_qs).toMap();
        // Integer columns travel as text, so a JSON reader keeps every digit;
        // the id column is one of them. Nulls stay null.
        QCOMPARE(cells.value(u"attr:big"_qs).typeId(), QMetaType::QString);
        QCOMPARE(cells.value(u"attr:big"_qs).toString(), u"9007199254740993"_qs);
        QCOMPARE(cells.value(u"id"_qs).typeId(), QMetaType::QString);
        QVERIFY(cells.value(u"attr:none"_qs).isNull());
        // Doubles are not turned into text; this applies to integer columns.
        QCOMPARE(cells.value(u"attr:x"_qs).typeId(), QMetaType::Double);
    }

    // A cell is measured in UTF-8 bytes: 4096 are kept, 4097 are left out. An omitted cell is
    // listed with its reason and size, so a reader can tell it from a null or a missing attribute.
    void budgetOmitsLargeCells()
    {
        const Layer layer(1, [](int) {
            return QVariantMap { { u"big"_qs, QString(4097, u'a') }, { u"edge"_qs, QString(4096, u'b') },
                // 2 bytes each in UTF-8: 2049 characters are 4098 bytes.
                { u"wide"_qs, QString(2049, QChar(0x00e9)) } };
        });
        // The three texts take 12291 bytes, or 24582 with their display copies. That is well
        // within this budget, so the cells go because of their own size and not for want of room.
        const QVariantMap answer = layer.query({ { u"maxResponseBytes"_qs, 65536 } });
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
        const QVariantMap row = answer.value(u"items"_qs).toList().first().toMap();
        const QVariantMap omitted = row.value(u"omittedCells"_qs).toMap();
        // attr:edge has exactly 4096 bytes and must not be listed.
        QCOMPARE(omitted.keys(), (QStringList { u"attr:big"_qs, u"attr:wide"_qs }));
        QCOMPARE(omitted.value(u"attr:big"_qs).toMap(),
            (QVariantMap { { u"reason"_qs, u"cell_too_large"_qs }, { u"bytes"_qs, 4097 } }));
        QCOMPARE(omitted.value(u"attr:wide"_qs).toMap().value(u"bytes"_qs).toInt(), 4098);
        QVERIFY(!row.value(u"cells"_qs).toMap().contains(u"attr:big"_qs));
        // The text must be missing from both maps; left in the display cells it would still fill
        // the answer.
        QVERIFY(!row.value(u"displayCells"_qs).toMap().contains(u"attr:big"_qs));
        QCOMPARE(row.value(u"cells"_qs).toMap().value(u"attr:edge"_qs).toString().size(), 4096);
        // Without a budget nothing is left out.
        const QVariantMap whole = layer.query({}).value(u"items"_qs).toList().first().toMap();
        QVERIFY(!whole.contains(u"omittedCells"_qs));
        QCOMPARE(whole.value(u"cells"_qs).toMap().value(u"attr:big"_qs).toString().size(), 4097);
    }

    void budgetBoundsTheAnswer_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("includeDisplayCells");
        QTest::newRow("the assistant's budget") << 28672 << false;
        QTest::newRow("the smallest budget") << 4096 << false;
        QTest::newRow("with display cells") << 8192 << true;
    }
    // Walks through the layer page by page and measures every answer. Each note takes 150 times 3
    // bytes in UTF-8, so 400 rows hold at least 180000 bytes, far more than the largest budget
    // tried here, and several pages are certain.
    void budgetBoundsTheAnswer()
    {
        QFETCH(int, budget);
        QFETCH(bool, includeDisplayCells);
        const Layer layer(400, [](int i) {
            return QVariantMap { { u"n"_qs, i }, { u"name"_qs, u"第%1号地块，南京市玄武区"_qs.arg(i) },
                { u"note"_qs, QString(150, u'注') } };
        });
        QVariantMap options { { u"maxResponseBytes"_qs, budget }, { u"includeDisplayCells"_qs, includeDisplayCells } };
        int offset = 0;
        int pages = 0;
        int seen = 0;
        while (offset >= 0) {
            // The limit of 1000 exceeds the 400 rows, so a page can end early only because of its
            // budget.
            const QVariantMap answer = layer.query(options, offset, 1000);
            QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
            // The size is that of the complete answer, with its columns and counts, and not of the
            // rows alone.
            QVERIFY2(compactJsonSize(answer) <= budget,
                qPrintable(u"%1 bytes at offset %2"_qs.arg(compactJsonSize(answer)).arg(offset)));
            const int items = int(answer.value(u"items"_qs).toList().size());
            // Needed for the loop to end: an empty page that named its own offset as the next one
            // would repeat for ever.
            QVERIFY(items > 0);
            // Together with the total of 400 below, this shows that no row is skipped or given
            // twice where two pages meet.
            QCOMPARE(itemNumbers(answer).first().toInt(), offset + 1);
            seen += items;
            ++pages;
            offset = int(answer.value(u"nextOffset"_qs).toLongLong());
            QCOMPARE(answer.value(u"hasMore"_qs).toBool(), offset >= 0);
        }
        QCOMPARE(seen, 400);
        QVERIFY(pages > 1);
    }

    void budgetRefusals()
    {
        // Columns whose descriptions alone take more than half the budget.
        Layer wide(1, [](int) {
            QVariantMap attributes;
            // Half of 4096 bytes shared by 30 columns leaves 68 for each, and the key with its
            // attr: prefix already takes 31 or 32 of them.
            for (int i = 0; i < 30; ++i)
                attributes.insert(u"a_rather_long_field_name_%1"_qs.arg(i), i);
            return attributes;
        });
        const QVariantMap fields = wide.query({ { u"maxResponseBytes"_qs, 4096 } });
        QCOMPARE(fields.value(u"error"_qs).toString(), u"attribute_fields_too_large"_qs);
        QCOMPARE(fields.value(u"message"_qs).toString(), u"字段元数据超过预算，请用 columns 指定所需字段"_qs);
        QCOMPARE(fields.value(u"revision"_qs).toULongLong(), wide.document.revision());
        // Naming fewer columns is the way out the message gives.
        QVERIFY(wide.query({ { u"maxResponseBytes"_qs, 4096 }, { u"columns"_qs, QStringList { u"id"_qs } } })
                    .value(u"ok"_qs)
                    .toBool());

        // A first row that does not fit although each cell does.
        const Layer tall(2, [](int) {
            // Each text is below the 4096 bytes allowed for a cell, so neither is omitted. Both
            // together make 4000 bytes, and their display copies double that to 8000, which is
            // beyond the budget.
            return QVariantMap { { u"a"_qs, QString(2000, u'a') }, { u"b"_qs, QString(2000, u'b') } };
        });
        const QVariantMap row = tall.query({ { u"maxResponseBytes"_qs, 4096 } }, 1, 10);
        QCOMPARE(row.value(u"error"_qs).toString(), u"attribute_row_too_large"_qs);
        // The refusal names the offset of the row that did not fit, so a caller can ask for that
        // row again with fewer columns.
        QCOMPARE(row.value(u"offset"_qs).toInt(), 1);
        QCOMPARE(row.value(u"message"_qs).toString(), u"单行超过预算，请用 columns 指定所需字段"_qs);
        QVERIFY(row.contains(u"revision"_qs));
    }

    // Six features give four entries: "b" occurs twice, and the explicit null of feature 2 and the
    // absent attribute of feature 5 share the one NULL.
    void uniqueValues()
    {
        const Layer layer(6, [](int i) {
            static const QVariantList values { u"b"_qs, u"A"_qs, QVariant::fromValue(nullptr), u"b"_qs, u"it's"_qs,
                QVariant() };
            QVariantMap attributes { { u"n"_qs, i % 3 } };
            // An invalid entry means that the feature gets no attribute s at all, unlike the entry
            // that holds a null.
            if (values.at(i).isValid())
                attributes.insert(u"s"_qs, values.at(i));
            return attributes;
        });
        const QVariantMap answer = layer.query({ { u"uniqueField"_qs, u"attr:s"_qs } });
        QCOMPARE(answer.value(u"ok"_qs).toBool(), true);
        QCOMPARE(answer.value(u"truncated"_qs).toBool(), false);
        QCOMPARE(answer.value(u"revision"_qs).toULongLong(), layer.document.revision());
        // Ordered by literal: 'A' < 'b' < 'it''s' < NULL by code units.
        QCOMPARE(uniqueTexts(answer, u"literal"_qs), (QStringList { u"'A'"_qs, u"'b'"_qs, u"'it''s'"_qs, u"NULL"_qs }));
        // The texts follow the order of the literals. A text literal opens with an apostrophe
        // (0x27), which comes before the N of NULL (0x4E). Sorted by plain text, NULL would stand
        // between A and b.
        QCOMPARE(uniqueTexts(answer), (QStringList { u"A"_qs, u"b"_qs, u"it's"_qs, u"NULL"_qs }));
        QVERIFY(!answer.contains(u"items"_qs));

        // The search keeps values whose text contains it, ignoring case; it
        // finds a null through its text.
        QCOMPARE(uniqueTexts(layer.query({ { u"uniqueField"_qs, u"attr:s"_qs }, { u"uniqueSearch"_qs, u"NU"_qs } })),
            QStringList { u"NULL"_qs });
        QCOMPARE(uniqueTexts(layer.query({ { u"uniqueField"_qs, u"attr:s"_qs }, { u"uniqueSearch"_qs, u"a"_qs } })),
            QStringList { u"A"_qs });
        // The query's filter applies first; numbers are listed as numbers.
        const QVariantMap numbers = layer.query({ { u"uniqueField"_qs, u"attr:n"_qs },
            { u"expression"_qs, u"[n] > 0"_qs } });
        // n takes the values 0, 1 and 2 and the expression removes 0. The literals of numbers have
        // no quotes.
        QCOMPARE(uniqueTexts(numbers, u"literal"_qs), (QStringList { u"1"_qs, u"2"_qs }));
        // The id column can be listed too, and there every feature has a value of its own.
        QCOMPARE(uniqueTexts(layer.query({ { u"uniqueField"_qs, u"id"_qs } })).size(), 6);
    }

    void uniqueValuesStopAt200_data()
    {
        QTest::addColumn<int>("distinct");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("300 values") << 300 << true;
        QTest::newRow("exactly 200") << 200 << false;
        QTest::newRow("199") << 199 << false;
    }
    void uniqueValuesStopAt200()
    {
        QFETCH(int, distinct);
        QFETCH(bool, truncated);
        // Every value twice, so repeated values do not count towards the limit.
        const Layer layer(distinct * 2, [distinct](int i) { return QVariantMap { { u"v"_qs, i % distinct } }; });
        const QVariantMap answer = layer.query({ { u"uniqueField"_qs, u"attr:v"_qs } });
        // 200 is the most that is returned. With exactly 200 distinct values nothing is missing,
        // so the answer is not marked as truncated; with 300 it is.
        QCOMPARE(answer.value(u"values"_qs).toList().size(), std::min(distinct, 200));
        QCOMPARE(answer.value(u"truncated"_qs).toBool(), truncated);
    }

    void validateCondition()
    {
        const Layer layer(1);
        // The condition is checked against the descriptors passed in, and those come from a
        // query's answer as a caller would have them.
        const QVariantList fields = layer.query({}).value(u"fields"_qs).toList();
        QCOMPARE(layer.document.validateAttributeCondition(u"[n] > 1 AND [s] LIKE 'v%'"_qs, fields),
            (QVariantMap { { u"ok"_qs, true }, { u"error"_qs, QString() } }));
        // An empty condition is valid.
        QCOMPARE(layer.document.validateAttributeCondition(QString(), fields).value(u"ok"_qs).toBool(), true);
        // Three different faults: a field in the wrong letter case while case matters, an
        // expression that breaks off after its operator, and a field that does not exist.
        for (const auto &[expression, ignoreCase] :
            QList<std::pair<QString, bool>> { { u"[N] > 1"_qs, false }, { u"[n] >"_qs, true }, { u"[zz] = 1"_qs, true } }) {
            const QVariantMap answer = layer.document.validateAttributeCondition(expression, fields, ignoreCase);
            QCOMPARE(answer.value(u"ok"_qs).toBool(), false);
            // The message is the compiler's own, passed on unchanged.
            QCOMPARE(answer.value(u"error"_qs).toString(), compileCondition(expression, fields, ignoreCase).error);
            QVERIFY(!answer.value(u"error"_qs).toString().isEmpty());
        }
        // The same expression failed above with ignoreCase false. Here the argument is left out,
        // and its default ignores letter case.
        QCOMPARE(layer.document.validateAttributeCondition(u"[N] > 1"_qs, fields).value(u"ok"_qs).toBool(), true);
    }

    void otherThreadsAreRefused()
    {
        const Layer layer(2);
        QVariantMap page;
        QVariantMap check;
        // Starts with one element, so an empty list afterwards proves that the call assigned its
        // result.
        QVariantList descriptors { 1 };
        QString error;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            page = layer.query({});
            check = layer.document.validateAttributeCondition(QString(), {});
            descriptors = attributeFieldDescriptors(layer.document, layer.layerId, error);
        }));
        thread->start();
        // The results are read only after the thread has ended, so the two threads never use these
        // variables at the same time.
        QVERIFY(thread->wait(10000));
        QCOMPARE(page, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"wrong_thread"_qs } }));
        QCOMPARE(check, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"wrong_thread"_qs } }));
        QVERIFY(descriptors.isEmpty());
        QCOMPARE(error, u"wrong_thread"_qs);
    }

    void fieldDescriptors()
    {
        // x is the integer 3 in one feature and 2.5 in the other, which must make the column a
        // Double. "long" exists in the second feature alone, so the scan may not stop at the
        // first.
        Layer layer(2, [](int i) {
            QVariantMap attributes { { u"KVR_NAME"_qs, u"甲"_qs }, { u"n"_qs, i }, { u"x"_qs, i == 0 ? QVariant(3) : QVariant(2.5) },
                { u"short"_qs, u"abc"_qs } };
            if (i == 1)
                attributes.insert(u"long"_qs, QString(300, u'长'));
            return attributes;
        });
        SpatialNode &node = layer.access.node(layer.layerId);
        // The layer's own attributes serve as defaults for its features: n gets 7 although no
        // definition names it.
        node.attributes = { { u"n"_qs, 7 } };
        // Three definitions with different gaps: z is complete, y has no type and an unusable
        // length, and w has neither a type nor a place in the template.
        node.fields = {
            { u"z"_qs, QVariantMap { { u"templateOrder"_qs, 1 }, { u"type"_qs, u"Double"_qs }, { u"precision"_qs, 3 },
                           { u"unit"_qs, u"m"_qs }, { u"label"_qs, u"高程"_qs }, { u"defaultValue"_qs, 1.5 } } },
            { u"y"_qs, QVariantMap { { u"templateOrder"_qs, 2 }, { u"length"_qs, 0 }, { u"precision"_qs, 2 },
                           { u"unit"_qs, u"个"_qs } } },
            { u"w"_qs, QVariantMap { { u"length"_qs, 12 } } },
        };
        QString error;
        const QVariantList descriptors = attributeFieldDescriptors(layer.document, layer.layerId, error);
        QCOMPARE(error, QString());
        // Fields with a template order come first, z and then y. The rest follow by name in code
        // unit order, which puts the capitals of KVR_NAME ahead of the lower-case names. Defined
        // fields and fields found in features are mixed there.
        QCOMPARE(keysOf(descriptors, u"name"_qs),
            (QStringList { u"z"_qs, u"y"_qs, u"KVR_NAME"_qs, u"long"_qs, u"n"_qs, u"short"_qs, u"w"_qs, u"x"_qs }));
        QHash<QString, QVariantMap> byName;
        for (const QVariant &descriptor : descriptors)
            byName.insert(descriptor.toMap().value(u"name"_qs).toString(), descriptor.toMap());
        // The whole map is compared, so this also shows that a Double field has no "length". The
        // old name equals the name.
        QCOMPARE(byName.value(u"z"_qs),
            (QVariantMap { { u"name"_qs, u"z"_qs }, { u"oldName"_qs, u"z"_qs }, { u"type"_qs, u"Double"_qs },
                { u"label"_qs, u"高程"_qs }, { u"defaultValue"_qs, 1.5 }, { u"precision"_qs, 3 },
                { u"unit"_qs, u"m"_qs } }));
        // A String field: a length below 1 takes the in-memory width; the
        // precision of a non-Double field goes, its unit stays.
        QCOMPARE(byName.value(u"y"_qs),
            (QVariantMap { { u"name"_qs, u"y"_qs }, { u"oldName"_qs, u"y"_qs }, { u"type"_qs, u"String"_qs },
                { u"label"_qs, u"y"_qs }, { u"defaultValue"_qs, QVariant::fromValue(nullptr) }, { u"length"_qs, 255 },
                { u"unit"_qs, u"个"_qs } }));
        QCOMPARE(byName.value(u"w"_qs).value(u"length"_qs).toInt(), 12);
        // Without a definition the width is 255, and a longer text raises it: the 300 characters
        // of "long" give 300.
        QCOMPARE(byName.value(u"short"_qs).value(u"length"_qs).toInt(), 255);
        QCOMPARE(byName.value(u"long"_qs).value(u"length"_qs).toInt(), 300);
        QCOMPARE(byName.value(u"x"_qs).value(u"type"_qs).toString(), u"Double"_qs);
        QVERIFY(!byName.value(u"x"_qs).contains(u"length"_qs));
        // The layer's own default wins, and is the value, not a definition.
        QCOMPARE(byName.value(u"n"_qs).value(u"defaultValue"_qs).toInt(), 7);
        QCOMPARE(byName.value(u"n"_qs).value(u"type"_qs).toString(), u"Integer64"_qs);

        // The id of an existing feature is no layer id and is refused like an unknown one.
        QVERIFY(attributeFieldDescriptors(layer.document, layer.ids.first(), error).isEmpty());
        QCOMPARE(error, u"layer_not_found"_qs);
    }

    void fieldDescriptorLimits()
    {
        // 257 names across features: one too many.
        const Layer crowded(257, [](int i) { return QVariantMap { { u"f%1"_qs.arg(i), i } }; });
        QString error;
        QVERIFY(attributeFieldDescriptors(crowded.document, crowded.layerId, error).isEmpty());
        QCOMPARE(error, u"invalid_layer_field_count"_qs);
        const Layer full(256, [](int i) { return QVariantMap { { u"f%1"_qs.arg(i), i } }; });
        // Cleared so that the code of the refusal above cannot be taken for a result of this call.
        error.clear();
        QCOMPARE(attributeFieldDescriptors(full.document, full.layerId, error).size(), 256);
        QCOMPARE(error, QString());

        // A source-backed layer: its adopted features are not scanned, and a
        // text field without a usable length is unlimited.
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = access.addSourceLayer(access.addGroup(u"组"_qs), u"源"_qs, 1, vectorSource(10));
        // The adopted feature has an attribute that no definition names. It must not appear among
        // the columns, which here come from the layer's definitions alone.
        access.node(access.addSourceFeature(layerId, 3, { { 1.0, 1.0 } })).attributes = { { u"seen"_qs, 1 } };
        access.node(layerId).fields = { { u"road"_qs, QVariantMap { { u"type"_qs, u"String"_qs }, { u"length"_qs, 0 } } } };
        const QVariantList descriptors = attributeFieldDescriptors(document, layerId, error);
        QCOMPARE(keysOf(descriptors, u"name"_qs), QStringList { u"road"_qs });
        // The same length of 0 gives 255 for field y of the in-memory layer in fieldDescriptors();
        // in a source-backed layer it becomes 65535.
        QCOMPARE(descriptors.first().toMap().value(u"length"_qs).toInt(), 65535);
    }
};

// Runs with a QCoreApplication and no GUI. The waits for prepared queries need its event handling
// to receive their signals.
QTEST_GUILESS_MAIN(AttributePagesTest)
#include "tst_attributepages.moc"
