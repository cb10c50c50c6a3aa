#include "maps/tiles/tilediskcache.h"
#include "maps/tiles/tilenetwork.h"
#include "testsupport.h"
#include "wmtsserver.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using tessary::spatial::TileDiskCache;
using tessary::spatial::TileNetwork;
using tessary::test::TempFolder;
using tessary::test::WmtsServer;

namespace {

const QString kSecretKey = QStringLiteral("5ec7e75ec7e75ec7e75ec7e75ec7e75e");

// A request that is meant to be answered gets a transfer time-out a loaded
// machine cannot reach; only the row about time-outs sets a short one.
QNetworkRequest tileRequest(
    const WmtsServer &server, const QString &name, const QString &key = kSecretKey, int timeoutMs = 60000)
{
    QUrl url = server.baseUrl().resolved(QUrl(name));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("TILEMATRIX"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("TILECOL"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("TILEROW"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("tk"), key);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(timeoutMs);
    return request;
}

WmtsServer::Answer statusAnswer(int status, const QByteArray &name)
{
    WmtsServer::Answer answer;
    answer.status = status;
    answer.body = status == 200 ? "body-" + name : QByteArray("refused");
    answer.contentType = "text/plain";
    return answer;
}

struct Report
{
    quint64 token = 0;
    QList<QByteArray> bytes;
    int failureStatus = -1;
};

Report takeReport(QSignalSpy &spy, int index = 0)
{
    const QList<QVariant> args = spy.at(index);
    return { args.at(0).toULongLong(), args.at(1).value<QList<QByteArray>>(), args.at(2).toInt() };
}

} // namespace

class TestTileNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init()
    {
        // A row that failed while an answer was held leaves it held; it
        // must not count in the next row.
        m_server.releaseHeld();
        m_server.clearLog();
        m_server.setScript([](const WmtsServer::Request &) { return WmtsServer::tileAnswer(); });
    }

    // Two replies that finish in a known order: the first asks the client
    // to close its connection, which the client does once it has taken the
    // whole reply in, and the second is held until then.
    void failureStatus_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("expected");
        QTest::newRow("both fine") << 200 << 200 << 0;
        QTest::newRow("401 beats a later 429") << 401 << 429 << 401;
        QTest::newRow("403 beats an earlier 429") << 429 << 403 << 403;
        QTest::newRow("429 alone") << 200 << 429 << 429;
        QTest::newRow("401 then 403: last wins") << 401 << 403 << 403;
        QTest::newRow("403 then 401: last wins") << 403 << 401 << 401;
        QTest::newRow("other errors are not reported") << 500 << 404 << 0;
    }

    void failureStatus()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, expected);
        m_server.setScript([first, second](const WmtsServer::Request &request) {
            if (request.url.path() == QStringLiteral("/a")) {
                WmtsServer::Answer answer = statusAnswer(first, "a");
                answer.headers.append(std::pair<QByteArray, QByteArray>("Connection", "close"));
                return answer;
            }
            WmtsServer::Answer answer = statusAnswer(second, "b");
            answer.hold = true;
            return answer;
        });
        // The connections of earlier rows are gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, 30000);
        TileNetwork network(QString(), 0); // no disk cache
        QSignalSpy spy(&network, &TileNetwork::finished);
        network.fetch(
            7, { tileRequest(m_server, QStringLiteral("a")), tileRequest(m_server, QStringLiteral("b")) }, 1024);
        // The client is done with the first reply (it closed the connection
        // that carried it) and waits for the second. How many connections
        // it opened on the way is its HTTP stack's own affair: on a busy
        // machine the first round trip can end before a second connection
        // counts as open, and the stack opens a third.
        const auto firstTakenIn = [this] {
            const QList<WmtsServer::Request> requests = m_server.requests();
            for (qsizetype i = 0; i < requests.size(); ++i) {
                if (requests.at(i).url.path() == QStringLiteral("/a"))
                    return m_server.delivery(i).complete && m_server.delivery(i).connectionClosed;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(m_server.heldCount() == 1 && firstTakenIn(), 60000);
        QCOMPARE(spy.size(), 0);
        // Each tile was asked for once: nothing was sent again.
        QStringList paths;
        for (const WmtsServer::Request &request : m_server.requests())
            paths.append(request.url.path());
        paths.sort();
        QCOMPARE(paths, QStringList({ QStringLiteral("/a"), QStringLiteral("/b") }));
        m_server.releaseHeld();
        QVERIFY(spy.wait(60000));
        const Report report = takeReport(spy);
        QCOMPARE(report.token, quint64(7));
        QCOMPARE(report.failureStatus, expected);
        QCOMPARE(report.bytes.size(), 2);
        // Bodies only for successful replies, in request order.
        QCOMPARE(report.bytes.at(0), first == 200 ? QByteArray("body-a") : QByteArray());
        QCOMPARE(report.bytes.at(1), second == 200 ? QByteArray("body-b") : QByteArray());
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1);
    }

    void bodyLimit_data()
    {
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<int>("secondSize");
        QTest::newRow("second too large") << 1000 << 1001;
        QTest::newRow("far too large") << 10 << 3 * 1024 * 1024;
        QTest::newRow("both at the limit") << 1000 << 1000;
    }

    void bodyLimit()
    {
        QFETCH(int, firstSize);
        QFETCH(int, secondSize);
        m_server.setScript([firstSize, secondSize](const WmtsServer::Request &request) {
            WmtsServer::Answer answer;
            answer.body = QByteArray(request.url.path() == QStringLiteral("/a") ? firstSize : secondSize, 'x');
            return answer;
        });
        TileNetwork network(QString(), 0);
        QSignalSpy spy(&network, &TileNetwork::finished);
        network.fetch(
            1, { tileRequest(m_server, QStringLiteral("a")), tileRequest(m_server, QStringLiteral("b")) }, 1000);
        QVERIFY(spy.wait(60000));
        const Report report = takeReport(spy);
        QCOMPARE(report.failureStatus, 0);
        QCOMPARE(report.bytes.at(0).size(), firstSize);
        QCOMPARE(report.bytes.at(1).size(), secondSize > 1000 ? 0 : secondSize);
    }

    // A reply that stands still past its transfer time-out, and a dropped
    // connection, leave empty bodies; the batch is still reported.
    void timeoutAndDrop()
    {
        m_server.setScript([](const WmtsServer::Request &request) {
            WmtsServer::Answer answer = WmtsServer::tileAnswer();
            answer.hold = request.url.path() == QStringLiteral("/slow");
            answer.drop = request.url.path() == QStringLiteral("/drop");
            return answer;
        });
        TileNetwork network(QString(), 0);
        QSignalSpy spy(&network, &TileNetwork::finished);
        QElapsedTimer clock;
        clock.start();
        network.fetch(3,
            { tileRequest(m_server, QStringLiteral("slow"), kSecretKey, 300),
                tileRequest(m_server, QStringLiteral("fine")), tileRequest(m_server, QStringLiteral("drop")) },
            1 << 20);
        QVERIFY(spy.wait(60000));
        QVERIFY(clock.elapsed() >= 250);
        const Report report = takeReport(spy);
        QCOMPARE(report.bytes.size(), 3);
        QVERIFY(report.bytes.at(0).isEmpty());
        QCOMPARE(report.bytes.at(1), WmtsServer::tileAnswer().body);
        QVERIFY(report.bytes.at(2).isEmpty());
        QCOMPARE(report.failureStatus, 0);
        m_server.releaseHeld();
    }

    // Batches start in the order they were fetched; each is reported when its
    // own last reply finishes.
    void batchOrder()
    {
        // The first answer is held until the second batch is reported, so
        // the order of the reports does not hang on how fast the machine is.
        m_server.setScript([](const WmtsServer::Request &request) {
            WmtsServer::Answer answer = statusAnswer(200, request.url.path().toUtf8());
            answer.hold = request.url.path() == QStringLiteral("/first");
            return answer;
        });
        TileNetwork network(QString(), 0);
        QSignalSpy spy(&network, &TileNetwork::finished);
        network.fetch(1, { tileRequest(m_server, QStringLiteral("first")) }, 1024);
        network.fetch(2, { tileRequest(m_server, QStringLiteral("second")) }, 1024);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount(), qsizetype(1), 30000);
        m_server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 30000);
        QCOMPARE(m_server.requests().at(0).url.path(), QStringLiteral("/first"));
        QCOMPARE(m_server.requests().at(1).url.path(), QStringLiteral("/second"));
        QCOMPARE(takeReport(spy, 0).token, quint64(2));
        QCOMPARE(takeReport(spy, 1).token, quint64(1));
    }

    void destroyWhileRunning()
    {
        m_server.setScript([](const WmtsServer::Request &) {
            WmtsServer::Answer answer = WmtsServer::tileAnswer();
            answer.hold = true;
            return answer;
        });
        int reports = 0;
        {
            TileNetwork network(QString(), 0);
            connect(&network, &TileNetwork::finished, this, [&reports] { ++reports; });
            network.fetch(1, { tileRequest(m_server, QStringLiteral("held")) }, 1024);
            QTRY_COMPARE_WITH_TIMEOUT(m_server.heldCount(), qsizetype(1), 30000);
        }
        m_server.releaseHeld();
        QTest::qWait(100);
        QCOMPARE(reports, 0);
    }

    // Answers are kept across runs under the URL without its key: the cache
    // files never hold the key in clear, and the same tile under another key
    // is served from the cache.
    void diskCacheWithoutKey()
    {
        TempFolder cache;
        const QByteArray body = WmtsServer::tileAnswer().body;
        {
            TileNetwork network(cache.path(), 268435456);
            QSignalSpy spy(&network, &TileNetwork::finished);
            network.fetch(1, { tileRequest(m_server, QStringLiteral("vec_w/wmts")) }, 1 << 21);
            QVERIFY(spy.wait(60000));
            QCOMPARE(takeReport(spy).bytes.value(0), body);
        }
        QCOMPARE(m_server.requestCount(), qsizetype(1));

        int files = 0;
        QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            ++files;
            QVERIFY2(!content.contains(kSecretKey.toLatin1()), qPrintable(file.fileName()));
            QVERIFY2(!content.contains(
                         QByteArray(reinterpret_cast<const char *>(kSecretKey.utf16()), kSecretKey.size() * 2)),
                qPrintable(file.fileName()));
            QVERIFY(content.contains(body));
        }
        QCOMPARE(files, 1);

        // A new run, another key: the tile comes from the disk cache.
        TileNetwork network(cache.path(), 268435456);
        QSignalSpy spy(&network, &TileNetwork::finished);
        network.fetch(2,
            { tileRequest(m_server, QStringLiteral("vec_w/wmts"), QStringLiteral("0000000000000000000000000000000a")) },
            1 << 21);
        QVERIFY(spy.wait(60000));
        QCOMPARE(takeReport(spy).bytes.value(0), body);
        QCOMPARE(m_server.requestCount(), qsizetype(1));
    }

    void storedUrl()
    {
        const QUrl url(QStringLiteral("https://t1.example/vec_w/wmts?SERVICE=WMTS&tk=abc&TILEROW=3&tk=def"));
        QCOMPARE(TileDiskCache::storedUrl(url).toString(),
            QStringLiteral("https://t1.example/vec_w/wmts?SERVICE=WMTS&TILEROW=3"));
        const QUrl plain(QStringLiteral("http://127.0.0.1/a"));
        QCOMPARE(TileDiskCache::storedUrl(plain), plain);
    }

private:
    WmtsServer m_server;
};

QTEST_GUILESS_MAIN(TestTileNetwork)
#include "tst_tilenetwork.moc"
