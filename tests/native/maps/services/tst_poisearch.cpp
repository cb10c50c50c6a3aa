// The points-of-interest tool against the loopback mock, paging through real
// GeoNames places (tests/data/mapservices/geonames-cn.json).

#include "maps/services/poisearch.h"
#include "mapservicefixture.h"

#include <QFile>
#include <QJsonArray>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

// The first 300 Chinese places of GeoNames as the service's points of
// interest, in file order.
QJsonArray geonamesPlaces()
{
    QFile file(testDataDir() + u"/mapservices/geonames-cn.json"_qs);
    // qFatal ends the whole program here, because the paging tests mean nothing with an empty list
    // of places.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("geonames-cn.json is missing");
    QJsonArray pois;
    // Broken JSON gives an empty array rather than an error; suffixPaging catches that by checking
    // for 300 places.
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
        // Both coordinates must be JSON strings in the file, since toString() turns a JSON number
        // into an empty string. They are joined as "lng,lat", longitude first.
        const QJsonObject place = value.toObject();
        pois.append(TiandituMock::poi(place.value(u"name"_qs).toString(),
            place.value(u"lng"_qs).toString() + u',' + place.value(u"lat"_qs).toString()));
    }
    return pois;
}

// Answers each page from `places` by its "start" and "count".
TiandituMock::Handler pages(const QJsonArray &places, int total)
{
    // The lambda holds its own copies of the places and the total, so it stays valid after the
    // caller's list is gone, as in failureOnSecondPage, where the list is a temporary.
    return [places, total](const TiandituMock::Call &call) {
        // The tool sends its numbers as strings; a JSON number or a missing field would be read as
        // 0 here.
        const int start = call.post.value(u"start"_qs).toString().toInt();
        const int count = call.post.value(u"count"_qs).toString().toInt();
        QJsonArray page;
        // The end is cut to the list: with 300 places, start 200 and count 100 give indexes 200 to
        // 299, and start 300 gives an empty page instead of reading past the end.
        for (int i = start; i < std::min<qsizetype>(start + count, places.size()); ++i)
            page.append(places.at(i));
        // The total is sent as given and need not match the list, so a test can promise 4970
        // results while holding 300.
        return TiandituMock::json(TiandituMock::poiReply(page, total));
    };
}

} // namespace

class TestPoiSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { watch = std::make_unique<KeyWatch>(); }
    // Qt Test runs this after each test function and after each data row, so a failure here counts
    // against the test that has just run.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void request();
    void suffixPaging();
    void shortPageEndsPaging();
    void positions_data();
    void positions();
    void failureOnSecondPage();
    void totals_data();
    void totals();
    void cancelBetweenPages();

private:
    std::unique_ptr<KeyWatch> watch;
};

void TestPoiSearch::request()
{
    MapServiceFixture fixture;
    const QJsonArray places = geonamesPlaces();
    fixture.mock->onSearch(pages(places, 4970));
    // The blanks around the keyword must be gone both from the request and from the keyword given
    // back in the answer.
    QVariantMap answer = runTiandituPoiTool({ { u"keyword"_qs, u"  学校 "_qs }, { u"count"_qs, 5 } });
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    TESSARY_VERIFY_NO_KEY(answer);
    QCOMPARE(fixture.mock->callCount(), 1);
    // The whole body is compared, so an extra field fails as well as a missing one. No city was
    // given, and the tool fills in 北京市.
    QCOMPARE(fixture.mock->calls().first().post,
        (QJsonObject { { u"keyWord"_qs, u"学校"_qs }, { u"specify"_qs, u"北京市"_qs }, { u"queryType"_qs, u"12"_qs },
            { u"start"_qs, u"0"_qs }, { u"count"_qs, u"5"_qs }, { u"show"_qs, u"2"_qs } }));
    const QVariantList items = answer.value(u"items"_qs).toList();
    QCOMPARE(items.size(), 5);
    const QVariantMap first = items.first().toMap();
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
    QCOMPARE(first.keys(),
        (QStringList {
            u"address"_qs, u"latitude"_qs, u"longitude"_qs, u"name"_qs, u"phone"_qs, u"sourceId"_qs, u"typeName"_qs }));
    QCOMPARE(first.value(u"name"_qs).toString(), places.first().toObject().value(u"name"_qs).toString());
    // The total is the service's 4970, not the five items returned.
    QCOMPARE(answer.value(u"total"_qs).toLongLong(), 4970);
    QCOMPARE(answer.value(u"keyword"_qs).toString(), u"学校"_qs);
    QCOMPARE(answer.value(u"city"_qs).toString(), u"北京市"_qs);
    QCOMPARE(answer.value(u"provider"_qs).toString(), u"tianditu"_qs);

    // A city given as an empty string is sent as it is and not replaced by the default city. A
    // count left out becomes 100.
    answer = runTiandituPoiTool({ { u"keyword"_qs, u"学校"_qs }, { u"city"_qs, QString() } });
    QCOMPARE(fixture.mock->calls().at(1).post.value(u"specify"_qs).toString(), QString());
    QCOMPARE(fixture.mock->calls().at(1).post.value(u"count"_qs).toString(), u"100"_qs);

    // The earlier calls are dropped so that the zero below speaks for the blank keyword alone,
    // which must be refused before a request is made.
    fixture.mock->clearCalls();
    QCOMPARE(runTiandituPoiTool({ { u"keyword"_qs, u"   "_qs } }),
        (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"invalid_keyword"_qs } }));
    QCOMPARE(fixture.mock->callCount(), 0);
}

void TestPoiSearch::suffixPaging()
{
    MapServiceFixture fixture;
    const QJsonArray places = geonamesPlaces();
    // 300 places make three full pages of 100, so no short page can end this search early.
    QCOMPARE(places.size(), 300);
    fixture.mock->onSearch(pages(places, 4970));
    const QVariantMap answer
        = runTiandituPoiTool({ { u"keyword"_qs, u"shan"_qs }, { u"suffix"_qs, u"shan"_qs }, { u"count"_qs, 100 } });
    QVERIFY(answer.value(u"ok"_qs).toBool());
    QStringList starts;
    for (const TiandituMock::Call &call : fixture.mock->calls()) {
        starts.append(call.post.value(u"start"_qs).toString());
        QCOMPARE(call.post.value(u"count"_qs).toString(), u"100"_qs);
    }
    // The total of 4970 promises more pages, so it is the limit of three pages that stops the
    // search.
    QCOMPARE(starts, (QStringList { u"0"_qs, u"100"_qs, u"200"_qs })); // never a 4th page
    // The expected names come from all 300 places in file order, which shows that the suffix is
    // applied to the results of all three pages and that their order is kept.
    QStringList expected;
    for (const QJsonValue &place : places) {
        if (place.toObject().value(u"name"_qs).toString().endsWith(u"shan"_qs))
            expected.append(place.toObject().value(u"name"_qs).toString());
    }
    QStringList names;
    for (const QVariant &item : answer.value(u"items"_qs).toList())
        names.append(item.toMap().value(u"name"_qs).toString());
    QCOMPARE(names, expected);
    // Without this check two empty lists would compare equal and prove nothing.
    QVERIFY(!names.isEmpty());
    // The suffix is case-sensitive and not trimmed.
    QCOMPARE(runTiandituPoiTool({ { u"keyword"_qs, u"shan"_qs }, { u"suffix"_qs, u"Shan"_qs } })
                 .value(u"items"_qs)
                 .toList()
                 .size(),
        0);
    QCOMPARE(runTiandituPoiTool({ { u"keyword"_qs, u"shan"_qs }, { u"suffix"_qs, u"shan "_qs } }).value(u"suffix"_qs),
        QVariant(u"shan "_qs));
}

void TestPoiSearch::shortPageEndsPaging()
{
    MapServiceFixture fixture;
    QJsonArray places = geonamesPlaces();
    while (places.size() > 150)
        places.removeLast();
    fixture.mock->onSearch(pages(places, 150));
    const QVariantMap answer
        = runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs }, { u"suffix"_qs, u"shan"_qs }, { u"count"_qs, 100 } });
    QVERIFY(answer.value(u"ok"_qs).toBool());
    // Start 0 returns a full 100 places and start 100 returns the last 50; a page shorter than the
    // count must not be followed by a request for start 200.
    QCOMPARE(fixture.mock->callCount(), 2);
}

void TestPoiSearch::positions_data()
{
    QTest::addColumn<QString>("lonlat");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("latitude");
    QTest::newRow("plain") << u"116.40,39.90"_qs << true << 116.4 << 39.9;
    QTest::newRow("third piece ignored") << u"116.40,39.90,55"_qs << true << 116.4 << 39.9;
    QTest::newRow("spaces") << u" 116.40 , 39.90"_qs << true << 116.4 << 39.9;
    // Rows that are not kept carry 0.0 as filler, which positions() does not compare.
    QTest::newRow("empty") << QString() << false << 0.0 << 0.0;
    QTest::newRow("one number") << u"116.40"_qs << false << 0.0 << 0.0;
    QTest::newRow("not a number") << u"东经116,39.9"_qs << false << 0.0 << 0.0;
    QTest::newRow("empty piece") << u",39.9"_qs << false << 0.0 << 0.0;
    QTest::newRow("off the globe") << u"200,39.9"_qs << false << 0.0 << 0.0;
    QTest::newRow("beyond the pole") << u"116,-90.5"_qs << false << 0.0 << 0.0;
    // "nan" parses as a number, and comparisons such as greater than 180 are false for it, so a
    // check that just rejects values beyond the limits would let it through.
    QTest::newRow("NaN") << u"nan,39.9"_qs << false << 0.0 << 0.0;
}

void TestPoiSearch::positions()
{
    QFETCH(QString, lonlat);
    QFETCH(bool, kept);
    QFETCH(double, longitude);
    QFETCH(double, latitude);
    MapServiceFixture fixture;
    fixture.mock->onSearch([&](const TiandituMock::Call &) {
        // The second place has a good position in all rows, so a bad first position must cost that
        // one place and not the whole search.
        return TiandituMock::json(TiandituMock::poiReply({ TiandituMock::poi(u"甲"_qs, lonlat),
            TiandituMock::poi(u"乙"_qs, u"118.8,32.1"_qs, { { u"phone"_qs, QJsonValue::Null } }) }));
    });
    const QVariantList items = runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs } }).value(u"items"_qs).toList();
    QCOMPARE(items.size(), kept ? 2 : 1);
    if (kept) {
        QCOMPARE(items.first().toMap().value(u"longitude"_qs).toDouble(), longitude);
        QCOMPARE(items.first().toMap().value(u"latitude"_qs).toDouble(), latitude);
    }
    // The last item is the second place in both cases, and its JSON null phone must come out as a
    // null value.
    QVERIFY(items.last().toMap().value(u"phone"_qs).isNull());
}

void TestPoiSearch::failureOnSecondPage()
{
    MapServiceFixture fixture;
    const auto first = pages(geonamesPlaces(), 4970);
    // The page at start "0" succeeds with 100 places; the next one gets a status object without
    // places.
    fixture.mock->onSearch([&](const TiandituMock::Call &call) {
        if (call.post.value(u"start"_qs).toString() == u"0"_qs)
            return first(call);
        return TiandituMock::json(
            { { u"status"_qs, QJsonObject { { u"infocode"_qs, 1002 }, { u"cndesc"_qs, u"访问过于频繁"_qs } } } });
    });
    const QVariantMap answer = runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs }, { u"suffix"_qs, u"shan"_qs } });
    // The whole answer is compared, so the places of the good first page must not be handed out
    // with the error. The message is the service's own text.
    QCOMPARE(answer,
        (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"tianditu_service_error"_qs },
            { u"message"_qs, u"访问过于频繁"_qs } }));
}

void TestPoiSearch::totals_data()
{
    QTest::addColumn<QJsonValue>("count");
    QTest::addColumn<qint64>("total");
    QTest::newRow("service total") << QJsonValue(1234) << qint64(1234);
    // The reply holds two places, so a count of zero, like a missing one, gives way to the number
    // of places received: 2.
    QTest::newRow("zero") << QJsonValue(0) << qint64(2);
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(2);
}

void TestPoiSearch::totals()
{
    QFETCH(QJsonValue, count);
    QFETCH(qint64, total);
    MapServiceFixture fixture;
    fixture.mock->onSearch([&](const TiandituMock::Call &) {
        QJsonObject reply = TiandituMock::poiReply(
            { TiandituMock::poi(u"甲"_qs, u"1,2"_qs), TiandituMock::poi(u"乙"_qs, u"3,4"_qs) });
        // The mock's own count is taken out first, so that the row alone decides what the tool
        // sees.
        reply.remove(u"count"_qs);
        if (!count.isUndefined())
            reply.insert(u"count"_qs, count);
        return TiandituMock::json(reply);
    });
    QCOMPARE(runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs } }).value(u"total"_qs).toLongLong(), total);
}

void TestPoiSearch::cancelBetweenPages()
{
    MapServiceFixture fixture;
    const auto serve = pages(geonamesPlaces(), 4970);
    bool cancelled = false;
    fixture.mock->onSearch([&](const TiandituMock::Call &call) {
        // The flag is set inside the mock's handler, so the search can first see it after the
        // first request has gone out.
        cancelled = true; // given up while the first page was answered
        return serve(call);
    });
    const QVariantMap answer
        = runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs }, { u"suffix"_qs, u"shan"_qs } }, [&] { return cancelled; });
    QCOMPARE(answer.value(u"error"_qs).toString(), u"cancelled"_qs);
    QCOMPARE(fixture.mock->callCount(), 1);
    // Without a cancel test the same search runs all its pages.
    QVERIFY(runTiandituPoiTool({ { u"keyword"_qs, u"x"_qs }, { u"suffix"_qs, u"shan"_qs } }).value(u"ok"_qs).toBool());
    // The count goes on from the cancelled search: its one call plus three pages make 4.
    QCOMPARE(fixture.mock->callCount(), 4);
}

QTEST_GUILESS_MAIN(TestPoiSearch)
#include "tst_poisearch.moc"
