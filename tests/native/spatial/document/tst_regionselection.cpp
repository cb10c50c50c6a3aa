// Box and lasso selection of the map, through the document's command road:
// the checks of the region, the ring test on document features (edges,
// tolerance, crossings, holes, the date line), and background selections
// over real source caches (Natural Earth cities and countries) whose rows are
// compared with what SpatiaLite's ST_Intersects finds in the same files; the
// modes, edits, hidden layers, cancels, superseded and conflicting jobs, the
// eviction of adopted features, and features taken into the document while a
// job runs.

#include "documentfixture.h"
#include "maps/crs/displayprojection.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/source/regionselection.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using namespace tessary::spatial::test;

namespace {

// Set when the program starts, so the data rows can name it directly, whereas the countries file
// does not exist until initTestCase has written it.
const QString citiesFile = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));

QVariantList ringList(const QList<QPointF> &points)
{
    QVariantList ring;
    // The explicit QVariant keeps each vertex a nested list. Appending the inner QVariantList
    // directly would choose the overload that joins lists and flatten the ring into single
    // numbers.
    for (const QPointF &p : points)
        ring.append(QVariant(QVariantList { p.x(), p.y() }));
    return ring;
}

// Four corners, counterclockwise from the south-west, without repeating the first one; the ring
// closes by itself. West may be the greater number, as in box(179, -1, -179, 1), for a box across
// the date line.
QList<QPointF> box(double west, double south, double east, double north)
{
    return { { west, south }, { east, south }, { east, north }, { west, north } };
}

// The ring is inserted last, so it would win over a "ring" entry in `extra`.
QVariantMap region(const QList<QPointF> &ring, const QVariantMap &extra = {})
{
    QVariantMap arguments = extra;
    arguments.insert(QStringLiteral("ring"), ringList(ring));
    return arguments;
}

// Source rows of the selected features of one layer, ascending.
QList<qint64> selectedRows(const SpatialDocument &document, const QString &layerId)
{
    QList<qint64> rows;
    // The id of a source row is the layer's id, "/source/" and the row number. Features added by
    // an edit have ids of their own and are skipped here, so tests that involve them check the
    // total count too.
    const QString prefix = layerId + QStringLiteral("/source/");
    for (const QString &id : document.selectedFeatureIds()) {
        if (id.startsWith(prefix))
            rows.append(id.mid(prefix.size()).toLongLong());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One degree of longitude in pixels of the region frame at `pixelsPerWorld`.
double pixelsPerDegree(double pixelsPerWorld)
{
    // At the default of 1048576 pixels per world this is about 2912.7 pixels per degree.
    return pixelsPerWorld / 360.0;
}

} // namespace

// The command answers in two ways. Over plain document features it finishes at once and its value
// is true; over source layers its value holds a job id, the rows are found on the source thread
// pool, and a second command commits them. The helper select() hides the difference, while tests
// of the waiting phase hold the pool back with a gate and take the steps one by one.
class RegionSelectionTest : public QObject
{
    Q_OBJECT

    tessary::spatial::test::SourceJobEnvironment environment;
    TempFolder data;
    QString countriesFile;
    QString gridFile;

    // Runs the event loop until the document reports this very job as no longer busy; the id is
    // compared because the state may belong to another job. A timeout after 120 seconds is not
    // reported: the caller gets the state as it is then, and its own checks have to notice.
    static QVariantMap waitForRegion(SpatialDocument &document, const QString &jobId)
    {
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                const QVariantMap job = document.regionSelectionJob();
                return job.value(QStringLiteral("id")).toString() == jobId
                    && !job.value(QStringLiteral("busy")).toBool();
            },
            120000);
        return document.regionSelectionJob();
    }

    // Runs a background region selection to its end.
    static QVariantMap select(SpatialDocument &document, const QVariantMap &arguments)
    {
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.selection.region"), arguments);
        // A refused region leaves a warning and an empty map, so a caller comparing the count or
        // the rows will fail with the reason in the log.
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            qWarning("region refused: %s", qPrintable(answer.value(QStringLiteral("error")).toString()));
            return {};
        }
        // A bool means that the selection is already applied, so there is no job id to wait for
        // and the job state is final.
        if (answer.value(QStringLiteral("value")).typeId() == QMetaType::Bool)
            return document.regionSelectionJob();
        return waitForRegion(document, jobIdOf(answer));
    }

private slots:
    void initTestCase()
    {
        // Comes before the files are written and before any source is loaded.
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeCountries(countriesFile);

        // A regular grid of 1000 points, 40 columns from 100°E and 25 rows
        // from 20°N, 0.1° apart, in row-major order: row r lies at column
        // (r - 1) % 40 and grid row (r - 1) / 40.
        QJsonArray features;
        // The property "n" equals the source row that the tests calculate. For j = 24 and i = 39
        // it is 24 * 40 + 39 + 1 = 1000, the last point, at 103.9°E and 22.4°N.
        for (int j = 0; j < 25; ++j) {
            for (int i = 0; i < 40; ++i) {
                features.append(QJsonObject { { QStringLiteral("type"), QStringLiteral("Feature") },
                    { QStringLiteral("properties"),
                        QJsonObject { { QStringLiteral("n"), j * 40 + i + 1 },
                            { QStringLiteral("label"), QStringLiteral("格点 %1").arg(j * 40 + i + 1) } } },
                    { QStringLiteral("geometry"),
                        QJsonObject { { QStringLiteral("type"), QStringLiteral("Point") },
                            { QStringLiteral("coordinates"), QJsonArray { 100 + i * 0.1, 20 + j * 0.1 } } } } });
            }
        }
        gridFile = data.writeFile(QStringLiteral("grid.geojson"),
            QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("FeatureCollection") },
                              { QStringLiteral("features"), features } })
                .toJson(QJsonDocument::Compact));
    }

    // Qt Test calls this after each test function and each data row. The test's local document is
    // destroyed by then, while the source thread pool is common to all tests.
    void cleanup() { tessary::spatial::test::settleSourceWork(); }

    void regionChecks_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        // An empty error marks a region that has to be accepted.
        QTest::addColumn<QString>("error");
        // Three of the four corners of a box: a triangle, the smallest ring that is accepted.
        const QList<QPointF> three = box(10, 10, 11, 11).mid(0, 3);
        QList<QPointF> many;
        // A circle of half a degree around 10°E, 10°N. The angle step times 4096 is about 6.2833,
        // one full turn, so the last vertex stops just short of the first.
        for (int i = 0; i < 4096; ++i)
            many.append({ 10 + std::cos(i * 0.001534) * 0.5, 10 + std::sin(i * 0.001534) * 0.5 });
        QTest::newRow("3 vertices") << region(three) << QString();
        QTest::newRow("4096 vertices") << region(many) << QString();
        QTest::newRow("2 vertices") << region(three.mid(0, 2)) << QStringLiteral("invalid_selection_region");
        QTest::newRow("4097 vertices") << region(many + three.mid(0, 1)) << QStringLiteral("invalid_selection_region");
        QTest::newRow("latitude 90.5") << region({ { 0, 0 }, { 1, 0 }, { 1, 90.5 } })
                                       << QStringLiteral("invalid_selection_region");
        QTest::newRow("longitude -180.5")
            << region({ { -180.5, 0 }, { 1, 0 }, { 1, 1 } }) << QStringLiteral("invalid_selection_region");
        QVariantList textVertex = ringList(three);
        // The text would read as a valid longitude, so the refusal shows that vertices must be
        // numbers and are not converted from strings.
        textVertex[1] = QVariantList { QStringLiteral("11"), 10.0 };
        QTest::newRow("vertex as text") << QVariantMap { { QStringLiteral("ring"), textVertex } }
                                        << QStringLiteral("invalid_selection_region");
        QVariantList shortVertex = ringList(three);
        // A vertex with a single coordinate makes the whole ring invalid; it is not skipped,
        // although the other two are sound.
        shortVertex[2] = QVariantList { 11.0 };
        QTest::newRow("vertex of one number")
            << QVariantMap { { QStringLiteral("ring"), shortVertex } } << QStringLiteral("invalid_selection_region");
        QTest::newRow("pixelsPerWorld 0.5") << region(three, { { QStringLiteral("pixelsPerWorld"), 0.5 } })
                                            << QStringLiteral("invalid_selection_region");
        QTest::newRow("pixelsPerWorld 4294967297")
            << region(three, { { QStringLiteral("pixelsPerWorld"), 4294967297.0 } })
            << QStringLiteral("invalid_selection_region");
        // The upper bound itself, 2 to the power of 32, is still accepted; the row above exceeds
        // it by one.
        QTest::newRow("pixelsPerWorld 4294967296")
            << region(three, { { QStringLiteral("pixelsPerWorld"), 4294967296.0 } }) << QString();
        QTest::newRow("pixelsPerWorld as text")
            << region(three, { { QStringLiteral("pixelsPerWorld"), QStringLiteral("1024") } })
            << QStringLiteral("invalid_selection_region");
        // The ring is valid here, and the reference system has an error code of its own, which
        // lets a caller tell the two apart.
        QTest::newRow("crs outside the catalogue")
            << region(three, { { QStringLiteral("crs"), QStringLiteral("EPSG:99999") } })
            << QStringLiteral("unsupported_crs");
    }
    void regionChecks()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        RegionSelection selection;
        QString found;
        // The return value and the error text have to agree: true goes with an empty error, false
        // with the expected code.
        QCOMPARE(parseRegionSelection(arguments, selection, found), error.isEmpty());
        QCOMPARE(found, error);

        // Through the command road a refusal changes nothing and announces no
        // job; an accepted region over an empty document selects nothing.
        SpatialDocument document;
        // Connected before the command runs, so a job announced during the call would be counted.
        QSignalSpy jobs(&document, &SpatialDocument::regionSelectionJobChanged);
        const quint64 revision = document.revision();
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.selection.region"), arguments);
        if (!error.isEmpty()) {
            QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
            QCOMPARE(document.revision(), revision);
            QCOMPARE(jobs.size(), 0);
        } else {
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                qPrintable(answer.value(QStringLiteral("error")).toString()));
            // True and not a job id: without a source layer there is nothing to search in the
            // background.
            QCOMPARE(answer.value(QStringLiteral("value")), QVariant(true));
        }
    }

    void boundsFollowTheFrame()
    {
        // A box in Web Mercator: its own degrees plus a 64th of each span.
        RegionSelection selection;
        QString error;
        QVERIFY(parseRegionSelection(region(box(10, 40, 20, 50)), selection, error));
        // The arguments name neither a scale nor a reference system, so these are the defaults
        // that other tests rely on.
        QCOMPARE(selection.pixelsPerWorld, 1048576.0);
        QCOMPARE(selection.crs, QStringLiteral("EPSG:3857"));
        // Both spans are 10 degrees, so the margin is 0.15625 and the expected bounds run from
        // 9.84375 to 20.15625 and from 39.84375 to 50.15625.
        const double mx = 10.0 / 64, my = 10.0 / 64;
        TESSARY_COMPARE_NEAR(selection.bounds.left(), 10 - mx, 1e-4);
        TESSARY_COMPARE_NEAR(selection.bounds.right(), 20 + mx, 1e-4);
        // QRectF calls its smaller y "top". With latitudes growing northwards, that is the
        // southern edge.
        TESSARY_COMPARE_NEAR(selection.bounds.top(), 40 - my, 1e-4);
        TESSARY_COMPARE_NEAR(selection.bounds.bottom(), 50 + my, 1e-4);

        // Across the date line the frame keeps the ring in one piece, but its
        // sampled longitudes span the world: the bounds are the extent.
        DisplayProjection mercator;
        QVERIFY(parseRegionSelection(region(box(175, -10, -175, 10)), selection, error));
        QCOMPARE(selection.bounds, mercator.extent());
    }

    void documentFeaturesMeetTheRing()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("组"));
        const QString points = access.addLayer(group, QStringLiteral("点"), 1);
        const QString lines = access.addLayer(group, QStringLiteral("线"), 3);
        const QString areas = access.addLayer(group, QStringLiteral("面"), 5);
        // The ring: 10°E to 11°E, 0° to 1°N. One pixel of the default frame is
        // 360 / 1048576 degrees of longitude.
        const double pixel = 1.0 / pixelsPerDegree(1048576.0);
        const QString onEdge = access.addFeature(points, QStringLiteral("边上"), { { 11, 0.5 } });
        // Together with the next point this brackets the tolerance: 0.0005 pixels off the edge
        // still counts as touching, 0.01 pixels does not.
        const QString nearEdge = access.addFeature(points, QStringLiteral("容差内"), { { 11 + 0.0005 * pixel, 0.5 } });
        const QString outside = access.addFeature(points, QStringLiteral("外"), { { 11 + 0.01 * pixel, 0.5 } });
        // Has no vertex inside the ring. It enters at 10°E and leaves at 11°E, near 0.53°N and
        // 0.57°N, so only a test of its segments can find it.
        const QString crossing = access.addFeature(lines, QStringLiteral("穿过"), { { 9, 0.5 }, { 12, 0.6 } });
        const QString passing = access.addFeature(lines, QStringLiteral("旁过"), { { 9, 1.5 }, { 12, 1.6 } });
        // Contains the ring completely: no vertex lies inside the ring and no edges cross, so it
        // is found only by asking whether the ring lies in the polygon.
        const QString around = access.addFeature(areas, QStringLiteral("包围"), box(5, -5, 15, 5));
        const QString holed = access.addFeature(areas, QStringLiteral("洞"), box(5, -5, 15, 5));
        auto parts = std::make_shared<SourceGeometry>();
        parts->parts = { box(5, -5, 15, 5), box(9, -1, 12, 2) };
        // One polygon that starts at part 0, which makes part 1 its hole. The hole spans 9 to 12°E
        // and 1°S to 2°N and so surrounds the whole ring, which touches no area of this feature.
        parts->polygonStarts = { 0 };
        access.node(holed).sourceGeometry = parts;
        // Makes a feature current that the region will not select, to see what becomes of the
        // current id afterwards.
        access.setSelectedId(passing);

        QSignalSpy jobs(&document, &SpatialDocument::regionSelectionJobChanged);
        const quint64 revision = document.revision();
        const QVariantMap answer
            = document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(10, 0, 11, 1)));
        QCOMPARE(answer.value(QStringLiteral("value")), QVariant(true));
        QSet<QString> selected(document.selectedFeatureIds().cbegin(), document.selectedFeatureIds().cend());
        // Compared as a set, since the order of the selected ids is not part of this check.
        QCOMPARE(selected, (QSet<QString> { onEdge, nearEdge, crossing, around }));
        QVERIFY(!selected.contains(outside));
        // A selection that finishes within the command announces itself once; a background job
        // does so twice, at its start and at its end.
        QCOMPARE(jobs.size(), 1);
        // The whole map is compared: a selection without a background job has neither an id nor a
        // message in its state.
        QCOMPARE(document.regionSelectionJob(),
            (QVariantMap { { QStringLiteral("busy"), false }, { QStringLiteral("count"), qint64(4) },
                { QStringLiteral("error"), QString() } }));
        QCOMPARE(document.revision(), revision + 1);
        // The selected line that left the selection hands it to its layer.
        QCOMPARE(document.selectedId(), lines);

        // Toggle over selected features (the two points on the edge and the
        // polygon around them) and an unselected one (the point just
        // outside) swaps them.
        document.executeCommand(QStringLiteral("spatial.selection.region"),
            region(box(10.99999, 0.49, 11.0001, 0.51), { { QStringLiteral("toggle"), true } }));
        // The crossing line stays selected because the small box misses it: at 11°E the line runs
        // near 0.567°N, above the box's upper edge of 0.51°N.
        selected = QSet<QString>(document.selectedFeatureIds().cbegin(), document.selectedFeatureIds().cend());
        QCOMPARE(selected, (QSet<QString> { crossing, outside }));
        // Append leaves what is selected.
        document.executeCommand(QStringLiteral("spatial.selection.region"),
            region(box(10, 0, 11, 1), { { QStringLiteral("append"), true } }));
        // The toggle left two features, the crossing line and the point just outside. The ring
        // adds the two edge points and the surrounding polygon and must not drop the outside
        // point, which it does not hold.
        QCOMPARE(document.selectedFeatureCount(), 5);
        QCOMPARE(access.treeViolations(), QStringList());

        // A hidden feature is passed over.
        access.setVisible(onEdge, false);
        document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(10, 0, 11, 1)));
        selected = QSet<QString>(document.selectedFeatureIds().cbegin(), document.selectedFeatureIds().cend());
        QCOMPARE(selected, (QSet<QString> { nearEdge, crossing, around }));
    }

    void regionAcrossTheDateLine()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("组")), QStringLiteral("点"), 1);
        // The box covers 179°E to 179°W. The step between these longitudes is taken the short way,
        // 2 degrees across the date line. Taken the long way, 358 degrees, the box would hold the
        // points at 0° and 178°E and miss these two.
        const QString east = access.addFeature(layer, QStringLiteral("东"), { { 179.5, 0 } });
        const QString west = access.addFeature(layer, QStringLiteral("西"), { { -179.5, 0 } });
        access.addFeature(layer, QStringLiteral("中"), { { 0, 0 } });
        access.addFeature(layer, QStringLiteral("外"), { { 178, 0 } });
        // Both frames have to unwrap the ring in the same way, whether the map is drawn in metres
        // or in degrees.
        for (const QString &crs : { QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4326") }) {
            const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.selection.region"),
                region(box(179, -1, -179, 1), { { QStringLiteral("crs"), crs } }));
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(crs));
            QSet<QString> selected(document.selectedFeatureIds().cbegin(), document.selectedFeatureIds().cend());
            QCOMPARE(selected, (QSet<QString> { east, west }));
        }
    }

    // A ring followed vertex by vertex: a box wider than half the world
    // (given with vertices less than half a world apart) holds what lies
    // inside it, and a lasso round more than the whole world holds the copies
    // beside the middle one too.
    void ringsWiderThanHalfTheWorld()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layer = access.addLayer(access.addGroup(QStringLiteral("组")), QStringLiteral("点"), 1);
        const QString middle = access.addFeature(layer, QStringLiteral("中"), { { 0, 0 } });
        const QString west = access.addFeature(layer, QStringLiteral("西"), { { -120, 0 } });
        const QString east = access.addFeature(layer, QStringLiteral("东"), { { 120, 0 } });
        const QString beyond = access.addFeature(layer, QStringLiteral("外"), { { 175, 0 } });
        // Neighbouring vertices are at most 100 degrees apart. With the four corners alone, the
        // step from 150°W to 150°E would be taken the short way across the date line, and the ring
        // would enclose the other side of the world.
        const QList<QPointF> wide { { -150, -10 }, { -50, -10 }, { 50, -10 }, { 150, -10 }, { 150, 10 }, { 50, 10 },
            { -50, 10 }, { -150, 10 } };
        const auto selectedSet = [&document] {
            return QSet<QString>(document.selectedFeatureIds().cbegin(), document.selectedFeatureIds().cend());
        };
        for (const QString &crs : { QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4326") }) {
            const QVariantMap answer = document.executeCommand(
                QStringLiteral("spatial.selection.region"), region(wide, { { QStringLiteral("crs"), crs } }));
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(crs));
            QCOMPARE(selectedSet(), (QSet<QString> { middle, west, east }));
        }
        // From 170°W eastwards round the world and on to 100°E again, south
        // of the equator, then back north of it: every longitude lies inside
        // on one copy or the other.
        QList<QPointF> round;
        // Eleven vertices from -170 to 290 in steps of 46 degrees. Those beyond 180 are written as
        // ordinary longitudes, so 198 becomes -162 and 290 becomes -70; the ring test has to
        // rebuild the continuous path from the short steps.
        for (double lon = -170; lon <= 290; lon += 46)
            round.append({ lon > 180 ? lon - 360 : lon, -5 });
        // The same longitudes backwards on the northern side, which closes a band 460 degrees long
        // and 10 degrees high around the equator.
        for (double lon = 290; lon >= -170; lon -= 46)
            round.append({ lon > 180 ? lon - 360 : lon, 5 });
        document.executeCommand(QStringLiteral("spatial.selection.region"), region(round));
        // The point at 175°E, outside the wide box above, now lies inside as well.
        QCOMPARE(selectedSet(), (QSet<QString> { middle, west, east, beyond }));
    }

    void sourceSelectionMatchesSpatialite_data()
    {
        // An empty name stands for the countries file, which the test puts in.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("where");
        // A lower limit for the rows the oracle finds. Without it, a query that matched nothing
        // would agree with a selection that found nothing, and the test would pass without
        // comparing anything.
        QTest::addColumn<int>("minimum");
        // Web-Mercator rings are straight in Web Mercator: the oracle
        // compares in EPSG:3857. EPSG:4326 rings are straight in degrees.
        const QString mercator = QStringLiteral("ST_Intersects(ST_Transform(SetSRID(geometry,4326),3857),"
                                                "ST_Transform(ST_GeomFromText('%1',4326),3857))");
        const QString degrees = QStringLiteral("ST_Intersects(geometry,ST_GeomFromText('%1',4326))");
        // The same box as the ring of the first row. Well-known text needs the first point
        // repeated at the end, which the ring given to the command does not.
        const QString europe = QStringLiteral("POLYGON((-10 35,30 35,30 60,-10 60,-10 35))");
        QTest::newRow("cities, box") << citiesFile << region(box(-10, 35, 30, 60)) << mercator.arg(europe) << 20;
        const QString lasso = QStringLiteral("POLYGON((60 -10,150 0,100 50,60 -10))");
        // The scale is 1024 times the default, so a pixel is 1024 times smaller in degrees, which
        // brings the ring test closer to the exact answer of ST_Intersects.
        QTest::newRow("cities, lasso") << citiesFile
                                       << region({ { 60, -10 }, { 150, 0 }, { 100, 50 } },
                                              { { QStringLiteral("pixelsPerWorld"), 1073741824.0 } })
                                       << mercator.arg(lasso) << 10;
        QTest::newRow("cities, box in EPSG:4326")
            << citiesFile << region(box(-10, 35, 30, 60), { { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } })
            << degrees.arg(europe) << 20;
        const QString africa = QStringLiteral("POLYGON((10 -5,35 -5,35 15,10 15,10 -5))");
        QTest::newRow("countries, box") << QString()
                                        << region(box(10, -5, 35, 15),
                                               { { QStringLiteral("pixelsPerWorld"), 1073741824.0 } })
                                        << mercator.arg(africa) << 10;
        QTest::newRow("countries, lasso in EPSG:4326")
            << QString()
            << region(
                   { { 60, -10 }, { 150, 0 }, { 100, 50 } }, { { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } })
            << degrees.arg(lasso) << 10;
        // Drawn inside one country: no vertex and no edge meets the ring.
        QTest::newRow("countries, region inside Chad")
            << QString() << region(box(18, 14, 19, 15)) << degrees.arg(QStringLiteral("POINT(18.5 14.5)")) << 1;
    }
    void sourceSelectionMatchesSpatialite()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, where);
        QFETCH(int, minimum);
        if (file.isEmpty())
            file = countriesFile;
        // The oracle opens the same file by the name of its layer, which for a shapefile is the
        // file name without its extension.
        const QString layerName = QFileInfo(file).completeBaseName();
        const QList<qint64> expected = ogrRows(file, layerName, where);
        // Checked before a document is loaded, so a failure here points at the query or the data
        // and not at the selection.
        QVERIFY(expected.size() >= minimum);

        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, file);
        QVERIFY(!layerId.isEmpty());
        const SpatialNode *layer = document.lookupNode(layerId);
        // Kept for the check of the creation numbers below, which count on from this value.
        const qint64 firstId = layer->sourceFirstId;

        QSignalSpy jobs(&document, &SpatialDocument::regionSelectionJobChanged);
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        const quint64 revision = document.revision();
        // Returns while the search is still to come: the answer carries a pending mark and the job
        // id, and the checks that follow see the document as it was before.
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.selection.region"), arguments);
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        const QString jobId = jobIdOf(answer);
        QCOMPARE(jobId.size(), 36);
        QCOMPARE(answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("pending")), QVariant(true));
        // Nothing changes before the commit.
        QCOMPARE(document.revision(), revision);
        QCOMPARE(document.selectedFeatureCount(), 0);
        QCOMPARE(document.regionSelectionJob().value(QStringLiteral("message")).toString(),
            QStringLiteral("正在选择区域内的要素…"));

        const QVariantMap job = waitForRegion(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(selectedRows(document, layerId), expected);
        QCOMPARE(job.value(QStringLiteral("count")).toLongLong(), qint64(expected.size()));
        QCOMPARE(
            job.value(QStringLiteral("message")).toString(), QStringLiteral("已选择 %1 个要素").arg(expected.size()));
        // The candidates include rows that were looked at and then found not to meet the ring, so
        // their number may exceed the selection but cannot be smaller.
        QVERIFY(job.value(QStringLiteral("candidates")).toLongLong() >= expected.size());
        QVERIFY(job.contains(QStringLiteral("queryMs")));
        QVERIFY(job.contains(QStringLiteral("attachMs")));
        // One signal for the start of the job and one for its end.
        QCOMPARE(jobs.size(), 2);
        // The commit is one command with its own revision.
        QCOMPARE(document.revision(), revision + 1);
        QCOMPARE(completed.last().first().toMap().value(QStringLiteral("command")).toString(),
            QStringLiteral("spatial.selection.region.attach"));

        // Selected rows are complete document features with their numbers;
        // their estimated size counts their attributes as CBOR.
        qint64 bytes = 0;
        for (const QString &id : document.selectedFeatureIds()) {
            const SpatialNode *feature = document.lookupNode(id);
            QVERIFY(feature && feature->geometry && feature->sourceGeometry);
            QCOMPARE(feature->parentId, layerId);
            // Source rows count from 1, so row 1 has the layer's first number and row n the first
            // number plus n - 1. Selecting a row in another order must not give it another number.
            QCOMPARE(feature->creationId, firstId + feature->sourceRow - 1);
            QCOMPARE(*feature->geometry, feature->sourceGeometry->parts.first());
            // Repeats the size estimate so that both sides have to match to the byte. A name of 4
            // characters, 50 bytes of CBOR, an id of 30 characters and one point give (4 + 100 +
            // 30) * 2 + 1024 + 32 = 1324.
            const qint64 cbor = QCborMap::fromVariantMap(feature->attributes).toCborValue().toCbor().size();
            bytes += (feature->name.size() + 2 * cbor + id.size()) * 2 + 1024
                + 32 * feature->sourceGeometry->pointCount();
        }
        QCOMPARE(job.value(QStringLiteral("bytes")).toLongLong(), bytes);
        QCOMPARE(document.layerSelectionCount(layerId), int(expected.size()));
        // The same selection seen by row number; it has to agree with the ids counted just above
        // and with the features handed out for drawing below.
        const QSet<qint64> rows = document.selectedSourceRows(layerId);
        QCOMPARE(rows, QSet<qint64>(expected.cbegin(), expected.cend()));
        QList<SpatialNode> drawn;
        QVERIFY(access.selectedSourceFeatures(drawn));
        QCOMPARE(drawn.size(), expected.size());
        for (const SpatialNode &feature : std::as_const(drawn))
            QVERIFY(!feature.style.isEmpty());
        QVERIFY(access.selectionStatsValid());
        QCOMPARE(access.treeViolations(), QStringList());
    }

    void modesEditsAndHiddenLayers()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, gridFile);
        // Column and row count from 0, source rows from 1: column 4 in row 4 is source row 165.
        const auto rowAt = [](int column, int row) { return qint64(row * 40 + column + 1); };
        // Both ends are included, so rowsIn(0, 0, 4, 4) gives 25 rows.
        const auto rowsIn = [&](int c0, int r0, int c1, int r1) {
            QList<qint64> rows;
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    rows.append(rowAt(c, r));
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        // Columns 0-4, rows 0-4 (corner points exactly on the box edges).
        const QVariantMap first = select(document, region(box(100, 20, 100.4, 20.4)));
        QCOMPARE(first.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(selectedRows(document, layerId), rowsIn(0, 0, 4, 4));

        // Append columns 3-6 of rows 0-1, then toggle columns 2-3 of row 0.
        select(document, region(box(100.3, 20, 100.6, 20.1), { { QStringLiteral("append"), true } }));
        // The appended box holds eight points, but columns 3 and 4 are selected already. Four new
        // rows join the 25, and none may appear twice.
        QList<qint64> expected
            = rowsIn(0, 0, 4, 4) + QList<qint64> { rowAt(5, 0), rowAt(6, 0), rowAt(5, 1), rowAt(6, 1) };
        std::sort(expected.begin(), expected.end());
        QCOMPARE(selectedRows(document, layerId), expected);
        // The edges run halfway between grid points, so the outcome does not depend on the
        // tolerance. Both points inside are selected and therefore leave, which brings 29 rows
        // down to 27.
        select(document, region(box(100.15, 19.95, 100.35, 20.05), { { QStringLiteral("toggle"), true } }));
        expected.removeOne(rowAt(2, 0));
        expected.removeOne(rowAt(3, 0));
        QCOMPARE(selectedRows(document, layerId), expected);

        // A changed row moved into the box is found there and not at home; a
        // removed row is not found; an added row is found by its own id.
        auto edits = std::make_shared<SourceEdits>();
        // The node can be dereferenced because row 1 is part of the current selection and so is
        // loaded in the document.
        SpatialNode moved = *document.lookupNode(layerId + QStringLiteral("/source/") + QString::number(rowAt(0, 0)));
        moved.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 103.05, 22.05 } });
        // The full source geometry has to go too. It would still describe the old place and, as
        // the polygon with the hole shows, it counts in the ring test besides the simple outline.
        moved.sourceGeometry.reset();
        // The bounds have to move with the geometry, since they would otherwise still give the
        // place the feature came from.
        moved.bounds = QRectF(103.05, 22.05, 0, 0);
        edits->changes.insert(rowAt(0, 0), moved);
        edits->removed.insert(rowAt(31, 21));
        SpatialNode added;
        added.id = QStringLiteral("feature-added");
        added.kind = SpatialNode::Feature;
        added.parentId = layerId;
        added.geometryType = 1;
        // Cached rows count from 1, so a negative number cannot collide with one. The same number
        // serves as the key of the change below.
        added.sourceRow = -5000;
        added.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 103.02, 22.02 } });
        added.bounds = QRectF(103.02, 22.02, 0, 0);
        edits->changes.insert(-5000, added);
        edits->generation = 1;
        access.node(layerId).edits = edits;
        // The box covers columns 30 and 31 of grid rows 20 and 21. Of these four points one is
        // removed; the moved row and the added feature join the other three, which makes five.
        select(document, region(box(102.95, 21.95, 103.15, 22.15)));
        QCOMPARE(selectedRows(document, layerId),
            (QList<qint64> { rowAt(0, 0), rowAt(30, 20), rowAt(31, 20), rowAt(30, 21) }));
        QVERIFY(document.selectedFeatureIds().contains(added.id));
        QCOMPARE(document.selectedFeatureCount(), 5);
        QCOMPARE(document.lookupNode(added.id)->parentId, layerId);
        // The moved row is not found where the cache has it.
        select(document, region(box(99.95, 19.95, 100.05, 20.05)));
        // The box holds just the cached place of row 1. An empty result shows that the edit hides
        // the cached row instead of adding a second position.
        QCOMPARE(document.selectedFeatureCount(), 0);
        QCOMPARE(access.treeViolations(), QStringList());

        // A hidden layer is not searched.
        document.executeCommand(QStringLiteral("spatial.node.setVisible"),
            { { QStringLiteral("id"), layerId }, { QStringLiteral("visible"), false } });
        // The same box selected 25 rows at the start of this test, so the count of zero comes from
        // the layer being hidden.
        const QVariantMap hidden = select(document, region(box(100, 20, 100.4, 20.4)));
        QCOMPARE(hidden.value(QStringLiteral("count")).toLongLong(), qint64(0));
        QCOMPARE(document.selectedFeatureCount(), 0);
    }

    void conflictsCancelsAndNewerJobs()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, citiesFile);
        select(document, region(box(-10, 35, 30, 60)));
        // The cases below that must not change the selection are compared with this list.
        const QStringList before = document.selectedFeatureIds();
        QVERIFY(!before.isEmpty());

        {
            // A document change while the job waits makes its commit fail.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            const QVariantMap answer
                = document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(60, -10, 150, 50)));
            // Raises the revision after the job has noted the one it started from, so the commit
            // meets a document it was not prepared for.
            document.executeCommand(
                QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("新组") } });
            // Has to come before the wait: with the pool still held back, the job could not end
            // and the wait would run into its timeout.
            gate.open();
            const QVariantMap job = waitForRegion(document, jobIdOf(answer));
            QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("revision_conflict"));
            QCOMPARE(
                job.value(QStringLiteral("message")).toString(), QStringLiteral("区域选择未完成：revision_conflict"));
            QCOMPARE(job.value(QStringLiteral("count")).toLongLong(), qint64(0));
            QCOMPARE(document.selectedFeatureIds(), before);
        }
        {
            // A cancel keeps the selection and the job's answer is dropped.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            const QVariantMap answer
                = document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(60, -10, 150, 50)));
            const quint64 revision = document.revision();
            QVERIFY(document.executeCommand(QStringLiteral("spatial.selection.region.cancel"))
                        .value(QStringLiteral("ok"))
                        .toBool());
            // The canceled state holds no job id, so waitForRegion could not recognise it; that is
            // why the check below waits for the pool instead.
            const QVariantMap canceled { { QStringLiteral("busy"), false },
                { QStringLiteral("error"), QStringLiteral("canceled") },
                { QStringLiteral("message"), QStringLiteral("已取消区域选择") } };
            QCOMPARE(document.regionSelectionJob(), canceled);
            QCOMPARE(document.revision(), revision);
            gate.open();
            // Waits for the worker threads but delivers no events. The short qWait after it runs
            // the event loop, so that an answer queued by the canceled job would arrive and could
            // spoil the state.
            sourceThreadPool()->waitForDone();
            QTest::qWait(50);
            QCOMPARE(document.regionSelectionJob(), canceled);
            QCOMPARE(document.selectedFeatureIds(), before);
            // By hand, the old job cannot be committed.
            QCOMPARE(document
                         .executeCommand(QStringLiteral("spatial.selection.region.attach"),
                             { { QStringLiteral("jobId"), jobIdOf(answer) } })
                         .value(QStringLiteral("error"))
                         .toString(),
                QStringLiteral("selection_not_prepared"));
        }
        {
            // Of two regions in a row only the second is applied.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            const QVariantMap older
                = document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(60, -10, 150, 50)));
            // Started while the older job is still held back, so both are outstanding when the
            // gate opens.
            const QVariantMap newer
                = document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(-80, 30, -70, 45)));
            gate.open();
            const QVariantMap job = waitForRegion(document, jobIdOf(newer));
            QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
            sourceThreadPool()->waitForDone();
            QTest::qWait(50);
            QCOMPARE(document.regionSelectionJob().value(QStringLiteral("id")).toString(), jobIdOf(newer));
            // The query compares in degrees although the ring is in Web Mercator. For a box this
            // makes no difference, because meridians and parallels are straight lines in both.
            const QString citiesLayer = QFileInfo(citiesFile).completeBaseName();
            QCOMPARE(selectedRows(document, layerId),
                ogrRows(citiesFile, citiesLayer, QStringLiteral("ST_Intersects(geometry,BuildMbr(-80,30,-70,45))")));
            // The older job must not be left prepared either, or committing it by hand would
            // replace the newer selection.
            QCOMPARE(document
                         .executeCommand(QStringLiteral("spatial.selection.region.attach"),
                             { { QStringLiteral("jobId"), jobIdOf(older) } })
                         .value(QStringLiteral("error"))
                         .toString(),
                QStringLiteral("selection_not_prepared"));
        }
        {
            // Replaced content drops a running job without a trace.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            const QStringList selected = document.selectedFeatureIds();
            document.executeCommand(QStringLiteral("spatial.selection.region"), region(box(60, -10, 150, 50)));
            // Connected after the command, so the start of the job is not counted and the one
            // signal expected below is that of the dropped job.
            QSignalSpy jobs(&document, &SpatialDocument::regionSelectionJobChanged);
            access.cancelSourceWork();
            QCOMPARE(jobs.size(), 1);
            gate.open();
            sourceThreadPool()->waitForDone();
            QTest::qWait(50);
            // An empty state, unlike after a cancel, which leaves an error and a message behind.
            QCOMPARE(document.regionSelectionJob(), QVariantMap());
            QCOMPARE(document.selectedFeatureIds(), selected);
        }
        QCOMPARE(access.treeViolations(), QStringList());
    }

    void adoptionsDuringTheJobSurvive()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, gridFile);
        // Loads a single row the way a feature request would. The position follows from the row:
        // row 1000 is column 39 in grid row 24, at 103.9°E and 22.4°N. A failing QVERIFY2 leaves
        // just the lambda, so the test is marked as failed but runs on.
        const auto adopt = [&](qint64 row) {
            SpatialNode node;
            node.kind = SpatialNode::Feature;
            node.geometryType = 1;
            node.sourceRow = row;
            const int column = int((row - 1) % 40);
            const int gridRow = int((row - 1) / 40);
            const QPointF point(100 + column * 0.1, 20 + gridRow * 0.1);
            auto geometry = std::make_shared<SourceGeometry>();
            geometry->parts = { { point } };
            node.sourceGeometry = geometry;
            node.bounds = QRectF(point, QSizeF(0, 0));
            node.name = QStringLiteral("格点 %1").arg(row);
            QString error;
            const QString id = access.adoptSourceFeature(layerId, node, 0, error);
            QVERIFY2(!id.isEmpty(), qPrintable(error));
        };

        // Holds the job back so that both adoptions surely happen between its start and its
        // commit.
        SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
        // Rows 1-5 of grid row 0 are selected by the region.
        const QVariantMap answer = document.executeCommand(
            QStringLiteral("spatial.selection.region"), region(box(99.95, 19.95, 100.45, 20.05)));
        // While it waits, a feature request loads a row far away and one
        // inside the region.
        adopt(1000);
        // This row is also in the job's result, so the commit meets a feature that is already in
        // the document and has to take it over.
        adopt(3);
        const QString far = layerId + QStringLiteral("/source/1000");
        const QString inside = layerId + QStringLiteral("/source/3");
        gate.open();
        const QVariantMap job = waitForRegion(document, jobIdOf(answer));
        // Loading features is no conflict: unlike the new group in the test before, it must not
        // make the commit fail.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(selectedRows(document, layerId), (QList<qint64> { 1, 2, 3, 4, 5 }));

        // The answered ids still name editable features.
        for (const QString &id : { far, inside }) {
            const SpatialNode *node = document.lookupNode(id);
            QVERIFY2(node && node->geometry, qPrintable(id));
            QVERIFY(access.adoptedFeatures().contains(id));
            QVERIFY(access.inSecondaryGrid(id));
            // Counted instead of merely looked up, because a commit that added row 3 again would
            // list the same child twice.
            QCOMPARE(document.lookupNode(layerId)->children.count(id), 1);
        }
        QCOMPARE(access.treeViolations(), QStringList());
    }

    void evictionKeepsSelectedCutAndEditedFeatures()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadSource(document, gridFile);
        // Grid rows 0 to 11 (480 features) loaded one by one, as the map
        // pick would.
        for (qint64 row = 1; row <= 480; ++row) {
            SpatialNode node;
            node.kind = SpatialNode::Feature;
            node.geometryType = 1;
            node.sourceRow = row;
            // The row index is divided as an integer before the multiplication, which keeps all 40
            // points of a grid row on one latitude.
            const QPointF point(100 + ((row - 1) % 40) * 0.1, 20 + ((row - 1) / 40) * 0.1);
            auto geometry = std::make_shared<SourceGeometry>();
            geometry->parts = { { point } };
            node.sourceGeometry = geometry;
            node.bounds = QRectF(point, QSizeF(0, 0));
            QString error;
            QVERIFY(!access.adoptSourceFeature(layerId, node, 0, error).isEmpty());
        }
        const QString cut = layerId + QStringLiteral("/source/7");
        const QString edited = layerId + QStringLiteral("/source/8");
        // Rows 7 and 8 are among the first loaded and are not selected, so nothing but the cut and
        // the edit can protect them from eviction.
        access.setCutIds({ cut });
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode change = *document.lookupNode(edited);
        change.name = QStringLiteral("改过");
        edits->changes.insert(8, change);
        access.node(layerId).edits = edits;
        // Adopting one by one evicts nothing, even beyond 384 features. The selection below is
        // what brings the number down.
        QCOMPARE(access.adoptedFeatures().size(), 480);

        // The last grid row: 40 features, none of them adopted before.
        select(document, region(box(99.95, 22.35, 104, 22.45)));
        QCOMPARE(document.selectedFeatureCount(), 40);
        const QHash<QString, SpatialNode> &adopted = access.adoptedFeatures();
        // Selected, cut and edited features do not count against the 384 others that may stay. Of
        // the 478 unprotected rows loaded above, 94 therefore have to leave.
        QCOMPARE(adopted.size(), 384 + 40 + 2);
        QVERIFY(adopted.contains(cut));
        QVERIFY(adopted.contains(edited));
        for (const QString &id : document.selectedFeatureIds())
            QVERIFY(adopted.contains(id));
        // Evicted features left the node table, the layer and the grid.
        QCOMPARE(document.lookupNode(layerId)->children.size(), 384 + 40 + 2);
        // Goes through the evicted rows as well as the kept ones: the node table, the grid and the
        // set of adopted features must agree on each, or an id could lead to a feature that is
        // gone.
        for (qint64 row = 1; row <= 480; ++row) {
            const QString id = layerId + QStringLiteral("/source/") + QString::number(row);
            QCOMPARE(bool(document.lookupNode(id)), adopted.contains(id));
            QCOMPARE(access.inSecondaryGrid(id), adopted.contains(id));
        }
        QCOMPARE(access.treeViolations(), QStringList());
    }
};

// The class is declared in a source file and not in a header, so its generated meta-object code
// has to be included after it.
QTEST_MAIN(RegionSelectionTest)
#include "tst_regionselection.moc"
