// The two conversion commands of the document as the coordinate file dialog
// sends them: the inspection job ends with the worker's page of layers, the
// conversion job with the conversion's result keys, a wrong suffix is refused
// before any job starts, and a cancel that comes after the worker claimed
// the publication is refused while the result is published.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::folderEntries;

namespace {

const QString cities = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));

// Sends "spatial.source.reproject" for a whole file.
QVariantMap startConversion(SpatialDocument &document, const QString &path, const QString &destination,
    const QString &format, const QString &targetCrs)
{
    return document.executeCommand(QStringLiteral("spatial.source.reproject"),
        { { QStringLiteral("path"), path }, { QStringLiteral("destination"), destination },
            { QStringLiteral("format"), format }, { QStringLiteral("targetCrs"), targetCrs } });
}

} // namespace

class SourceReprojectTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settings;
    TempFolder cacheRoot;
    std::unique_ptr<EnvOverride> cacheOverride;
    TempFolder data;
    QString world;
    QString manyPoints;

private slots:
    void initTestCase()
    {
        test::isolateSettings(settings);
        cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", cacheRoot.path().toUtf8());
        world = data.filePath(QStringLiteral("world.gpkg"));
        test::runTool(QStringLiteral("ogr2ogr"), { QStringLiteral("-nln"), QStringLiteral("cities"), world, cities });
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-update"), QStringLiteral("-nln"), QStringLiteral("countries"), world,
                tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")) });
        // 300,000 points: a conversion that runs long enough to be cancelled
        // while it writes.
        QByteArray csv = "x,y\n";
        for (int i = 0; i < 300000; ++i)
            csv += QByteArray::number(100.0 + (i % 500) * 0.05) + ',' + QByteArray::number(10.0 + (i / 500) * 0.05)
                + '\n';
        const QString csvPath = data.writeFile(QStringLiteral("many.csv"), csv);
        manyPoints = data.filePath(QStringLiteral("many.gpkg"));
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-oo"),
                QStringLiteral("X_POSSIBLE_NAMES=x"), QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=y"),
                manyPoints, csvPath });
    }

    void inspectionEndsWithThePage()
    {
        SpatialDocument document;
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.reproject.inspect"),
            { { QStringLiteral("path"), world }, { QStringLiteral("offset"), 1 }, { QStringLiteral("limit"), 1 } });
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        QCOMPARE(answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("pending")).toBool(), true);
        const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
        QCOMPARE(job.value(QStringLiteral("kind")).toString(), QStringLiteral("reprojectInspect"));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("path")).toString(), world);
        QCOMPARE(job.value(QStringLiteral("total")).toInt(), 2);
        QCOMPARE(job.value(QStringLiteral("offset")).toInt(), 1);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已读取源文件坐标信息。"));
        const QVariantList layers = job.value(QStringLiteral("layers")).toList();
        QCOMPARE(layers.size(), 1);
        QCOMPARE(layers.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("countries"));
        QCOMPARE(layers.first().toMap().value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:4326"));
        QCOMPARE(layers.first().toMap().value(QStringLiteral("count")).toLongLong(), 177);
        const QString fingerprint = job.value(QStringLiteral("fingerprint")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fingerprint).hasMatch());

        // The fingerprint of the inspection lets the conversion run; a stale
        // one stops it.
        TempFolder out;
        QVariantMap arguments { { QStringLiteral("path"), world },
            { QStringLiteral("destination"), out.filePath(QStringLiteral("countries.geojson")) },
            { QStringLiteral("format"), QStringLiteral("geojson") },
            { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") },
            { QStringLiteral("layer"), QStringLiteral("cities") }, { QStringLiteral("fingerprint"), fingerprint } };
        QVariantMap converted = test::waitForSourceJob(
            document, test::jobIdOf(document.executeCommand(QStringLiteral("spatial.source.reproject"), arguments)));
        QCOMPARE(converted.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(converted.value(QStringLiteral("count")).toLongLong(), 243);
        arguments.insert(QStringLiteral("destination"), out.filePath(QStringLiteral("again.geojson")));
        arguments.insert(QStringLiteral("fingerprint"), QString(64, QLatin1Char('0')));
        converted = test::waitForSourceJob(
            document, test::jobIdOf(document.executeCommand(QStringLiteral("spatial.source.reproject"), arguments)));
        QCOMPARE(converted.value(QStringLiteral("error")).toString(), QStringLiteral("conversion_source_changed"));
        QCOMPARE(converted.value(QStringLiteral("busy")).toBool(), false);
        QCOMPARE(folderEntries(out.path()), QStringList { QStringLiteral("countries.geojson") });
    }

    void conversionEndsWithItsResult()
    {
        SpatialDocument document;
        TempFolder out;
        const QString destination = out.filePath(QStringLiteral("cities.gpkg"));
        const QVariantMap answer
            = startConversion(document, cities, destination, QStringLiteral("gpkg"), QStringLiteral("EPSG:3857"));
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
        QCOMPARE(job.value(QStringLiteral("kind")).toString(), QStringLiteral("reproject"));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        for (const char *key : { "ok", "count", "skippedEmpty", "layerCount", "destination", "files", "targetCrs",
                 "approximate", "outsideAreaVertices", "warnings", "message" })
            QVERIFY2(job.contains(QLatin1String(key)), key);
        QCOMPARE(job.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(job.value(QStringLiteral("count")).toLongLong(), 243);
        QCOMPARE(job.value(QStringLiteral("layerCount")).toInt(), 1);
        QCOMPARE(job.value(QStringLiteral("destination")).toString(), destination);
        QCOMPARE(job.value(QStringLiteral("files")).toStringList(), QStringList { destination });
        QCOMPARE(job.value(QStringLiteral("targetCrs")).toString(), QStringLiteral("EPSG:3857"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("processed")).toLongLong(), 243);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("转换完成：1 个图层，243 个要素。"));

        const QString summary = QString::fromUtf8(test::runTool(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), destination }));
        QVERIFY(summary.contains(QStringLiteral("Feature Count: 243")));
        QVERIFY(summary.contains(QStringLiteral("ID[\"EPSG\",3857]")));
        QCOMPARE(folderEntries(out.path()), QStringList { QStringLiteral("cities.gpkg") });
    }

    // A source layer that names no coordinate system, with none given for
    // it, ends the job before its first feature: the command answers at once
    // without opening the file on the window's thread (a large source would
    // hold the window while it is read), and the job names the layer. A
    // system that places the data nowhere (GeoPackage's undefined ones, a
    // local one) is none: the inspection the dialog reads says so too, so
    // that the dialog asks for the source system.
    void missingSourceSystemEndsTheJob_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("layer");
        QTest::newRow("shapefile without .prj") << QStringLiteral("plain.shp") << QStringLiteral("plain");
        QTest::newRow("DXF drawing") << QStringLiteral("plain.dxf") << QStringLiteral("entities");
        QTest::newRow("GeoPackage, undefined geographic (srs_id 0)")
            << QStringLiteral("@undefined geographic") << QStringLiteral("columbus");
        QTest::newRow("GeoPackage, undefined Cartesian (srs_id -1)")
            << QStringLiteral("@undefined cartesian") << QStringLiteral("columbus");
        QTest::newRow("shapefile with LOCAL_CS .prj") << QStringLiteral("@local") << QStringLiteral("columbus");
    }
    void missingSourceSystemEndsTheJob()
    {
        QFETCH(QString, source);
        QFETCH(QString, layer);
        TempFolder input;
        if (source.startsWith(u'@')) {
            QString failure;
            source = tessary::test::writeColumbusPlacedNowhere(input.path(), source.mid(1), &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            source = QFileInfo(source).fileName();
        }
        for (const char *suffix : { "shp", "shx", "dbf", "cpg" }) {
            const QString from = QString(cities).replace(QStringLiteral(".shp"), u'.' + QLatin1String(suffix));
            QVERIFY(!QFileInfo::exists(from)
                || QFile::copy(from, input.filePath(QStringLiteral("plain.") + QLatin1String(suffix))));
        }
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("DXF"), input.filePath(QStringLiteral("plain.dxf")), cities });
        SpatialDocument document;
        TempFolder out;
        const QVariantMap answer = startConversion(document, input.filePath(source),
            out.filePath(QStringLiteral("result.gpkg")), QStringLiteral("gpkg"), QStringLiteral("EPSG:3857"));
        QVERIFY2(
            answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("conversion_source_crs_required"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("图层“") + layer + QStringLiteral("”没有源坐标系，请指定原文件的坐标系后重试。"));
        QCOMPARE(job.value(QStringLiteral("processed")).toLongLong(), 0);
        QCOMPARE(folderEntries(out.path()), QStringList());

        const QVariantMap inspection = document.executeCommand(
            QStringLiteral("spatial.source.reproject.inspect"), { { QStringLiteral("path"), input.filePath(source) } });
        QVERIFY2(inspection.value(QStringLiteral("ok")).toBool(),
            qPrintable(inspection.value(QStringLiteral("error")).toString()));
        const QVariantMap page = test::waitForSourceJob(document, test::jobIdOf(inspection));
        const QVariantMap described = page.value(QStringLiteral("layers")).toList().value(0).toMap();
        QCOMPARE(described.value(QStringLiteral("name")).toString(), layer);
        QCOMPARE(described.value(QStringLiteral("hasCrs")).toBool(), false);
        QCOMPARE(described.value(QStringLiteral("crs")).toString(), QString());
        QCOMPARE(described.value(QStringLiteral("crsName")).toString(), QStringLiteral("未声明源坐标系"));
    }

    void wrongSuffixIsRefusedAtOnce()
    {
        SpatialDocument document;
        const QVariantMap answer = startConversion(document, data.filePath(QStringLiteral("roads.gdb")),
            data.filePath(QStringLiteral("roads.gpkg")), QStringLiteral("gpkg"), QStringLiteral("EPSG:4326"));
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
            QStringLiteral("支持 SHP、GeoJSON、KML/KMZ、DXF、GeoPackage 矢量文件。"));
        QCOMPARE(document.sourceJob().value(QStringLiteral("busy")).toBool(), false);
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("roads.gpkg"))));
    }

    // A named pipe, a device or a link to a pipe where the source should be:
    // both commands refuse it before any job starts (opening a pipe waits for
    // a writer for ever). A pipe in place of a shapefile's table passes the
    // command and ends its job at once. Either way the next job runs.
    void specialSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("special");
        for (const char *command : { "spatial.source.reproject.inspect", "spatial.source.reproject" }) {
            for (const QString &kind : tessary::test::nonRegularFileKinds()) {
                QTest::addRow("%s, %s as the file", command, qPrintable(kind))
                    << QString::fromLatin1(command) << kind << QStringLiteral("cities.shp");
                QTest::addRow("%s, %s as the table", command, qPrintable(kind))
                    << QString::fromLatin1(command) << kind << QStringLiteral("cities.dbf");
            }
        }
    }
    void specialSourcesAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, special);
        TempFolder source;
        for (const char *suffix : { "shp", "shx", "dbf", "prj" }) {
            const QString name = QStringLiteral("cities.") + QLatin1String(suffix);
            if (name != special)
                QVERIFY(QFile::copy(QString(cities).replace(QStringLiteral(".shp"), u'.' + QLatin1String(suffix)),
                    source.filePath(name)));
        }
        const QString specialPath = source.filePath(special);
        if (!tessary::test::makeNonRegularFile(specialPath, kind))
            QSKIP("the system refuses to make this non-regular file");
        TempFolder out;
        SpatialDocument document;
        // A job that waits on the pipe all the same is let go before the
        // test ends, so that a failure does not hold the test for ever.
        const auto release = qScopeGuard([&] {
            while (document.sourceJob().value(QStringLiteral("busy")).toBool()) {
                tessary::test::releasePipeReader(specialPath);
                QTest::qWait(10);
            }
        });
        QVariantMap arguments { { QStringLiteral("path"), source.filePath(QStringLiteral("cities.shp")) } };
        if (!command.endsWith(QLatin1String(".inspect"))) {
            arguments.insert(QStringLiteral("destination"), out.filePath(QStringLiteral("cities.gpkg")));
            arguments.insert(QStringLiteral("format"), QStringLiteral("gpkg"));
            arguments.insert(QStringLiteral("targetCrs"), QStringLiteral("EPSG:3857"));
        }
        const QVariantMap answer = document.executeCommand(command, arguments);
        if (special.endsWith(QLatin1String(".shp"))) {
            QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
            QCOMPARE(answer.value(QStringLiteral("error")).toString(),
                QStringLiteral("源文件不是普通文件（如文件夹、命名管道或设备），请选择矢量文件。"));
            QCOMPARE(document.sourceJob().value(QStringLiteral("busy")).toBool(), false);
        } else {
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
                qPrintable(answer.value(QStringLiteral("error")).toString()));
            const QVariantMap job = test::waitForSourceJob(document, test::jobIdOf(answer));
            QCOMPARE(job.value(QStringLiteral("busy")).toBool(), false);
            QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("not_regular_file"));
            QCOMPARE(job.value(QStringLiteral("message")).toString(),
                QStringLiteral("源文件或其配套文件是命名管道、设备等特殊文件，无法读取。"));
        }
        QVERIFY(tessary::test::isNonRegularFile(specialPath, kind));
        QCOMPARE(folderEntries(out.path()), QStringList());
        // The job slot is free for the next one.
        const QVariantMap next = test::waitForSourceJob(document,
            test::jobIdOf(document.executeCommand(
                QStringLiteral("spatial.source.reproject.inspect"), { { QStringLiteral("path"), world } })));
        QCOMPARE(next.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(next.value(QStringLiteral("total")).toInt(), 2);
    }

    // A conversion never publishes over a named pipe, a device node or a
    // link to a pipe at its destination.
    void specialDestinationsStay_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }
    void specialDestinationsStay()
    {
        QFETCH(QString, kind);
        TempFolder out;
        const QString destination = out.filePath(QStringLiteral("cities.gpkg"));
        if (!tessary::test::makeNonRegularFile(destination, kind))
            QSKIP("the system refuses to make this non-regular file");
        SpatialDocument document;
        // Refused before a job starts, with the sentence the dialog shows.
        const QVariantMap answer
            = startConversion(document, cities, destination, QStringLiteral("gpkg"), QStringLiteral("EPSG:3857"));
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
        QCOMPARE(
            answer.value(QStringLiteral("error")).toString(), QStringLiteral("结果文件已存在，请选择新的文件名。"));
        QCOMPARE(document.sourceJob().value(QStringLiteral("id")).toString(), QString());
        QVERIFY(tessary::test::isNonRegularFile(destination, kind));
    }

    // A cancel while the features are written ends the job with "canceled"
    // and leaves no file.
    void cancelWhileWriting()
    {
        SpatialDocument document;
        TempFolder out;
        const QVariantMap answer = startConversion(document, manyPoints, out.filePath(QStringLiteral("many.fgb")),
            QStringLiteral("fgb"), QStringLiteral("EPSG:3857"));
        const QString jobId = test::jobIdOf(answer);
        QVERIFY(QTest::qWaitFor(
            [&] { return document.sourceJob().value(QStringLiteral("processed")).toLongLong() > 0; }, 60000));
        const QVariantMap cancel
            = document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
        QVERIFY2(
            cancel.value(QStringLiteral("ok")).toBool(), qPrintable(cancel.value(QStringLiteral("error")).toString()));
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("转换已取消，未生成结果文件。"));
        QCOMPARE(folderEntries(out.path()), QStringList());
    }

    // Once the worker has claimed the publication, the cancel command is
    // refused and the job publishes its complete result. The document's
    // thread stays busy until the result appears, so the job cannot have
    // been reported finished when the cancel arrives.
    void cancelAfterThePublicationClaimIsRefused()
    {
        SpatialDocument document;
        TempFolder out;
        const QString destination = out.filePath(QStringLiteral("many.gpkg"));
        const QVariantMap answer
            = startConversion(document, manyPoints, destination, QStringLiteral("gpkg"), QStringLiteral("EPSG:3857"));
        const QString jobId = test::jobIdOf(answer);
        for (int waited = 0; !QFileInfo::exists(destination) && waited < 120000; ++waited)
            QThread::msleep(1);
        QVERIFY(QFileInfo::exists(destination));
        QCOMPARE(document.sourceJob().value(QStringLiteral("busy")).toBool(), true);
        const QVariantMap cancel
            = document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
        QCOMPARE(cancel.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(cancel.value(QStringLiteral("error")).toString(), QStringLiteral("source_job_committing"));

        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("count")).toLongLong(), 300000);
        QCOMPARE(job.value(QStringLiteral("files")).toStringList(), QStringList { destination });
        // A second cancel finds no running job.
        QCOMPARE(
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                .value(QStringLiteral("error"))
                .toString(),
            QStringLiteral("source_job_not_found"));
    }
};

QTEST_MAIN(SourceReprojectTest)
#include "tst_sourcereproject.moc"
