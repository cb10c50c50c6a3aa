// The guarded GET and the three request builders against the loopback mock:
// what goes over the wire, how every failure is answered, the body cap, the
// deadlines, cancellation and requests started inside another's wait.

#include "maps/services/mapservicerequests.h"
#include "mapservicefixture.h"
#include "programrunner.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

using namespace tessary::spatial;
using namespace tessary::test;

namespace {

// Gives the parameter names in the order they were sent, repeats included, so a comparison with a
// list checks order and completeness at once. Names are not percent-decoded.
QStringList queryNames(const QByteArray &target)
{
    QStringList names;
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    for (const QByteArray &item : query.split('&'))
        names.append(QString::fromLatin1(item.left(item.indexOf('='))));
    return names;
}

// Returns the value still percent-encoded, so tests can judge the encoding itself. The "=" belongs
// to the prefix, so "key" does not match "keyword=...". The first match wins, and a missing name
// gives an empty array, the same as an empty value.
QByteArray rawValue(const QByteArray &target, const QByteArray &name)
{
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    for (const QByteArray &item : query.split('&')) {
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return {};
}

// Shorthand for a search call with path and type fixed; the tests vary the request object and,
// where needed, the cancel test.
QVariantMap search(const QJsonObject &request, const MapServiceCancelTest &cancel = {})
{
    return tiandituSearchCall(u"v2/search"_qs, request, u"query"_qs, cancel);
}

// Sends one fixed request. Its "orig" value matters to reentrantRequests(), whose mock handler
// holds back exactly the request that carries it.
QVariantMap drive(const MapServiceCancelTest &cancel = {})
{
    return tiandituApiCall(u"drive"_qs, QJsonObject { { u"orig"_qs, u"116,39"_qs } }, u"search"_qs, cancel);
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The number has to be read before close(), since
    // serverPort() returns 0 once the server no longer listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Each test function builds its own MapServiceFixture, so request counts and delivery indexes
// start from zero. The key watch is the one thing shared, created once and kept until the test
// object goes.
class TestMapServiceRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { watch = std::make_unique<KeyWatch>(); }
    // Runs after each test function and after each row of the data-driven ones, so a key in the
    // log is pinned to the case that wrote it.
    void cleanup() { QVERIFY2(MapServiceFixture::logClean(), "a log line holds the key"); }

    void searchQueryOnTheWire();
    void administrativeQueryOnTheWire_data();
    void administrativeQueryOnTheWire();
    void headers_data();
    void headers();
    void nothingSharedBetweenCalls();
    void noKeyNoRequest();
    void bodyCap();
    void failures_data();
    void failures();
    void refusedConnection();
    void selfSignedHttps();
    void invalidReplies_data();
    void invalidReplies();
    void serviceStatus_data();
    void serviceStatus();
    void timeouts();
    void cancellation();
    void cancelAlreadyTrue();
    void reentrantRequests();

private:
    std::unique_ptr<KeyWatch> watch;
};

// Sends one search and takes its request line apart twice: decoded, to check the content, and raw,
// to check the encoding.
void TestMapServiceRequests::searchQueryOnTheWire()
{
    MapServiceFixture fixture;
    fixture.mock->onSearch([](const TiandituMock::Call &) { return TiandituMock::json(TiandituMock::poiReply({})); });
    // The keyword gathers the characters that would damage a query string if sent as they are:
    // plus, ampersand, equals sign, percent sign, spaces and non-ASCII text.
    const QJsonObject request { { u"keyWord"_qs, u"C++ & 北京=1 100%"_qs }, { u"queryType"_qs, u"1"_qs },
        { u"count"_qs, u"10"_qs } };
    const QVariantMap answer = search(request);
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    TESSARY_VERIFY_NO_KEY(answer);

    QCOMPARE(fixture.mock->callCount(), 1);
    const TiandituMock::Call call = fixture.mock->calls().first();
    const QByteArray target = call.request.target;
    QVERIFY(target.startsWith("/v2/search?"));
    // The list comparison fixes the order as well, and fails on an additional parameter.
    QCOMPARE(queryNames(target), (QStringList { u"postStr"_qs, u"type"_qs, u"tk"_qs }));
    QCOMPARE(call.type, u"query"_qs);
    QCOMPARE(call.key, QString::fromLatin1(kKnownKey));
    // Compact JSON, keys in ascending order, every value as sent.
    QCOMPARE(call.post, request);
    // Decoding alone cannot prove the encoding right: fromPercentEncoding() leaves a bare "+"
    // untouched, so a wrongly sent one would still compare equal here. The checks on the raw value
    // below close that gap.
    const QByteArray postStr = QByteArray::fromPercentEncoding(rawValue(target, "postStr"));
    QCOMPARE(postStr, QByteArray(R"({"count":"10","keyWord":"C++ & 北京=1 100%","queryType":"1"})"));
    // A "+" goes out as %2B (a bare one reads as a space), delimiters and
    // "%" are encoded, and Chinese text as UTF-8.
    const QByteArray raw = rawValue(target, "postStr");
    QVERIFY2(!raw.contains('+') && raw.contains("%2B%2B"), raw.constData());
    QVERIFY(raw.contains("%26") && raw.contains("%3D") && raw.contains("%25"));
    // The two characters 北京 take three UTF-8 bytes each, which gives these six escapes.
    QVERIFY(raw.contains("%E5%8C%97%E4%BA%AC"));
    QVERIFY(!raw.contains(' ') && !raw.contains('"'));
}

// The level is clamped to the range 0 to 3 before it is sent: 7 goes out as 3, -1 as 0, and 2
// stays 2.
void TestMapServiceRequests::administrativeQueryOnTheWire_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("sent");
    QTest::newRow("above 3") << 7 << u"3"_qs;
    QTest::newRow("below 0") << -1 << u"0"_qs;
    QTest::newRow("in range") << 2 << u"2"_qs;
}

void TestMapServiceRequests::administrativeQueryOnTheWire()
{
    QFETCH(int, level);
    QFETCH(QString, sent);
    MapServiceFixture fixture;
    fixture.mock->onAdministrative([](const TiandituMock::Call &) {
        return TiandituMock::json(
            TiandituMock::adminReply({ TiandituMock::district(u"156320100"_qs, u"南京市"_qs, {}) }));
    });
    // The trailing plus sign is part of the keyword, so this builder's encoding is tested along
    // with the level.
    const QVariantMap answer = tiandituAdministrativeCall(u"南京市+"_qs, level, 2000);
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    // "data" is the object inside the reply that holds the districts, not the reply as a whole.
    QCOMPARE(answer.value(u"data"_qs).toMap().value(u"district"_qs).toList().size(), 1);
    const TiandituMock::Call call = fixture.mock->calls().first();
    QVERIFY(call.request.target.startsWith("/v2/administrative?"));
    QCOMPARE(
        queryNames(call.request.target), (QStringList { u"keyword"_qs, u"childLevel"_qs, u"extensions"_qs, u"tk"_qs }));
    QCOMPARE(call.keyword, u"南京市+"_qs);
    // Three characters of three bytes each make nine escapes, followed by %2B for the plus sign.
    QCOMPARE(rawValue(call.request.target, "keyword"), QByteArray("%E5%8D%97%E4%BA%AC%E5%B8%82%2B"));
    QCOMPARE(call.childLevel, sent);
    QCOMPARE(call.extensions, u"true"_qs);
}

// The first three columns are the values for the environment variables, the last three the headers
// expected for them. A null QByteArray stands for a variable that is not set, which differs from
// one set to blanks.
void TestMapServiceRequests::headers_data()
{
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("sentAgent");
    QTest::addColumn<QByteArray>("sentReferer");
    QTest::addColumn<QByteArray>("sentOrigin");

    const QByteArray webAgent
        = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";
    QTest::newRow("defaults") << QByteArray() << QByteArray() << QByteArray() << webAgent
                              << QByteArray("https://www.tianditu.gov.cn/")
                              << QByteArray("https://www.tianditu.gov.cn");
    QTest::newRow("blank values count as unset")
        << QByteArray("   ") << QByteArray(" \t ") << QByteArray("  ") << webAgent
        << QByteArray("https://www.tianditu.gov.cn/") << QByteArray("https://www.tianditu.gov.cn");
    // With no origin configured, it is derived from the referer: scheme, host and explicit port
    // are kept and the path is dropped.
    QTest::newRow("referer with port 8443")
        << QByteArray() << QByteArray("https://maps.example.org:8443/gis/index.html") << QByteArray() << webAgent
        << QByteArray("https://maps.example.org:8443/gis/index.html") << QByteArray("https://maps.example.org:8443");
    // The surrounding blanks are trimmed before the referer is sent, and no default port is
    // written into the derived origin.
    QTest::newRow("referer without port")
        << QByteArray() << QByteArray(" http://maps.example.org/gis/ ") << QByteArray() << webAgent
        << QByteArray("http://maps.example.org/gis/") << QByteArray("http://maps.example.org");
    // The referer still goes out as given, but without a scheme no origin can be derived from it,
    // so the default origin is used.
    QTest::newRow("referer without scheme")
        << QByteArray() << QByteArray("maps.example.org/gis/") << QByteArray() << webAgent
        << QByteArray("maps.example.org/gis/") << QByteArray("https://www.tianditu.gov.cn");
    // The two hosts differ on purpose: an origin that is set wins over the one the referer would
    // give.
    QTest::newRow("everything set") << QByteArray("TessaryTest/1.0") << QByteArray("https://a.example.org:8443/")
                                    << QByteArray("https://b.example.org") << QByteArray("TessaryTest/1.0")
                                    << QByteArray("https://a.example.org:8443/") << QByteArray("https://b.example.org");
    // The host must reach the server as UTF-8 bytes, neither converted to its ASCII "xn--" form
    // nor percent-encoded, in the referer and in the derived origin alike.
    QTest::newRow("chinese host in utf-8")
        << QByteArray() << QByteArray("https://地图.example.cn:8443/") << QByteArray() << webAgent
        << QByteArray("https://地图.example.cn:8443/") << QByteArray("https://地图.example.cn:8443");
}

void TestMapServiceRequests::headers()
{
    QFETCH(QByteArray, agent);
    QFETCH(QByteArray, referer);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, sentAgent);
    QFETCH(QByteArray, sentReferer);
    QFETCH(QByteArray, sentOrigin);
    MapServiceFixture fixture;
    // Tests isNull() and not isEmpty(), so only a null column removes the variable; the rows with
    // blanks really set it.
    const auto value = [](const QByteArray &v) { return v.isNull() ? std::nullopt : std::optional<QByteArray>(v); };
    // The overrides are named locals so that they stay in force until the function ends;
    // temporaries would be undone before drive() runs.
    EnvOverride agentEnv("TESSARY_TDT_USER_AGENT", value(agent));
    EnvOverride refererEnv("TESSARY_TDT_REFERER", value(referer));
    EnvOverride originEnv("TESSARY_TDT_ORIGIN", value(origin));
    fixture.mock->onDrive([](const TiandituMock::Call &) { return TiandituMock::xml("<result/>"); });
    QVERIFY(drive().value(u"ok"_qs).toBool());
    // The header names are looked up in lower case, the form in which the server keeps them.
    const auto headers = fixture.mock->calls().first().request.headers;
    QCOMPARE(headers.value("user-agent"), sentAgent);
    QCOMPARE(headers.value("referer"), sentReferer);
    QCOMPARE(headers.value("origin"), sentOrigin);
}

void TestMapServiceRequests::nothingSharedBetweenCalls()
{
    MapServiceFixture fixture;
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        WmtsServer::Answer answer = TiandituMock::xml("<result/>");
        // Offers the client two things it could carry over: a cookie valid for the whole host and
        // a reply that may be cached for an hour. The second call must use neither.
        answer.headers = { { "Set-Cookie", "session=abc; Path=/" }, { "Cache-Control", "max-age=3600" } };
        return answer;
    });
    QVERIFY(drive().value(u"ok"_qs).toBool());
    QVERIFY(drive().value(u"ok"_qs).toBool());
    QCOMPARE(fixture.mock->callCount(), 2); // not answered from a cache
    QVERIFY(!fixture.mock->calls().at(1).request.headers.contains("cookie"));
    // Closing happens asynchronously, so this waits for the server to see both connections end
    // before their total is compared.
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
    QCOMPARE(fixture.server.connectionCount(), 2); // no connection reused
}

void TestMapServiceRequests::noKeyNoRequest()
{
    MapServiceFixture fixture;
    TempFolder folder;
    // Two sources of a key are shut off: the variable is removed, and the key file variable names
    // a file that was not created in the fresh folder.
    EnvOverride noKey("TESSARY_TDT_KEY", std::nullopt);
    EnvOverride missingFile("TESSARY_TDT_KEY_FILE", folder.filePath(u"missing.txt"_qs).toUtf8());
    const QVariantMap missing { { u"ok"_qs, false }, { u"error"_qs, u"tianditu_key_missing"_qs },
        { u"message"_qs, u"未找到天地图企业级 Key"_qs } };
    // Whole maps are compared, so an additional field in the answer would fail as well as a wrong
    // text.
    QCOMPARE(search({ { u"keyWord"_qs, u"x"_qs } }), missing);
    QCOMPARE(drive(), missing);
    QCOMPARE(tiandituAdministrativeCall(u"南京"_qs, 1, 1000), missing);
    QByteArray body;
    // Calls the guarded GET directly with an address that has no query. It has to refuse by
    // itself, not just through the three builders above.
    QUrl bare = fixture.server.baseUrl();
    bare.setPath(u"/v2/search"_qs);
    QCOMPARE(tiandituGet(bare, body, 1000, {}), missing);
    // Lets the event loop run for a moment. Without it a connection that was started by mistake
    // might not have reached the server yet, and the zero counts would prove nothing.
    QTest::qWait(50);
    QCOMPARE(fixture.server.requestCount(), 0);
    QCOMPARE(fixture.server.connectionCount(), 0);
}

void TestMapServiceRequests::bodyCap()
{
    // The deadline of 20 s leaves room for the big transfers, so it is the size and not the time
    // that ends them.
    MapServiceFixture fixture(20000);
    qint64 size = 0;
    bool endless = false;
    // The handler captures size and endless by reference. Set them before each drive(), as the
    // steps below do; the value at the time of the request counts.
    fixture.mock->onDrive([&](const TiandituMock::Call &) {
        WmtsServer::Answer answer = TiandituMock::xml({});
        answer.fillBytes = size;
        answer.endless = endless;
        return answer;
    });

    // The limit is inclusive: a body of exactly this many bytes is accepted whole, and the next
    // step shows that one byte more is refused.
    size = kMapServiceMaxReplyBytes;
    QVariantMap answer = drive();
    QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
    QCOMPARE(answer.value(u"xml"_qs).toString().size(), kMapServiceMaxReplyBytes);

    size = kMapServiceMaxReplyBytes + 1;
    answer = drive();
    QCOMPARE(error(answer), u"tianditu_response_too_large"_qs);
    QVERIFY(!message(answer).isEmpty());

    // A far bigger body is cut off as it streams, not read to its end.
    size = 256 * 1024 * 1024;
    answer = drive();
    QCOMPARE(error(answer), u"tianditu_response_too_large"_qs);
    // delivery() counts requests from 0, so 2 is the third drive() of this function. Adding a call
    // further up shifts these indexes. The wait is needed because the server learns of the closed
    // connection only when its own events are handled.
    QTRY_VERIFY(fixture.server.delivery(2).closedByPeer);
    QVERIFY(!fixture.server.delivery(2).complete);
    // The bound is a quarter of the 256 MiB offered. It leaves ample room for data that sits in
    // socket buffers when the client hangs up, yet a client that read to the end would exceed it.
    QVERIFY2(fixture.server.delivery(2).bodyBytesSent < 64 * 1024 * 1024,
        qPrintable(QString::number(fixture.server.delivery(2).bodyBytesSent)));

    // A body without an end can stop only through the cap or the deadline, and the error code
    // tells which. Reaching the cap must be noticed while data arrives, as there is no end of
    // reply to wait for.
    endless = true;
    answer = drive();
    QCOMPARE(error(answer), u"tianditu_response_too_large"_qs);
    QTRY_VERIFY(fixture.server.delivery(3).closedByPeer);
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
}

// "start" ends with a colon where an excerpt of the reply body follows; in the other rows it is
// the complete message.
void TestMapServiceRequests::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("echoPage");
    QTest::addColumn<QString>("start");
    QTest::newRow("403 page echoing the URL") << 403 << false << true << u"天地图服务请求失败（HTTP 403）："_qs;
    QTest::newRow("500 without a body") << 500 << false << false << u"天地图服务请求失败（HTTP 500）"_qs;
    QTest::newRow("dropped connection") << 0 << true << false << u"天地图服务连接失败（服务器提前关闭了连接）"_qs;
}

void TestMapServiceRequests::failures()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(bool, echoPage);
    QFETCH(QString, start);
    MapServiceFixture fixture;
    QByteArray page;
    fixture.mock->onSearch([&](const TiandituMock::Call &call) {
        // The status of 0 in the dropped row plays no part in the expected message, which speaks
        // of the closed connection instead.
        WmtsServer::Answer answer = TiandituMock::text({}, status, "text/html;charset=UTF-8");
        answer.drop = drop;
        if (echoPage) {
            // The key lands within the first 240 bytes, and a Chinese
            // character straddles the 240th byte.
            page = "<p>x" + call.request.target.right(40) + "</p>" + QString(u"拒绝访问"_qs).repeated(40).toUtf8();
            // The page lies in a variable outside the handler because the checks below rebuild the
            // expected excerpt from the bytes actually sent.
            answer.body = page;
        }
        return answer;
    });
    const QVariantMap answer = search({ { u"keyWord"_qs, u"x"_qs } });
    QCOMPARE(error(answer), u"tianditu_network_error"_qs);
    TESSARY_VERIFY_NO_KEY(answer);
    const QString text = message(answer);
    QVERIFY2(text.startsWith(start), qPrintable(text));
    if (echoPage) {
        const QByteArray shown = text.mid(start.size()).toUtf8();
        // A character cut in half would turn into U+FFFD when the excerpt is decoded, so its
        // absence shows that the cut respects character boundaries.
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
        QVERIFY(shown.contains("tk=***"));
        // Cut at 240 bytes, less the two bytes of a character that did not fit.
        const QByteArray scrubbed
            = QString::fromUtf8(page).replace(QString::fromLatin1(kKnownKey), u"***"_qs, Qt::CaseInsensitive).toUtf8();
        QVERIFY(scrubbed.startsWith(shown));
        // The key has to be masked before the cut. In the raw page 4 + 40 + 4 bytes of markup and
        // URL plus 64 characters of 3 bytes make exactly 240, a clean boundary. After masking, the
        // text moves forward and the limit falls after the second byte of a character, which
        // leaves 238.
        QCOMPARE(shown.size(), 238);
    } else {
        // Without a body the message is complete as it stands, with no dangling colon or empty
        // excerpt.
        QCOMPARE(text, start);
    }
}

void TestMapServiceRequests::refusedConnection()
{
    MapServiceFixture fixture;
    // Declared after the fixture, so that this address is the one in effect for the call below.
    MapServiceTestEndpoint nowhere(QUrl(u"http://127.0.0.1:%1/"_qs.arg(closedPort())), 2000);
    const QVariantMap answer = drive();
    QCOMPARE(error(answer), u"tianditu_network_error"_qs);
    // The wording separates a refusal from a timeout and from a dropped connection; the refusal
    // and the drop share one error code.
    QCOMPARE(message(answer), u"天地图服务连接失败（连接被拒绝）"_qs);
}

// Creates a throwaway certificate with the openssl program, serves HTTPS with it and expects the
// client to turn it down.
void TestMapServiceRequests::selfSignedHttps()
{
    TempFolder folder;
    const QString certificate = folder.filePath(u"cert.pem"_qs);
    const QString key = folder.filePath(u"key.pem"_qs);
    QString failure;
    toolOutput(u"openssl"_qs,
        { u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs, u"2"_qs, u"-subj"_qs,
            u"/CN=127.0.0.1"_qs, u"-addext"_qs, u"subjectAltName=IP:127.0.0.1"_qs, u"-keyout"_qs, key, u"-out"_qs,
            certificate },
        &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    MapServiceFixture fixture;
    WmtsServer https;
    QVERIFY(https.listenTls(certificate, key));
    TiandituMock mock(https);
    // The handler would answer properly, so if the certificate were accepted the call would
    // succeed and the checks below would fail.
    mock.onDrive([](const TiandituMock::Call &) { return TiandituMock::xml("<result/>"); });
    MapServiceTestEndpoint secure(https.baseUrl(), 5000);
    QVERIFY(https.baseUrl().toString().startsWith(u"https://127.0.0.1:"_qs));
    const QVariantMap answer = drive();
    QCOMPARE(error(answer), u"tianditu_network_error"_qs);
    QCOMPARE(message(answer), u"天地图服务连接失败（安全连接失败，服务器证书不受信任或无效）"_qs);
    QCOMPARE(mock.callCount(), 0); // the request never got past the handshake
}

// Covers the ways a body can arrive with HTTP 200 and still be unusable: cut-off JSON, broken text
// encoding, the wrong top-level type and nothing at all.
void TestMapServiceRequests::invalidReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("invalid JSON") << QByteArray("{\"status\":");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, while the JSON around them is well formed, so
    // the encoding is the one thing wrong.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"name\":\"\xff\xfe\"}");
    // This is valid JSON, but the builders need an object at the top.
    QTest::newRow("JSON array") << QByteArray("[{\"status\":200}]");
    QTest::newRow("empty body") << QByteArray();
}

void TestMapServiceRequests::invalidReplies()
{
    QFETCH(QByteArray, body);
    MapServiceFixture fixture;
    // One handler serves both endpoints, so the search and the administrative call have to treat
    // the same body alike.
    const auto reply = [&](const TiandituMock::Call &) { return TiandituMock::text(body, 200, "application/json"); };
    fixture.mock->onSearch(reply);
    fixture.mock->onAdministrative(reply);
    for (const QVariantMap &answer :
        { search({ { u"keyWord"_qs, u"x"_qs } }), tiandituAdministrativeCall(u"x"_qs, 0, 2000) }) {
        QCOMPARE(error(answer), u"tianditu_invalid_response"_qs);
        QVERIFY2(message(answer).startsWith(u"天地图服务返回的内容无法解析："_qs), qPrintable(message(answer)));
        // Longer than the fixed prefix means that a reason was added after the colon, whatever its
        // wording.
        QVERIFY(message(answer).size() > u"天地图服务返回的内容无法解析："_qs.size());
    }
}

// The two services report success differently: search replies carry an object with a numeric
// "infocode" of 1000, administrative replies a plain number of 200. An empty "code" column means
// that the call is expected to succeed.
void TestMapServiceRequests::serviceStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("administrative");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("infocode 1000") << QByteArray(R"({"status":{"infocode":1000,"cndesc":"服务正常"},"count":0})")
                                   << false << QString() << QString();
    // A search reply without a status counts as success. The administrative call is stricter, as
    // its last row shows: there a missing status is an error.
    QTest::newRow("no status") << QByteArray(R"({"count":0})") << false << QString() << QString();
    QTest::newRow("infocode 1001") << QByteArray(R"({"status":{"infocode":1001,"cndesc":"参数错误"}})") << false
                                   << u"tianditu_service_error"_qs << u"参数错误"_qs;
    // The type matters along with the value: the text "1000" is not taken for the number 1000, so
    // the reply is an error even though its description says the service is fine.
    QTest::newRow("infocode as text") << QByteArray(R"({"status":{"infocode":"1000","cndesc":"服务正常"}})") << false
                                      << u"tianditu_service_error"_qs << u"服务正常"_qs;
    // With no description from the service, a fixed text takes its place, so the message is not
    // left empty.
    QTest::newRow("no service text") << QByteArray(R"({"status":{"infocode":4001}})") << false
                                     << u"tianditu_service_error"_qs << u"天地图服务返回错误，未说明原因"_qs;
    // The service's own words are passed on to the user, so they go through the same masking as an
    // HTTP error page.
    QTest::newRow("service text echoing the key")
        << QByteArray(R"({"status":{"infocode":4002,"cndesc":"tk=)" + kKnownKey + R"( 无效"}})") << false
        << u"tianditu_service_error"_qs << u"tk=*** 无效"_qs;
    QTest::newRow("administrative 200") << QByteArray(R"({"status":200,"message":"ok","data":{"district":[]}})") << true
                                        << QString() << QString();
    QTest::newRow("administrative 100") << QByteArray(R"({"status":100,"message":"未查询到结果"})") << true
                                        << u"tianditu_service_error"_qs << u"未查询到结果"_qs;
    QTest::newRow("administrative without status")
        << QByteArray(R"({"data":{}})") << true << u"tianditu_service_error"_qs << u"天地图服务返回错误，未说明原因"_qs;
}

void TestMapServiceRequests::serviceStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, administrative);
    QFETCH(QString, code);
    QFETCH(QString, text);
    MapServiceFixture fixture;
    const auto answerWith
        = [&](const TiandituMock::Call &) { return TiandituMock::text(reply, 200, "application/json"); };
    fixture.mock->onSearch(answerWith);
    fixture.mock->onAdministrative(answerWith);
    const QVariantMap answer
        = administrative ? tiandituAdministrativeCall(u"x"_qs, 0, 2000) : search({ { u"keyWord"_qs, u"x"_qs } });
    TESSARY_VERIFY_NO_KEY(answer);
    // On success the two calls differ in what "data" holds: the administrative call unwraps the
    // reply's inner object, while the search hands over the reply itself.
    if (code.isEmpty()) {
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(KeyWatch::asJson(answer)));
        const QVariantMap data = answer.value(u"data"_qs).toMap();
        if (administrative) {
            QVERIFY(data.contains(u"district"_qs));
        } else {
            // The whole reply, its status included when there is one.
            QCOMPARE(QJsonObject::fromVariantMap(data), QJsonDocument::fromJson(reply).object());
        }
    } else {
        QCOMPARE(error(answer), code);
        QCOMPARE(message(answer), text);
    }
}

void TestMapServiceRequests::timeouts()
{
    {
        // The whole answer takes 20 s in pieces every 50 ms, so only the
        // deadline can end the request; it is long enough that the first
        // piece is out before it even on a loaded machine.
        constexpr int kDeadlineMs = 3000;
        // The inner braces destroy this fixture before the next one with a different deadline is
        // built.
        MapServiceFixture fixture(kDeadlineMs);
        fixture.mock->onDrive([](const TiandituMock::Call &) {
            WmtsServer::Answer answer = TiandituMock::xml(QByteArray(4000, 'x'));
            // At 10 bytes every 50 ms the 4000 bytes need 400 pieces. About 60 of them, some 600
            // bytes, fit into the 3 s deadline, so the reply is well under way but far from
            // complete.
            answer.trickleBytes = 10;
            answer.trickleIntervalMs = 50;
            return answer;
        });
        QElapsedTimer clock;
        clock.start();
        const QVariantMap answer = drive();
        QCOMPARE(error(answer), u"tianditu_timeout"_qs);
        QCOMPARE(message(answer), u"天地图服务请求超时"_qs);
        // A call that ends early would mean something other than the deadline stopped it; 10 ms of
        // slack allow for timer and clock rounding.
        QVERIFY2(clock.elapsed() >= kDeadlineMs - 10, qPrintable(QString::number(clock.elapsed())));
        // Data was moving, slowly: the deadline, not a silence, ended the
        // request, before the whole answer was sent.
        QVERIFY(fixture.server.delivery(0).bodyBytesSent > 0);
        QVERIFY(!fixture.server.delivery(0).complete);
    }

    // A server that never answers; the late answer is not used.
    MapServiceFixture fixture(400);
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        WmtsServer::Answer answer = TiandituMock::xml("<late/>");
        answer.hold = true;
        return answer;
    });
    const QVariantMap answer = drive();
    QCOMPARE(error(answer), u"tianditu_timeout"_qs);
    // The call has already returned when the answer is let go, so this checks that the late reply
    // finds no connection left open behind it.
    fixture.server.releaseHeld();
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
}

void TestMapServiceRequests::cancellation()
{
    // The wait for the held answer ends with the cancel, long before its
    // deadline would end it: the bound only tells those two apart, so it is
    // far above what a busy machine takes to notice the cancel.
    constexpr int kDeadlineMs = 60000;
    MapServiceFixture fixture(kDeadlineMs);
    fixture.mock->onDrive([](const TiandituMock::Call &) {
        WmtsServer::Answer answer = TiandituMock::xml("<result/>");
        answer.hold = true;
        return answer;
    });
    // The cancel test passed to drive() reads this flag during the wait; the timer below raises it
    // from the same thread, so no locking is needed.
    bool cancelled = false;
    QElapsedTimer clock;
    // Stays at -1 unless the timer ran, which the check for a value of at least 0 relies on.
    qint64 cancelledAt = -1;
    // Raised once the request is on the server, on a later turn of the loop.
    QObject::connect(&fixture.server, &WmtsServer::requestReceived, &fixture.server, [&] {
        // The zero timer puts the change off until the server has finished emitting its signal, so
        // the flag does not flip in the middle of the server's own handling.
        QTimer::singleShot(0, &fixture.server, [&] {
            cancelled = true;
            cancelledAt = clock.elapsed();
        });
    });
    clock.start();
    const QVariantMap answer = drive([&] { return cancelled; });
    const qint64 returnedAt = clock.elapsed();
    QCOMPARE(answer,
        (QVariantMap {
            { u"ok"_qs, false }, { u"error"_qs, u"cancelled"_qs }, { u"message"_qs, u"地图定位已取消"_qs } }));
    QVERIFY(cancelledAt >= 0);
    // Half of the deadline is 30 s. A return anywhere below that cannot have come from the 60 s
    // deadline.
    QVERIFY2(returnedAt - cancelledAt < kDeadlineMs / 2, qPrintable(QString::number(returnedAt - cancelledAt)));
    // The held connection is closed by the client, not left open.
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
    // The answer is still held back, so the return cannot be due to a reply.
    QCOMPARE(fixture.server.heldCount(), 1);
}

void TestMapServiceRequests::cancelAlreadyTrue()
{
    MapServiceFixture fixture;
    fixture.mock->onDrive([](const TiandituMock::Call &) { return TiandituMock::xml("<result/>"); });
    // The mock answers at once here, yet the call must report the cancel and not the result.
    const QVariantMap answer = drive([] { return true; });
    QCOMPARE(error(answer), u"cancelled"_qs);
    // The call may be back before the server has read the request, so the count is awaited instead
    // of compared at once.
    QTRY_COMPARE(fixture.server.requestCount(), 1); // the request still went out
}

void TestMapServiceRequests::reentrantRequests()
{
    MapServiceFixture fixture;
    fixture.mock->onDrive([](const TiandituMock::Call &call) {
        WmtsServer::Answer answer = TiandituMock::xml("<outer/>");
        // Holds just the request that drive() sends. The nested searches go to the other handler
        // and are answered immediately, or they could not finish inside the outer wait.
        answer.hold = call.post.value(u"orig"_qs).toString() == u"116,39"_qs;
        return answer;
    });
    fixture.mock->onSearch([](const TiandituMock::Call &call) {
        // Echoes the keyword, so the checks can tell whose reply reached which caller. The missing
        // status is accepted for searches.
        return TiandituMock::json({ { u"inner"_qs, call.post.value(u"keyWord"_qs) } });
    });
    // Filled in the order in which the nested calls return, which is not the order in which they
    // start.
    QList<QVariantMap> inner;
    bool released = false;
    // While the outer request waits, two more run on the same thread, the
    // second inside the first's wait; then the outer one is released.
    QObject::connect(&fixture.server, &WmtsServer::requestReceived, &fixture.server, [&] {
        // The signal fires for the nested searches as well; without this check each of them would
        // start further ones.
        if (fixture.server.requestCount() != 1)
            return;
        QTimer::singleShot(0, &fixture.server, [&] {
            // Queued before the "first" search starts, so it comes due inside that search's wait
            // and nests a level deeper. Placed after the search, it would run only once that one
            // had returned.
            QTimer::singleShot(0, &fixture.server, [&] { inner.append(search({ { u"keyWord"_qs, u"second"_qs } })); });
            inner.append(search({ { u"keyWord"_qs, u"first"_qs } }));
            released = true;
            // Comes last, so the outer call cannot receive its reply until both nested ones are
            // done.
            fixture.server.releaseHeld();
        });
    });
    const QVariantMap outer = drive();
    QVERIFY(released);
    QCOMPARE(outer.value(u"xml"_qs).toString(), u"<outer/>"_qs);
    QCOMPARE(inner.size(), 2);
    // "second" started later but sits on top of the stack: it has to return before the wait of
    // "first" can unwind, so it is appended first. Each must hold its own keyword, which shows
    // that replies are not mixed up between nested waits.
    QCOMPARE(inner.at(0).value(u"data"_qs).toMap().value(u"inner"_qs).toString(), u"second"_qs);
    QCOMPARE(inner.at(1).value(u"data"_qs).toMap().value(u"inner"_qs).toString(), u"first"_qs);
    QTRY_COMPARE(fixture.server.openConnectionCount(), 0);
}

// Needs no window system: this macro creates a QCoreApplication, which already brings the event
// loop that the timers and sockets depend on.
QTEST_GUILESS_MAIN(TestMapServiceRequests)
#include "tst_mapservicerequests.moc"
