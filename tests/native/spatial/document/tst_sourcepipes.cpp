// Named pipes where a source job expects a data file: a job refuses them at
// once and never waits for a writer, and a file of a dataset that another
// process swaps between a sound copy and a pipe while jobs read it ends
// every job, read or refused, and lets the document close. Real pipes
// (mkfifo), links to them, real GDAL drivers and a real second process.
#include "common/regularfileopen.h"
#include "nonregularfiles.h"
#include "sourcejobfixture.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/raster/rasterdescription.h"
#include "spatial/sqldump/sqlsource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

using namespace tessary::spatial;
using tessary::test::TempFolder;

namespace {

const QByteArray kDump = "CREATE TABLE t (id integer, ok boolean, geom geometry(Point,4326));\n"
                         "COPY t (id, ok, geom) FROM stdin;\n"
                         "1\tt\t0101000020E6100000000000000000F03F0000000000000040\n"
                         "3\t\\N\t0101000020E610000000000000000008400000000000001040\n"
                         "\\.\n";

// Swaps `path` between the regular file `file` and the named pipe `pipe` as
// fast as it can, by renaming fresh hard links of the two over it, until it
// is killed: whatever waits on the pipe waits on the one pipe `pipe` names.
const char kSwapper[] = "import os, sys\n"
                        "path, file, pipe = sys.argv[1:4]\n"
                        "link = path + '.swap'\n"
                        "while True:\n"
                        "    for source in (file, pipe):\n"
                        "        if os.path.lexists(link):\n"
                        "            os.unlink(link)\n"
                        "        os.link(source, link)\n"
                        "        os.replace(link, path)\n";

// Runs kSwapper on `path` (a file in `folder`, copied aside as the sound
// file) and a named pipe of its own, until the object goes.
struct Swapper
{
    Swapper(const TempFolder &folder, const QString &path)
        : pipe(folder.filePath(QStringLiteral("swap.pipe")))
    {
        const QString file = folder.filePath(QStringLiteral("sound.copy"));
        if (!QFileInfo(path).isFile() || !QFile::copy(path, file)
            || !tessary::test::makeNonRegularFile(pipe, QStringLiteral("fifo")))
            return;
        process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QString::fromLatin1(kSwapper), path, file, pipe });
        process.waitForStarted();
    }
    ~Swapper()
    {
        process.kill();
        process.waitForFinished();
    }
    bool running() const { return process.state() == QProcess::Running; }

    const QString pipe;
    QProcess process;
};

} // namespace

class SourcePipesTest : public QObject
{
    Q_OBJECT

    test::SourceJobEnvironment environment;

private slots:
    void initTestCase() { environment.isolate(); }
    void cleanup() { test::settleSourceWork(); }

    // The readers of SQL dumps and drawings refuse a named pipe, a device or a
    // link to a pipe with the code every other reader answers, before they
    // read a byte; before, the job waited for a writer and its cancel did
    // not end it.
    void pipesAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds()) {
            QTest::addRow("SQL dump loaded with a layer, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.load") << QStringLiteral("dump.sql") << true << kind;
            QTest::addRow("SQL dump inspected, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.inspect") << QStringLiteral("dump.sql") << false << kind;
            QTest::addRow("drawing inspected, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.inspect") << QStringLiteral("plan.dwg") << false << kind;
            QTest::addRow("drawing loaded with a layer, %s", qPrintable(kind))
                << QStringLiteral("spatial.source.load") << QStringLiteral("plan.dwg") << true << kind;
        }
    }
    void pipesAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(bool, layer);
        QFETCH(QString, kind);
        const TempFolder folder;
        const QString path = folder.filePath(name);
        if (!tessary::test::makeNonRegularFile(path, kind))
            QSKIP("the system refuses to make this non-regular file");
        SpatialDocument document;
        QVariantMap arguments { { QStringLiteral("path"), path } };
        if (layer) {
            arguments.insert(QStringLiteral("layers"),
                QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("t") } } });
            arguments.insert(QStringLiteral("crs"), QStringLiteral("EPSG:4326"));
        }
        const QVariantMap started = document.executeCommand(command, arguments);
        QVERIFY2(started.value(QStringLiteral("ok")).toBool(),
            qPrintable(started.value(QStringLiteral("error")).toString()));
        const QString jobId = started.value(QStringLiteral("value")).toString();
        const auto ended = [&] {
            const QVariantMap job = document.sourceJob();
            return job.value(QStringLiteral("id")).toString() == jobId && !job.value(QStringLiteral("busy")).toBool();
        };
        const bool endedAlone = QTest::qWaitFor(ended, 60000);
        bool endedByCancel = false;
        if (!endedAlone) {
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
            endedByCancel = QTest::qWaitFor(ended, 30000);
            // Lets the stuck worker end before the test does.
            while (!ended()) {
                tessary::test::releasePipeReader(path);
                QTest::qWait(10);
            }
        }
        QVERIFY2(endedAlone,
            endedByCancel ? "the job waited on the pipe until it was cancelled"
                          : "the job waited on the pipe, and its cancel did not end it");
        QCOMPARE(document.sourceJob().value(QStringLiteral("error")).toString(),
            QString::fromUtf8(tessary::kNotRegularDataFile));
        QVERIFY(tessary::test::isNonRegularFile(path, kind));
    }

    // Another process swaps a file of a dataset (the data file itself or a
    // companion GDAL or SQLite opens by its own name) between a sound copy
    // and a named pipe while one job after another reads the dataset; each
    // must end on its own, having read the file or refused the pipe with the
    // refusal every reader answers.
    void pathSwappedWithAPipe_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<QString>("reader");
        QTest::newRow("GeoJSON load") << u"geojson"_qs << u"data.geojson"_qs << u"load"_qs;
        QTest::newRow("GeoJSON inspection") << u"geojson"_qs << u"data.geojson"_qs << u"inspect"_qs;
        QTest::newRow("SQL dump") << u"sql"_qs << u"data.sql"_qs << u"sql"_qs;
        QTest::newRow("shapefile load, its .dbf") << u"shapefile"_qs << u"data.dbf"_qs << u"load"_qs;
        QTest::newRow("shapefile load, its .prj") << u"shapefile"_qs << u"data.prj"_qs << u"load"_qs;
        QTest::newRow("shapefile inspection, its .dbf") << u"shapefile"_qs << u"data.dbf"_qs << u"inspect"_qs;
        QTest::newRow("FileGDB load, the layer's table") << u"gdb"_qs << u"table"_qs << u"load"_qs;
        QTest::newRow("GeoPackage load") << u"gpkg"_qs << u"data.gpkg"_qs << u"load"_qs;
        QTest::newRow("CSV load") << u"csv"_qs << u"data.csv"_qs << u"load"_qs;
        QTest::newRow("CSV load, its .csvt") << u"csv"_qs << u"data.csvt"_qs << u"load"_qs;
        QTest::newRow("raster description, its .aux.xml") << u"raster"_qs << u"data.tif.aux.xml"_qs << u"raster"_qs;
        QTest::newRow("XLS preview") << u"xls"_qs << u"data.xls"_qs << u"workbook"_qs;
        QTest::newRow("XLSX preview") << u"xlsx"_qs << u"data.xlsx"_qs << u"workbook"_qs;
    }
    void pathSwappedWithAPipe()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, swapped);
        QFETCH(QString, reader);
        const TempFolder folder;
        QString opened;
        QString layer;
        prepareDataset(folder, fixture, opened, layer);
        if (swapped == QLatin1String("table"))
            swapped = largestGdbTable(opened);
        const Swapper swapper(folder, QDir(folder.path()).filePath(swapped));
        QVERIFY2(swapper.running(), qPrintable(swapped));
        const QString &pipe = swapper.pipe;

        QStringList stuck;
        int loaded = 0;
        QSet<QString> errors;
        int runs = 0;
        // The first job that waits on the pipe ends the series.
        for (; runs < 30 && stuck.isEmpty(); ++runs) {
            const TempFolder cache;
            const auto control = std::make_shared<SourceTaskControl>();
            QString error;
            std::future<void> done = std::async(
                std::launch::async, [&] { error = readDataset(reader, opened, layer, cache.path(), control); });
            const auto ended = [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
            if (!QTest::qWaitFor(ended, 60000)) {
                stuck.append(QStringLiteral("run %1").arg(runs));
                control->canceled.store(true);
                while (!ended()) {
                    tessary::test::releasePipeReader(pipe);
                    QTest::qWait(10);
                }
            }
            if (error.isEmpty())
                ++loaded;
            else
                errors.insert(error);
        }
        QVERIFY2(
            stuck.isEmpty(), qPrintable(QStringLiteral("waited on the pipe: ") + stuck.join(QStringLiteral(", "))));
        // A refused pipe is told as such (or, when the path was a pipe as the
        // job began, as no file of the kind asked for; as a changed file when
        // the swap came between two looks), never as a damaged file or a
        // foreign failure.
        const QStringList refusals { QStringLiteral("not_regular_file"), QStringLiteral("invalid_source_path"),
            QStringLiteral("excel_file_required"), QStringLiteral("source_changed_during_load"),
            QStringLiteral("excel_file_changed") };
        errors.removeIf([&](const QString &error) { return refusals.contains(error.section(u':', 0, 0)); });
        QVERIFY2(errors.isEmpty(),
            qPrintable(QStringLiteral("other failures: ") + QStringList(errors.cbegin(), errors.cend()).join(u' ')));
        qInfo("%d of %d read the dataset", loaded, runs);
    }

    // The program closes while a load reads a dataset whose .dbf another
    // process swaps with a named pipe: the document's end waits for its
    // jobs, and none of them may wait on the pipe.
    void documentClosesWhileAFileIsSwapped()
    {
        const TempFolder folder;
        QString opened;
        QString layer;
        prepareDataset(folder, QStringLiteral("shapefile"), opened, layer);
        const Swapper swapper(folder, folder.filePath(QStringLiteral("data.dbf")));
        QVERIFY(swapper.running());
        const QString &pipe = swapper.pipe;

        for (int run = 0; run < 10; ++run) {
            auto document = std::make_unique<SpatialDocument>();
            const QVariantMap started = document->executeCommand(QStringLiteral("spatial.source.load"),
                { { QStringLiteral("path"), opened }, { QStringLiteral("encoding"), QStringLiteral("UTF-8") } });
            QVERIFY2(started.value(QStringLiteral("ok")).toBool(),
                qPrintable(started.value(QStringLiteral("error")).toString()));
            // A job that waits on the pipe would hold the closing document
            // for good; the watchdog frees it and the test fails.
            std::atomic<bool> closed { false };
            std::atomic<bool> freed { false };
            std::thread watchdog([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!closed.load()) {
                    if (std::chrono::steady_clock::now() > until) {
                        freed.store(true);
                        tessary::test::releasePipeReader(pipe);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            document.reset();
            test::settleSourceWork();
            closed.store(true);
            watchdog.join();
            QVERIFY2(
                !freed.load(), qPrintable(QStringLiteral("run %1: the closing document waited on the pipe").arg(run)));
        }
    }

private:
    // Writes the dataset of `fixture` into `folder` as data.*: `opened` is
    // what a job opens, `layer` the layer it reads (empty: the first).
    static void prepareDataset(const TempFolder &folder, const QString &fixture, QString &opened, QString &layer)
    {
        const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
        if (fixture == QLatin1String("sql")) {
            opened = folder.writeFile(QStringLiteral("data.sql"), kDump);
        } else if (fixture == QLatin1String("geojson")) {
            opened = folder.filePath(QStringLiteral("data.geojson"));
            test::runTool(
                QStringLiteral("ogr2ogr"), { QStringLiteral("-f"), QStringLiteral("GeoJSON"), opened, cities });
        } else if (fixture == QLatin1String("shapefile")) {
            opened = folder.filePath(QStringLiteral("data.shp"));
            test::runTool(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-lco"),
                    QStringLiteral("ENCODING=UTF-8"), opened, cities });
        } else if (fixture == QLatin1String("gdb")) {
            opened = folder.filePath(QStringLiteral("data.gdb"));
            layer = QStringLiteral("cities");
            test::runTool(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), opened, cities, QStringLiteral("-nln"), layer });
        } else if (fixture == QLatin1String("gpkg")) {
            opened = folder.filePath(QStringLiteral("data.gpkg"));
            QVERIFY(QFile::copy(tessary::test::rPackageFile(QStringLiteral("sf/gpkg/nc.gpkg")), opened));
        } else if (fixture == QLatin1String("csv")) {
            opened = folder.writeFile(QStringLiteral("data.csv"), "id,lon,lat\n1,116.4,39.9\n2,121.5,31.2\n");
            folder.writeFile(QStringLiteral("data.csvt"), "Integer,Real,Real\n");
        } else if (fixture == QLatin1String("raster")) {
            opened = folder.filePath(QStringLiteral("data.tif"));
            QVERIFY(QFile::copy(tessary::test::rPackageFile(QStringLiteral("terra/ex/elev.tif")), opened));
            folder.writeFile(QStringLiteral("data.tif.aux.xml"),
                "<PAMDataset><Metadata><MDI key=\"NOTE\">beside</MDI></Metadata></PAMDataset>\n");
        } else {
            opened = folder.filePath(QStringLiteral("data.") + fixture);
            QVERIFY(
                QFile::copy(tessary::test::rPackageFile(QStringLiteral("readxl/extdata/datasets.") + fixture), opened));
        }
        for (const QFileInfo &info : QDir(folder.path()).entryInfoList(QDir::Files))
            QFile(info.filePath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // The biggest table of a file geodatabase: the layer's features.
    static QString largestGdbTable(const QString &gdb)
    {
        const QFileInfoList tables = QDir(gdb).entryInfoList({ QStringLiteral("*.gdbtable") }, QDir::Files, QDir::Size);
        return tables.isEmpty() ? QString() : QFileInfo(gdb).fileName() + u'/' + tables.first().fileName();
    }

    // Runs one job of `reader` on `path`; its error, empty when it read.
    static QString readDataset(const QString &reader, const QString &path, const QString &layer, const QString &cache,
        const std::shared_ptr<SourceTaskControl> &control)
    {
        try {
            if (reader == QLatin1String("load"))
                return loadSource(path, QString(), QString(), cache, control, false, layer).error;
            if (reader == QLatin1String("inspect"))
                return inspectSourceFile(path, QString(), control).value(QStringLiteral("error")).toString();
            if (reader == QLatin1String("raster")) {
                const QVariantMap description = inspectLocalRaster(path, control, false);
                return description.value(QStringLiteral("error")).toString();
            }
            if (reader == QLatin1String("workbook")) {
                buildWorkbookCache(path, workbookFingerprint(path), cache, control);
                return QString();
            }
            openSqlSource(path, cache, control);
            return QString();
        } catch (const std::exception &failure) {
            return QString::fromUtf8(failure.what());
        }
    }
};

QTEST_MAIN(SourcePipesTest)
#include "tst_sourcepipes.moc"
