/*
 * Drives the tile store against a local WMTS server that records its requests, and compares what
 * went over the wire with what the store then holds. A typical test passes request() a client
 * object and tiles with priorities, lets the event loop run until nothing is in flight, and reads
 * the tiles back with tile(). A tile takes two requests, base layer and annotation, so the
 * expected request counts are twice the tile counts. Held answers keep tiles in flight while a
 * test looks at the queue. The waits must run the event loop, because the store's work goes on
 * there.
 */
#include "common/processconstants.h"
#include "tilestorefixture.h"

#include <QDateTime>
#include <QPainter>
#include <QSignalSpy>
#include <QUrlQuery>

using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

class TestMapTileStore : public QObject
{
    Q_OBJECT
private slots:
    void composeTile_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<bool>("composed");
        QTest::addColumn<quint32>("pixel"); // expected 0xAARRGGBB at the centre

        const QByteArray blue = WmtsServer::solidPng(256, 256, 0xFF0000FF);
        // The annotation is red with alpha 0, so a composition that ignored alpha would show red.
        QTest::newRow("clear annotation shows the base")
            << blue << WmtsServer::solidPng(256, 256, 0x00FF0000) << true << quint32(0xFF0000FF);
        QTest::newRow("opaque annotation covers")
            << blue << WmtsServer::solidPng(256, 256, 0xFFFF0000) << true << quint32(0xFFFF0000);
        // Alpha 0x80 is 128 of 255: red becomes 128 (0x80) and the blue base keeps 127 (0x7F).
        QTest::newRow("half annotation blends")
            << blue << WmtsServer::solidPng(256, 256, 0x80FF0000) << true << quint32(0xFF80007F);
        // Nothing covers the pixel in either layer, and the result is opaque black.
        QTest::newRow("translucent base becomes opaque")
            << WmtsServer::solidPng(256, 256, 0x00000000) << WmtsServer::solidPng(256, 256, 0x00000000) << true
            << quint32(0xFF000000);
        // A layer of another size is refused, not scaled; the next row is short by a single pixel
        // column.
        QTest::newRow("512 base") << WmtsServer::solidPng(512, 512, 0xFF0000FF)
                                  << WmtsServer::solidPng(256, 256, 0x00000000) << false << quint32(0);
        QTest::newRow("small annotation") << blue << WmtsServer::solidPng(255, 256, 0x00000000) << false << quint32(0);
        // A server may send a text page where an image is expected; the base alone is then not
        // enough for a tile.
        QTest::newRow("annotation is not an image") << blue << QByteArray("<html>busy</html>") << false << quint32(0);
        QTest::newRow("empty base") << QByteArray() << blue << false << quint32(0);
    }

    void composeTile()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, annotation);
        QFETCH(bool, composed);
        QFETCH(quint32, pixel);
        const MapTiles::Tile tile = MapTileStore::composeTile(base, annotation);
        // Composing leaves the load time at 0; fetchesOneTile checks that a tile fetched by the
        // store carries a real one.
        QCOMPARE(tile.loadedAt, qint64(0));
        QCOMPARE(!tile.image.isNull(), composed);
        // A refused pair gives a null image, which has no size or pixel to compare.
        if (!composed)
            return;
        QCOMPARE(tile.image.size(), QSize(256, 256));
        QCOMPARE(tile.image.format(), QImage::Format_RGB32);
        const QRgb actual = tile.image.pixel(128, 128);
        // Blending may round either way, so a channel may be off by one. Alpha is left out, since
        // the RGB32 format has none.
        QVERIFY2(qAbs(qRed(actual) - qRed(pixel)) <= 1 && qAbs(qGreen(actual) - qGreen(pixel)) <= 1
                && qAbs(qBlue(actual) - qBlue(pixel)) <= 1,
            qPrintable(QString::number(actual, 16)));
    }

    // One tile: two requests with the protocol's headers, base layer first,
    // one key; the composed tile lands in the cache with its load time.
    void fetchesOneTile_data()
    {
        QTest::addColumn<bool>("imagery");
        QTest::addColumn<std::optional<QByteArray>>("refererVariable");
        QTest::addColumn<QByteArray>("referer");
        // No value means the variable is unset, and the store then sends its default referer.
        QTest::newRow("vector, default referer")
            << false << std::optional<QByteArray>() << QByteArray("http://localhost/");
        QTest::newRow("imagery, referer from the environment")
            << true << std::optional<QByteArray>(" https://gis.example/app ")
            << QByteArray(" https://gis.example/app ");
    }

    void fetchesOneTile()
    {
        QFETCH(bool, imagery);
        QFETCH(std::optional<QByteArray>, refererVariable);
        QFETCH(QByteArray, referer);
        // The variable is set before the fixture builds the store, so it is in place whenever the
        // store reads it.
        EnvOverride refererOverride("TESSARY_TDT_REFERER", refererVariable);
        TileStoreFixture f;
        // The spy must be connected before the request, or it could miss the signal.
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        QObject client;
        const MapTiles::Key key = TileStoreFixture::key(5, 26, 12, imagery);
        // Taken before the request, so that the tile's load time must lie between this moment and
        // the check.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        f.store->request(&client, { { key, 0.0 } });
        QVERIFY(changed.wait(30000));

        const MapTiles::Tile *tile = f.store->tile(key);
        QVERIFY(tile);
        QCOMPARE(tile->image.size(), QSize(256, 256));
        QCOMPARE(tile->image.format(), QImage::Format_RGB32);
        QVERIFY(tile->loadedAt >= before && tile->loadedAt <= QDateTime::currentMSecsSinceEpoch());
        QVERIFY(f.store->statusText().isEmpty());

        const QList<WmtsServer::Request> requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QStringList layers;
        for (const WmtsServer::Request &request : requests) {
            layers << request.queryItem(QStringLiteral("LAYER"));
            QCOMPARE(request.method, QByteArray("GET"));
            // The path repeats the layer name: LAYER=vec goes with "/vec_w/wmts". Taking the layer
            // from the request itself lets one loop check both requests.
            QCOMPARE(request.url.path(), QLatin1Char('/') + layers.last() + QStringLiteral("_w/wmts"));
            // Exactly the protocol's query items, in order, as they arrive.
            const QList<std::pair<QString, QString>> expected { { QStringLiteral("SERVICE"), QStringLiteral("WMTS") },
                { QStringLiteral("REQUEST"), QStringLiteral("GetTile") },
                { QStringLiteral("VERSION"), QStringLiteral("1.0.0") }, { QStringLiteral("LAYER"), layers.last() },
                { QStringLiteral("STYLE"), QStringLiteral("default") },
                { QStringLiteral("TILEMATRIXSET"), QStringLiteral("w") },
                { QStringLiteral("FORMAT"), QStringLiteral("tiles") },
                { QStringLiteral("TILEMATRIX"), QStringLiteral("5") },
                { QStringLiteral("TILECOL"), QStringLiteral("26") },
                { QStringLiteral("TILEROW"), QStringLiteral("12") },
                { QStringLiteral("tk"), QString::fromLatin1(TileStoreFixture::kKey) } };
            // Lists of pairs compare by position, so a changed order of the query items fails too.
            QCOMPARE(QUrlQuery(request.url).queryItems(), expected);
            QCOMPARE(request.headers.value("user-agent"), tessary::webTileUserAgent);
            QCOMPARE(request.headers.value("referer"), referer.trimmed()); // the wire trims header values
            QVERIFY(!request.headers.contains("origin"));
        }
        // Sorting makes the check independent of which of the two requests arrived first.
        layers.sort();
        QCOMPARE(layers,
            imagery ? (QStringList { QStringLiteral("cia"), QStringLiteral("img") })
                    : (QStringList { QStringLiteral("cva"), QStringLiteral("vec") }));

        // A cached tile is never requested again.
        f.store->request(&client, { { key, 0.0 } });
        // An unwanted request would need time to arrive; without the wait the count would be
        // compared too early to see it.
        QTest::qWait(100);
        QCOMPARE(f.server.requestCount(), qsizetype(2));
    }

    // Tiles spread over the keys of a key file; both layers use one key.
    void spreadsOverKeys()
    {
        TempFolder folder;
        const QStringList keys { QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
            QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), QStringLiteral("cccccccccccccccccccccccccccccccc") };
        // Given a key file, the fixture unsets the key variable, which would otherwise win over
        // the file.
        TileStoreFixture f(folder.writeFile(QStringLiteral("keys.txt"), keys.join(QLatin1Char('\n')).toLatin1()));
        QObject client;
        QList<MapTiles::Request> wanted;
        for (int x = 0; x < 6; ++x)
            wanted.append({ TileStoreFixture::key(3, x, 2), double(x) });
        f.store->request(&client, wanted);
        // Six tiles with two layers each make 12 requests.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requestCount(), qsizetype(12), 30000);
        for (const WmtsServer::Request &request : f.server.requests()) {
            const int x = request.queryItem(QStringLiteral("TILECOL")).toInt();
            // The key follows from the tile alone, so both layers of a tile get the same one. With
            // zoom 3 and row 2, column 0 gives 5 % 3 = 2, the third key, and column 1 gives 36 % 3
            // = 0, the first.
            QCOMPARE(request.queryItem(QStringLiteral("tk")), keys.at((31 * x + 3 + 2) % 3));
        }
    }

    // Most urgent first, never more than six tiles in flight, and each
    // finished tile lets the next start.
    void prioritiesAndSixInFlight()
    {
        TileStoreFixture f;
        // No tile can finish until the test releases its answers, so the in-flight count stays at
        // its limit.
        f.answerAll(TileStoreFixture::heldTile());

        // Priorities in a scrambled order; rank r has priority r.
        QList<MapTiles::Request> wanted;
        QStringList byRank(20);
        for (int i = 0; i < 20; ++i) {
            // 7 and 20 share no factor, so the ranks 0 to 19 come up once each: 0, 7, 14, 1, 8 and
            // so on.
            const int rank = (i * 7) % 20;
            const MapTiles::Key key = TileStoreFixture::key(6, i, 9);
            wanted.append({ key, double(rank) });
            byRank[rank] = TileStoreFixture::id(key);
        }
        int maxInFlight = 0;
        // The count is also sampled at each change signal, where a finished tile may already have
        // let the next one start.
        connect(f.store.get(), &MapTileStore::changed, this,
            [&] { maxInFlight = std::max(maxInFlight, f.store->inFlightCount()); });
        QObject client;
        f.store->request(&client, wanted);
        // No event loop has run yet, so the first six tiles must be started inside request()
        // itself.
        QCOMPARE(f.store->inFlightCount(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(f.server.heldCount() > 0, 30000);
        // Leaves time for a seventh tile to start by mistake.
        QTest::qWait(150);
        QCOMPARE(f.store->inFlightCount(), 6);

        // Release one held answer at a time until everything is stored.
        QElapsedTimer clock;
        clock.start();
        // The time limit turns a stuck store into a failed check below instead of an endless loop.
        while (f.store->inFlightCount() > 0 && clock.elapsed() < 20000) {
            maxInFlight = std::max(maxInFlight, f.store->inFlightCount());
            if (f.server.heldCount() > 0) {
                bool first = true;
                // The filter says yes to the first held request it is asked about and no to the
                // others, so one answer is let go per pass.
                f.server.releaseHeld([&first](const WmtsServer::Request &) { return std::exchange(first, false); });
            }
            QTest::qWait(5);
        }
        QCOMPARE(f.store->inFlightCount(), 0);
        QVERIFY(maxInFlight <= 6);
        for (const MapTiles::Request &request : wanted)
            QVERIFY(f.store->tile(request.key));

        const QStringList seen = f.server.requestedTiles();
        // The server lists a tile once although both of its layers were requested, hence 20 tiles
        // against 40 requests.
        QCOMPARE(seen.size(), 20);
        QCOMPARE(f.server.requestCount(), qsizetype(40));
        // The six most urgent go first; after that a tile never overtakes a
        // more urgent one by more than what the six slots allow.
        QCOMPARE(QSet<QString>(seen.cbegin(), seen.cbegin() + 6), QSet<QString>(byRank.cbegin(), byRank.cbegin() + 6));
        // At position 0 the rank may be at most 5, at position 6 at most 11.
        for (int position = 0; position < seen.size(); ++position)
            QVERIFY2(byRank.indexOf(seen.at(position)) < position + 6, qPrintable(seen.join(QLatin1Char(' '))));
    }

    // Two clients want one tile: it is ordered by the lower priority and
    // requested once.
    void clientsMergePriorities()
    {
        TileStoreFixture f;
        QObject near;
        QObject far;
        QList<MapTiles::Request> farTiles;
        for (int i = 0; i < 10; ++i)
            farTiles.append({ TileStoreFixture::key(7, i, 3), 100.0 + i });
        // The key is copied, since the append below may move the list's elements.
        const MapTiles::Key shared = farTiles.last().key;
        farTiles.last().priority = 120.0;
        farTiles.append({ shared, 130.0 }); // a repeat in one list keeps its lowest priority
        f.store->request(&far, farTiles);
        // The shared tile now has three priorities: 120 and 130 from one client and 40 from the
        // other.
        f.store->request(&near, { { shared, 40.0 } });
        // An idle store alone would not be enough; the shared tile must be stored and all ten
        // tiles must have reached the server.
        QTRY_VERIFY_WITH_TIMEOUT(
            f.store->tile(shared) && f.store->inFlightCount() == 0 && f.server.requestedTiles().size() == 10, 5000);
        // Ten different tiles at two requests each make 20, although the shared one was asked for
        // three times.
        QCOMPARE(f.server.requestCount(), qsizetype(20));
    }

    // A client destroyed without release loses its wanted tiles; its running
    // requests still complete and are cached.
    void destroyedClient()
    {
        TileStoreFixture f;
        f.answerAll(TileStoreFixture::heldTile());
        QList<MapTiles::Request> wanted;
        for (int i = 0; i < 10; ++i)
            wanted.append({ TileStoreFixture::key(8, i, 1), double(i) });
        {
            QObject client;
            f.store->request(&client, wanted);
            // Six tiles are running and four still wait when the client goes out of scope at the
            // end of this block.
            QCOMPARE(f.store->inFlightCount(), 6);
        }
        QElapsedTimer clock;
        clock.start();
        while (f.store->inFlightCount() > 0 && clock.elapsed() < 30000) {
            // Held answers come in over time, so the release is repeated until no tile is left in
            // flight.
            f.server.releaseHeld();
            QTest::qWait(10);
        }
        QCOMPARE(f.store->inFlightCount(), 0);
        // Gives the four waiting tiles a chance to be requested by mistake before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(f.server.requestedTiles().size(), 6);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(f.store->tile(wanted.at(i).key) != nullptr, i < 6);
    }

    // 1,024 tiles of 256 KiB fill the 256 MiB cache; the next tiles evict the
    // least recently stored or read ones.
    void memoryCacheBound()
    {
        TileStoreFixture f;
        QObject client;
        QList<MapTiles::Request> wanted;
        for (int i = 0; i < 1024; ++i)
            wanted.append({ TileStoreFixture::key(11, i, 7), double(i) });
        f.store->request(&client, wanted);
        // 1,024 tiles at two requests each make 2048; the count guards against an idle store that
        // has not asked for all of them.
        QTRY_VERIFY_WITH_TIMEOUT(f.store->inFlightCount() == 0 && f.server.requestCount() == 2048, 60000);

        // Tiles complete in parallel, so their storing order is not known:
        // reading every tile in key order sets a known recency, and reading
        // tile 0 once more makes it the most recent.
        for (const MapTiles::Request &request : std::as_const(wanted))
            QVERIFY(f.store->tile(request.key));
        // Tile 0 is now the newest, which leaves tiles 1 and 2 as the oldest and so the next to
        // go.
        QVERIFY(f.store->tile(wanted.at(0).key));
        // Two new tiles need the room of two old ones, and their four requests bring the total to
        // 2052.
        f.store->request(
            &client, { { TileStoreFixture::key(11, 1024, 7), 0.0 }, { TileStoreFixture::key(11, 1025, 7), 1.0 } });
        QTRY_VERIFY_WITH_TIMEOUT(f.store->inFlightCount() == 0 && f.server.requestCount() == 2052, 30000);

        QVERIFY(f.store->tile(TileStoreFixture::key(11, 1024, 7)));
        QVERIFY(f.store->tile(TileStoreFixture::key(11, 1025, 7)));
        QVERIFY(f.store->tile(wanted.at(0).key));
        QVERIFY(!f.store->tile(wanted.at(1).key));
        QVERIFY(!f.store->tile(wanted.at(2).key));
        int cached = 0;
        qint64 bytes = 0;
        // Of the 1,026 tiles stored in all, 1,024 must remain. A tile takes 256 x 256 x 4 =
        // 262,144 bytes, so together they fill the limit exactly, which is why equality is allowed
        // below.
        for (int i = 0; i < 1026; ++i) {
            if (const MapTiles::Tile *tile = f.store->tile(TileStoreFixture::key(11, i, 7))) {
                ++cached;
                bytes += tile->image.sizeInBytes();
            }
        }
        QCOMPARE(cached, 1024);
        QVERIFY(bytes <= qint64(256) * 1024 * 1024);
    }

    void defaultOptions()
    {
        TempFolder folder;
        {
            EnvOverride cache("TESSARY_MAP_CACHE", folder.path().toUtf8());
            QCOMPARE(MapTileStore::defaultOptions().cacheDirectory, folder.path());
        }
        // With the variable unset the store chooses its own folder; just its last part is checked,
        // as the rest depends on the machine.
        EnvOverride cache("TESSARY_MAP_CACHE", std::nullopt);
        const MapTileStore::Options options = MapTileStore::defaultOptions();
        QVERIFY(options.cacheDirectory.endsWith(QStringLiteral("/tianditu")));
        QVERIFY(options.keyFilePath.isEmpty());
        QVERIFY(options.baseUrl.isEmpty());
        QVERIFY(!options.offline);
        // The options are worked out anew at each call, so a property set on the running
        // application shows at once.
        qApp->setProperty("offlineMaps", true);
        QVERIFY(MapTileStore::defaultOptions().offline);
        // An invalid QVariant removes the dynamic property, so that the tests that follow do not
        // run offline.
        qApp->setProperty("offlineMaps", QVariant());
    }

    // The program's base map can be moved to a server on this machine, and
    // nowhere else: the map key goes with every tile request.
    void baseUrlOverride_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loopback") << QByteArray("http://127.0.0.1:8123/") << QStringLiteral("http://127.0.0.1:8123/");
        QTest::newRow("localhost https") << QByteArray("https://localhost:9/tiles") << QStringLiteral("https://localhost:9/tiles");
        QTest::newRow("ipv6 loopback") << QByteArray("http://[::1]:80/") << QStringLiteral("http://[::1]:80/");
        QTest::newRow("other host") << QByteArray("http://example.com/") << QString();
        // The host must match as a whole: this one begins with the loopback address but belongs to
        // another domain.
        QTest::newRow("host that starts like loopback") << QByteArray("http://127.0.0.1.example.com/") << QString();
        // A user name or password in the address rules it out, even on loopback.
        QTest::newRow("credentials") << QByteArray("http://user:pw@127.0.0.1/") << QString();
        QTest::newRow("file") << QByteArray("file:///tmp/tiles") << QString();
        QTest::newRow("not a url") << QByteArray("http://127.0.0.1:notaport/") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void baseUrlOverride()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        EnvOverride base("TESSARY_MAP_BASE_URL", value);
        // A refused value leaves the base URL empty, and an empty QUrl turns into an empty string.
        QCOMPARE(MapTileStore::defaultOptions().baseUrl.toString(), expected);
    }

    // One store for the process, owned by the application object.
    void instance()
    {
        TempFolder folder;
        // Points the store's disk cache at a temporary folder, away from the one in real use.
        EnvOverride cache("TESSARY_MAP_CACHE", folder.path().toUtf8());
        EnvOverride key("TESSARY_TDT_KEY", QByteArray(TileStoreFixture::kKey));
        MapTileStore *store = MapTileStore::instance();
        QVERIFY(store);
        QCOMPARE(MapTileStore::instance(), store);
        QCOMPARE(store->parent(), qApp);
        QVERIFY(store->statusText().isEmpty());
    }

    // Offline: no key is read and nothing is requested.
    void offline()
    {
        // The store is built by hand because the fixture has no way to set the offline option.
        WmtsServer server;
        QVERIFY(server.listen());
        EnvOverride key("TESSARY_TDT_KEY", std::nullopt);
        // There is no key to find in either variable, and the offline store must still report no
        // problem.
        EnvOverride file("TESSARY_TDT_KEY_FILE", QByteArray("/no/such/file"));
        MapTileStore::Options options;
        // The address is that of a live server, so a stray request would be counted and not just
        // lost.
        options.baseUrl = server.baseUrl();
        options.offline = true;
        MapTileStore store(options);
        QVERIFY(store.statusText().isEmpty());
        QObject client;
        store.request(&client, { { TileStoreFixture::key(1, 0, 0), 0.0 } });
        // A retry must not get round the offline option either.
        store.retry();
        QVERIFY(store.statusText().isEmpty());
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), qsizetype(0));
    }
};

// The macro creates the application object before the first test; defaultOptions and instance
// reach it through qApp.
QTEST_MAIN(TestMapTileStore)
#include "tst_maptilestore.moc"
