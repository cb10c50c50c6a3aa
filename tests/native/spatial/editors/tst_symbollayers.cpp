// The content side of the symbol editor: style values with their ranges and
// colour checks, shapes and built-in markers, geometry and tag edits, the
// layer list (add, duplicate, move, remove, enable) with its active layer,
// and the controls each kind of layer offers.

#include "editorfixture.h"
#include "spatial/editors/spatialsymboleditor.h"
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Reads the active layer, so the result depends on the last selectLayer, addLayer or removeLayer
// call.
QVariantMap styleOf(const SpatialSymbolEditor &editor)
{
    return editor.activeLayer().value(QStringLiteral("style")).toMap();
}

// Keeps the order of the catalogue, so comparing the result checks the order of the controls as
// well as their presence.
QStringList fieldKeys(const QVariantList &fields)
{
    QStringList keys;
    for (const QVariant &field : fields)
        keys.append(field.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

QVariantMap svgSource()
{
    return { { QStringLiteral("kind"), QStringLiteral("svg") }, { QStringLiteral("name"), QStringLiteral("box.svg") },
        { QStringLiteral("svg"),
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" "
                           "height=\"10\" fill=\"#ff0000\"/></svg>") } };
}

// Turns a space-separated literal into a list, which keeps the expected key lists in
// controls_data() readable. It reads Latin-1, so it suits plain keys but not Chinese labels.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Most tests start with beginImport, which here needs no document. Those about a map layer's own
// symbol use beginTarget, and the one about library symbols uses begin, both after setDocument.
// Each test builds its own editor, so no draft carries over from one to the next.
class TestSymbolLayers : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;

private slots:
    void initTestCase() { environment.isolate(); }

    void values_data();
    void values();
    void refusedValueBlocksCommitsAndLayerEdits();
    void shapesAndMarkers();
    void geometryAndTagsOfLibrarySymbols();
    void targetKeysOnly();
    void layerEdits();
    void moves_data();
    void moves();
    void controls_data();
    void controls();
    void presetsAndShapeOptions();
};

// Each row is one setValue call with one of three outcomes. A valid "stored" means the value is
// accepted. An invalid "stored" with a message means it is refused, and without a message that it
// is silently ignored.
void TestSymbolLayers::values_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("feedback");

    const QString range = QStringLiteral("样式参数超出允许范围。");
    const QString colour = QStringLiteral("请输入六位十六进制颜色，例如 #9298e5。");
    // An invalid QVariant marks the rows in which the entry must not change.
    const QVariant none;
    // The limits themselves are allowed. The integer 20 goes in and the double 20.0 must come out,
    // since values() also compares the types.
    QTest::newRow("width at its maximum") << "line"
                                          << "width" << QVariant(20) << QVariant(20.0) << QString();
    QTest::newRow("width above it") << "line"
                                    << "width" << QVariant(20.5) << none << range;
    QTest::newRow("rotation at its minimum") << "point"
                                             << "rotation" << QVariant(-180) << QVariant(-180.0) << QString();
    // Text that reads as a number is accepted and stored as a double, not as the string.
    QTest::newRow("size typed as text") << "point"
                                        << "size" << QVariant(QStringLiteral("12")) << QVariant(12.0) << QString();
    QTest::newRow("size below 4") << "point"
                                  << "size" << QVariant(3.9) << none << range;
    QTest::newRow("opacity not a number") << "polygon"
                                          << "opacity" << QVariant(QStringLiteral("abc")) << none << range;
    QTest::newRow("offset not finite") << "point"
                                       << "offsetX" << QVariant(std::numeric_limits<double>::infinity()) << none
                                       << range;
    // NaN compares false with everything, so a test for "below minimum or above maximum" alone
    // would let it through; this row demands an explicit refusal.
    QTest::newRow("offset NaN") << "point"
                                << "offsetY" << QVariant(std::nan("")) << none << range;
    QTest::newRow("spacing at 100") << "polygon"
                                    << "spacing" << QVariant(100) << QVariant(100.0) << QString();
    // Upper case is valid and is kept as typed, not folded to lower case.
    QTest::newRow("fill in upper case") << "polygon"
                                        << "fill" << QVariant(QStringLiteral("#ABCDEF"))
                                        << QVariant(QStringLiteral("#ABCDEF")) << QString();
    QTest::newRow("fill of five digits") << "polygon"
                                         << "fill" << QVariant(QStringLiteral("#abcde")) << none << colour;
    QTest::newRow("stroke without #") << "line"
                                      << "stroke" << QVariant(QStringLiteral("123456")) << none << colour;
    QTest::newRow("outline dotted") << "polygon"
                                    << "outlineStyle" << QVariant(QStringLiteral("dot"))
                                    << QVariant(QStringLiteral("dot")) << QString();
    // Unlike a bad number or colour, an unknown line style leaves no message and does not make the
    // draft invalid.
    QTest::newRow("outline unknown is ignored")
        << "polygon"
        << "outlineStyle" << QVariant(QStringLiteral("wavy")) << none << QString();
}

void TestSymbolLayers::values()
{
    QFETCH(QString, geometry);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    QFETCH(QString, feedback);

    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(geometry));
    const QVariantMap before = editor.entry();
    QSignalSpy changed(&editor, &SpatialSymbolEditor::changed);
    editor.setValue(key, value);
    // The signal is expected even when the value is refused or ignored and the entry stays the
    // same.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(editor.feedback(), feedback);
    if (stored.isValid()) {
        QCOMPARE(styleOf(editor).value(key), stored);
        // Comparing two variants can treat an int and a double of equal value as the same, so the
        // type is checked separately.
        QCOMPARE(styleOf(editor).value(key).typeId(), stored.typeId());
        QVERIFY(editor.valid());
        QVERIFY(editor.dirty());
        QString error;
        QVariantMap normal;
        // An accepted value must also pass the check of the symbol model, so the ranges of the
        // editor cannot be wider than those of the model for these rows.
        QVERIFY(normalizeSymbol(editor.entry(), normal, error));
    } else {
        QCOMPARE(editor.entry(), before);
        // A refused value makes the draft invalid and dirty although the entry is unchanged,
        // because unfinished input is pending. An ignored one leaves it valid and not dirty.
        QCOMPARE(editor.valid(), feedback.isEmpty());
        QCOMPARE(editor.dirty(), !feedback.isEmpty());
    }
}

// Follows a refused value through the editor: what it blocks, what it leaves alone, and the three
// ways it is cleared, by a valid value for the same key, by discarding, and by choosing a marker.
void TestSymbolLayers::refusedValueBlocksCommitsAndLayerEdits()
{
    SpatialDocument document;
    const QString layer = createLayer(document, QStringLiteral("point"), QStringLiteral("点"));
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(layer));
    editor.setValue(QStringLiteral("size"), 40);
    // A colour name is not six hexadecimal digits, so this is refused, while the size set just
    // before stays in the draft.
    editor.setValue(QStringLiteral("fill"), QStringLiteral("red"));
    QVERIFY(!editor.valid());
    QCOMPARE(styleOf(editor).value(QStringLiteral("size")).toDouble(), 40.0);
    QVERIFY(!editor.addLayer());
    QVERIFY(!editor.moveLayer(0, 0));
    QVERIFY(!editor.applyTarget());
    // A valid value of the same key clears it.
    editor.setValue(QStringLiteral("fill"), QStringLiteral("#00ff00"));
    QVERIFY(editor.valid());
    QVERIFY(editor.addLayer());
    QCOMPARE(editor.layers().size(), 2);
    // While a value is refused the active layer stays, so the fields keep
    // showing the layer the unfinished input belongs to.
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#12"));
    editor.selectLayer(0);
    QCOMPARE(editor.activeLayerIndex(), 1);
    // Switching a layer on or off is not blocked by the pending refusal. Rows run from top to
    // bottom, so layer 0 is the last one.
    editor.setLayerEnabled(0, false);
    QCOMPARE(editor.layers().last().toMap().value(QStringLiteral("enabled")).toBool(), false);
    editor.discardInvalidValues();
    // The same call that had no effect above works once the refusal is gone.
    editor.selectLayer(0);
    QCOMPARE(editor.activeLayerIndex(), 0);

    // Discarding forgets the refusal; the inherit state returns when nothing
    // else changed.
    QVERIFY(editor.beginTarget(layer));
    const bool inherited = editor.inherited();
    // The refused width makes the draft dirty only through the pending input; nothing in the entry
    // changed, so discarding can bring back the clean state.
    editor.setValue(QStringLiteral("width"), -1);
    QVERIFY(editor.dirty());
    editor.discardInvalidValues();
    QVERIFY(editor.valid());
    QCOMPARE(editor.feedback(), QString());
    QCOMPARE(editor.inherited(), inherited);
    QVERIFY(!editor.dirty());
    // A marker choice clears every refusal.
    editor.setValue(QStringLiteral("stroke"), QStringLiteral("#12"));
    QVERIFY(!editor.valid());
    // The refusal is on "stroke" and the new value is for "shape", so here a different key clears
    // it, unlike the fill above.
    editor.setValue(QStringLiteral("shape"), QStringLiteral("pin-blue"));
    QVERIFY(editor.valid());
}

// The key "shape" takes both basic shape names and ids of built-in markers. A marker brings its
// own source, style and layer name, while a basic shape sets only a plain source and takes back
// the marker's offsets.
void TestSymbolLayers::shapesAndMarkers()
{
    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    editor.setValue(QStringLiteral("shape"), QStringLiteral("pin-red"));
    const QVariantMap red = builtinMarker(QStringLiteral("pin-red"));
    QCOMPARE(editor.activeLayer().value(QStringLiteral("source")), red.value(QStringLiteral("source")));
    QCOMPARE(styleOf(editor), red.value(QStringLiteral("style")).toMap());
    QCOMPARE(editor.activeShape(), QStringLiteral("pin-red"));
    // Makes sure the marker really has an offset; otherwise the zeros checked after switching to
    // the circle would prove nothing.
    QVERIFY(styleOf(editor).value(QStringLiteral("offsetY")).toDouble() != 0.0);
    QCOMPARE(editor.layers().value(0).toMap().value(QStringLiteral("name")).toString(),
        red.value(QStringLiteral("name")).toString());

    editor.setValue(QStringLiteral("shape"), QStringLiteral("circle"));
    QCOMPARE(editor.activeShape(), QStringLiteral("circle"));
    QCOMPARE(styleOf(editor).value(QStringLiteral("offsetX")).toDouble(), 0.0);
    QCOMPARE(styleOf(editor).value(QStringLiteral("offsetY")).toDouble(), 0.0);
    QCOMPARE(editor.activeLayer().value(QStringLiteral("source")).toMap(),
        QVariantMap({ { QStringLiteral("kind"), QStringLiteral("basic") },
            { QStringLiteral("shape"), QStringLiteral("circle") } }));
    // The code's own point shape "pin" is a basic shape.
    editor.setValue(QStringLiteral("shape"), QStringLiteral("pin"));
    QCOMPARE(editor.activeShape(), QStringLiteral("pin"));
    QCOMPARE(editor.layers().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("定位标记"));

    SpatialSymbolEditor line;
    QVERIFY(line.beginImport(QStringLiteral("line")));
    const QVariantMap before = line.entry();
    // A hatch belongs to polygons and the pin to points; on a line both are ignored, and the entry
    // must come out identical.
    line.setValue(QStringLiteral("shape"), QStringLiteral("hatch"));
    line.setValue(QStringLiteral("shape"), QStringLiteral("pin-red"));
    QCOMPARE(line.entry(), before);
    line.setValue(QStringLiteral("shape"), QStringLiteral("dot"));
    QCOMPARE(line.activeShape(), QStringLiteral("dot"));
    // Choosing the kind without a file leaves a source with an empty name and no "svg" content at
    // all. The layer name follows the kind.
    line.setValue(QStringLiteral("sourceKind"), QStringLiteral("svg"));
    QCOMPARE(line.activeLayer().value(QStringLiteral("source")).toMap(),
        QVariantMap({ { QStringLiteral("kind"), QStringLiteral("svg") }, { QStringLiteral("name"), QString() } }));
    QCOMPARE(line.layers().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("SVG 符号"));
    line.setValue(QStringLiteral("sourceKind"), QStringLiteral("image"));
    QCOMPARE(line.layers().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("图片符号"));
    // Going back to basic gives the solid line, not the dotted one chosen before the detour.
    line.setValue(QStringLiteral("sourceKind"), QStringLiteral("basic"));
    QCOMPARE(line.activeShape(), QStringLiteral("solid"));
}

// Name, tags and geometry can be edited here because begin() opens a library symbol. A change of
// geometry has to repair layers whose basic shape does not exist for the new kind, but keeps
// layers drawn from a file.
void TestSymbolLayers::geometryAndTagsOfLibrarySymbols()
{
    SpatialDocument document;
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin());
    // A basic circle under an SVG layer.
    QVERIFY(editor.addLayer());
    // The temporary folder object lives until the end of the full expression, so the file still
    // exists while loadSvg reads it. The new layer is the active one and receives the picture.
    QVERIFY(editor.loadSvg(QUrl::fromLocalFile(tessary::test::TempFolder().writeFile(
        QStringLiteral("box.svg"), svgSource().value(QStringLiteral("svg")).toString().toUtf8()))));
    QCOMPARE(editor.activeLayer().value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString(),
        QStringLiteral("svg"));
    // An unknown geometry is ignored and the symbol stays a point.
    editor.setValue(QStringLiteral("geometry"), QStringLiteral("curve"));
    QCOMPARE(editor.entry().value(QStringLiteral("geometry")).toString(), QStringLiteral("point"));
    editor.setValue(QStringLiteral("geometry"), QStringLiteral("line"));
    QCOMPARE(editor.entry().value(QStringLiteral("geometry")).toString(), QStringLiteral("line"));
    const QVariantList layers = symbolLayers(editor.entry());
    QCOMPARE(layers.size(), 2);
    // The circle has no counterpart among lines and becomes "solid", while the SVG layer above it
    // is left as it was.
    QCOMPARE(layers.at(0).toMap().value(QStringLiteral("source")).toMap().value(QStringLiteral("shape")).toString(),
        QStringLiteral("solid"));
    QCOMPARE(layers.at(1).toMap().value(QStringLiteral("source")).toMap().value(QStringLiteral("kind")).toString(),
        QStringLiteral("svg"));
    // The entry repeats the source of its bottom layer at the top level, and the two must agree
    // after the repair.
    QCOMPARE(editor.entry().value(QStringLiteral("source")), layers.at(0).toMap().value(QStringLiteral("source")));

    // Both the ASCII and the full-width comma separate tags. Empty parts are dropped, but spaces
    // are kept: the text gives three tags, the second with its leading space.
    editor.setValue(QStringLiteral("tags"), QStringLiteral("河流, 湖泊，,水系"));
    QCOMPARE(editor.entry().value(QStringLiteral("tags")).toStringList(),
        QStringList({ QStringLiteral("河流"), QStringLiteral(" 湖泊"), QStringLiteral("水系") }));
    editor.setValue(QStringLiteral("name"), QStringLiteral("水系线"));
    QCOMPARE(editor.entry().value(QStringLiteral("name")).toString(), QStringLiteral("水系线"));
    QVERIFY(editor.save());
}

// With a map layer as the target only its style is being edited. Name, geometry and tags belong to
// library symbols, so these keys must change nothing and must not even mark the draft dirty.
void TestSymbolLayers::targetKeysOnly()
{
    SpatialDocument document;
    const QString layer = createLayer(document, QStringLiteral("polygon"), QStringLiteral("面"));
    SpatialSymbolEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.beginTarget(layer));
    const QVariantMap before = editor.entry();
    editor.setValue(QStringLiteral("name"), QStringLiteral("改名"));
    editor.setValue(QStringLiteral("geometry"), QStringLiteral("line"));
    editor.setValue(QStringLiteral("tags"), QStringLiteral("a,b"));
    QCOMPARE(editor.entry(), before);
    QVERIFY(!editor.dirty());
}

void TestSymbolLayers::layerEdits()
{
    SpatialSymbolEditor editor;
    // Before any begin call there is no draft to add a layer to.
    QVERIFY(!editor.addLayer());
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    // A symbol keeps at least one layer, so the only one cannot be removed.
    QVERIFY(!editor.removeLayer());
    QSignalSpy layersSpy(&editor, &SpatialSymbolEditor::layerListChanged);
    editor.setValue(QStringLiteral("size"), 10);
    QVERIFY(editor.addLayer());
    editor.setValue(QStringLiteral("size"), 20);
    QVERIFY(editor.addLayer());
    editor.setValue(QStringLiteral("size"), 30);
    // Three size edits and two added layers make five. Style edits count too, since each row
    // carries a symbol of its layer that the list has to redraw.
    QVERIFY(layersSpy.count() >= 5);
    // Three layers, the second active: a duplicate of it goes on top.
    editor.selectLayer(1);
    QCOMPARE(editor.activeLayerIndex(), 1);
    // The copy takes the style of layer 1, size 20, and not that of the top layer, size 30. It
    // lands at index 3 and becomes active.
    QVERIFY(editor.addLayer(true));
    QCOMPARE(editor.activeLayerIndex(), 3);
    QCOMPARE(styleOf(editor).value(QStringLiteral("size")).toDouble(), 20.0);
    // Rows list the top layer first.
    const QVariantList rows = editor.layers();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first().toMap().value(QStringLiteral("index")).toInt(), 3);
    QCOMPARE(rows.last().toMap().value(QStringLiteral("index")).toInt(), 0);
    QCOMPARE(rows.last().toMap().value(QStringLiteral("symbol")).toMap().value(QStringLiteral("geometry")).toString(),
        QStringLiteral("point"));

    // Removing the top layer makes the new top active.
    QVERIFY(editor.removeLayer());
    // Index 3 is gone, so index 2 with size 30 takes over, not layer 1 from which the copy was
    // made.
    QCOMPARE(editor.activeLayerIndex(), 2);
    QCOMPARE(styleOf(editor).value(QStringLiteral("size")).toDouble(), 30.0);

    editor.setLayerEnabled(0, false);
    QCOMPARE(symbolLayers(editor.entry()).at(0).toMap().value(QStringLiteral("enabled")).toBool(), false);
    QCOMPARE(editor.layers().last().toMap().value(QStringLiteral("enabled")).toBool(), false);
    QString error;
    QVariantMap normal;
    // A symbol with a disabled layer is still valid for the model.
    QVERIFY(normalizeSymbol(editor.entry(), normal, error));

    // Three layers are left at this point, so thirteen more fill the list to its limit of 16.
    while (symbolLayers(editor.entry()).size() < 16)
        QVERIFY(editor.addLayer());
    // The seventeenth is refused with a message, and the sixteen already there stay and still pass
    // the model's check.
    QVERIFY(!editor.addLayer());
    QCOMPARE(editor.feedback(), QStringLiteral("每个符号最多包含 16 个图层。"));
    QCOMPARE(symbolLayers(editor.entry()).size(), 16);
    QVERIFY(normalizeSymbol(editor.entry(), normal, error));
}

// Sizes are listed from bottom to top and start as 10, 20, 30 with the middle layer active. "to"
// is the index the layer has after the move: taking 10 from 0 to 2 gives 20, 30, 10, and the
// active layer, still the one of size 20, is then at index 0.
void TestSymbolLayers::moves_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<int>("activeAfter");
    QTest::addColumn<QList<double>>("sizes");

    QTest::newRow("bottom to top") << 0 << 2 << 1 << true << 0 << QList<double> { 20, 30, 10 };
    QTest::newRow("top to bottom") << 2 << 0 << 1 << true << 2 << QList<double> { 30, 10, 20 };
    QTest::newRow("the active layer itself") << 1 << 2 << 1 << true << 2 << QList<double> { 10, 30, 20 };
    QTest::newRow("same place") << 1 << 1 << 1 << false << 1 << QList<double> { 10, 20, 30 };
    // Three layers have the indexes 0 to 2, so 3 is just past the end; the move is refused, not
    // clamped to the top.
    QTest::newRow("outside the list") << 0 << 3 << 1 << false << 1 << QList<double> { 10, 20, 30 };
}

void TestSymbolLayers::moves()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, active);
    QFETCH(bool, moved);
    QFETCH(int, activeAfter);
    QFETCH(QList<double>, sizes);

    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    // Each addLayer makes the new layer active, so the next size goes to it and every layer can be
    // recognised by its size.
    editor.setValue(QStringLiteral("size"), 10);
    QVERIFY(editor.addLayer());
    editor.setValue(QStringLiteral("size"), 20);
    QVERIFY(editor.addLayer());
    editor.setValue(QStringLiteral("size"), 30);
    editor.selectLayer(active);
    QCOMPARE(editor.moveLayer(from, to), moved);
    // The selection follows the layer, not the position.
    QCOMPARE(editor.activeLayerIndex(), activeAfter);
    QList<double> actual;
    for (const QVariant &layer : symbolLayers(editor.entry()))
        actual.append(layer.toMap().value(QStringLiteral("style")).toMap().value(QStringLiteral("size")).toDouble());
    QCOMPARE(actual, sizes);
    // The style at the top level of the entry must follow whichever layer is now at the bottom.
    QCOMPARE(
        editor.entry().value(QStringLiteral("style")).toMap().value(QStringLiteral("size")).toDouble(), sizes.first());
}

// "fields" are the numeric controls in display order. "keys" adds "shown" in front and the colours
// that apply at the end. Hatching adds spacing, casing needs a fill besides its stroke, and
// pictures and markers offer neither width nor colours.
void TestSymbolLayers::controls_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("hatched polygon")
        << "polygon"
        << "hatch" << words("width spacing fillOpacity strokeOpacity opacity offsetX offsetY")
        << words("shown width spacing fillOpacity strokeOpacity opacity offsetX offsetY stroke fill");
    QTest::newRow("basic point")
        << "point"
        << "circle" << words("width size rotation fillOpacity strokeOpacity opacity offsetX offsetY")
        << words("shown width size rotation fillOpacity strokeOpacity opacity offsetX offsetY stroke fill");
    QTest::newRow("basic line") << "line"
                                << "solid" << words("width opacity offsetX offsetY")
                                << words("shown width opacity offsetX offsetY stroke");
    QTest::newRow("casing line") << "line"
                                 << "casing" << words("width opacity offsetX offsetY")
                                 << words("shown width opacity offsetX offsetY stroke fill");
    QTest::newRow("SVG point") << "point"
                               << "svg" << words("size rotation opacity offsetX offsetY")
                               << words("shown size rotation opacity offsetX offsetY");
    QTest::newRow("marker point") << "point"
                                  << "pin-blue" << words("size rotation opacity offsetX offsetY")
                                  << words("shown size rotation opacity offsetX offsetY");
}

void TestSymbolLayers::controls()
{
    QFETCH(QString, geometry);
    QFETCH(QString, shape);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, keys);

    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(geometry));
    QSignalSpy controls(&editor, &SpatialSymbolEditor::controlsChanged);
    const QVariantList fieldsBefore = editor.styleFields();
    // "svg" is a kind of source and not a shape, so this row has to use the other key.
    if (shape == u"svg")
        editor.setValue(QStringLiteral("sourceKind"), QStringLiteral("svg"));
    else
        editor.setValue(QStringLiteral("shape"), shape);
    QCOMPARE(fieldKeys(editor.styleFields()), fields);
    QCOMPARE(editor.availableStyleKeys(), keys);
    for (const QVariant &field : editor.styleFields()) {
        const QVariantMap map = field.toMap();
        double minimum = 0;
        QVERIFY(map.contains(QStringLiteral("label")));
        minimum = map.value(QStringLiteral("minimum")).toDouble();
        // A control with equal or reversed limits could not be moved.
        QVERIFY(minimum < map.value(QStringLiteral("maximum")).toDouble());
    }
    // The panes rebuild their controls exactly when the catalogue changed.
    QCOMPARE(controls.count() > 0, editor.styleFields() != fieldsBefore);
}

void TestSymbolLayers::presetsAndShapeOptions()
{
    SpatialSymbolEditor editor;
    QVERIFY(editor.beginImport(QStringLiteral("point")));
    QStringList ids;
    for (const QVariant &option : editor.shapeOptions())
        ids.append(option.toMap().value(QStringLiteral("id")).toString());
    // Basic shapes come first and the markers follow, each group in the order of its own list.
    QStringList expected = symbolShapes(QStringLiteral("point"));
    expected.append(builtinMarkerIds());
    QCOMPARE(ids, expected);
    QCOMPARE(editor.shapeOptions().value(3).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("菱形"));
    const QVariantList presets = editor.presets();
    QCOMPARE(presets.size(), ids.size());
    for (const QVariant &preset : presets) {
        const QVariantMap symbol = preset.toMap().value(QStringLiteral("symbol")).toMap();
        // Presets share one size and have no vertical offset, even for markers such as "pin-red"
        // whose own style has one, so all of them sit alike in the picker.
        QCOMPARE(symbol.value(QStringLiteral("style")).toMap().value(QStringLiteral("size")).toDouble(), 26.0);
        QCOMPARE(symbol.value(QStringLiteral("style")).toMap().value(QStringLiteral("offsetY")).toDouble(), 0.0);
    }
    // Presets run in the same order as the options, so the last one is the last marker.
    QCOMPARE(presets.last().toMap().value(QStringLiteral("symbol")).toMap().value(QStringLiteral("source")),
        builtinMarker(QStringLiteral("droplet-red")).value(QStringLiteral("source")));

    SpatialSymbolEditor polygon;
    QVERIFY(polygon.beginImport(QStringLiteral("polygon")));
    // Markers exist only for points; a polygon offers just its basic shapes, with the one without
    // a fill at the end.
    QCOMPARE(polygon.shapeOptions().size(), symbolShapes(QStringLiteral("polygon")).size());
    QCOMPARE(polygon.shapeOptions().last().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("无填充"));
}

QTEST_MAIN(TestSymbolLayers)
#include "tst_symbollayers.moc"
