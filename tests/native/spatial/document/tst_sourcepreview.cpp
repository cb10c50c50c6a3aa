// Source jobs that only read or write files: the inspection of a shapefile
// and of a file geodatabase's catalogue, the complete shapefile copy of a
// source-backed layer, and the commands whose readers and writers are not
// part of the program yet. Real files: Natural Earth cities and countries,
// checked against ogrinfo.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using PoolGate = SpatialDocumentTestAccess::PoolGate;

namespace {

// Namespace-scope constants are initialised before QTEST_MAIN builds the application, so the
// helper that finds these files has to work without a QCoreApplication. The tests only read these
// two shapefiles; everything written goes into the data folder.
const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
const QString countries = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres"));

// Decodes the tool's output as UTF-8, so that counts and attribute values can be compared as text
// with what the document reports.
QString ogrinfo(const QStringList &arguments)
{
    return QString::fromUtf8(test::runTool(QStringLiteral("ogrinfo"), arguments));
}

// Asks ogrinfo for a summary of all layers and takes the first "Feature Count" line, so for a
// source with several layers only the first one is counted. Without such a line the answer is -1,
// which cannot be mistaken for an empty layer with its count of 0.
qint64 ogrCount(const QString &path)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Feature Count: (\\d+)"))
              .match(ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path }));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Fits commands that answer with the bare job id, such as inspect, load and export. The two
// reproject commands answer with a map holding "jobId", which toString() would turn into an empty
// string, so conversionJobs unpacks that map itself. A refused command gives an empty id.
QString jobOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("value")).toString();
}

// An answer without an error reads as an empty string, so a command that unexpectedly succeeds
// also fails a comparison with an error code.
QString errorOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toString();
}

} // namespace

// Each test builds its own SpatialDocument, starts a job through executeCommand and follows it
// with sourceJob() until waitForSourceJob returns the ended job. The data folder and the source
// thread pool are shared by all tests. Where a test must act before the worker runs, it holds the
// pool with a PoolGate created ahead of the command, acts, and then opens the gate.
class SourceInspectTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settings;
    // Files stay here from one test to the next, so each test writes under names of its own. The
    // cities GeoJSON and world.gdb made in initTestCase are inputs for several tests and must not
    // be changed by them.
    TempFolder data;
    TempFolder cacheRoot;
    // A pointer because the override can only be made once initTestCase runs. Declared after
    // cacheRoot, it is destroyed before the folder whose path it was given.
    std::unique_ptr<EnvOverride> cacheOverride;

    // Only builds a path in the shared folder. Subfolders have to be created by the test that uses
    // them.
    QString file(const QString &name) const { return data.filePath(name); }

    // A loaded layer of the Natural Earth cities, from a UTF-8 copy: the
    // layer's default feature names are Chinese, which the shapefile's own
    // Latin-1 could not take back in a copy.
    QString loadCities(SpatialDocument &document)
    {
        // Gives back the new layer's id; callers use it both in commands and to reach the layer's
        // node through SpatialDocumentTestAccess.
        return test::loadSource(document, file(QStringLiteral("cities.geojson")));
    }

private slots:
    // Runs once before the other tests, and Qt Test skips them all if a check in here fails. The
    // machine therefore needs the GDAL command line tools on its PATH.
    void initTestCase()
    {
        tessary::spatial::test::isolateSettings(settings);
        // Set before any test creates a document, so that the source cache of every load in this
        // program lands in a temporary folder.
        cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", cacheRoot.path().toUtf8());
        // ogr2ogr takes the destination before the source. QProcess::execute returns the exit
        // code, or a negative number when the tool cannot be started or crashes, so comparing with
        // 0 covers those cases too.
        QCOMPARE(
            QProcess::execute(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), QStringLiteral("GeoJSON"), file(QStringLiteral("cities.geojson")), cities }),
            0);
        // A geodatabase of two layers.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), QStringLiteral("-nln"),
                         QStringLiteral("cities"), file(QStringLiteral("world.gdb")), cities }),
            0);
        // Has to follow the call above, which creates the database: -update adds a second layer to
        // an existing one. PROMOTE_TO_MULTI gives the countries one geometry type, since some are
        // single polygons and others multipolygons. The name "asia" is what the search in
        // geodatabaseCatalogue looks for.
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                     { QStringLiteral("-update"), QStringLiteral("-nln"), QStringLiteral("asia"),
                         QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI"), QStringLiteral("-where"),
                         QStringLiteral("continent = 'Asia'"), file(QStringLiteral("world.gdb")), countries }),
            0);
    }

    // Qt Test calls this after each test function and after each data row. The wait lets the
    // workers end, and processEvents then delivers what they posted to the main thread, so that
    // leftovers of one test do not run into the next.
    void cleanup()
    {
        sourceThreadPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    void fileSummary()
    {
        SpatialDocument document;
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        // The path goes in as a file URL, while the job is expected to show the plain local path:
        // the command converts one into the other.
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.inspect"),
            { { QStringLiteral("path"), QUrl::fromLocalFile(cities).toString() } });
        QVERIFY(answer.value(QStringLiteral("ok")).toBool());
        const QString jobId = jobOf(answer);
        // toString() would also turn a number into text, so the type is checked apart from the
        // value: callers get the job id as a string.
        QCOMPARE(answer.value(QStringLiteral("value")).typeId(), QMetaType::QString);
        // Read before the event loop turns again. No gate holds the worker here, so it may already
        // be reading; the job still has to show as busy, because its end has not reached the
        // document yet.
        const QVariantMap started = document.sourceJob();
        QCOMPARE(started.value(QStringLiteral("id")).toString(), jobId);
        QCOMPARE(started.value(QStringLiteral("kind")).toString(), QStringLiteral("inspect"));
        QCOMPARE(started.value(QStringLiteral("busy")).toBool(), true);
        // An inspection starts with -1 as its progress, unlike a layer copy, which starts at 0.
        QCOMPARE(started.value(QStringLiteral("progress")).toInt(), -1);
        QCOMPARE(started.value(QStringLiteral("path")).toString(), cities);
        QCOMPARE(started.value(QStringLiteral("message")).toString(), QStringLiteral("正在读取数据概览…"));

        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("数据概览已读取"));
        // The count must be that of the whole file, although the preview itself carries no more
        // than five rows when no limit is given.
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), ogrCount(cities));
        QCOMPARE(job.value(QStringLiteral("kind")).toString(), QStringLiteral("inspect"));
        QVERIFY(job.value(QStringLiteral("rows")).toList().size() <= 5);
        QVERIFY(!job.value(QStringLiteral("fields")).toList().isEmpty());
        // Reading changes nothing in the document.
        QCOMPARE(document.revision(), 0u);
        // The one signal belongs to the start of the job. Its end is not reported as a second
        // completed command.
        QCOMPARE(completed.size(), 1);
    }

    // The same command answers in two forms for a geodatabase: without a layer it lists the layers
    // page by page, with a layer it previews that layer's rows.
    void geodatabaseCatalogue()
    {
        SpatialDocument document;
        const QString path = file(QStringLiteral("world.gdb"));
        // The total counts the layers found, not the ones on the page: with a limit of 1 the two
        // layers give a total of 2 and a single item.
        QVariantMap job = test::waitForSourceJob(document,
            jobOf(document.executeCommand(QStringLiteral("spatial.source.inspect"),
                { { QStringLiteral("path"), path }, { QStringLiteral("limit"), 1 } })));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("total")).toInt(), 2);
        QCOMPARE(job.value(QStringLiteral("items")).toList().size(), 1);

        // The search text is trimmed and compared without regard to case, and a part of the name
        // is enough: "  ASI " becomes "asi", which is found in "asia" but not in "cities".
        job = test::waitForSourceJob(document,
            jobOf(document.executeCommand(QStringLiteral("spatial.source.inspect"),
                { { QStringLiteral("path"), path }, { QStringLiteral("search"), QStringLiteral("  ASI ") } })));
        const QVariantList found = job.value(QStringLiteral("items")).toList();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toMap().value(QStringLiteral("layer")).toString(), QStringLiteral("asia"));

        job = test::waitForSourceJob(document,
            jobOf(document.executeCommand(QStringLiteral("spatial.source.inspect"),
                { { QStringLiteral("path"), path }, { QStringLiteral("layer"), QStringLiteral("cities") } })));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("layer")).toString(), QStringLiteral("cities"));
        QVERIFY(!job.value(QStringLiteral("rows")).toList().isEmpty());
    }

    // readxl's real workbook: the preview of "quakes" detects lat/long, its
    // fingerprint takes the load through the Excel import, and the attached
    // layer holds the rows whose longitude lies within 180 degrees.
    void excelPreviewThenLoad()
    {
        // The test changes the file's time further down, so it works on a copy. QFile::copy does
        // not overwrite an existing file, hence the remove; its result is ignored because normally
        // there is nothing to remove.
        const QString workbook = file(QStringLiteral("datasets.xlsx"));
        QFile::remove(workbook);
        // Needs R's readxl package installed at this place; without it the test fails instead of
        // being skipped.
        QVERIFY(QFile::copy(QStringLiteral("/usr/lib/R/site-library/readxl/extdata/datasets.xlsx"), workbook));
        SpatialDocument document;
        // Only the sheet is named. The coordinate columns are left to the preview, whose completed
        // mapping is handed to the load below.
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.excel.preview"),
            { { QStringLiteral("path"), QUrl::fromLocalFile(workbook).toString() },
                { QStringLiteral("mapping"), QVariantMap { { QStringLiteral("sheet"), QStringLiteral("quakes") } } } });
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(answer)));
        QCOMPARE(document.sourceJob().value(QStringLiteral("kind")).toString(), QStringLiteral("excelPreview"));
        QCOMPARE(
            document.sourceJob().value(QStringLiteral("message")).toString(), QStringLiteral("正在读取 Excel 工作表…"));
        const QVariantMap preview = test::waitForSourceJob(document, jobOf(answer));
        QCOMPARE(preview.value(QStringLiteral("message")).toString(), QStringLiteral("Excel 预览已更新"));
        // One page of rows when the command gives no limit, not the whole sheet.
        QCOMPARE(preview.value(QStringLiteral("items")).toList().size(), 20);
        QVERIFY(preview.value(QStringLiteral("canImport")).toBool());
        QCOMPARE(document.revision(), 0u);

        // The load takes the mapping as the preview returned it, together with the fingerprint
        // that ties it to the file's state at that moment.
        const QVariantMap mapping = preview.value(QStringLiteral("mapping")).toMap();
        const QVariantMap load = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), workbook }, { QStringLiteral("excel"), mapping },
                { QStringLiteral("fingerprint"), preview.value(QStringLiteral("fingerprint")) } });
        QVERIFY2(load.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(load)));
        const QVariantMap job = test::waitForSourceJob(document, jobOf(load));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        // The sheet's 1000 rows split into 292 imported and 708 skipped. Longitudes beyond 180
        // degrees count as invalid rows and not as swapped coordinates, so the message reports 0
        // corrections.
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 292);
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("Excel 已导入 292 个点，跳过 708 条异常，纠正 0 条颠倒坐标"));
        QCOMPARE(job.value(QStringLiteral("layerIds")).toList().size(), 1);

        // A workbook saved since the preview is refused by the load job.
        QFile saved(workbook);
        // setFileTime needs an open file, and ReadWrite opens it without truncating, so the
        // content stays the same. Ten seconds are enough to differ from the previewed time even on
        // a file system with coarse timestamps.
        QVERIFY(saved.open(QIODevice::ReadWrite));
        saved.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
        saved.close();
        // The mapping and fingerprint are still those of the first preview. The command itself
        // starts a job, and the mismatch shows up as that job's error.
        const QVariantMap stale = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), workbook }, { QStringLiteral("excel"), mapping },
                { QStringLiteral("fingerprint"), preview.value(QStringLiteral("fingerprint")) } });
        QCOMPARE(test::waitForSourceJob(document, jobOf(stale)).value(QStringLiteral("error")).toString(),
            QStringLiteral("excel_file_changed:文件与预览不一致，请重新预览"));
    }

    void cancelledInspection()
    {
        SpatialDocument document;
        // Created before the command, so that the inspection waits in the pool and cannot finish
        // before the cancel arrives.
        PoolGate gate(sourceThreadPool());
        const QString jobId = jobOf(document.executeCommand(
            QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), countries } }));
        const std::shared_ptr<SourceTaskControl> control = SpatialDocumentTestAccess(document).sourceJobControl();
        QVERIFY(control);
        // The held worker cannot report progress, so the test writes a value into the shared
        // control. The 12 must still be there at the end: a cancelled job keeps the progress it
        // had and is not set to 100.
        control->progress.store(12);
        QVERIFY(document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        gate.open();
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("读取已取消"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 12);
        // A cancelled inspection ends without any result fields, so nobody can take a half-read
        // file for a summary.
        QVERIFY(!job.contains(QStringLiteral("featureCount")));
    }

    void secondJobWhileOneRuns()
    {
        SpatialDocument document;
        PoolGate gate(sourceThreadPool());
        const QString jobId = jobOf(
            document.executeCommand(QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), cities } }));
        const QVariantMap running = document.sourceJob();
        // The document runs one source job at a time, whatever its kind. All four commands get the
        // same shapefile, even the workbook preview, and each has to answer with the busy error.
        for (const QString &command : { QStringLiteral("spatial.source.inspect"), QStringLiteral("spatial.source.load"),
                 QStringLiteral("spatial.source.excel.preview"), QStringLiteral("spatial.source.reproject.inspect") }) {
            QCOMPARE(errorOf(document.executeCommand(command, { { QStringLiteral("path"), countries } })),
                QStringLiteral("source_job_busy"));
        }
        // Compares the whole map: the refused commands must not alter the id, path, message or
        // progress of the job that is running.
        QCOMPARE(document.sourceJob(), running);
        gate.open();
        QCOMPARE(test::waitForSourceJob(document, jobId).value(QStringLiteral("error")).toString(), QString());
    }

    void replacedContentHearsNothingMore()
    {
        SpatialDocument document;
        PoolGate gate(sourceThreadPool());
        const QString jobId = jobOf(
            document.executeCommand(QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), cities } }));
        // Without a started job the checks below would hold trivially, as there would be nothing
        // to signal.
        QVERIFY(!jobId.isEmpty());
        SpatialDocumentTestAccess(document).cancelSourceWork();
        // Attached after the cancel, so that signals sent by the cancel itself are not counted,
        // only what the abandoned job might send later.
        QSignalSpy changes(&document, &SpatialDocument::sourceJobChanged);
        gate.open();
        sourceThreadPool()->waitForDone();
        // waitForDone blocks the main thread, so anything the worker posted is still queued.
        // Running the event loop for a quarter of a second gives a late notification the chance to
        // arrive before the count is checked.
        QTest::qWait(250);
        QCOMPARE(changes.size(), 0);
        QVERIFY(document.sourceJob().isEmpty());
    }

    // Every row runs refusalsOfTheCommands once with a fresh, empty document. The column names
    // must match the QFETCH names there.
    void refusalsOfTheCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("inspect: relative path")
            << QStringLiteral("spatial.source.inspect")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("roads.shp") } }
            << QStringLiteral("local_file_required");
        // An offset pages through a catalogue of layers. A shapefile has none, so the argument is
        // refused instead of being ignored.
        QTest::newRow("inspect: offset for a shapefile")
            << QStringLiteral("spatial.source.inspect")
            << QVariantMap { { QStringLiteral("path"), cities }, { QStringLiteral("offset"), 5 } }
            << QStringLiteral("source_catalog_requires_gdb");
        QTest::newRow("inspect: limit 0")
            << QStringLiteral("spatial.source.inspect")
            << QVariantMap { { QStringLiteral("path"), cities }, { QStringLiteral("limit"), 0 } }
            << QStringLiteral("invalid_source_page");
        QTest::newRow("preview: relative path")
            << QStringLiteral("spatial.source.excel.preview")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("quakes.xlsx") } }
            << QStringLiteral("local_file_required");
        // No test creates this workbook. The refusal has to come from the arguments alone, and it
        // names the offending key.
        QTest::newRow("preview: unknown mapping key")
            << QStringLiteral("spatial.source.excel.preview")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("/data/quakes.xlsx") },
                   { QStringLiteral("mapping"), QVariantMap { { QStringLiteral("zzz"), 1 } } } }
            << QStringLiteral("unknown_excel_mapping:zzz");
        QTest::newRow("preview: limit 101")
            << QStringLiteral("spatial.source.excel.preview")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("/data/quakes.xlsx") },
                   { QStringLiteral("limit"), 101 } }
            << QStringLiteral("invalid_excel_page");
        // A fraction is an error and must not be cut down to 2.
        QTest::newRow("preview: fractional offset")
            << QStringLiteral("spatial.source.excel.preview")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("/data/quakes.xlsx") },
                   { QStringLiteral("offset"), 2.5 } }
            << QStringLiteral("invalid_excel_page");
        // Refusals of the conversion are full sentences for the user, where the other commands
        // here answer with a code.
        QTest::newRow("conversion of a geodatabase")
            << QStringLiteral("spatial.source.reproject.inspect")
            << QVariantMap { { QStringLiteral("path"), QStringLiteral("/data/a.gdb") } }
            << QStringLiteral("支持 SHP、GeoJSON、KML/KMZ、DXF、GeoPackage 矢量文件。");
        // EPSG:4490 is also a system of longitudes and latitudes, but GeoJSON output is accepted
        // in EPSG:4326 only.
        QTest::newRow("conversion to GeoJSON in CGCS2000")
            << QStringLiteral("spatial.source.reproject")
            << QVariantMap { { QStringLiteral("path"), cities },
                   { QStringLiteral("destination"), QStringLiteral("/tmp/c.geojson") },
                   { QStringLiteral("format"), QStringLiteral("geojson") },
                   { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4490") } }
            << QStringLiteral("此输出格式使用 WGS84 经纬度，请选择 EPSG:4326，或使用其他输出格式。");
        // The empty document has no such feature either. The relative destination is what gets
        // reported, so it is checked first.
        QTest::newRow("feature export: relative destination")
            << QStringLiteral("spatial.feature.export")
            << QVariantMap { { QStringLiteral("id"), QStringLiteral("feature-1") },
                   { QStringLiteral("destination"), QStringLiteral("a.shp") } }
            << QStringLiteral("local_file_required");
        // The destination, format and options pass, so the lookup of the layer decides. Its code
        // differs from the "source_layer_not_found" of the layer copy.
        QTest::newRow("attribute export")
            << QStringLiteral("spatial.attributes.export")
            << QVariantMap { { QStringLiteral("layerId"), QStringLiteral("layer-1") },
                   { QStringLiteral("destination"), QStringLiteral("/tmp/a.csv") },
                   { QStringLiteral("format"), QStringLiteral("csv") }, { QStringLiteral("options"), QVariantMap() } }
            << QStringLiteral("layer_not_found");
        // Both arguments are wrong here. Together with the next row, which has an absolute
        // destination, this fixes the order of the two checks.
        QTest::newRow("layer copy: relative destination before the layer")
            << QStringLiteral("spatial.source.export")
            << QVariantMap { { QStringLiteral("layerId"), QStringLiteral("nothing") },
                   { QStringLiteral("destination"), QStringLiteral("out.shp") } }
            << QStringLiteral("local_file_required");
        QTest::newRow("layer copy: unknown layer")
            << QStringLiteral("spatial.source.export")
            << QVariantMap { { QStringLiteral("layerId"), QStringLiteral("nothing") },
                   { QStringLiteral("destination"), QStringLiteral("/tmp/out.shp") } }
            << QStringLiteral("source_layer_not_found");
    }
    void refusalsOfTheCommands()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        SpatialDocument document;
        QCOMPARE(errorOf(document.executeCommand(command, arguments)), error);
        // A refused command must not leave a busy job behind, which would block every later source
        // command. With no job at all the missing key reads as false.
        QVERIFY(!document.sourceJob().value(QStringLiteral("busy")).toBool());
    }

    // Walks one document through four jobs in turn: reading the coordinate information, a
    // conversion that fails, one whose cancel comes too late and one cancelled in time. Each must
    // have ended before the next starts, since a running job makes the document refuse another.
    void conversionJobs()
    {
        SpatialDocument document;
        QVariantMap answer = document.executeCommand(
            QStringLiteral("spatial.source.reproject.inspect"), { { QStringLiteral("path"), cities } });
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(answer)));
        // Unlike inspect, this command answers with a map, in which "pending" says that the result
        // comes later under the given job id.
        QVariantMap value = answer.value(QStringLiteral("value")).toMap();
        QCOMPARE(value.value(QStringLiteral("pending")).toBool(), true);
        const QString inspectId = value.value(QStringLiteral("jobId")).toString();
        QVariantMap job = document.sourceJob();
        QCOMPARE(job.value(QStringLiteral("kind")).toString(), QStringLiteral("reprojectInspect"));
        QCOMPARE(job.value(QStringLiteral("path")).toString(), cities);
        QCOMPARE(job.value(QStringLiteral("destination")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("正在读取文件坐标信息…"));
        job = test::waitForSourceJob(document, inspectId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("total")).toInt(), 1);
        QCOMPARE(job.value(QStringLiteral("offset")).toInt(), 0);
        // value(0) gives an empty map for an empty list, so a job without layers fails the
        // comparison instead of crashing the test.
        QCOMPARE(
            job.value(QStringLiteral("layers")).toList().value(0).toMap().value(QStringLiteral("count")).toLongLong(),
            ogrCount(cities));
        QVERIFY(!job.value(QStringLiteral("fingerprint")).toString().isEmpty());
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已读取源文件坐标信息。"));
        QCOMPARE(document.revision(), 0u);

        // Used for all three conversions. The same destination can serve each time because none of
        // them is expected to leave a file there.
        const QVariantMap convert { { QStringLiteral("path"), cities },
            { QStringLiteral("destination"), file(QStringLiteral("cities-4549.gpkg")) },
            { QStringLiteral("format"), QStringLiteral("gpkg") },
            { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4549") } };
        job = test::waitForSourceJob(document,
            document.executeCommand(QStringLiteral("spatial.source.reproject"), convert)
                .value(QStringLiteral("value"))
                .toMap()
                .value(QStringLiteral("jobId"))
                .toString());
        QCOMPARE(job.value(QStringLiteral("kind")).toString(), QStringLiteral("reproject"));
        // Cities all over the world lie outside a Chinese zone projection: the
        // run fails and publishes nothing.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("conversion_invalid_coordinate"));
        QVERIFY(!job.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(!QFile::exists(file(QStringLiteral("cities-4549.gpkg"))));

        // Once the worker claims the publication the job shows its commit
        // phase and the cancel gives way.
        PoolGate gate(sourceThreadPool());
        const QString publishing = document.executeCommand(QStringLiteral("spatial.source.reproject"), convert)
                                       .value(QStringLiteral("value"))
                                       .toMap()
                                       .value(QStringLiteral("jobId"))
                                       .toString();
        const std::shared_ptr<SourceTaskControl> control = SpatialDocumentTestAccess(document).sourceJobControl();
        QVERIFY(control);
        // The gate still holds the worker, so the test makes the claim in its place. From this
        // phase on the job counts as publishing its result.
        control->phase.store(SourceTaskControl::PhasePublishClaimed);
        // The job's map follows the control only while the event loop runs. QTRY_COMPARE keeps it
        // running and retries until the phase shows up or its time limit passes.
        QTRY_COMPARE(document.sourceJob().value(QStringLiteral("phase")).toString(), QStringLiteral("commit"));
        QCOMPARE(errorOf(document.executeCommand(
                     QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), publishing } })),
            QStringLiteral("source_job_committing"));
        // The refused cancel must not leave its flag set either, or the worker could stop in the
        // middle of publishing.
        QVERIFY(!control->isCanceled());
        gate.open();
        // How this job ends does not matter here. It has to be over before the next command, which
        // would otherwise be refused as busy.
        test::waitForSourceJob(document, publishing);

        // Before that, the cancel claims the phase and the worker gives up.
        PoolGate again(sourceThreadPool());
        const QString cancelled = document.executeCommand(QStringLiteral("spatial.source.reproject"), convert)
                                      .value(QStringLiteral("value"))
                                      .toMap()
                                      .value(QStringLiteral("jobId"))
                                      .toString();
        QVERIFY(
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), cancelled } })
                .value(QStringLiteral("ok"))
                .toBool());
        // Checked while the worker is still held: the cancel takes the phase at once, within the
        // command. Cancel and publication compete for this one value, and whichever claims it
        // first wins.
        QCOMPARE(SpatialDocumentTestAccess(document).sourceJobControl()->phase.load(),
            SourceTaskControl::PhaseCancelClaimed);
        again.open();
        job = test::waitForSourceJob(document, cancelled);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("转换已取消，未生成结果文件。"));
    }

    void layerCopyWithItsEdits()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        QVERIFY(!layerId.isEmpty());
        // The copy shows the layer's pending edits: three rows removed.
        auto edits = std::make_shared<SourceEdits>();
        // These ids count from 1, while the shapefile's feature ids count from 0. Removing rows 1
        // to 3 therefore drops features 0 to 2 and leaves feature 3 as the first.
        edits->removed = { 1, 2, 3 };
        edits->generation = 1;
        access.node(layerId).edits = edits;

        // The file name is not ASCII on purpose, and the folder is created first. The job has to
        // report the destination exactly as it was given.
        const QString destination = file(QStringLiteral("copy/城市.shp"));
        QDir().mkpath(file(QStringLiteral("copy")));
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), destination } });
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(answer)));
        const QVariantMap started = document.sourceJob();
        QCOMPARE(started.value(QStringLiteral("kind")).toString(), QStringLiteral("export"));
        QCOMPARE(started.value(QStringLiteral("progress")).toInt(), 0);
        QCOMPARE(started.value(QStringLiteral("message")).toString(), QStringLiteral("正在另存完整 SHP 文件组…"));
        // Edits made after the start do not reach the file.
        access.node(layerId).edits = std::make_shared<SourceEdits>();

        const QVariantMap job = test::waitForSourceJob(document, jobOf(answer));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("destination")).toString(), destination);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已另存为：") + destination);
        // Three fewer than the source proves that the job kept the edits it started with: the
        // empty edits set afterwards would have given the full count. An unreadable copy counts as
        // -1 and fails as well.
        QCOMPARE(ogrCount(destination), ogrCount(cities) - 3);
        // The fourth city is the first one written.
        const QString firstCity = ogrinfo(
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-fid"), QStringLiteral("3"), cities });
        const QString firstCopied = ogrinfo(
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-fid"), QStringLiteral("0"), destination });
        // The dot does not match a line break, so the capture is just the name's value on its line
        // of ogrinfo's output.
        const QRegularExpression name(QStringLiteral("name \\(String\\) = (.*)"));
        QCOMPARE(name.match(firstCopied).captured(1), name.match(firstCity).captured(1));
        // The one revision comes from loading the layer. Saving a copy adds none.
        QCOMPARE(document.revision(), 1u);
    }

    // A field whose name a DBF cannot hold as it is (15 bytes of UTF-8)
    // stops the copy before anything is written; the job names the field,
    // so that the status line can say which one and what to do instead.
    void layerCopyNamesAFieldTheShapefileCannotHold()
    {
        SpatialDocument document;
        const QString stations = file(QStringLiteral("stations.geojson"));
        QFile json(stations);
        QVERIFY(json.open(QIODevice::WriteOnly));
        // The five characters of the first field name take three bytes each in UTF-8, 15 in all,
        // while a DBF field name holds 10. The second name fits, so the error can only be about
        // the first.
        json.write(R"({"type":"FeatureCollection","features":[{"type":"Feature",
"properties":{"监测站名称":"玄武站","pm25":35},"geometry":{"type":"Point","coordinates":[118.8,32.06]}}]})");
        // Closing flushes the text to disk before the load reads the file.
        json.close();
        const QString layerId = test::loadSource(document, stations);
        QVERIFY(!layerId.isEmpty());
        // A folder of its own, empty at the start, so that the last check can demand that nothing
        // at all is left in it.
        const QString folder = file(QStringLiteral("stations-copy"));
        QVERIFY(QDir().mkpath(folder));
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId },
                { QStringLiteral("destination"), folder + QStringLiteral("/站.shp") } });
        // The command accepts the copy; the field is only found to be a problem by the job.
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(errorOf(answer)));
        const QVariantMap job = test::waitForSourceJob(document, jobOf(answer));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("export_field_failed:监测站名称"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("另存失败：export_field_failed:监测站名称"));
        // Lists hidden entries too, so a temporary file left behind by the failed copy would be
        // noticed.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void layerCopyRefusesWhatIsNotASourceLayer()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString groupId = access.addGroup(QStringLiteral("组"));
        const QString drawn = access.addLayer(groupId, QStringLiteral("手绘"), 5);
        // Both ids exist in the document, yet the answer is the same as for an unknown id: a group
        // or a hand-drawn layer has no source to copy from.
        for (const QString &id : { groupId, drawn }) {
            QCOMPARE(errorOf(document.executeCommand(QStringLiteral("spatial.source.export"),
                         { { QStringLiteral("layerId"), id },
                             { QStringLiteral("destination"), file(QStringLiteral("x.shp")) } })),
                QStringLiteral("source_layer_not_found"));
        }
    }

    void cancelledLayerCopy()
    {
        SpatialDocument document;
        const QString layerId = loadCities(document);
        const QString destination = file(QStringLiteral("cancelled.shp"));
        // Comes after the load, which is a source job itself and needs the pool to finish.
        PoolGate gate(sourceThreadPool());
        const QString jobId = jobOf(document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), destination } }));
        QVERIFY(document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        gate.open();
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("另存已取消"));
        // A copy cancelled before its worker ran must not leave a file at the destination.
        QVERIFY(!QFile::exists(destination));
    }

    void layerCopyFinishingAfterTheContentWasReplaced()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCities(document);
        const QString destination = file(QStringLiteral("late.shp"));
        // As above, the gate may only close once the layer is loaded. It keeps the copy from
        // finishing before the document's content is replaced.
        PoolGate gate(sourceThreadPool());
        const QString jobId = jobOf(document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), destination } }));
        QVERIFY(!jobId.isEmpty());
        access.cancelSourceWork();
        // Attached after the cancel, so the signal awaited below can only come from the end of the
        // copy.
        QSignalSpy changes(&document, &SpatialDocument::sourceJobChanged);
        gate.open();
        // The file's job still reports its end, into the replaced state.
        QVERIFY(changes.wait(30000));
        // The signal brings no job back: the document goes on showing none, as it should after its
        // content was replaced.
        QVERIFY(document.sourceJob().isEmpty());
    }
};

// Supplies main() and the application object. The moc file below has to be included after the
// class, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SourceInspectTest)
#include "tst_sourcepreview.moc"
