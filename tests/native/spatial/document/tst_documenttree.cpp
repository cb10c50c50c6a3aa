/*
 * Checks what a SpatialDocument publishes about its tree of groups, layers and features: the
 * visible rows, search results, node maps, feature pages, check states and effective symbols. The
 * tests build a small tree through SpatialDocumentTestAccess, often write node fields directly,
 * and then compare the maps and lists the document returns. Direct writes send no signal and
 * update no neighbours, so a test that depends on either has to trigger it itself. Several tests
 * read, change and read again, to show that kept results follow the change.
 */
#include "documentfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

class TestDocumentTree : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    // Runs once before the other slots, so no document is created against the user's own settings.
    void initTestCase() { isolateSettings(settingsFolder); }

    void rowsListOnlyExpandedContent()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString collapsed = access.addLayer(group, QStringLiteral("L1"), 1);
        const QString expanded = access.addLayer(group, QStringLiteral("L2"), 1);
        access.addFeature(collapsed, QStringLiteral("a"), { { 1, 1 } });
        access.addFeature(expanded, QStringLiteral("b"), { { 1, 1 } });
        access.addFeature(expanded, QStringLiteral("c"), { { 1, 1 } });
        // Groups and layers come expanded from the fixture, so this single write separates the two
        // layers.
        access.node(collapsed).expanded = false;

        // Each entry is a name and its depth: 0 for groups, 1 for layers, 2 for features. The
        // collapsed layer keeps its own row, and only its feature "a" is left out.
        QCOMPARE(rowNames(document.rows()),
            (QStringList { QStringLiteral("G:0"), QStringLiteral("L1:1"), QStringLiteral("L2:1"), QStringLiteral("b:2"),
                QStringLiteral("c:2") }));
        // A row carries a short map of its node. Nested layers in it would repeat the content that
        // the following rows already list.
        const QVariantMap firstRow = document.rows().first().toMap().value(QStringLiteral("node")).toMap();
        QVERIFY(!firstRow.contains(QStringLiteral("layers")));
    }

    void filteredRows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        // The first group is collapsed in the test, so it shows as a single row, while the second
        // is listed in full.
        const QStringList unfiltered { QStringLiteral("城市:0"), QStringLiteral("水系:0"), QStringLiteral("河流:1"),
            QStringLiteral("Yangtze:2"), QStringLiteral("Pearl:2") };
        // A hit brings its ancestors along, even though both the group and the layer are
        // collapsed. The other feature of that layer, "Bridge", does not match and is left out.
        const QStringList road { QStringLiteral("城市:0"), QStringLiteral("交通:1"), QStringLiteral("Main Road:2") };
        QTest::newRow("no query") << QString() << unfiltered;
        // Spaces alone count as no query, so the collapsed state applies again and nothing is
        // filtered.
        QTest::newRow("blank query") << QStringLiteral("   ") << unfiltered;
        QTest::newRow("trimmed, any case") << QStringLiteral("  road ") << road;
        QTest::newRow("capitals") << QStringLiteral("ROAD") << road;
        // When a group or layer matches, everything below it is listed, although the names of the
        // children do not contain the query.
        QTest::newRow("group match brings all below")
            << QStringLiteral("水系")
            << QStringList { QStringLiteral("水系:0"), QStringLiteral("河流:1"), QStringLiteral("Yangtze:2"),
                   QStringLiteral("Pearl:2") };
        // The matching layer appears with its feature, and its sibling layer in the same group is
        // dropped.
        QTest::newRow("layer match in a collapsed group") << QStringLiteral(
            "建筑") << QStringList { QStringLiteral("城市:0"), QStringLiteral("建筑:1"), QStringLiteral("Tower:2") };
        QTest::newRow("no match") << QStringLiteral("zzz") << QStringList();
    }

    void filteredRows()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString city = access.addGroup(QStringLiteral("城市"));
        const QString traffic = access.addLayer(city, QStringLiteral("交通"), 3);
        access.addFeature(traffic, QStringLiteral("Main Road"), { { 0, 0 }, { 1, 1 } });
        access.addFeature(traffic, QStringLiteral("Bridge"), { { 0, 0 }, { 1, 1 } });
        const QString buildings = access.addLayer(city, QStringLiteral("建筑"), 1);
        access.addFeature(buildings, QStringLiteral("Tower"), { { 0, 0 } });
        // Collapsing comes after the features are added, and covers the group and one of its
        // layers. The search must look past both, whereas the unfiltered list must respect them.
        access.node(city).expanded = false;
        access.node(traffic).expanded = false;
        const QString water = access.addGroup(QStringLiteral("水系"));
        const QString rivers = access.addLayer(water, QStringLiteral("河流"), 3);
        access.addFeature(rivers, QStringLiteral("Yangtze"), { { 0, 0 }, { 1, 1 } });
        access.addFeature(rivers, QStringLiteral("Pearl"), { { 0, 0 }, { 1, 1 } });

        QCOMPARE(rowNames(document.filteredRows(query)), expected);
    }

    void searchFollowsChangesAndKeepsNamesApart()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("L"), 1);
        // The line break inside the name is deliberate: a search over names joined by line breaks
        // could confuse it with the border between two names.
        const QString first = access.addFeature(layer, QStringLiteral("Main\nRoad"), { { 1, 1 } });
        const QString second = access.addFeature(layer, QStringLiteral("Side"), { { 1, 1 } });
        const QStringList found { QStringLiteral("G:0"), QStringLiteral("L:1"), QStringLiteral("Main\nRoad:2") };

        // The query runs across the break inside one name, from the end of "Main" to the start of
        // "Road", and ignores case. This is a real hit and must be found.
        QCOMPARE(rowNames(document.filteredRows(QStringLiteral("n\nr"))), found);
        // No hit may run from one name into the next.
        QVERIFY(document.filteredRows(QStringLiteral("Road\nSide")).isEmpty());
        // Tried in the other order as well, so the result does not depend on which name is stored
        // first.
        QVERIFY(document.filteredRows(QStringLiteral("Side\nMain")).isEmpty());

        // A rename announced like a command's is seen by the next search.
        access.node(second).name = QStringLiteral("Ring road");
        // The write above goes straight to the node and tells nobody. The signal is what lets the
        // document know that the names it searched before are out of date.
        emit document.groupsChanged();
        QCOMPARE(rowNames(document.filteredRows(QStringLiteral("ROAD"))),
            (QStringList { QStringLiteral("G:0"), QStringLiteral("L:1"), QStringLiteral("Main\nRoad:2"),
                QStringLiteral("Ring road:2") }));

        // Children order decides, whatever order the names were found in.
        access.node(layer).children = { second, first };
        // No signal is sent for the new order, so it has to be read from the children at search
        // time. The first two rows, the group and the layer, are cut off because they are the same
        // as before.
        QCOMPARE(rowNames(document.filteredRows(QStringLiteral("road"))).mid(2),
            (QStringList { QStringLiteral("Ring road:2"), QStringLiteral("Main\nRoad:2") }));
    }

    // The short group maps are kept between reads (script reads the list
    // anew for each element) and follow every change of the groups: a
    // rename, a hidden group, a new one, a deleted one.
    void groupSummariesFollowCommands()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString first = access.addGroup(QStringLiteral("G1"));
        const QString second = access.addGroup(QStringLiteral("G2"));
        // Reads the list afresh on each call and reduces every group to its name, with " hidden"
        // added when it is not visible. One text comparison then covers both name and visibility.
        const auto summaries = [&] {
            QStringList entries;
            for (const QVariant &entry : document.groupSummaries()) {
                const QVariantMap group = entry.toMap();
                entries.append(group.value(QStringLiteral("name")).toString()
                    + (group.value(QStringLiteral("visible")).toBool() ? QString() : QStringLiteral(" hidden")));
            }
            return entries;
        };
        // Prints the command's own error before returning false, as the QVERIFY around the call
        // would otherwise report no more than a failed condition.
        const auto run = [&](const QString &name, const QVariantMap &arguments) {
            const QVariantMap answer = document.executeCommand(name, arguments);
            if (!answer.value(QStringLiteral("ok")).toBool())
                qWarning("%s: %s", qPrintable(name), qPrintable(answer.value(QStringLiteral("error")).toString()));
            return answer.value(QStringLiteral("ok")).toBool();
        };
        // This first read matters for the rest: it gives the document a result to keep, which the
        // commands below must then replace.
        QCOMPARE(summaries(), (QStringList { QStringLiteral("G1"), QStringLiteral("G2") }));
        QVERIFY(run(QStringLiteral("spatial.node.rename"), { { QStringLiteral("id"), second }, { QStringLiteral("name"), QStringLiteral("道路") } }));
        QCOMPARE(summaries(), (QStringList { QStringLiteral("G1"), QStringLiteral("道路") }));
        QVERIFY(run(QStringLiteral("spatial.node.setVisible"), { { QStringLiteral("id"), first }, { QStringLiteral("visible"), false } }));
        QCOMPARE(summaries(), (QStringList { QStringLiteral("G1 hidden"), QStringLiteral("道路") }));
        QVERIFY(run(QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("G3") } }));
        // The place of the new group is left open: the size and the name are checked, not the
        // order.
        QCOMPARE(summaries().size(), 3);
        QVERIFY(summaries().contains(QStringLiteral("G3")));
        QVERIFY(run(QStringLiteral("spatial.group.delete"), { { QStringLiteral("id"), first } }));
        // The group was hidden earlier, so this is the text it had in the list. The size check
        // below rules out that it is still present under a different text.
        QVERIFY(!summaries().contains(QStringLiteral("G1 hidden")));
        QCOMPARE(summaries().size(), 2);
    }

    // The KVR_NAME attribute decides whether a feature counts as named, but its value is not what
    // is shown. A missing, null or empty value gives the placeholder; otherwise the node's own
    // name appears, as in the "named" row, where the two differ.
    void displayName_data()
    {
        QTest::addColumn<QVariant>("nameValue");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QVariant() << false << QStringLiteral("空");
        QTest::newRow("null") << QVariant::fromValue(nullptr) << true << QStringLiteral("空");
        QTest::newRow("empty text") << QVariant(QString()) << true << QStringLiteral("空");
        QTest::newRow("named") << QVariant(QStringLiteral("学校")) << true << QStringLiteral("点 7");
        // Zero is a value like any other here and must not be mistaken for an empty one.
        QTest::newRow("number") << QVariant(0) << true << QStringLiteral("点 7");
    }

    void displayName()
    {
        QFETCH(QVariant, nameValue);
        QFETCH(bool, present);
        QFETCH(QString, expected);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        const QString feature = access.addFeature(layer, QStringLiteral("点 7"), { { 1, 1 } });
        // Removed first so that the "missing" row starts without the attribute, whatever the
        // fixture put there. Removing an absent key does nothing.
        access.node(feature).attributes.remove(QStringLiteral("KVR_NAME"));
        if (present)
            access.node(feature).attributes.insert(QStringLiteral("KVR_NAME"), nameValue);
        QCOMPARE(document.nodeSummary(feature).value(QStringLiteral("displayName")).toString(), expected);
    }

    void featureMapsCarrySymbolLabelsAndConstruction()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 3);
        // The feature gets no style in this test, so the symbol id found in its summary comes from
        // the layer.
        access.node(layer).style = { { QStringLiteral("id"), QStringLiteral("l-road") } };
        // One field has a label and the other an empty one. The feature has values for both, but
        // only the first may appear among the attribute labels.
        access.node(layer).fields
            = { { QStringLiteral("code"), QVariantMap { { QStringLiteral("label"), QStringLiteral("编码") } } },
                  { QStringLiteral("note"), QVariantMap { { QStringLiteral("label"), QString() } } } };
        const QString feature = access.addFeature(layer, QStringLiteral("f"), { { 0, 0 }, { 1, 1 } });
        SpatialNode &node = access.node(feature);
        node.attributes.insert(QStringLiteral("code"), 1);
        node.attributes.insert(QStringLiteral("note"), 2);
        // The parts of this map go to different places in the details: "tool" becomes drawingTool,
        // "degree" stays in curveOptions, and "controls" appears in neither of them.
        node.construction = { { QStringLiteral("tool"), QStringLiteral("bezier") },
            { QStringLiteral("controls"), QVariantList { 1 } }, { QStringLiteral("degree"), 3 } };

        const QVariantMap summary = document.nodeSummary(feature);
        QCOMPARE(summary.value(QStringLiteral("kind")).toString(), QStringLiteral("feature"));
        QCOMPARE(summary.value(QStringLiteral("geometryType")).toString(), QStringLiteral("line"));
        QCOMPARE(summary.value(QStringLiteral("symbol")).toMap().value(QStringLiteral("id")).toString(),
            QStringLiteral("l-road"));
        QCOMPARE(summary.value(QStringLiteral("attributeLabels")).toMap(),
            (QVariantMap { { QStringLiteral("code"), QStringLiteral("编码") } }));
        QCOMPARE(summary.value(QStringLiteral("vertexCount")).toLongLong(), 2);
        // The summary gives the number of vertices without the coordinates; those are left to
        // featureDetails, checked further down.
        QVERIFY(!summary.contains(QStringLiteral("coordinates")));
        // For a feature in an ordinary layer the key may be absent or false, and both are
        // accepted.
        QVERIFY(
            !summary.contains(QStringLiteral("fileSource")) || !summary.value(QStringLiteral("fileSource")).toBool());

        const QVariantMap details = document.featureDetails(feature).toMap();
        QCOMPARE(details.value(QStringLiteral("layerId")).toString(), layer);
        QCOMPARE(details.value(QStringLiteral("coordinates")).toList().size(), 2);
        QCOMPARE(details.value(QStringLiteral("drawingTool")).toString(), QStringLiteral("bezier"));
        QCOMPARE(
            details.value(QStringLiteral("curveOptions")).toMap(), (QVariantMap { { QStringLiteral("degree"), 3 } }));
        // The token has 64 characters. How it reacts to changes is covered by
        // geometryEditStateTracksGeometryOnly.
        QCOMPARE(details.value(QStringLiteral("geometryEditState")).toString().size(), 64);

        const QVariantMap found = document.findNode(feature).toMap();
        // The layer comes with its features, while the group in the same answer leaves out its
        // layers.
        QCOMPARE(found.value(QStringLiteral("layer")).toMap().value(QStringLiteral("features")).toList().size(), 1);
        QVERIFY(!found.value(QStringLiteral("group")).toMap().contains(QStringLiteral("layers")));

        // Compares the type because an invalid QVariant also counts as null. Holding a nullptr
        // makes script see null instead of undefined.
        QCOMPARE(document.findNode(QStringLiteral("nope")).metaType(), QMetaType::fromType<std::nullptr_t>());
        // The id of a layer is valid but is not a feature, and it gets the same answer as an id
        // that does not exist.
        QCOMPARE(document.featureDetails(layer).metaType(), QMetaType::fromType<std::nullptr_t>());
        QVERIFY(document.nodeSummary(QStringLiteral("nope")).isEmpty());
        QVERIFY(document.nodeSummary(layer).value(QStringLiteral("symbol")).isValid());
    }

    // The type numbers here are 1 for point, 2 for text, 3 for line, 4 for curve and 5 for
    // polygon. An empty expected name means that there is no symbol at all.
    void effectiveSymbols_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<int>("featureType");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("point default") << 1 << 1 << QStringLiteral("默认点样式");
        // A curve has no default of its own and takes that of lines, so type 4 in a layer of type
        // 3 gives the line style.
        QTest::newRow("curve draws like a line") << 3 << 4 << QStringLiteral("默认线样式");
        QTest::newRow("polygon default") << 5 << 5 << QStringLiteral("默认面样式");
        QTest::newRow("text has none") << 1 << 2 << QString();
    }

    void effectiveSymbols()
    {
        QFETCH(int, layerType);
        QFETCH(int, featureType);
        QFETCH(QString, expectedName);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("L"), layerType);
        // Three vertices are enough for a polygon, so the same geometry can serve every row.
        const QString feature
            = access.addFeature(layer, QStringLiteral("f"), { { 1, 1 }, { 2, 2 }, { 3, 1 } }, featureType);

        const QVariant symbol = document.nodeSummary(feature).value(QStringLiteral("symbol"));
        // Null and valid together mean that the key is present and holds an explicit null. A key
        // missing from the map would give an invalid value and fail here.
        if (expectedName.isEmpty())
            QVERIFY(symbol.isNull() && symbol.isValid());
        else
            QCOMPARE(symbol.toMap().value(QStringLiteral("name")).toString(), expectedName);
        // The three calls take a group and an unknown id, neither of which has a symbol to
        // resolve, and expect an empty or false answer rather than a default.
        QVERIFY(document.effectiveSymbol(group).isEmpty());
        QVERIFY(document.effectiveSymbol(QStringLiteral("nope")).isEmpty());
        QVERIFY(!document.effectiveSymbolVisible(QStringLiteral("nope")));
        // A layer without a symbol of its own publishes null, not the default.
        QVERIFY(document.nodeSummary(layer).value(QStringLiteral("symbol")).isNull());
    }

    void sourceLayerCountsAndParts()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer
            = access.addSourceLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("S"), 3, vectorSource(1000));
        // Negative keys stand for added features and positive ones for changed source rows. The
        // change to row 5 therefore leaves the count alone.
        auto edits = std::make_shared<SourceEdits>();
        edits->changes.insert(-1, SpatialNode());
        edits->changes.insert(-2, SpatialNode());
        edits->changes.insert(5, SpatialNode());
        edits->removed = { 7, 8, 9 };
        edits->generation = 2;
        access.node(layer).edits = edits;

        const QVariantMap map = document.nodeSummary(layer);
        // Works out as 1000 source rows, plus 2 added, minus 3 removed.
        QCOMPARE(map.value(QStringLiteral("featureCount")).toLongLong(), 999);
        QVERIFY(map.value(QStringLiteral("fileSource")).toBool());
        QVERIFY(!map.value(QStringLiteral("rasterSource")).toBool());
        QVERIFY(map.value(QStringLiteral("sourceDirty")).toBool());
        QCOMPARE(map.value(QStringLiteral("sourcePath")).toString(), QStringLiteral("/data/roads.shp"));

        const QString feature = access.addSourceFeature(layer, 12, { { 0, 0 }, { 1, 1 } });
        // Two separate lines make up one feature. Its summary reports part 0 out of 2.
        auto parts = std::make_shared<SourceGeometry>();
        parts->parts = { { { 0, 0 }, { 1, 1 } }, { { 2, 2 }, { 3, 3 } } };
        access.node(feature).sourceGeometry = parts;
        const QVariantMap featureMap = document.nodeSummary(feature);
        QCOMPARE(featureMap.value(QStringLiteral("sourcePart")).toInt(), 0);
        QCOMPARE(featureMap.value(QStringLiteral("sourcePartCount")).toLongLong(), 2);
        // Source rows are numbered from 1, so row 12 lies 11 after the layer's first id. Holding a
        // row in memory thus does not change its place in the creation order.
        QCOMPARE(access.node(feature).creationId, access.node(layer).sourceFirstId + 11);

        // The visible count takes the source's count, not the features held.
        QCOMPARE(document.visibleFeatureCount(), 999);
        access.node(layer).visible = false;
        // Hiding the layer drops its whole source count, not just the one feature that was loaded.
        QCOMPARE(document.visibleFeatureCount(), 0);
    }

    void rasterLayerMap()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        auto source = std::make_shared<SpatialSource>();
        // A filled raster map is what separates this source from the vector one above. The bands
        // are left out on purpose, to see how a value that is not known gets published.
        source->raster = { { QStringLiteral("width"), 640 }, { QStringLiteral("height"), 480 } };
        source->bytes = 1234;
        const QString layer
            = access.addSourceLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("R"), 0, source);
        const QVariantMap map = document.nodeSummary(layer);
        // The two source flags exclude each other: a raster layer does not report itself as a file
        // source, and the vector layer above does the opposite.
        QVERIFY(map.value(QStringLiteral("rasterSource")).toBool());
        QVERIFY(!map.value(QStringLiteral("fileSource")).toBool());
        QCOMPARE(map.value(QStringLiteral("geometryType")).toString(), QStringLiteral("raster"));
        QCOMPARE(map.value(QStringLiteral("rasterWidth")).toInt(), 640);
        // The key is there although its value is invalid. Checking the value alone could not tell
        // this from a key that was left out.
        QVERIFY(map.contains(QStringLiteral("rasterBands")) && !map.value(QStringLiteral("rasterBands")).isValid());
        QCOMPARE(map.value(QStringLiteral("rasterBytes")).toLongLong(), 1234);
    }

    void queryFeatures_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("nextOffset");
        QTest::addColumn<QString>("error");
        // The layer holds 250 features, so a page from 200 has 50 left of the 100 asked for. A
        // next offset of -1 says that there is no further page.
        QTest::newRow("last page") << 200 << 100 << 50 << qint64(-1) << QString();
        QTest::newRow("first page") << 0 << 100 << 100 << qint64(100) << QString();
        // 150 plus 100 lands exactly on 250. The answer must be -1 and not 250, or a caller would
        // fetch one more, empty page.
        QTest::newRow("exact end") << 150 << 100 << 100 << qint64(-1) << QString();
        // An offset beyond the end is a valid question with an empty answer, unlike the negative
        // offset below.
        QTest::newRow("past the end") << 400 << 10 << 0 << qint64(-1) << QString();
        // 1000 is the largest limit accepted; 1001 is refused rather than cut down. In the error
        // rows the item count and next offset are not compared, since the test returns before
        // reaching them.
        QTest::newRow("largest page") << 0 << 1000 << 250 << qint64(-1) << QString();
        QTest::newRow("limit 0") << 0 << 0 << 0 << qint64(0) << QStringLiteral("invalid_query");
        QTest::newRow("limit 1001") << 0 << 1001 << 0 << qint64(0) << QStringLiteral("invalid_query");
        QTest::newRow("negative offset") << -1 << 10 << 0 << qint64(0) << QStringLiteral("invalid_query");
    }

    void queryFeatures()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, items);
        QFETCH(qint64, nextOffset);
        QFETCH(QString, error);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("L"), 1);
        for (int i = 0; i < 250; ++i)
            access.addFeature(layer, QString::number(i), { { 1, 1 } });
        // Set after the features are added, so that the page has to report this number whatever
        // the additions did to the revision.
        access.setRevision(7);

        const QVariantMap page = document.queryFeatures(layer, offset, limit);
        QCOMPARE(page.value(QStringLiteral("ok")).toBool(), error.isEmpty());
        QCOMPARE(page.value(QStringLiteral("error")).toString(), error);
        if (!error.isEmpty())
            return;
        const QVariantList list = page.value(QStringLiteral("items")).toList();
        QCOMPARE(list.size(), items);
        // Features are named after their index, so the first name on a page shows directly whether
        // the offset was applied. An empty page has no first item to look at.
        if (items > 0)
            QCOMPARE(list.first().toMap().value(QStringLiteral("name")).toString(), QString::number(offset));
        QCOMPARE(page.value(QStringLiteral("total")).toLongLong(), 250);
        QCOMPARE(page.value(QStringLiteral("nextOffset")).toLongLong(), nextOffset);
        QCOMPARE(page.value(QStringLiteral("revision")).toULongLong(), 7u);
        // Pages exist for layers only. The group is asked with the default offset and limit, so
        // the id is the reason for the refusal.
        QCOMPARE(
            document.queryFeatures(group).value(QStringLiteral("error")).toString(), QStringLiteral("invalid_query"));
    }

    void checkStatesFollowChildren()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString layer = access.addLayer(group, QStringLiteral("L"), 1);
        const QString a = access.addFeature(layer, QStringLiteral("a"), { { 1, 1 } });
        const QString b = access.addFeature(layer, QStringLiteral("b"), { { 1, 1 } });
        const QString c = access.addFeature(layer, QStringLiteral("c"), { { 1, 1 } });
        // The starting point: with three visible features the state is checked all the way up to
        // the group.
        QCOMPARE(access.node(group).checkState, SpatialNode::Checked);

        // Two of three are hidden, so both levels above become partially checked. The layer's own
        // flag stays on as long as one feature is checked.
        access.setVisible(b, false);
        access.setVisible(c, false);
        QCOMPARE(access.node(layer).checkState, SpatialNode::PartiallyChecked);
        QCOMPARE(access.node(group).checkState, SpatialNode::PartiallyChecked);
        QVERIFY(access.node(layer).visible);

        // Hiding the only checked feature unchecks and hides the layer, and
        // the group above follows.
        access.setVisible(a, false);
        QCOMPARE(access.node(layer).checkState, SpatialNode::Unchecked);
        QVERIFY(!access.node(layer).visible);
        QCOMPARE(access.node(group).checkState, SpatialNode::Unchecked);
        QVERIFY(!access.node(group).visible);

        // Showing one feature turns its hidden ancestors visible again, as it could not be seen
        // otherwise. The other two features stay off, so the layer is partially checked and not
        // checked.
        access.setVisible(c, true);
        QCOMPARE(access.node(layer).checkState, SpatialNode::PartiallyChecked);
        QVERIFY(access.node(group).visible);

        // An empty layer follows its own flag.
        const QString empty = access.addLayer(group, QStringLiteral("E"), 1);
        access.setVisible(empty, false);
        QCOMPARE(access.node(empty).checkState, SpatialNode::Unchecked);
    }

    void visibleFeaturesFollowEffectiveVisibility()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("G"));
        const QString shown = access.addLayer(group, QStringLiteral("L1"), 1);
        const QString hidden = access.addLayer(group, QStringLiteral("L2"), 1);
        access.addFeature(shown, QStringLiteral("a"), { { 1, 1 } });
        const QString off = access.addFeature(shown, QStringLiteral("b"), { { 1, 1 } });
        access.addFeature(hidden, QStringLiteral("c"), { { 1, 1 } });
        // Feature "b" is off by its own flag and "c" by that of its layer, which leaves "a". The
        // flags are written directly, so the result cannot come from updated check states.
        access.node(off).visible = false;
        access.node(hidden).visible = false;

        const QVariantList features = document.visibleFeatures();
        QCOMPARE(features.size(), 1);
        QCOMPARE(features.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("a"));
        QVERIFY(features.first().toMap().contains(QStringLiteral("coordinates")));
        QCOMPARE(document.visibleFeatureCount(), 1);

        // The flags of the layer and of "a" are still on. Visibility therefore has to be worked
        // out through all the ancestors and not read from the feature alone.
        access.node(group).visible = false;
        QCOMPARE(document.visibleFeatureCount(), 0);
        QVERIFY(document.visibleFeatures().isEmpty());
    }

    void attributeFieldsKeepLayerThenFeatureOrder()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 1);
        // The map sorts its keys, so the layer contributes a and then b, whatever order they are
        // written in here.
        access.node(layer).attributes = { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), 2 } };
        const QString f1 = access.addFeature(layer, QStringLiteral("1"), { { 1, 1 } });
        const QString f2 = access.addFeature(layer, QStringLiteral("2"), { { 1, 1 } });
        access.node(f1).attributes = { { QStringLiteral("z"), 1 }, { QStringLiteral("a"), 1 } };
        access.node(f2).attributes = { { QStringLiteral("c"), 1 }, { QStringLiteral("z"), 1 } };

        // Without a selection there is no active layer to take fields from.
        QVERIFY(document.attributeFields().isEmpty());
        // Selecting a feature is enough to make its layer and group the active ones.
        access.setSelectedId(f2);
        // Starts with a and b from the layer; the first feature adds z, as its a is known already,
        // and the second adds c, as its z is known. Sorting the final list would wrongly put c
        // before z.
        QCOMPARE(document.attributeFields(),
            (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("c") }));
        // Returns the features of the whole layer, although only one of them is selected.
        QCOMPARE(document.attributeFeatures().size(), 2);
        QCOMPARE(document.activeLayer().toMap().value(QStringLiteral("id")).toString(), layer);
        QVERIFY(document.activeGroup().toMap().contains(QStringLiteral("id")));
        QCOMPARE(document.selection().toMap().value(QStringLiteral("node")).toMap().value(QStringLiteral("id")),
            QVariant(f2));
    }

    void nothingSelectedReadsAsNull()
    {
        SpatialDocument document;
        // An invalid QVariant would pass isNull as well, so isValid is needed to show that the
        // value is an explicit null.
        QVERIFY(document.activeLayer().isNull() && document.activeLayer().isValid());
        QVERIFY(document.activeGroup().isNull());
        QVERIFY(document.selection().isNull());
        // Lists answer with an empty list instead of null, so a caller can loop over the result
        // without a check.
        QVERIFY(document.attributeFeatures().isEmpty());
    }

    void geometryEditStateTracksGeometryOnly()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("G")), QStringLiteral("L"), 3);
        const QString feature = access.addFeature(layer, QStringLiteral("f"), { { 0, 0 }, { 1, 1 } });
        SpatialNode &node = access.node(feature);
        const QString token = document.geometryEditState(node);
        QCOMPARE(token.size(), 64);
        // The token consists of 64 lowercase hexadecimal digits, and the anchors rule out anything
        // before or after them.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());

        node.name = QStringLiteral("renamed");
        node.attributes.insert(QStringLiteral("x"), 1);
        // Renaming and editing attributes leave the token alone, so such changes do not look like
        // an edit of the shape.
        QCOMPARE(document.geometryEditState(node), token);

        // The point list is shared and constant, so a move replaces the whole list. A shift of one
        // millionth in a single coordinate is enough to change the token.
        node.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 0, 0 }, { 1, 1.000001 } });
        const QString moved = document.geometryEditState(node);
        QVERIFY(moved != token);

        node.construction.insert(QStringLiteral("degree"), 2);
        // Compared with the token after the move, not with the first one, so that the change can
        // only come from the construction data.
        QVERIFY(document.geometryEditState(node) != moved);

        // A node without geometry has nothing to track and gives an empty string rather than the
        // token of an empty shape.
        SpatialNode withoutGeometry;
        QCOMPARE(document.geometryEditState(withoutGeometry), QString());
    }
};

// Runs without a display, as the tests read maps and lists and draw nothing.
QTEST_GUILESS_MAIN(TestDocumentTree)
#include "tst_documenttree.moc"
