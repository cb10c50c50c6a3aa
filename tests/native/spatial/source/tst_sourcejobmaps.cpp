// What the job maps of source jobs show: the progress copied by the 100 ms
// ticks and the end of a load with its counts, warnings and message.

#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/source/sourcejobprogress.h"
#include "spatial/source/sourceloadsummary.h"

#include <QTest>
#include <QUuid>

using namespace tessary::spatial;

namespace {

// Feeds hand-built SourceTaskControl and SourceLoadResult objects to the job map functions and
// compares what they write into a QVariantMap, key by key. The helpers make a source with chosen
// counts, the import info of a database table and a job map as it stands when a load starts. A
// test then calls copyLoadProgress for a tick or applySourceLoadEnd for the end. Both change the
// map in place, so a test that goes through several states either keeps the map on purpose or
// takes a fresh one from loadJob. Messages are compared as whole strings, so a change of wording
// or punctuation fails here.
std::shared_ptr<SpatialSource> source(qint64 count, qint64 vertices, qint64 bytes, const QVariantMap &importInfo = {})
{
    auto made = std::make_shared<SpatialSource>();
    made->count = count;
    made->vertices = vertices;
    made->bytes = bytes;
    made->importInfo = importInfo;
    return made;
}

// The four counts describe the whole table, not one source of it, so sources made from the same
// table are given identical maps.
QVariantMap tableInfo(const QString &table, qint64 input, qint64 curves, qint64 dimensions, qint64 collections)
{
    return { { QStringLiteral("format"), QStringLiteral("postgresql") }, { QStringLiteral("sourceLayer"), table },
        { QStringLiteral("inputFeatureCount"), input }, { QStringLiteral("curveRows"), curves },
        { QStringLiteral("dimensionRows"), dimensions }, { QStringLiteral("collectionRows"), collections } };
}

// The two flags pick the kind of load a test exercises: raster, workbook or, with both false,
// plain vector data. The map starts out busy so that a test can see the end of the load clear it.
QVariantMap loadJob(bool raster = false, bool excel = false)
{
    return { { QStringLiteral("kind"), QStringLiteral("load") }, { QStringLiteral("raster"), raster },
        { QStringLiteral("excel"), excel }, { QStringLiteral("busy"), true } };
}

} // namespace

class SourceJobMapsTest : public QObject
{
    Q_OBJECT

private slots:
    void jobIdsAreBracelessUuids()
    {
        // 36 characters are 32 hexadecimal digits and 4 hyphens; with braces the text would have
        // 38.
        const QString id = newSourceJobId();
        QCOMPARE(id.size(), 36);
        // QUuid::fromString answers a null UUID for text it cannot parse, so this checks the form
        // and not just the length.
        QVERIFY(!QUuid::fromString(id).isNull());
        QVERIFY(id == id.toLower());
        QVERIFY(newSourceJobId() != id);
    }

    void vectorLoadTick()
    {
        SourceTaskControl control;
        // 1200 of 5000 would be 24 percent, so expecting 37 below also shows that the progress is
        // copied and not worked out from the counts.
        control.progress = 37;
        control.processed = 1200;
        control.total = 5000;
        control.fileReading = true;
        control.readBytes = 3670016; // 3.5 MiB
        // 10485760 / 1048576 is exactly 10, which the message still writes with one decimal as
        // 10.0.
        control.readTotal = 10485760;
        QVariantMap job = loadJob();
        job.insert(QStringLiteral("message"), QStringLiteral("正在读取矢量数据并建立索引…"));
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 37);
        QCOMPARE(job.value(QStringLiteral("processed")).toLongLong(), 1200);
        QCOMPARE(job.value(QStringLiteral("total")).toLongLong(), 5000);
        QCOMPARE(job.value(QStringLiteral("readBytes")).toLongLong(), 3670016);
        // While the file is read, its reading message wins.
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("正在读取文件并识别字段… 3.5 / 10.0 MiB"));

        // Same map and control, with only the reading flag dropped: the message must now be
        // replaced by the one built from the 1200 processed features.
        control.fileReading = false;
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已读取 1200 个要素，正在建立磁盘工作副本…"));

        // Both flags are set together to show that cancelling outranks the file reading message.
        control.canceled = true;
        control.fileReading = true;
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("正在取消加载并清理临时数据…"));
    }

    void nothingReadKeepsTheStartMessage()
    {
        SourceTaskControl control;
        // A progress of -1 has to reach the map unchanged, not be clamped to 0.
        control.progress = -1;
        QVariantMap job = loadJob();
        // The message stands in the map before the tick; a control with nothing processed and no
        // file being read must leave it alone.
        job.insert(QStringLiteral("message"), QStringLiteral("正在读取矢量数据并建立索引…"));
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("正在读取矢量数据并建立索引…"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), -1);
    }

    void rasterTick_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("canceled");
        QTest::addColumn<QString>("message");
        QTest::newRow("checking") << 0 << false << QStringLiteral("正在检查影像定位与已有概览…");
        QTest::newRow("phase 1 shows as checking") << 1 << false << QStringLiteral("正在检查影像定位与已有概览…");
        QTest::newRow("building") << 2 << false << QStringLiteral("正在建立独立概览；原影像保持只读…");
        QTest::newRow("publishing") << 3 << false << QStringLiteral("正在校验并发布概览…");
        QTest::newRow("waiting") << 4 << false << QStringLiteral("正在等待其他进程完成此影像的概览…");
        // Same phase as the building row, so the only thing that can change the message is the
        // cancel flag.
        QTest::newRow("cancelled") << 2 << true << QStringLiteral("正在取消影像加载…");
    }
    void rasterTick()
    {
        QFETCH(int, phase);
        QFETCH(bool, canceled);
        QFETCH(QString, message);
        SourceTaskControl control;
        control.phase = phase;
        control.canceled = canceled;
        // Set only so that the last check has something to catch: a raster tick that copied the
        // feature counts would put 99 into the map.
        control.processed = 99;
        QVariantMap job = loadJob(true);
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("phase")).toInt(), phase);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), message);
        QVERIFY(!job.contains(QStringLiteral("processed")));
    }

    void exportTickCopiesProgressOnly()
    {
        SourceTaskControl control;
        control.progress = 64;
        control.processed = 10;
        // With this flag a vector load would show its reading message. The export must keep its
        // own text and leave out the processed count of 10.
        control.fileReading = true;
        QVariantMap job { { QStringLiteral("kind"), QStringLiteral("export") }, { QStringLiteral("raster"), false },
            { QStringLiteral("excel"), false }, { QStringLiteral("message"), QStringLiteral("正在另存完整 SHP 文件组…") } };
        copyLoadProgress(job, control);
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 64);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("正在另存完整 SHP 文件组…"));
        QVERIFY(!job.contains(QStringLiteral("processed")));
    }

    void rewritePhases()
    {
        SourceTaskControl control;
        // The second argument names the middle phase: it comes back for phase 1, while an
        // untouched control gives "prepare" and phase 2 gives "finalize".
        QCOMPARE(rewritePhaseText(control, QStringLiteral("copy")), QStringLiteral("prepare"));
        control.phase = 1;
        QCOMPARE(rewritePhaseText(control, QStringLiteral("copy")), QStringLiteral("copy"));
        QCOMPARE(rewritePhaseText(control, QStringLiteral("migrate")), QStringLiteral("migrate"));
        control.phase = 2;
        QCOMPARE(rewritePhaseText(control, QStringLiteral("copy")), QStringLiteral("finalize"));
        // The phase is still 2 here, so "cancelling" has to win over "finalize".
        control.canceled = true;
        QCOMPARE(rewritePhaseText(control, QStringLiteral("copy")), QStringLiteral("cancelling"));
    }

    void vectorLoadEnd()
    {
        SourceLoadResult result;
        // The expected totals are sums over both sources: 100 + 30 = 130 features, 2000 + 60 =
        // 2060 vertices and 4096 + 1024 = 5120 bytes.
        result.sources = { source(100, 2000, 4096), source(30, 60, 1024) };
        // Only one of the two sources is approximate, and that is enough to mark the whole job and
        // add the last part of the message.
        result.sources.last()->approximate = true;
        result.milliseconds = 812;
        result.cacheHit = true;
        QVariantMap job = loadJob();
        // The last argument is the progress reached so far. Success replaces the 55 with 100,
        // whereas the failed loads below keep the value passed in.
        applySourceLoadEnd(job, result, QString(), 55);
        QCOMPARE(job.value(QStringLiteral("busy")).toBool(), false);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 130);
        QCOMPARE(job.value(QStringLiteral("vertexCount")).toLongLong(), 2060);
        QCOMPARE(job.value(QStringLiteral("databaseBytes")).toLongLong(), 5120);
        QCOMPARE(job.value(QStringLiteral("approximate")).toBool(), true);
        QCOMPARE(job.value(QStringLiteral("cacheHit")).toBool(), true);
        QCOMPARE(job.value(QStringLiteral("milliseconds")).toLongLong(), 812);
        // With nothing to report these keys are missing altogether, not present with an empty
        // value.
        QVERIFY(!job.contains(QStringLiteral("warnings")));
        QVERIFY(!job.contains(QStringLiteral("dwgInfo")));
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("已加载 130 个要素 · 2 个图层 · 812 ms · 使用缓存 · ≈ 近似基准转换"));
    }

    void failedAndCancelledLoads()
    {
        SourceLoadResult result;
        result.milliseconds = 5;
        QVariantMap job = loadJob();
        // The code "canceled" gets a message of its own instead of the failure text with the code
        // attached, and the progress stays at 42. The result has no sources, so this also covers
        // an end without any loaded data.
        applySourceLoadEnd(job, result, QStringLiteral("canceled"), 42);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载已取消"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 42);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));

        // A refused commit keeps the loaded counts but reports the refusal.
        result.sources = { source(7, 7, 100) };
        // Marked approximate to show that the additions of a successful message stay out of the
        // failure text.
        result.sources.first()->approximate = true;
        // A fresh map, as the call before has already written its message, error and progress into
        // the old one.
        job = loadJob();
        applySourceLoadEnd(job, result, QStringLiteral("revision_conflict"), -1);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：revision_conflict"));
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 7);
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), -1);
    }

    void rasterAndWorkbookEnds()
    {
        SourceLoadResult result;
        // The 777 bytes must not show up: a raster job reports 0 database bytes whatever its
        // source says.
        result.sources = { source(0, 0, 777) };
        result.sources.first()->raster = { { QStringLiteral("width"), 349 }, { QStringLiteral("cacheHit"), false } };
        result.milliseconds = 31;
        QVariantMap job = loadJob(true);
        applySourceLoadEnd(job, result, QString(), 0);
        QCOMPARE(job.value(QStringLiteral("databaseBytes")).toLongLong(), 0);
        QCOMPARE(job.value(QStringLiteral("rasterMetadata")).toMap().value(QStringLiteral("width")).toInt(), 349);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("影像已加载 · 31 ms"));

        // The sources are replaced but the 31 milliseconds stay in the result; the workbook
        // message leaves the time out. The skipped and corrected counts come from the import info
        // of the source.
        result.sources = { source(992, 992, 1, { { QStringLiteral("skipped"), 8 }, { QStringLiteral("corrected"), 3 } }) };
        job = loadJob(false, true);
        applySourceLoadEnd(job, result, QString(), 0);
        QCOMPARE(job.value(QStringLiteral("excelResult")).toMap().value(QStringLiteral("skipped")).toInt(), 8);
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("Excel 已导入 992 个点，跳过 8 条异常，纠正 3 条颠倒坐标"));
    }

    void tableWarningsCountEachTableOnce()
    {
        // Two sources of one table (its points and polygons) and a second
        // table: the first table's facts count once.
        SourceLoadResult result;
        // The input count is 25 + 8 = 33; adding it per source would give 25 + 25 + 8 = 58. The
        // feature count in the message is also 33, but as the sum 10 + 15 + 8 over all three
        // sources.
        result.sources = { source(10, 10, 1, tableInfo(QStringLiteral("public.sites"), 25, 2, 4, 1)),
            source(15, 90, 1, tableInfo(QStringLiteral("public.sites"), 25, 2, 4, 1)),
            source(8, 16, 1, tableInfo(QStringLiteral("public.roads"), 8, 0, 0, 0)) };
        result.milliseconds = 9;
        QVariantMap job = loadJob();
        applySourceLoadEnd(job, result, QString(), 0);
        QCOMPARE(job.value(QStringLiteral("inputFeatureCount")).toLongLong(), 33);
        const QStringList warnings = job.value(QStringLiteral("warnings")).toStringList();
        // The order is part of the check: curves, then Z/M rows, then collections. The second
        // table has zeros throughout and so adds no line.
        QCOMPARE(warnings,
            (QStringList { QStringLiteral("public.sites：2 条曲线记录已按 1° 步长转为折线/多边形"),
                QStringLiteral("public.sites：4 条 Z/M 记录仅导入二维 XY"),
                QStringLiteral("public.sites：几何集合按点线面拆层，各层保留原记录属性") }));
        // All warnings go into the message of a successful load, joined by a full-width semicolon.
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("已加载 33 个要素 · 3 个图层 · 9 ms · ") + warnings.join(QStringLiteral("；")));

        // A failed load lists the warnings but does not add them to its
        // message.
        job = loadJob();
        applySourceLoadEnd(job, result, QStringLiteral("source_disk_budget:64GiB"), 80);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：source_disk_budget:64GiB"));
        QCOMPARE(job.value(QStringLiteral("warnings")).toStringList(), warnings);
    }

    void drawingDiagnostics()
    {
        SourceLoadResult result;
        // Each of the three diagnostics supplies its own part of the message: 3 reader warnings,
        // 12 skipped objects and the fallback note.
        result.sources = { source(40, 400, 1,
            { { QStringLiteral("format"), QStringLiteral("dwg") }, { QStringLiteral("readerWarnings"), 3 },
                { QStringLiteral("unsupportedGeometry"), 12 }, { QStringLiteral("legacyFallback"), true } }) };
        result.milliseconds = 70;
        QVariantMap job = loadJob();
        applySourceLoadEnd(job, result, QString(), 0);
        QCOMPARE(job.value(QStringLiteral("dwgInfo")).toMap().value(QStringLiteral("readerWarnings")).toInt(), 3);
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("已加载 40 个要素 · 1 个图层 · 70 ms · DWG 读取诊断 3 条，跳过 12 个无可用几何对象；"
                           "仅加载可读的二维实体 · R2000 兼容读取，纸空间过滤不可保证"));
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(SourceJobMapsTest)
#include "tst_sourcejobmaps.moc"
