/*
 * Runs the commands that add features to a spatial document, one at a time, in batches and by
 * import, and checks what they leave behind: tree, names, styles, geometry, grid, selection, id
 * counter and revision. The test functions build their own CreationFixture, whose group and three
 * layers take the first ids, send arguments through its helpers and read the outcome back through
 * its access object. Tests of refused input take a state snapshot once the setup is finished and
 * compare it after the command, so a setup step placed after the snapshot would look like a change
 * made by the command. Tables name layers by fixture key or by the literal id that the fixed
 * creation order gives them.
 */
#include "documentfixture.h"
#include "maps/crs/displayprojection.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/symbols/builtinsymbols.h"

#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// A result without an error entry gives an empty string here, so table rows that expect success
// can carry an empty code and be compared in the same way as refused ones.
QString error(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// A flat pair, not a list holding one pair. The single create command refuses this form for a
// point, while batch and import items accept it, so the choice between this and onePoint matters.
QVariantList pair(double x, double y)
{
    return { x, y };
}

// Goes through coordinateListVariant, the same conversion the tests apply to stored geometry, so
// what was sent and what was stored can be compared directly as variant lists.
QVariantList pairs(std::initializer_list<QPointF> points)
{
    return coordinateListVariant(QList<QPointF>(points));
}

// A coordinate list of one pair.
QVariantList onePoint(double x, double y)
{
    return pairs({ { x, y } });
}

// A group with a point, a line and a polygon layer made by the layer command,
// so they carry the reserved name field like every real layer.
struct CreationFixture
{
    // The document has to be declared before access: members are built in declaration order, and
    // access is constructed from a reference to it.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QString group;
    // From fixture key to layer id. The three standard keys equal the layer's type and also its
    // name; a test may add its own key, as createRefusals does with "numbered".
    QHash<QString, QString> layers;

    // The group comes first because layer() files into it. The order then fixes the ids: the group
    // takes the first number and point, line and polygon become layer-2, layer-3 and layer-4,
    // which the batch refusal table spells out literally.
    CreationFixture()
    {
        group = access.addGroup(u"G"_qs);
        for (const QString &type : { u"point"_qs, u"line"_qs, u"polygon"_qs })
            layers.insert(type, layer(type, type));
    }

    // Returns the new layer's id. A refused command is not reported here: the id comes back empty
    // and the test fails later, where it uses it.
    QString layer(const QString &name, const QString &type, const QVariantMap &extra = {})
    {
        QVariantMap arguments { { u"groupId"_qs, group }, { u"name"_qs, name }, { u"type"_qs, type } };
        // Inserting a map replaces entries with the same key, so extra can override the standard
        // arguments as well as add to them.
        arguments.insert(extra);
        const QVariantMap result = document.executeCommand(u"spatial.layer.create"_qs, arguments);
        return result.value(u"value"_qs).toString();
    }

    // The layer id for a key, or the key itself (missing ids, group ids).
    QString id(const QString &key) const
    {
        // The group's real id lets a test pass a node that exists but is not a layer.
        if (key == u"group")
            return group;
        // The fallback lets ids returned by layer() or by an import pass through unchanged, so the
        // helpers below take either a fixture key or an id.
        return layers.value(key, key);
    }

    // Sends the single create command. Coordinates are a list of pairs even for a point, and extra
    // carries tool-specific entries such as text, shapeOptions or curveOptions.
    QVariantMap create(
        const QString &layerKey, const QString &tool, const QVariantList &coordinates, const QVariantMap &extra = {})
    {
        QVariantMap arguments { { u"layerId"_qs, id(layerKey) }, { u"tool"_qs, tool },
            { u"coordinates"_qs, coordinates } };
        arguments.insert(extra);
        return document.executeCommand(u"spatial.feature.create"_qs, arguments);
    }

    // Items come from item(), which takes real layer ids; fixture keys are not translated on this
    // path.
    QVariantMap batch(const QVariantList &items)
    {
        return document.executeCommand(u"spatial.feature.batchCreate"_qs, { { u"items"_qs, items } });
    }

    // The names are passed on untrimmed, so tests can check how the command itself deals with
    // spaces around them.
    QVariantMap import(
        const QString &groupName, const QString &layerName, const QString &type, const QVariantList &items)
    {
        return document.executeCommand(u"spatial.external.import"_qs,
            { { u"groupName"_qs, groupName }, { u"layerName"_qs, layerName }, { u"geometryType"_qs, type },
                { u"items"_qs, items } });
    }

    // For results of the single create command, whose value is the feature id. Batch and import
    // return a map there, so their features have to be reached through the layer's children. The
    // tests finish reading one returned node before they create the next feature.
    const SpatialNode &node(const QVariantMap &result) { return access.node(result.value(u"value"_qs).toString()); }

    // Names in child order, which is the order of creation, so a test can compare whole lists or
    // cut off the features it made earlier.
    QStringList featureNames(const QString &layerKey)
    {
        QStringList names;
        for (const QString &featureId : access.node(id(layerKey)).children)
            names.append(access.node(featureId).name);
        return names;
    }
};

// One entry of a batch. Coordinates are a plain QVariant because a batch accepts both a flat pair
// and a list of pairs.
QVariantMap item(
    const QString &layerId, const QString &tool, const QVariant &coordinates, const QVariantMap &extra = {})
{
    QVariantMap map { { u"layerId"_qs, layerId }, { u"tool"_qs, tool }, { u"coordinates"_qs, coordinates } };
    map.insert(extra);
    return map;
}

// Name and attributes are present even when empty, so the import has to treat an empty name as
// none given and an empty map as no replacement of the default attributes.
QVariantMap importItem(const QVariant &coordinates, const QString &name = {}, const QVariantMap &attributes = {})
{
    return { { u"coordinates"_qs, coordinates }, { u"name"_qs, name }, { u"attributes"_qs, attributes } };
}

} // namespace

// Qt Test runs a function ending in _data once and then its partner once for each row. The fixture
// is built inside the partner, so no row sees a document changed by another.
class TestFeatureCreation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other test functions, so the settings folder is in place
    // before the first document is constructed.
    void initTestCase() { isolateSettings(settingsFolder); }

    void textFeature();
    void markerAndLayerStyles();
    void createRefusals_data();
    void createRefusals();
    void numberedAndSourcedNames();
    void hiddenLayerGetsHiddenFeature();
    void constructions_data();
    void constructions();
    void constructedRecords();
    void stringShapeOptionsCountAsNone();
    void batchAcrossLayers();
    void batchRefusals_data();
    void batchRefusals();
    void importKeepsOuterRingAndExtent();
    void importFindsTrimmedNames();
    void importNamesAndAttributes();
    void importFailuresLeaveNothing_data();
    void importFailuresLeaveNothing();

private:
    // Has to live as long as the test object: QTemporaryDir removes its folder when it is
    // destroyed.
    QTemporaryDir settingsFolder;
};

// A text feature takes its trimmed text as name and text; it is filed in the
// primary grid, the layer opens, and the selection stays where it was.
void TestFeatureCreation::textFeature()
{
    CreationFixture f;
    // Collapsed and with the group selected beforehand, so the later checks can tell a layer that
    // was opened from one that was open already, and a kept selection from one that moved to the
    // feature.
    f.access.node(f.id(u"point"_qs)).expanded = false;
    f.access.setSelectedId(f.group);
    // Counter and revision are read after the setup, since building the fixture moves the counter
    // itself.
    const qint64 counter = f.document.idCounterValue();
    const quint64 revision = f.document.revision();

    const QVariantMap result
        = f.create(u"point"_qs, u"text"_qs, onePoint(116.4, 39.9), { { u"text"_qs, u"  路口  "_qs } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    const QString id = result.value(u"value"_qs).toString();
    // One create uses exactly one number, and the same number appears in the id and in creationId.
    QCOMPARE(id, u"feature-%1"_qs.arg(counter + 1));
    const SpatialNode &feature = f.access.node(id);
    QCOMPARE(feature.creationId, counter + 1);
    QCOMPARE(feature.kind, SpatialNode::Feature);
    QCOMPARE(feature.parentId, f.id(u"point"_qs));
    // Text has a geometry type of its own although it lies in a point layer; the pin in
    // markerAndLayerStyles gets 1 in the same kind of layer.
    QCOMPARE(feature.geometryType, 2);
    QCOMPARE(feature.name, u"路口"_qs);
    QCOMPARE(feature.text, u"路口"_qs);
    // The name is mirrored in the reserved name field, so the two have to change together.
    QCOMPARE(feature.attributes.value(u"KVR_NAME"_qs).toString(), u"路口"_qs);
    QVERIFY(feature.inheritStyle);
    QVERIFY(feature.construction.isEmpty());
    QCOMPARE(*feature.geometry, QList<QPointF> { QPointF(116.4, 39.9) });
    // A single point has bounds without width or height. Qt counts such a rectangle as empty, yet
    // the feature must still be found in the grid, as checked below.
    QCOMPARE(feature.bounds, QRectF(116.4, 39.9, 0, 0));
    QVERIFY(feature.visible);
    QCOMPARE(feature.checkState, SpatialNode::Checked);
    QVERIFY(f.access.inPrimaryGrid(id));
    QCOMPARE(f.access.node(f.id(u"point"_qs)).children.last(), id);
    QVERIFY(f.access.node(f.id(u"point"_qs)).expanded);
    QCOMPARE(f.document.selectedId(), f.group);
    // One step for the whole command, although it adds a node, opens the layer and changes the
    // grid.
    QCOMPARE(f.document.revision(), revision + 1);

    // 200 characters is still accepted; the row with 201 in createRefusals_data marks the other
    // side of the limit.
    const QVariantMap longest
        = f.create(u"point"_qs, u"text"_qs, onePoint(1, 1), { { u"text"_qs, QString(200, u'字') } });
    QVERIFY2(longest.value(u"ok"_qs).toBool(), qPrintable(error(longest)));
}

// A pin brings its own marker style and stops inheriting, while a plain point takes the layer's
// style and goes on inheriting. The layer has a symbol of its own so that the two outcomes differ.
void TestFeatureCreation::markerAndLayerStyles()
{
    CreationFixture f;
    // Stays empty if the symbol is not in the list; the check for the id p-circle at the end of
    // this test would then fail.
    QVariantMap circle;
    for (const QVariant &entry : builtinSymbols()) {
        if (entry.toMap().value(u"id"_qs).toString() == u"p-circle")
            circle = entry.toMap();
    }
    const QString styled = f.layer(u"styled"_qs, u"point"_qs, { { u"symbol"_qs, circle } });

    const QVariantMap pin = f.create(styled, u"pin-red"_qs, onePoint(1, 2));
    QVERIFY2(pin.value(u"ok"_qs).toBool(), qPrintable(error(pin)));
    // Needed before the comparison below: if the marker were unknown, two empty maps would compare
    // equal and the test would pass without showing anything.
    QVERIFY(!builtinMarker(u"pin-red"_qs).isEmpty());
    QCOMPARE(f.node(pin).style, builtinMarker(u"pin-red"_qs));
    QVERIFY(!f.node(pin).inheritStyle);
    QCOMPARE(f.node(pin).geometryType, 1);

    const QVariantMap point = f.create(styled, u"point"_qs, onePoint(1, 2));
    QCOMPARE(f.node(point).style, f.access.node(styled).style);
    // Guards the comparison above in the same way, since two empty styles would be equal too.
    QCOMPARE(f.node(point).style.value(u"id"_qs).toString(), u"p-circle"_qs);
    QVERIFY(f.node(point).inheritStyle);
}

// The layer column holds a fixture key, not an id. Keys the fixture does not know, such as
// layer-404, reach the command unchanged.
void TestFeatureCreation::createRefusals_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QVariantList>("coordinates");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("code");

    // Two points and three points, the ring without a repeated first point. They also serve as
    // wrong counts: the line has one point too many for a point and one too few for a polygon.
    const QVariantList line = pairs({ { 0, 0 }, { 1, 1 } });
    const QVariantList ring = pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } });
    QTest::newRow("unknown layer") << u"layer-404"_qs << u"point"_qs << onePoint(1, 1) << QVariantMap()
                                   << u"layer_not_found"_qs;
    // The id exists, but the node is a group; the code is the same as for an unknown id.
    QTest::newRow("group as layer") << u"group"_qs << u"point"_qs << onePoint(1, 1) << QVariantMap()
                                    << u"layer_not_found"_qs;
    QTest::newRow("polygon into line layer")
        << u"line"_qs << u"polygon"_qs << ring << QVariantMap() << u"incompatible_geometry"_qs;
    // The single command has no separate code for an unknown tool: it is reported as a geometry
    // that does not fit the layer. A batch answers invalid_tool instead.
    QTest::newRow("tool outside the list")
        << u"line"_qs << u"hexagon"_qs << line << QVariantMap() << u"incompatible_geometry"_qs;
    // The map is empty, so it is the presence of the entry that is refused, not anything inside
    // it. The next row shows the same for curve options.
    QTest::newRow("shape options on a line")
        << u"line"_qs << u"line"_qs << line << QVariantMap { { u"shapeOptions"_qs, QVariantMap() } }
        << u"shape_options_require_constructed_area"_qs;
    QTest::newRow("curve options on a polygon")
        << u"polygon"_qs << u"polygon"_qs << ring << QVariantMap { { u"curveOptions"_qs, QVariantMap() } }
        << u"curve_options_require_constructed_line"_qs;
    // Only the nesting is wrong here. The same pair is accepted as a batch or import item.
    QTest::newRow("flat pair for a point")
        << u"point"_qs << u"point"_qs << pair(1, 2) << QVariantMap() << u"invalid_geometry"_qs;
    QTest::newRow("two points for a point")
        << u"point"_qs << u"point"_qs << line << QVariantMap() << u"invalid_geometry"_qs;
    QTest::newRow("polygon of two points")
        << u"polygon"_qs << u"polygon"_qs << line << QVariantMap() << u"invalid_geometry"_qs;
    QTest::newRow("not a number") << u"point"_qs << u"point"_qs << QVariantList { QVariantList { u"x"_qs, 1 } }
                                  << QVariantMap() << u"invalid_geometry"_qs;
    QTest::newRow("text of 201 characters")
        << u"point"_qs << u"text"_qs << onePoint(1, 1) << QVariantMap { { u"text"_qs, QString(201, u'字') } }
        << u"invalid_geometry"_qs;
    // Three spaces trim to nothing, so the length is judged after trimming. Both text rows get the
    // general geometry code rather than one for text.
    QTest::newRow("text of spaces") << u"point"_qs << u"text"_qs << onePoint(1, 1)
                                    << QVariantMap { { u"text"_qs, u"   "_qs } } << u"invalid_geometry"_qs;
    // A circle is given by two controls; one is a count error of the area builder, not a general
    // geometry error.
    QTest::newRow("circle with one control")
        << u"polygon"_qs << u"circle"_qs << onePoint(1, 1) << QVariantMap() << u"invalid_area_control_count"_qs;
    // The layer behind this key is made by createRefusals. The first generated name there would be
    // "点 1", which cannot become an Integer64.
    QTest::newRow("name that does not convert")
        << u"numbered"_qs << u"point"_qs << onePoint(1, 1) << QVariantMap() << u"invalid_name_field_value"_qs;
}

// Every refusal is found before the first change: the id counter, the tree,
// the grid and the revision stay as they were.
void TestFeatureCreation::createRefusals()
{
    QFETCH(QString, layer);
    QFETCH(QString, tool);
    QFETCH(QVariantList, coordinates);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, code);
    // The fixture and the extra layer are made for every row, so the tables can rely on the key,
    // and both must exist before the snapshot because making a layer changes the id counter and
    // the tree.
    CreationFixture f;
    // Names generated as "点 n" do not fit a numeric name field.
    f.layers.insert(u"numbered"_qs,
        f.layer(u"numbered"_qs, u"point"_qs,
            { { u"fieldDefinitions"_qs,
                QVariantList { QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"Integer64"_qs } } } } }));
    const QVariantMap before = f.access.stateSnapshot();

    // The code alone would not be enough: a command could report the right error after it had
    // already used an id or added a node.
    QCOMPARE(error(f.create(layer, tool, coordinates, extra)), code);
    QCOMPARE(f.access.stateSnapshot(), before);
}

// Generated names count on from the layer's feature count; a batch numbers its
// items per layer in item order; a name source field wins over both.
void TestFeatureCreation::numberedAndSourcedNames()
{
    CreationFixture f;
    // The layer starts empty, so the first name is count 0 plus 1, "点 1", and the fourth is "点 4".
    for (int i = 0; i < 4; ++i)
        QVERIFY(f.create(u"point"_qs, u"point"_qs, onePoint(i, i)).value(u"ok"_qs).toBool());
    QCOMPARE(f.featureNames(u"point"_qs), (QStringList { u"点 1"_qs, u"点 2"_qs, u"点 3"_qs, u"点 4"_qs }));

    // Two documents with the same four points, so the single command and the batch both continue
    // from the same count and can be compared.
    CreationFixture single;
    CreationFixture batched;
    for (CreationFixture *fixture : { &single, &batched }) {
        for (int i = 0; i < 4; ++i)
            fixture->create(u"point"_qs, u"point"_qs, onePoint(i, i));
    }
    single.create(u"point"_qs, u"point"_qs, onePoint(9, 9));
    QCOMPARE(single.featureNames(u"point"_qs).last(), u"点 5"_qs);

    const QString points = batched.id(u"point"_qs);
    // The line sits between the points on purpose. With four points present, the three point items
    // become 5, 6 and 7: the line takes none of their numbers and starts at 1 in its own layer.
    const QVariantMap result = batched.batch({ item(points, u"point"_qs, onePoint(1, 1)),
        item(batched.id(u"line"_qs), u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } })),
        item(points, u"point"_qs, onePoint(2, 2)), item(points, u"point"_qs, onePoint(3, 3)) });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QCOMPARE(batched.featureNames(u"point"_qs).mid(4), (QStringList { u"点 5"_qs, u"点 6"_qs, u"点 7"_qs }));
    QCOMPARE(batched.featureNames(u"line"_qs), QStringList { u"线 1"_qs });

    // The layer names its features from the field code, whose default is R1. The create call
    // passes no attributes, so the default fills the field first and the name is then read from
    // it, instead of "线 1".
    const QString coded = f.layer(u"roads"_qs, u"line"_qs,
        { { u"fieldDefinitions"_qs,
              QVariantList { QVariantMap {
                  { u"name"_qs, u"code"_qs }, { u"type"_qs, u"String"_qs }, { u"defaultValue"_qs, u"R1"_qs } } } },
            { u"nameField"_qs, u"code"_qs } });
    const QVariantMap road = f.create(coded, u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } }));
    QCOMPARE(f.node(road).name, u"R1"_qs);
    QCOMPARE(f.node(road).attributes.value(u"code"_qs).toString(), u"R1"_qs);
}

void TestFeatureCreation::hiddenLayerGetsHiddenFeature()
{
    CreationFixture f;
    // Hidden before the create, because the feature takes its visibility from the layer at the
    // moment it is added.
    f.access.setVisible(f.id(u"line"_qs), false);

    const QVariantMap result = f.create(u"line"_qs, u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } }));
    QVERIFY(!f.node(result).visible);
    QCOMPARE(f.node(result).checkState, SpatialNode::Unchecked);
    // The layer is checked as well: adding a child must not switch the layer back on.
    QCOMPARE(f.access.node(f.id(u"line"_qs)).checkState, SpatialNode::Unchecked);
    QVERIFY(!f.access.node(f.id(u"line"_qs)).visible);
}

// The points column is the expected size of the built geometry; -1 means the row does not fix it.
// Rows with a code carry 0 there, which is not read because a refused row ends before the count.
// An empty code means success.
void TestFeatureCreation::constructions_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QVariantList>("controls");
    QTest::addColumn<QVariantMap>("options");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("code");

    // Four controls at the default degree 3 need 4 + 3 + 1 = 8 knots, and six need 10; at degree
    // 2, six need 9. The knot rows below keep to these counts, so they fail for the values and not
    // for the length.
    const QVariantList four = pairs({ { 0, 0 }, { 1, 2 }, { 2, -1 }, { 3, 1 } });
    const QVariantList six = pairs({ { 0, 0 }, { 1, 2 }, { 2, -1 }, { 3, 1 }, { 4, 0 }, { 5, 2 } });
    const QVariantList diagonal = pairs({ { 10, 10 }, { 11, 12 } });
    // Start east of the centre, end south of it: a quarter turn clockwise on
    // the map.
    const QVariantList quarter = pairs({ { 10, 10 }, { 11, 10 }, { 10, 9 } });
    // 33 controls in a zigzag. Each pair is wrapped in a QVariant because appending a list to a
    // list would add its two numbers as separate elements instead of one pair.
    QVariantList tooMany;
    for (int i = 0; i < 33; ++i)
        tooMany.append(QVariant(pair(i * 0.1, (i % 2) * 0.1)));

    // Constructed lines.
    QTest::newRow("corner line keeps its controls") << u"corner-line"_qs << four << QVariantMap() << 4 << QString();
    // 16 steps give 17 points, both ends included.
    QTest::newRow("two-control bezier") << u"bezier"_qs << diagonal << QVariantMap() << 17 << QString();
    QTest::newRow("bezier with 33 controls")
        << u"bezier"_qs << tooMany << QVariantMap() << 0 << u"invalid_curve_control_count"_qs;
    // A degree belongs to NURBS only, so a value that would be valid there is refused for a
    // Bézier. The next row shows that NURBS in turn refuses keys it does not know.
    QTest::newRow("bezier with a degree")
        << u"bezier"_qs << four << QVariantMap { { u"degree"_qs, 2 } } << 0 << u"invalid_curve_option"_qs;
    QTest::newRow("nurbs with another option")
        << u"nurbs"_qs << four << QVariantMap { { u"closed"_qs, true } } << 0 << u"invalid_curve_option"_qs;
    QTest::newRow("across the date line")
        << u"bezier"_qs << pairs({ { 170, 0 }, { -170, 0 } }) << QVariantMap() << 0 << u"curve_crosses_dateline"_qs;
    // The square Mercator map ends at about 85.05 degrees, so 85.1 is a valid latitude that has no
    // place on it.
    QTest::newRow("control at 85.1 degrees")
        << u"bezier"_qs << pairs({ { 0, 0 }, { 1, 85.1 } }) << QVariantMap() << 0 << u"invalid_curve_coordinate"_qs;
    QTest::newRow("two equal controls") << u"nurbs"_qs << pairs({ { 1, 1 }, { 1, 1 } }) << QVariantMap() << 0
                                        << u"degenerate_curve"_qs;
    // A clamped curve of degree p needs at least p + 1 controls, so four controls allow degree 3
    // at most.
    QTest::newRow("nurbs degree 4 of 4 controls")
        << u"nurbs"_qs << four << QVariantMap { { u"degree"_qs, 4 } } << 0 << u"invalid_nurbs_degree"_qs;
    QTest::newRow("nurbs degree 2.5") << u"nurbs"_qs << four << QVariantMap { { u"degree"_qs, 2.5 } } << 0
                                      << u"invalid_nurbs_degree"_qs;
    // Would convert to 2, but the option has to be a number already; text is not converted.
    QTest::newRow("nurbs degree as text")
        << u"nurbs"_qs << four << QVariantMap { { u"degree"_qs, u"2"_qs } } << 0 << u"invalid_nurbs_degree"_qs;
    QTest::newRow("three weights for four controls")
        << u"nurbs"_qs << four << QVariantMap { { u"weights"_qs, QVariantList { 1, 1, 1 } } } << 0
        << u"invalid_nurbs_weights"_qs;
    // One weight for each control is present here, unlike in the row above, so it is the zero
    // itself that is refused.
    QTest::newRow("weight 0") << u"nurbs"_qs << four << QVariantMap { { u"weights"_qs, QVariantList { 1, 0.0, 1, 1 } } }
                              << 0 << u"invalid_nurbs_weights"_qs;
    // Clamped at degree 3 means four equal knots at each end. The end has them, but the fourth
    // knot at the start is 0.1.
    QTest::newRow("knots not clamped") << u"nurbs"_qs << four
                                       << QVariantMap { { u"knots"_qs, QVariantList { 0, 0, 0, 0.1, 1, 1, 1, 1 } } }
                                       << 0 << u"nurbs_requires_clamped_knots"_qs;
    // Ten knots with both ends clamped; only the step from 0.6 down to 0.4 breaks the order.
    QTest::newRow("decreasing knot") << u"nurbs"_qs << six
                                     << QVariantMap { { u"knots"_qs,
                                            QVariantList { 0, 0, 0, 0, 0.6, 0.4, 1, 1, 1, 1 } } }
                                     << 0 << u"invalid_nurbs_knots"_qs;
    // A knot repeated more often than the degree can tear the curve apart at that place: three
    // times 0.5 at degree 2. The next row has it twice, which leaves a corner at worst and is
    // accepted.
    QTest::newRow("interior knot three times at degree 2")
        << u"nurbs"_qs << six
        << QVariantMap { { u"degree"_qs, 2 }, { u"knots"_qs, QVariantList { 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1 } } } << 0
        << u"discontinuous_nurbs_knots"_qs;
    QTest::newRow("interior knot twice at degree 2")
        << u"nurbs"_qs << six
        << QVariantMap { { u"degree"_qs, 2 }, { u"knots"_qs, QVariantList { 0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1 } } } << -1
        << QString();

    // Area shapes.
    QTest::newRow("rectangle") << u"rectangle"_qs << diagonal << QVariantMap() << 4 << QString();
    QTest::newRow("three-point rectangle") << u"rectangle-3point"_qs << quarter << QVariantMap() << 4 << QString();
    QTest::newRow("circle") << u"circle"_qs << diagonal << QVariantMap() << 256 << QString();
    QTest::newRow("ellipse") << u"ellipse"_qs << diagonal << QVariantMap() << 256 << QString();
    // A whole number stored as a double is accepted; 6.5 in the loop below is not.
    QTest::newRow("triangle") << u"regular-polygon"_qs << diagonal << QVariantMap { { u"sides"_qs, 3.0 } } << 3
                              << QString();
    // The count is left open because it may differ by one; constructedRecords checks its range.
    QTest::newRow("quarter sector") << u"sector"_qs << quarter << QVariantMap() << -1 << QString();
    QTest::newRow("rectangle with three controls")
        << u"rectangle"_qs << quarter << QVariantMap() << 0 << u"invalid_area_control_count"_qs;
    // A fraction, too few, too many, and a number given as text. addRow formats the row name from
    // the value, which newRow cannot do.
    for (const QVariant &sides : { QVariant(6.5), QVariant(2), QVariant(129), QVariant(u"6"_qs) }) {
        QTest::addRow("%s sides", qPrintable(sides.toString()))
            << u"regular-polygon"_qs << diagonal << QVariantMap { { u"sides"_qs, sides } } << 0
            << u"invalid_polygon_sides"_qs;
    }
    // The option has to be a real boolean; 1 is not read as true.
    QTest::newRow("clockwise as a number")
        << u"sector"_qs << quarter << QVariantMap { { u"clockwise"_qs, 1 } } << 0 << u"invalid_shape_options"_qs;
    // Six sides would be valid for a regular polygon. An option that belongs to another shape is
    // refused, not ignored.
    QTest::newRow("circle with sides") << u"circle"_qs << diagonal << QVariantMap { { u"sides"_qs, 6 } } << 0
                                       << u"invalid_shape_options"_qs;
    QTest::newRow("area across the date line")
        << u"rectangle"_qs << pairs({ { 179, 0 }, { -179, 1 } }) << QVariantMap() << 0 << u"area_crosses_dateline"_qs;
    QTest::newRow("area control at 86 degrees")
        << u"circle"_qs << pairs({ { 0, 86 }, { 1, 80 } }) << QVariantMap() << 0 << u"invalid_area_coordinate"_qs;
    // Both controls have latitude 5, so the rectangle has a width but no height.
    QTest::newRow("flat rectangle") << u"rectangle"_qs << pairs({ { 0, 5 }, { 3, 5 } }) << QVariantMap() << 0
                                    << u"degenerate_area"_qs;
    QTest::newRow("three-point rectangle without height")
        << u"rectangle-3point"_qs << pairs({ { 0, 0 }, { 2, 0 }, { 1, 0 } }) << QVariantMap() << 0
        << u"degenerate_area"_qs;
    // Only the direction of the end control counts. (3, 0) lies on the same ray from the centre as
    // (1, 0), which leaves no angle between start and end.
    QTest::newRow("sector end on its start ray")
        << u"sector"_qs << pairs({ { 0, 0 }, { 1, 0 }, { 3, 0 } }) << QVariantMap() << 0 << u"degenerate_area"_qs;
    // Both controls are inside the map, unlike in the row with 86 degrees, but a radius of 3
    // degrees carries the rim past the top edge. This can only be found once the shape has been
    // built.
    QTest::newRow("circle over the top of the map")
        << u"circle"_qs << pairs({ { 0, 84.9 }, { 3, 84.9 } }) << QVariantMap() << 0 << u"area_outside_mercator"_qs;
}

// The construction builders through the command that uses them: point
// counts of built lines and shapes, and the codes of refused ones. A refusal
// leaves the document as it was.
void TestFeatureCreation::constructions()
{
    QFETCH(QString, tool);
    QFETCH(QVariantList, controls);
    QFETCH(QVariantMap, options);
    QFETCH(int, points);
    QFETCH(QString, code);
    CreationFixture f;
    // The tool decides both the layer that fits it and the name of the options entry; the wrong
    // pairing would be refused before the builder is reached.
    const bool area = isAreaShapeTool(tool);
    const QVariantMap before = f.access.stateSnapshot();

    QVariantMap extra;
    // Left out when empty, so these rows run the path where no options were given.
    if (!options.isEmpty())
        extra.insert(area ? u"shapeOptions"_qs : u"curveOptions"_qs, options);
    const QVariantMap result = f.create(area ? u"polygon"_qs : u"line"_qs, tool, controls, extra);
    QCOMPARE(error(result), code);
    // A refused result carries no feature id, so the row has to end before the node is looked up.
    if (!code.isEmpty()) {
        QCOMPARE(f.access.stateSnapshot(), before);
        return;
    }
    const SpatialNode &feature = f.node(result);
    if (points >= 0)
        QCOMPARE(feature.geometry->size(), points);
    // Bounds follow the built geometry, not the controls: a circle reaches beyond the box around
    // its centre and rim point.
    QCOMPARE(feature.bounds, pointBounds(*feature.geometry));
    if (area) {
        // Area shapes end up as plain polygons without a record of tool or controls; constructed
        // lines keep both.
        QVERIFY(feature.construction.isEmpty());
        return;
    }
    QList<QPointF> expectedControls;
    QVERIFY(parseCoordinateList(controls, 3, expectedControls));
    QCOMPARE(feature.construction.value(u"tool"_qs).toString(), tool);
    QCOMPARE(feature.construction.value(u"controls"_qs).toList(), coordinateListVariant(expectedControls));
    // The constructed lines here start on their first control and end on their last, which for
    // NURBS follows from the clamped knots.
    QCOMPARE(feature.geometry->first(), expectedControls.first());
    QCOMPARE(feature.geometry->last(), expectedControls.last());
}

// What the constructions record and where shapes lie.
void TestFeatureCreation::constructedRecords()
{
    CreationFixture f;
    const QVariantList four = pairs({ { 0, 0 }, { 1, 2 }, { 2, -1 }, { 3, 1 } });

    const SpatialNode &corner = f.node(f.create(u"line"_qs, u"corner-line"_qs, four));
    QCOMPARE(coordinateListVariant(*corner.geometry), four);
    // A QVariantMap lists its keys in sorted order, so this also proves that nothing besides these
    // two is recorded.
    QCOMPARE(corner.construction.keys(), (QStringList { u"controls"_qs, u"tool"_qs }));

    // Without options the values that were used are recorded: degree 3, weight 1 for each of the
    // four controls, and 8 knots, which are all taken up by the two clamped ends.
    const SpatialNode &nurbs = f.node(f.create(u"line"_qs, u"nurbs"_qs, four));
    QCOMPARE(nurbs.construction.value(u"degree"_qs).toInt(), 3);
    QCOMPARE(nurbs.construction.value(u"weights"_qs).toList(), (QVariantList { 1.0, 1.0, 1.0, 1.0 }));
    QCOMPARE(nurbs.construction.value(u"knots"_qs).toList(), (QVariantList { 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0 }));
    // NURBS are sampled more finely than the two-control Bézier, which has 17 points.
    QVERIFY(nurbs.geometry->size() > 17);

    // Six controls at degree 3 give ten knots: four zeros, four ones and two between them. These
    // cut the range into three equal parts, so the knots at index 4 and 5 are 1/3 and 2/3.
    const QVariantList six = pairs({ { 0, 0 }, { 1, 2 }, { 2, -1 }, { 3, 1 }, { 4, 0 }, { 5, 2 } });
    const QVariantList knots = f.node(f.create(u"line"_qs, u"nurbs"_qs, six)).construction.value(u"knots"_qs).toList();
    QCOMPARE(knots.size(), 10);
    QCOMPARE(knots.at(4).toDouble(), 1.0 / 3);
    QCOMPARE(knots.at(5).toDouble(), 2.0 / 3);

    // A straight Bézier is cut into 16 equal world steps.
    const SpatialNode &bezier = f.node(f.create(u"line"_qs, u"bezier"_qs, pairs({ { 10, 10 }, { 11, 12 } })));
    QCOMPARE(bezier.construction.keys(), (QStringList { u"controls"_qs, u"tool"_qs }));
    // The comparison is made in world coordinates because equal steps there are not equal steps in
    // latitude: Mercator stretches towards the poles.
    const QPointF start = lonLatToWorld(QPointF(10, 10));
    const QPointF step = (lonLatToWorld(QPointF(11, 12)) - start) / 16;
    for (int i = 0; i <= 16; ++i) {
        const QPointF world = lonLatToWorld(bezier.geometry->at(i));
        QVERIFY2(std::abs(world.x() - (start + i * step).x()) < 1e-12, qPrintable(QString::number(i)));
        QVERIFY2(std::abs(world.y() - (start + i * step).y()) < 1e-12, qPrintable(QString::number(i)));
    }

    // A square takes the longer world side (here the northward one) and lies
    // north-east of its first control.
    const QList<QPointF> square
        = *f.node(f.create(u"polygon"_qs, u"square"_qs, pairs({ { 0, 0 }, { 1, 3 } }))).geometry;
    const QPointF corner0 = lonLatToWorld(square.at(0));
    const QPointF corner2 = lonLatToWorld(square.at(2));
    // Corners 0 and 2 are opposite each other. Equal sides hold in world coordinates only, so both
    // are projected before their distances are compared.
    QVERIFY(std::abs(std::abs(corner2.x() - corner0.x()) - std::abs(corner2.y() - corner0.y())) < 1e-12);
    QVERIFY(square.at(2).x() > 1 && square.at(2).y() > 0);
    QCOMPARE(square.at(0), QPointF(0, 0));

    // The first vertex of a regular polygon is its second control.
    const QList<QPointF> triangle
        = *f.node(f.create(u"polygon"_qs, u"regular-polygon"_qs, pairs({ { 10, 10 }, { 11, 12 } }),
                      { { u"shapeOptions"_qs, QVariantMap { { u"sides"_qs, 3 } } } }))
               .geometry;
    // Vertices are compared with a small tolerance because the points have been through the
    // projection and back.
    QVERIFY(std::abs(triangle.at(0).x() - 11) < 1e-9 && std::abs(triangle.at(0).y() - 12) < 1e-9);

    // A sector is its centre and one more arc point than segments, a
    // quarter turn about 64 of them; the other way round the other three
    // quarters.
    const QVariantList quarter = pairs({ { 10, 10 }, { 11, 10 }, { 10, 9 } });
    const QList<QPointF> sector = *f.node(f.create(u"polygon"_qs, u"sector"_qs, quarter)).geometry;
    QCOMPARE(sector.first(), QPointF(10, 10));
    // 64 segments have 65 arc points, 66 with the centre; 67 allows for one more segment when the
    // angle comes out slightly above a quarter.
    QVERIFY2(sector.size() == 66 || sector.size() == 67, qPrintable(QString::number(sector.size())));
    QVERIFY(std::abs(sector.at(1).x() - 11) < 1e-9 && std::abs(sector.at(1).y() - 10) < 1e-9);
    // The last point has to lie due south of the centre; how far away is left open.
    QVERIFY(std::abs(sector.last().x() - 10) < 1e-9 && sector.last().y() < 10);
    const QList<QPointF> rest = *f.node(f.create(u"polygon"_qs, u"sector"_qs, quarter,
                                            { { u"shapeOptions"_qs, QVariantMap { { u"clockwise"_qs, false } } } }))
                                     .geometry;
    // Three quarters take about 192 segments: 193 arc points and the centre make 194, or 195 with
    // one more segment.
    QVERIFY2(rest.size() == 194 || rest.size() == 195, qPrintable(QString::number(rest.size())));

    // The east edge of the world stays at +180 instead of wrapping round.
    const QList<QPointF> edge
        = *f.node(f.create(u"polygon"_qs, u"rectangle"_qs, pairs({ { 170, 0 }, { 180, 10 } }))).geometry;
    // Corners 1 and 2 are the eastern ones. At -180 they would turn a rectangle 10 degrees wide
    // into one that spans 350.
    QCOMPARE(edge.at(1).x(), 180.0);
    QCOMPARE(edge.at(2).x(), 180.0);
}

// The command reads a shape option value that is not a map as no options;
// the dispatcher's schema check keeps QML from sending one, so the executor
// is called directly.
void TestFeatureCreation::stringShapeOptionsCountAsNone()
{
    CreationFixture f;
    QString code;
    // The executor returns the feature id and reports an error through code, not through a result
    // map. The text names sides, which a circle refuses as a real option, so success shows that it
    // was not read. A batch refuses text in this place.
    const QVariant id = f.access.applyCommand(u"spatial.feature.create"_qs,
        { { u"layerId"_qs, f.id(u"polygon"_qs) }, { u"tool"_qs, u"circle"_qs },
            { u"coordinates"_qs, pairs({ { 0, 0 }, { 1, 1 } }) }, { u"shapeOptions"_qs, u"sides=5"_qs } },
        code);
    QVERIFY2(code.isEmpty(), qPrintable(code));
    QCOMPARE(f.access.node(id.toString()).geometry->size(), 256);
}

// A batch adds every item or none; trimmed ids and tools, flat point pairs;
// per-layer counts that add up; one check-state pass per layer.
void TestFeatureCreation::batchAcrossLayers()
{
    CreationFixture f;
    // Collapsed first, because a batch must leave it so, whereas the single command opens the
    // layer.
    f.access.node(f.id(u"point"_qs)).expanded = false;
    const qint64 counter = f.document.idCounterValue();
    const quint64 revision = f.document.revision();
    const QStringList selected = f.document.selectedFeatureIds();

    // Three items for the point layer and two for the polygon layer, interleaved, so grouping by
    // layer and keeping item order are both put to the test.
    const QVariantMap result = f.batch({ item(u" %1 "_qs.arg(f.id(u"point"_qs)), u" pin-blue "_qs, pair(1, 2)),
        item(f.id(u"polygon"_qs), u"rectangle"_qs, pairs({ { 0, 0 }, { 1, 1 } })),
        item(f.id(u"point"_qs), u"text"_qs, onePoint(3, 4), { { u"text"_qs, u" 标注 "_qs } }),
        item(f.id(u"polygon"_qs), u"polygon"_qs, pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } })),
        item(f.id(u"point"_qs), u"point"_qs, onePoint(5, 6)) });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    const QVariantMap value = result.value(u"value"_qs).toMap();
    QCOMPARE(value.value(u"created"_qs).toLongLong(), 5);
    QCOMPARE(value.value(u"layerCount"_qs).toLongLong(), 2);
    // Looked up by layer id, so the order of the list does not matter. The sum is kept separately
    // because a layer listed twice would overwrite its entry in the hash unnoticed.
    QHash<QString, int> perLayer;
    int sum = 0;
    for (const QVariant &entry : value.value(u"layers"_qs).toList()) {
        perLayer.insert(entry.toMap().value(u"layerId"_qs).toString(), entry.toMap().value(u"created"_qs).toInt());
        sum += entry.toMap().value(u"created"_qs).toInt();
    }
    QCOMPARE(sum, 5);
    QCOMPARE(perLayer.value(f.id(u"point"_qs)), 3);
    QCOMPARE(perLayer.value(f.id(u"polygon"_qs)), 2);

    const QStringList points = f.access.node(f.id(u"point"_qs)).children;
    QCOMPARE(points.size(), 3);
    // Ids follow item order.
    QCOMPARE(points.at(0), u"feature-%1"_qs.arg(counter + 1));
    QCOMPARE(f.access.node(points.at(0)).style, builtinMarker(u"pin-blue"_qs));
    QCOMPARE(*f.access.node(points.at(0)).geometry, QList<QPointF> { QPointF(1, 2) });
    QCOMPARE(f.access.node(points.at(1)).text, u"标注"_qs);
    // The text item takes a number too, though its name is its text.
    QCOMPARE(f.access.node(points.at(2)).name, u"点 3"_qs);
    QVERIFY(!f.access.node(f.id(u"point"_qs)).expanded);
    QCOMPARE(f.document.selectedFeatureIds(), selected);
    // Five features in two layers still count as one change.
    QCOMPARE(f.document.revision(), revision + 1);
}

// Good items stand before the bad one in most rows, so a batch that added items as it went would
// leave traces in the snapshot.
void TestFeatureCreation::batchRefusals_data()
{
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<QString>("code");

    // Ids of the fixture: the point layer is layer-2, the line layer layer-3.
    const QVariantMap good = item(u"layer-2"_qs, u"point"_qs, onePoint(1, 1));
    QTest::newRow("no items") << QVariantList() << u"invalid_batch_features"_qs;
    QTest::newRow("501 items") << QVariantList(501, good) << u"invalid_batch_features"_qs;
    QTest::newRow("third item names a missing layer")
        << QVariantList { good, good, item(u"layer-404"_qs, u"point"_qs, onePoint(1, 1)) } << u"layer_not_found"_qs;
    // Ids are trimmed, so this one becomes empty and is treated like any id that is not found.
    QTest::newRow("layer id of spaces") << QVariantList { good, item(u"  "_qs, u"point"_qs, onePoint(1, 1)) }
                                        << u"layer_not_found"_qs;
    QTest::newRow("unknown tool") << QVariantList { good, item(u"layer-2"_qs, u"hexagon"_qs, pair(1, 1)) }
                                  << u"invalid_tool"_qs;
    QTest::newRow("line tool into a point layer")
        << QVariantList { good, item(u"layer-2"_qs, u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } })) }
        << u"incompatible_geometry"_qs;
    // Stricter than the single command's executor, which takes text in this place as no options at
    // all.
    QTest::newRow("shape options as text") << QVariantList { good,
        item(u"layer-4"_qs, u"circle"_qs, pairs({ { 0, 0 }, { 1, 1 } }), { { u"shapeOptions"_qs, u"x"_qs } }) }
                                           << u"invalid_shape_options"_qs;
    QTest::newRow("bad curve on the last item") << QVariantList { good,
        item(u"layer-3"_qs, u"bezier"_qs, pairs({ { 0, 0 }, { 1, 1 } }),
            { { u"curveOptions"_qs, QVariantMap { { u"degree"_qs, 2 } } } }) }
                                                << u"invalid_curve_option"_qs;
    QTest::newRow("text of spaces") << QVariantList { good,
        item(u"layer-2"_qs, u"text"_qs, pair(1, 1), { { u"text"_qs, u" "_qs } }) }
                                    << u"invalid_geometry"_qs;
}

void TestFeatureCreation::batchRefusals()
{
    QFETCH(QVariantList, items);
    QFETCH(QString, code);
    CreationFixture f;
    // Checks the ids the table relies on. If the numbering changed, rows would otherwise fail, or
    // even pass, with layer_not_found for the wrong reason.
    QCOMPARE(f.id(u"point"_qs), u"layer-2"_qs);
    QCOMPARE(f.id(u"line"_qs), u"layer-3"_qs);
    QCOMPARE(f.id(u"polygon"_qs), u"layer-4"_qs);
    const QVariantMap before = f.access.stateSnapshot();

    QCOMPARE(error(f.batch(items)), code);
    QCOMPARE(f.access.stateSnapshot(), before);
}

// A list of rings keeps its outer ring; a flat pair makes a point; the extent
// covers every point, a single point included.
void TestFeatureCreation::importKeepsOuterRingAndExtent()
{
    CreationFixture f;
    const QVariantList outer = pairs({ { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 } });
    const QVariantList hole = pairs({ { 1, 1 }, { 2, 1 }, { 2, 2 } });
    // One level deeper than an ordinary coordinate list: a list of rings, each a list of pairs.
    const QVariantMap rings
        = f.import(u"导入"_qs, u"地块"_qs, u"polygon"_qs, { importItem(QVariantList { outer, hole }) });
    QVERIFY2(rings.value(u"ok"_qs).toBool(), qPrintable(error(rings)));
    const QString layerId = rings.value(u"value"_qs).toMap().value(u"layerId"_qs).toString();
    QCOMPARE(coordinateListVariant(*f.access.node(f.access.node(layerId).children.first()).geometry), outer);

    // A flat pair and a list of one pair in the same import; both give a point.
    const QVariantMap points
        = f.import(u"导入"_qs, u"站点"_qs, u"point"_qs, { importItem(pair(1, 1)), importItem(onePoint(3, 2)) });
    QVERIFY2(points.value(u"ok"_qs).toBool(), qPrintable(error(points)));
    const QVariantMap extent = points.value(u"value"_qs).toMap().value(u"extent"_qs).toMap();
    // The smallest and largest values of (1, 1) and (3, 2), so the two points together span 1 to 3
    // eastward and 1 to 2 northward.
    QCOMPARE(extent,
        (QVariantMap { { u"ok"_qs, true }, { u"west"_qs, 1.0 }, { u"south"_qs, 1.0 }, { u"east"_qs, 3.0 },
            { u"north"_qs, 2.0 } }));

    // Goes into the same layer as the two points above. West is 7 and not 1, so the extent covers
    // only what this import added, and an extent without any size still counts as valid.
    const QVariantMap single = f.import(u"导入"_qs, u"站点"_qs, u"point"_qs, { importItem(pair(7, 8)) });
    const QVariantMap singleExtent = single.value(u"value"_qs).toMap().value(u"extent"_qs).toMap();
    QVERIFY(singleExtent.value(u"ok"_qs).toBool());
    QCOMPARE(singleExtent.value(u"west"_qs).toDouble(), 7.0);
    QCOMPARE(singleExtent.value(u"north"_qs).toDouble(), 8.0);
}

// Names are compared trimmed on both sides, so an import finds what an earlier
// one (or the user) made; a second run adds to the same layer. A layer of
// another kind with the same name is not taken.
void TestFeatureCreation::importFindsTrimmedNames()
{
    CreationFixture f;
    const QVariantMap first
        = f.import(u" Roads "_qs, u" Main "_qs, u"line"_qs, { importItem(pairs({ { 0, 0 }, { 1, 1 } })) });
    QVERIFY2(first.value(u"ok"_qs).toBool(), qPrintable(error(first)));
    const QVariantMap firstValue = first.value(u"value"_qs).toMap();
    // The names are stored trimmed, not just compared that way.
    QCOMPARE(f.access.node(firstValue.value(u"groupId"_qs).toString()).name, u"Roads"_qs);
    QCOMPARE(f.access.node(firstValue.value(u"layerId"_qs).toString()).name, u"Main"_qs);

    const QVariantMap second
        = f.import(u"Roads"_qs, u"Main  "_qs, u"line"_qs, { importItem(pairs({ { 2, 2 }, { 3, 3 } })) });
    const QVariantMap secondValue = second.value(u"value"_qs).toMap();
    QCOMPARE(secondValue.value(u"groupId"_qs), firstValue.value(u"groupId"_qs));
    QCOMPARE(secondValue.value(u"layerId"_qs), firstValue.value(u"layerId"_qs));
    QCOMPARE(f.access.node(secondValue.value(u"layerId"_qs).toString()).children.size(), 2);
    // Numbering continues across imports because it starts from the layer's feature count.
    QCOMPARE(f.featureNames(secondValue.value(u"layerId"_qs).toString()), (QStringList { u"线 1"_qs, u"线 2"_qs }));

    // The user's group "G" (made without spaces) is found by " G ", and a
    // dangling link in its layer list is passed over.
    f.access.node(f.group).children.prepend(u"layer-404"_qs);
    const QVariantMap intoFixture = f.import(u" G "_qs, u"point"_qs, u"point"_qs, { importItem(onePoint(1, 1)) });
    QVERIFY2(intoFixture.value(u"ok"_qs).toBool(), qPrintable(error(intoFixture)));
    QCOMPARE(intoFixture.value(u"value"_qs).toMap().value(u"groupId"_qs).toString(), f.group);
    QCOMPARE(intoFixture.value(u"value"_qs).toMap().value(u"layerId"_qs).toString(), f.id(u"point"_qs));

    // Same name, other kind: a new polygon layer beside the point layer.
    const QVariantMap otherKind
        = f.import(u"G"_qs, u"point"_qs, u"polygon"_qs, { importItem(pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } })) });
    const QString polygonLayer = otherKind.value(u"value"_qs).toMap().value(u"layerId"_qs).toString();
    QVERIFY(polygonLayer != f.id(u"point"_qs));
    QCOMPARE(f.access.node(polygonLayer).geometryType, 5);
}

// Item names and attributes: a KVR_NAME among the attributes wins over the
// item's name; attributes replace the defaults whole; an empty name keeps the
// generated one. The layer ends selected; the whole import is one revision.
void TestFeatureCreation::importNamesAndAttributes()
{
    CreationFixture f;
    const quint64 revision = f.document.revision();
    // The three cases are a name only, a name that competes with KVR_NAME, and neither name nor
    // KVR_NAME.
    const QVariantMap result = f.import(u"外部"_qs, u"井"_qs, u"point"_qs,
        { importItem(onePoint(1, 1), u" 一号井 "_qs),
            importItem(onePoint(2, 2), u"二号井"_qs, { { u"KVR_NAME"_qs, u"编号 2"_qs }, { u"depth"_qs, 30 } }),
            importItem(onePoint(3, 3), QString(), { { u"depth"_qs, 12 } }) });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QCOMPARE(f.document.revision(), revision + 1);
    const QVariantMap value = result.value(u"value"_qs).toMap();
    QCOMPARE(value.value(u"created"_qs).toInt(), 3);
    const QString layerId = value.value(u"layerId"_qs).toString();
    QCOMPARE(f.document.selectedId(), layerId);

    const QStringList children = f.access.node(layerId).children;
    QCOMPARE(f.access.node(children.at(0)).name, u"一号井"_qs);
    // With no attributes given, the item's trimmed name is written into the name field as well.
    QCOMPARE(f.access.node(children.at(0)).attributes.value(u"KVR_NAME"_qs).toString(), u"一号井"_qs);
    QCOMPARE(f.access.node(children.at(1)).name, u"编号 2"_qs);
    QCOMPARE(f.access.node(children.at(1)).attributes,
        (QVariantMap { { u"KVR_NAME"_qs, u"编号 2"_qs }, { u"depth"_qs, 30 } }));
    // The third feature of the layer, so its generated name carries 3 although the first two do
    // not use theirs. The name is added to the replaced attributes too, which therefore hold two
    // entries and not just depth.
    QCOMPARE(f.access.node(children.at(2)).name, u"点 3"_qs);
    QCOMPARE(f.access.node(children.at(2)).attributes,
        (QVariantMap { { u"KVR_NAME"_qs, u"点 3"_qs }, { u"depth"_qs, 12 } }));
}

// Rows use a new group name except the last, which imports into the fixture's own group, so both
// removing a new group and restoring an existing one are covered.
void TestFeatureCreation::importFailuresLeaveNothing_data()
{
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("layerName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<QString>("code");

    const QVariantList line = pairs({ { 0, 0 }, { 1, 1 } });
    // Again 33 controls, with each pair wrapped so that it stays one element.
    QVariantList longCurve;
    for (int i = 0; i < 33; ++i)
        longCurve.append(QVariant(pair(i * 0.1, (i % 2) * 0.1)));

    QTest::newRow("unknown kind") << u"新组"_qs << u"L"_qs << u"hexagon"_qs << QVariantList { importItem(line) }
                                  << u"invalid_external_geometry"_qs;
    QTest::newRow("no items") << u"新组"_qs << u"L"_qs << u"line"_qs << QVariantList()
                              << u"invalid_external_geometry"_qs;
    QTest::newRow("501 items") << u"新组"_qs << u"L"_qs << u"line"_qs << QVariantList(501, importItem(line))
                               << u"invalid_external_geometry"_qs;
    // The first polygon is good and the second has only two points; one bad item refuses the whole
    // import.
    QTest::newRow("last geometry too short")
        << u"新组"_qs << u"L"_qs << u"polygon"_qs
        << QVariantList { importItem(pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } })), importItem(line) }
        << u"invalid_external_geometry"_qs;
    QTest::newRow("group name of spaces")
        << u"   "_qs << u"L"_qs << u"line"_qs << QVariantList { importItem(line) } << u"invalid_name"_qs;
    QTest::newRow("layer name of spaces")
        << u"新组"_qs << u" "_qs << u"line"_qs << QVariantList { importItem(line) } << u"invalid_name"_qs;
    // The steps below fail after earlier nested steps made a group, a layer
    // or features.
    QTest::newRow("text layers do not exist")
        << u"新组"_qs << u"L"_qs << u"text"_qs << QVariantList { importItem(onePoint(1, 1), u"a"_qs) }
        << u"invalid_layer"_qs;
    QTest::newRow("layer name too long") << u"新组"_qs << QString(61, u'长') << u"line"_qs
                                         << QVariantList { importItem(line) } << u"invalid_layer"_qs;
    // The first item is a valid Bézier with two controls, so a feature has been made when the
    // second is refused.
    QTest::newRow("second curve has too many controls")
        << u"新组"_qs << u"L"_qs << u"bezier"_qs << QVariantList { importItem(line), importItem(longCurve) }
        << u"invalid_curve_control_count"_qs;
    // Three points make a valid ring but one control too many for a circle.
    QTest::newRow("circle from a ring into the existing group")
        << u"G"_qs << u"圆"_qs << u"circle"_qs << QVariantList { importItem(pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } })) }
        << u"invalid_area_control_count"_qs;
}

// An import that fails at any step leaves the document exactly as it was: no
// group, layer or feature of earlier steps stays, the id counter, the
// selection and the tool are back, and the revision does not move.
void TestFeatureCreation::importFailuresLeaveNothing()
{
    QFETCH(QString, groupName);
    QFETCH(QString, layerName);
    QFETCH(QString, type);
    QFETCH(QVariantList, items);
    QFETCH(QString, code);
    CreationFixture f;
    // Selection and tool are set to known values before the snapshot, so an import that moves
    // either and does not put it back shows up in the comparison.
    f.access.setSelectedId(f.id(u"point"_qs));
    f.access.setActiveTool(u"point"_qs);
    const QVariantMap before = f.access.stateSnapshot();

    QCOMPARE(error(f.import(groupName, layerName, type, items)), code);
    QCOMPARE(f.access.stateSnapshot(), before);

    // The document takes the next import as usual, with the same ids.
    const QVariantMap next = f.import(u"新组"_qs, u"L"_qs, u"line"_qs, { importItem(pairs({ { 0, 0 }, { 1, 1 } })) });
    QVERIFY2(next.value(u"ok"_qs).toBool(), qPrintable(error(next)));
    // The new group takes the number right after the restored counter. A counter left advanced, or
    // a group left over from the failed run, would give another id.
    QCOMPARE(next.value(u"value"_qs).toMap().value(u"groupId"_qs).toString(),
        u"group-%1"_qs.arg(before.value(u"idCounter"_qs).toLongLong() + 1));
}

// The guiless variant creates a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFeatureCreation)
#include "tst_featurecreation.moc"
