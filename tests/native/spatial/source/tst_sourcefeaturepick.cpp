// The feature under a map point, picked from real caches: Natural Earth
// countries (South Africa with Lesotho as its hole), Natural Earth cities and
// the CTA rail lines of a KML file, loaded through the vector loader, with
// the layer's pending edits on top.

#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/query/sourcepagereads.h"
#include "spatial/source/sourcefeaturepick.h"
#include "testsupport.h"

#include <QProcess>
#include <QTest>

using namespace tessary::spatial;

namespace {

// These paths are worked out during static initialisation, before main() creates the application
// object, so the helpers behind them run without a QCoreApplication.
const QString naturalEarthCountries = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres"));
const QString citiesPath = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
const QString railPath = tessary::test::ctaRailLinesKml();

// Loads synchronously and returns only the first source of the file. It aborts through qFatal
// because QVERIFY expands to a plain return, which a function with a result cannot use.
std::shared_ptr<SpatialSource> loadFirst(const QString &path, const QString &cache)
{
    const SourceLoadResult result
        = loadSource(path, QString(), QString(), cache, std::make_shared<SourceTaskControl>(), true);
    // An empty list without an error is fatal too, since first() needs at least one element.
    if (!result.error.isEmpty() || result.sources.isEmpty())
        qFatal("load of %s failed: %s", qPrintable(path), qPrintable(result.error));
    return result.sources.first();
}

// Scans the rows in order and returns the first exact match. Rows start at 1, which leaves 0 free
// to mean not found, the same value a pick returns when it hits nothing; callers therefore check
// the result before comparing picks with it.
qint64 rowNamed(const SpatialSource &source, const QString &name)
{
    for (qint64 row = 1; row <= source.count; ++row) {
        QString error;
        const SpatialNode node = readSourceFeature(source, row, error);
        if (node.attributes.value(QStringLiteral("name")).toString() == name)
            return row;
    }
    return 0;
}

// Shifts a point east or west in world units, the unit the tests use for the pick tolerance, so an
// offset can be written as a fraction of it.
QPointF lonLatOffset(const QPointF &lonLat, double worldDx)
{
    return worldToLonLat(lonLatToWorld(lonLat) + QPointF(worldDx, 0));
}

// Builds an edited row as a pending edit would hold it. The list must not be empty, since the
// bounds start from its first point, and polygon rings are given without repeating the first
// corner.
SpatialNode feature(qint64 row, const QList<QPointF> &points, int type)
{
    SpatialNode node;
    node.kind = SpatialNode::Feature;
    node.sourceRow = row;
    node.geometryType = type;
    node.geometry = std::make_shared<const QList<QPointF>>(points);
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // A single point gives a rectangle of zero width and height, for which QRectF::intersects() is
    // false whatever the other rectangle is.
    node.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    return node;
}

} // namespace

// Qt Test calls initTestCase once before the other slots, and they all read the three sources it
// loads. Edits are passed beside a source and never written into it, so one test's edits cannot
// reach the next.
class SourceFeaturePickTest : public QObject
{
    Q_OBJECT

    tessary::test::TempFolder cache;
    // Members are destroyed in reverse order, so the sources are released before the folder that
    // holds their caches.
    std::shared_ptr<SpatialSource> countries;
    std::shared_ptr<SpatialSource> cities;
    std::shared_ptr<SpatialSource> rail;
    const std::shared_ptr<SourceTaskControl> control = std::make_shared<SourceTaskControl>();

    // Returns the hit row or 0. An error is only printed, so a failed pick shows up in the
    // caller's comparison.
    qint64 pick(
        const SpatialSource &source, const SourceEdits &edits, const QPointF &at, double tolerance, int *part = nullptr)
    {
        // Starts at -1 so that a part left unset is not mistaken for part 0.
        int hitPart = -1;
        QString error;
        const qint64 row = pickSourceFeature(source, edits, at, tolerance, control, hitPart, error);
        if (!error.isEmpty())
            qWarning("pick error: %s", qPrintable(error));
        if (part)
            *part = hitPart;
        return row;
    }

private slots:
    void initTestCase()
    {
        // Africa and Asia: Antarctica reaches beyond the Web-Mercator map
        // and the countries at the date line touch its edge, which the cache
        // refuses.
        const QString countriesPath = cache.filePath(QStringLiteral("countries.shp"));
        // Needs ogr2ogr on the PATH; its target path comes before its input. If the program cannot
        // be started, execute() returns -2, the comparison fails and Qt Test skips the remaining
        // slots.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-where"), QStringLiteral("continent IN ('Africa', 'Asia')"), countriesPath,
                         naturalEarthCountries }),
            0);
        countries = loadFirst(countriesPath, cache.path());
        cities = loadFirst(citiesPath, cache.path());
        rail = loadFirst(railPath, cache.path());
        // The exact counts catch a changed data set or filter here, before it surfaces as a
        // puzzling pick.
        QCOMPARE(countries->count, 98);
        QCOMPARE(cities->count, 243);
        QCOMPARE(rail->type, 3);
    }

    void pointWithinOneTolerance()
    {
        const qint64 tokyo = rowNamed(*cities, QStringLiteral("Tokyo"));
        QVERIFY(tokyo > 0);
        QString error;
        // The position is read back from the cache, so the offsets below are measured from the
        // stored coordinates and not from rounded ones.
        const QPointF at = readSourceFeature(*cities, tokyo, error).geometry->first();
        const double tolerance = 1e-4;
        // With tolerance 0.0001 the two probes lie 0.0000999 and 0.0001001 away, just inside and
        // just outside the reach.
        QCOMPARE(pick(*cities, {}, lonLatOffset(at, 0.999 * tolerance), tolerance), tokyo);
        QCOMPARE(pick(*cities, {}, lonLatOffset(at, 1.001 * tolerance), tolerance), 0);
    }

    void polygonByFillAndHoleByEdge()
    {
        const qint64 kazakhstan = rowNamed(*countries, QStringLiteral("Kazakhstan"));
        const qint64 southAfrica = rowNamed(*countries, QStringLiteral("South Africa"));
        const qint64 lesotho = rowNamed(*countries, QStringLiteral("Lesotho"));
        QVERIFY(kazakhstan && southAfrica && lesotho);
        QCOMPARE(pick(*countries, {}, QPointF(67, 48), 1e-5), kazakhstan);
        // Inside Lesotho, the hole of South Africa.
        const QPointF maseru(28.2, -29.6);
        QCOMPARE(pick(*countries, {}, maseru, 1e-5), lesotho);
        SourceEdits withoutLesotho;
        // Only the edits drop Lesotho; its row stays in the cache and must be skipped there. The
        // point then falls in South Africa's hole, which does not count as fill, so nothing is
        // hit.
        withoutLesotho.removed.insert(lesotho);
        QCOMPARE(pick(*countries, withoutLesotho, maseru, 1e-5), 0);
        // Near the hole's edge (a shared border vertex) South Africa's
        // outline is within reach.
        const QPointF borderVertex(28.9782625668572, -28.9555966122617);
        // The shift of 0.000005 is half the tolerance.
        QCOMPARE(pick(*countries, withoutLesotho, lonLatOffset(borderVertex, -5e-6), 1e-5), southAfrica);
    }

    void editsDecideForTheirRows()
    {
        const qint64 kazakhstan = rowNamed(*countries, QStringLiteral("Kazakhstan"));
        const QPointF inside(67, 48);
        // A changed row that moved away is not found at its old place.
        SourceEdits moved;
        // The edit uses the cache row's own key and so replaces it. The probe (0.7, 0.3) is inside
        // the new triangle, where y is below x.
        moved.changes.insert(kazakhstan, feature(kazakhstan, { { 0, 0 }, { 1, 0 }, { 1, 1 } }, 5));
        QCOMPARE(pick(*countries, moved, inside, 1e-5), 0);
        QCOMPARE(pick(*countries, moved, QPointF(0.7, 0.3), 1e-5), kazakhstan);

        // Two edited rows under the point: the larger key wins, even over
        // the cache row beneath.
        SourceEdits added;
        added.changes.insert(-2, feature(-2, { { 66, 47 }, { 68, 47 }, { 68, 49 }, { 66, 49 } }, 5));
        // In degrees the probe (67, 48) is the midpoint of this triangle's slanted side, so small
        // changes to these corners can turn the hit into a miss.
        added.changes.insert(-1, feature(-1, { { 66.5, 47.5 }, { 67.5, 47.5 }, { 67.5, 48.5 } }, 5));
        QCOMPARE(pick(*countries, added, inside, 1e-5), -1);
        // A hidden edited row is passed over.
        SpatialNode hidden = added.changes.value(-1);
        hidden.visible = false;
        // value() returned a copy, so the hidden node has to be inserted again under the same key
        // to take effect.
        added.changes.insert(-1, hidden);
        QCOMPARE(pick(*countries, added, inside, 1e-5), -2);
    }

    void lineReportsThePartNearestThePoint()
    {
        QString error;
        for (qint64 row = 1; row <= rail->count; ++row) {
            const SpatialNode line = readSourceFeature(*rail, row, error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const QList<QList<QPointF>> &parts = line.sourceGeometry->parts;
            // Probing the last part gives a nonzero index for any line with several parts, which a
            // pick that reported 0 every time would fail.
            const int last = int(parts.size()) - 1;
            const QList<QPointF> &points = parts.at(last);
            const QPointF middle = (points.at(0) + points.at(1)) / 2;
            int part = -1;
            const qint64 hit = pick(*rail, {}, middle, 1e-6, &part);
            QVERIFY(hit != 0);
            // Lines can share a stretch of track, so another row may be the one returned. The part
            // index then belongs to that row and cannot be compared with this one's.
            if (hit == row)
                QCOMPARE(part, last);
        }
        // Far from every line nothing is hit.
        QCOMPARE(pick(*rail, {}, QPointF(-87.5, 41.5), 1e-6), 0);
    }

    void cancelledPickFindsNothing()
    {
        // A control of its own, because setting the flag on the shared one would cancel the picks
        // of later slots. The helper pick() uses the shared control, hence the direct call.
        auto canceled = std::make_shared<SourceTaskControl>();
        canceled->canceled = true;
        int part = 0;
        QString error;
        // The same point and tolerance find Kazakhstan in an earlier test, so the 0 here comes
        // from the cancellation.
        QCOMPARE(pickSourceFeature(*countries, {}, QPointF(67, 48), 1e-5, canceled, part, error), 0);
        QCOMPARE(error, QStringLiteral("canceled"));

        SpatialNode layer;
        layer.id = QStringLiteral("layer-1");
        layer.source = countries;
        const SourcePickHit hit = pickSourceLayers({ layer }, QPointF(67, 48), 1e-5, canceled);
        QVERIFY(hit.layerId.isEmpty());
        QCOMPARE(hit.error, QStringLiteral("canceled"));
    }

    void layersAreTriedInOrder()
    {
        SpatialNode countryLayer;
        countryLayer.id = QStringLiteral("layer-countries");
        countryLayer.source = countries;
        SpatialNode cityLayer;
        cityLayer.id = QStringLiteral("layer-cities");
        cityLayer.source = cities;
        const qint64 tokyo = rowNamed(*cities, QStringLiteral("Tokyo"));
        QString error;
        const QPointF at = readSourceFeature(*cities, tokyo, error).geometry->first();

        // Tokyo's point lies on the city and within Japan, so either layer alone would give a hit.
        // Swapping the list changes the answer, which shows that the first layer with a hit ends
        // the search.
        SourcePickHit hit = pickSourceLayers({ cityLayer, countryLayer }, at, 1e-4, control);
        QCOMPARE(hit.layerId, cityLayer.id);
        QCOMPARE(hit.node.sourceRow, tokyo);
        QCOMPARE(hit.node.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Tokyo"));
        hit = pickSourceLayers({ countryLayer, cityLayer }, at, 1e-4, control);
        QCOMPARE(hit.layerId, countryLayer.id);
        QCOMPARE(hit.node.attributes.value(QStringLiteral("name")).toString(), QStringLiteral("Japan"));

        // The edited node of the hit row is the answer when it has geometry.
        auto edits = std::make_shared<SourceEdits>();
        // Same row and same place as the cached city, so only the new name can tell the edited
        // node from the cached one.
        SpatialNode renamed = feature(tokyo, { at }, 1);
        renamed.name = QStringLiteral("东京");
        edits->changes.insert(tokyo, renamed);
        // The layer node is copied into the list passed to the pick, so the edits have to be
        // attached before that call.
        cityLayer.edits = edits;
        hit = pickSourceLayers({ cityLayer }, at, 1e-4, control);
        QCOMPARE(hit.node.name, QStringLiteral("东京"));
        QVERIFY(hit.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SourceFeaturePickTest)
#include "tst_sourcefeaturepick.moc"
