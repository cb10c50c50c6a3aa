// The assistant's tool host of a spatial page on a real document and a real
// map canvas, with the map service on the loopback web API mock: the tool
// host contract of the assistant, the dispatch of the map tools and the
// forwarding of the rest, the place search and its cancellation by a pan, a
// second search, a project opening and the host's own deletion, fitting to
// Natural Earth countries against ogrinfo, and the route store.

#include "../../ai/assistant/toolhostcontract.h"
#include "../../maps/services/mapservicefixture.h"
#include "../document/sourcejobfixture.h"
#include "maps/crs/crscatalogue.h"
#include "spatial/aitools/aitoolcatalog.h"
#include "spatial/aitools/uiactioncatalog.h"
#include "spatial/automation/spatialaitoolhost.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using namespace tessary::test;
using namespace Qt::StringLiterals;

namespace {

// Tests bind a SpatialAiToolHost to a document and a map canvas, call its tools, and compare the
// answer, the camera and the document's revision. init() builds a new mock service whose search
// and drive handlers read the members hold and drivePoints as requests come in, so a test shapes
// the replies by setting these before it calls the host. Tests of a waiting request set hold and
// queue a step with whenHeld() before the blocking call; that step disturbs the host and then
// releases the reply. Rows that need ids of a document not yet built carry @ markers, which the
// test body replaces.
QStringList names(const QVariantList &definitions)
{
    // The order of the definitions is kept, so comparing two results in definitions() also
    // compares the order in which the tools are offered. A definition without a name would appear
    // as an empty string and make the lists differ.
    QStringList result;
    for (const QVariant &definition : definitions)
        result.append(definition.toMap().value(u"name"_s).toString());
    return result;
}

// Longitude comes before latitude, as in the coordinate pairs of these tests; all three arguments
// are doubles, so a swap would compile. A local variable named camera, as in dispatch(), hides
// this function for the rest of its scope.
QVariantMap camera(double longitude, double latitude, double zoom)
{
    return { { u"longitude"_s, longitude }, { u"latitude"_s, latitude }, { u"zoom"_s, zoom } };
}

// The layer extent ogrinfo reports: west, south, east, north.
QList<double> ogrExtent(const QString &path)
{
    // The -so switch leaves the features out and keeps the summary of the layers. With -al a file
    // of several layers would print one extent for each, and the match below takes the first, so
    // this helper suits files of a single layer.
    const QString summary
        = QString::fromUtf8(runTool(u"ogrinfo"_s, { u"-ro"_s, u"-so"_s, u"-al"_s, path }));
    // The line has the form "Extent: (minx, miny) - (maxx, maxy)", so the four captures come out
    // as west, south, east, north. "Extent: (-180.000000, -90.000000) - (180.000000, 83.500000)"
    // gives -180, -90, 180, 83.5.
    const QRegularExpressionMatch match
        = QRegularExpression(u"Extent: \\(([-\\d.]+), ([-\\d.]+)\\) - \\(([-\\d.]+), ([-\\d.]+)\\)"_s).match(summary);
    // QVERIFY leaves its function with a bare return, which does not fit one that returns a value.
    // qFatal ends the whole test program instead, so no caller goes on with an extent of zeros.
    if (!match.hasMatch())
        qFatal("ogrinfo gave no extent");
    return { match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
        match.captured(4).toDouble() };
}

// A document with one active layer of a kind, a map and a host bound to both.
struct DrawingPage
{
    // Each step needs the one before: the layer is made in the group by its id and then selected,
    // because a drawing is refused on a layer that is not the active one. The map gets its size
    // and camera before the host is bound, so these changes are no events for the host.
    explicit DrawingPage(const QString &type, const QString &name)
    {
        group = document.createGroup(u"组"_s);
        layer = document.createLayer(group, name, type);
        document.selectNode(layer);
        // Expected pixels in the tests follow from this size: the viewport fraction 0.1 is x = 80
        // and y = 60, and 0.9 is x = 720 and y = 540.
        map->setSize({ 800, 600 });
        map->setCamera(camera(116.4, 39.9, 5));
        host.setDocument(&document);
        host.setMap(map.get());
    }

    // The order of the members matters at the end: they are destroyed from the last to the first,
    // so the host goes before the map and the document it is bound to.
    SpatialDocument document;
    QString group;
    QString layer;
    std::unique_ptr<MapCanvas> map = std::make_unique<MapCanvas>();
    SpatialAiToolHost host;
};

// One square feature in the page's active layer; answers its id.
QString addSquare(DrawingPage &page)
{
    QVariantList ring;
    // The corners run from the south-west one counterclockwise, 0.1 degrees a side, without
    // repeating the first. Each pair is wrapped in a QVariant before it is appended: QVariantList
    // also has an append() that takes a whole list, and with a bare pair it would add the two
    // numbers on their own and flatten the ring.
    for (const auto &[x, y] : { std::pair { 118.0, 32.0 }, { 118.1, 32.0 }, { 118.1, 32.1 }, { 118.0, 32.1 } })
        ring.append(QVariant(QVariantList { x, y }));
    const QVariantMap created = page.document.executeCommand(u"spatial.feature.create"_s,
        { { u"layerId"_s, page.layer }, { u"tool"_s, u"polygon"_s }, { u"coordinates"_s, ring } });
    // A failure is logged and does not stop the test here. The caller then gets what the answer
    // holds under value, which is an empty string if the key is absent.
    if (!created.value(u"ok"_s).toBool())
        qWarning("square not created: %s", qPrintable(created.value(u"error"_s).toString()));
    // Makes the layer the selected node whatever the creation did to the selection, since
    // uiActions() expects an action without an id to aim at this layer.
    page.document.selectNode(page.layer);
    return created.value(u"value"_s).toString();
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase() once at the start, and init() and
// cleanup() around each test and each data row. Helpers therefore stay out of the slots section: a
// slot without arguments such as makeMap() would be run as a test of its own.
class SpatialAiToolHostTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    // Made once in initTestCase(), after the environment is isolated, and kept until the test
    // object is destroyed, so one instance spans the whole run. The asJson() calls go through the
    // class and do not use it.
    std::unique_ptr<KeyWatch> watch;
    // Replaced before each test and each data row, so the call counts start at zero. dispatch()
    // and locateArguments() rely on that when they check that no request went out.
    std::unique_ptr<MapServiceFixture> fixture;
    // Copied into an answer when the handler builds it. A change therefore affects later requests
    // and leaves one that is already held as it is, which the "second search" row uses. The reply
    // with ten candidates is returned before this flag is read, so it is not held.
    bool hold = false;
    // How many points the next drive reply has. It is read while the request is handled, so a test
    // may change it between two calls, as route() and drawRoutes() do.
    int drivePoints = 3;

    // The caller owns the canvas and must keep it alive while a host uses it; the tests declare it
    // before the host, so the host is destroyed first. The size is set because the pixel checks of
    // the fits count from 800 by 600.
    std::unique_ptr<MapCanvas> makeMap()
    {
        auto map = std::make_unique<MapCanvas>();
        map->setSize({ 800, 600 });
        map->setCamera(camera(116.4, 39.9, 5));
        return map;
    }

    // Waits until the mock holds a request, then runs `then`.
    void whenHeld(QObject *context, std::function<void()> then)
    {
        // A zero timer fires when an event loop next runs, which here is the loop inside the
        // host's blocking call. So this must be queued before that call, and `then` runs nested
        // within it. `then` is moved into the lambda because whenHeld() has returned by then; the
        // caller's locals that it captures by reference are still alive, as the caller is waiting
        // in the blocking call. If the context is destroyed first, the timer is dropped.
        QTimer::singleShot(0, context, [this, then = std::move(then)] {
            // This waits in turn, handling events, until the server has a request to hold. A
            // failing QVERIFY leaves just this lambda: after 30 seconds without a held request the
            // failure is recorded and `then` is not run.
            QVERIFY(QTest::qWaitFor([&] { return fixture->server.heldCount() > 0; }, 30000));
            then();
        });
    }

private slots:
    void initTestCase()
    {
        // Isolation comes before the KeyWatch is made and before a document or a service fixture
        // exists, so they all start in the isolated environment.
        environment.isolate();
        watch = std::make_unique<KeyWatch>();
    }

    void init()
    {
        // Both values go back to their defaults because the test object is shared by all tests. A
        // hold left over from heldLocateCancelled() would keep back the replies of the next test,
        // which may queue no step to release them.
        hold = false;
        drivePoints = 3;
        fixture = std::make_unique<MapServiceFixture>();
        // The keyword chooses the reply: 车站 gives ten candidates, 山东 an area with bounds, and
        // other names one place of that name at 118.79, 32.06. Both ends of the test routes, 南京站
        // and 南京南站, thus resolve to a single place without a question to the user.
        fixture->mock->onSearch([this](const TiandituMock::Call &call) {
            const QString keyword = call.post.value(u"keyWord"_s).toString();
            if (keyword == u"车站"_s) {
                QJsonArray pois;
                // The digit is put into the longitude text, so the ten places lie side by side: i
                // = 0 gives "118.70,32.0" and i = 9 gives "118.79,32.0".
                for (int i = 0; i < 10; ++i)
                    pois.append(TiandituMock::poi(u"车站%1号口"_s.arg(i), u"118.7%1,32.0"_s.arg(i)));
                // The total of 99 is larger than the ten places sent along, as when a service
                // returns the first page of a longer list.
                return TiandituMock::json(TiandituMock::poiReply(pois, 99));
            }
            // The bounds are one text in the order west, south, east, north. locate() checks the
            // fitted view against the same four numbers, so the two places must change together.
            WmtsServer::Answer answer = keyword == u"山东"_s
                ? TiandituMock::json(TiandituMock::areaReply(TiandituMock::area(u"山东省"_s, u"114.8,34.4,122.7,38.4"_s)))
                : TiandituMock::json(TiandituMock::poiReply({ TiandituMock::poi(keyword, u"118.79,32.06"_s) }, 1));
            answer.hold = hold;
            return answer;
        });
        // Consecutive points differ by 0.0001 degrees east and 0.00005 north, so no two are equal:
        // i = 3 is 118.0003, 32.00015. drawRoutes() works out its expected points with the same
        // formula.
        fixture->mock->onDrive([this](const TiandituMock::Call &) {
            QList<QPointF> points;
            for (int i = 0; i < drivePoints; ++i)
                points.append(QPointF(118.0 + i * 0.0001, 32.0 + i * 0.00005));
            WmtsServer::Answer answer = TiandituMock::xml(TiandituMock::driveXml(points));
            answer.hold = hold;
            return answer;
        });
    }

    void cleanup()
    {
        // Qt Test calls this after a failed test as well. The documents and hosts that were locals
        // of the test are gone by now; the mock service goes next, and the source work is settled
        // last, before the next init().
        fixture.reset();
        settleSourceWork();
    }

    void contract()
    {
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        verifyToolHostContract(&host, u"ask"_s);
        // A failed check inside the helper returns from the helper alone and control comes back
        // here. Without this test the agent mode run would add its own failures on top of the
        // first.
        if (QTest::currentTestFailed())
            return;
        verifyToolHostContract(&host, u"agent"_s);
    }

    void definitions()
    {
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        // With neither a document nor a map bound the host offers nothing, not even the map tools.
        QVERIFY(host.aiToolDefinitions().isEmpty());
        host.setDocument(&document);
        // Without a map the assistant is offered none of the map tools.
        QCOMPARE(names(host.aiToolDefinitions()), names(document.aiToolDefinitions(u"ask"_s)));
        host.setMap(map.get());
        const QStringList mapTools { u"spatial_locate_place"_s, u"spatial_fit_node"_s, u"spatial_ui_action"_s,
            u"spatial_plan_route"_s };
        // The comparison includes the order: the document's own tools come first, then the four
        // map tools. Agent mode adds the drawing tool after these, at the very end.
        QCOMPARE(names(host.aiToolDefinitions()), names(document.aiToolDefinitions(u"ask"_s)) + mapTools);
        QCOMPARE(names(host.aiToolDefinitions(u"agent"_s)),
            names(document.aiToolDefinitions(u"agent"_s)) + mapTools + QStringList { u"spatial_draw_feature"_s });
        // The mode is compared exactly: "Agent" with a capital is not agent mode, so the drawing
        // tool is not offered.
        QVERIFY(!names(host.aiToolDefinitions(u"Agent"_s)).contains(u"spatial_draw_feature"_s));
        // Besides the names, the definition handed out must be the catalogue's own, compared here
        // in full for the last tool of the default mode.
        QCOMPARE(host.aiToolDefinitions().last().toMap(), findToolByName(u"spatial_plan_route"_s)->toolDefinition());
        // The document on its own does not offer the fit tool in agent mode, which shows that the
        // host adds it.
        QVERIFY(!names(document.aiToolDefinitions(u"agent"_s)).contains(u"spatial_fit_node"_s));
    }

    // Each tool's first failing check, with and without the bound objects.
    void dispatch_data()
    {
        // Rows use both the underscore and the dot spelling of the tool names, so either must
        // reach the same checks. Where a row has more than one thing wrong, the expected error
        // tells which check comes first.
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<bool>("withMap");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("allowWrite");
        QTest::addColumn<QString>("error");
        const QVariantMap someId { { u"id"_s, u"x"_s } };
        const QVariantMap place { { u"name"_s, u"南京"_s } };
        const QVariantMap route { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s } };
        // The document, the map and the id all lack here. The answer names the arguments, so they
        // are checked before the bound objects.
        QTest::newRow("fit: arguments before the map") << false << false << u"spatial_fit_node"_s << QVariantMap()
                                                        << false << u"invalid_arguments"_s;
        QTest::newRow("fit: no document") << false << true << u"spatial.fit_node"_s << someId << false
                                          << u"map_unavailable"_s;
        QTest::newRow("fit: no map") << true << false << u"spatial_fit_node"_s << someId << false
                                     << u"map_unavailable"_s;
        QTest::newRow("fit: unknown node") << true << true << u"spatial_fit_node"_s << someId << false
                                           << u"node_not_found"_s;
        QTest::newRow("locate: no map") << true << false << u"spatial_locate_place"_s << place << false
                                        << u"map_unavailable"_s;
        QTest::newRow("locate: no document") << false << true << u"spatial.locate_place"_s << place << false
                                             << u"map_unavailable"_s;
        // The route tool reports a lacking document as document_unavailable, where fit and locate
        // answer map_unavailable for the same state.
        QTest::newRow("route: no document") << false << true << u"spatial_plan_route"_s << route << false
                                            << u"document_unavailable"_s;
        QTest::newRow("route: no map") << true << false << u"spatial.plan_route"_s << route << false
                                       << u"map_unavailable"_s;
        QTest::newRow("route: no destination") << true << true << u"spatial_plan_route"_s
                                               << QVariantMap { { u"origin"_s, u"南京站"_s } } << false
                                               << u"invalid_route_place"_s;
        // The name of the unknown key follows the colon in the error, so the answer says which
        // argument to leave out.
        QTest::newRow("route: unknown key") << true << true << u"spatial_plan_route"_s
                                            << QVariantMap { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s }, { u"mode"_s, u"walk"_s } } << false
                                            << u"invalid_route_argument:mode"_s;
        // The key zeta is unknown to the tool, yet the error does not name it: with allowWrite set
        // the call is turned away before its arguments are read. A plan comes from a call without
        // allowWrite, as in drawPlans().
        QTest::newRow("draw: confirmed is a UI intent") << true << true << u"spatial_draw_feature"_s << QVariantMap { { u"zeta"_s, 1 } }
                                                        << true << u"ui_intent_unavailable"_s;
        QTest::newRow("draw: no document") << false << true << u"spatial_draw_feature"_s << QVariantMap() << false
                                           << u"document_unavailable"_s;
        QTest::newRow("ui action: no map") << true << false << u"spatial_ui_action"_s << QVariantMap() << false
                                           << u"ui_intent_unavailable"_s;
        // The expected error is not written out here. forwardedError() asks an empty document for
        // it, so the row passes when the host's answer equals the one the document itself gives
        // for that name.
        QTest::newRow("names are exact") << true << true << u"Spatial_Fit_Node"_s << someId << false
                                         << forwardedError(u"Spatial_Fit_Node"_s, someId);
        QTest::newRow("an action id is forwarded") << true << true << u"spatial.map.fitNode"_s << someId << false
                                                   << forwardedError(u"spatial.map.fitNode"_s, someId);
    }
    void dispatch()
    {
        QFETCH(bool, withDocument);
        QFETCH(bool, withMap);
        QFETCH(QString, tool);
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, allowWrite);
        QFETCH(QString, error);
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(withDocument ? &document : nullptr);
        // The map exists in every row, also where it is not bound, so the camera can be compared
        // below in all of them.
        host.setMap(withMap ? map.get() : nullptr);
        const QVariantMap camera = map->camera();
        const QVariantMap answer = host.aiExecuteTool(tool, arguments, allowWrite);
        QCOMPARE(answer.value(u"ok"_s), QVariant(false));
        QCOMPARE(answer.value(u"error"_s).toString(), error);
        QCOMPARE(map->camera(), camera);
        // A refused call must cost no request to the map service, whatever the reason for the
        // refusal.
        QCOMPARE(fixture->mock->callCount(), 0);
    }

    void withoutDocument()
    {
        SpatialAiToolHost host;
        QCOMPARE(host.aiReferenceContext({ u"a"_s }), errorResult(u"reference_host_unavailable"_s));
        // The asynchronous call must come back already finished when there is no document. That is
        // checked before result(), which would otherwise block on an unfinished future.
        const QFuture<QVariantMap> future = host.aiExecuteToolAsync(u"spatial_get_context"_s, {});
        QVERIFY(future.isFinished());
        QCOMPARE(future.result(), errorResult(u"document_unavailable"_s));
        QCOMPARE(host.aiExecuteTool(u"spatial_get_context"_s, {}), errorResult(u"document_unavailable"_s));
        // A destroyed document reads as unbound.
        auto document = std::make_unique<SpatialDocument>();
        host.setDocument(document.get());
        QVERIFY(host.aiExecuteTool(u"spatial_get_context"_s, {}).value(u"ok"_s).toBool());
        // The document is destroyed while it is still bound and without setDocument(nullptr), so
        // the host has to notice this by itself and not keep a dangling pointer.
        document.reset();
        QCOMPARE(host.document(), nullptr);
        QCOMPARE(host.aiExecuteTool(u"spatial_get_context"_s, {}), errorResult(u"document_unavailable"_s));
    }

    void generation()
    {
        SpatialDocument document;
        auto map = makeMap();
        auto other = makeMap();
        SpatialAiToolHost host;
        quint64 last = host.requestGeneration();
        // Each call compares with the generation at the call before and then stores the new one,
        // so a check covers just the step since the last check. Leaving out one advanced() would
        // let its step count for the next.
        const auto advanced = [&] {
            const bool moved = host.requestGeneration() > last;
            last = host.requestGeneration();
            return moved;
        };
        host.setDocument(&document);
        QVERIFY(advanced());
        // Binding the same object again is no change and must not advance the generation, or a
        // needless rebind would make waiting requests obsolete. The same holds for the map below.
        host.setDocument(&document);
        QVERIFY(!advanced());
        host.setMap(map.get());
        QVERIFY(advanced());
        host.setMap(map.get());
        QVERIFY(!advanced());
        map->setCamera(camera(100, 30, 6));
        QVERIFY(advanced());
        // This map is not bound yet, so moving its camera must leave the generation alone.
        other->setCamera(camera(90, 20, 4));
        QVERIFY(!advanced());
        // The signal is emitted by hand, which gives the host the event of an opened project
        // without a project file.
        emit document.projectOpened();
        QVERIFY(advanced());
        host.cancelAiTools();
        QVERIFY(advanced());
        host.setMap(other.get());
        QVERIFY(advanced());
        // After the switch to the other map the first one must no longer count. The step fails if
        // the host stays connected to the old map.
        map->setCamera(camera(100, 31, 6));
        QVERIFY(!advanced());
    }

    void locateArguments_data()
    {
        // Each row breaks one rule: the name must not be blank, has at most 80 characters, is the
        // sole key, and must be text, so the number 5 is not converted. All of them get the same
        // error and message.
        QTest::addColumn<QVariantMap>("arguments");
        QTest::newRow("blank") << QVariantMap { { u"name"_s, u"  "_s } };
        QTest::newRow("81 characters") << QVariantMap { { u"name"_s, QString(81, u'地') } };
        QTest::newRow("another key") << QVariantMap { { u"name"_s, u"x"_s }, { u"city"_s, u"y"_s } };
        QTest::newRow("not text") << QVariantMap { { u"name"_s, 5 } };
    }
    void locateArguments()
    {
        QFETCH(QVariantMap, arguments);
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        const QVariantMap answer = host.aiExecuteTool(u"spatial_locate_place"_s, arguments);
        QCOMPARE(answer.value(u"error"_s).toString(), u"invalid_arguments"_s);
        QCOMPARE(answer.value(u"message"_s).toString(), u"请提供 1 至 80 字的地名"_s);
        QCOMPARE(fixture->mock->callCount(), 0);
    }

    void locate()
    {
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        // The call blocks until the map is in place. hold is false here, so the mock answers at
        // once and the camera can be read right after the return.
        const QVariantMap answer = host.locatePlace({ { u"name"_s, u"山东"_s } });
        QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(answer)));
        QCOMPARE(answer.value(u"name"_s).toString(), u"山东省"_s);
        QCOMPARE(answer.value(u"message"_s).toString(), u"地图已定位到山东省"_s);
        QCOMPARE(answer.value(u"camera"_s).toMap(), map->camera());
        // Searched without a default city: a province is not a place in one.
        QCOMPARE(fixture->mock->calls().size(), 1);
        QVERIFY(!fixture->mock->calls().first().post.contains(u"specify"_s));
        // The extent fills the view less the margin.
        const QPointF northWest = map->positionForCoordinate(QPointF(114.8, 38.4));
        const QPointF southEast = map->positionForCoordinate(QPointF(122.7, 34.4));
        QVERIFY(northWest.x() >= 32 - 1e-6 && northWest.y() >= 32 - 1e-6);
        QVERIFY(southEast.x() <= 800 - 32 + 1e-6 && southEast.y() <= 600 - 32 + 1e-6);
        // Lying inside the margin is not enough, since a view zoomed far out would pass too. The
        // extent must touch the margin on one axis, which shows that the zoom is the closest that
        // still fits.
        QVERIFY(qAbs(northWest.x() - 32) < 1e-3 || qAbs(northWest.y() - 32) < 1e-3);
        TESSARY_VERIFY_NO_KEY(answer);
    }

    // The candidates of an ambiguous search stay in the host, so a route can
    // name one by its id, until the map changes.
    void candidatesForRoutes()
    {
        SpatialDocument document;
        auto map = makeMap();
        auto other = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        // The mock answers this keyword with ten places, so the host has to report the search as
        // ambiguous and list the candidates instead of moving the map to one of them.
        const QVariantMap ambiguous = host.locatePlace({ { u"name"_s, u"车站"_s } });
        QCOMPARE(ambiguous.value(u"error"_s).toString(), u"tianditu_place_ambiguous"_s);
        // On an empty list value(0) gives an invalid QVariant, and the chain ends in an empty
        // string. The size check below then fails in place of an index out of range. 36 is the
        // length of a UUID written without braces.
        const QString candidate
            = ambiguous.value(u"candidates"_s).toList().value(0).toMap().value(u"candidateId"_s).toString();
        QCOMPARE(candidate.size(), 36);
        const QVariantMap route { { u"origin"_s, QVariantMap { { u"candidateId"_s, candidate } } },
            { u"destination"_s, u"南京南站"_s } };
        // One end is given by the candidate's id and the other by name, so a single request covers
        // both ways to name a place.
        const QVariantMap planned = host.aiExecuteTool(u"spatial_plan_route"_s, route);
        QVERIFY2(planned.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(planned)));
        host.setMap(other.get());
        // The arguments are the same as in the call that succeeded; the map is all that changed.
        // The refusal therefore shows that the host has dropped the candidates.
        QCOMPARE(host.aiExecuteTool(u"spatial_plan_route"_s, route).value(u"ok"_s), QVariant(false));
    }

    // A held search ends "cancelled" by whatever made it obsolete, and the
    // map stays where that left it.
    void heldLocateCancelled_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("pan") << u"pan"_s;
        QTest::newRow("second search") << u"second"_s;
        QTest::newRow("project open") << u"project"_s;
        QTest::newRow("cancelAiTools") << u"cancel"_s;
        QTest::newRow("fit to a node") << u"fit"_s;
        QTest::newRow("map hidden") << u"hidden"_s;
    }
    void heldLocateCancelled()
    {
        QFETCH(QString, cause);
        SpatialDocument document;
        const QString group = document.createGroup(u"组"_s);
        const QString layer = document.createLayer(group, u"点"_s, u"point"_s);
        // The fit row needs a node with an extent, and a layer without features has none, so the
        // layer gets one point at 100, 20. The other rows make it too and do not use it.
        QVERIFY(document
                    .executeCommand(u"spatial.feature.create"_s,
                        { { u"layerId"_s, layer }, { u"tool"_s, u"point"_s },
                            { u"coordinates"_s, QVariantList { QVariantList { 100.0, 20.0 } } } })
                    .value(u"ok"_s)
                    .toBool());
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        // Must be set before the search, since the mock copies it into the answer when the request
        // arrives.
        hold = true;
        const QVariantMap userCamera = camera(90.5, 25.5, 7);
        QVariantMap second;
        // Runs inside the locatePlace() call below, once its request is held. The locals are
        // captured by reference, which works because this function does not return before that
        // call does.
        whenHeld(&host, [&] {
            if (cause == u"pan"_s) {
                // The signal that a user's gesture would send is emitted by hand, and then the
                // camera moves to the place the user chose. The cancelled search must leave that
                // camera alone.
                emit map->navigationStarted();
                map->setCamera(userCamera);
            } else if (cause == u"second"_s) {
                // Clearing hold lets the nested search get its reply at once while the first stays
                // held. The nested call returns with its map move done before the first one is
                // released.
                hold = false;
                second = host.locatePlace({ { u"name"_s, u"南京"_s } });
            } else if (cause == u"project"_s) {
                emit document.projectOpened();
            } else if (cause == u"cancel"_s) {
                host.cancelAiTools();
            } else if (cause == u"fit"_s) {
                QVERIFY(host.fitNode({ { u"id"_s, layer } }).value(u"ok"_s).toBool());
            } else {
                host.setMap(nullptr);
            }
            // The reply is let go after the disturbance, so it reaches a search that is already
            // obsolete. Released earlier, it could complete the search and the test would show
            // nothing.
            fixture->server.releaseHeld();
        });
        const QVariantMap before = map->camera();
        const QVariantMap answer = host.locatePlace({ { u"name"_s, u"山东"_s } });
        // The whole answer is compared, so a cancelled search must not carry a camera or a place
        // name with it.
        QCOMPARE(answer,
            (QVariantMap { { u"ok"_s, false }, { u"error"_s, u"cancelled"_s }, { u"message"_s, u"地图定位已取消"_s } }));
        // What the camera should be depends on the cause: the user's camera after a pan, the
        // second search's after that search, and the one from before the call after a project
        // opening, a cancel or a hidden map. The fit row has no camera check, as the fit moves the
        // map itself.
        if (cause == u"pan"_s) {
            QVERIFY(qAbs(map->camera().value(u"longitude"_s).toDouble() - 90.5) < 1e-9);
            QVERIFY(qAbs(map->camera().value(u"latitude"_s).toDouble() - 25.5) < 1e-9);
        }
        else if (cause == u"second"_s)
            QCOMPARE(map->camera(), second.value(u"camera"_s).toMap());
        else if (cause != u"fit"_s)
            QCOMPARE(map->camera(), before);
        if (cause == u"second"_s)
            QVERIFY2(second.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(second)));
    }

    // The host deleted while its search waits: the call still returns, and
    // nothing of the host is touched afterwards (the ASan build checks).
    void hostDeletedDuringWait()
    {
        SpatialDocument document;
        auto map = makeMap();
        // Made with new because the test deletes it in the middle of a call; a local object would
        // be destroyed a second time at the end of the function.
        auto *host = new SpatialAiToolHost;
        QPointer<SpatialAiToolHost> watched(host);
        host->setDocument(&document);
        host->setMap(map.get());
        hold = true;
        const QVariantMap before = map->camera();
        // The step is tied to the document, not to the host as in the other tests, because it
        // deletes the host while it runs and its context has to outlive that.
        whenHeld(&document, [&] {
            delete host;
            fixture->server.releaseHeld();
        });
        const QVariantMap answer = host->locatePlace({ { u"name"_s, u"山东"_s } });
        // From here on the pointer host dangles. The QPointer became null when the object was
        // destroyed, so the test asks that one and does not touch host again.
        QVERIFY(watched.isNull());
        QCOMPARE(answer.value(u"error"_s).toString(), u"cancelled"_s);
        QCOMPARE(map->camera(), before);
    }

    void fitNaturalEarth()
    {
        TempFolder folder;
        const QString path = folder.path() + u"/countries.shp"_s;
        writeCountries(path);
        SpatialDocument document;
        const QString layer = loadSource(document, path);
        QVERIFY(!layer.isEmpty());
        // The owning group is asked for when the layer is found, which avoids following a null
        // pointer. Its id is used further down for the refusal of a group.
        const QString group = document.lookupNode(layer) ? document.owningGroup(layer)->id : QString();
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());

        const QVariantMap answer = host.aiExecuteTool(u"spatial_fit_node"_s, { { u"id"_s, layer } });
        QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(answer)));
        // The keys of a QVariantMap come out sorted, so the expected list is in alphabetical
        // order. Comparing the full list also fails on an extra key.
        QCOMPARE(answer.keys(), (QStringList { u"camera"_s, u"extent"_s, u"id"_s, u"kind"_s, u"message"_s, u"name"_s,
                                    u"ok"_s, u"revision"_s }));
        QCOMPARE(answer.value(u"kind"_s).toString(), u"layer"_s);
        QCOMPARE(answer.value(u"revision"_s).toULongLong(), document.revision());
        QCOMPARE(answer.value(u"camera"_s).toMap(), map->camera());
        QCOMPARE(answer.value(u"message"_s).toString(),
            u"地图已缩放至图层“%1”的范围"_s.arg(answer.value(u"name"_s).toString()));
        const QVariantMap extent = answer.value(u"extent"_s).toMap();
        const QList<double> expected = ogrExtent(path);
        // ogrinfo prints six decimals.
        const char *sides[] = { "west", "south", "east", "north" };
        for (int i = 0; i < 4; ++i) {
            // Half a unit of the sixth decimal is the largest error that rounding to six decimals
            // can make: 83.1234564 is printed as 83.123456, which is 4e-7 off.
            QVERIFY2(qAbs(extent.value(QLatin1String(sides[i])).toDouble() - expected[i]) <= 5e-7,
                qPrintable(KeyWatch::asJson(extent)));
        }
        // The corners come from ogrinfo's rounded numbers, not from the answer, so the pixel
        // tolerance is 1e-3 here against 1e-6 in locate().
        const QPointF northWest = map->positionForCoordinate(QPointF(expected[0], expected[3]));
        const QPointF southEast = map->positionForCoordinate(QPointF(expected[2], expected[1]));
        QVERIFY2(northWest.x() >= 32 - 1e-3 && northWest.y() >= 32 - 1e-3 && southEast.x() <= 800 - 32 + 1e-3
                && southEast.y() <= 600 - 32 + 1e-3,
            qPrintable(u"%1 %2 %3 %4 %5"_s.arg(northWest.x()).arg(northWest.y()).arg(southEast.x()).arg(southEast.y())
                           .arg(KeyWatch::asJson(map->camera()))));

        // The checks in order, the map untouched by each.
        const QVariantMap fitted = map->camera();
        const auto error = [&](const QVariantMap &arguments) {
            return host.fitNode(arguments).value(u"error"_s).toString();
        };
        // The rows go from the form of the arguments to the node. An extra key, a blank id, 513
        // characters and a number are invalid arguments, while 512 characters pass and fail at the
        // lookup, which puts the limit at 512.
        QCOMPARE(error({ { u"id"_s, layer }, { u"zoom"_s, 3 } }), u"invalid_arguments"_s);
        QCOMPARE(error({ { u"id"_s, u"   "_s } }), u"invalid_arguments"_s);
        QCOMPARE(error({ { u"id"_s, QString(513, u'a') } }), u"invalid_arguments"_s);
        QCOMPARE(error({ { u"id"_s, 12 } }), u"invalid_arguments"_s);
        QCOMPARE(error({ { u"id"_s, QString(512, u'a') } }), u"node_not_found"_s);
        // The id is looked up as given. A space in front of a valid id is not trimmed away, so the
        // node is not found.
        QCOMPARE(error({ { u"id"_s, u" "_s + layer } }), u"node_not_found"_s);
        QCOMPARE(error({ { u"id"_s, group } }), u"invalid_extent_node"_s);
        QCOMPARE(host.fitNode({ { u"id"_s, group } }).value(u"message"_s).toString(),
            u"请选择分组中的具体图层或要素进行定位"_s);
        QCOMPARE(map->camera(), fitted);
    }

    void fitFeatureAndNames()
    {
        SpatialDocument document;
        // 255 letters, then a character outside the basic plane: the cut at
        // 256 would split its surrogate pair.
        const QString longName = QString(255, u'a') + u"𠀋"_s + QString(44, u'b');
        const QVariantMap imported = document.executeCommand(u"spatial.external.import"_s,
            { { u"groupName"_s, u"组"_s }, { u"layerName"_s, u"点"_s }, { u"geometryType"_s, u"point"_s },
                { u"items"_s,
                    QVariantList { QVariantMap {
                        { u"coordinates"_s, QVariantList { 118.8, 32.05 } }, { u"name"_s, longName } } } } });
        QVERIFY2(imported.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(imported)));
        const QString layer = imported.value(u"value"_s).toMap().value(u"layerId"_s).toString();
        // The pointer leads to a node of the document and is not used after createLayer() below
        // changes the document; the id of the child is copied out first.
        const SpatialNode *layerNode = document.lookupNode(layer);
        QVERIFY(layerNode && layerNode->children.size() == 1);
        const QString feature = layerNode->children.first();
        // The document keeps the name in full, so the shortening checked below belongs to the
        // host's answer and not to the import.
        QCOMPARE(document.lookupNode(feature)->name, longName);
        const QString empty = document.createLayer(document.owningGroup(layer)->id, u"空"_s, u"line"_s);
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());

        const QVariantMap onFeature = host.fitNode({ { u"id"_s, feature } });
        QVERIFY2(onFeature.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(onFeature)));
        QCOMPARE(onFeature.value(u"kind"_s).toString(), u"feature"_s);
        // A cut at 256 units would keep the first half of the pair, so the host has to step back
        // to 255. The message must use the same shortened name.
        QCOMPARE(onFeature.value(u"name"_s).toString(), QString(255, u'a'));
        QCOMPARE(onFeature.value(u"message"_s).toString(), u"地图已缩放至要素“%1”的范围"_s.arg(QString(255, u'a')));
        // A point has an extent without width or height, so the view is centred on it, at half of
        // 800 by 600. No zoom follows from such an extent; the answer must stay at 16 or below.
        const QPointF centre = map->positionForCoordinate(QPointF(118.8, 32.05));
        QVERIFY(qAbs(centre.x() - 400) < 1e-6 && qAbs(centre.y() - 300) < 1e-6);
        QVERIFY(map->camera().value(u"zoom"_s).toDouble() <= 16);

        const QVariantMap noExtent = host.fitNode({ { u"id"_s, empty } });
        QCOMPARE(noExtent.value(u"ok"_s), QVariant(false));
        // The error code is the one the document gives for the extent of this empty layer, passed
        // through by the host, while the message is the host's own.
        QCOMPARE(noExtent.value(u"error"_s), document.nodeExtent(empty).value(u"error"_s));
        QCOMPARE(noExtent.value(u"message"_s).toString(), u"目标没有可定位的空间范围，地图保持原位置"_s);
    }

    // A fit the display system refuses names the system and says whether
    // the extent leaves its area of use, which is the one projinfo gives.
    void fitOutsideArea()
    {
        const QString crs = u"EPSG:4499"_s;
        // WKT2 writes the box as south, west, north, east, unlike ogrinfo's extent with the west
        // first. The captures are therefore compared with south, west, north and east in that
        // order.
        const QRegularExpressionMatch box
            = QRegularExpression(u"BBOX\\[([-\\d.]+),([-\\d.]+),([-\\d.]+),([-\\d.]+)\\]"_s)
                  .match(QString::fromUtf8(runTool(u"projinfo"_s, { crs, u"-o"_s, u"WKT2:2019"_s })));
        QVERIFY(box.hasMatch());
        const QVariantMap area = crsDefinition(crs);
        QCOMPARE(area.value(u"south"_s).toDouble(), box.captured(1).toDouble());
        QCOMPARE(area.value(u"west"_s).toDouble(), box.captured(2).toDouble());
        QCOMPARE(area.value(u"north"_s).toDouble(), box.captured(3).toDouble());
        QCOMPARE(area.value(u"east"_s).toDouble(), box.captured(4).toDouble());

        SpatialDocument document;
        // Imports one point into a layer of its own and returns the layer's id. A failed import
        // gives an empty id, which the check after the two calls catches.
        const auto importPoint = [&](const QString &layerName, double longitude, double latitude) {
            const QVariantMap imported = document.executeCommand(u"spatial.external.import"_s,
                { { u"groupName"_s, u"组"_s }, { u"layerName"_s, layerName }, { u"geometryType"_s, u"point"_s },
                    { u"items"_s,
                        QVariantList { QVariantMap { { u"coordinates"_s, QVariantList { longitude, latitude } },
                            { u"name"_s, layerName } } } } });
            return imported.value(u"value"_s).toMap().value(u"layerId"_s).toString();
        };
        const QString inside = importPoint(u"东海"_s, 123.0, 30.0);
        const QString outside = importPoint(u"非洲"_s, 10.0, 5.0);
        QVERIFY(!inside.isEmpty() && !outside.isEmpty());
        auto map = makeMap();
        map->setProjection({ { u"crs"_s, crs }, { u"allowApproximate"_s, true } });
        // Makes sure the map took the system before the fits are judged; if it had stayed with
        // another one, both points might fit and the refusal would not be tested.
        QCOMPARE(map->projection().value(u"crs"_s).toString(), crs);
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        // The point in the area must fit under the same system. That rules out a map that refuses
        // every fit, and it leaves a known camera to compare after the refusal.
        QVERIFY(host.fitNode({ { u"id"_s, inside } }).value(u"ok"_s).toBool());
        const QVariantMap camera = map->camera();
        const QVariantMap refused = host.fitNode({ { u"id"_s, outside } });
        // Whether a point so far from the zone can be converted is up to the installed PROJ. Where
        // it can, there is no refusal to check, so the test is skipped and not failed.
        if (refused.value(u"ok"_s).toBool())
            QSKIP("this PROJ converts the point far outside the zone");
        QCOMPARE(refused.value(u"error"_s).toString(), u"map_extent_unavailable"_s);
        QCOMPARE(refused.value(u"crs"_s).toString(), crs);
        QCOMPARE(refused.value(u"outsideArea"_s), QVariant(true));
        // The refusal carries the extent as the document reports it, so the caller can see where
        // the data lies although the map did not move.
        QCOMPARE(refused.value(u"extent"_s).toMap(), document.nodeExtent(outside));
        QCOMPARE(refused.value(u"message"_s).toString(),
            u"无法定位：目标范围超出 EPSG:4499 的适用区域。请核对数据导入时的源坐标系；也可切换至 WGS 84 或 Web "
            u"Mercator 查看目标位置。"_s);
        QCOMPARE(map->camera(), camera);
    }

    void route()
    {
        SpatialDocument document;
        auto map = makeMap();
        SpatialAiToolHost host;
        host.setDocument(&document);
        host.setMap(map.get());
        const QVariantMap arguments { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s } };
        // 4096 is the largest number of points a route may have, and 4097 is refused below.
        // coordinateLists_data() has the same bound for a list of coordinates.
        drivePoints = 4096;
        const QVariantMap answer = host.aiExecuteTool(u"spatial_plan_route"_s, arguments);
        QVERIFY2(answer.value(u"ok"_s).toBool(), qPrintable(KeyWatch::asJson(answer)));
        // The points stay in the host and the answer gives their number and a routeId; the drawing
        // tool later takes that id, as in drawRoutes().
        QVERIFY(!answer.contains(u"coordinates"_s));
        QCOMPARE(answer.value(u"pointCount"_s).toInt(), 4096);
        QCOMPARE(answer.value(u"mode"_s).toString(), u"driving"_s);
        QCOMPARE(answer.value(u"provider"_s).toString(), u"tianditu"_s);
        QCOMPARE(answer.value(u"message"_s).toString(), u"已查询驾车路线，共 4096 个路网点，等待绘制。"_s);
        // The id must be a lower-case UUID without braces, in groups of 8, 4, 4, 4 and 12
        // hexadecimal digits.
        QVERIFY(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s)
                    .match(answer.value(u"routeId"_s).toString())
                    .hasMatch());
        drivePoints = 4097;
        QCOMPARE(host.aiExecuteTool(u"spatial_plan_route"_s, arguments),
            errorResult(u"route_click_limit_or_invalid_geometry"_s));
        // A single point makes no line. Just the failure is checked here and not which error it
        // has.
        drivePoints = 1;
        const QVariantMap single = host.aiExecuteTool(u"spatial_plan_route"_s, arguments);
        QCOMPARE(single.value(u"ok"_s), QVariant(false));

        // An edit of the document while the request waits makes it stale.
        drivePoints = 3;
        // Both the search and the drive handler look at hold, so the step runs at whichever
        // request of the plan waits first. Creating a group then changes the document under the
        // plan.
        hold = true;
        whenHeld(&host, [&] {
            document.createGroup(u"新组"_s);
            fixture->server.releaseHeld();
        });
        QCOMPARE(host.aiExecuteTool(u"spatial_plan_route"_s, arguments), errorResult(u"cancelled"_s));
    }

    // Each check of the drawing plan in its order, on a document with an
    // active polygon layer.
    void drawChecks_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<qlonglong>("expectedRevision");
        QTest::addColumn<QString>("error");
        // Builds a list of coordinate pairs. The QVariant around each pair keeps it one element,
        // as in addSquare().
        const auto pairs = [](std::initializer_list<std::pair<double, double>> points) {
            QVariantList list;
            for (const auto &[x, y] : points)
                list.append(QVariant(QVariantList { x, y }));
            return list;
        };
        // The rows are built before the document of the test exists, so its ids are not known
        // here. drawChecks() replaces this marker and "@line".
        const QString polygon = u"@polygon"_s; // replaced by the layer's id
        // The row has an unknown key as well as a revision that does not match, and the revision
        // has to win. The other rows pass -1, which asks for no particular revision.
        QTest::newRow("stale revision first") << QVariantMap { { u"zeta"_s, 1 } } << qlonglong(99)
                                              << u"revision_conflict"_s;
        // A QVariantMap keeps its keys sorted: shape, style, zeta. shape is known, so style is the
        // first extra key, although zeta is written first.
        QTest::newRow("first extra key") << QVariantMap { { u"zeta"_s, 1 }, { u"style"_s, 2 }, { u"shape"_s, u"star"_s } }
                                         << qlonglong(-1) << u"invalid_drawing_argument:style"_s;
        QTest::newRow("unknown shape") << QVariantMap { { u"shape"_s, u"hexagon"_s }, { u"layerId"_s, polygon } }
                                       << qlonglong(-1) << u"invalid_drawing_shape"_s;
        QTest::newRow("no layer") << QVariantMap { { u"shape"_s, u"star"_s } } << qlonglong(-1)
                                  << u"layer_not_found"_s;
        // The polygon layer is the active one here, so it is the kind of geometry that fails. The
        // next row has a fitting layer that is not active and gets past this check.
        QTest::newRow("line on a polygon layer") << QVariantMap { { u"shape"_s, u"line"_s }, { u"layerId"_s, polygon } }
                                                 << qlonglong(-1) << u"incompatible_geometry"_s;
        QTest::newRow("layer not active") << QVariantMap { { u"shape"_s, u"line"_s }, { u"layerId"_s, u"@line"_s } }
                                          << qlonglong(-1) << u"drawing_layer_not_active"_s;
        QTest::newRow("unknown space") << QVariantMap { { u"shape"_s, u"star"_s }, { u"layerId"_s, polygon },
                                              { u"coordinateSpace"_s, u"mercator"_s } }
                                       << qlonglong(-1) << u"invalid_coordinate_space"_s;
        QTest::newRow("space not text") << QVariantMap { { u"shape"_s, u"star"_s }, { u"layerId"_s, polygon },
                                               { u"coordinateSpace"_s, 1 } }
                                        << qlonglong(-1) << u"invalid_coordinate_space"_s;
        QTest::newRow("route as polygon") << QVariantMap { { u"shape"_s, u"polygon"_s }, { u"layerId"_s, polygon },
                                                 { u"routeId"_s, u"x"_s } }
                                          << qlonglong(-1) << u"invalid_route_drawing"_s;
        // A star is given without points and the host works them out, so a list that would be
        // valid for a polygon is refused. drawPlans() shows the ten points of a star without
        // coordinates.
        QTest::newRow("star with coordinates")
            << QVariantMap { { u"shape"_s, u"star"_s }, { u"layerId"_s, polygon },
                   { u"coordinates"_s, pairs({ { 1, 1 }, { 2, 2 }, { 3, 1 } }) } }
            << qlonglong(-1) << u"invalid_drawing_coordinates"_s;
        QTest::newRow("geographic without points")
            << QVariantMap { { u"shape"_s, u"polygon"_s }, { u"layerId"_s, polygon }, { u"coordinateSpace"_s, u"wgs84"_s } }
            << qlonglong(-1) << u"drawing_coordinates_required"_s;
        // A polygon needs at least three points. The two pairs are valid coordinates, so the count
        // is what fails.
        QTest::newRow("polygon of two points")
            << QVariantMap { { u"shape"_s, u"polygon"_s }, { u"layerId"_s, polygon },
                   { u"coordinates"_s, pairs({ { 1, 1 }, { 2, 2 } }) } }
            << qlonglong(-1) << u"invalid_drawing_point_count"_s;
        // One fraction, 0.01, lies too near the border of the view. coordinateLists_data() has the
        // bounds: 0.05 and 0.95 are accepted and 0.04 is not.
        QTest::newRow("viewport edge")
            << QVariantMap { { u"shape"_s, u"polygon"_s }, { u"layerId"_s, polygon },
                   { u"coordinates"_s, pairs({ { 0.01, 0.5 }, { 0.5, 0.5 }, { 0.5, 0.9 } }) },
                   { u"coordinateSpace"_s, u"viewport"_s } }
            << qlonglong(-1) << u"invalid_drawing_coordinates"_s;
        // Web Mercator ends near 85.0511 degrees, so 85.06 is just beyond it although it is a
        // valid latitude on the globe.
        QTest::newRow("latitude beyond the map")
            << QVariantMap { { u"shape"_s, u"polygon"_s }, { u"layerId"_s, polygon },
                   { u"coordinates"_s, pairs({ { 1, 85.06 }, { 2, 2 }, { 3, 1 } }) } }
            << qlonglong(-1) << u"invalid_drawing_coordinates"_s;
    }
    void drawChecks()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(qlonglong, expectedRevision);
        QFETCH(QString, error);
        DrawingPage page(u"polygon"_s, u"面"_s);
        SpatialDocument &document = page.document;
        const QString polygon = page.layer;
        const QString line = document.createLayer(page.group, u"线"_s, u"line"_s);
        // Selects the polygon layer again after the line layer was made, so the line layer exists
        // but is not active, which the "layer not active" row needs. The check below confirms it.
        document.selectNode(polygon);
        QCOMPARE(document.activeLayerSummary().toMap().value(u"id"_s).toString(), polygon);
        // Changing values through the iterator leaves the keys and the order of the map as they
        // are, so the loop may go on. A value that is no marker is kept.
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (it.value() == u"@polygon"_s)
                it.value() = polygon;
            else if (it.value() == u"@line"_s)
                it.value() = line;
        }
        // Read after the layers and the selection are set up, so the comparison at the end covers
        // the tool call alone.
        const quint64 revision = document.revision();
        QCOMPARE(page.host.aiExecuteTool(u"spatial_draw_feature"_s, arguments, false, expectedRevision),
            errorResult(error));
        QCOMPARE(document.revision(), revision);
    }

    void drawPlans()
    {
        DrawingPage page(u"polygon"_s, u"面"_s);
        SpatialDocument &document = page.document;
        SpatialAiToolHost &host = page.host;
        MapCanvas *map = page.map.get();
        const QString polygon = page.layer;

        // The current revision is passed as the expected one, so this call also shows that a
        // matching revision is let through.
        const QVariantMap star = host.aiExecuteTool(u"spatial.draw_feature"_s,
            { { u"layerId"_s, polygon }, { u"shape"_s, u"star"_s } }, false, qlonglong(document.revision()));
        QCOMPARE(star.size(), 10);
        // The error is what a good plan answers with: nothing is drawn yet, and the drawing waits
        // in uiDrawing for the user's confirmation.
        QCOMPARE(star.value(u"error"_s).toString(), u"confirmation_required"_s);
        QCOMPARE(star.value(u"uiIntent"_s).toString(), u"ui.spatial.feature.draw"_s);
        QCOMPARE(star.value(u"revision"_s).toULongLong(), document.revision());
        QCOMPARE(star.value(u"summary"_s).toString(), u"在图层“面”通过 10 次地图点击绘制五角星，完成后保存一个要素。"_s);
        const QVariantMap plan = star.value(u"uiDrawing"_s).toMap();
        QCOMPARE(plan.keys(), (QStringList { u"camera"_s, u"coordinates"_s, u"fit"_s, u"height"_s, u"layerId"_s,
                                  u"projection"_s, u"tool"_s, u"width"_s }));
        QCOMPARE(plan.value(u"tool"_s).toString(), u"polygon"_s);
        // A five-pointed star has five tips and five inner corners, which makes the 10 clicks of
        // the summary.
        QCOMPARE(plan.value(u"coordinates"_s).toList().size(), 10);
        QCOMPARE(plan.value(u"fit"_s).toBool(), false);
        // The plan records the camera and the size of the view it was made for. Viewport positions
        // depend on both, so they have to be those of the map at this moment.
        QCOMPARE(plan.value(u"camera"_s).toMap(), map->camera());
        QCOMPARE(plan.value(u"width"_s).toDouble(), 800.0);

        // Viewport fractions become the coordinates shown at those pixels.
        const QVariantMap rectangle = host.aiExecuteTool(u"spatial_draw_feature"_s,
            { { u"layerId"_s, polygon }, { u"shape"_s, u"rectangle"_s }, { u"coordinateSpace"_s, u"viewport"_s },
                { u"coordinates"_s, QVariantList { QVariantList { 0.1, 0.1 }, QVariantList { 0.9, 0.9 } } } });
        const QVariantList corners = rectangle.value(u"uiDrawing"_s).toMap().value(u"coordinates"_s).toList();
        // A rectangle stays two opposite corners in the plan and is not filled out to four. Each
        // must equal the coordinate at its pixel: 0.1 of 800 by 600 is 80, 60 and 0.9 is 720, 540.
        QCOMPARE(corners.size(), 2);
        const QPointF first = map->coordinateAt(QPointF(80, 60));
        const QPointF second = map->coordinateAt(QPointF(720, 540));
        QCOMPARE(corners[0].toList(), (QVariantList { first.x(), first.y() }));
        QCOMPARE(corners[1].toList(), (QVariantList { second.x(), second.y() }));

        // A hidden layer cannot be drawn on; a view too small refuses first.
        document.setVisible(polygon, false);
        QCOMPARE(host.aiExecuteTool(u"spatial_draw_feature"_s, { { u"layerId"_s, polygon }, { u"shape"_s, u"star"_s } }),
            errorResult(u"tool_unavailable"_s));
        map->setSize({ 159, 400 });
        QCOMPARE(host.aiExecuteTool(u"spatial_draw_feature"_s, { { u"layerId"_s, polygon }, { u"shape"_s, u"star"_s } }),
            errorResult(u"map_unavailable"_s));
    }

    // A stored route is drawn with all its points; the fifth newer route and
    // a project opening make it expire.
    void drawRoutes()
    {
        DrawingPage page(u"line"_s, u"线"_s);
        SpatialDocument &document = page.document;
        SpatialAiToolHost &host = page.host;
        const QString line = page.layer;
        const QVariantMap route { { u"origin"_s, u"南京站"_s }, { u"destination"_s, u"南京南站"_s } };
        QStringList ids;
        // The routes get 3, 4, 5, 6 and 7 points, so the number of points tells which one was
        // drawn. With room for four, the fifth pushes out ids[0], and ids[1] with its 4 points is
        // the oldest left.
        for (int i = 0; i < 5; ++i) {
            drivePoints = 3 + i;
            ids.append(host.aiExecuteTool(u"spatial_plan_route"_s, route).value(u"routeId"_s).toString());
        }
        const auto draw = [&](const QString &id) {
            return host.aiExecuteTool(
                u"spatial_draw_feature"_s, { { u"layerId"_s, line }, { u"shape"_s, u"line"_s }, { u"routeId"_s, id } });
        };
        QCOMPARE(draw(ids[0]), errorResult(u"route_plan_expired"_s));
        const QVariantMap card = draw(ids[1]);
        QCOMPARE(card.value(u"error"_s).toString(), u"confirmation_required"_s);
        QCOMPARE(card.value(u"summary"_s).toString(),
            u"在图层“线”通过 4 次地图点击绘制折线，完成后保存一个要素。使用天地图驾车规划的完整路线点，不简化或截断。"_s);
        const QVariantMap plan = card.value(u"uiDrawing"_s).toMap();
        // A route asks the map to fit, unlike the star: the view is centred at 116.4, 39.9 and the
        // route lies near 118, 32, so its points may be out of sight.
        QCOMPARE(plan.value(u"fit"_s).toBool(), true);
        QVariantList expected;
        for (int i = 0; i < 4; ++i)
            expected.append(QVariant(QVariantList { 118.0 + i * 0.0001, 32.0 + i * 0.00005 }));
        const QVariantList drawn = plan.value(u"coordinates"_s).toList();
        QCOMPARE(drawn.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // The coordinates went through the text of the XML reply, so they are compared with a
            // small tolerance and not exactly.
            QVERIFY(qAbs(drawn[i].toList()[0].toDouble() - expected[i].toList()[0].toDouble()) < 1e-9);
            QVERIFY(qAbs(drawn[i].toList()[1].toDouble() - expected[i].toList()[1].toDouble()) < 1e-9);
        }
        // Drawing a route keeps it; a new project forgets every route.
        QCOMPARE(draw(ids[1]).value(u"error"_s).toString(), u"confirmation_required"_s);
        emit document.projectOpened();
        // ids[4] is the newest route and was not pushed out by a later one, so its expiry can come
        // just from the project opening.
        QCOMPARE(draw(ids[4]), errorResult(u"route_plan_expired"_s));
    }

    // The UI action checks in order, on a document with an active polygon
    // layer holding one feature and a group.
    void uiActionChecks_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<qlonglong>("expectedRevision");
        QTest::addColumn<QString>("error");
        // Builds the argument map from plain names, so a row can mix texts, numbers and booleans
        // in one list.
        const auto args = [](std::initializer_list<std::pair<const char *, QVariant>> pairs) {
            QVariantMap map;
            for (const auto &[name, value] : pairs)
                map.insert(QString::fromLatin1(name), value);
            return map;
        };
        QTest::newRow("stale revision") << args({ { "action", u"zoom_in"_s } }) << qlonglong(99)
                                        << u"revision_conflict"_s;
        QTest::newRow("unknown action") << args({ { "action", u"fly"_s } }) << qlonglong(-1) << u"unknown_ui_action"_s;
        QTest::newRow("action not text") << args({ { "action", 3 } }) << qlonglong(-1) << u"unknown_ui_action"_s;
        // Zooming takes no target, so an id is refused even though it names an existing layer.
        QTest::newRow("id without target") << args({ { "action", u"zoom_in"_s }, { "id", u"@layer"_s } })
                                           << qlonglong(-1) << u"invalid_ui_argument:id"_s;
        QTest::newRow("enabled off a switch") << args({ { "action", u"zoom_in"_s }, { "enabled", false } })
                                              << qlonglong(-1) << u"invalid_ui_argument:enabled"_s;
        // The switch must be a boolean. The text "false" is not converted, which matters as a
        // model may well send it in quotes.
        QTest::newRow("enabled as text") << args({ { "action", u"panel_layers"_s }, { "enabled", u"false"_s } })
                                         << qlonglong(-1) << u"invalid_ui_argument:enabled"_s;
        // ignoreFieldCase belongs to a query's expression and is refused when it comes without
        // one.
        QTest::newRow("case without expression")
            << args({ { "action", u"attribute_query"_s }, { "ignoreFieldCase", false } }) << qlonglong(-1)
            << u"invalid_ui_argument:ignoreFieldCase"_s;
        QTest::newRow("expression too long")
            << args({ { "action", u"attribute_query"_s }, { "expression", QString(4097, u'a') } }) << qlonglong(-1)
            << u"invalid_ui_argument:expression"_s;
        QTest::newRow("blank id") << args({ { "action", u"attribute_table"_s }, { "id", u"  "_s } }) << qlonglong(-1)
                                  << u"invalid_ui_argument:id"_s;
        QTest::newRow("id of 513") << args({ { "action", u"attribute_table"_s }, { "id", QString(513, u'a') } })
                                   << qlonglong(-1) << u"invalid_ui_argument:id"_s;
        // For an id that leads to no node the UI tool answers with the same error as for no active
        // layer, where fitNode() says node_not_found.
        QTest::newRow("unknown node") << args({ { "action", u"attribute_table"_s }, { "id", u"nowhere"_s } })
                                      << qlonglong(-1) << u"active_layer_unavailable"_s;
        QTest::newRow("group") << args({ { "action", u"attribute_table"_s }, { "id", u"@group"_s } }) << qlonglong(-1)
                               << u"invalid_ui_target"_s;
        QTest::newRow("feature for a layer action")
            << args({ { "action", u"attribute_table"_s }, { "id", u"@feature"_s } }) << qlonglong(-1)
            << u"invalid_ui_target"_s;
        // No id is given, so the active layer is the target. It holds the square made by
        // addSquare(), and that is what disables the control.
        QTest::newRow("edit a layer with features") << args({ { "action", u"edit_layer"_s } }) << qlonglong(-1)
                                                    << u"ui_control_disabled"_s;
    }
    void uiActionChecks()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(qlonglong, expectedRevision);
        QFETCH(QString, error);
        DrawingPage page(u"polygon"_s, u"面"_s);
        // The square must exist before the markers are replaced, since "@feature" stands for its
        // id. It also gives the layer the feature that the last row needs.
        const QString feature = addSquare(page);
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (it.value() == u"@layer"_s)
                it.value() = page.layer;
            else if (it.value() == u"@group"_s)
                it.value() = page.group;
            else if (it.value() == u"@feature"_s)
                it.value() = feature;
        }
        QCOMPARE(page.host.aiExecuteTool(u"spatial_ui_action"_s, arguments, true, expectedRevision), errorResult(error));
    }

    void uiActions()
    {
        DrawingPage page(u"polygon"_s, u"面"_s);
        const QString feature = addSquare(page);
        SpatialAiToolHost &host = page.host;
        const QVariantMap table = host.aiExecuteTool(u"spatial.ui_action"_s, { { u"action"_s, u"attribute_table"_s } });
        // A UI action succeeds with ok and an intent for the page to carry out, unlike a drawing,
        // which answers confirmation_required. The list is sorted, as keys() returns it.
        QCOMPARE(table.keys(), (QStringList { u"actionId"_s, u"execution"_s, u"ok"_s, u"requiresUiIntent"_s,
                                   u"revision"_s, u"title"_s, u"uiAction"_s, u"uiIntent"_s }));
        QCOMPARE(table.value(u"revision"_s).toULongLong(), page.document.revision());
        const QVariantMap record = table.value(u"uiAction"_s).toMap();
        // The expected record is the catalogue's entry with four keys set on top. Comparing whole
        // maps also fails if the host adds or drops a key.
        QVariantMap expected = findUiAction(u"attribute_table"_s);
        expected.insert(u"enabled"_s, true);
        expected.insert(u"id"_s, page.layer);
        expected.insert(u"name"_s, u"面"_s);
        expected.insert(u"nodeKind"_s, u"layer"_s);
        QCOMPARE(record, expected);

        // This action accepts a feature as its target, which attribute_table refuses with
        // invalid_ui_target in uiActionChecks().
        const QVariantMap style = host.aiExecuteTool(
            u"spatial_ui_action"_s, { { u"action"_s, u"style_settings"_s }, { u"id"_s, feature } });
        QCOMPARE(style.value(u"uiAction"_s).toMap().value(u"nodeKind"_s).toString(), u"feature"_s);

        const QVariantMap query = host.aiExecuteTool(u"spatial_ui_action"_s,
            { { u"action"_s, u"attribute_query"_s }, { u"expression"_s, u"[name] = 'China'"_s } });
        QCOMPARE(query.value(u"title"_s).toString(), u"执行属性表条件查询"_s);
        // The argument was not given, so true is its default once there is an expression.
        QCOMPARE(query.value(u"uiAction"_s).toMap().value(u"ignoreFieldCase"_s), QVariant(true));
        QCOMPARE(query.value(u"uiAction"_s).toMap().value(u"expression"_s).toString(), u"[name] = 'China'"_s);

        const QVariantMap panel
            = host.aiExecuteTool(u"spatial_ui_action"_s, { { u"action"_s, u"panel_layers"_s }, { u"enabled"_s, false } });
        // An explicit false has to arrive as false and must not be replaced by the default of true
        // seen in the first record.
        QCOMPARE(panel.value(u"uiAction"_s).toMap().value(u"enabled"_s), QVariant(false));

        // Without an active layer a targeted action has nothing to act on.
        SpatialDocument empty;
        // This document is destroyed before page and so before the host it is bound to. That is
        // allowed, because a destroyed document reads as unbound, as withoutDocument() checks.
        host.setDocument(&empty);
        QCOMPARE(host.aiExecuteTool(u"spatial_ui_action"_s, { { u"action"_s, u"attribute_table"_s } }),
            errorResult(u"active_layer_unavailable"_s));
        // Drawing tools need a layer to draw on, and their refusal has its own error, different
        // from that of the targeted action above.
        QCOMPARE(host.aiExecuteTool(u"spatial_ui_action"_s, { { u"action"_s, u"tool_polygon"_s } }),
            errorResult(u"tool_unavailable"_s));
    }

    void routeStore()
    {
        RoutePlanStore store;
        QStringList ids;
        // The store takes whatever map it is given, so a number stands in for a route. Five are
        // added and four stay: the first is dropped, and its id then gives an empty map.
        for (int i = 0; i < 5; ++i)
            ids.append(store.add({ { u"n"_s, i } }));
        QCOMPARE(store.size(), 4);
        QVERIFY(store.lookup(ids[0]).isEmpty());
        QCOMPARE(store.lookup(ids[1]).value(u"n"_s).toInt(), 1);
        QCOMPARE(store.lookup(ids[4]).value(u"n"_s).toInt(), 4);
        store.clear();
        QVERIFY(store.lookup(ids[4]).isEmpty());
    }

    void coordinateLists_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("viewport");
        QTest::addColumn<bool>("valid");
        const auto pair = [](const QVariant &x, const QVariant &y) { return QVariantList { x, y }; };
        QTest::newRow("three numbers") << QVariant(QVariantList { QVariantList { 1, 2, 3 } }) << false << false;
        // Numbers written as text and booleans are refused although QVariant could convert both,
        // so the check looks at the type and not just at the value.
        QTest::newRow("texts") << QVariant(QVariantList { pair(u"1"_s, u"2"_s) }) << false << false;
        QTest::newRow("boolean") << QVariant(QVariantList { pair(true, 0) }) << false << false;
        QTest::newRow("empty") << QVariant(QVariantList {}) << false << false;
        QTest::newRow("infinite") << QVariant(QVariantList { pair(qInf(), 0) }) << false << false;
        // The limits themselves are allowed: 180 degrees and the latitude at which square Web
        // Mercator ends. The next row is 0.0001 degrees beyond the first and fails.
        QTest::newRow("corner") << QVariant(QVariantList { pair(180, -85.0511287798066) }) << false << true;
        QTest::newRow("beyond 180") << QVariant(QVariantList { pair(180.0001, 0) }) << false << false;
        QTest::newRow("integers and doubles") << QVariant(QVariantList { pair(qlonglong(3), 4.5) }) << false << true;
        // Both bounds of the viewport range are hit in one pair, 0.05 and 0.95, so they count as
        // inside.
        QTest::newRow("viewport inside") << QVariant(QVariantList { pair(0.05, 0.95) }) << true << true;
        QTest::newRow("viewport edge") << QVariant(QVariantList { pair(0.04, 0.5) }) << true << false;
        QVariantList many;
        for (int i = 0; i < 4097; ++i)
            many.append(QVariant(pair(0.5, 0.5)));
        // QVariant takes its own copy of the list, so removing a point afterwards leaves this row
        // at 4097 and the next one gets 4096, the largest number accepted.
        QTest::newRow("4097 points") << QVariant(many) << true << false;
        many.removeLast();
        QTest::newRow("4096 points") << QVariant(many) << true << true;
    }
    void coordinateLists()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, viewport);
        QFETCH(bool, valid);
        QList<QPointF> points;
        QCOMPARE(validCoordinateList(value, viewport, points), valid);
        // The points are looked at for an accepted list alone; after a refusal the test expects
        // nothing of what points holds.
        if (valid)
            QCOMPARE(points.size(), value.toList().size());
    }

private:
    static QString forwardedError(const QString &name, const QVariantMap &arguments)
    {
        // A new, empty document is enough because the rows that use this also run on an empty one.
        // The static function can be called while the data rows are being built.
        SpatialDocument document;
        return document.aiExecuteTool(name, arguments).value(u"error"_s).toString();
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the output of moc
// is included after it, where the class is complete.
QTEST_MAIN(SpatialAiToolHostTest)
#include "tst_spatialaitoolhost.moc"
