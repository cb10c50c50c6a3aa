/*
 * Places features at known pixels, moves a pointer near them and checks what the DrawingSnapper
 * reports: kind, feature, pixel position and coordinate. Most situations are rows of one table,
 * each run against a new SnapFixture that ties a canvas, a document and a snapper together.
 * Separate tests cover when the result becomes empty and how it follows repeated moves. The pixel
 * positions hold only while the camera stays as the fixture set it, since features are stored as
 * map coordinates.
 */
#include "maps/canvas/mapcanvas.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/drawing/drawingsnapper.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tessary::spatial;

namespace {

// A document with one layer per kind and a canvas over Beijing; features are
// placed by item pixels, so the tolerances read as pixels.
struct SnapFixture
{
    // Members are destroyed in reverse order, so the snapper goes before the document and the
    // canvas it was given pointers to.
    std::unique_ptr<MapCanvas> canvas = std::make_unique<MapCanvas>();
    SpatialDocument document;
    DrawingSnapper snapper;
    QString group;

    SnapFixture()
    {
        // The view must be set before at() is used, because it converts pixels through this
        // camera.
        canvas->setSize({ 800, 600 });
        canvas->setCamera({ { QStringLiteral("longitude"), 116.0 }, { QStringLiteral("latitude"), 40.0 },
            { QStringLiteral("zoom"), 12.0 } });
        group = document.createGroup(u"G"_qs);
        snapper.setDocument(&document);
        snapper.setMapCanvas(canvas.get());
    }

    // Converts item pixels to the nested x, y lists that addFeature takes; changing the camera
    // afterwards would move the features away from these pixels.
    QVariantList at(const QList<QPointF> &pixels) const
    {
        QVariantList coordinates;
        for (const QPointF &p : pixels) {
            const QPointF c = canvas->coordinateAt(p);
            coordinates.append(QVariant(QVariantList { c.x(), c.y() }));
        }
        return coordinates;
    }

    // One layer per layer type; a text goes into the point layer. Later
    // features of a layer are drawn on top.
    QString add(const QString &tool, const QList<QPointF> &pixels)
    {
        const QString type = tool == u"text"_qs ? u"point"_qs : tool;
        // The layer is created on first use and its id reused, so two features of one type share a
        // layer.
        if (!layers.contains(type))
            layers.insert(type, document.createLayer(group, type, type));
        // Returns the new feature's id, which the tests compare with featureId in the result.
        return document.addFeature(layers.value(type), tool, at(pixels), tool == u"text"_qs ? u"字"_qs : QString());
    }

    // Layer ids by layer type, kept between calls of add().
    QHash<QString, QString> layers;

    // The result is read straight after the update, without waiting for the event loop. That suits
    // this fixture, whose layers are all created in the document and not loaded from a source.
    QVariantMap snap(double x, double y)
    {
        snapper.updateAt(x, y);
        return snapper.result();
    }
};

} // namespace

class TestDrawingSnapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cases_data();
    void cases();
    void emptyResults();
    void noSourceLayersNoJob();

private:
    // Held as a member so that the folder exists through all the tests; it is deleted with the
    // test object.
    QTemporaryDir settingsFolder;
};

// Qt Test runs this once before the other tests, so settings opened later under the default format
// go to the temporary folder and not to the user's own. The path has to be set first because it
// does not affect QSettings objects that already exist.
void TestDrawingSnapper::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
}

// In each row, feature is an index into the features list, or -1 when nothing may snap; position
// then equals the pointer, since the result still carries the unsnapped place.
void TestDrawingSnapper::cases_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QList<QList<QPointF>>>("features");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("feature");
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<bool>("excludeFirst");

    using Features = QList<QList<QPointF>>;
    const QPointF p(400, 300);
    // The reach includes its limit: exactly 10 pixels snaps, while 10.01 in the next row does not.
    QTest::newRow("vertex 10 px") << QStringList { u"point"_qs } << Features { { { 410, 300 } } } << p << u"vertex"_qs
                                  << 0 << QPointF(410, 300) << false;
    QTest::newRow("vertex 10.01 px") << QStringList { u"point"_qs } << Features { { { 410.01, 300 } } } << p << u""_qs
                                     << -1 << p << false;
    // The edge is 2 pixels away and the vertex 8, yet the vertex wins, so kind goes before
    // distance.
    QTest::newRow("vertex beats nearer edge of an earlier feature")
        << QStringList { u"line"_qs, u"point"_qs } << Features { { { 300, 302 }, { 500, 302 } }, { { 408, 300 } } } << p
        << u"vertex"_qs << 1 << QPointF(408, 300) << false;
    // The snapped place is the foot of the perpendicular, 5 pixels below the pointer; both ends
    // are about 100 pixels away and out of reach as vertices.
    QTest::newRow("edge point") << QStringList { u"line"_qs } << Features { { { 300, 305 }, { 500, 305 } } } << p
                                << u"edge"_qs << 0 << QPointF(400, 305) << false;
    // The edges lie 6 and 3 pixels away, so the second feature is expected although both are in
    // reach.
    QTest::newRow("nearest edge wins") << QStringList { u"line"_qs, u"line"_qs }
                                       << Features { { { 300, 306 }, { 500, 306 } }, { { 300, 297 }, { 500, 297 } } }
                                       << p << u"edge"_qs << 1 << QPointF(400, 297) << false;
    // The first feature of a layer is drawn on top.
    QTest::newRow("topmost of equal vertices")
        << QStringList { u"point"_qs, u"point"_qs } << Features { { { 405, 300 } }, { { 395, 300 } } } << p
        << u"vertex"_qs << 0 << QPointF(405, 300) << false;
    // The text is 1 pixel away, well within reach, so only its kind keeps it out.
    QTest::newRow("text never") << QStringList { u"text"_qs } << Features { { { 401, 300 } } } << p << u""_qs << -1 << p
                                << false;
    // Also 1 pixel away; here the exclusion set through excludeFirst is what prevents the snap.
    QTest::newRow("excluded feature") << QStringList { u"point"_qs } << Features { { { 401, 300 } } } << p << u""_qs
                                      << -1 << p << true;
    QTest::newRow("polygon closing edge")
        << QStringList { u"polygon"_qs } << Features { { { 300, 200 }, { 500, 200 }, { 500, 305 }, { 300, 305 } } } << p
        << u"edge"_qs << 0 << QPointF(400, 305) << false;
    // The two ends lie at y = 305 on either side of the pointer. Joining them would give an edge 5
    // pixels away, but a line is not closed, and its real edges are about 100 pixels off.
    QTest::newRow("line gap is no edge") << QStringList { u"line"_qs }
                                         << Features { { { 300, 305 }, { 300, 200 }, { 500, 200 }, { 500, 305 } } } << p
                                         << u""_qs << -1 << p << false;
}

void TestDrawingSnapper::cases()
{
    QFETCH(QStringList, types);
    QFETCH(QList<QList<QPointF>>, features);
    QFETCH(QPointF, pointer);
    QFETCH(QString, kind);
    QFETCH(int, feature);
    QFETCH(QPointF, position);
    QFETCH(bool, excludeFirst);

    // A new fixture for each row keeps features and the excluded id from leaking into the next.
    SnapFixture f;
    QStringList ids;
    for (qsizetype i = 0; i < types.size(); ++i) {
        ids.append(f.add(types[i], features[i]));
        // An empty id means the feature was not added; stopping here keeps a setup failure from
        // passing as a row that expects no snap.
        QVERIFY2(!ids.last().isEmpty(), qPrintable(types[i]));
    }
    if (excludeFirst)
        f.snapper.setExcludedFeatureId(ids.first());
    const QVariantMap result = f.snap(pointer.x(), pointer.y());
    QCOMPARE(result.value(u"kind"_qs).toString(), kind);
    // The snapped flag and a non-empty kind must agree.
    QCOMPARE(result.value(u"snapped"_qs).toBool(), !kind.isEmpty());
    QCOMPARE(result.value(u"featureId"_qs).toString(), feature < 0 ? QString() : ids.at(feature));
    QVERIFY2(std::abs(result.value(u"x"_qs).toDouble() - position.x()) < 1e-6
            && std::abs(result.value(u"y"_qs).toDouble() - position.y()) < 1e-6,
        qPrintable(u"%1, %2"_qs.arg(result.value(u"x"_qs).toDouble()).arg(result.value(u"y"_qs).toDouble())));
    const QVariantList coordinate = result.value(u"coordinate"_qs).toList();
    // Checked for rows without a snap too, where the coordinate must be that of the pointer
    // itself.
    const QPointF c = f.canvas->coordinateAt(position);
    QVERIFY(std::abs(coordinate.value(0).toDouble() - c.x()) < 1e-7);
    QVERIFY(std::abs(coordinate.value(1).toDouble() - c.y()) < 1e-7);
    // The vertex rows all give a feature index of 0 or more, so ids.at() stays in range.
    if (kind == u"vertex"_qs) {
        // A vertex comes back exactly as stored.
        const QVariantList stored
            = f.document.featureDetails(ids.at(feature)).toMap().value(u"coordinates"_qs).toList();
        if (!stored.isEmpty())
            QVERIFY(stored.contains(QVariant(coordinate)) || stored.first().toList() == coordinate);
    }
}

void TestDrawingSnapper::emptyResults()
{
    SnapFixture f;
    f.add(u"point"_qs, { { 400, 300 } });
    // The spy is attached after the feature is added, so it counts only what the snapping calls
    // cause.
    QSignalSpy changed(&f.snapper, &DrawingSnapper::resultChanged);
    QVERIFY(!f.snap(400, 302).isEmpty());
    QCOMPARE(changed.count(), 1);
    f.snapper.clear();
    QVERIFY(f.snapper.result().isEmpty());
    QCOMPARE(changed.count(), 2);
    // Clearing an already empty result sends no signal.
    f.snapper.clear();
    QCOMPARE(changed.count(), 2);
    f.snap(400, 302);
    // A NaN position empties the whole map, unlike a pointer with nothing in reach, which still
    // gets a position and a coordinate.
    f.snapper.updateAt(qQNaN(), 1);
    QVERIFY(f.snapper.result().isEmpty());

    // Without a document and a canvas an update leaves the result empty and sends no signal.
    DrawingSnapper lone;
    QSignalSpy loneChanged(&lone, &DrawingSnapper::resultChanged);
    lone.updateAt(10, 10);
    QVERIFY(lone.result().isEmpty());
    QCOMPARE(loneChanged.count(), 0);
    // Snapping again first makes sure there is a result for the removal of the canvas to empty.
    f.snap(400, 302);
    f.snapper.setMapCanvas(nullptr);
    QVERIFY(f.snapper.result().isEmpty());
}

void TestDrawingSnapper::noSourceLayersNoJob()
{
    SnapFixture f;
    f.add(u"point"_qs, { { 400, 300 } });
    // Without source-backed layers the box is settled at once and the result
    // stays stable across moves inside it.
    QCOMPARE(f.snap(400, 301).value(u"kind"_qs), QVariant(u"vertex"_qs));
    // At 20 pixels the kind is empty, but the candidate must not be lost: the next move, to (405,
    // 305), is about 7.1 pixels away and snaps again.
    QCOMPARE(f.snap(420, 301).value(u"kind"_qs), QVariant(u""_qs));
    QCOMPARE(f.snap(405, 305).value(u"kind"_qs), QVariant(u"vertex"_qs));
}

QTEST_MAIN(TestDrawingSnapper)
#include "tst_drawingsnapper.moc"
