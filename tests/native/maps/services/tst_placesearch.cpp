// The place search against the loopback mock: its request, its choice rules
// between one place and candidates, the candidate cache and the locate
// tool's argument check.

#include "maps/services/placecandidatecache.h"
#include "maps/services/placesearch.h"
#include "mapservicefixture.h"

#include <QJsonArray>
#include <QTimer>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

// Ten places at longitudes 116.0 to 116.9, with matchName at index 4 and numbered station exits
// elsewhere. The match is deliberately not first: a chosen place then has a different name from
// the head of a candidate list, which is 北京站0号口.
QJsonArray tenPois(const QString &matchName)
{
    QJsonArray pois;
    for (int i = 0; i < 10; ++i) {
        const QString name = i == 4 ? matchName : u"北京站%1号口"_qs.arg(i);
        pois.append(TiandituMock::poi(name, u"116.%1,39.9"_qs.arg(i)));
    }
    return pois;
}

QJsonObject withPrompt(QJsonObject reply, const QJsonValue &prompt)
{
    reply.insert(u"prompt"_qs, prompt);
    return reply;
}

// Builds one prompt entry holding one admin per code. All admins share the same name, so rows that
// use it differ by code, by number of codes or by type alone.
QJsonObject cityPrompt(const QStringList &codes, int type = 4)
{
    QJsonArray admins;
    for (const QString &code : codes)
        admins.append(QJsonObject { { u"adminCode"_qs, code }, { u"adminName"_qs, u"某地"_qs } });
    return { { u"type"_qs, type }, { u"admins"_qs, admins } };
}

} // namespace

// Each test builds its own fixture and installs a reply on the mock before it searches, so no
// reply or call count carries over between data rows. The key watch is the one object shared by
// the whole run: it is created once before the first test and outlives the fixtures.
class TestPlaceSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { watch = std::make_unique<KeyWatch>(); }
    // Qt Test runs this after each test function and after each data row, so a failure here points
    // at the row that wrote the line.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void request();
    void choice_data();
    void choice();
    void regionCandidates();
    void candidateCache();
    void parseNumbers_data();
    void parseNumbers();
    void placeResult_data();
    void placeResult();
    void locateArguments_data();
    void locateArguments();
    void cancelledDuringRequest();

private:
    std::unique_ptr<KeyWatch> watch;
};

// Makes three searches against an empty reply and then inspects what the mock recorded. The first
// two have no scope and check the error and the message; the third passes a region code as scope.
void TestPlaceSearch::request()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch([](const TiandituMock::Call &) { return TiandituMock::json(TiandituMock::poiReply({})); });
    QCOMPARE(error(searchTiandituPlace(u"南京南站"_qs, {}, {}, nullptr)), u"tianditu_place_not_found"_qs);
    QCOMPARE(searchTiandituPlace(u"南京南站"_qs, {}, {}, nullptr).value(u"message"_qs).toString(),
        u"未找到“南京南站”，请补充城市或完整地名"_qs);
    searchTiandituPlace(u"南京南站"_qs, u"156320100"_qs, {}, nullptr);
    const QList<TiandituMock::Call> calls = fixture.mock->calls();
    QCOMPARE(calls.size(), 3);
    // The whole object is compared, so an extra or missing field fails the test. The numeric
    // fields are strings: a JSON number 5 for "level" would not equal "5".
    const QJsonObject expected { { u"keyWord"_qs, u"南京南站"_qs }, { u"queryType"_qs, u"1"_qs },
        { u"start"_qs, u"0"_qs }, { u"count"_qs, u"10"_qs }, { u"mapBound"_qs, u"-180,-90,180,90"_qs },
        { u"level"_qs, u"5"_qs }, { u"show"_qs, u"1"_qs } };
    QCOMPARE(calls.at(0).post, expected);
    QCOMPARE(calls.at(0).type, u"query"_qs);
    // The scope adds one field, "specify", and leaves the rest of the request as it was.
    QJsonObject scoped = expected;
    scoped.insert(u"specify"_qs, u"156320100"_qs);
    QCOMPARE(calls.at(2).post, scoped);
}

// Each row is a reply, a scope and the expected outcome for the fixed query in choice(). An empty
// code selects the single place branch, where source is compared; otherwise code is the error, and
// name and candidates describe the list.
void TestPlaceSearch::choice_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("code"); // empty: a place
    QTest::addColumn<QString>("name"); // the place, or the first candidate
    QTest::addColumn<int>("candidates");
    QTest::addColumn<QString>("source");

    // Matching the query takes folding of full-width letters, of case and of the two different
    // spaces in a row. The rows that choose this place expect the name back exactly as written
    // here, so the folded form serves for comparison and is not returned.
    const QString fullWidth = u"ＴＥＳＳＡＲＹ　 大厦"_qs; // equals "tessary 大厦" once normalised
    QTest::newRow("area object with lonlat") << TiandituMock::areaReply(
        TiandituMock::area(u"南京市"_qs, u"118.36,31.23,119.24,32.61"_qs, u"118.79,32.06"_qs))
                                             << QString() << QString() << u"南京市"_qs << 0 << u"provider_point"_qs;
    QTest::newRow("area object without lonlat")
        << TiandituMock::areaReply(TiandituMock::area(u"南京市"_qs, u"118,31,120,33"_qs)) << QString() << QString()
        << u"南京市"_qs << 0 << u"extent_center"_qs;
    QTest::newRow("area array of two") << TiandituMock::areaReply(QJsonArray {
        TiandituMock::area(u"朝阳区"_qs, u"116,39,117,40"_qs), TiandituMock::area(u"朝阳市"_qs, u"119,41,121,42"_qs) })
                                       << QString() << u"tianditu_place_ambiguous"_qs << u"朝阳区"_qs << 2 << QString();
    // The total of 10 equals the number of places returned, so the single exact match is known to
    // be unique and wins without a scope.
    QTest::newRow("exact name among ten, all listed") << TiandituMock::poiReply(tenPois(fullWidth), 10) << QString()
                                                      << QString() << fullWidth << 0 << u"provider_point"_qs;
    // Ten of 57 places are in the reply, so the other 47 could hold the same name. One visible
    // exact match is therefore not enough, and the ten are offered as candidates.
    QTest::newRow("exact name among 57 unscoped")
        << TiandituMock::poiReply(tenPois(fullWidth), 57) << QString() << u"tianditu_place_ambiguous"_qs
        << u"北京站0号口"_qs << 10 << QString();
    // Same reply as the row above; the scope alone turns the exact match into the chosen place.
    QTest::newRow("exact name among 57 scoped") << TiandituMock::poiReply(tenPois(fullWidth), 57) << u"北京市"_qs
                                                << QString() << fullWidth << 0 << u"provider_point"_qs;
    // A prompt that names a single city has the effect of a caller's scope: with 57 places in
    // total the exact match is chosen although the scope argument is empty.
    QTest::newRow("prompt of one city scopes")
        << withPrompt(TiandituMock::poiReply(tenPois(fullWidth), 57), QJsonArray { cityPrompt({ u"156110100"_qs }) })
        << QString() << QString() << fullWidth << 0 << u"provider_point"_qs;
    QTest::newRow("prompt as a single object scopes")
        << withPrompt(TiandituMock::poiReply(tenPois(fullWidth), 57), cityPrompt({ u"156320100"_qs })) << QString()
        << QString() << fullWidth << 0 << u"provider_point"_qs;
    // The code ends in 0000, where the city in the row above is 156320100. A whole province is too
    // wide to count as a scope, so the result is the same as with no prompt.
    QTest::newRow("province prompt does not")
        << withPrompt(TiandituMock::poiReply(tenPois(fullWidth), 57), QJsonArray { cityPrompt({ u"156320000"_qs }) })
        << QString() << u"tianditu_place_ambiguous"_qs << u"北京站0号口"_qs << 10 << QString();
    QTest::newRow("country prompt does not")
        << withPrompt(TiandituMock::poiReply(tenPois(fullWidth), 57), QJsonArray { cityPrompt({ u"156000012"_qs }) })
        << QString() << u"tianditu_place_ambiguous"_qs << u"北京站0号口"_qs << 10 << QString();
    // With two cities in one prompt it is open which one is meant, so neither narrows the search.
    QTest::newRow("two admins do not") << withPrompt(
        TiandituMock::poiReply(tenPois(fullWidth), 57), QJsonArray { cityPrompt({ u"156110100"_qs, u"156120100"_qs }) })
                                       << QString() << u"tianditu_place_ambiguous"_qs << u"北京站0号口"_qs << 10
                                       << QString();
    // The code is one that scopes in an earlier row; only the type differs, 3 in place of the
    // default 4.
    QTest::newRow("prompt of another type does not")
        << withPrompt(TiandituMock::poiReply(tenPois(fullWidth), 57), QJsonArray { cityPrompt({ u"156110100"_qs }, 3) })
        << QString() << u"tianditu_place_ambiguous"_qs << u"北京站0号口"_qs << 10 << QString();
    // Index 7 gets the plain spelling while index 4 keeps the full-width one. Both normalise to
    // the query, so even a complete list of ten has no unique match.
    QJsonArray twins = tenPois(fullWidth);
    twins[7] = TiandituMock::poi(u"tessary 大厦"_qs, u"116.5,39.8"_qs);
    QTest::newRow("two exact names") << TiandituMock::poiReply(twins, 10) << QString() << u"tianditu_place_ambiguous"_qs
                                     << u"北京站0号口"_qs << 10 << QString();
    // The place does not match the query and the total says two more exist, so it is offered as a
    // list of one. With a total of 1, as in the next row, the same place is accepted despite its
    // different name.
    QTest::newRow("one poi of three") << TiandituMock::poiReply(
        { TiandituMock::poi(u"南京站"_qs, u"118.79,32.09"_qs) }, 3)
                                      << QString() << u"tianditu_place_ambiguous"_qs << u"南京站"_qs << 1 << QString();
    QTest::newRow("one poi alone") << TiandituMock::poiReply({ TiandituMock::poi(u"南京站"_qs, u"118.79,32.09"_qs) }, 1)
                                   << QString() << QString() << u"南京站"_qs << 0 << u"provider_point"_qs;
    // West 119 lies east of 118, so the extent is invalid. The point given with it is valid but
    // does not rescue the area, and the error comes without candidates.
    QTest::newRow("bound west of east") << TiandituMock::areaReply(TiandituMock::area(u"某地"_qs, u"119,31,118,32"_qs,
        u"118.5,31.5"_qs)) << QString() << u"tianditu_place_without_coordinate"_qs
                                        << QString() << 0 << QString();
    QTest::newRow("nothing") << TiandituMock::poiReply({}) << QString() << u"tianditu_place_not_found"_qs << QString()
                             << 0 << QString();
}

void TestPlaceSearch::choice()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, scope);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(int, candidates);
    QFETCH(QString, source);
    MapServiceFixture fixture;
    fixture.mock->onSearch([&](const TiandituMock::Call &) { return TiandituMock::json(reply); });
    PlaceCandidateCache cache;
    const QVariantMap answer = searchTiandituPlace(u"tessary 大厦"_qs, scope, {}, &cache);
    TESSARY_VERIFY_NO_KEY(answer);
    if (code.isEmpty()) {
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
        QCOMPARE(answer.value(u"name"_qs).toString(), name);
        QCOMPARE(answer.value(u"provider"_qs).toString(), u"tianditu"_qs);
        QCOMPARE(answer.value(u"locationSource"_qs).toString(), source);
        QVERIFY(answer.value(u"extent"_qs).toMap().value(u"ok"_qs).toBool());
        // A search that settles on one place leaves nothing in the cache; entries are made for
        // candidates.
        QCOMPARE(cache.size(), 0);
        return;
    }
    QCOMPARE(error(answer), code);
    const QVariantList list = answer.value(u"candidates"_qs).toList();
    QCOMPARE(list.size(), candidates);
    // Errors such as "not found" carry no list, so the checks on candidates and on their ids apply
    // to the ambiguous rows.
    if (candidates > 0) {
        QCOMPARE(list.first().toMap().value(u"name"_qs).toString(), name);
        QCOMPARE(list.first().toMap().value(u"kind"_qs).toString(), u"place"_qs);
        QVERIFY(list.first().toMap().value(u"selectable"_qs).toBool());
        QCOMPARE(answer.value(u"query"_qs).toString(), u"tessary 大厦"_qs);
        QVERIFY(answer.value(u"message"_qs).toString().contains(u"candidateId"_qs));
        // Every id handed out must lead back to a cached payload. The payload is searched for the
        // key on its own because it is stored apart from the answer checked above.
        for (const QVariant &candidate : list) {
            const QVariantMap payload = cache.lookup(candidate.toMap().value(u"candidateId"_qs).toString());
            QCOMPARE(payload.value(u"kind"_qs).toString(), u"place"_qs);
            TESSARY_VERIFY_NO_KEY(payload);
        }
    }
}

void TestPlaceSearch::regionCandidates()
{
    MapServiceFixture fixture;
    // The three entries differ on purpose: a numeric code, which must come out as the string
    // "156110105"; a blank name, which drops the entry; and a six-digit code without the 156
    // prefix, which is listed but gets no candidateId.
    QJsonObject reply = TiandituMock::statisticsReply({ TiandituMock::priorityCity(u"朝阳区"_qs, 156110105),
        TiandituMock::priorityCity(u" "_qs, u"156210100"_qs), TiandituMock::priorityCity(u"朝阳市"_qs, u"211300"_qs) });
    // An "area" beside the statistics does not count.
    reply.insert(u"area"_qs, TiandituMock::area(u"朝阳"_qs, u"116,39,117,40"_qs));
    // The reply is captured by reference, so assigning to it further down changes what the mock
    // sends for the next search.
    fixture.mock->onSearch([&](const TiandituMock::Call &) { return TiandituMock::json(reply); });
    PlaceCandidateCache cache;
    QVariantMap answer = searchTiandituPlace(u"朝阳"_qs, {}, {}, &cache);
    QCOMPARE(error(answer), u"tianditu_place_ambiguous"_qs);
    QVariantList list = answer.value(u"candidates"_qs).toList();
    QCOMPARE(list.size(), 2); // the nameless one is skipped
    QCOMPARE(list.at(0).toMap().value(u"kind"_qs).toString(), u"region"_qs);
    QCOMPARE(list.at(0).toMap().value(u"adminCode"_qs).toString(), u"156110105"_qs);
    QVERIFY(list.at(0).toMap().value(u"selectable"_qs).toBool());
    // The cached payload for a region keeps the original query and puts the code under "city"; it
    // is compared as a whole, so nothing else may be stored with it.
    QCOMPARE(cache.lookup(list.at(0).toMap().value(u"candidateId"_qs).toString()),
        (QVariantMap { { u"kind"_qs, u"region"_qs }, { u"query"_qs, u"朝阳"_qs }, { u"city"_qs, u"156110105"_qs } }));
    QCOMPARE(list.at(1).toMap().value(u"adminCode"_qs).toString(), u"211300"_qs);
    QVERIFY(!list.at(1).toMap().value(u"selectable"_qs).toBool());
    QVERIFY(!list.at(1).toMap().contains(u"candidateId"_qs));

    // Without a cache nothing is selectable, and the message says so.
    answer = searchTiandituPlace(u"朝阳"_qs, {}, {}, nullptr);
    list = answer.value(u"candidates"_qs).toList();
    // This is the entry that was selectable a moment ago; the missing cache alone makes the
    // difference, since there is nowhere to keep its payload.
    QVERIFY(!list.at(0).toMap().value(u"selectable"_qs).toBool());
    QCOMPARE(answer.value(u"message"_qs).toString(), u"找到多个位置，请根据候选地点补充城市或完整名称后再定位"_qs);

    // One region is still a candidate; none is not found, whatever "area" holds.
    reply = TiandituMock::statisticsReply({ TiandituMock::priorityCity(u"朝阳区"_qs, u"156110105"_qs) });
    QCOMPARE(searchTiandituPlace(u"朝阳"_qs, {}, {}, &cache).value(u"candidates"_qs).toList().size(), 1);
    reply = TiandituMock::statisticsReply({});
    reply.insert(u"area"_qs, TiandituMock::area(u"朝阳"_qs, u"116,39,117,40"_qs));
    QCOMPARE(error(searchTiandituPlace(u"朝阳"_qs, {}, {}, &cache)), u"tianditu_place_not_found"_qs);
}

// Checks that repeated candidates reuse their ids, then fills the cache to its limit to see which
// entry gives way.
void TestPlaceSearch::candidateCache()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch(
        [](const TiandituMock::Call &) { return TiandituMock::json(TiandituMock::poiReply(tenPois(u"甲"_qs), 99)); });
    PlaceCandidateCache cache;
    const QVariantMap first = searchTiandituPlace(u"车站"_qs, {}, {}, &cache);
    const QVariantMap second = searchTiandituPlace(u"车站"_qs, {}, {}, &cache);
    QCOMPARE(first.value(u"candidates"_qs), second.value(u"candidates"_qs));
    // Two searches offered ten candidates each, yet the size is 10 and not 20: an equal payload
    // gets its existing id back, which is also why the two lists compare equal.
    QCOMPARE(cache.size(), 10);
    const QString oldest = first.value(u"candidates"_qs).toList().first().toMap().value(u"candidateId"_qs).toString();
    // A UUID in text form has 36 characters without its braces and 38 with them.
    QCOMPARE(oldest.size(), 36);
    QVERIFY(!oldest.startsWith(u'{'));

    // The counter supplies a different city for each payload, since equal ones would not add
    // entries. Starting at 10 and stopping before 128 makes 118 additions, which fill the cache
    // exactly.
    for (int i = cache.size(); i < PlaceCandidateCache::maxEntries; ++i)
        cache.add({ { u"kind"_qs, u"region"_qs }, { u"query"_qs, u"q"_qs }, { u"city"_qs, QString::number(i) } });
    QCOMPARE(cache.size(), 128);
    QVERIFY(!cache.lookup(oldest).isEmpty());
    cache.add({ { u"kind"_qs, u"region"_qs }, { u"query"_qs, u"q"_qs }, { u"city"_qs, u"new"_qs } });
    QCOMPARE(cache.size(), 128);
    // The first entry gives way to the new one although it was looked up just before, so a lookup
    // does not protect an entry from being dropped.
    QVERIFY(cache.lookup(oldest).isEmpty());
    cache.clear();
    QCOMPARE(cache.size(), 0);
}

void TestPlaceSearch::parseNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::newRow("spaces around") << u" 116.40 , 39.90 "_qs << 2 << true;
    QTest::newRow("three numbers") << u"116.4,39.9,5"_qs << 2 << false;
    QTest::newRow("semicolon") << u"116.4;39.9"_qs << 2 << false;
    QTest::newRow("missing second") << u"116.4,"_qs << 2 << false;
    // NaN and infinity are values a double can hold, so they have to be refused for not being
    // finite, not merely for bad syntax.
    QTest::newRow("NaN") << u"nan,39.9"_qs << 2 << false;
    QTest::newRow("infinite") << u"inf,39.9"_qs << 2 << false;
    QTest::newRow("bound") << u"-180,-90,180,90"_qs << 4 << true;
    // Decimal commas split into four numbers where two are wanted, so the count refuses the text.
    QTest::newRow("comma decimal") << u"116,4,39,9"_qs << 2 << false;
}

void TestPlaceSearch::parseNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(bool, ok);
    // The starting value 7 shows what happens to the output list: after a refusal its size is
    // still 1, and after success it equals count, so parsed numbers replace old content and are
    // not appended.
    QList<double> numbers { 7 };
    QCOMPARE(parseNumberList(text, count, numbers), ok);
    QCOMPARE(numbers.size(), ok ? count : 1);
}

void TestPlaceSearch::placeResult_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<bool>("area");
    QTest::addColumn<QVariantList>("location"); // empty: no coordinate
    QTest::addColumn<QString>("source");
    QTest::newRow("point") << QVariantMap { { u"name"_qs, u"a"_qs }, { u"lonlat"_qs, u"116.40,39.90"_qs } } << false
                           << QVariantList { 116.4, 39.9 } << u"provider_point"_qs;
    QTest::newRow("longitude 200") << QVariantMap { { u"lonlat"_qs, u"200,39.9"_qs } } << false << QVariantList()
                                   << QString();
    // A valid point is taken as given even when it lies outside the area's own extent.
    QTest::newRow("area with point outside its extent")
        << QVariantMap { { u"bound"_qs, u"118,31,119,32"_qs }, { u"lonlat"_qs, u"100,20"_qs } } << true
        << QVariantList { 100.0, 20.0 } << u"provider_point"_qs;
    // Longitude 181 is out of range, so the centre of the bound stands in: (118 + 119) / 2 = 118.5
    // and (31 + 32) / 2 = 31.5.
    QTest::newRow("area with bad point") << QVariantMap { { u"bound"_qs, u"118,31,119,32"_qs },
        { u"lonlat"_qs, u"181,20"_qs } } << true
                                         << QVariantList { 118.5, 31.5 } << u"extent_center"_qs;
    // For an area the bound must be valid first; a good point does not make up for a reversed one.
    QTest::newRow("bound west of east") << QVariantMap { { u"bound"_qs, u"119,31,118,32"_qs },
        { u"lonlat"_qs, u"118,31"_qs } } << true
                                        << QVariantList() << QString();
    QTest::newRow("bound beyond the pole")
        << QVariantMap { { u"bound"_qs, u"118,31,119,91"_qs } } << true << QVariantList() << QString();
}

void TestPlaceSearch::placeResult()
{
    QFETCH(QVariantMap, item);
    QFETCH(bool, area);
    QFETCH(QVariantList, location);
    QFETCH(QString, source);
    // Both texts exceed their limits, so the success rows show the cuts: 300 characters of address
    // become 240 and 170 of name become 160. The name set here replaces the one in the "point"
    // row.
    item.insert(u"address"_qs, QString(300, u'址'));
    item.insert(u"name"_qs, QString(170, u'名'));
    const QVariantMap answer = buildPlaceResult(item, area);
    if (location.isEmpty()) {
        // Comparing the whole map shows that a failure carries no name, address or partial
        // location.
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"tianditu_place_without_coordinate"_qs },
                { u"message"_qs, u"地名服务未返回有效的位置范围，地图保持原位置"_qs } }));
        return;
    }
    QCOMPARE(answer.value(u"location"_qs).toList(), location);
    QCOMPARE(answer.value(u"locationSource"_qs).toString(), source);
    QCOMPARE(answer.value(u"name"_qs).toString().size(), 160);
    QCOMPARE(answer.value(u"address"_qs).toString().size(), 240);
}

void TestPlaceSearch::locateArguments_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("sent"); // empty: refused without a request
    QTest::newRow("empty") << QVariantMap { { u"name"_qs, QString() } } << QString();
    QTest::newRow("spaces only") << QVariantMap { { u"name"_qs, u"   "_qs } } << QString();
    QTest::newRow("number") << QVariantMap { { u"name"_qs, 42 } } << QString();
    // The name alone would be accepted; the additional key makes the call invalid instead of being
    // ignored.
    QTest::newRow("second argument") << QVariantMap { { u"name"_qs, u"南京"_qs }, { u"city"_qs, u"南京"_qs } }
                                     << QString();
    QTest::newRow("81 after trimming") << QVariantMap { { u"name"_qs, QString(81, u'地') } } << QString();
    // The raw text has 84 characters, 2 + 80 + 2. The length is measured after trimming, so it
    // passes, and the trimmed text is what reaches the server.
    QTest::newRow("80 inside spaces") << QVariantMap { { u"name"_qs, u"  "_qs + QString(80, u'地') + u"  "_qs } }
                                      << QString(80, u'地');
}

void TestPlaceSearch::locateArguments()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, sent);
    MapServiceFixture fixture;
    // Two places, neither named like the query, make an accepted call end as ambiguous, which
    // exposes the candidate list for the check at the end.
    fixture.mock->onSearch([](const TiandituMock::Call &) {
        return TiandituMock::json(
            TiandituMock::poiReply({ TiandituMock::poi(u"甲"_qs, u"1,2"_qs), TiandituMock::poi(u"乙"_qs, u"3,4"_qs) }));
    });
    const QVariantMap answer = runTiandituLocateTool(arguments, {});
    if (sent.isEmpty()) {
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"invalid_arguments"_qs },
                { u"message"_qs, u"请提供 1 至 80 字的地名"_qs } }));
        // The refusal has to come before any network traffic, not as a reaction to a reply.
        QCOMPARE(fixture.mock->callCount(), 0);
        return;
    }
    QCOMPARE(fixture.mock->calls().first().post.value(u"keyWord"_qs).toString(), sent);
    QVERIFY(!fixture.mock->calls().first().post.contains(u"specify"_qs));
    // No cache: candidates are never selectable.
    QCOMPARE(error(answer), u"tianditu_place_ambiguous"_qs);
    QVERIFY(!answer.value(u"candidates"_qs).toList().first().toMap().value(u"selectable"_qs).toBool());
}

void TestPlaceSearch::cancelledDuringRequest()
{
    MapServiceFixture fixture(10000);
    fixture.mock->onSearch([](const TiandituMock::Call &) {
        WmtsServer::Answer answer = TiandituMock::json(TiandituMock::poiReply({}));
        // With the answer held back, the search cannot finish with "not found" before the cancel
        // flag is set.
        answer.hold = true;
        return answer;
    });
    bool cancelled = false;
    // The flag is set 50 ms after the server has received the request, so the cancel falls while
    // the search waits for its answer and not before it is sent.
    QObject::connect(&fixture.server, &WmtsServer::requestReceived, &fixture.server,
        [&] { QTimer::singleShot(50, &fixture.server, [&] { cancelled = true; }); });
    const QVariantMap answer = runTiandituLocateTool({ { u"name"_qs, u"南京"_qs } }, [&] { return cancelled; });
    // A cancelled search returns just these two fields, without a message, and the early cancel
    // below must give the same map.
    QCOMPARE(answer, (QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"cancelled"_qs } }));
    QCOMPARE(searchTiandituPlace(
                 u"南京"_qs, {}, [] { return true; }, nullptr),
        answer);
    QCOMPARE(fixture.mock->callCount(), 1); // a cancel before the search sends nothing
}

QTEST_GUILESS_MAIN(TestPlaceSearch)
#include "tst_placesearch.moc"
