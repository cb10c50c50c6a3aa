// Answers of the POI, region and route tools, fetched from the loopback
// mock, become features through the document's "spatial.external.import":
// one layer and one command each, as the tool executor imports them.

#include "maps/services/adminregions.h"
#include "maps/services/drivingroute.h"
#include "maps/services/poisearch.h"
#include "mapservicefixture.h"
#include "spatial/document/spatialdocument.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

// One import item a tool item: its "name", its geometry from "coordinates"
// or, for points, "longitude" and "latitude", every other key an attribute.
QVariantList importItems(const QVariantList &toolItems, bool points)
{
    // An empty tool list gives an empty item list. Order is kept, which the test below relies on
    // when it looks features up by index.
    QVariantList items;
    for (const QVariant &value : toolItems) {
        const QVariantMap item = value.toMap();
        // Starts as a copy of the whole tool item and loses just the position keys. The name is
        // not removed, so it ends up both as the feature's name and among its attributes.
        QVariantMap attributes = item;
        attributes.remove(u"coordinates"_qs);
        attributes.remove(u"longitude"_qs);
        attributes.remove(u"latitude"_qs);
        // A point becomes a list holding a single [longitude, latitude] pair, the same nesting a
        // line of positions has. If a position key is missing, value() gives an invalid QVariant
        // rather than 0, so the gap stays recognisable to the import.
        const QVariant coordinates = points
            ? QVariant(
                QVariantList { QVariant(QVariantList { item.value(u"longitude"_qs), item.value(u"latitude"_qs) }) })
            : item.value(u"coordinates"_qs);
        items.append(QVariantMap { { u"name"_qs, item.value(u"name"_qs) }, { u"coordinates"_qs, coordinates },
            { u"attributes"_qs, attributes } });
    }
    return items;
}

} // namespace

// Both fields live as long as the test object, so the key watch and the settings folder are still
// there while the test function and its cleanup run.
class TestMapServiceImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        watch = std::make_unique<KeyWatch>();
        QCoreApplication::setOrganizationName(u"Tessary"_qs);
        QCoreApplication::setApplicationName(u"Tessary"_qs);
        // setPath() applies to one format, so the default format has to be the same one; otherwise
        // a default-constructed QSettings would still use the platform's own store. Qt asks for
        // the path to be set before any QSettings object exists, hence the place in
        // initTestCase().
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }
    // Qt Test calls this after the test function even when a check in it failed, so the log is
    // inspected on the failure paths too.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void answersImportAsLayers();

private:
    std::unique_ptr<KeyWatch> watch;
    QTemporaryDir settings;
};

// Runs three rounds of tool call, import and readback on a single document. The rounds depend on
// each other: the closing checks compare group ids and revisions across them, so a further command
// between the imports would upset the arithmetic.
void TestMapServiceImport::answersImportAsLayers()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch([](const TiandituMock::Call &call) {
        // Type "12" gets three places, the middle one with words where its coordinates should be.
        // Any other search gets one place named after its own keyword, so a lookup by name finds a
        // match whatever the name is.
        if (call.post.value(u"queryType"_qs).toString() == u"12"_qs) {
            return TiandituMock::json(
                TiandituMock::poiReply({ TiandituMock::poi(u"南京站"_qs, u"118.797,32.087"_qs),
                                           TiandituMock::poi(u"坏坐标"_qs, u"东经,北纬"_qs),
                                           TiandituMock::poi(u"南京南站"_qs, u"118.798,31.968"_qs) },
                    3));
        }
        return TiandituMock::json(TiandituMock::poiReply(
            { TiandituMock::poi(call.post.value(u"keyWord"_qs).toString(), u"118.79,32.06"_qs) }, 1));
    });
    fixture.mock->onAdministrative([](const TiandituMock::Call &) {
        // The first district is a plain polygon. The second has two separate parts whose rings
        // count four positions each, closing one included, which is what the vertex check further
        // down builds on.
        const QJsonArray children { TiandituMock::district(u"156320102"_qs, u"玄武区"_qs,
                                        u"POLYGON((118.78 32.03,118.85 32.03,118.85 32.1,118.78 32.1,118.78 32.03))"_qs,
                                        {}, 3, QPointF(118.8, 32.05)),
            TiandituMock::district(u"156320118"_qs, u"高淳区"_qs,
                u"MULTIPOLYGON(((118.8 31.2,119.2 31.2,119.2 31.5,118.8 31.2)),((118.9 31.1,118.95 31.1,118.95 31.15,118.9 31.1)))"_qs,
                {}, 3, QPointF(119, 31.3)) };
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, {}, children, 2) }));
    });
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        return TiandituMock::xml(
            TiandituMock::driveXml({ { 118.797, 32.087 }, { 118.79, 32.0 }, { 118.798, 31.968 } }));
    });

    SpatialDocument document;
    // The group name is the same for each call while layer name and geometry type vary. That the
    // document reuses the group instead of adding a second one of that name is checked at the end.
    const auto import = [&](const QString &layer, const QString &type, const QVariantList &items) {
        return document.executeCommand(u"spatial.external.import"_qs,
            { { u"groupName"_qs, u"天地图"_qs }, { u"layerName"_qs, layer }, { u"geometryType"_qs, type },
                { u"items"_qs, items } });
    };
    // Reads the layer id out of an import result, so check the result's "ok" first; a failed
    // import has no layer to query.
    const auto features = [&](const QVariantMap &result) {
        const QString layerId = result.value(u"value"_qs).toMap().value(u"layerId"_qs).toString();
        return document.queryFeatures(layerId).value(u"items"_qs).toList();
    };

    const QVariantMap pois = runTiandituPoiTool({ { u"keyword"_qs, u"南京站"_qs }, { u"city"_qs, u"南京市"_qs } });
    QVERIFY2(pois.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(pois)));
    const QVariantMap poiLayer
        = import(u"POI 南京站"_qs, u"point"_qs, importItems(pois.value(u"items"_qs).toList(), true));
    QVERIFY2(poiLayer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(poiLayer)));
    QVariantList made = features(poiLayer);
    QCOMPARE(made.size(), 2); // the place without a position is not placed at 0, 0
    QCOMPARE(made.first().toMap().value(u"name"_qs).toString(), u"南京站"_qs);
    // An attribute the tool delivered beyond name and position has to survive the import
    // unchanged.
    QCOMPARE(made.first().toMap().value(u"attributes"_qs).toMap().value(u"sourceId"_qs).toString(), u"H南京站"_qs);
    const QVariantMap extent = poiLayer.value(u"value"_qs).toMap().value(u"extent"_qs).toMap();
    // Of the longitudes 118.797 and 118.798 the smaller is the west edge, and of the latitudes
    // 32.087 and 31.968 the smaller is the south edge. A stray feature at 0, 0 would pull both
    // down to 0.
    QCOMPARE(extent.value(u"west"_qs).toDouble(), 118.797);
    QCOMPARE(extent.value(u"south"_qs).toDouble(), 31.968);

    // The expected count matches the two child districts the mock hands out.
    const QVariantMap regions = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs }, { u"expectedCount"_qs, 2 } });
    QVERIFY2(regions.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(regions)));
    const QVariantMap regionLayer
        = import(u"南京市下级区划"_qs, u"polygon"_qs, importItems(regions.value(u"items"_qs).toList(), false));
    QVERIFY2(regionLayer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(regionLayer)));
    made = features(regionLayer);
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.at(1).toMap().value(u"name"_qs).toString(), u"高淳区"_qs);
    // Four vertices fit one ring with its closing position; both parts together would make eight.
    // The complete shape is still available as text in the "boundary" attribute, checked next.
    QCOMPARE(made.at(1).toMap().value(u"vertexCount"_qs).toInt(), 4);
    QVERIFY(made.at(1)
                .toMap()
                .value(u"attributes"_qs)
                .toMap()
                .value(u"boundary"_qs)
                .toString()
                .startsWith(u"MULTIPOLYGON"_qs));

    const QVariantMap route
        = runTiandituRouteTool({ { u"origin"_qs, u"南京站"_qs }, { u"destination"_qs, u"南京南站"_qs } }, {}, nullptr);
    QVERIFY2(route.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(route)));
    // The route tool answers with one route rather than a list of items, so a single item is put
    // together here. Distance and duration then pass through importItems() as attributes.
    const QVariantList line { QVariantMap { { u"name"_qs, u"南京站 → 南京南站"_qs },
        { u"coordinates"_qs, route.value(u"coordinates"_qs) }, { u"distance"_qs, route.value(u"distance"_qs) },
        { u"duration"_qs, route.value(u"duration"_qs) } } };
    const QVariantMap routeLayer = import(u"驾车路线"_qs, u"line"_qs, importItems(line, false));
    QVERIFY2(routeLayer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(routeLayer)));
    // The mock's route has three positions, and they arrive as three vertices, none dropped or
    // merged.
    QCOMPARE(features(routeLayer).first().toMap().value(u"vertexCount"_qs).toInt(), 3);

    // Three layers of one group.
    const QStringList layerIds { poiLayer.value(u"value"_qs).toMap().value(u"layerId"_qs).toString(),
        regionLayer.value(u"value"_qs).toMap().value(u"layerId"_qs).toString(),
        routeLayer.value(u"value"_qs).toMap().value(u"layerId"_qs).toString() };
    // Looks the layers up in the document again instead of trusting the import replies. The
    // comparison yields 0 or 1, so the sum is the number of layers whose parent group has the
    // given id.
    const auto layerCount = [&](const QString &groupId) {
        int count = 0;
        for (const QString &id : layerIds) {
            const QVariantMap found = document.findNode(id).toMap();
            count += found.value(u"group"_qs).toMap().value(u"id"_qs).toString() == groupId;
        }
        return count;
    };
    const QString groupId = poiLayer.value(u"value"_qs).toMap().value(u"groupId"_qs).toString();
    QCOMPARE(regionLayer.value(u"value"_qs).toMap().value(u"groupId"_qs).toString(), groupId);
    QCOMPARE(layerCount(groupId), 3);
    // Each answer went in as one command: one revision step apiece.
    QCOMPARE(regionLayer.value(u"revision"_qs).toLongLong(), poiLayer.value(u"revision"_qs).toLongLong() + 1);
    QCOMPARE(routeLayer.value(u"revision"_qs).toLongLong(), regionLayer.value(u"revision"_qs).toLongLong() + 1);
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
QTEST_MAIN(TestMapServiceImport)
#include "tst_mapserviceimport.moc"
