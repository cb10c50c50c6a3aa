/*
 * Checks how a tile key turns into web map tile requests: its packed 64-bit form, the service key
 * and host it picks, and the path, query and headers of the result. Each data table feeds the test
 * after it one row at a time, so column names and fetched names must agree. The expected picks are
 * plain arithmetic on level, column and row, so the same tile gives the same URL on each run.
 * Requests are built and inspected here but not sent.
 */
#include "common/processconstants.h"
#include "maps/tiles/maptiles.h"
#include "maps/tiles/maptilestore.h"
#include "maps/tiles/wmtsrequests.h"
#include "testsupport.h"

#include <QTest>
#include <QUrlQuery>

using tessary::test::EnvOverride;
using namespace tessary::spatial;

namespace {

// The order is level, column, row, imagery flag. Swapping x and y would still compile, as both are
// int.
MapTiles::Key tileKey(int z, int x, int y, bool imagery = false)
{
    return { z, x, y, imagery };
}

// Each key repeats one letter, so the tk value in a URL shows which list index was picked.
QStringList threeKeys()
{
    return { QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
        QStringLiteral("cccccccccccccccccccccccccccccccc") };
}

} // namespace

class TestWmtsRequests : public QObject
{
    Q_OBJECT
private slots:
    // The expected numbers spell out the layout: bit 63 is the imagery flag, bits 58 to 62 hold z,
    // bits 29 to 57 hold x and bits 0 to 28 hold y.
    void packedKey_data()
    {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("imagery");
        QTest::addColumn<quint64>("packed");
        QTest::newRow("origin") << 0 << 0 << 0 << false << quint64(0);
        QTest::newRow("imagery flag") << 0 << 0 << 0 << true << (quint64(1) << 63);
        QTest::newRow("fields") << 3 << 5 << 2 << false << ((quint64(3) << 58) | (quint64(5) << 29) | 2);
        QTest::newRow("level 18 corner") << 18 << 262143 << 262143 << true
                                         << ((quint64(1) << 63) | (quint64(18) << 58) | (quint64(262143) << 29)
                                                | 262143);
        // The largest value of each field: 31 fills the 5 bits of z, and 2^29 - 1 fills the 29
        // bits of x and of y. Bit 63 must stay 0, so a field that spilled upwards would show.
        QTest::newRow("widest fields") << 31 << (1 << 29) - 1 << (1 << 29) - 1 << false
                                       << ((quint64(31) << 58) | (quint64((1 << 29) - 1) << 29) | ((1 << 29) - 1));
    }

    void packedKey()
    {
        QFETCH(int, z);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, imagery);
        QFETCH(quint64, packed);
        const MapTiles::Key key = tileKey(z, x, y, imagery);
        QCOMPARE(key.packed(), packed);
        QVERIFY(MapTiles::Key::fromPacked(packed) == key);
    }

    // The key index is (31 * x + z + y) modulo the number of keys, and the host number is (x + y)
    // modulo 8. For z 3, x 5, y 2 and three keys that is 160 % 3 = 1 and 7 % 8 = 7.
    void keyAndHost_data()
    {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("keyCount");
        QTest::addColumn<int>("keyIndex");
        QTest::addColumn<QString>("host");
        QTest::newRow("z3 x5 y2, three keys") << 3 << 5 << 2 << 3 << 1 << QStringLiteral("t7.tianditu.gov.cn");
        QTest::newRow("one key") << 3 << 5 << 2 << 1 << 0 << QStringLiteral("t7.tianditu.gov.cn");
        // x + y is 18, past the eight hosts, so the number wraps to 2. The key index is 382 % 3 =
        // 1.
        QTest::newRow("host wraps") << 4 << 12 << 6 << 3 << (31 * 12 + 4 + 6) % 3
                                    << QStringLiteral("t2.tianditu.gov.cn");
        // With tile numbers of this size, 6764018 % 8 gives key index 2 and 314000 % 8 gives host
        // t0.
        QTest::newRow("level 18") << 18 << 215000 << 99000 << 8 << int((31ull * 215000 + 18 + 99000) % 8)
                                  << QStringLiteral("t%1.tianditu.gov.cn").arg((215000 + 99000) % 8);
    }

    void keyAndHost()
    {
        QFETCH(int, z);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, keyCount);
        QFETCH(int, keyIndex);
        QFETCH(QString, host);
        QStringList keys = threeKeys();
        // Pads the list with distinct keys: when eight are wanted, sizes 3 to 7 add keys made of
        // the digits 3 to 7. The cut below shortens the list when fewer than three are wanted.
        while (keys.size() < keyCount)
            keys << QString(32, QLatin1Char('0' + char(keys.size())));
        keys = keys.mid(0, keyCount);
        const MapTiles::Key key = tileKey(z, x, y);
        QCOMPARE(wmtsKeyIndex(key, keys.size()), qsizetype(keyIndex));

        // An empty base URL selects the numbered https hosts. The two requests are the two layers
        // of one tile, and both must carry the same host and key.
        const QList<QNetworkRequest> requests
            = wmtsTileRequests(QUrl(), keys, QStringLiteral("http://localhost/"), key);
        QCOMPARE(requests.size(), 2);
        for (const QNetworkRequest &request : requests) {
            QCOMPARE(request.url().scheme(), QStringLiteral("https"));
            QCOMPARE(request.url().host(), host);
            QCOMPARE(QUrlQuery(request.url()).queryItemValue(QStringLiteral("tk")), keys.at(keyIndex));
        }
    }

    // The exact query of the protocol, in order, and the layer pair.
    void queryItems_data()
    {
        QTest::addColumn<bool>("imagery");
        QTest::addColumn<QStringList>("layers");
        QTest::newRow("vector") << false << QStringList { QStringLiteral("vec"), QStringLiteral("cva") };
        QTest::newRow("imagery") << true << QStringList { QStringLiteral("img"), QStringLiteral("cia") };
    }

    void queryItems()
    {
        QFETCH(bool, imagery);
        QFETCH(QStringList, layers);
        const QStringList keys = threeKeys();
        const MapTiles::Key key = tileKey(4, 12, 6, imagery);
        const QList<QNetworkRequest> requests
            = wmtsTileRequests(QUrl(), keys, QStringLiteral("http://localhost/"), key);
        // QCOMPARE returns from the test on a mismatch, so a short list is not indexed past its
        // end below.
        QCOMPARE(requests.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QUrl url = requests.at(i).url();
            QCOMPARE(url.path(), QLatin1Char('/') + layers.at(i) + QStringLiteral("_w/wmts"));
            // The list comparison depends on order, so moving a parameter fails here even when its
            // value is right.
            const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems();
            const QList<std::pair<QString, QString>> expected { { QStringLiteral("SERVICE"), QStringLiteral("WMTS") },
                { QStringLiteral("REQUEST"), QStringLiteral("GetTile") },
                { QStringLiteral("VERSION"), QStringLiteral("1.0.0") }, { QStringLiteral("LAYER"), layers.at(i) },
                { QStringLiteral("STYLE"), QStringLiteral("default") },
                { QStringLiteral("TILEMATRIXSET"), QStringLiteral("w") },
                { QStringLiteral("FORMAT"), QStringLiteral("tiles") },
                { QStringLiteral("TILEMATRIX"), QStringLiteral("4") },
                { QStringLiteral("TILECOL"), QStringLiteral("12") }, { QStringLiteral("TILEROW"), QStringLiteral("6") },
                { QStringLiteral("tk"), keys.at(wmtsKeyIndex(key, keys.size())) } };
            QCOMPARE(items, expected);
        }
    }

    void headersAndAttributes()
    {
        // Tile requests always send the program's own User-Agent and no
        // Origin; those variables belong to the web API requests.
        EnvOverride agent("TESSARY_TDT_USER_AGENT", QByteArray("Other/1.0"));
        EnvOverride origin("TESSARY_TDT_ORIGIN", QByteArray("https://example.invalid"));
        // The non-ASCII host and path show that the header carries the text as UTF-8, not in
        // punycode or percent encoding.
        const QString referer = QStringLiteral("https://地图.example/页");
        const QList<QNetworkRequest> requests = wmtsTileRequests(QUrl(), threeKeys(), referer, tileKey(1, 0, 1));
        for (const QNetworkRequest &request : requests) {
            QCOMPARE(request.rawHeader("User-Agent"), tessary::webTileUserAgent);
            // Spelled out in full beside the constant, so that a change to the constant itself is
            // noticed too.
            QCOMPARE(request.rawHeader("User-Agent"),
                QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/132.0.0.0 Safari/537.36 Tessary/0.1"));
            QCOMPARE(request.rawHeader("Referer"), referer.toUtf8());
            QVERIFY(!request.hasRawHeader("Origin"));
            QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                int(QNetworkRequest::PreferCache));
            QCOMPARE(request.transferTimeout(), 10000);
        }
    }

    // The base keeps its own path, and exactly one slash joins the layer path to it: /maps and
    // /maps/ both give /maps/vec_w/wmts.
    void baseUrl_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << QUrl(QStringLiteral("http://127.0.0.1:8080/"))
                              << QStringLiteral("http://127.0.0.1:8080/vec_w/wmts");
        QTest::newRow("own path") << QUrl(QStringLiteral("http://127.0.0.1:8080/maps/"))
                                  << QStringLiteral("http://127.0.0.1:8080/maps/vec_w/wmts");
        QTest::newRow("no trailing slash") << QUrl(QStringLiteral("http://127.0.0.1:8080/maps"))
                                           << QStringLiteral("http://127.0.0.1:8080/maps/vec_w/wmts");
        QTest::newRow("no path") << QUrl(QStringLiteral("http://localhost:8080"))
                                 << QStringLiteral("http://localhost:8080/vec_w/wmts");
    }

    // With a base URL the numbered hosts are not used.
    void baseUrl()
    {
        QFETCH(QUrl, base);
        QFETCH(QString, expected);
        const QUrl url = wmtsTileUrl(base, threeKeys(), tileKey(3, 5, 2), QStringLiteral("vec"));
        QVERIFY(url.isValid());
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), expected);
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("tk")), threeKeys().at(1));
    }

    // An empty key list leaves nothing to pick, and an index modulo zero would be undefined, so
    // the answer is an empty URL.
    void noKeyNoUrl()
    {
        QVERIFY(wmtsTileUrl(QUrl(), QStringList(), tileKey(1, 1, 1), QStringLiteral("vec")).isEmpty());
    }

    // The store builds its URLs the same way, with its own keys and base URL.
    void storeTileUrl()
    {
        // Set before the store is made, so the variable is in place whenever the store reads its
        // keys. With one key the index is 0 for any tile.
        EnvOverride key("TESSARY_TDT_KEY", QByteArray("dddddddddddddddddddddddddddddddd"));
        MapTileStore::Options options;
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        MapTileStore store(options);
        const QUrl url = store.tileUrl(tileKey(2, 1, 3, true), QStringLiteral("cia"));
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), QStringLiteral("http://127.0.0.1:9/cia_w/wmts"));
        QCOMPARE(
            QUrlQuery(url).queryItemValue(QStringLiteral("tk")), QStringLiteral("dddddddddddddddddddddddddddddddd"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestWmtsRequests)
#include "tst_wmtsrequests.moc"
