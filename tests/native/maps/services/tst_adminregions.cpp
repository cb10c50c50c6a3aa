// The administrative-region batch against the loopback mock: its argument
// test, the all-or-nothing rules, the budget, and the outlines of real
// regions (Natural Earth countries, the districts of Nanjing and Zhoushan)
// read ring for ring as OGR reads them.

#include "maps/services/adminboundary.h"
#include "maps/services/adminregions.h"
#include "mapservicefixture.h"
#include "programrunner.h"

#include <QFile>
#include <QJsonArray>
#include <ogr_api.h>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

using Polygons = QList<QList<QList<QPointF>>>;

// A closed ring of four corners written as five pairs, the last repeating the first. Tests that
// use it as a boundary therefore expect five coordinates back, not four.
const QString kSquare = u"POLYGON((118 31,119 31,119 32,118 32,118 31))"_qs;

// Every polygon and ring of a WKT text as OGR reads it.
Polygons ogrPolygons(const QString &wkt)
{
    // OGR_G_CreateFromWkt moves the cursor it is given along the text, so it needs a writable
    // pointer variable. The byte array owns the characters and has to outlive the call.
    QByteArray text = wkt.toUtf8();
    char *cursor = text.data();
    OGRGeometryH geometry = nullptr;
    // Text that OGR cannot read gives an empty list, which a caller sees as zero polygons.
    if (OGR_G_CreateFromWkt(&cursor, nullptr, &geometry) != OGRERR_NONE || !geometry)
        return {};
    // Copies one polygon into plain Qt lists: ring 0 is the outline and later rings are holes, in
    // OGR's order. The handles from OGR_G_GetGeometryRef are borrowed from their parent and must
    // not be destroyed here.
    const auto polygon = [](OGRGeometryH source) {
        QList<QList<QPointF>> rings;
        for (int r = 0; r < OGR_G_GetGeometryCount(source); ++r) {
            OGRGeometryH ring = OGR_G_GetGeometryRef(source, r);
            QList<QPointF> points;
            for (int i = 0; i < OGR_G_GetPointCount(ring); ++i)
                points.append(QPointF(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i)));
            rings.append(points);
        }
        return rings;
    };
    Polygons polygons;
    // wkbFlatten drops the Z and M variants of the type, so a polygon with heights still counts as
    // a polygon. A single polygon is wrapped in a list of one, which lets callers index polygon,
    // ring and point the same way for both kinds of text.
    if (wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon) {
        polygons.append(polygon(geometry));
    } else {
        for (int p = 0; p < OGR_G_GetGeometryCount(geometry); ++p)
            polygons.append(polygon(OGR_G_GetGeometryRef(geometry, p)));
    }
    // Destroying the root also frees the polygons and rings borrowed from it. That is possible
    // here because every point has already been copied out.
    OGR_G_DestroyGeometry(geometry);
    return polygons;
}

// The outer ring OGR finds largest.
QList<QPointF> ogrLargestRing(const QString &wkt)
{
    QByteArray text = wkt.toUtf8();
    char *cursor = text.data();
    OGRGeometryH geometry = nullptr;
    OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
    // The text is read twice: the handle above serves to measure areas, and this copy supplies the
    // points. Both follow OGR's part order, so index p means the same polygon in each.
    const Polygons polygons = ogrPolygons(wkt);
    qsizetype best = 0;
    // Starting below zero lets even a ring without area be chosen. The strict comparison in the
    // loop keeps the first of several equally large rings.
    double bestArea = -1;
    const int parts = wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon ? 1 : OGR_G_GetGeometryCount(geometry);
    for (int p = 0; p < parts; ++p) {
        // Child 0 of a plain polygon is a ring, not a polygon, so the geometry itself has to stand
        // for part 0. The type is tested again because a multipolygon with a single part also has
        // parts == 1 and does need the child lookup.
        OGRGeometryH polygon = parts == 1 && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon
            ? geometry
            : OGR_G_GetGeometryRef(geometry, p);
        // Only ring 0 is measured, so holes do not make a polygon smaller. A 10 by 10 outline with
        // a hole in it still counts as 100.
        const double area = OGR_G_Area(OGR_G_GetGeometryRef(polygon, 0));
        if (area > bestArea) {
            bestArea = area;
            best = p;
        }
    }
    OGR_G_DestroyGeometry(geometry);
    // value() gives an empty list instead of asserting when there is no such polygon or ring.
    return polygons.value(best).value(0);
}

// Turns the tool's [longitude, latitude] lists into points, x being longitude, so that they can be
// compared directly with what OGR read.
QList<QPointF> pairsToPoints(const QVariantList &pairs)
{
    QList<QPointF> points;
    for (const QVariant &pair : pairs)
        points.append(QPointF(pair.toList().value(0).toDouble(), pair.toList().value(1).toDouble()));
    return points;
}

// Natural Earth countries as WKT, through ogr2ogr.
QStringList naturalEarthWkt()
{
    QString failure;
    // Writing to /vsistdout/ makes ogr2ogr print the CSV where toolOutput can collect it.
    // GEOMETRY=AS_WKT puts the geometry in the first column, and selecting one attribute keeps the
    // rest of each line short.
    const QByteArray csv = toolOutput(u"ogr2ogr"_qs,
        { u"-f"_qs, u"CSV"_qs, u"/vsistdout/"_qs, naturalEarthShapefile(u"naturalearth_lowres"_qs), u"-lco"_qs,
            u"GEOMETRY=AS_WKT"_qs, u"-select"_qs, u"iso_a3"_qs },
        &failure);
    // Ends the whole program, since without the countries there is nothing to compare against.
    if (csv.isEmpty())
        qFatal("ogr2ogr failed: %s", qPrintable(failure));
    QStringList wkt;
    // The geometry column holds commas and is therefore quoted, so a record starts with a quote.
    // The header line and the empty piece after the last newline do not, and are passed over.
    for (const QByteArray &line : csv.split('\n')) {
        if (!line.startsWith('"'))
            continue;
        // Takes what lies between the first two quotes. For a line that starts "POINT(1 2)", the
        // closing quote is at index 11, so 10 characters are copied from index 1. Any attribute
        // after the geometry is ignored.
        wkt.append(QString::fromUtf8(line.mid(1, line.indexOf('"', 1) - 1)));
    }
    return wkt;
}

// Scans the test data for the first entry whose city key matches exactly and returns its
// districts. An unknown key gives an empty array, which the caller has to check, or its loops
// would pass without comparing anything.
QJsonArray chinaDistricts(const QString &city)
{
    QFile file(testDataDir() + u"/mapservices/china-districts.json"_qs);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("china-districts.json is missing");
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array()) {
        if (entry.toObject().value(u"city"_qs).toString() == city)
            return entry.toObject().value(u"districts"_qs).toArray();
    }
    return {};
}

// Makes child records with distinct codes: the prefix followed by i + 1 padded to at least two
// digits. With the default prefix the first is 156320101. The hundredth is 1563201100, one digit
// longer but still unique, so large rosters do not trip the duplicate check.
QJsonArray squares(int count, const QString &prefix = u"1563201"_qs)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(
            TiandituMock::district(prefix + u"%1"_qs.arg(i + 1, 2, 10, QLatin1Char('0')), u"区%1"_qs.arg(i), kSquare));
    return records;
}

// The complete answer of a refused call. Tests compare whole maps with it, so an additional key,
// such as a partial list of regions, would fail them too.
QVariantMap failure(const QString &code, const QString &message)
{
    return { { u"ok"_qs, false }, { u"error"_qs, code }, { u"message"_qs, message } };
}

// One message covers three different defects of a roster, so the duplicate, parent and nameless
// rows all expect this same text.
const QString kRoster = u"下级名单缺少名称/编码、编码重复或包含父级；整批未写入。"_qs;

} // namespace

// Each test function builds its own MapServiceFixture, so mock handlers and call counts do not
// carry over from one test or data row to the next. Only the key watch is shared by the whole run.
class TestAdminRegions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Made once before the first test and held in a member, so it lives until the test object
        // is destroyed.
        watch = std::make_unique<KeyWatch>();
        OGRRegisterAll();
    }
    // Qt Test calls this after every test function and every data row, so a leaked key is reported
    // against the row that logged it.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void argumentsRefused_data();
    void argumentsRefused();
    void batchRules_data();
    void batchRules();
    void detailRequests();
    void boundaries_data();
    void boundaries();
    void naturalEarthAgainstOgr();
    void chinaDistrictsBatch_data();
    void chinaDistrictsBatch();
    void limits();
    void batchBudget();
    void cancelBetweenRegions();

private:
    std::unique_ptr<KeyWatch> watch;
};

void TestAdminRegions::argumentsRefused_data()
{
    // The two counts lie just outside the accepted range: 1 passes in batchRules and 100 in
    // naturalEarthAgainstOgr. The scope row shows that the value is matched with its exact case.
    QTest::addColumn<QVariantMap>("arguments");
    QTest::newRow("41 characters") << QVariantMap { { u"name"_qs, QString(41, u'区') } };
    QTest::newRow("blank name") << QVariantMap { { u"name"_qs, u"  "_qs } };
    QTest::newRow("scope in capitals") << QVariantMap { { u"name"_qs, u"南京"_qs }, { u"scope"_qs, u"Self"_qs } };
    QTest::newRow("count 0") << QVariantMap { { u"name"_qs, u"南京"_qs }, { u"expectedCount"_qs, 0 } };
    QTest::newRow("count 101") << QVariantMap { { u"name"_qs, u"南京"_qs }, { u"expectedCount"_qs, 101 } };
}

void TestAdminRegions::argumentsRefused()
{
    QFETCH(QVariantMap, arguments);
    MapServiceFixture fixture;
    // Every kind of bad argument gets the same code and message, so the rows differ only in their
    // input.
    QCOMPARE(runTiandituAdminTool(arguments),
        failure(u"invalid_admin_request"_qs, u"请指定区域名称、self/children 范围和有效数量。"_qs));
    // The refusal has to come before any network traffic, not after a wasted lookup.
    QCOMPARE(fixture.server.requestCount(), 0);
}

void TestAdminRegions::batchRules_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QVariantMap>("expected"); // empty: success
    // Compared on success only. Rows that expect a failure leave it at 0, because batchRules
    // returns before reading it.
    QTest::addColumn<int>("regions");

    // The three children carry their own boundaries, so no row built on this record needs a second
    // request. With scope self the same reply has to yield one region, the children being ignored.
    const QJsonObject nanjing = TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare, squares(3));
    // The spaces around the name are deliberate: batchRules expects the answer to hold the trimmed
    // form.
    QTest::newRow("children") << QVariantMap { { u"name"_qs, u" 南京市 "_qs } } << TiandituMock::adminReply({ nanjing })
                              << QVariantMap() << 3;
    QTest::newRow("self") << QVariantMap { { u"name"_qs, u"南京市"_qs }, { u"scope"_qs, u"self"_qs },
        { u"expectedCount"_qs, 1 } }
                          << TiandituMock::adminReply({ nanjing }) << QVariantMap() << 1;
    // Scope self can deliver one region only, so expecting two turns an otherwise good reply into
    // a refusal of the whole batch.
    QTest::newRow("self, two expected") << QVariantMap { { u"name"_qs, u"南京市"_qs }, { u"scope"_qs, u"self"_qs },
        { u"expectedCount"_qs, 2 } } << TiandituMock::adminReply({ nanjing })
                                        << failure(u"tianditu_admin_count_mismatch"_qs,
                                               u"要求 2 个区域，服务返回 1 个；整批未写入。"_qs)
                                        << 0;
    // No match and several matches end the same way, so both rows below share this answer.
    const QVariantMap ambiguous
        = failure(u"tianditu_admin_ambiguous"_qs, u"区域未找到或存在多个匹配，请使用更具体的名称或 gb 编码。"_qs);
    QTest::newRow("two matches") << QVariantMap { { u"name"_qs, u"朝阳"_qs } }
                                 << TiandituMock::adminReply({ nanjing, nanjing }) << ambiguous << 0;
    QTest::newRow("no match") << QVariantMap { { u"name"_qs, u"朝阳"_qs } } << TiandituMock::adminReply({}) << ambiguous
                              << 0;
    QTest::newRow("no children") << QVariantMap { { u"name"_qs,
        u"玄武区"_qs } } << TiandituMock::adminReply({ TiandituMock::district(u"156320102"_qs, u"玄武区"_qs, kSquare) })
                                 << failure(u"tianditu_admin_no_children"_qs,
                                        u"该区域未返回直属下级区划；需要本级边界时使用 scope=self。"_qs)
                                 << 0;
    // Exactly 100 children still pass; the next row has one more and is refused. Together they pin
    // the limit from both sides.
    QTest::newRow("100 children") << QVariantMap { { u"name"_qs, u"某省"_qs } }
                                  << TiandituMock::adminReply(
                                         { TiandituMock::district(u"156990000"_qs, u"某省"_qs, kSquare, squares(100)) })
                                  << QVariantMap() << 100;
    QTest::newRow("101 children") << QVariantMap { { u"name"_qs, u"某省"_qs } }
                                  << TiandituMock::adminReply(
                                         { TiandituMock::district(u"156990000"_qs, u"某省"_qs, kSquare, squares(101)) })
                                  << failure(u"tianditu_admin_limit"_qs, u"行政区划单批最多 100 个区域。"_qs) << 0;
    // The third child's code equals the first child's, 156320101, only once the spaces around it
    // are removed. The row therefore shows that codes are trimmed before they are compared.
    QJsonArray twins = squares(3);
    twins[2] = TiandituMock::district(u" 156320101 "_qs, u"重复区"_qs, kSquare);
    QTest::newRow("duplicate code") << QVariantMap { { u"name"_qs, u"南京市"_qs } }
                                    << TiandituMock::adminReply(
                                           { TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare, twins) })
                                    << failure(u"tianditu_admin_invalid_roster"_qs, kRoster) << 0;
    // The parent's own code turns up in its list of children. Accepting it would put the whole
    // city beside its districts as if it were one of them.
    QJsonArray withParent = squares(2);
    withParent.append(TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare));
    QTest::newRow("parent among children")
        << QVariantMap { { u"name"_qs, u"南京市"_qs } }
        << TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare, withParent) })
        << failure(u"tianditu_admin_invalid_roster"_qs, kRoster) << 0;
    // A name made of a single space counts as missing, although the string itself is not empty.
    QJsonArray nameless = squares(2);
    nameless.append(TiandituMock::district(u"156320199"_qs, u" "_qs, kSquare));
    QTest::newRow("nameless child") << QVariantMap { { u"name"_qs, u"南京市"_qs } }
                                    << TiandituMock::adminReply(
                                           { TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare, nameless) })
                                    << failure(u"tianditu_admin_invalid_roster"_qs, kRoster) << 0;
    // The text supplied by the service has to reach the caller unchanged as the message.
    QTest::newRow("service error") << QVariantMap { { u"name"_qs, u"南京市"_qs } }
                                   << TiandituMock::adminReply({}, 100, u"未查询到结果"_qs)
                                   << failure(u"tianditu_service_error"_qs, u"未查询到结果"_qs) << 0;
    // With scope self a missing boundary is final. batchRules allows a single request in every
    // row, so no detail lookup may follow, unlike the children case in detailRequests.
    QTest::newRow("self without boundary")
        << QVariantMap { { u"name"_qs, u"南京市"_qs }, { u"scope"_qs, u"self"_qs } }
        << TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, {}) })
        << failure(u"tianditu_admin_incomplete"_qs, u"区域缺少有效边界或名称：156320100"_qs) << 0;
}

void TestAdminRegions::batchRules()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QJsonObject, reply);
    QFETCH(QVariantMap, expected);
    QFETCH(int, regions);
    MapServiceFixture fixture;
    // The handler holds the row's reply by reference. The fixture is declared after that variable
    // and is therefore destroyed before it.
    fixture.mock->onAdministrative([&](const TiandituMock::Call &) { return TiandituMock::json(reply); });
    const QVariantMap answer = runTiandituAdminTool(arguments);
    TESSARY_VERIFY_NO_KEY(answer);
    const bool self = arguments.value(u"scope"_qs).toString() == u"self"_qs;
    // Scope decides how deep the service is asked to look: "0" for the region itself, "1" for its
    // direct children. A call without a scope counts as children.
    QCOMPARE(fixture.mock->calls().first().childLevel, self ? u"0"_qs : u"1"_qs);
    QCOMPARE(fixture.mock->callCount(), 1); // every boundary came with the first reply
    if (!expected.isEmpty()) {
        QCOMPARE(answer, expected);
        return;
    }
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    QCOMPARE(answer.value(u"regionCount"_qs).toInt(), regions);
    QCOMPARE(answer.value(u"name"_qs).toString(), arguments.value(u"name"_qs).toString().trimmed());
    QCOMPARE(answer.value(u"scope"_qs).toString(), self ? u"self"_qs : u"children"_qs);
    const QVariantList items = answer.value(u"items"_qs).toList();
    const QVariantList summaries = answer.value(u"regions"_qs).toList();
    QCOMPARE(items.size(), regions);
    QCOMPARE(summaries.size(), regions);
    // The last item is examined because it shows that the batch was filled to its end. QVariantMap
    // returns its keys sorted, so the expected list has to be in alphabetical order.
    const QVariantMap item = items.last().toMap();
    QCOMPARE(item.keys(),
        (QStringList { u"adminCode"_qs, u"boundary"_qs, u"coordinates"_qs, u"latitude"_qs, u"level"_qs, u"longitude"_qs,
            u"name"_qs }));
    // The closing pair is kept, so a square has five coordinates.
    QCOMPARE(item.value(u"coordinates"_qs).toList().size(), 5);
    // A summary holds the name and the code and nothing else. Comparing the whole map keeps
    // coordinates from slipping into it.
    QCOMPARE(summaries.last().toMap(),
        (QVariantMap { { u"name"_qs, item.value(u"name"_qs) }, { u"adminCode"_qs, item.value(u"adminCode"_qs) } }));
}

void TestAdminRegions::detailRequests()
{
    MapServiceFixture fixture;
    QJsonArray children = squares(3);
    // The middle child has an empty boundary, the one condition here that calls for a detail
    // request. Its two neighbours are complete and must not be asked for again.
    children[1] = TiandituMock::district(u"156320102"_qs, u"待取区"_qs, QString());
    const QJsonObject parent = TiandituMock::district(u"156320100"_qs, u"南京市"_qs, kSquare, children);
    // Captured by reference, so changing it later alters the mock's detail reply without
    // registering a new handler.
    QString detailCode = u"156320102"_qs;
    fixture.mock->onAdministrative([&](const TiandituMock::Call &call) {
        if (call.keyword == u"南京市"_qs)
            return TiandituMock::json(TiandituMock::adminReply({ parent }));
        return TiandituMock::json(TiandituMock::adminReply(
            { TiandituMock::district(detailCode, u"详情区"_qs, u"POLYGON((1 1,2 1,2 2,1 1))"_qs) }));
    });
    QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs } });
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    // One request for the roster and one for the incomplete child. The detail is searched by code,
    // with child level "0" because only that region is wanted.
    QCOMPARE(fixture.mock->callCount(), 2);
    QCOMPARE(fixture.mock->calls().at(1).keyword, u"156320102"_qs);
    QCOMPARE(fixture.mock->calls().at(1).childLevel, u"0"_qs);
    // The detail record stands in for the roster's.
    QCOMPARE(answer.value(u"items"_qs).toList().at(1).toMap().value(u"name"_qs).toString(), u"详情区"_qs);

    // The detail now comes back under another code. The whole batch is refused, and the message
    // names the code that was asked for, 156320102, not the one received.
    detailCode = u"156320199"_qs;
    answer = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs } });
    QCOMPARE(answer, failure(u"tianditu_admin_incomplete"_qs, u"区界详情缺失或与请求编码不一致：156320102"_qs));
}

void TestAdminRegions::boundaries_data()
{
    QTest::addColumn<QString>("boundary");
    QTest::addColumn<int>("ring"); // points of the chosen ring; 0: incomplete
    QTest::newRow("polygon") << kSquare << 5;
    QTest::newRow("polygon with a hole") << u"POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))"_qs << 5;
    // The first triangle has an area of 0.5 and four points, the second polygon is far larger and
    // has six. Expecting 6 proves that size decides, not position.
    QTest::newRow("island first, mainland second")
        << u"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((10 10,20 10,20 20,15 25,10 20,10 10)))"_qs << 6;
    // One bad pair anywhere spoils the entire boundary, even though the first polygon is sound and
    // could have been used alone.
    QTest::newRow("bad pair in the second polygon")
        << u"MULTIPOLYGON(((0 0,10 0,10 10,0 0)),((20 20,181 20,21 21,20 20)))"_qs << 0;
    // Holes never reach the coordinates, yet their numbers are checked like those of an outline.
    QTest::newRow("bad pair in a hole") << u"POLYGON((0 0,10 0,10 10,0 0),(2 2,3 x,3 3,2 2))"_qs << 0;
    QTest::newRow("longitude 181 in the first ring") << u"POLYGON((0 0,181 0,10 10,0 0))"_qs << 0;
    QTest::newRow("ring of two pairs") << u"POLYGON((0 0,1 1))"_qs << 0;
    QTest::newRow("three numbers in a pair") << u"POLYGON((0 0 5,1 0,1 1,0 0))"_qs << 0;
    // Three brackets open and only two close. The ring inside is complete, but the text as a whole
    // is refused.
    QTest::newRow("unbalanced") << u"MULTIPOLYGON(((0 0,1 0,1 1,0 0))"_qs << 0;
    QTest::newRow("empty") << u"POLYGON EMPTY"_qs << 0;
    // Signs, exponents and line breaks are accepted, and the empty item between the two commas is
    // skipped rather than counted. That leaves four pairs, the last equal to the first since +1e1
    // and 1e1 are both 10.
    QTest::newRow("signs, exponents, spaces") << u" POLYGON (( +1e1  2 , -3.5E0 4 ,\n5 6,, 1e1 2 ) ) "_qs << 4;
}

void TestAdminRegions::boundaries()
{
    QFETCH(QString, boundary);
    QFETCH(int, ring);
    MapServiceFixture fixture;
    fixture.mock->onAdministrative([&](const TiandituMock::Call &) {
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, boundary) }));
    });
    // Scope self keeps the test to a single record, so the outcome depends on the boundary text
    // alone.
    const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs }, { u"scope"_qs, u"self"_qs } });
    if (ring == 0) {
        QCOMPARE(answer, failure(u"tianditu_admin_incomplete"_qs, u"区域缺少有效边界或名称：156320100"_qs));
        return;
    }
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    const QVariantMap item = answer.value(u"items"_qs).toList().first().toMap();
    QCOMPARE(item.value(u"coordinates"_qs).toList().size(), ring);
    // The parser called directly has to agree with what the tool returned for the same text.
    QCOMPARE(parseAdminBoundary(boundary).size(), ring);
    QCOMPARE(item.value(u"boundary"_qs).toString(), boundary); // kept whole
}

void TestAdminRegions::naturalEarthAgainstOgr()
{
    const QStringList countries = naturalEarthWkt();
    // Guards the CSV reading above: a record lost or split there would change the count before any
    // geometry is compared.
    QCOMPARE(countries.size(), 177);
    int multiPart = 0;
    for (const QString &wkt : countries) {
        // Compares every polygon, hole included, with OGR's reading. Sizes are checked before the
        // points at each level, so the indexing that follows stays in range.
        const AdminBoundary boundary = readAdminBoundary(wkt);
        QVERIFY(boundary.valid);
        const Polygons expected = ogrPolygons(wkt);
        QCOMPARE(boundary.polygons.size(), expected.size());
        for (qsizetype p = 0; p < expected.size(); ++p) {
            QCOMPARE(boundary.polygons.at(p).size(), expected.at(p).size());
            for (qsizetype r = 0; r < expected.at(p).size(); ++r)
                QCOMPARE(boundary.polygons.at(p).at(r), expected.at(p).at(r));
        }
        // The same text through the shorter function, which returns one ring only: it must be the
        // outline OGR measures as largest.
        QCOMPARE(pairsToPoints(parseAdminBoundary(wkt)), ogrLargestRing(wkt));
        if (expected.size() > 1)
            ++multiPart;
    }
    // Makes sure the data really exercised the choice among several polygons. With single-part
    // countries only, the comparison above would pass without testing it.
    QVERIFY2(multiPart > 20, qPrintable(QString::number(multiPart)));

    // The first 100 countries as one batch of sub-regions.
    MapServiceFixture fixture;
    // The parent gets no boundary of its own, which does no harm because scope children only
    // delivers the sub-regions.
    QJsonArray children;
    for (int i = 0; i < 100; ++i) {
        // Three padded digits after the 9 give 9000 to 9099, all distinct and none equal to the
        // parent's code 900, so the roster check passes.
        const QString code = u"9%1"_qs.arg(i, 3, 10, QLatin1Char('0'));
        children.append(TiandituMock::district(code, u"国家%1"_qs.arg(i), countries.at(i)));
    }
    fixture.mock->onAdministrative([&](const TiandituMock::Call &) {
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(u"900"_qs, u"世界"_qs, {}, children) }));
    });
    const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"世界"_qs }, { u"expectedCount"_qs, 100 } });
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"message"_qs).toString()));
    const QVariantList items = answer.value(u"items"_qs).toList();
    // Items are matched by index, so this also requires the batch to keep the order of the roster.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(pairsToPoints(items.at(i).toMap().value(u"coordinates"_qs).toList()), ogrLargestRing(countries.at(i)));
}

void TestAdminRegions::chinaDistrictsBatch_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("code");
    // The first column is the key looked up in the test data. The second is the code used as
    // search text and as the stem of the children's codes.
    QTest::newRow("Nanjing") << u"jiang1_su1_nan2_jing1"_qs << u"156320100"_qs;
    QTest::newRow("Zhoushan islands") << u"zhe4_jiang1_zhou1_shan1"_qs << u"156330900"_qs;
}

void TestAdminRegions::chinaDistrictsBatch()
{
    QFETCH(QString, city);
    QFETCH(QString, code);
    const QJsonArray districts = chinaDistricts(city);
    QVERIFY(!districts.isEmpty());
    MapServiceFixture fixture;
    QJsonArray children;
    for (int i = 0; i < districts.size(); ++i) {
        const QJsonObject district = districts.at(i).toObject();
        const QString wkt = district.value(u"wkt"_qs).toString();
        // Seven digits of the parent's code plus a number starting at 02: for 156320100 the first
        // district becomes 156320102. The handler below subtracts the same 2 to get back to the
        // index, so both places have to change together.
        const QString childCode = code.left(7) + u"%1"_qs.arg(i + 2, 2, 10, QLatin1Char('0'));
        // Half of them come without a boundary and are fetched by code.
        children.append(TiandituMock::district(
            childCode, district.value(u"name"_qs).toString(), i % 2 ? QString() : wkt, {}, 3, QPointF(118.8, 32)));
    }
    // The search text tells the two kinds of request apart: the parent's code gets the roster, any
    // other code is a detail request and gets that district's full outline.
    fixture.mock->onAdministrative([&](const TiandituMock::Call &call) {
        if (call.keyword == code)
            return TiandituMock::json(
                TiandituMock::adminReply({ TiandituMock::district(code, u"市"_qs, {}, children) }));
        const int index = call.keyword.right(2).toInt() - 2;
        const QJsonObject district = districts.at(index).toObject();
        return TiandituMock::json(TiandituMock::adminReply({ TiandituMock::district(
            call.keyword, district.value(u"name"_qs).toString(), district.value(u"wkt"_qs).toString()) }));
    });
    const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, code } });
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"message"_qs).toString()));
    // Odd indexes lack a boundary, and there are size / 2 of them in integer division. Eleven
    // districts would need five details, for indexes 1, 3, 5, 7 and 9, plus the roster request.
    QCOMPARE(fixture.mock->callCount(), 1 + districts.size() / 2);
    const QVariantList items = answer.value(u"items"_qs).toList();
    QCOMPARE(items.size(), districts.size());
    QStringList islandFirst;
    for (int i = 0; i < items.size(); ++i) {
        const QString wkt = districts.at(i).toObject().value(u"wkt"_qs).toString();
        QCOMPARE(
            items.at(i).toMap().value(u"name"_qs).toString(), districts.at(i).toObject().value(u"name"_qs).toString());
        // The text must arrive whole whether it came with the roster or from a detail reply.
        QCOMPARE(items.at(i).toMap().value(u"boundary"_qs).toString(), wkt);
        QCOMPARE(pairsToPoints(items.at(i).toMap().value(u"coordinates"_qs).toList()), ogrLargestRing(wkt));
        // A difference means that the first polygon is not the largest, the case in which taking
        // the first outline would return the wrong ring.
        if (ogrPolygons(wkt).first().first() != ogrLargestRing(wkt))
            islandFirst.append(items.at(i).toMap().value(u"name"_qs).toString());
    }
    // Real districts whose outline begins with an island rather than the
    // mainland: the region is its largest polygon, not its first.
    qInfo("districts of %s beginning with an island: %s", qPrintable(city), qPrintable(islandFirst.join(u", ")));
    // Only the island city is required to contain such a district. For the other one the list is
    // merely logged.
    if (city.startsWith(u"zhe4"_qs))
        QVERIFY(!islandFirst.isEmpty());
}

void TestAdminRegions::limits()
{
    MapServiceFixture fixture(20000);
    // Both variables are captured by reference, so each batch below changes the replies by
    // assigning to them while the handler stays the same.
    QJsonObject parent;
    QMap<QString, QString> details;
    fixture.mock->onAdministrative([&](const TiandituMock::Call &call) {
        // Child level "1" marks the roster request. Anything else is a detail request, answered
        // with the text stored for that code, or an empty one if none is stored.
        if (call.childLevel == u"1"_qs)
            return TiandituMock::json(TiandituMock::adminReply({ parent }));
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(call.keyword, u"区"_qs, details.value(call.keyword)) }));
    });
    const auto batch = [&](const QJsonArray &children) {
        parent = TiandituMock::district(u"156990000"_qs, u"某省"_qs, {}, children);
        return runTiandituAdminTool({ { u"name"_qs, u"某省"_qs } });
    };

    // Vertices: 2 x 100,000 pass, one more fails.
    const auto ring = [](int points) {
        // Places points - 1 distinct vertices on a circle of 10 degrees around 100, 30, which
        // leaves one of the count for the closing pair. The angle stops one step short of the
        // start, and all values stay within valid longitudes and latitudes.
        QList<QPointF> ring;
        for (int i = 0; i < points - 1; ++i)
            ring.append(QPointF(
                100 + 10 * std::cos(i * 2 * M_PI / (points - 1)), 30 + 10 * std::sin(i * 2 * M_PI / (points - 1))));
        return TiandituMock::wktPolygon(ring);
    };
    QVERIFY(batch({ TiandituMock::district(u"156990001"_qs, u"甲"_qs, ring(100000)),
                      TiandituMock::district(u"156990002"_qs, u"乙"_qs, ring(100000)) })
                .value(u"ok"_qs)
                .toBool());
    // The total is now 200,001. Neither ring is refused for its own size, so the limit applies to
    // the batch as a whole.
    QCOMPARE(batch({ TiandituMock::district(u"156990001"_qs, u"甲"_qs, ring(100000)),
                 TiandituMock::district(u"156990002"_qs, u"乙"_qs, ring(100001)) }),
        failure(u"tianditu_admin_limit"_qs, u"整批区界超过 200000 个顶点，本次未写入。"_qs));

    // Boundary text: three detail replies of 11.5 MiB each pass 32 MiB.
    const QString padded = kSquare + QString(11 * 1024 * 1024 + 512 * 1024, u' ');
    // Two replies make 23 MiB and still fit; the third brings the sum to 34.5 MiB. The outlines
    // have only 15 vertices between them, so the vertex limit cannot be what fires.
    QJsonArray big;
    for (int i = 1; i <= 3; ++i) {
        const QString code = u"15699000%1"_qs.arg(i);
        details.insert(code, padded);
        big.append(TiandituMock::district(code, u"区"_qs, {}));
    }
    QCOMPARE(batch(big), failure(u"tianditu_admin_limit"_qs, u"整批区界超过 32 MiB，本次未写入。"_qs));

    // The summary of names and codes must fit the tool result budget.
    QJsonArray named;
    // Short squares keep vertices and boundary text far below their limits, so only the names can
    // be too much. A hundred names of 95 characters are refused and, further down, a hundred of 40
    // pass.
    for (int i = 0; i < 100; ++i)
        named.append(
            TiandituMock::district(u"1569900%1"_qs.arg(i + 1, 2, 10, QLatin1Char('0')), QString(95, u'名'), kSquare));
    QCOMPARE(batch(named), failure(u"tianditu_admin_limit"_qs, u"区划名称和编码摘要超过工具结果预算，本次未写入。"_qs));
    named = QJsonArray();
    for (int i = 0; i < 100; ++i)
        named.append(
            TiandituMock::district(u"1569900%1"_qs.arg(i + 1, 2, 10, QLatin1Char('0')), QString(40, u'名'), kSquare));
    QVERIFY(batch(named).value(u"ok"_qs).toBool());
}

void TestAdminRegions::batchBudget()
{
    // The roster and four details at 200 ms each would need about 1000 ms, more than the 700 given
    // here, so the budget has to run out in the middle of the batch.
    MapServiceFixture fixture(0, 700);
    QJsonArray children;
    for (int i = 1; i <= 4; ++i)
        children.append(TiandituMock::district(u"15632010%1"_qs.arg(i), u"区"_qs, {}));
    fixture.mock->onAdministrative([&](const TiandituMock::Call &call) {
        WmtsServer::Answer answer = call.childLevel == u"1"_qs
            ? TiandituMock::json(
                TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, {}, children) }))
            : TiandituMock::json(TiandituMock::adminReply({ TiandituMock::district(call.keyword, u"区"_qs, kSquare) }));
        answer.delayMs = 200;
        return answer;
    });
    const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs } });
    // The message speaks of 60 seconds even with the shortened budget, because its text is fixed.
    // No regions fetched so far are handed out.
    QCOMPARE(answer, failure(u"tianditu_timeout"_qs, u"行政区划整批请求超过 60 秒，本次未写入。"_qs));
    // Requests start at about 0, 200, 400 and 600 ms, and a fifth would start after the budget. A
    // slow machine may manage fewer, hence an upper bound instead of an exact count.
    QVERIFY(fixture.mock->callCount() <= 4);
}

void TestAdminRegions::cancelBetweenRegions()
{
    MapServiceFixture fixture;
    QJsonArray children;
    for (int i = 1; i <= 4; ++i)
        children.append(TiandituMock::district(u"15632010%1"_qs.arg(i), u"区"_qs, {}));
    // Set by the mock's handler and read by the predicate passed to the tool, which ties the
    // moment of cancelling to a particular request instead of a timer.
    bool cancelled = false;
    fixture.mock->onAdministrative([&](const TiandituMock::Call &call) {
        if (call.childLevel == u"1"_qs)
            return TiandituMock::json(
                TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, {}, children) }));
        WmtsServer::Answer answer
            = TiandituMock::json(TiandituMock::adminReply({ TiandituMock::district(call.keyword, u"区"_qs, kSquare) }));
        // The caller gives up while the second region's detail is pending.
        answer.hold = call.keyword.endsWith(u'2');
        // Once set, the flag stays set, so a later request could not undo the cancellation.
        cancelled = cancelled || answer.hold;
        return answer;
    });
    const QVariantMap answer = runTiandituAdminTool({ { u"name"_qs, u"南京市"_qs } }, [&] { return cancelled; });
    QCOMPARE(answer.value(u"error"_qs).toString(), u"cancelled"_qs);
    QCOMPARE(fixture.mock->callCount(), 3); // the held one was given up, the rest never asked
    // The server notices a closed connection only when its events are handled, so the check is
    // repeated until it holds or times out.
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
}

// Runs with a core application only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAdminRegions)
#include "tst_adminregions.moc"
