/*
 * Builds PostGIS tables in a throwaway cluster, dumps them with pg_dump or ogr2ogr, and checks
 * that the dump reader gives the same rows as ogrinfo gives from the database. initTestCase fills
 * the database and the list of tables; makeDump then writes a file, openDump reads it, and
 * compareWithSource walks the layer beside the rows that parseOgrinfo took from ogrinfo's text.
 * The dump files stay in one folder for the whole run, and two later tests read files that the
 * first one wrote. The slots therefore depend on Qt Test running them in the order of their
 * declaration.
 */
#include "../cache/sourcefixtures.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/source/sourceloadsummary.h"
#include "spatial/sqldump/sqlsource.h"
#include "sqldumptestsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <cpl_conv.h>
#include <ogrsf_frmts.h>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using tessary::test::cache::runTool;

namespace {

// Adapts openSqlSource to the opener type that the loader and the catalogue take, so that both
// read the file as a dump without choosing a reader themselves.
MultiLayerFileOpener dumpOpener()
{
    // The return type is spelled out because openSqlSource gives a pointer to SqlDataset: the
    // lambda has to convert it to the base type that the opener's signature names.
    return [](const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
               -> std::unique_ptr<MultiLayerDataset> { return openSqlSource(path, cacheRoot, control); };
}

// One row as ogrinfo prints it: attribute texts in column order ("(null)"
// for NULL) and the geometry's WKT (empty for none).
struct PrintedRow
{
    // Holds no column names: a value is found by its position alone, so the SELECT in sourceRows
    // must list the attributes in the order of the dump's fields.
    QStringList values;
    QString wkt;
};

// Reads ogrinfo's text line by line. A header line starts a row, and every later line belongs to
// the last row started: as an attribute, as the geometry, or as the continuation of the value
// before it.
QList<PrintedRow> parseOgrinfo(const QString &text)
{
    QList<PrintedRow> rows;
    // Takes a name without spaces, a type of one word in parentheses and the rest of the line as
    // the value: "  a0 (String) = Fiji" gives "Fiji". sourceRows casts the attributes to text and
    // gives them short aliases, so that their lines have this shape.
    static const QRegularExpression attribute(QStringLiteral("^  \\S+ \\(\\w+\\) = (.*)$"));
    // Until the first header there is no row to add to, and rows.last() on an empty list is not
    // allowed. The flag keeps the lines before it out.
    bool inFeature = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("OGRFeature("))) {
            rows.append(PrintedRow());
            inFeature = true;
            continue;
        }
        if (!inFeature || line.isEmpty())
            continue;
        // Attribute and geometry lines both begin with two spaces, so the attribute pattern has to
        // be tried first. An indented line that does not match it is taken as the WKT.
        const QRegularExpressionMatch match = attribute.match(line);
        if (match.hasMatch())
            rows.last().values.append(match.captured(1));
        else if (line.startsWith(QStringLiteral("  ")))
            rows.last().wkt = line.trimmed();
        else if (!rows.last().values.isEmpty())
            rows.last().values.last() += u'\n' + line; // a value that holds line breaks
    }
    return rows;
}

double pgDouble(const QString &text)
{
    if (text == QLatin1String("NaN"))
        return std::nan("");
    if (text == QLatin1String("Infinity"))
        return INFINITY;
    if (text == QLatin1String("-Infinity"))
        return -INFINITY;
    return text.toDouble();
}

} // namespace

// Real pg_dump output of real data in the throwaway cluster, in every form
// pg_dump and ogr2ogr write, read by the dump reader and compared row by row
// with what ogrinfo reads from the source tables; then loaded and listed
// through the loader and the catalogue like any other source.
class TestSqlDumpImport : public QObject
{
    Q_OBJECT

    tessary::test::sqldump::TestCluster cluster;
    // Shared by all the slots: dumpFormsMatchTheSourceTables leaves "inserts.sql" and "copy.sql"
    // here, and the truncation and loader tests open them. Run alone, those tests stop at their
    // check that the file exists.
    TempFolder dumps;
    // Filled at the end of initTestCase, which runs before the data functions that copy it. A
    // table outside the public schema is written as "schema.table".
    QStringList tables;

    QString connectionString() const { return cluster.connection(QStringLiteral("dumpsrc")); }

    // Runs one psql command and returns what the cluster helper gives back. The callers expect an
    // empty string from statements that return no rows, and lines of text from a SELECT.
    QString sql(const QString &statement, const QString &database = QStringLiteral("dumpsrc"))
    {
        return cluster.psql(database, { QStringLiteral("-c"), statement });
    }

    // Writes one dump form of `database` (ogr2ogr: of `layers`); empty on
    // success.
    QString makeDump(const QString &form, const QString &file, const QString &database = QStringLiteral("dumpsrc"),
        const QStringList &layers = { QStringLiteral("countries"), QStringLiteral("cities_geog"),
            QStringLiteral("中文地名") })
    {
        // Stays empty unless runTool reports a failure, so the callers compare the result with an
        // empty string.
        QString error;
        // The end of the form's name picks how ogr2ogr writes rows: "ogr2ogr-copy" sets
        // PG_USE_COPY to YES and "ogr2ogr-insert" sets it to NO. Only these forms use `layers`;
        // pg_dump below writes the whole database.
        if (form.startsWith(QStringLiteral("ogr2ogr"))) {
            runTool(QStringLiteral("ogr2ogr"),
                QStringList { QStringLiteral("--config"), QStringLiteral("PG_USE_COPY"),
                    form.endsWith(QStringLiteral("copy")) ? QStringLiteral("YES") : QStringLiteral("NO"),
                    QStringLiteral("-f"), QStringLiteral("PGDump"), file,
                    QStringLiteral("PG:") + cluster.connection(database) }
                    + layers,
                &error);
            return error;
        }
        QStringList arguments = { QStringLiteral("-h"), cluster.dir, QStringLiteral("-p"), QString::number(cluster.port),
            QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-f"), file };
        // "copy" matches none of these branches and so gets pg_dump's default, COPY blocks. Seven
        // rows per INSERT does not divide the 176 countries: 25 statements hold seven rows and the
        // last holds one, so the reader meets full and short lists.
        if (form == QLatin1String("inserts"))
            arguments << QStringLiteral("--inserts");
        else if (form == QLatin1String("column-inserts"))
            arguments << QStringLiteral("--column-inserts");
        else if (form == QLatin1String("rows-per-insert"))
            arguments << QStringLiteral("--rows-per-insert=7");
        else if (form == QLatin1String("clean"))
            arguments << QStringLiteral("--clean") << QStringLiteral("--if-exists");
        else if (form == QLatin1String("on-conflict"))
            arguments << QStringLiteral("--inserts") << QStringLiteral("--on-conflict-do-nothing");
        // The database name is pg_dump's positional argument and follows the options.
        arguments << database;
        runTool(QStringLiteral("pg_dump"), arguments, &error);
        return error;
    }

    // The source table's rows through ogrinfo, every attribute as PostgreSQL
    // text, and the geometry as GDAL reads it.
    QList<PrintedRow> sourceRows(const QString &layer, int &attributeCount, const QString &database)
    {
        // Splits at the first dot: "other.nc" is table "nc" in schema "other", while "countries"
        // has no dot and is looked up in "public".
        const QString schema = layer.contains(u'.') ? layer.section(u'.', 0, 0) : QStringLiteral("public");
        const QString table = layer.contains(u'.') ? layer.section(u'.', 1) : layer;
        // Gives one line per column, such as "id|int4", in the table's own order. udt_name is
        // asked for because data_type says only USER-DEFINED for the PostGIS types.
        const QStringList columns = sql(QStringLiteral("SELECT column_name || '|' || udt_name FROM "
                                                       "information_schema.columns WHERE table_schema = '%1' AND "
                                                       "table_name = '%2' ORDER BY ordinal_position")
                                            .arg(schema, table),
            database)
                                        .split(u'\n');
        // Attributes become "name"::text AS a0, a1 and so on, so their printed names hold no
        // spaces whatever the column is called. The count runs with the aliases and skips the
        // geometry column.
        QStringList select;
        QString geometry;
        attributeCount = 0;
        for (const QString &column : columns) {
            const QString name = column.section(u'|', 0, 0);
            const QString type = column.section(u'|', 1);
            // The geometry is kept apart without a cast, because as text it would come back as an
            // attribute and not as the WKT line that parseOgrinfo looks for.
            if (type == QLatin1String("geometry") || type == QLatin1String("geography"))
                geometry = QStringLiteral("\"%1\"").arg(name);
            else
                select << QStringLiteral("\"%1\"::text AS a%2").arg(name).arg(attributeCount++);
        }
        // A table without a geometry column selects its attributes alone, and the rows then keep
        // an empty WKT.
        if (!geometry.isEmpty())
            select << geometry;
        // The query has no ORDER BY: rows come in the order the server scans the table, and
        // compareWithSource pairs them with the dump's rows by position.
        const QString text = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"),
            { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("PG:") + cluster.connection(database),
                QStringLiteral("-sql"),
                QStringLiteral("SELECT %1 FROM \"%2\".\"%3\"").arg(select.join(QStringLiteral(", ")), schema, table) }));
        return parseOgrinfo(text);
    }

    // Reads the dump with a fresh cache below `cacheRoot`; a failure fails
    // the test and leaves `dataset` empty.
    void openDump(const QString &file, const QString &cacheRoot, std::unique_ptr<SqlDataset> &dataset)
    {
        // The exception is caught here because its text says why the dump was refused; QFAIL puts
        // that text in the test's result.
        try {
            dataset = openSqlSource(file, cacheRoot, std::make_shared<SourceTaskControl>());
        } catch (const std::exception &error) {
            // QFAIL returns from this helper only, not from the test that called it. Callers
            // therefore test the pointer and return by themselves.
            QFAIL(error.what());
        }
    }

    // Compares a layer with its table in three steps: the number of fields and rows, then each
    // row's values and geometry, then the end of the layer. A failed check returns from this
    // helper only, so a caller's loop goes on to the next layer.
    void compareWithSource(
        SqlDataset &dataset, const QString &layerName, const QString &database = QStringLiteral("dumpsrc"))
    {
        OGRLayer *layer = dataset.layerByName(layerName);
        QVERIFY2(layer, qPrintable(layerName));
        int attributes = 0;
        const QList<PrintedRow> expected = sourceRows(layerName, attributes, database);
        // An ogrinfo call that gave no rows would otherwise agree with an empty layer, and nothing
        // would have been compared.
        QVERIFY(!expected.isEmpty());
        OGRFeatureDefn *definition = layer->GetLayerDefn();
        // OGR counts geometry fields apart from attribute fields, so this number has to equal the
        // columns counted without the geometry.
        QCOMPARE(definition->GetFieldCount(), attributes);
        QCOMPARE(layer->GetFeatureCount(FALSE), qint64(expected.size()));
        layer->ResetReading();
        for (int row = 0; row < expected.size(); ++row) {
            std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
            QVERIFY(feature);
            const PrintedRow &want = expected.at(row);
            for (int f = 0; f < attributes; ++f) {
                // value() gives an empty string when fewer values were parsed than expected. The
                // comparison then fails with its place named, where at() would stop the program.
                const QString text = want.values.value(f);
                const QString where = QStringLiteral("%1 row %2 field %3").arg(layerName).arg(row + 1).arg(f);
                // A field that is unset or NULL has to be printed as "(null)" by ogrinfo. It is
                // settled first, since the getters below would give 0 or an empty string for it.
                if (!feature->IsFieldSetAndNotNull(f)) {
                    QVERIFY2(text == QLatin1String("(null)"), qPrintable(where + u' ' + text));
                    continue;
                }
                OGRFieldDefn *field = definition->GetFieldDefn(f);
                // OGR keeps a boolean as an integer with a subtype, while PostgreSQL's cast to
                // text writes "true" or "false". The subtype is tested before the plain comparison
                // of texts, which would set "1" against "true".
                if (field->GetSubType() == OFSTBoolean) {
                    QCOMPARE(feature->GetFieldAsInteger(f) != 0, text == QLatin1String("true"));
                } else if (field->GetType() == OFTReal) {
                    // Doubles are compared as numbers, because the two sides may print the same
                    // value differently. No tolerance is given, and NaN needs its own test as it
                    // is not equal to itself.
                    const double ours = feature->GetFieldAsDouble(f);
                    const double theirs = pgDouble(text);
                    QVERIFY2(ours == theirs || (std::isnan(ours) && std::isnan(theirs)),
                        qPrintable(where + QStringLiteral(": %1 vs %2").arg(ours).arg(text)));
                } else {
                    QCOMPARE(QString::fromUtf8(feature->GetFieldAsString(f)), text);
                }
            }
            // Stays empty for a feature without geometry, which is also what PrintedRow holds when
            // ogrinfo printed none.
            QString wkt;
            if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
                // exportToWkt allocates the text and leaves it to the caller, so it is freed with
                // CPLFree once copied. The ISO variant names the dimensions, as in "POINT Z (1 2
                // 3)".
                char *raw = nullptr;
                geometry->exportToWkt(&raw, wkbVariantIso);
                wkt = QString::fromUtf8(raw);
                CPLFree(raw);
            }
            QCOMPARE(wkt, want.wkt);
        }
        // One more read has to give null, which catches a layer that holds more rows than its
        // count says. The unique_ptr frees the feature if there is one.
        QVERIFY(!std::unique_ptr<OGRFeature>(layer->GetNextFeature()));
    }

private slots:
    // Prepares what the other slots share. The drivers are registered first, then the cluster is
    // found and the source database created, since the three ogr2ogr calls load their tables into
    // it.
    void initTestCase()
    {
        OGRRegisterAll();
        QVERIFY2(cluster.find(), "TESSARY_POSTGIS_CLUSTER is not set");
        QCOMPARE(cluster.createSourceDatabase(QStringLiteral("dumpsrc")), QString());
        const QString target = QStringLiteral("PG:") + connectionString();
        // Polygons are promoted so that one column type holds single and multiple shapes.
        // PRECISION=NO gives plain column types without the shapefile's widths. Leaving Antarctica
        // out gives the 176 rows that the load tests count.
        QCOMPARE(tessary::test::cache::ogr2ogr({ QStringLiteral("-f"), QStringLiteral("PostgreSQL"), target,
                     tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")),
                     QStringLiteral("-nln"), QStringLiteral("countries"), QStringLiteral("-nlt"),
                     QStringLiteral("PROMOTE_TO_MULTI"), QStringLiteral("-lco"), QStringLiteral("PRECISION=NO"),
                     QStringLiteral("-where"), QStringLiteral("continent <> 'Antarctica'") }),
            QString());
        // This table lies outside the public schema and has another coordinate system, EPSG:4267,
        // which the catalogue test looks for.
        QCOMPARE(tessary::test::cache::ogr2ogr({ QStringLiteral("-f"), QStringLiteral("PostgreSQL"), target,
                     QStringLiteral("/usr/lib/R/site-library/sf/shape/nc.shp"), QStringLiteral("-nln"),
                     QStringLiteral("other.nc"), QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI") }),
            QString());
        // GEOM_TYPE=geography makes the column a geography, so the dumps carry both spatial types.
        QCOMPARE(tessary::test::cache::ogr2ogr({ QStringLiteral("-f"), QStringLiteral("PostgreSQL"), target,
                     tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")),
                     QStringLiteral("-nln"), QStringLiteral("cities_geog"), QStringLiteral("-lco"),
                     QStringLiteral("GEOM_TYPE=geography") }),
            QString());
        // The first three tables are those loaded above; the other four come with
        // createSourceDatabase. The list has to be complete, because a pg_dump file must give
        // exactly this many layers.
        tables = QStringList { QStringLiteral("countries"), QStringLiteral("other.nc"), QStringLiteral("cities_geog"),
            QStringLiteral("中文地名"), QStringLiteral("track"), QStringLiteral("MixedCase"),
            QStringLiteral("other2.plain") };
    }

    // The form does two jobs: makeDump chooses the tool and its options by it, and the test names
    // the dump file after it.
    void dumpFormsMatchTheSourceTables_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("layers");
        const QStringList all = tables;
        QTest::newRow("COPY") << QStringLiteral("copy") << all;
        QTest::newRow("--inserts") << QStringLiteral("inserts") << all;
        QTest::newRow("--column-inserts") << QStringLiteral("column-inserts") << all;
        QTest::newRow("--rows-per-insert") << QStringLiteral("rows-per-insert") << all;
        QTest::newRow("--clean --if-exists") << QStringLiteral("clean") << all;
        // The ogr2ogr forms hold only the layers that makeDump passes by default, so this list has
        // to agree with that default.
        const QStringList translated
            = { QStringLiteral("countries"), QStringLiteral("cities_geog"), QStringLiteral("中文地名") };
        QTest::newRow("ogr2ogr PGDump inserts") << QStringLiteral("ogr2ogr-insert") << translated;
        QTest::newRow("ogr2ogr PGDump copy") << QStringLiteral("ogr2ogr-copy") << translated;
    }
    void dumpFormsMatchTheSourceTables()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, layers);
        const QString file = dumps.filePath(form + QStringLiteral(".sql"));
        QCOMPARE(makeDump(form, file), QString());
        // A new cache for each form makes sure that the dump is parsed here and not taken from an
        // earlier entry.
        TempFolder cache;
        std::unique_ptr<SqlDataset> dataset;
        openDump(file, cache.path(), dataset);
        if (!dataset)
            return;
        // Only pg_dump writes the whole database, so the number of layers and the skipped row are
        // checked for its forms alone.
        if (!form.startsWith(QStringLiteral("ogr2ogr"))) {
            QCOMPARE(dataset->layerCount(), tables.size());
            // The custom coordinate system row of PostGIS's own table is read past and counted.
            QCOMPARE(dataset->info().value(QStringLiteral("skippedRows")).toMap(),
                (QVariantMap { { QStringLiteral("public.spatial_ref_sys"), qint64(1) } }));
        }
        for (const QString &layer : layers)
            compareWithSource(*dataset, layer);
    }

    // A --inserts dump cut between two statements parses cleanly: what tells
    // it apart is the closing comment pg_dump writes, missing. The dump's
    // information and the load message say so; the whole dump stays quiet.
    void truncatedInsertsDumpIsReported()
    {
        const QString whole = dumps.filePath(QStringLiteral("inserts.sql"));
        QVERIFY(QFile::exists(whole));
        QFile input(whole);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        qsizetype cut = -1;
        // Each round searches one byte past the last hit, starting from 0. After 100 rounds `cut`
        // is the start of the 100th INSERT, so the part before it keeps 99 rows and ends between
        // two statements.
        for (int row = 0; row < 100; ++row)
            cut = bytes.indexOf("INSERT INTO public.countries VALUES", cut + 1);
        QVERIFY(cut > 0);
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("cut.sql"), bytes.left(cut));
        TempFolder cache;
        const auto control = std::make_shared<SourceTaskControl>();
        // Both files go through the same cache folder. Their bytes differ, so each gets its own
        // entry and its own "truncated" value.
        QCOMPARE(
            openSqlSource(whole, cache.path(), control)->info().value(QStringLiteral("truncated")), QVariant(false));
        QCOMPARE(openSqlSource(path, cache.path(), control)->info().value(QStringLiteral("truncated")), QVariant(true));

        const QVariantList countries { QVariantMap { { QStringLiteral("layer"), QStringLiteral("countries") } } };
        // Loads the countries from one file and returns the message that a finished job would
        // show. The row count goes out through `rows`, summed because one layer may be loaded as
        // several sources.
        const auto loadMessage = [&](const QString &file, qint64 &rows) {
            const SourceLoadResult result
                = loadSourceLayers(file, countries, QString(), cache.path(), control, true, {}, {}, dumpOpener());
            rows = 0;
            for (const auto &source : result.sources)
                rows += source->count;
            QVariantMap job;
            applySourceLoadEnd(job, result, result.error, 0);
            return job.value(QStringLiteral("message")).toString();
        };
        qint64 rows = 0;
        // Has to match the wording of the program's load message, which says that the SQL dump is
        // incomplete.
        const QString warning = QStringLiteral("SQL 转储不完整");
        const QString cutMessage = loadMessage(path, rows);
        // The rows before the cut are still loaded: 99 here, against 176 from the whole file
        // below. The cut adds a warning and not an error.
        QCOMPARE(rows, 99);
        QVERIFY2(cutMessage.contains(warning), qPrintable(cutMessage));
        const QString wholeMessage = loadMessage(whole, rows);
        QCOMPARE(rows, 176);
        QVERIFY2(!wholeMessage.contains(warning), qPrintable(wholeMessage));
    }

    // The same dump through the loader and the catalogue, as the load and
    // inspection jobs run them.
    void loadsAndListsThroughTheSourceReaders()
    {
        const QString file = dumps.filePath(QStringLiteral("copy.sql"));
        QVERIFY(QFile::exists(file));
        TempFolder cache;
        // inspectSourceCatalog takes no cache folder, so the variable leads it to this one.
        // loadSourceLayers gets the same folder as an argument, which lets it find the tables that
        // the inspection staged.
        const EnvOverride cacheRoot("TESSARY_SOURCE_CACHE", cache.path().toUtf8());
        const QVariantMap page = inspectSourceCatalog(file, 0, 100, std::make_shared<SourceTaskControl>(), QString(),
            QString(), QVariantMap(), {}, dumpOpener());
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.value(QStringLiteral("datasetTotal")).toInt(), tables.size());
        QCOMPARE(page.value(QStringLiteral("sqlInfo")).toMap().value(QStringLiteral("format")).toString(),
            QStringLiteral("sql"));
        // Keyed by layer name, so the checks below do not depend on the order in which the
        // catalogue lists the tables.
        QMap<QString, QVariantMap> items;
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            items.insert(item.toMap().value(QStringLiteral("layer")).toString(), item.toMap());
        // The table was loaded with its shapes promoted to multipolygons; the catalogue still
        // reports them as "polygon".
        QCOMPARE(items.value(QStringLiteral("countries")).value(QStringLiteral("geometryType")).toString(),
            QStringLiteral("polygon"));
        QCOMPARE(items.value(QStringLiteral("countries")).value(QStringLiteral("crs")).toString(),
            QStringLiteral("EPSG:4326"));
        QCOMPARE(items.value(QStringLiteral("other.nc")).value(QStringLiteral("crs")).toString(),
            QStringLiteral("EPSG:4267"));
        QCOMPARE(items.value(QStringLiteral("other2.plain")).value(QStringLiteral("supported")).toBool(), true);
        QCOMPARE(items.value(QStringLiteral("MixedCase")).value(QStringLiteral("featureCount")).toLongLong(), 4);
        // The second open reuses the staged tables.
        QVERIFY(page.value(QStringLiteral("sqlInfo")).toMap().value(QStringLiteral("parsedCacheHit")).toBool() == false);
        // With a layer named, the same call gives a preview of that table's rows.
        const QVariantMap preview = inspectSourceCatalog(file, 0, 100, std::make_shared<SourceTaskControl>(), QString(),
            QStringLiteral("中文地名"), QVariantMap(), {}, dumpOpener());
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(preview.value(QStringLiteral("rows")).toList().size(), 3);

        const QVariantList layers {
            QVariantMap { { QStringLiteral("layer"), QStringLiteral("countries") } },
            QVariantMap { { QStringLiteral("layer"), QStringLiteral("other.nc") } },
            QVariantMap { { QStringLiteral("layer"), QStringLiteral("other2.plain") } },
            QVariantMap { { QStringLiteral("layer"), QStringLiteral("中文地名") },
                { QStringLiteral("nameField"), QStringLiteral("名称") } },
        };
        const SourceLoadResult result = loadSourceLayers(
            file, layers, QString(), cache.path(), std::make_shared<SourceTaskControl>(), true, {}, {}, dumpOpener());
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QMap<QString, qint64> counts;
        // Counts are added up by layer, since one layer may come back as several sources.
        // parsedCacheHit is true for each source because the inspection above had already parsed
        // this file into the same folder.
        for (const auto &source : result.sources) {
            counts[source->importInfo.value(QStringLiteral("sourceLayer")).toString()] += source->count;
            QCOMPARE(source->importInfo.value(QStringLiteral("format")).toString(), QStringLiteral("sql"));
            QCOMPARE(source->importInfo.value(QStringLiteral("mode")).toString(), QStringLiteral("snapshot"));
            QVERIFY(source->importInfo.value(QStringLiteral("parsedCacheHit")).toBool());
        }
        QCOMPARE(counts.value(QStringLiteral("countries")), 176);
        QCOMPARE(counts.value(QStringLiteral("other.nc")), 100);
        QCOMPARE(counts.value(QStringLiteral("other2.plain")), 3);
        QCOMPARE(counts.value(QStringLiteral("中文地名")), 3);

        // A ZM track without SRID needs the user's coordinate system.
        const SourceLoadResult track = loadSourceLayers(file,
            { QVariantMap { { QStringLiteral("layer"), QStringLiteral("track") } } }, QString(), cache.path(),
            std::make_shared<SourceTaskControl>(), true, {}, {}, dumpOpener());
        // The error starts with the layer's name and then the code, so a load of several layers
        // can tell which one needs the answer.
        QVERIFY(track.error.startsWith(QStringLiteral("track: source_crs_required:")));
        const SourceLoadResult located = loadSourceLayers(file,
            { QVariantMap { { QStringLiteral("layer"), QStringLiteral("track") } } }, QStringLiteral("EPSG:4326"),
            cache.path(), std::make_shared<SourceTaskControl>(), true, {}, {}, dumpOpener());
        QVERIFY2(located.error.isEmpty(), qPrintable(located.error));
        // The row without geometry stays with the lines, as an empty row.
        QCOMPARE(located.sources.size(), 1);
        // Of the three rows one has no geometry, which leaves two to be counted in dimensionRows.
        QCOMPARE(located.sources.first()->count, 3);
        QCOMPARE(located.sources.first()->importInfo.value(QStringLiteral("dimensionRows")).toLongLong(), 2);
        // Repeats the first load with the same layers and settings. cacheHit is about the finished
        // load result, where parsedCacheHit above is about the staged dump.
        const SourceLoadResult again = loadSourceLayers(file, layers, QString(), cache.path(),
            std::make_shared<SourceTaskControl>(), true, {}, {}, dumpOpener());
        QVERIFY(again.cacheHit);
    }
    // Dumps of several tables with a view, a materialized view, a function,
    // a trigger, an enum type, a domain, a policy and a rule beside them:
    // the objects without rows are read past and named, and every table's
    // rows equal ogrinfo's on the dump restored by psql. ogr2ogr's COPY form
    // writes a setval after each table, before the next table's rows that
    // leave out their numbered column.
    void objectsBesideTables_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("layers");
        const QStringList all = { QStringLiteral("track"), QStringLiteral("other2.plain"), QStringLiteral("flags") };
        QTest::newRow("pg_dump COPY") << QStringLiteral("copy") << all;
        QTest::newRow("pg_dump --inserts --on-conflict-do-nothing") << QStringLiteral("on-conflict") << all;
        // ogr2ogr is given two tables to write, so "flags" is expected in the pg_dump forms only.
        const QStringList translated = { QStringLiteral("track"), QStringLiteral("other2.plain") };
        QTest::newRow("ogr2ogr PGDump inserts") << QStringLiteral("ogr2ogr-insert") << translated;
        QTest::newRow("ogr2ogr PGDump copy") << QStringLiteral("ogr2ogr-copy") << translated;
    }
    void objectsBesideTables()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, layers);
        const QString source = QStringLiteral("dumpobjects");
        // The test runs once for each form but the database is needed once. The flag is set after
        // both steps have passed, because a failed QCOMPARE returns before reaching it.
        static bool prepared = false;
        if (!prepared) {
            QCOMPARE(cluster.createSourceDatabase(source), QString());
            // The flags rows cover bit strings, an enum and a domain, each with a NULL beside its
            // values. Row security does not hide them from the dump, since pg_dump connects as the
            // superuser. The trigger would put labels in upper case, but pg_dump creates triggers
            // after the rows, so a restore keeps the labels as they were.
            QCOMPARE(sql(QStringLiteral(
                             "CREATE TYPE mood AS ENUM ('calm', 'busy');"
                             "CREATE DOMAIN positive AS integer CHECK (VALUE > 0);"
                             "CREATE TABLE flags (id serial PRIMARY KEY, bits bit(4), varying varbit(8), m mood, "
                             "p positive);"
                             "INSERT INTO flags (bits, varying, m, p) VALUES (B'1010', B'011', 'calm', 3), "
                             "(X'F', NULL, 'busy', 7), (NULL, B'11110000', NULL, NULL);"
                             "CREATE VIEW long_tracks AS SELECT id, label FROM track WHERE id > 1;"
                             "CREATE MATERIALIZED VIEW flag_count AS SELECT count(*) AS n FROM flags;"
                             "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                             "NEW.label := upper(NEW.label); RETURN NEW; END; $$;"
                             "CREATE TRIGGER track_touch BEFORE INSERT ON track FOR EACH ROW EXECUTE FUNCTION touch();"
                             "ALTER TABLE flags ENABLE ROW LEVEL SECURITY; ALTER TABLE flags FORCE ROW LEVEL SECURITY;"
                             "CREATE POLICY everyone ON flags USING (true);"
                             "CREATE RULE keep_plain AS ON DELETE TO other2.plain DO INSTEAD NOTHING;"),
                         source),
                QString());
            prepared = true;
        }
        // The prefix keeps this test's "copy" form from overwriting the "copy.sql" of the first
        // test.
        const QString file = dumps.filePath(QStringLiteral("objects-") + form + QStringLiteral(".sql"));
        QCOMPARE(makeDump(form, file, source, { QStringLiteral("track"), QStringLiteral("other2.plain") }), QString());

        // The dump restored by psql is the oracle.
        const QString restored = QStringLiteral("dumprestored");
        // Each form restores into an empty database. DROP and CREATE are sent in two calls because
        // psql runs the statements of one -c as a single transaction, in which neither is allowed.
        QCOMPARE(cluster.psql(QStringLiteral("postgres"),
                     { QStringLiteral("-c"), QStringLiteral("DROP DATABASE IF EXISTS ") + restored }),
            QString());
        QCOMPARE(cluster.psql(QStringLiteral("postgres"),
                     { QStringLiteral("-c"), QStringLiteral("CREATE DATABASE ") + restored }),
            QString());
        // pg_dump's file creates the extension and the schema itself. For an ogr2ogr file they
        // have to be there before the restore.
        if (form.startsWith(QStringLiteral("ogr2ogr")))
            QCOMPARE(sql(QStringLiteral("CREATE EXTENSION postgis; CREATE SCHEMA other2"), restored), QString());
        const QString restoring = cluster.psql(restored, { QStringLiteral("-f"), file });
        // A restore may print results, such as the value of a setval, so the output need not be
        // empty. Only text that starts with "ERROR " counts as a failure.
        QVERIFY2(!restoring.startsWith(QStringLiteral("ERROR ")), qPrintable(restoring));

        TempFolder cache;
        std::unique_ptr<SqlDataset> dataset;
        openDump(file, cache.path(), dataset);
        if (!dataset)
            return;
        // Compared with the restored database and not with the source, so that the column layout
        // ogr2ogr chose is on both sides.
        for (const QString &layer : layers)
            compareWithSource(*dataset, layer, restored);
        const QStringList objects = dataset->info().value(QStringLiteral("skippedObjects")).toStringList();
        if (form.startsWith(QStringLiteral("ogr2ogr"))) {
            // ogr2ogr copies tables only, so its file has no such objects to skip.
            QVERIFY(objects.isEmpty());
        } else {
            // Each object is listed as its kind and its qualified name. The check asks that these
            // are in the list and allows others beside them.
            for (const QString &object :
                { QStringLiteral("VIEW public.long_tracks"), QStringLiteral("MATERIALIZED VIEW public.flag_count"),
                    QStringLiteral("FUNCTION public.touch"), QStringLiteral("TRIGGER public.track_touch"),
                    QStringLiteral("TYPE public.mood"), QStringLiteral("DOMAIN public.positive"),
                    QStringLiteral("POLICY public.everyone"), QStringLiteral("RULE public.keep_plain") })
                QVERIFY2(objects.contains(object), qPrintable(objects.join(QStringLiteral(", "))));
        }
    }
};

// The guiless main makes a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSqlDumpImport)
#include "tst_sqldumpimport.moc"
