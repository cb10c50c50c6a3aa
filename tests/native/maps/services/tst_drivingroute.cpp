// The driving-route tool against the loopback mock: its argument check, the
// resolution of names and candidates, the driving request, and the reading
// of the reply, with real road lines (CTA rail lines and the mapnik example
// roads, read through OGR) joined past 20,000 points.

#include "maps/services/drivingroute.h"
#include "maps/services/placecandidatecache.h"
#include "mapservicefixture.h"

#include <QJsonArray>
#include <QTimer>
#include <ogr_api.h>
#include <ogr_srs_api.h>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

// Walks down to the parts that hold points themselves and appends them in order, so a multi-line
// or a collection ends up as one flat list. A null transform leaves the coordinates as they are.
void appendLinePoints(OGRGeometryH geometry, OGRCoordinateTransformationH transform, QList<QPointF> &points)
{
    if (OGR_G_GetGeometryCount(geometry) > 0) {
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            appendLinePoints(OGR_G_GetGeometryRef(geometry, i), transform, points);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i) {
        double x = OGR_G_GetX(geometry, i);
        double y = OGR_G_GetY(geometry, i);
        // OCTTransform overwrites x and y in place. A point it cannot convert is left out rather
        // than added with unusable values.
        if (transform && !OCTTransform(transform, 1, &x, &y, nullptr))
            continue;
        points.append(QPointF(x, y));
    }
}

// Reads every layer and feature of a data source into one list. Pass a PROJ string to convert from
// that projection, or null if the data is in longitude and latitude already.
QList<QPointF> linePoints(const QString &path, const char *sourceProj)
{
    QList<QPointF> points;
    OGRDataSourceH source = OGROpen(path.toUtf8().constData(), 0, nullptr);
    if (!source)
        qFatal("cannot open %s", qPrintable(path));
    OGRCoordinateTransformationH transform = nullptr;
    OGRSpatialReferenceH from = nullptr;
    OGRSpatialReferenceH to = nullptr;
    if (sourceProj) {
        from = OSRNewSpatialReference(nullptr);
        to = OSRNewSpatialReference(nullptr);
        OSRImportFromProj4(from, sourceProj);
        OSRImportFromEPSG(to, 4326);
        // EPSG:4326 itself puts latitude first. This setting makes the transform return longitude
        // in x and latitude in y, as QPointF is used here; without it the two would be swapped.
        OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
        transform = OCTNewCoordinateTransformation(from, to);
    }
    for (int l = 0; l < OGR_DS_GetLayerCount(source); ++l) {
        OGRLayerH layer = OGR_DS_GetLayer(source, l);
        // Each feature belongs to the caller and is destroyed in the loop, while its geometry is
        // only borrowed from it. The points are therefore copied before the feature goes. Features
        // without a geometry add nothing.
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
                appendLinePoints(geometry, transform, points);
            OGR_F_Destroy(feature);
        }
    }
    // These three handles exist only if a projection was given, hence the null checks.
    if (transform)
        OCTDestroyCoordinateTransformation(transform);
    if (from)
        OSRDestroySpatialReference(from);
    if (to)
        OSRDestroySpatialReference(to);
    OGR_DS_Destroy(source);
    return points;
}

// The CTA rail lines, then the mapnik example roads (Statistics Canada's
// Lambert projection) in longitude/latitude: well past 20,000 real points.
QList<QPointF> realRoadPoints()
{
    // KML coordinates are longitude and latitude by definition, so the first source needs no
    // projection. The joined list is not a drivable route; the tests need only its length and its
    // real coordinates.
    QList<QPointF> points = linePoints(ctaRailLinesKml(), nullptr);
    points += linePoints(u"/usr/share/doc/mapnik-doc/examples/data/roads.shp"_qs,
        "+proj=lcc +lat_0=49 +lon_0=-95 +lat_1=49 +lat_2=77 +x_0=0 +y_0=0 +datum=NAD83 +units=m +no_defs");
    return points;
}

// The first character of a name selects the outcome of a search. 多 gives two places and so an
// ambiguity, 区 gives a region instead of a place, and any other name resolves to a single place at
// 116, 30.6.
WmtsServer::Answer placeReply(const QString &keyword)
{
    if (keyword.startsWith(u"多"_qs)) {
        // The two places differ in suffix and position, so a test can tell which was chosen: 甲
        // lies at 118.1, 32.1 and 乙 at 118.2, 32.2.
        return TiandituMock::json(TiandituMock::poiReply({ TiandituMock::poi(keyword + u"甲"_qs, u"118.1,32.1"_qs),
                                                             TiandituMock::poi(keyword + u"乙"_qs, u"118.2,32.2"_qs) },
            2));
    }
    if (keyword.startsWith(u"区"_qs)) {
        return TiandituMock::json(
            TiandituMock::statisticsReply({ TiandituMock::priorityCity(u"朝阳区"_qs, u"156110105"_qs) }));
    }
    return TiandituMock::json(TiandituMock::poiReply({ TiandituMock::poi(keyword, u"116,30.6"_qs) }, 1));
}

} // namespace

// Each test function sets up its own fixture and handlers, and placeReply supplies the search
// results wherever a route has to get past its place names.
class TestDrivingRoute : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        watch = std::make_unique<KeyWatch>();
        // The drivers must be registered before OGROpen can read the KML and shapefile data in
        // realRoadLines.
        OGRRegisterAll();
    }
    // Runs after every data row as well as every function, so a key in the log is traced to the
    // row that wrote it.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void arguments_data();
    void arguments();
    void drivingRequest();
    void candidates();
    void withoutCache();
    void replies_data();
    void replies();
    void realRoadLines();
    void cancelledAfterRequest();

private:
    std::unique_ptr<KeyWatch> watch;
};

void TestDrivingRoute::arguments_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("code");
    const QVariantMap base { { u"origin"_qs, u"南京站"_qs }, { u"destination"_qs, u"南京南站"_qs } };
    // Copies the valid base and changes one key, so each row has a single reason to be refused and
    // no row affects another.
    const auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap arguments = base;
        arguments.insert(key, value);
        return arguments;
    };
    // Two unknown keys are present and the code names avoid, although zoom was inserted first: a
    // QVariantMap is ordered by key.
    QVariantMap extra = with(u"zoom"_qs, 3);
    extra.insert(u"avoid"_qs, u"toll"_qs);
    QTest::newRow("extra keys") << extra << u"invalid_route_argument:avoid"_qs;
    QTest::newRow("valid") << base << QString();
    // The leading space counts. Trimmed, the name would have the 80 characters that the next row
    // accepts, so the length is taken before trimming.
    QTest::newRow("origin 81 with a space")
        << with(u"origin"_qs, u" "_qs + QString(80, u'站')) << u"invalid_route_place"_qs;
    QTest::newRow("origin of 80") << with(u"origin"_qs, QString(80, u'站')) << QString();
    // A candidate must consist of its candidateId alone. The row after next shows that the id
    // itself is not looked up at this stage, as "x" is accepted.
    QTest::newRow("candidate with a second key")
        << with(u"origin"_qs, QVariantMap { { u"candidateId"_qs, u"x"_qs }, { u"name"_qs, u"y"_qs } })
        << u"invalid_route_place"_qs;
    QTest::newRow("candidate") << with(u"origin"_qs, QVariantMap { { u"candidateId"_qs, u"x"_qs } }) << QString();
    QTest::newRow("no destination") << QVariantMap { { u"origin"_qs, u"南京站"_qs } } << u"invalid_route_place"_qs;
    // The city may be left out, as in the base arguments, but once given it has to be text that is
    // not blank. A number such as 320100 is refused, not converted.
    QTest::newRow("city empty") << with(u"city"_qs, QString()) << u"invalid_route_city"_qs;
    QTest::newRow("city blank") << with(u"city"_qs, u"   "_qs) << u"invalid_route_city"_qs;
    QTest::newRow("city number") << with(u"city"_qs, 320100) << u"invalid_route_city"_qs;
    // A style is a whole number from 0 to 3, and 2.0 counts as whole. Text and booleans are
    // refused although QVariant could convert both to 1, so the check looks at the type and not
    // only at the value.
    QTest::newRow("style 2") << with(u"style"_qs, 2) << QString();
    QTest::newRow("style 2.0") << with(u"style"_qs, 2.0) << QString();
    QTest::newRow("style 1.5") << with(u"style"_qs, 1.5) << u"invalid_route_style"_qs;
    QTest::newRow("style -1") << with(u"style"_qs, -1) << u"invalid_route_style"_qs;
    QTest::newRow("style 4") << with(u"style"_qs, 4) << u"invalid_route_style"_qs;
    QTest::newRow("style text") << with(u"style"_qs, u"1"_qs) << u"invalid_route_style"_qs;
    QTest::newRow("style bool") << with(u"style"_qs, true) << u"invalid_route_style"_qs;
    QVariantList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(u"途经%1"_qs.arg(i));
    QTest::newRow("11 via") << with(u"via"_qs, eleven) << u"invalid_route_via"_qs;
    QTest::newRow("via as a string") << with(u"via"_qs, u"途经"_qs) << u"invalid_route_via"_qs;
    // A QStringList is a different QVariant type from a QVariantList but has to be accepted as a
    // list as well. A bare string is not.
    QTest::newRow("via as a string list") << with(u"via"_qs, QStringList { u"途经"_qs }) << QString();
    QTest::newRow("empty via") << with(u"via"_qs, QVariantList()) << QString();
}

void TestDrivingRoute::arguments()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, code);
    // An empty code means that the arguments are accepted. Such rows end here, since running the
    // tool would need handlers for searches and driving.
    QCOMPARE(validateRouteArguments(arguments), code);
    if (code.isEmpty())
        return;
    // Refused arguments send nothing.
    MapServiceFixture fixture;
    // The answer holds exactly these two keys; a refused argument comes without a message.
    QCOMPARE(
        runTiandituRouteTool(arguments, {}, nullptr), (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, code } }));
    QCOMPARE(fixture.server.requestCount(), 0);
}

void TestDrivingRoute::drivingRequest()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        return TiandituMock::xml(
            TiandituMock::driveXml({ { 116, 30.6 }, { 116.5, 30.7 }, { 117, 31 } }, u"35.2"_qs, u"2400"_qs));
    });
    // Style and city are given in an untidy form on purpose: 2.0 has to be sent as "2", and the
    // spaces around the city have to be gone.
    QVariantMap answer = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs },
            { u"via"_qs, QVariantList { u"经"_qs, u"过"_qs } }, { u"style"_qs, 2.0 }, { u"city"_qs, u" 南京 "_qs } },
        {}, nullptr);
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    TESSARY_VERIFY_NO_KEY(answer);
    const QList<TiandituMock::Call> calls = fixture.mock->calls();
    // Four searches, for the origin, the destination and two via points, and then the driving
    // request, which has to be last because it needs all their positions.
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls.at(0).post.value(u"specify"_qs).toString(), u"南京"_qs);
    const TiandituMock::Call drive = calls.last();
    QCOMPARE(drive.path, u"drive"_qs);
    QCOMPARE(drive.type, u"search"_qs);
    // Each position is sent as longitude, comma, latitude with 17 significant digits, so 30.6
    // appears as 30.600000000000001. Via points are joined by semicolons. The whole body is
    // compared, so a change of number format or an added field shows up.
    QCOMPARE(drive.post,
        (QJsonObject { { u"orig"_qs, u"116,30.600000000000001"_qs }, { u"dest"_qs, u"116,30.600000000000001"_qs },
            { u"style"_qs, u"2"_qs }, { u"mid"_qs, u"116,30.600000000000001;116,30.600000000000001"_qs } }));
    QCOMPARE(answer.value(u"coordinates"_qs).toList().size(), 3);
    QCOMPARE(answer.value(u"coordinates"_qs).toList().at(1), QVariant(QVariantList { 116.5, 30.7 }));
    // Distance and duration are passed on as the text the service sent.
    QCOMPARE(answer.value(u"distance"_qs).toString(), u"35.2"_qs);
    QCOMPARE(answer.value(u"duration"_qs).toString(), u"2400"_qs);
    QCOMPARE(answer.value(u"origin"_qs).toMap().value(u"longitude"_qs).toDouble(), 116.0);
    QCOMPARE(answer.value(u"destination"_qs).toMap().value(u"latitude"_qs).toDouble(), 30.6);
    // Origin and destination are described in the answer, the via points are not.
    QVERIFY(!answer.contains(u"via"_qs));

    // An empty via list sends no "mid"; no style sends "0".
    answer = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs }, { u"via"_qs, QVariantList() } }, {}, nullptr);
    QVERIFY(answer.value(u"ok"_qs).toBool());
    QVERIFY(!fixture.mock->calls().last().post.contains(u"mid"_qs));
    QCOMPARE(fixture.mock->calls().last().post.value(u"style"_qs).toString(), u"0"_qs);
}

void TestDrivingRoute::candidates()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        return TiandituMock::xml(TiandituMock::driveXml({ { 116, 30 }, { 117, 31 } }));
    });
    // One cache serves all calls of this test, because an id issued by one call is redeemed by a
    // later one.
    PlaceCandidateCache cache;

    // An unknown candidate as origin.
    QVariantMap answer = runTiandituRouteTool(
        { { u"origin"_qs, QVariantMap { { u"candidateId"_qs, u"no-such-id"_qs } } }, { u"destination"_qs, u"终"_qs } },
        {}, &cache);
    QCOMPARE(error(answer), u"tianditu_candidate_expired"_qs);
    QCOMPARE(answer.value(u"endpoint"_qs).toString(), u"origin"_qs);
    // A candidate carries no search text, so the query is empty and the message shows an empty
    // pair of quotes.
    QCOMPARE(answer.value(u"query"_qs).toString(), QString());
    QCOMPARE(answer.value(u"stage"_qs).toString(), u"place_resolution"_qs);
    QCOMPARE(answer.value(u"message"_qs).toString(),
        u"起点“”解析失败：候选已过期或不属于当前地图，请按原地名重新查询后选择。"_qs);
    // The unknown origin ends the call before the destination is searched.
    QCOMPARE(fixture.mock->callCount(), 0);

    // An ambiguous second via point.
    answer = runTiandituRouteTool({ { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs },
                                      { u"via"_qs, QVariantList { u"经"_qs, u"多义"_qs } } },
        {}, &cache);
    QCOMPARE(error(answer), u"tianditu_place_ambiguous"_qs);
    QCOMPARE(answer.value(u"endpoint"_qs).toString(), u"via"_qs);
    // The index counts from 0 while the message counts from 1, so the second via point is 1 here
    // and 第 2 个 in the text.
    QCOMPARE(answer.value(u"viaIndex"_qs).toInt(), 1);
    QVERIFY(answer.value(u"message"_qs).toString().startsWith(u"第 2 个途经点“多义”解析失败："_qs));
    const QVariantList candidates = answer.value(u"candidates"_qs).toList();
    QCOMPARE(candidates.size(), 2);
    // The second candidate is taken, so that a tool which simply used the first would send the
    // wrong position below.
    const QString chosen = candidates.at(1).toMap().value(u"candidateId"_qs).toString();
    TESSARY_VERIFY_NO_KEY(cache.lookup(chosen));

    // Continued with the chosen place: no search for it.
    fixture.mock->clearCalls();
    answer = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs },
            { u"via"_qs, QVariantList { u"经"_qs, QVariantMap { { u"candidateId"_qs, chosen } } } } },
        {}, &cache);
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    QCOMPARE(fixture.mock->callCount(), 4); // three named places and the drive
    // The second position is the one cached for 乙, 118.2 and 32.2, the latter written with 17
    // digits. It takes the place of the ambiguous name without changing the order of the via
    // points.
    QCOMPARE(fixture.mock->calls().last().post.value(u"mid"_qs).toString(),
        u"116,30.600000000000001;118.2,32.200000000000003"_qs);

    // A place candidate as origin makes no search for the origin.
    fixture.mock->clearCalls();
    answer = runTiandituRouteTool(
        { { u"origin"_qs, QVariantMap { { u"candidateId"_qs, chosen } } }, { u"destination"_qs, u"终"_qs } }, {},
        &cache);
    QVERIFY(answer.value(u"ok"_qs).toBool());
    // The name comes from the cached candidate, which the mock had formed from the search text 多义
    // and the suffix 乙.
    QCOMPARE(answer.value(u"origin"_qs).toMap().value(u"name"_qs).toString(), u"多义乙"_qs);
    // One search for the destination and one driving request.
    QCOMPARE(fixture.mock->callCount(), 2);

    // A region candidate searches the same name inside its region.
    answer = runTiandituRouteTool({ { u"origin"_qs, u"区名"_qs }, { u"destination"_qs, u"终"_qs } }, {}, &cache);
    QCOMPARE(error(answer), u"tianditu_place_ambiguous"_qs);
    const QString region = answer.value(u"candidates"_qs).toList().first().toMap().value(u"candidateId"_qs).toString();
    QVERIFY(!region.isEmpty());
    fixture.mock->clearCalls();
    // The answer is not examined: the mock replies to this name with the same region again, so the
    // call cannot reach a route. What matters is the first search it sends.
    runTiandituRouteTool(
        { { u"origin"_qs, QVariantMap { { u"candidateId"_qs, region } } }, { u"destination"_qs, u"终"_qs } }, {},
        &cache);
    // The candidate has kept the original search text, and its region's code goes into the field
    // that otherwise carries the city.
    QCOMPARE(fixture.mock->calls().first().post.value(u"keyWord"_qs).toString(), u"区名"_qs);
    QCOMPARE(fixture.mock->calls().first().post.value(u"specify"_qs).toString(), u"156110105"_qs);
}

void TestDrivingRoute::withoutCache()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    QVariantMap answer
        = runTiandituRouteTool({ { u"origin"_qs, u"多义"_qs }, { u"destination"_qs, u"终"_qs } }, {}, nullptr);
    QCOMPARE(error(answer), u"tianditu_place_ambiguous"_qs);
    // Without a cache a candidate could not be redeemed later, so the message asks for a city or a
    // fuller name, and the candidates are marked as not selectable.
    QVERIFY(
        answer.value(u"message"_qs).toString().endsWith(u"找到多个位置，请根据候选地点补充城市或完整名称后再定位"_qs));
    QVERIFY(!answer.value(u"candidates"_qs).toList().first().toMap().value(u"selectable"_qs).toBool());
    // With no cache, any candidate id counts as expired. The origin resolves first, so the failure
    // is reported for the destination.
    answer = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, QVariantMap { { u"candidateId"_qs, u"any"_qs } } } }, {},
        nullptr);
    QCOMPARE(error(answer), u"tianditu_candidate_expired"_qs);
    QCOMPARE(answer.value(u"endpoint"_qs).toString(), u"destination"_qs);
}

void TestDrivingRoute::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("points");
    // The empty piece after the last semicolon is not a point and not an error, so two points
    // remain.
    QTest::newRow("trailing semicolon") << QByteArray("<result><routelatlon>116,39;116.1,39.1;</routelatlon></result>")
                                        << QString() << 2;
    // Polylines are joined into one route, 2 + 1 = 3 points. A single point in one of them is
    // allowed, since only the total has to reach two.
    QTest::newRow("several polylines") << QByteArray(
        "<r><routelatlon>1,2;3,4</routelatlon><x/><routelatlon>5,6</routelatlon></r>")
                                       << QString() << 3;
    // A malformed or out-of-range pair has a code of its own, apart from replies that contain no
    // usable line at all.
    QTest::newRow("third number") << QByteArray("<result><routelatlon>116,39,5;116.1,39.1</routelatlon></result>")
                                  << u"tianditu_invalid_route_coordinate"_qs << 0;
    QTest::newRow("off the globe") << QByteArray("<result><routelatlon>116,39;190,39.1</routelatlon></result>")
                                   << u"tianditu_invalid_route_coordinate"_qs << 0;
    QTest::newRow("no polyline") << QByteArray("<result><distance>1</distance></result>")
                                 << u"tianditu_invalid_response"_qs << 0;
    QTest::newRow("one point") << QByteArray("<result><routelatlon>116,39</routelatlon></result>")
                               << u"tianditu_invalid_response"_qs << 0;
    // Markup inside the coordinate text makes the reply invalid, even though the pairs around it
    // could be read.
    QTest::newRow("child element") << QByteArray("<result><routelatlon>116,39;<b/>1,2</routelatlon></result>")
                                   << u"tianditu_invalid_response"_qs << 0;
    // The polyline is complete, but the outer element never closes. Points read before an XML
    // error must not be returned.
    QTest::newRow("broken XML") << QByteArray("<result><routelatlon>116,39;1,2</routelatlon>")
                                << u"tianditu_invalid_response"_qs << 0;
    QTest::newRow("not XML") << QByteArray("{\"status\":1}") << u"tianditu_invalid_response"_qs << 0;
}

void TestDrivingRoute::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, code);
    QFETCH(int, points);
    MapServiceFixture fixture;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    fixture.mock->onDrive([&](const TiandituMock::Call &) { return TiandituMock::xml(reply); });
    const QVariantMap answer
        = runTiandituRouteTool({ { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs } }, {}, nullptr);
    if (code.isEmpty()) {
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
        QCOMPARE(answer.value(u"coordinates"_qs).toList().size(), points);
        // A missing distance becomes an empty text and does not make the route fail.
        QCOMPARE(answer.value(u"distance"_qs).toString(), QString());
        return;
    }
    QCOMPARE(error(answer), code);
    QVERIFY(!answer.value(u"message"_qs).toString().isEmpty());
    // All replies without a usable line share one message, whatever was wrong with them.
    if (code == u"tianditu_invalid_response"_qs)
        QCOMPARE(answer.value(u"message"_qs).toString(), u"路线响应缺少路网坐标"_qs);
}

void TestDrivingRoute::realRoadLines()
{
    const QList<QPointF> road = realRoadPoints();
    // The second half of the test asks for 20,001 points. With fewer, mid() would return a shorter
    // list and the limit would not be reached.
    QVERIFY2(road.size() > 20001, qPrintable(QString::number(road.size())));
    // Points outside the globe would be refused for their coordinates, which would hide the size
    // check tested here.
    for (const QPointF &point : road)
        QVERIFY(std::abs(point.x()) <= 180 && std::abs(point.y()) <= 90);
    MapServiceFixture fixture;
    // The handler reads this by reference, so raising it further down lengthens the next reply.
    qsizetype count = 20000;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    fixture.mock->onDrive(
        [&](const TiandituMock::Call &) { return TiandituMock::xml(TiandituMock::driveXml(road.mid(0, count))); });
    const QVariantMap route { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs } };
    QVariantMap answer = runTiandituRouteTool(route, {}, nullptr);
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
    const QVariantList coordinates = answer.value(u"coordinates"_qs).toList();
    QCOMPARE(coordinates.size(), 20000);
    // First, last and one early point are compared, which shows that the order is kept and nothing
    // is dropped. The tolerance allows for the coordinates having passed through text.
    for (qsizetype i : { qsizetype(0), qsizetype(90), qsizetype(19999) }) {
        TESSARY_COMPARE_NEAR(coordinates.at(i).toList().at(0).toDouble(), road.at(i).x(), 1e-8);
        TESSARY_COMPARE_NEAR(coordinates.at(i).toList().at(1).toDouble(), road.at(i).y(), 1e-8);
    }
    count = 20001;
    answer = runTiandituRouteTool(route, {}, nullptr);
    QCOMPARE(error(answer), u"tianditu_route_too_large"_qs);
    // The reader on its own refuses the same document, so the limit belongs to reading the XML and
    // not only to the tool around it.
    QCOMPARE(readDrivingRouteXml(QString::fromUtf8(TiandituMock::driveXml(road.mid(0, 20001)))).error,
        u"tianditu_route_too_large"_qs);
}

void TestDrivingRoute::cancelledAfterRequest()
{
    MapServiceFixture fixture;
    bool cancelled = false;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &call) { return placeReply(call.post.value(u"keyWord"_qs).toString()); });
    fixture.mock->onDrive([&](const TiandituMock::Call &) {
        // The flag is raised while the driving request is being answered, so both places are
        // resolved by then and a usable reply is on its way. The tool still has to discard it.
        cancelled = true;
        return TiandituMock::xml(TiandituMock::driveXml({ { 116, 30 }, { 117, 31 } }));
    });
    const QVariantMap answer = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs } }, [&] { return cancelled; }, nullptr);
    // At this stage the answer has two keys and no message, since no single place is to blame.
    QCOMPARE(answer, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"cancelled"_qs } }));
    // Cancelled before a place is resolved: the failure names the place.
    const QVariantMap early = runTiandituRouteTool(
        { { u"origin"_qs, u"起"_qs }, { u"destination"_qs, u"终"_qs } }, [] { return true; }, nullptr);
    QCOMPARE(error(early), u"cancelled"_qs);
    // The code itself serves as the reason in the text, because a cancellation has no message of
    // its own here.
    QCOMPARE(early.value(u"message"_qs).toString(), u"起点“起”解析失败：cancelled"_qs);
}

// A core application is enough, as nothing here draws. The moc include below it is needed because
// the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestDrivingRoute)
#include "tst_drivingroute.moc"
