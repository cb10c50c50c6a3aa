#include "tilestorefixture.h"

// The failure table's pruning needs more than 1,024 failed tiles; it runs on
// its own so that the slower loopback traffic does not hold up the others.
class TestMapTileStorePruning : public QObject
{
    Q_OBJECT
private slots:
    // Past 1,024 failure records, the records of tiles that no client wants
    // are dropped: a tile given up after three failures is requested again
    // once it is wanted again.
    void failureRecordsPruned()
    {
        TileStoreFixture f;
        f.answerAll(TileStoreFixture::statusAnswer(404));
        QObject client;
        const MapTiles::Key givenUp = TileStoreFixture::key(10, 0, 0);
        f.store->request(&client, { { givenUp, 0.0 } });
        QTRY_COMPARE_WITH_TIMEOUT(
            TileStoreFixture::requestTimes(f.server, QStringLiteral("10/0/0")).size(), qsizetype(3), 9000);
        QTRY_COMPARE_WITH_TIMEOUT(f.store->inFlightCount(), 0, 10000);

        // Still wanted and given up: no fourth attempt.
        f.store->request(&client, { { givenUp, 0.0 } });
        QTest::qWait(200);
        QCOMPARE(TileStoreFixture::requestTimes(f.server, QStringLiteral("10/0/0")).size(), qsizetype(3));

        QList<MapTiles::Request> others;
        for (int i = 1; i <= 1024; ++i)
            others.append({ TileStoreFixture::key(10, i, 1), double(i) });
        f.store->request(&client, others);
        // Once every other tile was asked for, the last ones fail within
        // moments and the pass after that prunes.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requestedTiles().size(), qsizetype(1025), 30000);
        QTest::qWait(500);

        f.store->request(&client, { { givenUp, 0.0 } });
        QTRY_COMPARE_WITH_TIMEOUT(
            TileStoreFixture::requestTimes(f.server, QStringLiteral("10/0/0")).size(), qsizetype(4), 10000);
    }
};

QTEST_MAIN(TestMapTileStorePruning)
#include "tst_maptilestorepruning.moc"
