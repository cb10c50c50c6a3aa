/*
 * Checks which features SpatialDocument::query returns for a rectangle, in which order and with
 * which symbol, and which extent nodeExtent reports for a node. Tests build a small tree of
 * groups, layers and features through SpatialDocumentTestAccess, often change nodes in place, and
 * then ask the document. Features mostly share the point (1, 1) inside the box from 0 to 2, so
 * that position plays no part and only the property under test decides the result. Local layers
 * hold their features directly, while source layers stand on a vectorSource and follow filter
 * rules of their own.
 */
#include "documentfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

class TestDocumentQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

    // South goes in as the y of the first corner, so top() is the south side and bottom() the
    // north side: box(1, 2, 3, 4) has top 2 and bottom 4. Passing west before east and south
    // before north keeps width and height from going negative.
    static QRectF box(double west, double south, double east, double north)
    {
        return QRectF(QPointF(west, south), QPointF(east, north));
    }

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void hiddenFeaturesAreNeverReturned()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString shownGroup = access.addGroup(QStringLiteral("G1"));
        const QString hiddenGroup = access.addGroup(QStringLiteral("G2"));
        const QString layer = access.addLayer(shownGroup, QStringLiteral("L"), 1);
        const QString hiddenLayer = access.addLayer(shownGroup, QStringLiteral("H"), 1);
        const QString layerInHiddenGroup = access.addLayer(hiddenGroup, QStringLiteral("HG"), 1);
        access.addFeature(layer, QStringLiteral("shown"), { { 1, 1 } });
        const QString off = access.addFeature(layer, QStringLiteral("off"), { { 1, 1 } });
        access.addFeature(hiddenLayer, QStringLiteral("in hidden layer"), { { 1, 1 } });
        access.addFeature(layerInHiddenGroup, QStringLiteral("in hidden group"), { { 1, 1 } });
        // One feature is hidden by its own flag, one by its layer and one by its group. The flags
        // change after the features were added and no reindex follows, so query is expected to
        // honour them at call time.
        access.node(off).visible = false;
        access.node(hiddenLayer).visible = false;
        access.node(hiddenGroup).visible = false;

        QCOMPARE(nodeNames(document.query(box(0, 0, 2, 2), {}, true, false)), QStringList { QStringLiteral("shown") });
    }

    void boundsTouchingTheBorderCount_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("found");
        // The line's bounds run from 1 to 2 in x and from 0.5 to 1.5 in y, and these rectangles
        // share only a border or a corner with them. QRectF::intersects is false for mere contact,
        // so it cannot serve as the test here.
        QTest::newRow("east edge") << box(0, 0, 1, 1) << true;
        // Bounds decide, not the line itself: at x = 2 the line is at y = 1.5, above this
        // rectangle, yet it counts as found.
        QTest::newRow("west edge") << box(2, 0, 3, 1) << true;
        QTest::newRow("north edge") << box(0, -1, 3, 0.5) << true;
        QTest::newRow("corner") << box(2, 1.5, 4, 4) << true;
        QTest::newRow("just outside") << box(2.0001, 0, 3, 1) << false;
    }

    void boundsTouchingTheBorderCount()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, found);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 3);
        access.addFeature(layer, QStringLiteral("line"), { { 1, 0.5 }, { 2, 1.5 } });
        QCOMPARE(document.query(rect, {}, false, false).size(), found ? 1 : 0);
    }

    void sourceFeatureFilter_data()
    {
        QTest::addColumn<bool>("includeSource");
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<QStringList>("skip");
        QTest::addColumn<QStringList>("expected");

        // plain: a source feature; picked: a selected source feature;
        // drawn: a source feature with construction; local: a feature of a
        // layer without a source.
        const QStringList all { QStringLiteral("drawn"), QStringLiteral("local"), QStringLiteral("picked"),
            QStringLiteral("plain") };
        QTest::newRow("all features") << true << false << QStringList() << all;
        QTest::newRow("no source features")
            << false << false << QStringList() << QStringList { QStringLiteral("local") };
        // A false includeSource wins over the other flag: neither selection nor construction
        // brings a source feature back. The local feature stays, because selectedOnly narrows
        // source features only.
        QTest::newRow("no source features, even selected or drawn")
            << false << true << QStringList() << QStringList { QStringLiteral("local") };
        QTest::newRow("selected or drawn only")
            << true << true << QStringList()
            << QStringList { QStringLiteral("drawn"), QStringLiteral("local"), QStringLiteral("picked") };
        // Without selectedOnly the skip set drops whatever it names, local features included.
        QTest::newRow("skip set without overlay flag")
            << true << false << QStringList { QStringLiteral("local"), QStringLiteral("plain") }
            << QStringList { QStringLiteral("drawn"), QStringLiteral("picked") };
        // With selectedOnly the skip set works differently. It removes picked, which is there only
        // through its selection, but drawn stays because of its construction, and local stays
        // although it is named in the set.
        QTest::newRow("skipped source features need construction")
            << true << true
            << QStringList { QStringLiteral("picked"), QStringLiteral("drawn"), QStringLiteral("local") }
            << QStringList { QStringLiteral("drawn"), QStringLiteral("local") };
    }

    void sourceFeatureFilter()
    {
        QFETCH(bool, includeSource);
        QFETCH(bool, selectedOnly);
        QFETCH(QStringList, skip);
        QFETCH(QStringList, expected);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString local = access.addLayer(group, QStringLiteral("L"), 1);
        const QString source = access.addSourceLayer(group, QStringLiteral("S"), 1, vectorSource(10));
        // Ids are generated while the document is filled, so the table rows use fixed labels and
        // this map turns them into ids.
        QHash<QString, QString> ids;
        ids.insert(QStringLiteral("local"), access.addFeature(local, QStringLiteral("local"), { { 1, 1 } }));
        ids.insert(QStringLiteral("plain"), access.addSourceFeature(source, 1, { { 1, 1 } }));
        ids.insert(QStringLiteral("picked"), access.addSourceFeature(source, 2, { { 1, 1 } }));
        ids.insert(QStringLiteral("drawn"), access.addSourceFeature(source, 3, { { 1, 1 } }));
        access.node(ids.value(QStringLiteral("plain"))).name = QStringLiteral("plain");
        access.node(ids.value(QStringLiteral("picked"))).name = QStringLiteral("picked");
        access.node(ids.value(QStringLiteral("drawn"))).name = QStringLiteral("drawn");
        access.node(ids.value(QStringLiteral("drawn"))).construction
            = { { QStringLiteral("tool"), QStringLiteral("point") } };
        // The construction was written straight into the node after the feature had been added, so
        // the document's index is brought up to date before the query.
        access.reindex(ids.value(QStringLiteral("drawn")));
        access.selectFeatures({ ids.value(QStringLiteral("picked")) });

        QSet<QString> skipIds;
        for (const QString &key : skip)
            skipIds.insert(ids.value(key));
        QStringList names = nodeNames(document.query(box(0, 0, 2, 2), skipIds, includeSource, selectedOnly));
        // Query returns drawing order, which is not under test here; the expected lists are
        // written alphabetically to match.
        names.sort();
        QCOMPARE(names, expected);
    }

    void largeSelectionSearchesTheSourceGrid()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString source
            = access.addSourceLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("S"), 1, vectorSource(400));
        QStringList ids;
        // The x values run from 1.001 for row 1 to 1.3 for row 300, so the whole selection lies
        // inside the box and none may be lost, however the search is done.
        for (int row = 1; row <= 300; ++row)
            ids.append(access.addSourceFeature(source, row, { { 1 + row * 0.001, 1 } }));
        access.selectFeatures(ids);
        QCOMPARE(document.query(box(0, 0, 2, 2), {}, true, true).size(), 300);
        // The overlay that keeps every selected feature itself gets none.
        const QSet<QString> kept(ids.cbegin(), ids.cend());
        // These features are selected but have no construction, so the skip set removes all 300,
        // by the same rule as in the last row of the filter table.
        QCOMPARE(document.query(box(0, 0, 2, 2), kept, true, true).size(), 0);
    }

    void returnedCopiesCarryTheEffectiveSymbol()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        access.node(layer).style = { { QStringLiteral("id"), QStringLiteral("p-pin") } };
        access.node(layer).symbolVisible = false;
        const QString inherited = access.addFeature(layer, QStringLiteral("inherited"), { { 1, 1 } });
        const QString own = access.addFeature(layer, QStringLiteral("own"), { { 1, 1 } });
        // Turning inheritance off covers the visibility of the symbol as well as the style: this
        // feature comes back with its symbol shown although the layer hides its own.
        access.node(own).inheritStyle = false;
        access.node(own).style = { { QStringLiteral("id"), QStringLiteral("p-circle") } };

        QHash<QString, SpatialNode> found;
        for (const SpatialNode &node : document.query(box(0, 0, 2, 2), {}, false, false))
            found.insert(node.id, node);
        QCOMPARE(found.value(inherited).style.value(QStringLiteral("id")).toString(), QStringLiteral("p-pin"));
        QVERIFY(!found.value(inherited).symbolVisible);
        QCOMPARE(found.value(own).style.value(QStringLiteral("id")).toString(), QStringLiteral("p-circle"));
        QVERIFY(found.value(own).symbolVisible);
        // The layer's symbol is resolved into the returned copy only. The stored node keeps its
        // empty style and its visible symbol, so a later change of the layer can still take
        // effect.
        QVERIFY(access.node(inherited).style.isEmpty());
        QVERIFY(access.node(inherited).symbolVisible);
    }

    void drawingOrder()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString first = access.addGroup(QStringLiteral("G1"));
        const QString top = access.addLayer(first, QStringLiteral("top"), 1);
        const QString below = access.addLayer(first, QStringLiteral("below"), 1);
        const QString second = access.addGroup(QStringLiteral("G2"));
        const QString later = access.addLayer(second, QStringLiteral("later"), 1);
        const QString source = access.addSourceLayer(second, QStringLiteral("source"), 1, vectorSource(10));
        access.addFeature(top, QStringLiteral("t1"), { { 1, 1 } });
        access.addFeature(top, QStringLiteral("t2"), { { 1, 1 } });
        access.addFeature(below, QStringLiteral("b1"), { { 1, 1 } });
        access.addFeature(later, QStringLiteral("x1"), { { 1, 1 } });
        access.node(access.addSourceFeature(source, 2, { { 1, 1 } })).name = QStringLiteral("r2");
        access.node(access.addSourceFeature(source, 5, { { 1, 1 } })).name = QStringLiteral("r5");
        // Groups paint in creation order whatever the panel order is.
        access.node(second).creationId = access.node(first).creationId + 100;

        // The list runs from the bottom of the drawing to the top. G1 has the lower creationId and
        // comes first. Inside a group the later layer comes first, so b1 precedes the features of
        // top, and source precedes later. Inside a layer the later feature comes first: t2 before
        // t1, and row 5 before row 2.
        QCOMPARE(nodeNames(document.query(box(0, 0, 2, 2), {}, true, false)),
            (QStringList { QStringLiteral("b1"), QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("r5"),
                QStringLiteral("r2"), QStringLiteral("x1") }));
    }

    void drawingOrderFollowsAReorderedLayer()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        const QString a = access.addFeature(layer, QStringLiteral("a"), { { 1, 1 } });
        const QString b = access.addFeature(layer, QStringLiteral("b"), { { 1, 1 } });
        const QString c = access.addFeature(layer, QStringLiteral("c"), { { 1, 1 } });
        QCOMPARE(nodeNames(document.query(box(0, 0, 2, 2), {}, false, false)),
            (QStringList { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") }));
        // The drawing order is the children list read backwards, so b, c, a gives a, c, b. No
        // reindex is called after the change.
        access.node(layer).children = { b, c, a };
        QCOMPARE(nodeNames(document.query(box(0, 0, 2, 2), {}, false, false)),
            (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));
        // Moving c to the end gives b, a, c with the same length and the same members as before.
        // An order kept from the last query would go stale unless the sequence itself is compared.
        access.node(layer).children.removeAll(c);
        access.node(layer).children.append(c);
        QCOMPARE(nodeNames(document.query(box(0, 0, 2, 2), {}, false, false)),
            (QStringList { QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b") }));
    }

    void nodeExtent_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QRectF>("expected");

        // An empty error column means success. An unknown id and an existing group share one
        // error, because extents are offered for layers and features only.
        QTest::newRow("unknown") << QStringLiteral("nope") << QStringLiteral("invalid_extent_node") << QRectF();
        QTest::newRow("group") << QStringLiteral("group") << QStringLiteral("invalid_extent_node") << QRectF();
        QTest::newRow("feature") << QStringLiteral("line") << QString() << box(1, 2, 3, 4);
        // The line covers x 1 to 3 and y 2 to 4, and the point at (5, 0) widens this to x 1 to 5
        // and y 0 to 4. The third feature was placed at (50, 50) but has lost its geometry, so it
        // must not count.
        QTest::newRow("layer of points and a line") << QStringLiteral("layer") << QString() << box(1, 0, 5, 4);
        QTest::newRow("layer without geometry") << QStringLiteral("bare") << QStringLiteral("empty_extent") << QRectF();
        QTest::newRow("source row without vertices") << QStringLiteral("sourceRow") << QString() << box(7, 7, 8, 8);
        // The source's own extent, 10 to 20 both ways, grows to take in an edit at (30, 25). That
        // edit has bounds without width or height, which QRectF::united would ignore as a null
        // rectangle. The loaded row with bounds from 7 to 8 does not pull the west side down.
        QTest::newRow("source layer widened by edits") << QStringLiteral("source") << QString() << box(10, 10, 30, 25);
        QTest::newRow("empty source layer")
            << QStringLiteral("emptySource") << QStringLiteral("empty_extent") << QRectF();
    }

    void nodeExtent()
    {
        QFETCH(QString, target);
        QFETCH(QString, error);
        QFETCH(QRectF, expected);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        QHash<QString, QString> ids;
        ids.insert(QStringLiteral("group"), access.addGroup(QStringLiteral("G")));
        const QString group = ids.value(QStringLiteral("group"));
        ids.insert(QStringLiteral("layer"), access.addLayer(group, QStringLiteral("L"), 3));
        ids.insert(QStringLiteral("line"),
            access.addFeature(ids.value(QStringLiteral("layer")), QStringLiteral("l"), { { 1, 2 }, { 3, 4 } }));
        access.addFeature(ids.value(QStringLiteral("layer")), QStringLiteral("p"), { { 5, 0 } }, 1);
        const QString noGeometry
            = access.addFeature(ids.value(QStringLiteral("layer")), QStringLiteral("n"), { { 50, 50 } });
        access.node(noGeometry).geometry.reset();

        ids.insert(QStringLiteral("bare"), access.addLayer(group, QStringLiteral("B"), 3));
        const QString bareFeature
            = access.addFeature(ids.value(QStringLiteral("bare")), QStringLiteral("e"), { { 1, 1 } });
        // Geometry can be missing in two ways: a reset pointer, as above, or a list without
        // points, as here. Neither may add to the extent.
        access.node(bareFeature).geometry = std::make_shared<const QList<QPointF>>();

        ids.insert(QStringLiteral("source"),
            access.addSourceLayer(group, QStringLiteral("S"), 1, vectorSource(5, box(10, 10, 20, 20))));
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode changed;
        changed.bounds = box(30, 25, 30, 25);
        edits->changes.insert(-1, changed);
        access.node(ids.value(QStringLiteral("source"))).edits = edits;
        ids.insert(
            QStringLiteral("sourceRow"), access.addSourceFeature(ids.value(QStringLiteral("source")), 2, { { 7, 7 } }));
        // With the geometry gone, the extent of this row can only come from the bounds set on the
        // next line.
        access.node(ids.value(QStringLiteral("sourceRow"))).geometry.reset();
        access.node(ids.value(QStringLiteral("sourceRow"))).bounds = box(7, 7, 8, 8);
        ids.insert(QStringLiteral("emptySource"),
            access.addSourceLayer(group, QStringLiteral("E"), 1, vectorSource(0, box(0, 0, 0, 0))));

        // The second argument is the fallback, so a label without a node, such as nope, is passed
        // on as an unknown id.
        const QVariantMap extent = document.nodeExtent(ids.value(target, target));
        QCOMPARE(extent.value(QStringLiteral("ok")).toBool(), error.isEmpty());
        QCOMPARE(extent.value(QStringLiteral("error")).toString(), error);
        // Rows that expect an error end here, so the contents of the four side values are not
        // pinned for them.
        if (!error.isEmpty())
            return;
        // The sides are read back as box wrote them, which is why south is compared with top() and
        // north with bottom().
        QCOMPARE(extent.value(QStringLiteral("west")).toDouble(), expected.left());
        QCOMPARE(extent.value(QStringLiteral("south")).toDouble(), expected.top());
        QCOMPARE(extent.value(QStringLiteral("east")).toDouble(), expected.right());
        QCOMPARE(extent.value(QStringLiteral("north")).toDouble(), expected.bottom());
    }
};

QTEST_GUILESS_MAIN(TestDocumentQuery)
#include "tst_documentquery.moc"
