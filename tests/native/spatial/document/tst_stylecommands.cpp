/*
 * Checks the commands that style layers and features, reorder a feature or delete it, along with
 * the read-only answers behind a style panel and a feature's menu. A feature shows its layer's
 * symbol while inheritStyle is set and its own style otherwise, and many of the checks turn on
 * that switch. Commands go through StyleFixture::run, and their effect is read from the nodes,
 * from effectiveSymbol or from styleDetails. The fixture's access object changes nodes directly
 * where a state is needed without a command. The last test goes through evaluateUiCommand, which
 * compares an intended command with what its callback submits.
 */
#include "documentfixture.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace Qt::StringLiterals;

namespace {

// Empty when the result carries no error, so a refusal test fails if the command went through.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_s).toString();
}

QVariantMap valueOf(const QVariantMap &result)
{
    return result.value(u"value"_s).toMap();
}

// Makes a symbol for the given geometry that is told apart by its fill colour, which is what
// fillOf reads back.
QVariantMap symbolOf(const QString &geometry, const QString &fill, const QString &shape = QString())
{
    QVariantMap symbol = blankSymbol(geometry, u"general"_s);
    symbol.insert(u"name"_s, u"测试"_s);
    // The nested map comes out of the QVariant as a copy, so the changed style has to be inserted
    // again or the new fill would be lost.
    QVariantMap style = symbol.value(u"style"_s).toMap();
    style.insert(u"fill"_s, fill);
    symbol.insert(u"style"_s, style);
    if (!shape.isEmpty())
        symbol.insert(u"source"_s, QVariantMap { { u"kind"_s, u"basic"_s }, { u"shape"_s, shape } });
    return symbol;
}

// Works on a symbol and on one of its layers, since both keep the fill under "style". A missing
// key gives an empty string.
QString fillOf(const QVariantMap &symbol)
{
    return symbol.value(u"style"_s).toMap().value(u"fill"_s).toString();
}

// A point layer with three features, a line layer with a line and a curve, a
// polygon layer with one area and a text feature in the point layer.
struct StyleFixture
{
    SpatialDocument document;
    // Built from document, so it has to be declared after it.
    SpatialDocumentTestAccess access { document };
    QString group;
    QString points;
    QString lines;
    QString areas;
    QStringList pointFeatures;
    QString line;
    QString curve;
    QString area;
    QString text;

    StyleFixture()
    {
        group = access.addGroup(u"A"_s);
        points = access.addLayer(group, u"点"_s, GeometryPoint);
        lines = access.addLayer(group, u"线"_s, GeometryLine);
        areas = access.addLayer(group, u"面"_s, GeometryPolygon);
        // Adds p0, p1 and p2 at x = 0, 1 and 2. They become the first three children of the point
        // layer, in this order.
        for (int i = 0; i < 3; ++i)
            pointFeatures.append(access.addFeature(points, u"p%1"_s.arg(i), { { double(i), 1.0 } }));
        line = access.addFeature(lines, u"l"_s, { { 0, 0 }, { 1, 1 } });
        // The geometry type is passed because it differs from the layer's: a curve is kept in a
        // line layer.
        curve = access.addFeature(lines, u"c"_s, { { 0, 0 }, { 1, 2 }, { 2, 0 } }, GeometryCurve);
        area = access.addFeature(areas, u"a"_s, square(5, 5));
        // Added last, so the children of the point layer are p0, p1, p2, text. The order tests
        // rely on the text feature being at the end.
        text = access.addFeature(points, u"t"_s, { { 3, 3 } }, GeometryText);
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments, -1);
    }

    // Follows the pointer from lookupNode, so the id must name an existing node. For a deleted
    // feature the tests call lookupNode themselves. The reference shows the live node and not a
    // copy.
    const SpatialNode &node(const QString &id) { return *document.lookupNode(id); }
};

} // namespace

// Each test builds its own StyleFixture, so the tests do not depend on the order they run in.
class TestStyleCommands : public QObject
{
    Q_OBJECT

private slots:
    // Follows one feature from its own hidden symbol back to its layer's, then through an undo.
    // The layer is filled #112233 and the feature #445566, so the fill tells which symbol is in
    // force.
    void inheritResetsTheFeature()
    {
        StyleFixture f;
        const QString feature = f.pointFeatures.at(0);
        QVERIFY(f.run(u"spatial.layer.style"_s,
                     { { u"layerId"_s, f.points }, { u"symbol"_s, symbolOf(u"point"_s, u"#112233"_s) } })
                    .value(u"ok"_s)
                    .toBool());
        QVERIFY(f.run(u"spatial.node.style"_s,
                     { { u"id"_s, feature }, { u"inherit"_s, false },
                         { u"symbol"_s, symbolOf(u"point"_s, u"#445566"_s) }, { u"shown"_s, false } })
                    .value(u"ok"_s)
                    .toBool());
        QCOMPARE(fillOf(f.document.effectiveSymbol(feature)), u"#445566"_s);
        // The feature was given "shown" false along with its own symbol, and while it does not
        // inherit, its own flag decides.
        QVERIFY(!f.document.effectiveSymbolVisible(feature));
        QVERIFY(
            f.run(u"spatial.node.style"_s, { { u"id"_s, feature }, { u"inherit"_s, true } }).value(u"ok"_s).toBool());
        // Going back to inheriting clears everything the feature held itself: the style is emptied
        // and the hidden flag returns to visible.
        QVERIFY(f.node(feature).style.isEmpty());
        QVERIFY(f.node(feature).inheritStyle);
        QVERIFY(f.node(feature).symbolVisible);
        QCOMPARE(fillOf(f.document.effectiveSymbol(feature)), u"#112233"_s);
        // The layer's flag decides for an inheriting feature.
        f.access.node(feature).symbolVisible = false;
        // The feature's own flag is now false, yet it is shown, because the layer's flag is still
        // true.
        QVERIFY(f.document.effectiveSymbolVisible(feature));
        f.access.node(f.points).symbolVisible = false;
        QVERIFY(!f.document.effectiveSymbolVisible(feature));
        // Undo puts the feature's own symbol back.
        QVERIFY(f.run(u"spatial.history.undo"_s, {}).value(u"ok"_s).toBool());
        // The two flags were changed through access and not by a command, so the last step to undo
        // is still the one that set inherit.
        QCOMPARE(fillOf(f.document.effectiveSymbol(feature)), u"#445566"_s);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("command");
        // A key for one of the fixture's nodes. The test turns it into an id and adds it to the
        // arguments.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("code");
        const QVariantMap point = symbolOf(u"point"_s, u"#010203"_s);
        // A layer has nothing to inherit a symbol from.
        QTest::newRow("inherit on layer") << u"spatial.node.style"_s << u"points"_s
                                          << QVariantMap { { u"inherit"_s, true } } << u"invalid_style_inheritance"_s;
        // Inheriting throws the feature's own style away, so a patch in the same call contradicts
        // it.
        QTest::newRow("inherit with patch")
            << u"spatial.node.style"_s << u"p0"_s
            << QVariantMap { { u"inherit"_s, true }, { u"style"_s, QVariantMap { { u"size"_s, 10 } } } }
            << u"invalid_style_inheritance"_s;
        // "symbol" and "symbolId" each name a complete symbol to start from, and the command does
        // not choose between them.
        QTest::newRow("symbol with symbolId")
            << u"spatial.node.style"_s << u"p0"_s
            << QVariantMap { { u"inherit"_s, false }, { u"symbol"_s, point }, { u"symbolId"_s, u"p-circle"_s } }
            << u"ambiguous_style_input"_s;
        QTest::newRow("unknown library symbol")
            << u"spatial.node.style"_s << u"p0"_s
            << QVariantMap { { u"inherit"_s, false }, { u"symbolId"_s, u"nope"_s } } << u"symbol_not_found"_s;
        // The patch lists "zeta" first, but a QVariantMap is walked in key order: beta, size,
        // zeta. So "beta" is the one reported. The valid "size" beside them is not applied either.
        QTest::newRow("two unknown patch keys")
            << u"spatial.node.style"_s << u"p0"_s
            << QVariantMap { { u"inherit"_s, false },
                   { u"style"_s, QVariantMap { { u"zeta"_s, 1 }, { u"beta"_s, 2 }, { u"size"_s, 30 } } } }
            << u"unknown_style_property:beta"_s;
        QTest::newRow("point symbol on line layer")
            << u"spatial.layer.style"_s << u"lines"_s << QVariantMap { { u"symbol"_s, point } }
            << u"incompatible_symbol_geometry"_s;
        // p0 exists, but the layer command accepts only a layer and does not pass on to the
        // feature's parent.
        QTest::newRow("layer style on feature")
            << u"spatial.layer.style"_s << u"p0"_s << QVariantMap { { u"symbol"_s, point } } << u"invalid_layer"_s;
        // The group exists as well, but the node command answers as if there were no such node.
        QTest::newRow("group") << u"spatial.node.style"_s << u"group"_s << QVariantMap { { u"inherit"_s, true } }
                               << u"node_not_found"_s;
        // The symbol would suit the point layer that holds the text. The refusal comes from the
        // feature's own geometry type.
        QTest::newRow("text node") << u"spatial.node.style"_s << u"text"_s
                                   << QVariantMap { { u"inherit"_s, false }, { u"symbol"_s, point } }
                                   << u"unsupported_style_geometry"_s;
        // The fill is a colour name, where the accepted symbols in these tests use the #rrggbb
        // form.
        QTest::newRow("broken symbol") << u"spatial.node.style"_s << u"p0"_s
                                       << QVariantMap { { u"inherit"_s, false },
                                              { u"symbol"_s, symbolOf(u"point"_s, u"red"_s) } }
                                       << u"invalid_symbol"_s;
        QTest::newRow("order on layer") << u"spatial.feature.order"_s << u"points"_s
                                        << QVariantMap { { u"direction"_s, u"up"_s } } << u"invalid_feature"_s;
        // p1 has a neighbour on either side, so the refusal is due to the word "bottom" and not to
        // a boundary.
        QTest::newRow("order direction") << u"spatial.feature.order"_s << u"p1"_s
                                         << QVariantMap { { u"direction"_s, u"bottom"_s } } << u"invalid_direction"_s;
        // A step past either end is an error, whereas "top" on the first feature succeeds and
        // changes nothing, as the order test shows.
        QTest::newRow("up on first") << u"spatial.feature.order"_s << u"p0"_s
                                     << QVariantMap { { u"direction"_s, u"up"_s } } << u"feature_order_boundary"_s;
        QTest::newRow("down on last") << u"spatial.feature.order"_s << u"text"_s
                                      << QVariantMap { { u"direction"_s, u"down"_s } } << u"feature_order_boundary"_s;
        QTest::newRow("context action") << u"spatial.feature.context"_s << u"p0"_s
                                        << QVariantMap { { u"action"_s, u"move"_s } } << u"invalid_feature_action"_s;
    }

    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, code);
        StyleFixture f;
        const QHash<QString, QString> ids { { u"points"_s, f.points }, { u"lines"_s, f.lines }, { u"group"_s, f.group },
            { u"p0"_s, f.pointFeatures.at(0) }, { u"p1"_s, f.pointFeatures.at(1) }, { u"text"_s, f.text } };
        // The layer style command takes its target as "layerId", the other commands as "id".
        arguments.insert(command == u"spatial.layer.style"_s ? u"layerId"_s : u"id"_s, ids.value(target));
        // Taken after the arguments are complete and just before the command, so that any
        // difference afterwards comes from the command.
        const QVariantMap before = f.access.stateSnapshot();
        const QVariantMap result = f.run(command, arguments);
        QCOMPARE(errorOf(result), code);
        QCOMPARE(f.access.stateSnapshot(), before);
    }

    // A patch changes single style keys and keeps the rest of the symbol it starts from. The steps
    // go through the possible starting points: the default style, a library symbol and the
    // feature's own symbol with two layers.
    void patches()
    {
        StyleFixture f;
        const QString feature = f.pointFeatures.at(0);
        // Without a symbol of its own, a patch starts from the default style.
        QVERIFY(
            f.run(u"spatial.node.style"_s,
                 { { u"id"_s, feature }, { u"inherit"_s, false }, { u"style"_s, QVariantMap { { u"size"_s, 40 } } } })
                .value(u"ok"_s)
                .toBool());
        const QVariantMap defaults = defaultGeometryStyle(u"point"_s);
        QVariantMap own = f.node(feature).style;
        QCOMPARE(own.value(u"style"_s).toMap().value(u"size"_s).toDouble(), 40.0);
        // Only "size" was patched, so the fill must still be that of the default point style.
        QCOMPARE(fillOf(own), fillOf(defaults));
        QVERIFY(!f.node(feature).inheritStyle);

        // A library symbol patched.
        QVERIFY(f.run(u"spatial.node.style"_s,
                     { { u"id"_s, feature }, { u"inherit"_s, false }, { u"symbolId"_s, u"p-square"_s },
                         { u"style"_s, QVariantMap { { u"fill"_s, u"#abcdef"_s } } } })
                    .value(u"ok"_s)
                    .toBool());
        // symbolId replaces the symbol from the step before, and the patch goes on top: the square
        // shape comes from the library, the fill from the patch.
        own = f.node(feature).style;
        QCOMPARE(fillOf(own), u"#abcdef"_s);
        QCOMPARE(own.value(u"source"_s).toMap().value(u"shape"_s).toString(), u"square"_s);

        // A symbol with layers: the top-level style and the first layer's.
        QVariantMap layered = symbolOf(u"point"_s, u"#000001"_s);
        // A symbol made from a blank one already has a layer in this list, which serves as the
        // model for the second. first() needs a list that is not empty.
        QVariantList layers = symbolLayers(layered);
        QVariantMap second = layers.first().toMap();
        // The second layer gets a fill of its own, #000002, so that a patch reaching too far would
        // be seen.
        second.insert(u"style"_s, symbolOf(u"point"_s, u"#000002"_s).value(u"style"_s));
        layers.append(second);
        setSymbolLayers(layered, layers);
        QVERIFY(
            f.run(u"spatial.node.style"_s, { { u"id"_s, feature }, { u"inherit"_s, false }, { u"symbol"_s, layered } })
                .value(u"ok"_s)
                .toBool());
        // Neither symbol nor symbolId is given, so the patch starts from the symbol stored in the
        // step before, with both its layers.
        QVERIFY(f.run(u"spatial.node.style"_s,
                     { { u"id"_s, feature }, { u"inherit"_s, false },
                         { u"style"_s, QVariantMap { { u"fill"_s, u"#0000ff"_s } } } })
                    .value(u"ok"_s)
                    .toBool());
        own = f.node(feature).style;
        QCOMPARE(fillOf(own), u"#0000ff"_s);
        layers = own.value(u"layers"_s).toList();
        QCOMPARE(layers.size(), 2);
        // The first layer has to follow the top-level style, or the two would show different
        // fills. The second layer keeps #000002.
        QCOMPARE(fillOf(layers.at(0).toMap()), u"#0000ff"_s);
        QCOMPARE(fillOf(layers.at(1).toMap()), u"#000002"_s);

        // A line symbol fits a curve.
        QVERIFY(
            f.run(u"spatial.node.style"_s,
                 { { u"id"_s, f.curve }, { u"inherit"_s, false }, { u"symbol"_s, symbolOf(u"line"_s, u"#123456"_s) } })
                .value(u"ok"_s)
                .toBool());
    }

    void featureOrder()
    {
        StyleFixture f;
        // A copy of the list from before the moves: p0, p1, p2, text. The expected orders below
        // are written as positions in it.
        const QStringList before = f.node(f.points).children;
        QVERIFY(f.run(u"spatial.feature.order"_s, { { u"id"_s, before.at(0) }, { u"direction"_s, u"top"_s } })
                    .value(u"ok"_s)
                    .toBool());
        // p0 is already first, so "top" succeeds and leaves the order alone.
        QCOMPARE(f.node(f.points).children, before);
        QVERIFY(f.run(u"spatial.feature.order"_s, { { u"id"_s, before.at(2) }, { u"direction"_s, u"top"_s } })
                    .value(u"ok"_s)
                    .toBool());
        // p2 moves to the front and the others keep their order: p2, p0, p1, text.
        QCOMPARE(f.node(f.points).children, (QStringList { before.at(2), before.at(0), before.at(1), before.at(3) }));
        QVERIFY(f.run(u"spatial.feature.order"_s, { { u"id"_s, before.at(0) }, { u"direction"_s, u"down"_s } })
                    .value(u"ok"_s)
                    .toBool());
        // p0 is now second, and one step down swaps it with p1: p2, p1, p0, text.
        QCOMPARE(f.node(f.points).children, (QStringList { before.at(2), before.at(1), before.at(0), before.at(3) }));
        QCOMPARE(f.access.historyLabels().last(), u"调整顺序"_s);
    }

    void contextDelete()
    {
        StyleFixture f;
        const QString feature = f.pointFeatures.at(1);
        // Two features are selected, but the delete action takes only the one named by its id. p0
        // has to survive and stay selected.
        f.access.selectFeatures({ f.pointFeatures.at(0), feature });
        f.access.setSelectedId(feature);
        const QVariantMap result
            = f.run(u"spatial.feature.context"_s, { { u"id"_s, feature }, { u"action"_s, u"delete"_s } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        QVERIFY(!f.document.lookupNode(feature));
        // The selection moves up to the parent layer, not on to a neighbouring feature.
        QCOMPARE(f.document.selectedId(), f.points);
        QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.pointFeatures.at(0) });
        QVERIFY(!f.node(f.points).children.contains(feature));
        QCOMPARE(f.access.historyLabels().last(), u"删除要素"_s);
        // The links between parents and children must still agree once the feature has been taken
        // out of its layer.
        QVERIFY(f.access.treeViolations().isEmpty());
        QVERIFY(f.run(u"spatial.history.undo"_s, {}).value(u"ok"_s).toBool());
        // Undo brings the feature back under the id it had before.
        QVERIFY(f.document.lookupNode(feature));
    }

    void styleDetails()
    {
        StyleFixture f;
        f.access.node(f.points).symbolVisible = false;
        QVariantMap details = f.document.styleDetails(f.pointFeatures.at(0));
        // For an inheriting feature the answer describes what is in force: "shown" is the layer's
        // flag, set to false above, and the symbol is the default style, because the layer has
        // none stored.
        QCOMPARE(details.value(u"inherit"_s), QVariant(true));
        QCOMPARE(details.value(u"shown"_s), QVariant(false));
        QCOMPARE(details.value(u"symbol"_s).toMap(), defaultGeometryStyle(u"point"_s));
        QCOMPARE(details.value(u"kind"_s).toString(), u"feature"_s);
        QCOMPARE(details.value(u"layerName"_s).toString(), u"点"_s);
        // A curve is reported as a line, in keeping with the patch test, where a line symbol fits
        // a curve.
        QCOMPARE(f.document.styleDetails(f.curve).value(u"geometry"_s).toString(), u"line"_s);
        // An empty map is the answer for whatever cannot be styled here: a group, a text feature
        // or an id that names no node.
        QVERIFY(f.document.styleDetails(f.group).isEmpty());
        QVERIFY(f.document.styleDetails(f.text).isEmpty());
        QVERIFY(f.document.styleDetails(u"nope"_s).isEmpty());
    }

    // Each row gives a flat stored style, with its values at the top level and not under "style",
    // and what the converted symbol must hold. Missing values get defaults, and numbers are kept
    // within limits.
    void legacyStyles_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("size");
        // The stored id alone gives no name, colour or measure, so all four expected values are
        // defaults.
        QTest::newRow("nothing") << QVariantMap { { u"id"_s, u"old"_s } } << u"默认样式"_s << u"#3478ed"_s << 2.0
                                 << 10.0;
        // The colour comes out in lower case. The size does not carry over as it is: 60 becomes 96
        // here, and 1 becomes 4 in the next row.
        QTest::newRow("big") << QVariantMap { { u"name"_s, u"旧"_s }, { u"color"_s, u"#FF0000"_s }, { u"size"_s, 60 } }
                             << u"旧"_s << u"#ff0000"_s << 2.0 << 96.0;
        // Width 40 is brought down to 20, while the width of 3 in the last row passes unchanged.
        QTest::newRow("tiny") << QVariantMap { { u"name"_s, u"旧"_s }, { u"size"_s, 1 }, { u"width"_s, 40 } } << u"旧"_s
                              << u"#3478ed"_s << 20.0 << 4.0;
        // A colour that cannot be read gets the same default as a missing one, and the valid width
        // beside it is still used.
        QTest::newRow("unreadable colour") << QVariantMap { { u"color"_s, u"not a colour"_s }, { u"width"_s, 3 } }
                                           << u"默认样式"_s << u"#3478ed"_s << 3.0 << 10.0;
    }

    void legacyStyles()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, name);
        QFETCH(QString, colour);
        QFETCH(double, width);
        QFETCH(double, size);
        StyleFixture f;
        // Written straight into the layer's node, because the style command would refuse or
        // normalise such a map. The area feature inherits it, so its details show the converted
        // form.
        f.access.node(f.areas).style = stored;
        const QVariantMap symbol = f.document.styleDetails(f.area).value(u"symbol"_s).toMap();
        QCOMPARE(symbol.value(u"name"_s).toString(), name);
        QCOMPARE(symbol.value(u"groupId"_s).toString(), u"custom"_s);
        QCOMPARE(symbol.value(u"geometry"_s).toString(), u"polygon"_s);
        const QVariantMap style = symbol.value(u"style"_s).toMap();
        // The old form has a single colour, which serves as both fill and stroke.
        QCOMPARE(style.value(u"fill"_s).toString(), colour);
        QCOMPARE(style.value(u"stroke"_s).toString(), colour);
        QCOMPARE(style.value(u"width"_s).toDouble(), width);
        QCOMPARE(style.value(u"size"_s).toDouble(), size);
        // No row stores a spacing, so the same default is expected in each.
        QCOMPARE(style.value(u"spacing"_s).toDouble(), 24.0);
        // The converted form always normalises, so a patch on it works.
        QVariantMap normalized;
        QString error;
        QVERIFY2(normalizeSymbol(symbol, normalized, error), qPrintable(error));
        const QVariantMap patched = f.run(u"spatial.node.style"_s,
            { { u"id"_s, f.area }, { u"inherit"_s, false }, { u"style"_s, QVariantMap { { u"opacity"_s, 50 } } } });
        QVERIFY2(patched.value(u"ok"_s).toBool(), qPrintable(errorOf(patched)));
    }

    void featureMenu()
    {
        StyleFixture f;
        const QStringList children = f.node(f.points).children;
        // p0 has no neighbour above it and three below.
        QVariantMap first = f.document.featureMenuState(children.first());
        QCOMPARE(first.value(u"canUp"_s), QVariant(false));
        QCOMPARE(first.value(u"canDown"_s), QVariant(true));
        QCOMPARE(first.value(u"canStyle"_s), QVariant(true));
        // Nothing has been put into the clipboard yet.
        QCOMPARE(first.value(u"canPaste"_s), QVariant(false));
        // With no features selected, an edit concerns only the feature the menu was opened on.
        QCOMPARE(first.value(u"editCount"_s), QVariant(1));
        // The area is its layer's only child, so it is first and last at once.
        const QVariantMap only = f.document.featureMenuState(f.area);
        QCOMPARE(only.value(u"canUp"_s), QVariant(false));
        QCOMPARE(only.value(u"canDown"_s), QVariant(false));
        // Matches the style command, which refuses a text feature.
        QCOMPARE(f.document.featureMenuState(f.text).value(u"canStyle"_s), QVariant(false));
        QVERIFY(f.document.featureMenuState(f.points).isEmpty());

        // Selects three points, a line and an area, five features in three layers.
        f.access.selectFeatures(f.pointFeatures + QStringList { f.line, f.area });
        const QVariantMap selected = f.document.featureMenuState(f.pointFeatures.at(1));
        // The menu was opened on a selected feature, so it stands for the whole selection and
        // counts 5. The curve is not selected, so its menu does not.
        QCOMPARE(selected.value(u"selectionTarget"_s), QVariant(true));
        QCOMPARE(selected.value(u"editCount"_s), QVariant(5));
        QCOMPARE(f.document.featureMenuState(f.curve).value(u"selectionTarget"_s), QVariant(false));

        // A point in the clipboard pastes into points, not into lines.
        f.access.setClipboard({ f.node(f.pointFeatures.at(0)) });
        QCOMPARE(f.document.featureMenuState(f.pointFeatures.at(2)).value(u"canPaste"_s), QVariant(true));
        QCOMPARE(f.document.featureMenuState(f.line).value(u"canPaste"_s), QVariant(false));
        // A text feature never goes into a source-backed layer.
        const QString sourceLayer = f.access.addSourceLayer(f.group, u"源"_s, GeometryPoint, vectorSource(4));
        // A feature in a layer of the same geometry type as the plain point layer, so that only
        // the source can make the two answers below differ.
        const QString row = f.access.addSourceFeature(sourceLayer, 1, { { 1, 1 } });
        f.access.setClipboard({ f.node(f.text) });
        QCOMPARE(f.document.featureMenuState(f.pointFeatures.at(2)).value(u"canPaste"_s), QVariant(true));
        QCOMPARE(f.document.featureMenuState(row).value(u"canPaste"_s), QVariant(false));
    }

    void noOpStyleIntent()
    {
        StyleFixture f;
        const QString feature = f.pointFeatures.at(0);
        // The checks pass this one number throughout, which works because the first three calls
        // leave the document unchanged.
        const quint64 revision = f.document.revision();
        // The feature already inherits, so there is nothing to do and the answer is "unchanged"
        // although the callback submits no command.
        QVariantMap answer = f.document.evaluateUiCommand(
            u"spatial.node.style"_s, { { u"id"_s, feature }, { u"inherit"_s, true } }, qlonglong(revision), [] {});
        QCOMPARE(answer.value(u"unchanged"_s), QVariant(true));
        // The layer has no stored style, and the default symbol asked for is what it already
        // shows, so this counts as unchanged too.
        answer = f.document.evaluateUiCommand(u"spatial.layer.style"_s,
            { { u"layerId"_s, f.points }, { u"symbol"_s, defaultGeometryStyle(u"point"_s) } }, qlonglong(revision),
            [] {});
        QCOMPARE(answer.value(u"unchanged"_s), QVariant(true));
        // Hiding the symbol is a real change, so a command is now expected. The empty callback
        // submits none, and that is reported as an error.
        answer = f.document.evaluateUiCommand(u"spatial.layer.style"_s,
            { { u"layerId"_s, f.points }, { u"symbol"_s, defaultGeometryStyle(u"point"_s) }, { u"shown"_s, false } },
            qlonglong(revision), [] {});
        QCOMPARE(errorOf(answer), u"ui_command_not_submitted"_s);
        // A style panel that submits the library symbol by value matches an
        // intent that named it by id.
        const QVariantMap library = f.document.symbolDetails(u"p-circle"_s);
        // The intent names the symbol by id, while the callback sends the full symbol and adds
        // "shown" as true, which the feature already has. The two are still taken as the same
        // command.
        answer = f.document.evaluateUiCommand(u"spatial.node.style"_s,
            { { u"id"_s, feature }, { u"inherit"_s, false }, { u"symbolId"_s, u"p-circle"_s } }, qlonglong(revision),
            [&] {
                f.document.executeCommand(u"spatial.node.style"_s,
                    { { u"id"_s, feature }, { u"inherit"_s, false }, { u"symbol"_s, library }, { u"shown"_s, true } },
                    -1);
            });
        QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(errorOf(answer)));
        // Confirms that the callback's command really ran and was not merely compared with the
        // intent.
        QCOMPARE(f.node(feature).style.value(u"id"_s).toString(), u"p-circle"_s);
    }
};

// This main creates a GUI application object, or a widgets one if that module is linked, unlike
// the core-only main of the structure tests.
QTEST_MAIN(TestStyleCommands)
#include "tst_stylecommands.moc"
