// The assistant's map-service tools against the loopback web API mock with
// real district outlines (echarts-china-cities extract): a card fetches
// nothing, a stale revision fails before any request, a confirmed call adds
// one layer in one step, and a fetch given up (cancelAiTools, the document
// destroyed) imports nothing.

#include "../../maps/services/mapservicefixture.h"
#include "documentfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace tessary::test;
using namespace Qt::StringLiterals;

namespace {

// Turns the first count outlines filed under the Nanjing key into district replies. Codes count
// from 1, padded to two digits: i = 0 gives 156320101 and i = 2 gives 156320103. A count above
// what the file holds gives fewer entries, and a file that does not parse gives an empty array.
QJsonArray nanjingDistricts(int count)
{
    QFile file(testDataDir() + u"/mapservices/china-districts.json"_s);
    // qFatal ends the whole run, since without the outlines every administrative reply would lack
    // its districts.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("china-districts.json is missing");
    QJsonArray districts;
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array()) {
        if (entry[u"city"].toString() != u"jiang1_su1_nan2_jing1"_s)
            continue;
        const QJsonArray all = entry[u"districts"].toArray();
        for (int i = 0; i < count && i < all.size(); ++i) {
            districts.append(TiandituMock::district(u"1563201%1"_s.arg(i + 1, 2, 10, QLatin1Char('0')),
                all.at(i)[u"name"].toString(), all.at(i)[u"wkt"].toString(), {}, 3, QPointF(118.8, 32.0)));
        }
    }
    return districts;
}

// An expected count of zero leaves the key out altogether, so the tool is not held to any number
// of regions. With 3 the card gains its last line about needing all three.
QVariantMap adminArguments(int expected = 0)
{
    QVariantMap arguments { { u"name"_s, u"南京市"_s } };
    if (expected > 0)
        arguments.insert(u"expectedCount"_s, expected);
    return arguments;
}

} // namespace

// Each test asks for a card with an unconfirmed call, then repeats the call with true and a
// revision to run it. The replies come from the handlers that init installs on a new fixture. The
// tests of held replies step into the running call from a zero timer, which works because
// aiExecuteTool processes events while it waits.
class AiMapServiceToolsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;
    std::unique_ptr<MapServiceFixture> fixture;
    // Read by the administrative handler when a request arrives, so a test can change it after
    // init has installed the handler. The search and route replies do not look at it.
    bool hold = false;

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void init()
    {
        // Qt Test runs all tests on one object, and some of them end with hold still set. Without
        // this reset the next test's administrative reply would be held too.
        hold = false;
        fixture = std::make_unique<MapServiceFixture>();
        // One city entry with no outline of its own and three districts nested in it, which is
        // where the three imported regions come from.
        fixture->mock->onAdministrative([this](const TiandituMock::Call &) {
            WmtsServer::Answer answer = TiandituMock::json(TiandituMock::adminReply(
                { TiandituMock::district(u"156320100"_s, u"南京市"_s, {}, nanjingDistricts(3), 2) }));
            answer.hold = hold;
            return answer;
        });
        fixture->mock->onSearch([](const TiandituMock::Call &call) {
            // Place searches of the route find one place each.
            if (call.post.value(u"queryType"_s).toString() != u"12"_s) {
                // The place found repeats the keyword as its name, so the route's two ends keep
                // the names that were asked for. Both get the same position.
                return TiandituMock::json(TiandituMock::poiReply(
                    { TiandituMock::poi(call.post.value(u"keyWord"_s).toString(), u"118.79,32.06"_s) }, 1));
            }
            // The keyword 南京 gives 南京站 and 南京南站. Both names end in 站 and neither holds 机场, which
            // is what the two suffix cases in poiAndRoute depend on.
            return TiandituMock::json(TiandituMock::poiReply(
                { TiandituMock::poi(call.post.value(u"keyWord"_s).toString() + u"站"_s, u"118.797,32.087"_s),
                    TiandituMock::poi(u"南京南站"_s, u"118.798,31.968"_s) },
                2));
        });
        fixture->mock->onDrive([](const TiandituMock::Call &) {
            return TiandituMock::xml(
                TiandituMock::driveXml({ { 118.797, 32.087 }, { 118.79, 32.0 }, { 118.798, 31.968 } }));
        });
    }

    // Qt Test also calls this after a failed test, so a server with a held reply does not live on
    // into the next one.
    void cleanup() { fixture.reset(); }

    void adminCards()
    {
        SpatialDocument document;
        const quint64 revision = document.revision();
        QVariantMap card = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments(3));
        // Pins the whole set of keys, so that one added to the card or dropped from it is noticed
        // here.
        QCOMPARE(card.size(), 9);
        QCOMPARE(card.value(u"error"_s).toString(), u"confirmation_required"_s);
        QCOMPARE(card.value(u"title"_s).toString(), u"创建天地图行政区划"_s);
        QCOMPARE(card.value(u"summary"_s).toString(),
            u"区域：南京市；范围：全部直属下级。\n一次获取全部目标区界并原子追加到「天地图 "
            u"行政区划」分组，任一区界缺失则整批不写入。"
            u"\n必须完整取得 3 个区域，否则不写入。"_s);
        QVERIFY(!card.value(u"destructive"_s).toBool());
        // No expectedCount is passed, so the summary ends without the line about the required
        // number of regions.
        card = document.aiExecuteTool(
            u"spatial_tianditu_admin"_s, { { u"name"_s, u"南京市"_s }, { u"scope"_s, u"self"_s } });
        QCOMPARE(card.value(u"summary"_s).toString(),
            u"区域：南京市；范围：仅本级。\n一次获取全部目标区界并原子追加到「天地图 行政区划」分组，任一区界缺失则整批不写入。"_s);
        // A name of blanks counts as missing: the call is refused at once and gives no card to
        // confirm.
        QCOMPARE(document.aiExecuteTool(u"spatial_tianditu_admin"_s, { { u"name"_s, u"  "_s } }).value(u"error"_s),
            u"invalid_admin_request"_s);
        // This tool has no summary of its own in the card; the text is the description from the
        // tool table. Unlike the administrative card it is marked destructive.
        const QVariantMap poi = document.aiExecuteTool(u"spatial_tianditu_poi"_s, { { u"keyword"_s, u"南京"_s } });
        QVERIFY(poi.value(u"destructive"_s).toBool());
        QCOMPARE(poi.value(u"summary"_s).toString(), findToolByName(u"spatial_tianditu_poi"_s)->description);
        // Cards fetch nothing; a stale confirmation fails before any request.
        QCOMPARE(document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments(3), true, qlonglong(revision) + 1)
                     .value(u"error"_s)
                     .toString(),
            u"revision_conflict"_s);
        // A negative revision counts as none given, which has its own error apart from a revision
        // that does not match.
        QCOMPARE(document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments(3), true, -1).value(u"error"_s),
            u"confirmation_revision_required"_s);
        // Checked last, so the count covers every call above: the cards, the invalid name and both
        // refused confirmations.
        QCOMPARE(fixture->mock->callCount(), 0);
        QCOMPARE(document.revision(), revision);
    }

    void confirmedAdminImport()
    {
        SpatialDocument document;
        const QVariantMap card = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments(3));
        // Connected after the card was made, so the one signal counted belongs to the confirmed
        // call.
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        // The dotted name reaches the same tool as the underscored one used for the card, and the
        // result repeats the name as it was called.
        const QVariantMap result = document.aiExecuteTool(
            u"spatial.tianditu_admin"_s, adminArguments(3), true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(result)));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(result.value(u"tool"_s).toString(), u"spatial.tianditu_admin"_s);
        QCOMPARE(result.value(u"provider"_s).toString(), u"tianditu"_s);
        QCOMPARE(result.value(u"fetchedCount"_s).toInt(), 3);
        QCOMPARE(result.value(u"regionCount"_s).toInt(), 3);
        // A group, a layer and three regions raise the revision by one in total, which shows that
        // they arrive as a single command.
        QCOMPARE(document.revision(), card.value(u"revision"_s).toULongLong() + 1);
        QCOMPARE(document.rootGroupIds().size(), 1);
        const SpatialNode *group = document.lookupNode(document.rootGroupIds().first());
        QCOMPARE(group->name, u"天地图 行政区划"_s);
        QCOMPARE(group->children.size(), 1);
        const SpatialNode *layer = document.lookupNode(group->children.first());
        QCOMPARE(layer->name, u"南京市下辖行政区划"_s);
        QCOMPARE(layer->children.size(), 3);
        const SpatialNode *first = document.lookupNode(layer->children.first());
        // The outline stays out of the attributes, while the administrative code is kept there.
        QVERIFY(!first->attributes.contains(u"coordinates"_s));
        QVERIFY(first->attributes.contains(u"adminCode"_s));
        TESSARY_VERIFY_NO_KEY(result);
    }

    void poiAndRoute()
    {
        SpatialDocument document;
        // Neither mock place matches this suffix, so the confirmed call has nothing to import and
        // must not leave an empty group behind.
        QVariantMap arguments { { u"keyword"_s, u"南京"_s }, { u"suffix"_s, u"机场"_s } };
        QVariantMap card = document.aiExecuteTool(u"spatial_tianditu_poi"_s, arguments);
        QCOMPARE(
            document.aiExecuteTool(u"spatial_tianditu_poi"_s, arguments, true, card.value(u"revision"_s).toLongLong())
                .value(u"error"_s)
                .toString(),
            u"tianditu_no_geometry"_s);
        QCOMPARE(document.rootGroupIds().size(), 0);

        // Now both places match, hence the fetched count of 2.
        arguments.insert(u"suffix"_s, u"站"_s);
        card = document.aiExecuteTool(u"spatial_tianditu_poi"_s, arguments);
        QVariantMap result = document.aiExecuteTool(
            u"spatial_tianditu_poi"_s, arguments, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(result)));
        QCOMPARE(result.value(u"fetchedCount"_s).toInt(), 2);
        const SpatialNode *poiLayer
            = document.lookupNode(document.lookupNode(document.rootGroupIds().first())->children.first());
        QCOMPARE(poiLayer->name, u"南京（POI）"_s);

        const QVariantMap route { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s } };
        // The POI import has changed the document, so the route needs a card that carries the
        // current revision.
        card = document.aiExecuteTool(u"spatial_tianditu_route"_s, route);
        result
            = document.aiExecuteTool(u"spatial_tianditu_route"_s, route, true, card.value(u"revision"_s).toLongLong());
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(result)));
        // The route's group comes after the POI group among the roots, hence last here and first
        // above.
        const SpatialNode *routeGroup = document.lookupNode(document.rootGroupIds().last());
        QCOMPARE(routeGroup->name, u"天地图 路线"_s);
        QCOMPARE(document.lookupNode(routeGroup->children.first())->name, u"南京站 → 南京南站"_s);
    }

    // A fetch waits with events running: a second change is refused, and
    // cancelAiTools gives the fetch up without importing.
    void cancelDuringHeldReply()
    {
        hold = true;
        SpatialDocument document;
        const quint64 revision = document.revision();
        const QVariantMap card = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments());
        QVariantMap second, query;
        // Queued before the confirmed call and run by the event loop inside it. The results are
        // kept outside the lambda because they are compared only after that call has returned.
        QTimer::singleShot(0, &document, [&] {
            // Waits until the server really holds the reply, so the steps below meet a fetch under
            // way and not one that has yet to send its request.
            QVERIFY(QTest::qWaitFor([&] { return fixture->server.heldCount() > 0; }, 30000));
            // Both calls must come before cancelAiTools, while the fetch still occupies the
            // document. The change is refused, but the query is answered.
            second = document.aiExecuteTool(u"spatial_create_group"_s, { { u"name"_s, u"x"_s } });
            query = document.aiExecuteTool(u"spatial_list_groups"_s);
            document.cancelAiTools();
        });
        const QVariantMap result
            = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments(), true, qlonglong(revision));
        QCOMPARE(result.value(u"error"_s).toString(), u"cancelled"_s);
        QCOMPARE(second.value(u"error"_s).toString(), u"command_in_progress"_s);
        QVERIFY(query.value(u"ok"_s).toBool());
        QCOMPARE(document.revision(), revision);
        QCOMPARE(document.rootGroupIds().size(), 0);
        // The next fetch is not affected.
        hold = false;
        // Asks for a new card and confirms it on the same document, so a cancellation that stuck
        // would show up here.
        const QVariantMap again = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments());
        QVERIFY(document
                    .aiExecuteTool(
                        u"spatial_tianditu_admin"_s, adminArguments(), true, again.value(u"revision"_s).toLongLong())
                    .value(u"ok"_s)
                    .toBool());
    }

    // Opening a project gives up a fetch made for the project before.
    void projectOpenedDuringHeldReply()
    {
        hold = true;
        SpatialDocument document;
        const QVariantMap card = document.aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments());
        QTimer::singleShot(0, &document, [&] {
            QVERIFY(QTest::qWaitFor([&] { return fixture->server.heldCount() > 0; }, 30000));
            // Only the signal is sent and no project is loaded, so the signal by itself has to end
            // the fetch.
            emit document.projectOpened();
        });
        const QVariantMap result = document.aiExecuteTool(
            u"spatial_tianditu_admin"_s, adminArguments(), true, card.value(u"revision"_s).toLongLong());
        QCOMPARE(result.value(u"error"_s).toString(), u"cancelled"_s);
        QCOMPARE(document.rootGroupIds().size(), 0);
    }

    void documentDestroyedDuringHeldReply()
    {
        hold = true;
        // A plain pointer, because the document is deleted in the middle of its own call and no
        // owner may delete it again.
        auto *document = new SpatialDocument;
        QPointer<SpatialDocument> watch(document);
        const QVariantMap card = document->aiExecuteTool(u"spatial_tianditu_admin"_s, adminArguments());
        // No context object is given here, unlike in the tests above, as the lambda deletes the
        // document itself.
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitFor([&] { return fixture->server.heldCount() > 0; }, 30000));
            delete document;
        });
        // The call returns after its object is gone, so past the wait it may not touch any member.
        // The result is a local value and stays valid.
        const QVariantMap result = document->aiExecuteTool(
            u"spatial_tianditu_admin"_s, adminArguments(), true, card.value(u"revision"_s).toLongLong());
        QVERIFY(watch.isNull());
        QCOMPARE(result.value(u"error"_s).toString(), u"cancelled"_s);
    }
};

QTEST_MAIN(AiMapServiceToolsTest)
#include "tst_aimapservicetools.moc"
