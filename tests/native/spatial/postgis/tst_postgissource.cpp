/*
 * Compares the PostGIS reader with independent answers from psql, ogrinfo and GDAL. initTestCase
 * reads the cluster's directory and port and builds the databases once; the later tests all depend
 * on that state. Setup goes through psql and ogr2ogr as postgres, while the code being tested logs
 * in as tessary_reader with the settings from connection(). Tables then travel through load() into
 * a shared cache folder, and some go on to a Shapefile or GeoPackage that is read back and
 * compared with PostgreSQL's own text.
 */
#include "../cache/sourcefixtures.h"
#include "../document/sourcejobfixture.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/snapshotexport.h"
#include "spatial/postgis/postgresconnection.h"
#include "spatial/query/sourcefields.h"
#include "spatial/rewrite/sourceshapefileexport.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cpl_error.h>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using tessary::test::cache::runTool;

namespace {

// A password that needs escaping in a connection string.
const QString kPassword = QStringLiteral("it's\\secret-密");

// The two roads from a source to a Shapefile, as rows of a test's table.
void addRoads()
{
    // QTest wants the columns declared before the first row. A caller can append rows of the same
    // two columns afterwards, as nonFiniteRealsSurviveAnExport_data does. The format doubles as
    // the file suffix, from which exportedTo() picks the export format.
    QTest::addColumn<bool>("layerCopy");
    QTest::addColumn<QString>("format");
    QTest::newRow("layer copy") << true << QStringLiteral("shp");
    QTest::newRow("attribute export") << false << QStringLiteral("shp");
}

// Wraps openPostgresSource in the callback that loadSourceLayers and inspectSourceCatalog take.
// Each call opens a new dataset and passes its ownership on through the unique_ptr. A failed
// connection is reported by the dataset's error(), as connectionFailuresAreQuick shows, not by an
// exception here.
MultiLayerOpener postgisOpener()
{
    return
        [](const QVariantMap &settings) -> std::unique_ptr<MultiLayerDataset> { return openPostgresSource(settings); };
}

} // namespace

// The read-only PostGIS source against the throwaway cluster: real Natural
// Earth countries and North Carolina counties (NAD27, another schema) put in
// with ogr2ogr, tables of awkward column types, mixed SRIDs and 300 columns,
// and a database without PostGIS. The reader's role must log in with its
// password over TCP.
class TestPostgisSource : public QObject
{
    Q_OBJECT

    QString clusterDir;
    // Stays 0 until initTestCase has read the port file, so nothing may connect before that. The
    // _data functions are fine, since QTest runs them after initTestCase.
    int port = 0;
    // One folder for all calls of load(). It lives as long as the test object, so the password
    // scan in nothingIsWrittenAndThePasswordStaysOut also covers what earlier loads left in it.
    TempFolder cache;

    // Runs one SQL string as postgres and returns the trimmed output. An empty result means
    // success with nothing printed, which is why setup statements are compared with QString(). A
    // failure comes back as "ERROR " plus the message, so the failed QCOMPARE prints the reason.
    QString psql(const QString &database, const QString &sql)
    {
        QString error;
        // An absolute directory after -h makes psql use the Unix socket in it instead of TCP. With
        // -q, -A and -t the output has no command tags, padding or headers, so a count arrives as
        // a bare "0" and a column as one value per line.
        const QByteArray out = runTool(QStringLiteral("psql"),
            { QStringLiteral("-h"), clusterDir, QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"),
                QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-qAt"), QStringLiteral("-c"), sql },
            &error);
        return error.isEmpty() ? QString::fromUtf8(out).trimmed() : QStringLiteral("ERROR ") + error;
    }

    // Puts the output format and the gis database in front, so that callers give just the input
    // file and the layer options. As with psql(), callers expect an empty string on success.
    QString ogr2ogr(const QStringList &arguments)
    {
        return tessary::test::cache::ogr2ogr(
            QStringList { QStringLiteral("-f"), QStringLiteral("PostgreSQL"),
                QStringLiteral("PG:host=%1 port=%2 dbname=gis user=postgres").arg(clusterDir).arg(port) }
            + arguments);
    }

    // The defaults log the reader role in to gis over TCP. A failure row overrides just the
    // database, the password or the port, so each refusal has a single cause. The port is read at
    // the time of the call.
    QVariantMap connection(const QString &database = QStringLiteral("gis"), const QString &password = kPassword) const
    {
        return { { QStringLiteral("host"), QStringLiteral("127.0.0.1") }, { QStringLiteral("port"), port },
            { QStringLiteral("database"), database }, { QStringLiteral("user"), QStringLiteral("tessary_reader") },
            { QStringLiteral("password"), password }, { QStringLiteral("sslmode"), QStringLiteral("disable") } };
    }

    // Takes a plain table name, or "schema.table" as in "other.nc". The URL holds neither the port
    // nor the login; these travel in the connection() settings. A refusal is returned in
    // result.error, so callers check that before they touch result.sources.
    SourceLoadResult load(const QString &table)
    {
        return loadSourceLayers(QStringLiteral("postgresql://127.0.0.1/gis"),
            { QVariantMap { { QStringLiteral("layer"), table } } }, QString(), cache.path(),
            std::make_shared<SourceTaskControl>(), true, connection(), postgisOpener());
    }

    // Asks ogrinfo for the row count with the same role and password as the reader, so both sides
    // see the table with the same rights. The password goes in as its own open option, because its
    // quote and backslash would need escaping inside the PG: string.
    qint64 ogrCount(const QString &table)
    {
        const QString text = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-so"),
                QStringLiteral("PG:host=127.0.0.1 port=%1 dbname=gis user=tessary_reader").arg(port),
                QStringLiteral("-oo"), QStringLiteral("PASSWORD=") + kPassword, table }));
        // Without a "Feature Count" line in the output the capture is empty and toLongLong() gives
        // 0, so a failed ogrinfo call looks like an empty table here.
        return QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(text).captured(1).toLongLong();
    }

private slots:
    // Rebuilds everything from nothing, so a cluster left over from an earlier run gives the same
    // tables. When a check in here fails, QTest runs none of the test functions.
    void initTestCase()
    {
        clusterDir = qEnvironmentVariable("TESSARY_POSTGIS_CLUSTER");
        QVERIFY2(!clusterDir.isEmpty(), "TESSARY_POSTGIS_CLUSTER is not set");
        QFile portFile(QDir(clusterDir).filePath(QStringLiteral("port")));
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        port = portFile.readAll().trimmed().toInt();
        // The statements of one -c string share a transaction, and PostgreSQL refuses to create or
        // drop a database inside one, so each of these gets a call of its own.
        psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS gis"));
        psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS plain"));
        QCOMPARE(psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE gis")), QString());
        QCOMPARE(psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE plain")), QString());
        // Doubling the quote is enough for an SQL literal: it's becomes it''s. The backslash needs
        // nothing, because PostgreSQL's standard strings take it literally.
        QString role = kPassword;
        role.replace(QStringLiteral("'"), QStringLiteral("''"));
        // The role can go only after the databases, since PostgreSQL will not drop a role that
        // still holds grants in one of them, and gis was full of them after the previous run.
        psql(QStringLiteral("postgres"), QStringLiteral("DROP ROLE IF EXISTS tessary_reader"));
        QCOMPARE(psql(QStringLiteral("postgres"),
                     QStringLiteral("CREATE ROLE tessary_reader LOGIN PASSWORD '%1'").arg(role)),
            QString());
        // Only gis gets the extension; plain stays without it for the "no PostGIS" row. The schema
        // must exist before ogr2ogr writes other.nc into it below.
        QCOMPARE(
            psql(QStringLiteral("gis"), QStringLiteral("CREATE EXTENSION postgis; CREATE SCHEMA other")), QString());
        // Antarctica reaches beyond the map's latitude limit.
        QCOMPARE(ogr2ogr({ tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")),
                     QStringLiteral("-nln"), QStringLiteral("countries"), QStringLiteral("-nlt"),
                     QStringLiteral("PROMOTE_TO_MULTI"), QStringLiteral("-lco"), QStringLiteral("PRECISION=NO"),
                     QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'") }),
            QString());
        // A shapefile may mix single polygons and multipolygons in one layer. PROMOTE_TO_MULTI
        // turns them all into multipolygons, so they fit a table column with a single geometry
        // type.
        QCOMPARE(ogr2ogr({ QStringLiteral("/usr/lib/R/site-library/sf/shape/nc.shp"), QStringLiteral("-nln"),
                     QStringLiteral("other.nc"), QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI") }),
            QString());
        // GEOM_TYPE=geography makes the column a PostGIS geography instead of a geometry, so
        // loadsMatchOgrinfo covers both spatial types.
        QCOMPARE(ogr2ogr({ tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")),
                     QStringLiteral("-nln"), QStringLiteral("cities_geog"), QStringLiteral("-lco"),
                     QStringLiteral("GEOM_TYPE=geography") }),
            QString());
        // With id the table has 301 attribute columns, well over the limit of 256 that the
        // refusals test expects. The geometry column is there so that the width is the one thing
        // to refuse.
        QString wide = QStringLiteral("CREATE TABLE wide(id serial primary key, geom geometry(Point,4326)");
        for (int i = 0; i < 300; ++i)
            wide += QStringLiteral(", c%1 int").arg(i);
        wide += QStringLiteral(")");
        QCOMPARE(psql(QStringLiteral("gis"), wide), QString());
        // One call makes all the small tables. The order inside matters at the end: GRANT SELECT
        // ON ALL TABLES covers just the tables that exist at that moment, so a new table has to be
        // created before it, or the reader role cannot see it. Schema other needs its own USAGE
        // grant as well as the SELECT on its tables.
        QCOMPARE(
            psql(QStringLiteral("gis"),
                QStringLiteral(
                    "CREATE TABLE typed(id serial primary key, created timestamp, amount numeric(12,3), "
                    "tags text[], doc jsonb, label varchar(20), geom geometry(Point,4326));"
                    "INSERT INTO typed(created, amount, tags, doc, label, geom) VALUES "
                    "('2024-05-06 07:08:09', 12.5, '{a,b}', '{\"k\": 1}', '南京', 'SRID=4326;POINT(118.78 32.06)'),"
                    "(NULL, NULL, NULL, NULL, NULL, 'SRID=4326;POINT(121.47 31.23)');"
                    "CREATE TABLE levels(id serial primary key, level double precision, small real, code int4, "
                    "big int8, geom geometry(Point,4326));"
                    "INSERT INTO levels(level, small, code, big, geom) VALUES "
                    "(10.52, 0.25, 11, 1234567890123, 'SRID=4326;POINT(118.7969 32.0603)'),"
                    "(118.7969, -1.5, -7, -42, 'SRID=4326;POINT(118.8 32.07)');"
                    "CREATE TABLE mixed(id serial primary key, geom geometry);"
                    "INSERT INTO mixed(geom) VALUES ('SRID=4326;POINT(1 1)'), ('SRID=3857;POINT(1000 1000)');"
                    "CREATE TABLE uniform(id serial primary key, geom geometry);"
                    "INSERT INTO uniform(geom) VALUES ('SRID=4326;POINT(1 1)'), ('SRID=4326;POINT(2 2)');"
                    "CREATE TABLE extremes(id serial primary key, level double precision, small real, "
                    "geom geometry(Point,4326));"
                    "INSERT INTO extremes(level, small, geom) VALUES "
                    "('Infinity', '-Infinity', 'SRID=4326;POINT(118.7 32.0)'),"
                    "('-Infinity', 'NaN', 'SRID=4326;POINT(118.8 32.1)'),"
                    "('NaN', 'Infinity', 'SRID=4326;POINT(118.9 32.2)'),"
                    "(2.25, -0.5, 'SRID=4326;POINT(119.0 32.3)');"
                    "CREATE TABLE huge(id serial primary key, area double precision, geom geometry(Point,4326));"
                    "INSERT INTO huge(area, geom) VALUES (12.5, 'SRID=4326;POINT(118.7 32.0)'),"
                    "(1e36, 'SRID=4326;POINT(118.8 32.1)');"
                    "GRANT USAGE ON SCHEMA other TO tessary_reader;"
                    "GRANT SELECT ON ALL TABLES IN SCHEMA public, other TO tessary_reader")),
            QString());
    }

    // The table name is both the argument of load() and the text expected in sourceLayer, so a
    // table outside the public schema is written with its schema.
    void loadsMatchOgrinfo_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("countries") << QStringLiteral("countries");
        QTest::newRow("another schema, NAD27") << QStringLiteral("other.nc");
        QTest::newRow("cities as geography") << QStringLiteral("cities_geog");
    }
    void loadsMatchOgrinfo()
    {
        QFETCH(QString, table);
        const SourceLoadResult result = load(table);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // A load may return more than one source for a table, so the counts are added up before
        // they are compared with ogrinfo's total and with inputFeatureCount.
        qint64 rows = 0;
        for (const auto &source : result.sources)
            rows += source->count;
        QCOMPARE(rows, ogrCount(table));
        const QVariantMap info = result.sources.first()->importInfo;
        QCOMPARE(info.value(QStringLiteral("format")).toString(), QStringLiteral("postgresql"));
        QCOMPARE(info.value(QStringLiteral("sourceLayer")).toString(), table);
        QCOMPARE(info.value(QStringLiteral("inputFeatureCount")).toLongLong(), rows);
        // The table's own column names, not the aliases of the query.
        for (const QVariant &field : result.sources.first()->fields)
            QVERIFY(!field.toMap().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("__tessary")));
    }

    // Works one level below load(), straight on the opened dataset: find the table, check its
    // SRID, then read it through a query that gives each column an alias. The test pins the link
    // from alias to column name and the text form of types that OGR would otherwise render its own
    // way.
    void columnTypesAndAliases()
    {
        auto connection = openPostgresSource(this->connection());
        QCOMPARE(connection->error(), QString());
        OGRLayerH table = GDALDatasetGetLayerByName(connection->dataset(), "typed");
        QVERIFY(table);
        QCOMPARE(checkPostgresSrid(*connection, table), QString());
        QString error;
        OGRLayerH readable = readPostgresFields(*connection, table, error);
        QVERIFY2(readable, qPrintable(error));
        // The aliases are numbered in table order from 0, so __tessary_attribute_0 is id and
        // __tessary_attribute_5 is label. The geometry column gets no alias, hence 6 for the seven
        // columns of typed.
        const QVariantMap renames = connection->fieldRenames();
        QCOMPARE(renames.value(QStringLiteral("__tessary_attribute_0")).toString(), QStringLiteral("id"));
        QCOMPARE(renames.value(QStringLiteral("__tessary_attribute_1")).toString(), QStringLiteral("created"));
        QCOMPARE(renames.size(), 6);
        OGRFeatureH first = OGR_L_GetNextFeature(readable);
        QVERIFY(first);
        // Field 1 keeps PostgreSQL's dashes, where OGR prints its own date fields with slashes.
        // Field 2 was inserted as 12.5 and reads 12.500, because numeric(12,3) prints all three
        // decimals; a detour through a double would lose the zeros.
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first, 1)), QStringLiteral("2024-05-06 07:08:09"));
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first, 2)), QStringLiteral("12.500"));
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first, 3)), QStringLiteral("{a,b}"));
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first, 4)), QStringLiteral("{\"k\": 1}"));
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first, 5)), QStringLiteral("南京"));
        // OGR_L_GetNextFeature hands the feature to the caller, so it is destroyed here, while the
        // layer it came from is still open.
        OGR_F_Destroy(first);
        // A second read releases the first result set.
        QVERIFY(readPostgresFields(*connection, table, error));
    }

    // The expected text starts with the table's name, then the error code and, for some codes, a
    // message for the user. An empty text means that the load must succeed.
    void refusals_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("error");
        QTest::newRow("300 columns") << QStringLiteral("wide") << QStringLiteral("wide: source_field_limit:256");
        QTest::newRow("mixed SRIDs") << QStringLiteral(
            "mixed") << QStringLiteral("mixed: postgres_mixed_srid:同一几何列包含不同或未定义的 SRID，请先统一坐标系");
        // The column is declared as plain geometry, like the one in mixed, but both rows have SRID
        // 4326. It must load, which shows that the rows decide and not the column's declaration.
        QTest::newRow("one SRID in the rows") << QStringLiteral("uniform") << QString();
        QTest::newRow("missing table") << QStringLiteral("nothing") << QStringLiteral("nothing: source_layer_missing");
    }
    void refusals()
    {
        QFETCH(QString, table);
        QTEST(load(table).error, "error");
    }

    // A wrong password and a server that does not answer give the same message, so a caller cannot
    // tell them apart by the text. A database without PostGIS has a code of its own.
    void connectionFailuresAreQuick_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("error");
        // The copy changes nothing but the port. The test counts on no PostgreSQL server listening
        // on port 1.
        QVariantMap stopped = connection();
        stopped.insert(QStringLiteral("port"), 1);
        QTest::newRow("wrong password")
            << connection(QStringLiteral("gis"), QStringLiteral("wrong"))
            << QStringLiteral("postgres_connection_failed:连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置");
        QTest::newRow("no server")
            << stopped
            << QStringLiteral("postgres_connection_failed:连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置");
        QTest::newRow("no PostGIS") << connection(QStringLiteral(
            "plain")) << QStringLiteral("postgres_postgis_required:数据库需要启用 PostGIS，且账户须具有读取权限");
    }
    void connectionFailuresAreQuick()
    {
        // The clock covers the opening alone. Ten seconds is an upper bound against a hanging
        // connection attempt, not a measure of normal speed.
        QFETCH(QVariantMap, settings);
        QElapsedTimer timer;
        timer.start();
        const auto opened = openPostgresSource(settings);
        QTEST(opened->error(), "error");
        QVERIFY(timer.elapsed() < 10000);
    }

    void nothingIsWrittenAndThePasswordStaysOut()
    {
        QStringList messages;
        {
            auto opened = openPostgresSource(connection());
            QCOMPARE(opened->error(), QString());
            QVERIFY(!QString::fromUtf8(GDALGetDescription(opened->dataset())).contains(kPassword));
            // Clears GDAL's last error, so that the message collected below can only come from the
            // CREATE TABLE.
            CPLErrorReset();
            OGRLayerH created
                = GDALDatasetExecuteSQL(opened->dataset(), "CREATE TABLE intruder(a int)", nullptr, nullptr);
            // A result layer belongs to its dataset and has to be released there before the
            // dataset closes at the end of this block.
            if (created)
                GDALDatasetReleaseResultSet(opened->dataset(), created);
            messages << QString::fromUtf8(CPLGetLastErrorMsg());
        }
        QVERIFY(messages.join(u' ').contains(QStringLiteral("read-only")));
        // Asks as postgres over a separate connection whether the table exists, so the check does
        // not rest on the error message alone.
        QCOMPARE(
            psql(QStringLiteral("gis"), QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename='intruder'")),
            QStringLiteral("0"));

        // Not in the catalogue's answer, nor in any cache file.
        const QVariantMap catalogue
            = inspectSourceCatalog(QString(), 0, 100, nullptr, QString(), QString(), connection(), postgisOpener());
        QCOMPARE(catalogue.value(QStringLiteral("error")).toString(), QString());
        QStringList names;
        // The catalogue gives -1 as the feature count of each table, not a number of rows. Tables
        // outside the public schema are listed with their schema, the same form that load() takes.
        for (const QVariant &item : catalogue.value(QStringLiteral("items")).toList()) {
            names << item.toMap().value(QStringLiteral("layer")).toString();
            QCOMPARE(item.toMap().value(QStringLiteral("featureCount")).toLongLong(), -1);
        }
        QVERIFY2(names.contains(QStringLiteral("other.nc")) && names.contains(QStringLiteral("countries")),
            qPrintable(names.join(u',')));
        QVERIFY(!QJsonDocument::fromVariant(catalogue).toJson().contains(kPassword.toUtf8()));
        // Loads once more before the scan, so that the cache has been used even when this test
        // runs alone.
        QVERIFY(load(QStringLiteral("countries")).error.isEmpty());
        QDirIterator files(cache.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(kPassword.toUtf8()), qPrintable(file.fileName()));
        }

        // With a layer named, the same function returns sample rows of it: other.nc holds 100 rows
        // and 5 come back.
        const QVariantMap preview = inspectSourceCatalog(
            QString(), 0, 100, nullptr, QString(), QStringLiteral("other.nc"), connection(), postgisOpener());
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(preview.value(QStringLiteral("rows")).toList().size(), 5);
    }

    // The user's road: "spatial.source.load" with a connection, the job to
    // its end, then the attribute table's pages, compared row by row with
    // what PostgreSQL itself answers for the same table.
    void loadsThroughTheDocumentRowByRow()
    {
        // The isolated settings and the cache override stand before the document, so they are in
        // place when it is built and, as locals are destroyed in reverse order, still there when
        // it goes.
        QTemporaryDir settings;
        tessary::spatial::test::isolateSettings(settings);
        TempFolder documentCache;
        tessary::test::EnvOverride cacheRoot("TESSARY_SOURCE_CACHE", documentCache.path().toUtf8());
        SpatialDocument document;
        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("postgres"), connection() },
                { QStringLiteral("layers"),
                    QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("other.nc") } } } } });
        QVERIFY2(started.value(QStringLiteral("ok")).toBool(), qPrintable(started.value(QStringLiteral("error")).toString()));
        // The command answers at once with a job id in "value". The layer exists only after the
        // job has ended, and its id is then read from the job's layerIds.
        const QVariantMap job
            = tessary::spatial::test::waitForSourceJob(document, started.value(QStringLiteral("value")).toString());
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        const QString layerId = job.value(QStringLiteral("layerIds")).toStringList().value(0);
        QVERIFY(!layerId.isEmpty());

        QStringList loaded;
        QSignalSpy pages(&document, &SpatialDocument::sourcePageReady);
        // Asks for 40 rows at a time until a page has no nextOffset, which reads as -1 and ends
        // the loop. With full pages the 100 counties arrive as 40, 40 and 20.
        for (qlonglong offset = 0; offset >= 0;) {
            const QString id = document.requestSourceAttributes(layerId, {}, int(offset), 40, false);
            QVERIFY(!id.isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return !pages.isEmpty(); }, 30000));
            // takeFirst() empties the spy again, so the wait in the next round sees only the next
            // answer. Comparing the ids ties the page to its request.
            const QList<QVariant> arguments = pages.takeFirst();
            QCOMPARE(arguments.at(0).toString(), id);
            const QVariantMap page = arguments.at(1).toMap();
            QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
            for (const QVariant &item : page.value(QStringLiteral("items")).toList()) {
                const QVariantMap cells = item.toMap().value(QStringLiteral("cells")).toMap();
                loaded << QStringList { cells.value(QStringLiteral("attr:name")).toString(),
                    cells.value(QStringLiteral("attr:fips")).toString(),
                    cells.value(QStringLiteral("attr:bir74")).toString() }
                              .join(u'|');
            }
            offset = page.value(QStringLiteral("nextOffset"), -1).toLongLong();
        }
        // The query has no ORDER BY, and the three columns are joined the same way as the loaded
        // cells, so both lists are sorted before they are compared as text.
        QStringList expected = psql(QStringLiteral("gis"),
            QStringLiteral("SELECT name || '|' || fips || '|' || bir74::text FROM other.nc"))
                                   .split(u'\n');
        expected.sort();
        loaded.sort();
        QCOMPARE(loaded.size(), 100);
        QCOMPARE(loaded, expected);
    }

    // The numbers of a database table written to a shapefile by the
    // source's shapefile writer and read back with GDAL: every value as
    // PostgreSQL holds it, integers as integers.
    void numbersSurviveAShapefile()
    {
        const SourceLoadResult result = load(QStringLiteral("levels"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.sources.size(), 1);
        TempFolder out;
        const QString shp = out.filePath(QStringLiteral("levels.shp"));
        QCOMPARE(exportSource(*result.sources.first(), {}, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        // (numeric columns come in as text, see columnTypesAndAliases)
        for (const QString &column :
            { QStringLiteral("level"), QStringLiteral("small"), QStringLiteral("code"), QStringLiteral("big") }) {
            // ORDER BY id gives the order in which the rows were inserted; the values are compared
            // by position, so the shapefile has to keep that order.
            const QStringList expected
                = psql(QStringLiteral("gis"), QStringLiteral("SELECT %1::text FROM levels ORDER BY id").arg(column))
                      .split(u'\n');
            QStringList types;
            QStringList values;
            tessary::spatial::test::ogrColumn(shp, column, types, values);
            QCOMPARE(values.size(), expected.size());
            // "Integer" as a prefix accepts both Integer and Integer64. The value 1234567890123 in
            // big does not fit in 32 bits, so it also catches a column that was cut down to a
            // plain Integer.
            const bool integer = column == QLatin1String("code") || column == QLatin1String("big");
            for (qsizetype row = 0; row < values.size(); ++row) {
                QVERIFY2(integer ? types.at(row).startsWith(QLatin1String("Integer")) : types.at(row) == u"Real",
                    qPrintable(column + u' ' + types.at(row)));
                if (integer)
                    QCOMPARE(values.at(row).toLongLong(), expected.at(row).toLongLong());
                else
                    QCOMPARE(values.at(row).toDouble(), expected.at(row).toDouble());
            }
        }
    }

    // PostgreSQL's infinities and NaN, which the cache keeps as text, through
    // both roads to a Shapefile (the layer's own copy and the attribute
    // export) and to a GeoPackage. GDAL reads back what it writes for such
    // numbers (inf, -inf, nan), never a 0 in their place.
    void nonFiniteRealsSurviveAnExport_data()
    {
        // The extra row sets layerCopy to false, because the layer's own copy writes Shapefiles
        // only; a GeoPackage goes by way of the attribute export.
        addRoads();
        QTest::newRow("GeoPackage export") << false << QStringLiteral("gpkg");
    }

    void nonFiniteRealsSurviveAnExport()
    {
        QFETCH(bool, layerCopy);
        QFETCH(QString, format);
        const SourceLoadResult result = load(QStringLiteral("extremes"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.sources.size(), 1);
        TempFolder out;
        const QString path = out.filePath(QStringLiteral("extremes.") + format);
        QCOMPARE(exportedTo(result.sources.first(), path, layerCopy), QString());
        // SQLite, and so a GeoPackage, keeps no NaN: it stores null instead.
        const QHash<QString, QString> gdalText { { QStringLiteral("Infinity"), QStringLiteral("inf") },
            { QStringLiteral("-Infinity"), QStringLiteral("-inf") },
            { QStringLiteral("NaN"), format == u"gpkg" ? QStringLiteral("(null)") : QStringLiteral("nan") } };
        for (const QString &column : { QStringLiteral("level"), QStringLiteral("small") }) {
            const QStringList expected
                = psql(QStringLiteral("gis"), QStringLiteral("SELECT %1::text FROM extremes ORDER BY id").arg(column))
                      .split(u'\n');
            QStringList types;
            QStringList values;
            tessary::spatial::test::ogrColumn(path, column, types, values);
            QCOMPARE(values.size(), expected.size());
            for (qsizetype row = 0; row < values.size(); ++row) {
                // The column must stay a number column even where a row holds inf or nan; text
                // that merely looks right would fail here.
                QCOMPARE(types.at(row), QStringLiteral("Real"));
                if (gdalText.contains(expected.at(row)))
                    QCOMPARE(values.at(row), gdalText.value(expected.at(row)));
                else
                    QCOMPARE(values.at(row).toDouble(), expected.at(row).toDouble());
            }
        }
    }

    // A real that no DBF number column of the layer holds stops the export
    // on both roads, naming the field and the value.
    void numberBeyondItsColumnIsNamed_data() { addRoads(); }

    // The width of 35 leaves 19 digits before the point once the 15 decimals and the point are
    // taken off. 1e36 needs 37 digits, while the 12.5 in the other row fits easily.
    void numberBeyondItsColumnIsNamed()
    {
        QFETCH(bool, layerCopy);
        QFETCH(QString, format);
        const SourceLoadResult result = load(QStringLiteral("huge"));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        TempFolder out;
        QCOMPARE(exportedTo(result.sources.first(), out.filePath(QStringLiteral("huge.") + format), layerCopy),
            QStringLiteral("export_record_failed:字段“area”的值 1e+36 超出 DBF 数值字段的宽度（35 位，含 15 位小数），"
                           "输出已取消"));
        // A refused export has to leave the folder as it was. Hidden entries are listed too, so a
        // leftover temporary file would also fail the test.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

private:
    // The source written to `path` by the layer's own Shapefile copy or by
    // the attribute export of all its rows in the format of the path's
    // suffix; the refusal, empty on success.
    static QString exportedTo(const std::shared_ptr<SpatialSource> &source, const QString &path, bool layerCopy)
    {
        if (layerCopy)
            return exportSource(*source, {}, path, std::make_shared<SourceTaskControl>(), {});
        // The attribute export works from a snapshot that the caller fills in: the source, the
        // descriptors of all its fields and its geometry type. Its answer is a map with "ok" and
        // "error", reduced here to the error text.
        AttributeExportSnapshot snapshot;
        snapshot.source = source;
        snapshot.fields = sourceFieldDescriptors(*source);
        snapshot.geometryType = source->type;
        const QVariantMap answer = exportAttributeSnapshot(snapshot, path, QFileInfo(path).suffix(), {});
        return answer.value(QStringLiteral("ok")).toBool() ? QString()
                                                           : answer.value(QStringLiteral("error")).toString();
    }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop that the waits for
// the job and the pages need. The .moc include below is required because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPostgisSource)
#include "tst_postgissource.moc"
