/*
 * Builds point caches with preparePointSource from rows that a callback pushes into a sink, then
 * reads the resulting SQLite database back. Rows run from the producer lambda through the sink
 * into the features table, where ids, names, attributes and projected geometry are compared with
 * what was pushed. A build that succeeds leaves one folder named by the template's key, and one
 * that fails leaves the cache folder empty. Each test has a temporary cache of its own, so none
 * depends on what another built.
 */
#include "maps/crs/displayprojection.h"
#include "spatial/cache/pointsourcebuilder.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>
#include <future>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

// Every build here starts from this value, so two builds in one cache folder meet under the same
// key. The row count of 0 is there to be replaced by the count that a producer returns.
SpatialSource pointTemplate()
{
    SpatialSource source;
    source.key = QStringLiteral("excel-points-v3-0123");
    source.path = QStringLiteral("/data/quakes.xlsx");
    source.name = QStringLiteral("地震");
    source.crs = QStringLiteral("EPSG:4326");
    source.encoding = QStringLiteral("UTF-8");
    source.fields = { QVariantMap {
        { QStringLiteral("name"), QStringLiteral("mag") }, { QStringLiteral("type"), QStringLiteral("Double") } } };
    source.importInfo = { { QStringLiteral("sheet"), QStringLiteral("quakes") }, { QStringLiteral("rows"), 0 } };
    return source;
}

// Hidden entries are listed too, so a leftover with a dotted name would also fail the comparisons.
QStringList contents(const QString &root)
{
    return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Point caches built from rows the system produces itself.
class TestPointSourceBuilder : public QObject
{
    Q_OBJECT
private slots:
    void buildsAndReuses()
    {
        TempFolder cache;
        // Must still be 1 after the second prepare: a reused cache is answered without running the
        // producer again.
        int calls = 0;
        const PointRowProducer producer = [&](const PointSink &sink) {
            ++calls;
            sink(7, { { QStringLiteral("mag"), 4.5 } }, QPointF(0, 0));
            // This latitude is the edge of the square Web Mercator world, so the point lands in
            // the top right corner: x = (180 + 180) / 360 = 1, and y = 0 because y grows
            // southwards. The point at 0, 0 lands in the middle, at 0.5, 0.5.
            sink(9, { { QStringLiteral("mag"), 5.1 } }, QPointF(180, 85.0511287798066));
            return QVariantMap { { QStringLiteral("rows"), 2 }, { QStringLiteral("skipped"), 1 } };
        };
        const SourceLoadResult built = preparePointSource(pointTemplate(), cache.path(), nullptr, producer);
        QVERIFY2(built.error.isEmpty(), qPrintable(built.error));
        QVERIFY(!built.cacheHit);
        QCOMPARE(built.sources.size(), 1);
        const SpatialSource &source = *built.sources.first();
        // The source's key gains a "-point" suffix, while the folder checked further down carries
        // the template's key without it.
        QCOMPARE(source.key, QStringLiteral("excel-points-v3-0123-point"));
        QCOMPARE(source.name, QStringLiteral("地震"));
        QCOMPARE(source.count, 2);
        QCOMPARE(source.vertices, 2);
        QCOMPARE(source.importInfo.value(QStringLiteral("rows")).toInt(), 2); // the producer's fact wins
        QCOMPARE(source.importInfo.value(QStringLiteral("sheet")).toString(), QStringLiteral("quakes"));
        QCOMPARE(source.importInfo.value(QStringLiteral("skipped")).toInt(), 1);

        SqliteDatabase db = openSourceDatabase(source);
        SqliteStatement rows = prepareStatement(db.get(), QStringLiteral("SELECT fid,geom FROM features ORDER BY id"));
        const QList<QPointF> expected = { QPointF(0.5, 0.5), QPointF(1, 0) };
        const QList<qint64> fids = { 7, 9 };
        for (int i = 0; i < 2; ++i) {
            QVERIFY(stepStatement(rows.get()));
            QCOMPARE(columnInt64(rows.get(), 0), fids[i]);
            SourceGeometry geometry;
            QVERIFY(decodeSourceGeometry(columnBlob(rows.get(), 1), geometry));
            // value() answers a default point of 0, 0 where a part or point is missing. That
            // differs from both expected points, so an empty geometry fails the comparison instead
            // of reading out of range.
            TESSARY_COMPARE_POINT(geometry.parts.value(0).value(0), expected[i], 1e-9);
        }
        QCOMPARE(contents(cache.path()), QStringList { QStringLiteral("excel-points-v3-0123") });

        const SourceLoadResult reused = preparePointSource(pointTemplate(), cache.path(), nullptr, producer);
        QVERIFY(reused.error.isEmpty());
        QVERIFY(reused.cacheHit);
        QCOMPARE(calls, 1);
        QCOMPARE(reused.sources.first()->count, 2);
    }

    // Enough rows to pass through the store in several batches: every row
    // keeps its place, and the name made from its id matches the id it got.
    void manyRowsKeepTheirOrder()
    {
        TempFolder cache;
        const int count = 3000;
        const SourceLoadResult built
            = preparePointSource(pointTemplate(), cache.path(), nullptr, [&](const PointSink &sink) {
                  // Ids step by 10 so that a row's fid cannot pass for its id. Longitudes run from
                  // -180 to 179 and latitudes from -85 to 84, inside the projection's limit of
                  // about 85.05. The last row, i = 2999, has fid 29990 and the point -61, 24, and
                  // is read back with id 3000.
                  for (int i = 0; i < count; ++i)
                      sink(10 * i, { { QStringLiteral("mag"), i } }, QPointF(i % 360 - 180, i % 170 - 85));
                  return QVariantMap();
              });
        QVERIFY2(built.error.isEmpty(), qPrintable(built.error));
        QCOMPARE(built.sources.first()->count, count);
        SqliteDatabase db = openSourceDatabase(*built.sources.first());
        SqliteStatement rows
            = prepareStatement(db.get(), QStringLiteral("SELECT id,fid,name,attrs,geom FROM features ORDER BY id"));
        for (int i = 0; i < count; ++i) {
            QVERIFY(stepStatement(rows.get()));
            QCOMPARE(columnInt64(rows.get(), 0), i + 1);
            QCOMPARE(columnInt64(rows.get(), 1), 10 * i);
            // With no nameField in the import info, the name is made from the id and not from the
            // fid: the row pushed with fid 10 has id 2 and is called "点 2".
            QCOMPARE(columnText(rows.get(), 2), QStringLiteral("点 %1").arg(i + 1));
            QCOMPARE(decodeSourceValue(columnBlob(rows.get(), 3)).toMap().value(QStringLiteral("mag")).toInt(), i);
            SourceGeometry geometry;
            QVERIFY(decodeSourceGeometry(columnBlob(rows.get(), 4), geometry));
            const QPointF lonLat = worldToLonLat(geometry.parts.value(0).value(0));
            TESSARY_COMPARE_POINT(lonLat, QPointF(i % 360 - 180, i % 170 - 85), 1e-6);
        }
        // The loop stops after 3000 rows and would not notice any stored beyond them.
        QVERIFY(!stepStatement(rows.get()));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("producerDoes");
        QTest::addColumn<QString>("error");
        QTest::newRow("no rows") << QStringLiteral("nothing")
                                 << QStringLiteral("excel_no_valid_rows:没有有效坐标，未创建图层");
        QTest::newRow("cancel while producing") << QStringLiteral("cancel") << QStringLiteral("canceled");
        QTest::newRow("producer fails") << QStringLiteral("throw") << QStringLiteral("excel_file_changed");
        // Thousands of rows are on their way to the file when the last one
        // fails.
        QTest::newRow("a null name after many rows")
            << QStringLiteral("null name") << QStringLiteral("invalid_name_field_value");
    }

    // One producer serves all the cases; "nothing" matches no branch, so it returns without
    // pushing a row. Whatever the cause, the failure has to come back in result.error, with no
    // source in the result and no entry left in the cache folder.
    void failures()
    {
        QFETCH(QString, producerDoes);
        QFETCH(QString, error);
        TempFolder cache;
        auto control = std::make_shared<SourceTaskControl>();
        SpatialSource source = pointTemplate();
        // Makes the mag attribute the source of each row's name, so a row without it has no name
        // to store.
        if (producerDoes == QLatin1String("null name"))
            source.importInfo.insert(QStringLiteral("nameField"), QStringLiteral("mag"));
        const SourceLoadResult result = preparePointSource(source, cache.path(), control, [&](const PointSink &sink) {
            if (producerDoes == QLatin1String("null name")) {
                for (int i = 0; i < 2500; ++i)
                    sink(i, { { QStringLiteral("mag"), i } }, QPointF(1, 1));
                // No attributes at all, after 2500 rows that each had a mag. The producer then
                // returns normally, so the error has to come from the builder's side.
                sink(2500, {}, QPointF(1, 1));
            } else if (producerDoes == QLatin1String("cancel")) {
                sink(1, {}, QPointF(1, 1));
                // The flag is set between two rows, when one has already been handed over and has
                // to be discarded.
                control->canceled.store(true);
                sink(2, {}, QPointF(2, 2));
            } else if (producerDoes == QLatin1String("throw")) {
                sink(1, {}, QPointF(1, 1));
                // The exception's text has to arrive unchanged as the result's error.
                throw std::runtime_error("excel_file_changed");
            }
            return QVariantMap();
        });
        QCOMPARE(result.error, error);
        QVERIFY(result.sources.isEmpty());
        QVERIFY2(contents(cache.path()).isEmpty(), qPrintable(contents(cache.path()).join(u' ')));
    }

    // Both threads use the same key and cache folder and may build at the same moment. Which of
    // them publishes is left open, so cacheHit is not checked. What counts is that neither fails,
    // that both answer the same database path, and that a single folder remains.
    void concurrentBuildsOfOneKey()
    {
        TempFolder cache;
        const auto build = [&] {
            return preparePointSource(pointTemplate(), cache.path(), nullptr, [](const PointSink &sink) {
                for (int i = 0; i < 2000; ++i)
                    sink(i, { { QStringLiteral("mag"), i } }, QPointF(i % 360 - 180, (i % 170) - 85));
                return QVariantMap();
            });
        };
        auto first = std::async(std::launch::async, build);
        auto second = std::async(std::launch::async, build);
        const SourceLoadResult a = first.get();
        const SourceLoadResult b = second.get();
        QVERIFY2(a.error.isEmpty() && b.error.isEmpty(), qPrintable(a.error + b.error));
        QCOMPARE(a.sources.first()->databasePath, b.sources.first()->databasePath);
        QCOMPARE(b.sources.first()->count, 2000);
        QCOMPARE(contents(cache.path()), QStringList { QStringLiteral("excel-points-v3-0123") });
    }
};

QTEST_GUILESS_MAIN(TestPointSourceBuilder)
#include "tst_pointsourcebuilder.moc"
