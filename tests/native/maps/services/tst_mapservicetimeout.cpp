// The real deadline of a search request: a silent server gives up after
// 15 seconds, not sooner; the held answer is never taken.

#include "maps/services/mapserviceendpoint.h"
#include "maps/services/mapservicerequests.h"
#include "mapservicefixture.h"

#include <QElapsedTimer>

using namespace tessary::spatial;
using namespace tessary::test;

class TestMapServiceTimeout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { watch = std::make_unique<KeyWatch>(); }

    void silentServer()
    {
        MapServiceFixture fixture;
        // Built after the fixture because it needs the running server's base URL. The check below
        // confirms that the 15000 ms passed here is the deadline in force before the timed call
        // starts.
        MapServiceTestEndpoint realDeadline(fixture.server.baseUrl(), 15000);
        QCOMPARE(mapServiceRequestDeadlineMs(), 15000);
        fixture.mock->onSearch([](const TiandituMock::Call &) {
            WmtsServer::Answer answer = TiandituMock::json({});
            // The server keeps this answer back, so the call can end by its own deadline; a
            // delivered empty object would not show a timeout.
            answer.hold = true;
            return answer;
        });
        QElapsedTimer clock;
        clock.start();
        const QVariantMap answer = tiandituSearchCall(u"v2/search"_qs, { { u"keyWord"_qs, u"x"_qs } }, u"query"_qs, {});
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(answer.value(u"error"_qs).toString(), u"tianditu_timeout"_qs);
        // Just a lower bound is checked, so a slow machine that takes longer than 15000 ms still
        // passes.
        QVERIFY2(elapsed >= 15000, qPrintable(QString::number(elapsed)));
        QVERIFY(MapServiceFixture::logClean());
    }

private:
    std::unique_ptr<KeyWatch> watch;
};

QTEST_GUILESS_MAIN(TestMapServiceTimeout)
#include "tst_mapservicetimeout.moc"
