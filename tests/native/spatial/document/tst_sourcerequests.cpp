// Reads of a source-backed layer that answer later: pages, single features,
// the map pick and attribute pages, with their ids, their supersession, the
// limits on pending reads, stale answers after changes, and the assistant's
// future. The layer is the Natural Earth cities loaded through the command
// road; the pool is held shut where a test needs reads to stay pending.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QFuture>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using PoolGate = SpatialDocumentTestAccess::PoolGate;

namespace {

// Initialised before main runs, so the path is worked out before QTEST_MAIN has created the
// application object.
const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));

// Works for page and feature spies alike, because both signals carry the request id as their first
// argument. Ids stay in the order of arrival and repeats are kept, so comparing the whole list
// also catches a second answer to the same request.
QStringList answeredIds(const QSignalSpy &spy)
{
    QStringList ids;
    for (const QList<QVariant> &call : spy)
        ids.append(call.at(0).toString());
    return ids;
}

// Takes the first answer with this id. An id without an answer gives an empty map, in which "ok"
// reads as false and "error" as an empty string, so callers first wait until answeredIds contains
// the id.
QVariantMap answerOf(const QSignalSpy &spy, const QString &id)
{
    for (const QList<QVariant> &call : spy) {
        if (call.at(0).toString() == id)
            return call.at(1).toMap();
    }
    return {};
}

// (node id, error) of a feature answer, or a pair of nulls.
std::pair<QString, QString> featureAnswerOf(const QSignalSpy &spy, const QString &id)
{
    for (const QList<QVariant> &call : spy) {
        if (call.at(0).toString() == id)
            return { call.at(1).toString(), call.at(2).toString() };
    }
    // QString compares null and empty as equal, so this result looks the same as the answer to a
    // pick that hit nothing. Only a wait on answeredIds tells the two apart.
    return {};
}

// A source with nothing but its raster description filled in, which is enough for a feature
// request on its layer to be turned down.
std::shared_ptr<const SpatialSource> rasterSource()
{
    auto source = std::make_shared<SpatialSource>();
    source->raster = { { QStringLiteral("width"), 10 } };
    return source;
}

} // namespace

// Each test builds its own document, while the thread pool is shared by all of them. Answers
// arrive as signals through the event loop, so a test creates its spy before it sends the request
// and then waits with the QTRY macros. A refused request is visible at once as an empty id.
class SourceRequestsTest : public QObject
{
    Q_OBJECT

    tessary::spatial::test::SourceJobEnvironment environment;

    // A document holding the cities as its one source layer.
    static QString loadCities(SpatialDocument &document) { return test::loadSource(document, cities); }

    // Finds the source row of a city by sending its name as the search text of a page request and
    // waiting for the answer. Gives 0 when no answer comes within 30 seconds or none of the first
    // ten hits has exactly this name. Zero can stand for "not found" because it is not a valid
    // row: featureRequests shows that a request for row 0 is refused.
    static qint64 rowOf(SpatialDocument &document, const QString &layerId, const QString &city)
    {
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        const QString id = document.requestSourcePage(layerId, 0, 10, city);
        if (!QTest::qWaitFor([&] { return answeredIds(pages).contains(id); }, 30000))
            return 0;
        const QVariantList items = answerOf(pages, id).value(QStringLiteral("items")).toList();
        // The search may also return rows that merely match the text, so the name value itself is
        // compared before a row is accepted.
        for (const QVariant &item : items) {
            if (item.toMap().value(QStringLiteral("values")).toMap().value(QStringLiteral("name")).toString() == city)
                return item.toMap().value(QStringLiteral("row")).toLongLong();
        }
        return 0;
    }

private slots:
    // Runs before the first test, so that no document is created outside the isolated environment.
    void initTestCase() { environment.isolate(); }

    // Qt Test calls this after each test function, also after a failed one. Several tests end with
    // reads still under way, and these must not run on into the next test on the shared pool.
    void cleanup() { tessary::spatial::test::settleSourceWork(); }

    void noSourceStateNoRequests()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("组"));
        // The layer is put into the tree directly instead of being loaded by a command, so the
        // document has a source layer but has never set up its state for source requests.
        const QString layer = access.addSourceLayer(group, QStringLiteral("层"), 1, test::vectorSource(10));
        QVERIFY(!access.hasSourceState());
        // All three kinds of request answer with an empty id here, and asking must not be what
        // creates the missing state.
        QCOMPARE(document.requestSourcePage(layer), QString());
        QCOMPARE(document.requestSourceAttributes(layer), QString());
        QCOMPARE(document.requestSourcePick(QPointF(0, 0), 0.01), QString());
    }

    void newerPageSupersedesOlder()
    {
        SpatialDocument document;
        const QString layerId = loadCities(document);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        // With the pool shut both requests are pending at the same time. Otherwise the first could
        // be answered before the second is made, and nothing would be superseded.
        PoolGate gate(sourceThreadPool());
        const QString first = document.requestSourcePage(layerId, 0, 10);
        const QString second = document.requestSourcePage(layerId, 10, 10);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // Ids are decimal numbers that go up by one with each accepted request: after "4" comes
        // "5".
        QCOMPARE(second.toULongLong(), first.toULongLong() + 1);
        gate.open();
        QTRY_COMPARE(answeredIds(pages), QStringList { second });
        // The first wait ends as soon as the newer answer is there. Draining the pool and then
        // running the event loop for another 100 ms gives a late answer to the older request the
        // chance to show up before the list is compared again.
        sourceThreadPool()->waitForDone();
        QTest::qWait(100);
        QCOMPARE(answeredIds(pages), QStringList { second });
        const QVariantMap page = answerOf(pages, second);
        QVERIFY(page.value(QStringLiteral("ok")).toBool());
        // Offset 10 belongs to the second request, the first asked for offset 0, so this proves
        // that the content is the newer page and not only its id.
        QCOMPARE(page.value(QStringLiteral("offset")).toLongLong(), 10);
        QCOMPARE(page.value(QStringLiteral("layerId")).toString(), layerId);
        QCOMPARE(page.value(QStringLiteral("revision")).toULongLong(), document.revision());
    }

    void pendingReadsAreLimited()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
        PoolGate gate(sourceThreadPool());
        QStringList pageIds;
        // Offsets 0 to 3 are accepted and offset 4 is refused. Each newer page supersedes the one
        // before, yet the superseded reads still count as pending until they have run, otherwise
        // the limit would not be reached.
        for (int i = 0; i < 5; ++i)
            pageIds.append(document.requestSourcePage(layerId, i, 5));
        // One empty id, and that one in last place, means that exactly the first four requests
        // were accepted.
        QCOMPARE(pageIds.count(QString()), 1);
        QVERIFY(pageIds.last().isEmpty());
        QCOMPARE(access.requestsInFlight(), 4);
        // Feature and pick requests share the limit of four; attribute
        // requests have their own of twenty.
        QCOMPARE(document.requestSourceFeature(layerId, QStringLiteral("5")), QString());
        // Both kinds are refused while four page reads are pending, although no feature or pick
        // has been requested before.
        QCOMPARE(document.requestSourcePick(QPointF(139.7, 35.7), 0.001), QString());
        QStringList attributeIds;
        // Four page reads are already pending. Sixteen attribute requests bring the total to
        // twenty, and the seventeenth, with i = 16, is refused.
        for (int i = 0; i < 17; ++i)
            attributeIds.append(document.requestSourceAttributes(layerId, {}, i, 5));
        QCOMPARE(attributeIds.count(QString()), 1);
        QVERIFY(attributeIds.last().isEmpty());
        QVERIFY(pages.isEmpty() && features.isEmpty());

        gate.open();
        // Drops the empty id of the refused request. The sixteen that remain are the ones that
        // must be answered, and the counts below rely on it.
        attributeIds.removeLast();
        QTRY_VERIFY_WITH_TIMEOUT(access.requestsInFlight() == 0, 30000);
        // The answers reach this thread after the requests are done.
        QTRY_VERIFY(answeredIds(pages).size() >= 1 + attributeIds.size());
        QStringList answered = answeredIds(pages);
        // Of the pages only the newest answers; every attribute page does.
        QVERIFY(answered.contains(pageIds.at(3)));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!answered.contains(pageIds.at(i)));
        for (const QString &id : std::as_const(attributeIds))
            QVERIFY(answered.contains(id));
        // One page and sixteen attribute pages make 17 answers. The exact size also rules out a
        // request that is answered twice.
        QCOMPARE(answered.size(), 1 + attributeIds.size());
    }

    void pageOfAChangedSourceIsStale()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        // Taken before both requests, to be compared with the revision that the stale answer
        // reports at the end.
        const quint64 revision = document.revision();
        PoolGate gate(sourceThreadPool());
        const QString generationMoved = document.requestSourcePage(layerId, 0, 5);
        auto edits = std::make_shared<SourceEdits>();
        edits->generation = 7;
        // The edits are exchanged while the read is held, so the generation differs between the
        // request and its answer.
        access.node(layerId).edits = edits;
        gate.open();
        QTRY_VERIFY(answeredIds(pages).contains(generationMoved));
        // A page does not care about the edits' generation.
        QVERIFY(answerOf(pages, generationMoved).value(QStringLiteral("ok")).toBool());

        PoolGate again(sourceThreadPool());
        const QString keyMoved = document.requestSourcePage(layerId, 0, 5);
        // Creating a group moves the document's revision on. Only then can the check below tell
        // the revision at the time of the request from the current one.
        document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("别的") } });
        // The node's source is replaced by a changed copy and not altered in place, so a reader
        // that still holds the old object keeps seeing the old key.
        auto replaced = std::make_shared<SpatialSource>(*access.node(layerId).source);
        replaced->key = QStringLiteral("rewritten");
        access.node(layerId).source = replaced;
        again.open();
        QTRY_VERIFY(answeredIds(pages).contains(keyMoved));
        const QVariantMap stale = answerOf(pages, keyMoved);
        QCOMPARE(stale.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(stale.value(QStringLiteral("error")).toString(), QStringLiteral("source_page_stale"));
        // A page found stale by its source key reports the revision it was requested at. This
        // differs from replacedContentAnswersStaleOrNothing, where the canceled requests report
        // the current one.
        QCOMPARE(stale.value(QStringLiteral("revision")).toULongLong(), revision);
        QCOMPARE(stale.value(QStringLiteral("layerId")).toString(), layerId);
    }

    void featureRequests()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        const QString raster
            = access.addSourceLayer(document.rootGroupIds().first(), QStringLiteral("影像"), 0, rasterSource());
        // Rows are given as text and must be whole numbers other than zero. Everything else is
        // refused at the call itself, with an empty id and no signal to wait for.
        for (const QString &row :
            { QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral(""), QStringLiteral("1.5") })
            QCOMPARE(document.requestSourceFeature(layerId, row), QString());
        // A raster layer has no features to read, and the layer id in the next check does not
        // exist. Both are refused in the same way.
        QCOMPARE(document.requestSourceFeature(raster, QStringLiteral("1")), QString());
        QCOMPARE(document.requestSourceFeature(QStringLiteral("layer-404"), QStringLiteral("1")), QString());

        QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
        // The text is read as a number, so "007" means row 7. The node id is built from the
        // number, which keeps one row from becoming two nodes under different spellings.
        const QString padded = document.requestSourceFeature(layerId, QStringLiteral("007"));
        QTRY_VERIFY(answeredIds(features).contains(padded));
        const auto [nodeId, error] = featureAnswerOf(features, padded);
        QCOMPARE(error, QString());
        QCOMPARE(nodeId, layerId + QStringLiteral("/source/7"));
        const SpatialNode *node = document.lookupNode(nodeId);
        QVERIFY(node && node->geometry);
        QCOMPARE(node->parentId, layerId);
        // The new node is entered in its layer's list of children exactly once.
        QCOMPARE(document.lookupNode(layerId)->children.count(nodeId), 1);

        // A feature already in the document answers on the next turn of the
        // event loop, without a read.
        const QString again = document.requestSourceFeature(layerId, QStringLiteral("7"));
        // Even without a read the answer must not be sent from inside the call, because the caller
        // does not know the id to match it with until the call has returned.
        QVERIFY(!answeredIds(features).contains(again));
        QTRY_VERIFY(answeredIds(features).contains(again));
        QCOMPARE(featureAnswerOf(features, again).first, nodeId);
        // ... unless it is gone by then.
        const QString removed = document.requestSourceFeature(layerId, QStringLiteral("7"));
        // The node disappears between the request and its delivery. The delivery has to look the
        // node up again and report an error instead of the id of a node that no longer exists.
        access.removeNode(nodeId);
        QTRY_VERIFY(answeredIds(features).contains(removed));
        QCOMPARE(
            featureAnswerOf(features, removed), std::make_pair(QString(), QStringLiteral("source_feature_removed")));

        // A row added by editing is taken from the edits, its id kept.
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode added;
        added.id = QStringLiteral("feature-900");
        added.kind = SpatialNode::Feature;
        // Here the added row has the negative number of its creation id, -900 for 900, and the
        // same number is its key in the map of changes. Numbers of rows in the file are positive,
        // so the two cannot collide.
        added.sourceRow = -900;
        added.creationId = 900;
        added.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 116.4, 39.9 } });
        added.sourceGeometry = std::make_shared<const SourceGeometry>(SourceGeometry { { { { 116.4, 39.9 } } }, {} });
        added.bounds = QRectF(116.4, 39.9, 0, 0);
        edits->changes.insert(-900, added);
        access.node(layerId).edits = edits;
        // Negative numbers are accepted as rows, unlike zero. The node that comes back keeps the
        // id "feature-900" and does not get one of the form layer/source/row.
        const QString negative = document.requestSourceFeature(layerId, QStringLiteral("-900"));
        QVERIFY(!negative.isEmpty());
        QTRY_VERIFY(answeredIds(features).contains(negative));
        QCOMPARE(featureAnswerOf(features, negative).first, QStringLiteral("feature-900"));
        QCOMPARE(document.lookupNode(QStringLiteral("feature-900"))->creationId, 900);

        // A removed row is refused at adoption.
        edits = std::make_shared<SourceEdits>(*edits);
        edits->removed.insert(12);
        access.node(layerId).edits = edits;
        // Row 12 still exists in the file, so the request is answered through the signal like any
        // other, and the removal shows only as the error in that answer.
        const QString gone = document.requestSourceFeature(layerId, QStringLiteral("12"));
        QTRY_VERIFY(answeredIds(features).contains(gone));
        QCOMPARE(featureAnswerOf(features, gone), std::make_pair(QString(), QStringLiteral("source_feature_removed")));
    }

    // A tolerance has to be finite and greater than zero, and it has an upper limit: 0.2 is still
    // accepted, 0.25 is not.
    void pickTolerances_data()
    {
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("negative") << -1.0 << false;
        // NaN compares false with every number, so a plain test for "less than or equal to zero"
        // would let it through.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("0.25") << 0.25 << false;
        QTest::newRow("0.2") << 0.2 << true;
    }
    void pickTolerances()
    {
        QFETCH(double, tolerance);
        QFETCH(bool, accepted);
        SpatialDocument document;
        loadCities(document);
        // Acceptance is decided at the call, so the answer is not awaited. The read started for
        // 0.2 is left to cleanup.
        QCOMPARE(!document.requestSourcePick(QPointF(0, 0), tolerance).isEmpty(), accepted);
    }

    void pickAdoptsTheCityUnderThePointer()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        // The row is looked up by name, so the test does not depend on the order of the cities in
        // the installed file.
        const qint64 tokyo = rowOf(document, layerId, QStringLiteral("Tokyo"));
        QVERIFY(tokyo > 0);
        QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
        const QString featureId = document.requestSourceFeature(layerId, QString::number(tokyo));
        QTRY_VERIFY(answeredIds(features).contains(featureId));
        // Copies the coordinates out of the node, since the next line removes the node that owns
        // them.
        const QPointF at = document.lookupNode(featureAnswerOf(features, featureId).first)->geometry->first();
        // With the node gone the pick has to read the city from the source and adopt it again. It
        // cannot succeed by finding a node that is already there.
        access.removeNode(featureAnswerOf(features, featureId).first);

        const QString hit = document.requestSourcePick(at, 1e-4);
        QTRY_VERIFY(answeredIds(features).contains(hit));
        QCOMPARE(featureAnswerOf(features, hit),
            std::make_pair(layerId + QStringLiteral("/source/") + QString::number(tokyo), QString()));
        QCOMPARE(document.lookupNode(layerId + QStringLiteral("/source/") + QString::number(tokyo))
                     ->attributes.value(QStringLiteral("name"))
                     .toString(),
            QStringLiteral("Tokyo"));

        // Open sea: an answer with neither node nor error.
        const QString miss = document.requestSourcePick(QPointF(-140, -40), 1e-4);
        // This wait is what gives the next check its meaning, because featureAnswerOf returns the
        // same empty pair for a request that was never answered.
        QTRY_VERIFY(answeredIds(features).contains(miss));
        QCOMPARE(featureAnswerOf(features, miss), std::make_pair(QString(), QString()));

        // A newer pick supersedes the older one.
        PoolGate gate(sourceThreadPool());
        // The older pick would hit Tokyo and the newer one hits nothing. An answer for the older
        // id could therefore only come from a superseded read.
        const QString older = document.requestSourcePick(at, 1e-4);
        const QString newer = document.requestSourcePick(QPointF(-140, -40), 1e-4);
        gate.open();
        QTRY_VERIFY(answeredIds(features).contains(newer));
        sourceThreadPool()->waitForDone();
        QTest::qWait(50);
        QVERIFY(!answeredIds(features).contains(older));

        // Hidden layers are not picked from.
        QVERIFY(document
                    .executeCommand(QStringLiteral("spatial.node.setVisible"),
                        { { QStringLiteral("id"), layerId }, { QStringLiteral("visible"), false } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // The hidden layer was the only source layer, so there is nothing left to read and the
        // pick is refused at once. The same point gave a hit further up.
        QCOMPARE(document.requestSourcePick(at, 1e-4), QString());
    }

    void attributePagesBecomeTableRows()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        const SpatialNode *layer = document.lookupNode(layerId);
        // The creation id of row 1. The later rows follow from it: with a first id of 100, row 41
        // has the id 100 + 41 - 1 = 140.
        const qint64 firstId = layer->sourceFirstId;
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        // Offset 40 skips the first forty rows, so the three items are rows 41, 42 and 43.
        const QString id = document.requestSourceAttributes(layerId, {}, 40, 3);
        QTRY_VERIFY(answeredIds(pages).contains(id));
        QVariantMap answer = answerOf(pages, id);
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        const QVariantList items = answer.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QVariantMap item = items.at(i).toMap();
            const qint64 row = 41 + i;
            const QString nodeId = layerId + QStringLiteral("/source/") + QString::number(row);
            QCOMPARE(item.value(QStringLiteral("id")).toString(), nodeId);
            QCOMPARE(item.value(QStringLiteral("number")).toLongLong(), 41 + i);
            const QVariantMap cells = item.value(QStringLiteral("cells")).toMap();
            const QVariantMap shown = item.value(QStringLiteral("displayCells")).toMap();
            QCOMPARE(cells.value(QStringLiteral("id")).toString(), QString::number(firstId + row - 1));
            QCOMPARE(shown.value(QStringLiteral("id")).toString(), cells.value(QStringLiteral("id")).toString());
            QVERIFY(cells.contains(QStringLiteral("attr:name")));
            // For the cities the displayed text of each cell equals the text of its raw value, and
            // no cell may be missing from the displayed set.
            for (auto it = cells.cbegin(); it != cells.cend(); ++it)
                QCOMPARE(shown.value(it.key()).toString(), it.value().toString());
            QCOMPARE(item.value(QStringLiteral("selected")).toBool(), false);
            QCOMPARE(item.value(QStringLiteral("node")).toMap().value(QStringLiteral("id")).toString(), nodeId);
            // The row is addressable now, without its geometry.
            const SpatialNode *node = document.lookupNode(nodeId);
            QVERIFY(node && !node->geometry);
            QCOMPARE(node->creationId, firstId + row - 1);
        }
        QCOMPARE(answer.value(QStringLiteral("revision")).toULongLong(), document.revision());

        // Selected rows say so.
        const QString selectedId = items.first().toMap().value(QStringLiteral("id")).toString();
        // The rows can be selected without a feature request, because the attribute page has
        // already made nodes of them.
        access.selectFeatures({ selectedId }, true);
        // The last argument switches off the copy of the node in each item. It was left at its
        // default above, where the items did contain "node".
        const QString next = document.requestSourceAttributes(layerId, {}, 40, 1, false);
        QTRY_VERIFY(answeredIds(pages).contains(next));
        answer = answerOf(pages, next);
        QVERIFY(
            answer.value(QStringLiteral("items")).toList().first().toMap().value(QStringLiteral("selected")).toBool());
        QVERIFY(!answer.value(QStringLiteral("items")).toList().first().toMap().contains(QStringLiteral("node")));

        // Distinct values pass through and adopt nothing.
        const int nodesBefore = int(document.lookupNode(layerId)->children.size());
        // With uniqueField the answer lists the distinct values of one column under "values".
        // These are not rows, so the layer must not gain any children from them.
        const QString unique = document.requestSourceAttributes(
            layerId, { { QStringLiteral("uniqueField"), QStringLiteral("attr:name") } }, 0, 5);
        QTRY_VERIFY(answeredIds(pages).contains(unique));
        answer = answerOf(pages, unique);
        QVERIFY(answer.contains(QStringLiteral("values")));
        QCOMPARE(answer.value(QStringLiteral("layerId")).toString(), layerId);
        QCOMPARE(document.lookupNode(layerId)->children.size(), nodesBefore);
    }

    // An attribute page turns its rows into nodes, so it depends on the edits. The change of
    // generation that a plain page ignores makes this answer stale.
    void attributePageOfMovedEditsIsStale()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        PoolGate gate(sourceThreadPool());
        const QString id = document.requestSourceAttributes(layerId, {}, 0, 5);
        auto edits = std::make_shared<SourceEdits>();
        edits->generation = 1;
        access.node(layerId).edits = edits;
        gate.open();
        QTRY_VERIFY(answeredIds(pages).contains(id));
        QCOMPARE(answerOf(pages, id).value(QStringLiteral("error")).toString(), QStringLiteral("source_page_stale"));
        // A stale page is dropped as a whole, and none of its five rows becomes a child of the
        // layer.
        QCOMPARE(document.lookupNode(layerId)->children.size(), 0);
    }

    void replacedContentAnswersStaleOrNothing()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        QSignalSpy features(&document, &SpatialDocument::sourceFeatureReady);
        PoolGate gate(sourceThreadPool());
        // One request of each kind is pending, four in all. The attribute request does not keep
        // the feature and the pick from being accepted within their limit of four.
        const QString page = document.requestSourcePage(layerId, 0, 5);
        const QString attributes = document.requestSourceAttributes(layerId, {}, 0, 5);
        const QString feature = document.requestSourceFeature(layerId, QStringLiteral("3"));
        const QString pick = document.requestSourcePick(QPointF(139.7, 35.7), 0.01);
        QVERIFY(!page.isEmpty() && !attributes.isEmpty() && !feature.isEmpty() && !pick.isEmpty());
        access.cancelSourceWork();
        // Moves the revision on after the cancel, so the check below shows that the two answers
        // carry the revision at delivery and not the one at the request.
        document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("新") } });
        gate.open();
        // Only the page and the attribute request are answered. The canceled feature and pick
        // requests stay silent, which the extra wait and the empty feature spy confirm.
        QTRY_COMPARE(pages.size(), 2);
        sourceThreadPool()->waitForDone();
        QTest::qWait(100);
        for (const QString &id : { page, attributes }) {
            const QVariantMap answer = answerOf(pages, id);
            QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("source_page_stale"));
            QCOMPARE(answer.value(QStringLiteral("revision")).toULongLong(), document.revision());
        }
        QVERIFY(features.isEmpty());

        // Ids keep counting in the new state.
        const QString later = document.requestSourcePage(layerId, 0, 1);
        // The pick was the last request before the cancel, so the next id follows directly on it.
        // If the count began again, a late answer to an old request could carry the id of a new
        // one.
        QCOMPARE(later.toULongLong(), pick.toULongLong() + 1);
    }

    void assistantQueries()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        const QString drawn = access.addLayer(document.rootGroupIds().first(), QStringLiteral("手绘"), 1);

        // A drawn layer has no source to query. The future is returned already finished, with the
        // error inside its result, so the caller handles refusals and answers in the same way.
        QFuture<QVariantMap> future = document.requestSourceAttributesAsync(drawn, {}, 0, 5);
        QVERIFY(future.isFinished());
        QCOMPARE(future.result().value(QStringLiteral("error")).toString(), QStringLiteral("source_query_unavailable"));

        future = document.requestSourceAttributesAsync(layerId, {}, 0, 5);
        // Calling result() on an unfinished future blocks the thread, so the test keeps the event
        // loop running until the future is finished.
        QTRY_VERIFY(future.isFinished());
        QVERIFY(future.result().value(QStringLiteral("ok")).toBool());
        QCOMPARE(future.result().value(QStringLiteral("tool")).toString(), QStringLiteral("spatial_query_attributes"));

        {
            // The gate lives only inside the braces. The command therefore changes the document
            // while the query is held, and the read can run only after that.
            PoolGate gate(sourceThreadPool());
            future = document.requestSourceAttributesAsync(layerId, {}, 0, 5);
            document.executeCommand(
                QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("变") } });
        }
        QTRY_VERIFY(future.isFinished());
        // An assistant's query fails on a changed revision even though the layer itself was not
        // touched, and the result names the current revision.
        QCOMPARE(future.result().value(QStringLiteral("error")).toString(), QStringLiteral("revision_conflict"));
        QCOMPARE(future.result().value(QStringLiteral("revision")).toULongLong(), document.revision());

        {
            PoolGate gate(sourceThreadPool());
            future = document.requestSourceAttributesAsync(layerId, {}, 0, 5);
            document.cancelAiTools();
        }
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(future.result().value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));

        // A document that goes away completes its open queries.
        auto doomed = std::make_unique<SpatialDocument>();
        const QString doomedLayer = loadCities(*doomed);
        PoolGate gate(sourceThreadPool());
        future = doomed->requestSourceAttributesAsync(doomedLayer, {}, 0, 5);
        QVERIFY(!future.isFinished());
        // The gate is still shut, so the read cannot have delivered a result. The future is
        // checked right after this, without running the event loop, so the destruction itself must
        // have finished it.
        doomed.reset();
        QVERIFY(future.isFinished());
        QCOMPARE(future.result().value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included at the end, after the definition it refers to.
QTEST_MAIN(SourceRequestsTest)
#include "tst_sourcerequests.moc"
