/*
 * Runs the document's styling commands over many features and checks what they store, what they
 * report and which error code they refuse with. Each test builds its own document with layers of
 * simple features, sets some styles directly through the test access, runs a command by name and
 * then reads the nodes back. Three targets are covered: one layer's features chosen by scope,
 * random colours for one layer, and a list of items that may span several layers. Several refusal
 * tests also take a snapshot before the command and compare it afterwards, so a refused batch must
 * leave no partial change.
 */
#include "documentfixture.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

// Gives an empty string when the result has no error entry, so a success can be compared with an
// empty expected code.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_s).toString();
}

QVariantMap valueOf(const QVariantMap &result)
{
    return result.value(u"value"_s).toMap();
}

// Builds on the blank point symbol and changes only the two colours in its nested style map. That
// map comes out of value() as a copy, so it has to be inserted again after the change.
QVariantMap pointSymbol(const QString &fill, const QString &stroke = u"#000000"_s)
{
    QVariantMap symbol = blankSymbol(u"point"_s, u"general"_s);
    symbol.insert(u"name"_s, u"点"_s);
    QVariantMap style = symbol.value(u"style"_s).toMap();
    style.insert(u"fill"_s, fill);
    style.insert(u"stroke"_s, stroke);
    symbol.insert(u"style"_s, style);
    return symbol;
}

// A node's style is a whole symbol whose colours lie one level down, under its own "style" entry.
// A feature that inherits and holds no symbol gives an empty string here.
QString styleEntry(const SpatialNode &node, const QString &key)
{
    return node.style.value(u"style"_s).toMap().value(key).toString();
}

// One instance is one fresh document with a single group. The document has to be declared before
// the access object, because members are initialised in declaration order and the access object is
// built on the document.
struct BatchFixture
{
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString group;

    BatchFixture() { group = access.addGroup(u"组"_s); }

    // A layer of `count` features whose attribute "n" runs from 1.
    QString layer(int geometryType, int count, QStringList *features = nullptr, const QString &name = u"层"_s)
    {
        const QString id = access.addLayer(group, name, geometryType);
        for (int i = 0; i < count; ++i) {
            // Shifts each feature a little along x so that they do not coincide: the point at
            // index 5 lies at x = 0.005, the line at index 5 at x = 0.05.
            const QList<QPointF> points = geometryType == GeometryPolygon ? square(i * 0.01, 0)
                : geometryType == GeometryLine ? QList<QPointF> { { i * 0.01, 0 }, { i * 0.01, 1 } }
                                               : QList<QPointF> { { i * 0.001, 0 } };
            const QString feature = access.addFeature(id, u"f%1"_s.arg(i + 1), points, geometryType);
            // The number is the index plus one, so features.at(1) has n = 2 and a condition such
            // as [n] <= 3 picks the first three features.
            access.node(feature).attributes.insert(u"n"_s, i + 1);
            if (features)
                features->append(feature);
        }
        return id;
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments, -1);
    }

    // Dereferences the lookup directly, so the id must belong to a node that exists in this
    // document.
    const SpatialNode &node(const QString &id) { return *document.lookupNode(id); }
};

} // namespace

class TestBatchStyles : public QObject
{
    Q_OBJECT

private slots:
    void scopeAllOnManyFeatures()
    {
        BatchFixture f;
        QStringList features;
        // Far above the 500 that bounds the other scopes: styling a whole layer is not held to
        // that limit, since the symbol is stored once on the layer.
        const QString layer = f.layer(GeometryPoint, 20000, &features);
        // One feature gets a style of its own, so the test can tell whether the command clears
        // such overrides and whether undo brings them back.
        f.access.node(features.at(5)).inheritStyle = false;
        f.access.node(features.at(5)).style = pointSymbol(u"#111111"_s);
        // Read after the direct edits, so that the difference measured below comes from the
        // command alone. All 20000 features must count as one revision.
        const quint64 revision = f.document.revision();
        const QVariantMap result = f.run(u"spatial.features.style"_s,
            { { u"layerId"_s, layer }, { u"scope"_s, u"all"_s }, { u"symbol"_s, pointSymbol(u"#ff8800"_s) },
                { u"expectedCount"_s, 20000 } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        QCOMPARE(valueOf(result).value(u"updated"_s).toLongLong(), 20000);
        QCOMPARE(f.document.revision(), revision + 1);
        QCOMPARE(styleEntry(f.node(layer), u"fill"_s), u"#ff8800"_s);
        // No feature may keep a symbol copy: each must inherit and have an empty style, including
        // the one that had its own colour before.
        for (const QString &id : std::as_const(features)) {
            QVERIFY(f.node(id).inheritStyle);
            QVERIFY(f.node(id).style.isEmpty());
        }
        // With its own style gone, the feature must resolve to the layer's new fill.
        QCOMPARE(f.document.effectiveSymbol(features.at(5)).value(u"style"_s).toMap().value(u"fill"_s).toString(),
            u"#ff8800"_s);
        // A single undo must restore the cleared override, not just the layer's former symbol.
        QVERIFY(f.run(u"spatial.history.undo"_s, {}).value(u"ok"_s).toBool());
        QCOMPARE(styleEntry(f.node(features.at(5)), u"fill"_s), u"#111111"_s);
    }

    void scopeAllInheritKeepsTheLayer()
    {
        BatchFixture f;
        QStringList features;
        const QString layer = f.layer(GeometryPoint, 3, &features);
        f.access.node(layer).style = pointSymbol(u"#222222"_s);
        f.access.node(features.at(0)).inheritStyle = false;
        f.access.node(features.at(0)).style = pointSymbol(u"#333333"_s);
        // With inherit, the features only drop their own styles. The layer is what they fall back
        // to, so its colour must stay, and the "shown" value of false must not hide the layer
        // either.
        const QVariantMap result = f.run(u"spatial.features.style"_s,
            { { u"layerId"_s, layer }, { u"scope"_s, u"all"_s }, { u"inherit"_s, true }, { u"shown"_s, false } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        QVERIFY(f.node(layer).symbolVisible);
        QCOMPARE(styleEntry(f.node(layer), u"fill"_s), u"#222222"_s);
        QVERIFY(f.node(features.at(0)).inheritStyle);
        QVERIFY(f.node(features.at(0)).style.isEmpty());
    }

    void emptyLayerWithZeroExpected()
    {
        BatchFixture f;
        const QString layer = f.layer(GeometryPoint, 0);
        // An expected count of zero is valid here and agrees with the empty layer, whereas the
        // random colour command refuses an expected count of zero.
        const QVariantMap result = f.run(u"spatial.features.style"_s,
            { { u"layerId"_s, layer }, { u"scope"_s, u"all"_s }, { u"symbol"_s, pointSymbol(u"#010101"_s) },
                { u"expectedCount"_s, 0 } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        QCOMPARE(valueOf(result).value(u"updated"_s).toLongLong(), 0);
    }

    void scopedRefusals_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("code");
        // A valid symbol for the point layer, so that the rows using it are refused for their
        // other arguments and not for the symbol.
        const QVariantMap symbol = pointSymbol(u"#123123"_s);
        // The ids in this table are placeholders, because real ones exist only once the test has
        // built its layers; scopedRefusals swaps them in.
        QTest::newRow("ids twice") << QVariantMap { { u"scope"_s, u"ids"_s },
            { u"ids"_s, QStringList { u"f1"_s, u"f1"_s } }, { u"symbol"_s, symbol } }
                                   << u"duplicate_or_invalid_style_target"_s;
        QTest::newRow("id not text") << QVariantMap { { u"scope"_s, u"ids"_s }, { u"ids"_s, QVariantList { 3 } },
            { u"symbol"_s, symbol } } << u"duplicate_or_invalid_style_target"_s;
        QTest::newRow("feature of another layer") << QVariantMap { { u"scope"_s, u"ids"_s },
            { u"ids"_s, QStringList { u"f1"_s, u"other"_s } }, { u"symbol"_s, symbol } }
                                                  << u"feature_not_found"_s;
        // All 501 entries become the same id, so the list breaks the rule on duplicates too. The
        // expected code shows that the size is checked first.
        QTest::newRow("501 ids") << QVariantMap { { u"scope"_s, u"ids"_s }, { u"ids"_s, QStringList(501, u"f1"_s) },
            { u"symbol"_s, symbol } }
                                 << u"style_batch_limit:1-500"_s;
        QTest::newRow("all with ids") << QVariantMap { { u"scope"_s, u"all"_s }, { u"ids"_s, QStringList { u"f1"_s } },
            { u"symbol"_s, symbol } } << u"invalid_style_scope"_s;
        QTest::newRow("ids with ignoreFieldCase") << QVariantMap { { u"scope"_s, u"ids"_s },
            { u"ids"_s, QStringList { u"f1"_s } }, { u"ignoreFieldCase"_s, true }, { u"symbol"_s, symbol } }
                                                  << u"invalid_style_scope"_s;
        QTest::newRow("unknown scope") << QVariantMap { { u"scope"_s, u"some"_s }, { u"symbol"_s, symbol } }
                                       << u"invalid_style_scope"_s;
        // The test layer has 600 features with n from 1 to 600, so this condition matches all of
        // them and passes the limit of 500.
        QTest::newRow("501 matches") << QVariantMap { { u"scope"_s, u"where"_s }, { u"expression"_s, u"[n] > 0"_s },
            { u"symbol"_s, symbol } } << u"style_batch_limit:1-500"_s;
        // The largest n is 600, so nothing matches; that is an error rather than a success with
        // zero updates.
        QTest::newRow("no match") << QVariantMap { { u"scope"_s, u"where"_s }, { u"expression"_s, u"[n] > 100000"_s },
            { u"symbol"_s, symbol } }
                                  << u"no_matching_features"_s;
        QTest::newRow("blank expression") << QVariantMap { { u"scope"_s, u"where"_s }, { u"expression"_s, u"  "_s },
            { u"symbol"_s, symbol } } << u"empty_expression"_s;
        QTest::newRow("expected 2.5") << QVariantMap { { u"scope"_s, u"all"_s }, { u"expectedCount"_s, 2.5 },
            { u"symbol"_s, symbol } } << u"invalid_argument:expectedCount"_s;
        // The condition matches n = 1, 2 and 3, which is three features against the four expected.
        QTest::newRow("expected differs") << QVariantMap { { u"scope"_s, u"where"_s },
            { u"expression"_s, u"[n] <= 3"_s }, { u"expectedCount"_s, 4 }, { u"symbol"_s, symbol } }
                                          << u"feature_count_mismatch"_s;
        // The line symbol is well formed in itself and is refused only because the layer holds
        // points.
        QVariantMap line = blankSymbol(u"line"_s, u"general"_s);
        line.insert(u"name"_s, u"线"_s);
        QTest::newRow("line symbol") << QVariantMap { { u"scope"_s, u"all"_s }, { u"symbol"_s, line } }
                                     << u"incompatible_symbol_geometry"_s;
    }

    void scopedRefusals()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, code);
        BatchFixture f;
        QStringList features;
        const QString layer = f.layer(GeometryPoint, 600, &features);
        QStringList others;
        f.layer(GeometryPoint, 1, &others);
        // Only a real string list holds placeholders. The row with the number 3 is a variant list
        // and must reach the command untouched, or it would no longer test an id that is not text.
        if (arguments.contains(u"ids"_s) && arguments.value(u"ids"_s).typeId() == QMetaType::QStringList) {
            QStringList ids = arguments.value(u"ids"_s).toStringList();
            // Only "other" points to the second layer; any other entry becomes the first feature,
            // which keeps the repeated ids repeated.
            for (QString &id : ids)
                id = id == u"other"_s ? others.first() : features.first();
            arguments.insert(u"ids"_s, ids);
        }
        arguments.insert(u"layerId"_s, layer);
        // Taken after both layers are in place, so that the comparison at the end covers the
        // refused command and nothing else.
        const QVariantMap before = f.access.stateSnapshot();
        QCOMPARE(errorOf(f.run(u"spatial.features.style"_s, arguments)), code);
        QCOMPARE(f.access.stateSnapshot(), before);
    }

    void conditionAndPatch()
    {
        BatchFixture f;
        QStringList features;
        const QString layer = f.layer(GeometryPoint, 10, &features);
        f.access.node(features.at(1)).inheritStyle = false;
        // The two matched features differ in fill and in stroke, so the test can see that a patch
        // replaces the stroke in each and leaves each its own fill.
        f.access.node(features.at(1)).style = pointSymbol(u"#aa0000"_s, u"#0000aa"_s);
        f.access.node(features.at(2)).inheritStyle = false;
        f.access.node(features.at(2)).style = pointSymbol(u"#00aa00"_s, u"#0000bb"_s);
        // The condition writes the field once as [N] and once as [n]; both must find the attribute
        // "n", as field case is ignored unless the arguments say otherwise. It matches n = 2 and
        // 3, the features at index 1 and 2.
        const QVariantMap result = f.run(u"spatial.features.style"_s,
            { { u"layerId"_s, layer }, { u"scope"_s, u"where"_s }, { u"expression"_s, u"[N] >= 2 AND [n] <= 3"_s },
                { u"style"_s, QVariantMap { { u"stroke"_s, u"#ffffff"_s } } } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        QCOMPARE(valueOf(result).value(u"updated"_s).toLongLong(), 2);
        QCOMPARE(styleEntry(f.node(features.at(1)), u"fill"_s), u"#aa0000"_s);
        QCOMPARE(styleEntry(f.node(features.at(2)), u"fill"_s), u"#00aa00"_s);
        QCOMPARE(styleEntry(f.node(features.at(1)), u"stroke"_s), u"#ffffff"_s);
        QCOMPARE(styleEntry(f.node(features.at(2)), u"stroke"_s), u"#ffffff"_s);
        // This feature has n = 1, falls outside the condition and must go on inheriting.
        QVERIFY(f.node(features.at(0)).inheritStyle);
        // The visibility of each styled feature stays as it was.
        QVERIFY(f.node(features.at(1)).symbolVisible);
    }

    void randomColours_data()
    {
        QTest::addColumn<int>("geometry");
        QTest::addColumn<QString>("shape");
        // Names the style entry expected to receive the colour. It depends on the geometry and,
        // for polygons, on the shape: with the shape "none" the colour goes to the stroke instead
        // of the fill.
        QTest::addColumn<QString>("key");
        QTest::newRow("points get fills") << GeometryPoint << QString() << u"fill"_s;
        QTest::newRow("lines get strokes") << GeometryLine << QString() << u"stroke"_s;
        QTest::newRow("hollow polygons get strokes") << GeometryPolygon << u"none"_s << u"stroke"_s;
        QTest::newRow("polygons get fills") << GeometryPolygon << QString() << u"fill"_s;
    }

    void randomColours()
    {
        QFETCH(int, geometry);
        QFETCH(QString, shape);
        QFETCH(QString, key);
        QStringList first;
        // Two separate documents get the same seed. The colours must come out equal in feature
        // order, so they may depend on the seed and the order but on nothing that differs from one
        // document to the next.
        for (int run = 0; run < 2; ++run) {
            BatchFixture f;
            QStringList features;
            const QString layer = f.layer(geometry, 500, &features);
            if (!shape.isEmpty()) {
                // The shape is set on the layer's symbol, not on the features, so the command has
                // to look at the inherited symbol to see that the polygons are hollow.
                QVariantMap symbol = defaultGeometryStyle(geometryTypeName(geometry));
                symbol.insert(u"source"_s, QVariantMap { { u"kind"_s, u"basic"_s }, { u"shape"_s, shape } });
                f.access.node(layer).style = symbol;
            }
            const QVariantMap result = f.run(u"spatial.layer.randomizeColors"_s,
                { { u"layerId"_s, layer }, { u"seed"_s, 20261213 }, { u"expectedCount"_s, 500 } });
            QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
            QCOMPARE(valueOf(result).value(u"updated"_s).toInt(), 500);
            // The result lists only the first part of a large change: 16 entries stand for 500
            // updated features.
            QCOMPARE(valueOf(result).value(u"sample"_s).toList().size(), 16);
            QStringList colours;
            for (const QString &id : std::as_const(features))
                colours.append(styleEntry(f.node(id), key));
            // A set drops repeats, so a size of 500 means that no two features share a colour,
            // even at the largest count the command accepts.
            QCOMPARE(QSet<QString>(colours.cbegin(), colours.cend()).size(), 500);
            if (run == 0)
                first = colours;
            else
                QCOMPARE(colours, first);
        }
    }

    void randomColourRefusals_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("code");
        QTest::newRow("501 features") << 501 << QVariantMap() << u"style_batch_limit:1-500"_s;
        // The lower bound of the same limit: an empty layer is refused here, unlike a whole-layer
        // style with an expected count of zero.
        QTest::newRow("empty layer") << 0 << QVariantMap() << u"style_batch_limit:1-500"_s;
        QTest::newRow("count differs") << 3 << QVariantMap { { u"expectedCount"_s, 4 } } << u"feature_count_mismatch"_s;
        // A numeric text is not converted; the seed has to be a number.
        QTest::newRow("seed as text") << 3 << QVariantMap { { u"seed"_s, u"7"_s } } << u"invalid_argument:seed"_s;
        // This is 2 to the power of 32, one more than the largest unsigned 32-bit value,
        // 4294967295.
        QTest::newRow("seed too large") << 3 << QVariantMap { { u"seed"_s, 4294967296.0 } }
                                        << u"invalid_argument:seed"_s;
        QTest::newRow("expected 0") << 3 << QVariantMap { { u"expectedCount"_s, 0 } }
                                    << u"invalid_argument:expectedCount"_s;
    }

    void randomColourRefusals()
    {
        QFETCH(int, count);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, code);
        BatchFixture f;
        // The layer exists only now, so its id is added to the row's arguments here; the count of
        // 0, 3 or 501 decides how many features it holds.
        arguments.insert(u"layerId"_s, f.layer(GeometryPoint, count));
        QCOMPARE(errorOf(f.run(u"spatial.layer.randomizeColors"_s, arguments)), code);
    }

    void batchItems()
    {
        BatchFixture f;
        QStringList points;
        QStringList lines;
        QStringList areas;
        f.layer(GeometryPoint, 15, &points, u"点"_s);
        f.layer(GeometryLine, 1, &lines, u"线"_s);
        f.layer(GeometryPolygon, 1, &areas, u"面"_s);
        // A long name with a character outside the BMP across the cut.
        f.access.node(points.at(0)).name = QString(79, u'名') + u"\U0001F600尾"_s;
        // Mixes three kinds of item in one command: a style patch for each of the 15 points, plain
        // inheritance for the line, and a patch together with hiding for the polygon.
        QVariantList items;
        for (const QString &id : std::as_const(points))
            items.append(QVariantMap { { u"id"_s, id }, { u"style"_s, QVariantMap { { u"fill"_s, u"#0a0b0c"_s } } } });
        items.append(QVariantMap { { u"id"_s, lines.first() }, { u"inherit"_s, true } });
        items.append(QVariantMap {
            { u"id"_s, areas.first() }, { u"shown"_s, false }, { u"style"_s, QVariantMap { { u"width"_s, 3 } } } });
        const QVariantMap result = f.run(u"spatial.feature.batchStyle"_s, { { u"items"_s, items } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        const QVariantMap value = valueOf(result);
        // The total is 15 points, one line and one polygon across three layers. As the sample
        // stops at 16 entries, one is left out and the truncated flag must be set.
        QCOMPARE(value.value(u"updated"_s).toInt(), 17);
        QCOMPARE(value.value(u"layerCount"_s).toInt(), 3);
        QCOMPARE(value.value(u"sampleTruncated"_s), QVariant(true));
        const QVariantList sample = value.value(u"sample"_s).toList();
        QCOMPARE(sample.size(), 16);
        // The emoji takes two UTF-16 units, the 80th and 81st of the name. A cut after 80 units
        // would keep half of it, so the pair is dropped whole and 79 characters remain.
        QCOMPARE(sample.first().toMap().value(u"name"_s).toString(), QString(79, u'名'));
        QCOMPARE(sample.first().toMap().value(u"fill"_s).toString(), u"#0a0b0c"_s);
        QVERIFY(!f.node(areas.first()).symbolVisible);
        QCOMPARE(f.node(areas.first()).style.value(u"style"_s).toMap().value(u"width"_s).toDouble(), 3.0);
        // Checks the label of the newest history entry, the text under which the batch is
        // recorded.
        QCOMPARE(f.access.historyLabels().last(), u"设置样式"_s);
    }

    // A batch giving many features one symbol checks it once per kind of
    // feature: the same symbol for a line is still refused, and features
    // given another symbol in between keep their own.
    void batchSharedSymbols()
    {
        BatchFixture f;
        QStringList points;
        QStringList lines;
        f.layer(GeometryPoint, 4, &points, u"点"_s);
        f.layer(GeometryLine, 1, &lines, u"线"_s);
        const QVariantMap red = pointSymbol(u"#ff0000"_s);
        const QVariantMap blue = pointSymbol(u"#0000ff"_s);
        const QVariantMap before = f.access.stateSnapshot();
        // The point accepts the red symbol, and the line must not profit from that earlier check.
        // The refusal covers the whole batch, so the point stays unstyled as well, which the
        // snapshot comparison shows.
        QCOMPARE(errorOf(f.run(u"spatial.feature.batchStyle"_s,
                     { { u"items"_s,
                         QVariantList { QVariantMap { { u"id"_s, points.at(0) }, { u"symbol"_s, red } },
                             QVariantMap { { u"id"_s, lines.first() }, { u"symbol"_s, red } } } } })),
            u"incompatible_symbol_geometry"_s);
        QCOMPARE(f.access.stateSnapshot(), before);

        // Red comes back after blue, so a symbol remembered from the item just before would give
        // the last point the wrong colour.
        const QList<QVariantMap> given { red, red, blue, red };
        QVariantList items;
        // The second point shares its symbol with the first but is hidden, so visibility must be
        // taken from each item and not from the shared symbol.
        for (int i = 0; i < points.size(); ++i)
            items.append(QVariantMap { { u"id"_s, points.at(i) }, { u"symbol"_s, given.at(i) }, { u"shown"_s, i != 1 } });
        const QVariantMap result = f.run(u"spatial.feature.batchStyle"_s, { { u"items"_s, items } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        for (int i = 0; i < points.size(); ++i) {
            QCOMPARE(styleEntry(f.node(points.at(i)), u"fill"_s), given.at(i).value(u"style"_s).toMap().value(u"fill"_s));
            QCOMPARE(f.node(points.at(i)).symbolVisible, i != 1);
            QVERIFY(!f.node(points.at(i)).inheritStyle);
        }
        // The same as a feature styled alone.
        const QVariantMap alone = f.run(u"spatial.node.style"_s,
            { { u"id"_s, points.at(3) }, { u"inherit"_s, false }, { u"symbol"_s, red }, { u"shown"_s, true } });
        QVERIFY2(alone.value(u"ok"_s).toBool(), qPrintable(errorOf(alone)));
        // The last point has now been styled by the single-node command and the first only by the
        // batch. Equal styles mean that both ways store the same symbol.
        QCOMPARE(f.node(points.at(3)).style, f.node(points.at(0)).style);
    }

    // The batch's symbols count together against 4 MiB, each feature's
    // once, also when every feature is given the same symbol.
    void batchBytesLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("code");
        // At about 9000 characters each, 400 symbols come to some 3.6 million bytes, below the
        // 4194304 allowed. With 500 they reach about 4.5 million and exceed it, while the number
        // of items itself is still within its limit of 500.
        QTest::newRow("400 of 9 KB") << 400 << QString();
        QTest::newRow("500 of 9 KB") << 500 << u"style_batch_bytes_limit:4194304"_s;
    }

    void batchBytesLimit()
    {
        QFETCH(int, count);
        QFETCH(QString, code);
        BatchFixture f;
        QStringList features;
        f.layer(GeometryPoint, count, &features);
        // Single quotes, so that the JSON form is as long as the text.
        QString svg = u"<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"_s;
        // Adds whole rectangles until the text reaches 9000 characters, so it overshoots by less
        // than one rectangle plus the closing tag.
        while (svg.size() < 9000)
            svg += u"<rect x='1' y='1' width='2' height='2' fill='#123456'/>"_s;
        svg += u"</svg>"_s;
        QVariantMap symbol = pointSymbol(u"#ff0000"_s);
        symbol.insert(
            u"source"_s, QVariantMap { { u"kind"_s, u"svg"_s }, { u"name"_s, u"大图"_s }, { u"svg"_s, svg } });
        // Every item gets the same symbol, so a size check that counted shared symbols once would
        // let the 500 through.
        QVariantList items;
        for (const QString &id : std::as_const(features))
            items.append(QVariantMap { { u"id"_s, id }, { u"symbol"_s, symbol } });
        const QVariantMap before = f.access.stateSnapshot();
        const QVariantMap result = f.run(u"spatial.feature.batchStyle"_s, { { u"items"_s, items } });
        QCOMPARE(errorOf(result), code);
        // An empty code marks the accepted row, which has to update every feature; the refused row
        // must leave the state as it was.
        if (code.isEmpty())
            QCOMPARE(valueOf(result).value(u"updated"_s).toInt(), count);
        else
            QCOMPARE(f.access.stateSnapshot(), before);
    }

    void batchRefusals_data()
    {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QString>("code");
        // The letters f and g stand for the first and second feature and are replaced when the
        // test runs. The error code names the faulty key with the prefix "items.".
        QTest::newRow("symbolId key") << QVariantList { QVariantMap { { u"id"_s, u"f"_s }, { u"symbolId"_s, u"x"_s } } }
                                      << u"unknown_argument:items.symbolId"_s;
        QTest::newRow("inherit as text") << QVariantList {
            QVariantMap { { u"id"_s, u"f"_s }, { u"inherit"_s, u"true"_s } }
        } << u"invalid_argument:items.inherit"_s;
        QTest::newRow("not a map") << QVariantList { 3 } << u"invalid_style_item"_s;
        // Both entries are valid alone and turn into the same feature id, so only the repetition
        // can cause the refusal.
        QTest::newRow("twice") << QVariantList { QVariantMap { { u"id"_s, u"f"_s }, { u"inherit"_s, true } },
            QVariantMap { { u"id"_s, u"f"_s }, { u"inherit"_s, true } } }
                               << u"duplicate_style_target"_s;
        QTest::newRow("unknown feature") << QVariantList { QVariantMap { { u"id"_s, u"nope"_s },
            { u"inherit"_s, true } } } << u"feature_not_found"_s;
        QTest::newRow("none") << QVariantList() << u"style_batch_limit:1-500"_s;
        // The first item could be applied and only the second has an unknown style property. The
        // snapshot comparison then shows that a late error leaves the earlier item unapplied.
        QTest::newRow("one bad of two") << QVariantList {
            QVariantMap { { u"id"_s, u"f"_s }, { u"style"_s, QVariantMap { { u"fill"_s, u"#000000"_s } } } },
            QVariantMap { { u"id"_s, u"g"_s }, { u"style"_s, QVariantMap { { u"glow"_s, 1 } } } }
        } << u"unknown_style_property:glow"_s;
    }

    void batchRefusals()
    {
        QFETCH(QVariantList, items);
        QFETCH(QString, code);
        BatchFixture f;
        QStringList features;
        f.layer(GeometryPoint, 2, &features);
        for (QVariant &item : items) {
            QVariantMap map = item.toMap();
            if (map.value(u"id"_s) == u"f"_s)
                map.insert(u"id"_s, features.at(0));
            else if (map.value(u"id"_s) == u"g"_s)
                map.insert(u"id"_s, features.at(1));
            // Converting the number 3 gives an empty map. Writing that back would turn the item
            // that is not a map into one that is, and the row would no longer test its case.
            if (item.typeId() == QMetaType::QVariantMap)
                item = map;
        }
        const QVariantMap before = f.access.stateSnapshot();
        QCOMPARE(errorOf(f.run(u"spatial.feature.batchStyle"_s, { { u"items"_s, items } })), code);
        QCOMPARE(f.access.stateSnapshot(), before);
    }
};

// Unlike the guiless variant, this starts a GUI application when the test is built with Qt Gui or
// Qt Widgets.
QTEST_MAIN(TestBatchStyles)
#include "tst_batchstyles.moc"
