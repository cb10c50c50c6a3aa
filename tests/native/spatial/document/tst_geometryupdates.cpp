/*
 * Checks the commands that change the geometry of existing features: new vertices, new curve
 * controls, and moves of several features at once. Each test function builds its own
 * UpdateFixture, sends commands through SpatialDocument::executeCommand, and reads the outcome
 * back through the document or its test access. Successful commands are checked for geometry,
 * bounds and curve construction, and in places for grid membership, selection and revision.
 * Refused ones follow one pattern: take a state snapshot, run the command, then compare the error
 * code and the snapshot. The snapshot must be taken after all setup, because setup changes the
 * document too.
 */
#include "documentfixture.h"
#include "maps/crs/displayprojection.h"

#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Gives an empty string when the result has no error entry, so a command that wrongly succeeds
// fails a comparison with an expected code instead of passing unnoticed.
QString error(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

// Builds coordinates in the variant form that commands take. Tests also compare stored curve
// controls directly with such a list, so both sides must use this same form.
QVariantList pairs(std::initializer_list<QPointF> points)
{
    return coordinateListVariant(QList<QPointF>(points));
}

// Builds one item of the move command's list. The coordinates are the new absolute positions, not
// an offset. The id is passed on as it stands, so callers must turn a fixture key into an id
// first.
QVariantMap move(const QString &id, const QVariantList &coordinates)
{
    return { { u"id"_qs, id }, { u"coordinates"_qs, coordinates } };
}

// A point, a line and a polygon feature, a Bézier and a NURBS line (with a
// heavier second control) made by the creation command, in one group.
struct UpdateFixture
{
    SpatialDocument document;
    // Has to stay below the document: members are initialised in declaration order and this one is
    // built from it.
    SpatialDocumentTestAccess access { document };
    // Maps the short keys used by the tests to the ids the document handed out, for layers as well
    // as features.
    QHash<QString, QString> ids;

    UpdateFixture()
    {
        const QString group = access.addGroup(u"G"_qs);
        ids[u"points"_qs] = access.addLayer(group, u"P"_qs, 1);
        ids[u"lines"_qs] = access.addLayer(group, u"L"_qs, 3);
        ids[u"areas"_qs] = access.addLayer(group, u"A"_qs, 5);
        ids[u"point"_qs] = access.addFeature(ids[u"points"_qs], u"p"_qs, { { 1, 1 } });
        ids[u"line"_qs] = access.addFeature(ids[u"lines"_qs], u"l"_qs, { { 0, 0 }, { 1, 1 }, { 2, 0 } });
        ids[u"area"_qs] = access.addFeature(ids[u"areas"_qs], u"a"_qs, square(5, 5));
        // Curves go through the real creation command, so that their nodes carry the construction
        // data which later updates rebuild from. The layer ids must be filled in before this,
        // since create() looks up the "lines" entry.
        ids[u"bezier"_qs] = create(u"bezier"_qs, pairs({ { 0, 0 }, { 1, 2 }, { 2, 0 } }), {});
        // The uneven weights make it visible later whether an update kept the stored options. No
        // degree is given here, and updateCurveKeepsOrReplacesOptions() expects 3 to be stored.
        ids[u"nurbs"_qs] = create(u"nurbs"_qs, pairs({ { 0, 0 }, { 1, 2 }, { 2, -1 }, { 3, 1 } }),
            { { u"weights"_qs, QVariantList { 1, 3, 1, 1 } } });
    }

    QString create(const QString &tool, const QVariantList &controls, const QVariantMap &options)
    {
        return document
            .executeCommand(u"spatial.feature.create"_qs,
                { { u"layerId"_qs, ids[u"lines"_qs] }, { u"tool"_qs, tool }, { u"coordinates"_qs, controls },
                    { u"curveOptions"_qs, options } })
            .value(u"value"_qs)
            .toString();
    }

    // An unknown key comes back unchanged. That lets a test pass a raw id, and lets a row name
    // "feature-404" to reach the document as an id that does not exist.
    QString id(const QString &key) const { return ids.value(key, key); }

    // Reads the edit state from the feature details, the value that updates accept as
    // expectedState. It must be fetched before the change it is meant to guard, since a change of
    // geometry gives a new one.
    QString token(const QString &key) const
    {
        return document.featureDetails(id(key)).toMap().value(u"geometryEditState"_qs).toString();
    }

    QVariantMap update(
        const QString &command, const QString &key, const QVariantList &coordinates, const QVariantMap &extra = {})
    {
        QVariantMap arguments { { u"id"_qs, id(key) }, { u"coordinates"_qs, coordinates } };
        // Merged last, so an entry in extra replaces an argument of the same name. Leaving
        // expectedState out of extra sends no such argument at all, which differs from sending an
        // empty one.
        arguments.insert(extra);
        return document.executeCommand(command, arguments);
    }

    QVariantMap moveAll(const QVariantList &moves)
    {
        return document.executeCommand(u"spatial.feature.move"_qs, { { u"moves"_qs, moves } });
    }

    // Gives access to the node itself, so a test that needs an earlier value has to copy it before
    // running a command.
    const SpatialNode &node(const QString &key) { return access.node(id(key)); }
};

const QString updateGeometry = u"spatial.feature.updateGeometry"_qs;
const QString updateCurve = u"spatial.feature.updateCurve"_qs;

// Compares each axis on its own with an absolute tolerance in the points' own units. A NaN
// coordinate makes the comparison false, so a failed projection cannot pass as a match.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

} // namespace

class TestGeometryUpdates : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before all other test functions, so settings are redirected before
    // the first document is created.
    void initTestCase() { isolateSettings(settingsFolder); }

    void updateGeometryWithEditState();
    void refusals_data();
    void refusals();
    void updateCurveKeepsOrReplacesOptions();
    void moveRebuildsConstructedLines();
    void moveIsAllOrNothing_data();
    void moveIsAllOrNothing();
    void moveOfNothing();
    void moveCarriesOtherSourceParts_data();
    void moveCarriesOtherSourceParts();
    void moveOfSourcePartsRefused_data();
    void moveOfSourcePartsRefused();

private:
    // Kept as a member so that the temporary directory outlives every test function; QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir settingsFolder;
};

// The editor's token proves it saw the current geometry; after another change
// of that geometry the same token is refused and nothing changes.
void TestGeometryUpdates::updateGeometryWithEditState()
{
    UpdateFixture f;
    f.access.setSelectedId(f.id(u"line"_qs));
    f.access.selectFeatures({ f.id(u"line"_qs) });
    const QString token = f.token(u"line"_qs);
    QVERIFY(!token.isEmpty());
    // Name and attributes are copied now to show later that a geometry update leaves them alone.
    const QString nameBefore = f.node(u"line"_qs).name;
    const QVariantMap attributesBefore = f.node(u"line"_qs).attributes;
    const quint64 revision = f.document.revision();

    const QVariantMap result
        = f.update(updateGeometry, u"line"_qs, pairs({ { 10, 10 }, { 12, 14 } }), { { u"expectedState"_qs, token } });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    QCOMPARE(*f.node(u"line"_qs).geometry, (QList<QPointF> { { 10, 10 }, { 12, 14 } }));
    QCOMPARE(f.node(u"line"_qs).bounds, QRectF(10, 10, 2, 4));
    QCOMPARE(f.node(u"line"_qs).name, nameBefore);
    QCOMPARE(f.node(u"line"_qs).attributes, attributesBefore);
    QVERIFY(f.access.inPrimaryGrid(f.id(u"line"_qs)));
    // This box lies inside the new bounds, x 10 to 12 and y 10 to 14, but off the line itself,
    // which is already at y = 12 when x = 11. Finding the feature shows that the query uses the
    // updated bounds.
    QCOMPARE(f.document.query(QRectF(11, 11, 0.5, 0.5), {}, false, false).size(), 1);
    QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.id(u"line"_qs) });
    // One command counts as one revision step, however many properties it derives anew.
    QCOMPARE(f.document.revision(), revision + 1);
    QVERIFY(f.token(u"line"_qs) != token);

    // A stale editor.
    const QVariantMap before = f.access.stateSnapshot();
    const QVariantMap stale
        = f.update(updateGeometry, u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } }), { { u"expectedState"_qs, token } });
    QCOMPARE(error(stale), u"geometry_conflict"_qs);
    QCOMPARE(f.access.stateSnapshot(), before);

    // Without a token nothing is compared.
    QVERIFY(f.update(updateGeometry, u"line"_qs, pairs({ { 0, 0 }, { 1, 1 } })).value(u"ok"_qs).toBool());
}

void TestGeometryUpdates::refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantList>("coordinates");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("code");

    const QVariantList line = pairs({ { 0, 0 }, { 5, 5 } });
    // A state that is present but empty is an error of its own; it is not treated like a missing
    // one, which skips the comparison.
    QTest::newRow("empty edit state") << updateGeometry << u"line"_qs << line
                                      << QVariantMap { { u"expectedState"_qs, QString() } } << u"invalid_edit_state"_qs;
    // "token:area" is only a marker. Rows are built before any document exists, so refusals()
    // swaps in the real state of the area feature.
    QTest::newRow("edit state of another feature")
        << updateGeometry << u"line"_qs << line << QVariantMap { { u"expectedState"_qs, u"token:area"_qs } }
        << u"geometry_conflict"_qs;
    // With a state given, an unknown id reports a conflict and not invalid_feature. The row
    // "unknown id" below sends the same target without a state and gets the other code.
    QTest::newRow("edit state for an unknown id")
        << updateGeometry << u"feature-404"_qs << line << QVariantMap { { u"expectedState"_qs, u"abc"_qs } }
        << u"geometry_conflict"_qs;
    QTest::newRow("edit state for a layer")
        << updateGeometry << u"lines"_qs << line << QVariantMap { { u"expectedState"_qs, u"abc"_qs } }
        << u"geometry_conflict"_qs;
    QTest::newRow("unknown id") << updateGeometry << u"feature-404"_qs << line << QVariantMap()
                                << u"invalid_feature"_qs;
    QTest::newRow("a layer") << updateCurve << u"lines"_qs << line << QVariantMap() << u"invalid_feature"_qs;
    // A constructed line accepts only controls, because its vertices are derived from them. The
    // next row is the reverse case: a plain line has no construction to rebuild.
    QTest::newRow("vertices for a curve")
        << updateGeometry << u"bezier"_qs << line << QVariantMap() << u"curve_requires_control_points"_qs;
    QTest::newRow("controls for a plain line")
        << updateCurve << u"line"_qs << line << QVariantMap() << u"feature_is_not_constructed_line"_qs;
    // The shared two-point list is valid for a line, but too short for a polygon and too long for
    // a point, so it serves both geometry rows.
    QTest::newRow("polygon of two points")
        << updateGeometry << u"area"_qs << line << QVariantMap() << u"invalid_geometry"_qs;
    QTest::newRow("two points for a point")
        << updateGeometry << u"point"_qs << line << QVariantMap() << u"invalid_geometry"_qs;
    // The longitudes 170 and -170 are 20 degrees apart across the date line but 340 degrees apart
    // as plain numbers.
    QTest::newRow("curve across the date line") << updateCurve << u"bezier"_qs << pairs({ { 170, 0 }, { -170, 0 } })
                                                << QVariantMap() << u"curve_crosses_dateline"_qs;
    // A NURBS curve of degree 4 needs at least five controls, and only four are given.
    QTest::newRow("new options refused") << updateCurve << u"nurbs"_qs
                                         << pairs({ { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 1 } })
                                         << QVariantMap { { u"curveOptions"_qs, QVariantMap { { u"degree"_qs, 4 } } } }
                                         << u"invalid_nurbs_degree"_qs;
}

// Every refusal leaves every feature, the grid and the revision as they were.
void TestGeometryUpdates::refusals()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QVariantList, coordinates);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, code);
    UpdateFixture f;
    if (extra.value(u"expectedState"_qs).toString() == u"token:area")
        extra.insert(u"expectedState"_qs, f.token(u"area"_qs));
    const QVariantMap before = f.access.stateSnapshot();

    QCOMPARE(error(f.update(command, target, coordinates, extra)), code);
    QCOMPARE(f.access.stateSnapshot(), before);
}

// New controls rebuild the curve with its stored options unless the command
// brings new ones, which are then stored.
void TestGeometryUpdates::updateCurveKeepsOrReplacesOptions()
{
    UpdateFixture f;
    const QVariantList controls = pairs({ { 10, 0 }, { 11, 3 }, { 12, -1 }, { 13, 1 } });
    const QVariantMap kept
        = f.update(updateCurve, u"nurbs"_qs, controls, { { u"expectedState"_qs, f.token(u"nurbs"_qs) } });
    QVERIFY2(kept.value(u"ok"_qs).toBool(), qPrintable(error(kept)));
    const SpatialNode &rebuilt = f.node(u"nurbs"_qs);
    QCOMPARE(rebuilt.construction.value(u"controls"_qs).toList(), controls);
    // The weights were not sent with this command, so 1, 3, 1, 1 can only come from the stored
    // options.
    QCOMPARE(rebuilt.construction.value(u"weights"_qs).toList(), (QVariantList { 1.0, 3.0, 1.0, 1.0 }));
    QCOMPARE(rebuilt.construction.value(u"degree"_qs).toInt(), 3);
    QCOMPARE(rebuilt.geometry->first(), QPointF(10, 0));
    QCOMPARE(rebuilt.geometry->last(), QPointF(13, 1));
    // More points than the four controls shows that the geometry holds the sampled curve, not the
    // control polygon. The two checks above hold because the curve starts and ends at its outer
    // controls.
    QVERIFY(rebuilt.geometry->size() > 4);
    QCOMPARE(rebuilt.bounds, pointBounds(*rebuilt.geometry));

    const QVariantMap replaced
        = f.update(updateCurve, u"nurbs"_qs, controls, { { u"curveOptions"_qs, QVariantMap { { u"degree"_qs, 2 } } } });
    QVERIFY2(replaced.value(u"ok"_qs).toBool(), qPrintable(error(replaced)));
    const SpatialNode &degreeTwo = f.node(u"nurbs"_qs);
    QCOMPARE(degreeTwo.construction.value(u"degree"_qs).toInt(), 2);
    // New options replace the stored set as a whole and are not merged into it: only the degree
    // was sent, so the weights fall back to 1.
    QCOMPARE(degreeTwo.construction.value(u"weights"_qs).toList(), (QVariantList { 1.0, 1.0, 1.0, 1.0 }));
    // A clamped curve with 4 controls and degree 2 has 4 + 2 + 1 = 7 knots: three zeros, three
    // ones, and a single inner knot at 0.5.
    QCOMPARE(degreeTwo.construction.value(u"knots"_qs).toList(), (QVariantList { 0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0 }));
}

// A move gives a constructed line new controls and rebuilds it with its
// options; it never changes the number of points.
void TestGeometryUpdates::moveRebuildsConstructedLines()
{
    UpdateFixture f;
    const QVariantList shifted = pairs({ { 1, 1 }, { 2, 3 }, { 3, 1 } });
    // One command mixes a curve, a point and a polygon. For the curve the coordinates are its
    // three controls, not its sampled vertices.
    const QVariantMap result
        = f.moveAll({ move(f.id(u"bezier"_qs), shifted), move(f.id(u"point"_qs), pairs({ { 7, 8 } })),
            move(f.id(u"area"_qs), pairs({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } })) });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));
    QCOMPARE(f.node(u"bezier"_qs).construction.value(u"controls"_qs).toList(), shifted);
    QCOMPARE(f.node(u"bezier"_qs).construction.value(u"tool"_qs).toString(), u"bezier"_qs);
    QCOMPARE(f.node(u"bezier"_qs).geometry->first(), QPointF(1, 1));
    QCOMPARE(f.node(u"bezier"_qs).geometry->last(), QPointF(3, 1));
    QCOMPARE(*f.node(u"point"_qs).geometry, QList<QPointF> { QPointF(7, 8) });
    QCOMPARE(f.node(u"area"_qs).bounds, QRectF(0, 0, 1, 1));

    const QVariantMap before = f.access.stateSnapshot();
    // Four controls for a curve that has three. The count is compared with the controls, and the
    // refusal must leave the curve from the first move in place.
    const QVariantMap longer
        = f.moveAll({ move(f.id(u"bezier"_qs), pairs({ { 1, 1 }, { 2, 3 }, { 3, 1 }, { 4, 0 } })) });
    QCOMPARE(error(longer), u"invalid_geometry"_qs);
    QCOMPARE(f.access.stateSnapshot(), before);
}

void TestGeometryUpdates::moveIsAllOrNothing_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("code");
    // Each item would be valid alone; it is the repeated id that gets the whole command refused.
    QTest::newRow("a, b and a again") << QStringList { u"line"_qs, u"point"_qs, u"line"_qs } << u"invalid_feature"_qs;
    QTest::newRow("second names a layer") << QStringList { u"line"_qs, u"lines"_qs } << u"invalid_feature"_qs;
    QTest::newRow("second names nothing") << QStringList { u"line"_qs, u"feature-404"_qs } << u"invalid_feature"_qs;
    // The suffix "+1" is read by the test function, which strips it from the key and adds one
    // point to the coordinates.
    QTest::newRow("last has a point too many")
        << QStringList { u"line"_qs, u"point"_qs, u"area+1"_qs } << u"invalid_geometry"_qs;
}

// Items are checked first; a failure at any item moves none of them.
void TestGeometryUpdates::moveIsAllOrNothing()
{
    QFETCH(QStringList, targets);
    QFETCH(QString, code);
    UpdateFixture f;
    QVariantList moves;
    for (const QString &target : std::as_const(targets)) {
        const bool extra = target.endsWith(u"+1");
        const QString key = extra ? target.chopped(2) : target;
        const SpatialNode *node = f.document.lookupNode(f.id(key));
        // A layer or an unknown id may have no geometry to copy, so one placeholder point is sent
        // and the item still has coordinates. The refusal then comes from the id.
        QList<QPointF> points = node && node->geometry ? *node->geometry : QList<QPointF> { { 0, 0 } };
        for (QPointF &point : points)
            point += QPointF(0.5, 0.5);
        if (extra)
            points.append(QPointF(9, 9));
        moves.append(move(f.id(key), coordinateListVariant(points)));
    }
    const QVariantMap before = f.access.stateSnapshot();

    QCOMPARE(error(f.moveAll(moves)), code);
    QCOMPARE(f.access.stateSnapshot(), before);
}

void TestGeometryUpdates::moveOfNothing()
{
    UpdateFixture f;
    QVariantMap before = f.access.stateSnapshot();

    // The schema asks for at least one move: an empty list is refused and
    // does not move the revision either.
    const QVariantMap result = f.moveAll({});
    // The code carries the name of the offending argument after the colon.
    QCOMPARE(result.value(u"error"_qs), QVariant(u"invalid_argument:moves"_qs));
    QCOMPARE(f.access.stateSnapshot(), before);
}

void TestGeometryUpdates::moveCarriesOtherSourceParts_data()
{
    QTest::addColumn<QString>("crs");
    QTest::newRow("web mercator") << u"EPSG:3857"_qs;
    QTest::newRow("geographic") << u"EPSG:4326"_qs;
}

// Moving the edited part of a multi-part source feature moves its other parts
// by the same offset in display world coordinates; the bounds cover all
// parts, and the feature stays in the grid of source rows.
void TestGeometryUpdates::moveCarriesOtherSourceParts()
{
    QFETCH(QString, crs);
    UpdateFixture f;
    const QString group = f.document.rootGroupIds().first();
    const QString layer = f.access.addSourceLayer(group, u"S"_qs, 3, vectorSource(10));
    const QList<QPointF> edited { { 10, 10 }, { 11, 11 } };
    const QString feature = f.access.addSourceFeature(layer, 4, edited);
    auto parts = std::make_shared<SourceGeometry>();
    // Part 1 differs from the node's geometry on purpose. The offset must come from the current
    // geometry, (10, 10) to (11, 10.5); taken from the stored (9, 9) it would be too large, and
    // the other parts would land elsewhere.
    parts->parts = { { { 0, 0 }, { 1, 0 } }, { { 9, 9 }, { 9, 10 } }, { { 20, 40 }, { 21, 41 } } };
    f.access.node(feature).sourceGeometry = parts;
    f.access.node(feature).sourcePart = 1;
    f.access.setCoordinateDisplay(crs);

    const QList<QPointF> moved { { 11, 10.5 }, { 12, 11.5 } };
    const QVariantMap result = f.moveAll({ move(feature, coordinateListVariant(moved)) });
    QVERIFY2(result.value(u"ok"_qs).toBool(), qPrintable(error(result)));

    DisplayProjection projection;
    QVERIFY(projection.setCrs(crs, true));
    // The expected offset is worked out separately from the first vertex alone. In Web Mercator
    // equal steps in degrees at different latitudes are not equal in world units, so the choice of
    // vertex matters.
    const QPointF offset = projection.toWorld(moved.first()) - projection.toWorld(edited.first());
    const SpatialNode &node = f.access.node(feature);
    QCOMPARE(*node.geometry, moved);
    QCOMPARE(node.sourceGeometry->parts.at(1), moved);
    for (int part : { 0, 2 }) {
        for (int i = 0; i < 2; ++i) {
            // Reading the originals from this object relies on the move giving the node a new
            // SourceGeometry. If the shared one were changed in place, the expected points would
            // be shifted twice.
            const QPointF original = parts->parts.at(part).at(i);
            const QPointF expected = projection.fromWorld(projection.toWorld(original) + offset);
            QVERIFY2(near(node.sourceGeometry->parts.at(part).at(i), expected),
                qPrintable(u"part %1 point %2"_qs.arg(part).arg(i)));
        }
    }
    // In plain degrees the offset is the same everywhere: (20, 40) plus (1, 0.5) gives (21, 40.5).
    // In Web Mercator a step in latitude shrinks with the cosine: 0.5 × cos 40° / cos 10° is about
    // 0.39.
    if (crs == u"EPSG:4326")
        QVERIFY(near(node.sourceGeometry->parts.at(2).at(0), QPointF(21, 40.5), 1e-7));
    else // Half a degree at latitude 10 is about 0.39 degrees at 40.
        QVERIFY(std::abs(node.sourceGeometry->parts.at(2).at(0).y() - 40.39) < 0.01);
    // The first point of part 0 and the last point of part 2 are the extreme corners after the
    // move, about (1, 0.5) and (22, 41.4). The rectangle's top is therefore the smallest latitude.
    const QPointF south = node.sourceGeometry->parts.at(0).at(0);
    const QPointF north = node.sourceGeometry->parts.at(2).at(1);
    QCOMPARE(node.bounds, QRectF(south, QPointF(north.x(), north.y())));
    QVERIFY(f.access.inSecondaryGrid(feature));
    QVERIFY(!f.access.inPrimaryGrid(feature));
}

void TestGeometryUpdates::moveOfSourcePartsRefused_data()
{
    QTest::addColumn<QString>("crs");
    QTest::addColumn<QPointF>("farPart");
    QTest::addColumn<QString>("code");
    QTest::newRow("display system unknown") << u"EPSG:1"_qs << QPointF(20, 40) << u"unsupported_crs"_qs;
    // Web Mercator ends near latitude 85.05. Moving the edited point from 10 to 12 degrees carries
    // a point at 85 to roughly 85.18, beyond that edge, although the edited part itself stays well
    // inside.
    QTest::newRow("another part leaves the map") << u"EPSG:3857"_qs << QPointF(20, 85) << u"invalid_geometry"_qs;
}

// A refused move of a multi-part feature keeps every part where it was, and
// refuses the other items of the command with it.
void TestGeometryUpdates::moveOfSourcePartsRefused()
{
    QFETCH(QString, crs);
    QFETCH(QPointF, farPart);
    QFETCH(QString, code);
    UpdateFixture f;
    const QString group = f.document.rootGroupIds().first();
    const QString layer = f.access.addSourceLayer(group, u"S"_qs, 1, vectorSource(10));
    const QString feature = f.access.addSourceFeature(layer, 2, { { 10, 10 } });
    auto parts = std::make_shared<SourceGeometry>();
    parts->parts = { { { 10, 10 } }, { farPart } };
    f.access.node(feature).sourceGeometry = parts;
    f.access.setCoordinateDisplay(crs);
    const QVariantMap before = f.access.stateSnapshot();

    // The valid point move comes first, so the snapshot would reveal it if items were applied as
    // they are checked.
    const QVariantMap result
        = f.moveAll({ move(f.id(u"point"_qs), pairs({ { 3, 3 } })), move(feature, pairs({ { 10, 12 } })) });
    QCOMPARE(error(result), code);
    QCOMPARE(f.access.stateSnapshot(), before);
    // Compares the shared pointers, not the contents: the node must still hold the very object it
    // was given.
    QCOMPARE(f.access.node(feature).sourceGeometry, parts);

    // A single-part feature needs no projection.
    if (crs == u"EPSG:1")
        QVERIFY(f.moveAll({ move(f.id(u"point"_qs), pairs({ { 3, 3 } })) }).value(u"ok"_qs).toBool());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestGeometryUpdates)
#include "tst_geometryupdates.moc"
