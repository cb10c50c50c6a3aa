// The style dialog's input plan on a real document: each row asks for a style
// of the cities layer or of a polygon layer, checks the plan's steps (or the
// exact failure map), then replays the plan on a second editor the way the
// UI-intent player would and checks that the commit reaches the request.

#include "editorfixture.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Refusals are compared with this whole map, so a refused plan may carry neither another error
// code nor steps next to it.
QVariantMap failure()
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("ui_style_not_editable") } };
}

// The starting symbol and both sides of the last comparison in plans() pass through this, so that
// a difference in how a symbol is written down does not count as a difference in style.
QVariantMap normal(const QVariantMap &symbol)
{
    QVariantMap out;
    QString error;
    normalizeSymbol(symbol, out, error);
    return out;
}

QVariantMap withStyle(QVariantMap symbol, const QString &key, const QVariant &value)
{
    // toMap() returns a copy, so the changed style has to be put back into the symbol. The
    // caller's own symbol stays as it was, since it is passed by value.
    QVariantMap style = symbol.value(QStringLiteral("style")).toMap();
    style.insert(key, value);
    symbol.insert(QStringLiteral("style"), style);
    return symbol;
}

// The source is replaced as a whole and not merged, so no key of the former shape is left next to
// the new one.
QVariantMap withSource(QVariantMap symbol, const QVariantMap &source)
{
    symbol.insert(QStringLiteral("source"), source);
    return symbol;
}

QVariantMap basic(const QString &shape)
{
    return { { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), shape } };
}

// What the player does with a plan on the dialog's editor.
bool replay(SpatialSymbolEditor &editor, const QVariantMap &plan)
{
    // An inherit plan ends here: it has no steps, and its missing "shown" must not reach the
    // setValue call at the end, where it would be an invalid value.
    if (plan.value(QStringLiteral("inherit")).toBool()) {
        if (!editor.inherited())
            editor.inheritLayer();
        return editor.applyTarget();
    }
    // The base comes first, since the later steps change single values on top of it. It is either
    // the library symbol or, for a target that still follows its layer, a style of its own from
    // resetStyle().
    if (plan.contains(QStringLiteral("symbolId"))) {
        if (!editor.chooseSymbol(plan.value(QStringLiteral("symbolId")).toString()))
            return false;
    } else if (editor.inherited()) {
        editor.resetStyle();
    }
    // The plan holds a place in the list of shapes, as a click would, and the editor's own options
    // turn it into an id. The row for the diamond expects 3.
    if (plan.contains(QStringLiteral("shapeIndex"))) {
        const int index = plan.value(QStringLiteral("shapeIndex")).toInt();
        editor.setValue(
            QStringLiteral("shape"), editor.shapeOptions().value(index).toMap().value(QStringLiteral("id")));
    }
    // The order matters, since a choose step carries an index into this list: the value 2 of the
    // dotted outline row becomes "dot".
    const QStringList outlines { QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot") };
    for (const QVariant &stepValue : plan.value(QStringLiteral("values")).toList()) {
        const QVariantMap step = stepValue.toMap();
        const QString target = step.value(QStringLiteral("target")).toString();
        if (step.value(QStringLiteral("kind")).toString() == u"choose") {
            if (target != u"styleOutline")
                return false;
            editor.setValue(
                QStringLiteral("outlineStyle"), outlines.value(step.value(QStringLiteral("value")).toInt()));
        } else {
            // The style key is the part of the target after the dash, so "styleNumber-size" sets
            // "size" and "styleColor-fill" sets "fill".
            editor.setValue(target.section(QLatin1Char('-'), 1), step.value(QStringLiteral("value")));
        }
    }
    editor.setValue(QStringLiteral("shown"), plan.value(QStringLiteral("shown")));
    return editor.applyTarget();
}

} // namespace

// plans() runs once for each row of plans_data() with a new document, while staleAndLayerGuards()
// leads one editor through the states in which it may or may not plan.
class TestStyleInputPlan : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

private slots:
    void initTestCase() { environment.isolate(); }
    void plans_data();
    void plans();
    void staleAndLayerGuards();
};

// The "change" column is a tag that plans() turns into a request. The values are the exact steps
// in their order, and a shapeIndex of -1 stands for a plan without that key. Refused rows need
// neither, as the failure map is all they are compared with.
void TestStyleInputPlan::plans_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("shapeIndex");
    QTest::addColumn<bool>("refused");

    const QVariantList none;
    QTest::newRow("equal to the draft") << "point"
                                        << "same" << none << -1 << false;
    QTest::newRow("polygon fill only") << "polygon"
                                       << "fill"
                                       << QVariantList { QVariantMap {
                                              { QStringLiteral("kind"), QStringLiteral("fill") },
                                              { QStringLiteral("target"), QStringLiteral("styleColor-fill") },
                                              { QStringLiteral("value"), QStringLiteral("#22aa44") } } }
                                       << -1 << false;
    QTest::newRow("polygon outline dotted")
        << "polygon"
        << "outline"
        << QVariantList { QVariantMap { { QStringLiteral("kind"), QStringLiteral("choose") },
               { QStringLiteral("target"), QStringLiteral("styleOutline") }, { QStringLiteral("value"), 2 } } }
        << -1 << false;
    // Two changed numbers give two steps, and the list comparison fixes their order: size before
    // width.
    QTest::newRow("point size and width")
        << "point"
        << "numbers"
        << QVariantList { QVariantMap { { QStringLiteral("kind"), QStringLiteral("fill") },
                              { QStringLiteral("target"), QStringLiteral("styleNumber-size") },
                              { QStringLiteral("value"), 30.0 } },
               QVariantMap { { QStringLiteral("kind"), QStringLiteral("fill") },
                   { QStringLiteral("target"), QStringLiteral("styleNumber-width") },
                   { QStringLiteral("value"), 3.5 } } }
        << -1 << false;
    QTest::newRow("point spacing has no control") << "point"
                                                  << "spacing" << none << -1 << true;
    QTest::newRow("point shape circle to diamond") << "point"
                                                   << "diamond" << none << 3 << false;
    // Visibility is not one of the value steps. A hidden point therefore expects an empty list,
    // and the change shows only in the plan's "shown".
    QTest::newRow("point hidden") << "point"
                                  << "hidden" << none << -1 << false;
    QTest::newRow("SVG marker differs") << "point"
                                        << "marker" << none << -1 << true;
    QTest::newRow("symbol id not the symbol's") << "point"
                                                << "wrongId" << none << -1 << true;
    QTest::newRow("library symbol unchanged") << "point"
                                              << "library" << none << -1 << false;
    QTest::newRow("library symbol, structure without library") << "point"
                                                               << "twoLayers" << none << -1 << true;
    QTest::newRow("inherit") << "point"
                             << "inherit" << none << -1 << false;
    QTest::newRow("invalid symbol") << "point"
                                    << "invalid" << none << -1 << true;
}

void TestStyleInputPlan::plans()
{
    QFETCH(QString, geometry);
    QFETCH(QString, change);
    QFETCH(QVariantList, values);
    QFETCH(int, shapeIndex);
    QFETCH(bool, refused);

    SpatialDocument document;
    QString targetId;
    // The two kinds of target differ: for points it is the fifth of the imported cities, a single
    // feature, and for polygons the layer itself.
    if (geometry == u"point") {
        const QString cities = importCities(document, 20);
        targetId = featureIds(document, cities).value(4);
    } else {
        targetId = createLayer(document, QStringLiteral("polygon"), QStringLiteral("地块"));
    }
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(targetId));
    if (geometry == u"point" && editor.inherited()) {
        // Give the city a basic circle of its own first.
        editor.setValue(QStringLiteral("shape"), QStringLiteral("circle"));
        QVERIFY(editor.applyTarget());
    }
    // Both are read after the circle was applied, so the checks below compare with the state right
    // before planning.
    const QVariantMap entry = editor.entry();
    const qint64 revision = editor.baseRevision();

    // The tags "same" and "hidden" leave this symbol alone, so their requests ask for the style
    // the target already has.
    QVariantMap symbol = normal(entry);
    QVariantMap prepared;
    bool shown = true;
    if (change == u"fill")
        symbol = withStyle(symbol, QStringLiteral("fill"), QStringLiteral("#22aa44"));
    else if (change == u"outline")
        symbol = withStyle(symbol, QStringLiteral("outlineStyle"), QStringLiteral("dot"));
    else if (change == u"numbers")
        symbol = withStyle(withStyle(symbol, QStringLiteral("size"), 30), QStringLiteral("width"), 3.5);
    else if (change == u"spacing")
        symbol = withStyle(symbol, QStringLiteral("spacing"), 40);
    else if (change == u"diamond")
        symbol = withSource(symbol, basic(QStringLiteral("diamond")));
    else if (change == u"hidden")
        shown = false;
    else if (change == u"marker")
        symbol
            = withSource(symbol, builtinMarker(QStringLiteral("droplet-red")).value(QStringLiteral("source")).toMap());
    else if (change == u"wrongId")
        prepared.insert(QStringLiteral("symbolId"), QStringLiteral("p-circle"));
    else if (change == u"library") {
        // Here the id and the symbol belong together. The "wrongId" case above sends an id with
        // the city's own symbol instead, and that mismatch is refused.
        symbol = document.symbolDetails(QStringLiteral("p-pin-red"));
        QVERIFY(!symbol.isEmpty());
        prepared.insert(QStringLiteral("symbolId"), QStringLiteral("p-pin-red"));
    } else if (change == u"twoLayers") {
        // The first layer is doubled, so the symbol now has a second layer, which value steps on
        // one layer cannot create, and no library id that could bring it.
        QVariantList layers = symbolLayers(symbol);
        layers.append(layers.first());
        setSymbolLayers(symbol, layers);
    } else if (change == u"inherit") {
        prepared.insert(QStringLiteral("inherit"), true);
    } else if (change == u"invalid") {
        // The colour is given by name here, while the accepted fill row uses the form #22aa44.
        symbol = withStyle(symbol, QStringLiteral("fill"), QStringLiteral("red"));
    }
    // An inherit request carries the symbol and "shown" as well. The expected plan has neither, so
    // they must be ignored there.
    prepared.insert(QStringLiteral("symbol"), symbol);
    prepared.insert(QStringLiteral("shown"), shown);

    const QVariantMap plan = editor.styleInputPlan(prepared);
    // Planning changes nothing.
    QCOMPARE(editor.entry(), entry);
    QCOMPARE(editor.baseRevision(), revision);
    QVERIFY(!editor.dirty());
    // A refused row ends here, as there is no plan to replay.
    if (refused) {
        QCOMPARE(plan, failure());
        return;
    }
    if (change == u"inherit") {
        // The whole map is compared, so an inherit plan may hold nothing besides these two keys.
        QCOMPARE(plan, QVariantMap({ { QStringLiteral("ok"), true }, { QStringLiteral("inherit"), true } }));
    } else {
        QCOMPARE(plan.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(plan.value(QStringLiteral("inherit")).toBool(), false);
        QCOMPARE(plan.value(QStringLiteral("shown")).toBool(), shown);
        if (change == u"library") {
            QCOMPARE(plan.value(QStringLiteral("symbolId")).toString(), QStringLiteral("p-pin-red"));
            QCOMPARE(
                plan.value(QStringLiteral("symbolName")).toString(), symbol.value(QStringLiteral("name")).toString());
        } else {
            QVERIFY(!plan.contains(QStringLiteral("symbolId")));
            QCOMPARE(plan.value(QStringLiteral("values")).toList(), values);
        }
        // A missing shapeIndex is read as -1, the same number that the data rows use for it.
        QCOMPARE(plan.value(QStringLiteral("shapeIndex"), -1).toInt(), shapeIndex);
    }

    // The player's replay on the dialog's own editor reaches the request.
    SpatialSymbolEditor dialog;
    // The first editor only planned and never applied the request, so the document still has the
    // state the plan was made for, and this editor starts from it.
    dialog.setDocument(&document);
    QVERIFY(dialog.beginTarget(targetId));
    QVERIFY2(replay(dialog, plan), qPrintable(dialog.feedback()));
    // The result is read from the document and not from the dialog, so a replay that changed only
    // the draft would fail.
    const QVariantMap details = document.styleDetails(targetId);
    if (change == u"inherit") {
        QVERIFY(details.value(QStringLiteral("inherit")).toBool());
        return;
    }
    QCOMPARE(details.value(QStringLiteral("shown")).toBool(), shown);
    QCOMPARE(normal(details.value(QStringLiteral("symbol")).toMap()), normal(symbol));
}

void TestStyleInputPlan::staleAndLayerGuards()
{
    SpatialDocument document;
    const QString cities = importCities(document, 20);
    const QString id = featureIds(document, cities).value(1);
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    // A request to inherit depends on no symbol or value, so each refusal below comes from the
    // state of the editor.
    const QVariantMap prepared { { QStringLiteral("inherit"), true } };
    // No target has been opened yet, so there is nothing to plan for.
    QCOMPARE(editor.styleInputPlan(prepared), failure());
    editor.setRetainDraftOnSelection(true);
    QVERIFY(editor.beginTarget(id));
    QCOMPARE(editor.styleInputPlan(prepared).value(QStringLiteral("ok")).toBool(), true);
    // A selection command is followed; a rename is not.
    QVERIFY(selectFeatures(document, { id }).value(QStringLiteral("ok")).toBool());
    QCOMPARE(editor.styleInputPlan(prepared).value(QStringLiteral("ok")).toBool(), true);
    // Renaming the layer above the city is enough to make the draft stale, although the city and
    // its style did not change.
    QVERIFY(document.renameNode(cities, QStringLiteral("城市点")));
    QCOMPARE(editor.styleInputPlan(prepared), failure());

    // With the second layer of a two-layer symbol active, nothing is planned.
    QVERIFY(editor.beginTarget(id));
    QVERIFY(editor.addLayer());
    QCOMPARE(editor.activeLayerIndex(), 1);
    QCOMPARE(editor.styleInputPlan(prepared), failure());
    // The draft still has two layers and is not saved. Only the active index went back to 0, so
    // that index is what decided the refusal.
    editor.selectLayer(0);
    QCOMPARE(editor.styleInputPlan(prepared).value(QStringLiteral("ok")).toBool(), true);

    // A library draft has no target.
    QVERIFY(editor.begin());
    QCOMPARE(editor.styleInputPlan(prepared), failure());
}

QTEST_MAIN(TestStyleInputPlan)
#include "tst_styleinputplan.moc"
