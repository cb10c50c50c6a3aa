/*
 * Runs a tile store against a scripted local WMTS server and checks what it does when tiles cannot
 * be fetched. A test sets the server's answers, asks for tiles on behalf of a client, then waits
 * for the store to react. It judges the result by the store's status text and tiles and by the
 * server's request log. Answers have to be set before the call that triggers the requests, and
 * waiting has to run the event loop, because the replies arrive through it.
 */
#include "tilestorefixture.h"

#include <QSignalSpy>

using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

namespace {

// The tests compare these texts with statusText() exactly, so a change of wording in the store has
// to be repeated here.
const QString kNoKey = QStringLiteral("未找到天地图 Key，请配置 company_key.txt 后重试");
const QString kAuthorization = QStringLiteral("天地图授权失败，请检查 Key 与 Referer 配置");
const QString kConnection = QStringLiteral("地图连接暂不可用，已保留现有画面");

} // namespace

// Each test builds its own fixture, so refusals, pauses and failure counts do not carry over from
// one test or data row to the next.
class TestMapTileStoreFailures : public QObject
{
    Q_OBJECT
private slots:
    // Without a key nothing is requested; a key file that appears later is
    // found by retry().
    void noKeyUntilRetry()
    {
        TempFolder folder;
        const QString keyFile = folder.writeFile(QStringLiteral("company_key.txt"), "no key yet\n");
        TileStoreFixture f(keyFile);
        QCOMPARE(f.store->statusText(), kNoKey);
        QObject client;
        const MapTiles::Key key = TileStoreFixture::key(2, 1, 1);
        f.store->request(&client, { { key, 0.0 } });
        // A request that must not happen can only be shown by giving it time to reach the server.
        QTest::qWait(200);
        QCOMPARE(f.server.requestCount(), qsizetype(0));

        // The file exists but holds no usable key, so this retry has to leave the text as it was.
        f.store->retry();
        QCOMPARE(f.store->statusText(), kNoKey);

        folder.writeFile(QStringLiteral("company_key.txt"), "fedcba9876543210fedcba9876543210\n");
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        f.store->retry();
        QVERIFY(f.store->statusText().isEmpty());
        // The tile is not requested again here: it arrives because the store still knows the
        // client's earlier request, made while there was no key.
        QTRY_VERIFY_WITH_TIMEOUT(f.store->tile(key), 30000);
        // The key is sent without the line break that ends it in the file.
        QCOMPARE(f.server.requests().value(0).queryItem(QStringLiteral("tk")),
            QStringLiteral("fedcba9876543210fedcba9876543210"));
    }

    // 401 or 403 stops all requesting, also for other tiles and when the
    // timer fires, until retry().
    void authorizationStop_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    void authorizationStop()
    {
        QFETCH(int, status);
        TileStoreFixture f;
        f.answerAll(TileStoreFixture::statusAnswer(status));
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        QObject client;
        const MapTiles::Key first = TileStoreFixture::key(4, 3, 3);
        f.store->request(&client, { { first, 0.0 } });
        QVERIFY(changed.wait(30000));
        QCOMPARE(f.store->statusText(), kAuthorization);
        // One tile costs two requests, one for the base layer and one for the annotation, so 2
        // means a single attempt.
        QCOMPARE(f.server.requestCount(), qsizetype(2));

        const MapTiles::Key second = TileStoreFixture::key(4, 4, 3);
        // A new list replaces the client's previous one, so the first tile is named again to stay
        // wanted; both are expected after retry().
        f.store->request(&client, { { first, 0.0 }, { second, 1.0 } });
        QTest::qWait(1300); // past the first retry time and a timer tick
        QCOMPARE(f.server.requestCount(), qsizetype(2));
        QCOMPARE(f.store->statusText(), kAuthorization);

        // The good answers must be in place before retry(), or the new requests would be refused
        // again and bring the stop back.
        f.answerAll(WmtsServer::tileAnswer());
        f.store->retry();
        // No event loop has run since retry(), so it is the call itself that clears the text, not
        // a stored tile.
        QVERIFY(f.store->statusText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(f.store->tile(first) && f.store->tile(second), 30000);
        QVERIFY(f.store->statusText().isEmpty());
    }

    // 429: no new request for 5 s, then requesting resumes without retry().
    void tooManyRequestsPause()
    {
        TileStoreFixture f;
        const MapTiles::Key busy = TileStoreFixture::key(5, 1, 1);
        const MapTiles::Key other = TileStoreFixture::key(5, 2, 1);
        // Only one tile is refused. The other would succeed at once, so any delay it shows comes
        // from a pause of the whole store.
        f.server.setScript([](const WmtsServer::Request &request) {
            return request.tileId() == QStringLiteral("5/1/1") ? TileStoreFixture::statusAnswer(429)
                                                               : WmtsServer::tileAnswer();
        });
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        QObject client;
        f.store->request(&client, { { busy, 0.0 } });
        QVERIFY(changed.wait(30000));
        QVERIFY(!f.store->tile(busy));
        // The pause starts when a refusal comes back, after the server
        // logged the first request of the tile, however late the test
        // itself gets here.
        QVERIFY(f.server.requestCount() > 0);
        const qint64 failedAt = f.server.requests().first().receivedAt;

        f.store->request(&client, { { busy, 0.0 }, { other, 1.0 } });
        // Longer than the 1 s back-off of a single tile, yet well inside the 5 s pause.
        QTest::qWait(1500);
        QVERIFY(TileStoreFixture::requestTimes(f.server, QStringLiteral("5/2/1")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(f.store->tile(other), 20000);
        const QList<qint64> otherTimes = TileStoreFixture::requestTimes(f.server, QStringLiteral("5/2/1"));
        // requestTimes() gives one entry per attempt at a tile, although an attempt sends two
        // requests.
        QCOMPARE(otherTimes.size(), 1);
        // Times are in milliseconds, with 100 ms of slack on the 5 s pause: a refused request
        // logged at 10000 allows the other tile from 14900 on.
        QVERIFY(otherTimes.first() >= failedAt + 4900);
        QVERIFY(f.store->statusText().isEmpty()); // a stored tile clears the text
    }

    // A failing tile is tried again after 1 s, then after 4 s, then not
    // until retry(); the text appears with the second failure.
    void backOff()
    {
        TileStoreFixture f;
        f.answerAll(TileStoreFixture::statusAnswer(500));
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        QObject client;
        const MapTiles::Key key = TileStoreFixture::key(6, 5, 5);
        f.store->request(&client, { { key, 0.0 } });
        QVERIFY(changed.wait(30000));
        QVERIFY(f.store->statusText().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(
            TileStoreFixture::requestTimes(f.server, QStringLiteral("6/5/5")).size(), qsizetype(2), 20000);
        // The server logs the second attempt before the store has seen it fail, so the text has to
        // be polled for.
        QTRY_COMPARE_WITH_TIMEOUT(f.store->statusText(), kConnection, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            TileStoreFixture::requestTimes(f.server, QStringLiteral("6/5/5")).size(), qsizetype(3), 20000);
        // Leaves time for a fourth attempt to show up; the count below must still be 3.
        QTest::qWait(2500);
        const QList<qint64> times = TileStoreFixture::requestTimes(f.server, QStringLiteral("6/5/5"));
        QCOMPARE(times.size(), 3);
        // Each delay starts at a failure, which comes after the server logged that attempt, so the
        // gaps between logged times can only be longer than 1 s and 4 s.
        QVERIFY(times.at(1) - times.at(0) >= 1000);
        QVERIFY(times.at(2) - times.at(1) >= 4000);
        QVERIFY(!f.store->tile(key));
        QCOMPARE(f.store->statusText(), kConnection);

        f.answerAll(WmtsServer::tileAnswer());
        f.store->retry();
        QVERIFY(f.store->statusText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(f.store->tile(key), 30000);
    }

    // Answers that do not make a tile: the tile fails (first failure: the
    // text stays empty) and nothing is cached.
    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("annotation");
        QTest::addColumn<bool>("dropBase");
        const QByteArray tile = WmtsServer::solidPng(256, 256, 0xFF336699);
        // A valid image of the wrong size: decoding alone does not make it a tile.
        QTest::newRow("512 base") << WmtsServer::solidPng(512, 512, 0xFF336699) << tile << false;
        QTest::newRow("annotation is not an image") << tile << QByteArray("<html>busy</html>") << false;
        QTest::newRow("annotation over 2 MiB") << tile << QByteArray(2 * 1024 * 1024 + 1, 'x') << false;
        // The base is good here, so a tile is not stored with its annotation missing.
        QTest::newRow("empty annotation") << tile << QByteArray() << false;
        // Both bodies are valid, so only the lost connection can make this row fail.
        QTest::newRow("dropped connection") << tile << tile << true;
    }

    void badAnswers()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, annotation);
        QFETCH(bool, dropBase);
        TileStoreFixture f;
        // The script refers to the fetched values by reference; they are declared before the
        // fixture and so outlive the server that calls it.
        f.server.setScript([&](const WmtsServer::Request &request) {
            WmtsServer::Answer answer = WmtsServer::tileAnswer();
            const bool isBase = request.queryItem(QStringLiteral("LAYER")) == QStringLiteral("vec");
            answer.body = isBase ? base : annotation;
            answer.drop = isBase && dropBase;
            return answer;
        });
        QSignalSpy changed(f.store.get(), &MapTileStore::changed);
        QObject client;
        const MapTiles::Key key = TileStoreFixture::key(3, 2, 1);
        f.store->request(&client, { { key, 0.0 } });
        // The signal also comes for a failed tile, not only for a stored one.
        QVERIFY(changed.wait(30000));
        QVERIFY(!f.store->tile(key));
        QCOMPARE(f.store->inFlightCount(), 0);
        QVERIFY(f.store->statusText().isEmpty());
    }

    // During an authorisation stop, tiles already in flight are still
    // stored, and the stop's text stays.
    void inFlightTilesSurviveStop()
    {
        TileStoreFixture f;
        f.server.setScript([](const WmtsServer::Request &request) {
            if (request.tileId() == QStringLiteral("4/0/0"))
                return TileStoreFixture::statusAnswer(401);
            return TileStoreFixture::heldTile();
        });
        QObject client;
        const MapTiles::Key refused = TileStoreFixture::key(4, 0, 0);
        const MapTiles::Key slow = TileStoreFixture::key(4, 1, 0);
        f.store->request(&client, { { refused, 0.0 }, { slow, 1.0 } });
        QTRY_COMPARE_WITH_TIMEOUT(f.store->statusText(), kAuthorization, 30000);
        // Both layers of the slow tile are now waiting at the server, so its answers can only
        // arrive after the stop has begun.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.heldCount(), qsizetype(2), 30000);
        f.server.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(f.store->tile(slow), 30000);
        // Unlike after a 429, a stored tile does not clear this text; authorizationStop() shows
        // that retry() does.
        QCOMPARE(f.store->statusText(), kAuthorization);
    }
};

// Supplies main() with the application object that the event loop needs. The include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMapTileStoreFailures)
#include "tst_maptilestorefailures.moc"
