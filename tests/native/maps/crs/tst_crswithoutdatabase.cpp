#include "maps/crs/coordinateoperation.h"
#include "maps/crs/coordinatetools.h"
#include "maps/crs/crscatalogue.h"
#include "maps/crs/displayprojection.h"

#include <QTest>
#include <cmath>

using namespace tessary::spatial;

// Runs with PROJ_DATA pointing nowhere: PROJ finds no proj.db, and every
// lookup must fail with its code instead of crashing or hanging.
class TestCrsWithoutDatabase : public QObject
{
    Q_OBJECT
private slots:
    void catalogueStaysEmpty()
    {
        QVERIFY(crsCatalogue().isEmpty());
        QVERIFY(crsDefinition(QStringLiteral("EPSG:4326")).isEmpty());
        // Each lookup tries again and still finds nothing.
        QVERIFY(crsCatalogue().isEmpty());
    }

    void operationsReportTheDatabase()
    {
        CoordinateOperation operation;
        QVERIFY(!createCoordinateOperation(operation, QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), true));
        QCOMPARE(
            operation.status().value(QStringLiteral("error")).toString(), QStringLiteral("crs_database_unavailable"));
        QVERIFY(std::isnan(operation.forward({ 1, 1 }).x()));
    }

    void toolsAndProjectionRefuse()
    {
        const QVariantMap answer
            = transformCoordinate(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), 1, 1, false);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("unsupported_crs"));

        DisplayProjection projection;
        QString error;
        QVERIFY(!projection.setCrs(QStringLiteral("EPSG:3857"), false, &error));
        QCOMPARE(error, QStringLiteral("unsupported_crs"));
        // The default Web Mercator needs no database.
        QCOMPARE(projection.toWorld({ 0, 0 }), QPointF(0.5, 0.5));
    }
};

QTEST_GUILESS_MAIN(TestCrsWithoutDatabase)
#include "tst_crswithoutdatabase.moc"
