#include "maps/crs/coordinateoperation.h"
#include "maps/crs/coordinatepreviewsearches.h"
#include "maps/crs/coordinatetools.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;

// The searches behind a click on a coordinate system the process has not
// searched yet: they run off the asking thread, once per system and policy
// however often it asks meanwhile, and the map preview answered afterwards
// is the one the system has. This process never opens the catalogue, so
// nothing prepares the systems beforehand.
class TestCoordinatePreviewSearches : public QObject
{
    Q_OBJECT
private slots:
    void searchesRunInTheBackground_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowApproximate");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("approximate");
        // cs2cs EPSG:4326 EPSG:4549 for Nanjing (a ballpark datum change).
        QTest::newRow("datum change, approximate") << u"EPSG:4549"_qs << true << QString() << true;
        QTest::newRow("datum change, strict") << u"EPSG:4490"_qs << false << u"transformation_unavailable"_qs << false;
        QTest::newRow("same datum") << u"EPSG:32650"_qs << false << QString() << false;
        // PROJ cannot read it: the search stores no choice, and the asker
        // must still stop waiting.
        QTest::newRow("unknown system") << u"EPSG:999999"_qs << true << u"unsupported_crs"_qs << false;
    }

    void searchesRunInTheBackground()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowApproximate);
        QFETCH(QString, error);
        QFETCH(bool, approximate);

        const QString wgs84 = u"EPSG:4326"_qs;
        QVERIFY(!coordinateOperationChosen(wgs84, target, allowApproximate));
        CoordinatePreviewSearches searches;
        QSignalSpy prepared(&searches, &CoordinatePreviewSearches::prepared);
        QVERIFY(!searches.ready(target, allowApproximate));
        // Asked again while it runs: the same search, nothing more.
        QVERIFY(!searches.ready(target, allowApproximate));
        QVERIFY(prepared.wait(60000));
        QTRY_COMPARE_WITH_TIMEOUT(prepared.count(), 1, 5000);
        QVERIFY(searches.ready(target, allowApproximate));
        QCOMPARE(coordinateOperationChosen(wgs84, target, allowApproximate), error != u"unsupported_crs"_qs);

        const QVariantMap answer = coordinateTool(u"mapPreview"_qs,
            { { u"target"_qs, target }, { u"longitude"_qs, 118.77778 }, { u"latitude"_qs, 32.06167 },
                { u"allowApproximate"_qs, allowApproximate } });
        QCOMPARE(answer.value(u"error"_qs).toString(), error);
        if (!error.isEmpty())
            return;
        QCOMPARE(answer.value(u"approximate"_qs).toBool(), approximate);
        if (target == u"EPSG:4549"_qs) {
            const QVariantMap preview = answer.value(u"preview"_qs).toMap();
            TESSARY_COMPARE_NEAR(preview.value(u"x"_qs).toDouble(), 384582.111, 0.001);
            TESSARY_COMPARE_NEAR(preview.value(u"y"_qs).toDouble(), 3549344.390, 0.001);
        }
    }
};

QTEST_GUILESS_MAIN(TestCoordinatePreviewSearches)
#include "tst_coordinatepreviewsearches.moc"
