/*
 * Checks how a SpatialDocument turns a list of node ids into a selection, which tools the selected
 * node permits, and what deletion and the selection statistics leave behind. Every test builds its
 * own document, arranges it through SpatialDocumentTestAccess and reads the outcome back through
 * the document's own methods. The table-driven tests name nodes by short keys, since ids exist
 * only once a fixture has been built; SelectionFixture translates keys to ids on the way in and
 * ids to keys on the way out. Settings are isolated once, before the first test touches a
 * document.
 */
#include "documentfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// One group with a point, a line, a polygon and a source-backed point layer,
// each holding features named after their layer.
struct SelectionFixture
{
    SpatialDocument document;
    // Must stay below document: members are initialised in declaration order, and this one is
    // built from the document.
    SpatialDocumentTestAccess access { document };
    // Maps a short key to the id the document gave the node. It is also read backwards by keysOf,
    // so no two keys may share an id.
    QHash<QString, QString> ids;

    SelectionFixture()
    {
        ids.insert(QStringLiteral("group"), access.addGroup(QStringLiteral("G")));
        const QString group = ids.value(QStringLiteral("group"));
        // The last argument is the geometry type, here 1 for points, 3 for lines and 5 for
        // polygons. The tool rules under test depend on it.
        ids.insert(QStringLiteral("pointLayer"), access.addLayer(group, QStringLiteral("P"), 1));
        ids.insert(QStringLiteral("lineLayer"), access.addLayer(group, QStringLiteral("L"), 3));
        ids.insert(QStringLiteral("polygonLayer"), access.addLayer(group, QStringLiteral("A"), 5));
        // Has the same geometry type as the plain point layer, so a tool that behaves differently
        // on the two does so because of the source.
        ids.insert(
            QStringLiteral("sourceLayer"), access.addSourceLayer(group, QStringLiteral("S"), 1, vectorSource(100)));
        // Puts f1 to f4 at (1,1) to (4,1). The name equals the key, and all four lie inside the
        // rectangle queried after a deletion.
        for (int i = 1; i <= 4; ++i)
            ids.insert(QStringLiteral("f%1").arg(i),
                access.addFeature(
                    ids.value(QStringLiteral("pointLayer")), QStringLiteral("f%1").arg(i), { { double(i), 1 } }));
        ids.insert(QStringLiteral("lineFeature"),
            access.addFeature(ids.value(QStringLiteral("lineLayer")), QStringLiteral("l"), { { 0, 0 }, { 1, 1 } }));
        // The number passed is the source row. Rows 3 and 9 come back from selectedSourceRows in
        // the statistics test.
        ids.insert(
            QStringLiteral("s3"), access.addSourceFeature(ids.value(QStringLiteral("sourceLayer")), 3, { { 5, 5 } }));
        ids.insert(
            QStringLiteral("s9"), access.addSourceFeature(ids.value(QStringLiteral("sourceLayer")), 9, { { 6, 6 } }));
    }

    // An empty key gives an empty id, which the tables use for "nothing selected". A key that is
    // not in the map gives an empty id too, unlike idsOf, which passes the key through.
    QString id(const QString &key) const { return key.isEmpty() ? QString() : ids.value(key); }

    QStringList idsOf(const QStringList &keys) const
    {
        QStringList list;
        // A key without an entry stands for itself, so "nope" reaches the document as an id it
        // does not know.
        for (const QString &key : keys)
            list.append(ids.value(key, key));
        return list;
    }

    QStringList keysOf(const QStringList &list) const
    {
        QStringList keys;
        // An id without a key is kept as it is, so a failed comparison still shows the unexpected
        // value instead of an empty string. The backward lookup scans the whole map, which is fine
        // for a dozen entries.
        for (const QString &value : list)
            keys.append(ids.key(value, value));
        return keys;
    }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. The settings folder is a member because
// QTemporaryDir deletes its directory on destruction, and it has to last through all the tests.
class TestDocumentSelection : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    // Qt Test calls this once ahead of the other slots, so the settings are redirected before a
    // document is created.
    void initTestCase() { isolateSettings(settingsFolder); }

    // The two answers differ for select and lasso: they are usable whatever is selected, yet they
    // do not draw. For the other rows both answers agree.
    void toolPermissions_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("canDraw");
        QTest::addColumn<bool>("canUse");

        QTest::newRow("select with nothing") << QString() << QStringLiteral("select") << false << true;
        QTest::newRow("lasso with a group") << QStringLiteral("group") << QStringLiteral("lasso") << false << true;
        // The tool itself is called "pan", so a capital letter is enough to make the name unknown.
        QTest::newRow("Pan is case-sensitive") << QString() << QStringLiteral("Pan") << false << false;
        QTest::newRow("point with nothing") << QString() << QStringLiteral("point") << false << false;
        QTest::newRow("point with a group") << QStringLiteral("group") << QStringLiteral("point") << false << false;
        // A selected feature counts as its layer does: f1 permits the point tool just as the point
        // layer would.
        QTest::newRow("point on a point feature") << QStringLiteral("f1") << QStringLiteral("point") << true << true;
        QTest::newRow("text on a point layer")
            << QStringLiteral("pointLayer") << QStringLiteral("text") << true << true;
        // Marker names such as this one are accepted as point drawing tools, although they differ
        // from "point".
        QTest::newRow("marker on a point layer")
            << QStringLiteral("pointLayer") << QStringLiteral("pin-red") << true << true;
        QTest::newRow("line on a line layer") << QStringLiteral("lineLayer") << QStringLiteral("line") << true << true;
        QTest::newRow("bezier on a line feature")
            << QStringLiteral("lineFeature") << QStringLiteral("bezier") << true << true;
        QTest::newRow("curve on a line layer")
            << QStringLiteral("lineLayer") << QStringLiteral("curve") << true << true;
        QTest::newRow("polygon on a line layer")
            << QStringLiteral("lineLayer") << QStringLiteral("polygon") << false << false;
        QTest::newRow("point on a line layer")
            << QStringLiteral("lineLayer") << QStringLiteral("point") << false << false;
        QTest::newRow("circle on a polygon layer")
            << QStringLiteral("polygonLayer") << QStringLiteral("circle") << true << true;
        // Read together with the next row: a source-backed point layer takes points but refuses
        // text, while the plain point layer above takes both.
        QTest::newRow("point on a source layer")
            << QStringLiteral("sourceLayer") << QStringLiteral("point") << true << true;
        QTest::newRow("text on a source layer")
            << QStringLiteral("sourceLayer") << QStringLiteral("text") << false << false;
        QTest::newRow("unknown tool") << QStringLiteral("pointLayer") << QStringLiteral("spray") << false << false;
    }

    void toolPermissions()
    {
        QFETCH(QString, selected);
        QFETCH(QString, tool);
        QFETCH(bool, canDraw);
        QFETCH(bool, canUse);
        SelectionFixture fixture;
        // The selection has to be in place first, because both questions are answered against the
        // selected node.
        fixture.access.setSelectedId(fixture.id(selected));
        QCOMPARE(fixture.document.canDraw(tool), canDraw);
        QCOMPARE(fixture.document.canUseTool(tool), canUse);
    }

    void toolFallsBackToPan_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("expectedTool");
        // The active tool survives a change of selection only where the new node still permits it.
        // Line is not allowed on a polygon layer and becomes pan; select needs no layer and stays.
        QTest::newRow("line, then polygon layer")
            << QStringLiteral("line") << QStringLiteral("polygonLayer") << QStringLiteral("pan");
        QTest::newRow("line, then line layer")
            << QStringLiteral("line") << QStringLiteral("lineLayer") << QStringLiteral("line");
        QTest::newRow("select, then group")
            << QStringLiteral("select") << QStringLiteral("group") << QStringLiteral("select");
        QTest::newRow("unknown id changes nothing")
            << QStringLiteral("line") << QStringLiteral("missing") << QStringLiteral("line");
    }

    void toolFallsBackToPan()
    {
        QFETCH(QString, tool);
        QFETCH(QString, select);
        QFETCH(QString, expectedTool);
        SelectionFixture fixture;
        // Line can only be the active tool while a line layer is selected, so this comes before
        // setActiveTool. The second selection is the one being tested.
        fixture.access.setSelectedId(fixture.id(QStringLiteral("lineLayer")));
        fixture.access.setActiveTool(tool);
        fixture.access.setSelectedId(fixture.id(select));
        QCOMPARE(fixture.document.activeTool(), expectedTool);
        // An unchanged tool alone would not show that the selection held, as line is also allowed
        // after choosing the line layer again. The node chosen first must still be selected.
        if (select == QLatin1String("missing"))
            QCOMPARE(fixture.document.selectedId(), fixture.id(QStringLiteral("lineLayer")));
    }

    // The first two columns set the starting state, the next three are the call, and the last two
    // are the outcome. The order in the expected list matters, since it is compared as a list.
    void applyFeatureSelection_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("selectedBefore");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("append");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("selectedAfter");

        const QString layer = QStringLiteral("pointLayer");
        // f3, f1, f3 becomes f3, f1: the repeat is dropped and the first position counts. The
        // first feature of the result becomes the selected node.
        QTest::newRow("replace keeps first occurrences")
            << QStringList() << layer
            << QStringList { QStringLiteral("f3"), QStringLiteral("f1"), QStringLiteral("f3") } << false << false
            << QStringList { QStringLiteral("f3"), QStringLiteral("f1") } << QStringLiteral("f3");
        // Were the id toggled per occurrence, f3 would go on and off again and the result would be
        // empty.
        QTest::newRow("toggle counts an id once")
            << QStringList() << layer << QStringList { QStringLiteral("f3"), QStringLiteral("f3") } << false << true
            << QStringList { QStringLiteral("f3") } << QStringLiteral("f3");
        // f1 is still in the selection after f2 leaves, so it remains the selected node.
        QTest::newRow("toggle off keeps order")
            << QStringList { QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3") } << QStringLiteral("f1")
            << QStringList { QStringLiteral("f2") } << false << true
            << QStringList { QStringLiteral("f1"), QStringLiteral("f3") } << QStringLiteral("f1");
        // Here the selected node itself leaves the selection, and the first feature that remains,
        // f2, takes over.
        QTest::newRow("toggle off the selected node")
            << QStringList { QStringLiteral("f1"), QStringLiteral("f2") } << QStringLiteral("f1")
            << QStringList { QStringLiteral("f1") } << false << true << QStringList { QStringLiteral("f2") }
            << QStringLiteral("f2");
        // f1 is already there and is neither added twice nor moved; f4 goes to the end and the
        // selected node stays.
        QTest::newRow("append skips selected")
            << QStringList { QStringLiteral("f1") } << QStringLiteral("f1")
            << QStringList { QStringLiteral("f1"), QStringLiteral("f4") } << true << false
            << QStringList { QStringLiteral("f1"), QStringLiteral("f4") } << QStringLiteral("f1");
        QTest::newRow("skips layers and unknown ids")
            << QStringList() << layer << QStringList { layer, QStringLiteral("nope"), QStringLiteral("f2") } << false
            << false << QStringList { QStringLiteral("f2") } << QStringLiteral("f2");
        // With no feature left, the selected node falls back from f2 to the layer that holds it.
        // In the next row the selected node is a group rather than a feature, so it stays.
        QTest::newRow("empty replace selects the layer") << QStringList { QStringLiteral("f2") } << QStringLiteral("f2")
                                                         << QStringList() << false << false << QStringList() << layer;
        QTest::newRow("empty replace keeps a group")
            << QStringList { QStringLiteral("f2") } << QStringLiteral("group") << QStringList() << false << false
            << QStringList() << QStringLiteral("group");
    }

    void applyFeatureSelection()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, selectedBefore);
        QFETCH(QStringList, ids);
        QFETCH(bool, append);
        QFETCH(bool, toggle);
        QFETCH(QStringList, expected);
        QFETCH(QString, selectedAfter);

        SelectionFixture fixture;
        // The order matters: selectFeatures moves the selected node itself, so the wanted one is
        // set afterwards. Setting it to a feature that is already selected leaves the others
        // selected, which the toggle rows depend on.
        fixture.access.selectFeatures(fixture.idsOf(before));
        fixture.access.setSelectedId(fixture.id(selectedBefore));
        // The two false values are the flags for including hidden features and for keeping the
        // active layer, each covered by a test of its own below.
        fixture.access.selectFeatures(fixture.idsOf(ids), false, false, append, toggle);

        QCOMPARE(fixture.keysOf(fixture.document.selectedFeatureIds()), expected);
        QCOMPARE(fixture.document.selectedFeatureCount(), expected.size());
        // Asks for all four features, chosen or not, so that the membership answer cannot drift
        // from the list.
        for (const QString &key :
            { QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f4") })
            QCOMPARE(fixture.document.isSelected(fixture.id(key)), expected.contains(key));
        QCOMPARE(fixture.keysOf({ fixture.document.selectedId() }).first(), selectedAfter);
    }

    void hiddenFeaturesNeedIncludeHidden()
    {
        SelectionFixture fixture;
        // Two ways of being hidden: f1 by its own flag, and the line feature through its layer
        // while its own flag is untouched.
        fixture.access.node(fixture.id(QStringLiteral("f1"))).visible = false;
        fixture.access.node(fixture.id(QStringLiteral("lineLayer"))).visible = false;
        const QStringList ids
            = fixture.idsOf({ QStringLiteral("f1"), QStringLiteral("lineFeature"), QStringLiteral("f2") });

        fixture.access.selectFeatures(ids);
        QCOMPARE(fixture.keysOf(fixture.document.selectedFeatureIds()), QStringList { QStringLiteral("f2") });
        fixture.access.selectFeatures(ids, true);
        QCOMPARE(fixture.document.selectedFeatureIds(), ids);
    }

    void keepLayerKeepsTheActiveLayer()
    {
        SelectionFixture fixture;
        fixture.access.setSelectedId(fixture.id(QStringLiteral("lineLayer")));
        // f1 belongs to the point layer, yet the third argument keeps the line layer as the
        // selected node.
        fixture.access.selectFeatures(fixture.idsOf({ QStringLiteral("f1") }), false, true);
        QCOMPARE(fixture.document.selectedId(), fixture.id(QStringLiteral("lineLayer")));

        // Without it the first selected feature becomes the selected node.
        fixture.access.selectFeatures(fixture.idsOf({ QStringLiteral("f2") }));
        QCOMPARE(fixture.document.selectedId(), fixture.id(QStringLiteral("f2")));
    }

    void removeSelectedFeaturesDeletesThem()
    {
        SelectionFixture fixture;
        const QString layer = fixture.id(QStringLiteral("pointLayer"));
        // Two hidden and two visible features leave the layer partially checked. Writing the flag
        // directly updates nothing else, hence the explicit call to updateCheckStates after each
        // write.
        fixture.access.node(fixture.id(QStringLiteral("f3"))).visible = false;
        fixture.access.updateCheckStates(fixture.id(QStringLiteral("f3")));
        fixture.access.node(fixture.id(QStringLiteral("f4"))).visible = false;
        fixture.access.updateCheckStates(fixture.id(QStringLiteral("f4")));
        QCOMPARE(fixture.access.node(layer).checkState, SpatialNode::PartiallyChecked);

        fixture.access.selectFeatures(fixture.idsOf({ QStringLiteral("f1"), QStringLiteral("f2") }));
        QCOMPARE(fixture.document.selectedId(), fixture.id(QStringLiteral("f1")));
        fixture.access.removeSelectedFeatures();

        QVERIFY(fixture.document.selectedFeatureIds().isEmpty());
        // f1 was the selected node and no longer exists, so its layer takes its place.
        QCOMPARE(fixture.document.selectedId(), layer);
        QVERIFY(!fixture.document.lookupNode(fixture.id(QStringLiteral("f1"))));
        QCOMPARE(fixture.access.node(layer).children, fixture.idsOf({ QStringLiteral("f3"), QStringLiteral("f4") }));
        // What remains is f3 and f4, both unchecked, so deleting the checked ones has to recompute
        // the layer from partially checked to unchecked.
        QCOMPARE(fixture.access.node(layer).checkState, SpatialNode::Unchecked);
        // The rectangle covers the whole point layer, but it contributes nothing: f1 and f2 are
        // gone and f3 and f4 are hidden.
        QCOMPARE(nodeNames(fixture.document.query(QRectF(0, 0, 10, 10), {}, false, false)),
            QStringList { QStringLiteral("l") });
    }

    void selectionStatistics()
    {
        SelectionFixture fixture;
        const QString pointLayer = fixture.id(QStringLiteral("pointLayer"));
        const QString sourceLayer = fixture.id(QStringLiteral("sourceLayer"));
        // Features of the two layers alternate, so the counts per layer cannot rely on neighbours
        // belonging together.
        fixture.access.selectFeatures(
            fixture.idsOf({ QStringLiteral("f1"), QStringLiteral("s3"), QStringLiteral("f2"), QStringLiteral("s9") }));
        QCOMPARE(fixture.document.layerSelectionCount(pointLayer), 2);
        QCOMPARE(fixture.document.layerSelectionCount(sourceLayer), 2);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro argument at the comma.
        QCOMPARE(fixture.document.selectedSourceRows(sourceLayer), (QSet<qint64> { 3, 9 }));
        // The point layer has two selected features but no source behind them, so there are no
        // rows to report.
        QVERIFY(fixture.document.selectedSourceRows(pointLayer).isEmpty());

        // A later selection is seen, not the statistics of the first read.
        fixture.access.selectFeatures(fixture.idsOf({ QStringLiteral("s9") }));
        QCOMPARE(fixture.document.layerSelectionCount(pointLayer), 0);
        QCOMPARE(fixture.document.selectedSourceRows(sourceLayer), (QSet<qint64> { 9 }));
    }

    void largeSelectionIsReplaced()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        QStringList ids;
        for (int i = 0; i < 300; ++i)
            ids.append(access.addFeature(layer, QString::number(i), { { 1, 1 } }));
        access.selectFeatures(ids);
        QCOMPARE(document.selectedFeatureCount(), 300);
        // Going from 300 features to the last one must clear the membership of all the others; the
        // first is checked as a sample.
        access.selectFeatures({ ids.last() });
        QCOMPARE(document.selectedFeatureIds(), QStringList { ids.last() });
        QVERIFY(!document.isSelected(ids.first()));
        // Lets work queued in the global thread pool finish while the document still exists, as it
        // is destroyed at the end of this function.
        QThreadPool::globalInstance()->waitForDone();
    }

    void typeNameAndAllowed()
    {
        SpatialDocument document;
        QCOMPARE(document.typeName(QStringLiteral("point")), QStringLiteral("点"));
        QCOMPARE(document.typeName(QStringLiteral("line")), QStringLiteral("线"));
        QCOMPARE(document.typeName(QStringLiteral("polygon")), QStringLiteral("面"));
        // An empty type gets the polygon label rather than an empty one.
        QCOMPARE(document.typeName(QString()), QStringLiteral("面"));
        QVERIFY(document.allowed(QStringLiteral("point"), QStringLiteral("text")));
        QVERIFY(document.allowed(QStringLiteral("line"), QStringLiteral("nurbs")));
        QVERIFY(!document.allowed(QStringLiteral("polygon"), QStringLiteral("line")));
        // Text is a tool for point layers and not a layer type, so it permits nothing when given
        // as the first argument.
        QVERIFY(!document.allowed(QStringLiteral("text"), QStringLiteral("text")));
    }

    void canPasteFollowsTheClipboard()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        QVERIFY(!document.canPasteFeatures());
        // One default-constructed node is enough: the answer turns on the clipboard holding
        // something, not on what the node contains.
        access.setClipboard({ SpatialNode() });
        QVERIFY(document.canPasteFeatures());
    }
};

// Supplies a main function with a QCoreApplication, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDocumentSelection)
#include "tst_documentselection.moc"
