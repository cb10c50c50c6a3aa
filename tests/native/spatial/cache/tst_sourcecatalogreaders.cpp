/*
 * Checks what a user sees of a file before loading it: the summary of a shapefile or GeoJSON file,
 * and the layer list and layer preview of a file geodatabase. initTestCase builds asia.shp and
 * world.gdb once with ogr2ogr, and later tests read them from m_data or work on copies, so they
 * must not change what is there. Expected counts and values come from GDAL's own tools where
 * possible. Failures come back as a map with an error entry, not as exceptions, and several tests
 * compare the whole map to show that nothing else is in it.
 */
#include "damagedsources.h"
#include "sourcefixtures.h"
#include "spatial/cache/geojsonobjectsizeguard.h"
#include "spatial/cache/sourcecatalogreaders.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cpl_conv.h>

using namespace tessary::spatial;
using namespace tessary::test::cache;
using tessary::test::TempFolder;

namespace {

// Point, line, a feature without geometry and a value of 300 characters.
const char kMixedGeoJson[] = R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"名称":"北京"},"geometry":{"type":"Point","coordinates":[116.4,39.9]}},
 {"type":"Feature","properties":{"名称":null},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},
 {"type":"Feature","properties":{"名称":"LONG"},"geometry":null}
]})";

// Three features with brackets, quotes and the word "features" in their
// strings, and a "features" key of their own.
// (Not a raw literal: moc reads the escaped quote in it as the end.)
const char kThreeFeatures[] = "{\"type\":\"FeatureCollection\",\"name\":\"[{features\",\"features\":[\n"
    "{\"type\":\"Feature\",\"properties\":{\"a\":\"x\\\"[{\",\"features\":[{}]},\"geometry\":null},\n"
    "{\"type\":\"Feature\",\"properties\":{\"b\":\"]}]}\"},\"geometry\":null},  {\"type\":\"Feature\",\"properties\":{\"c\":\"THIRD\"},\"geometry\":null}\n"
    "],\"bbox\":[0,0,1,1],\"tail\":\"LAST\"}";

// Reads the GeoJSON object limit set for this thread only. A missing option gets a text of its
// own, so a test can tell it from one that is set to an empty value.
QString threadOption()
{
    const char *value = CPLGetThreadLocalConfigOption("OGR_GEOJSON_MAX_OBJ_SIZE", nullptr);
    return value ? QString::fromLatin1(value) : QStringLiteral("<unset>");
}

} // namespace

// Summaries of shapefiles and GeoJSON files, and the layer catalogue and
// previews of file geodatabases, against ogrinfo on the same files.
class TestSourceCatalogReaders : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and filled by initTestCase. A test that damages a file first copies it
    // to a folder of its own.
    TempFolder m_data;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test has to check for the data
        // again.
        if (!QFile::exists(naturalEarth(QStringLiteral("naturalearth_lowres"))))
            QSKIP("python3-geopandas (tools/packages/cache.txt) is not installed");
        const QString asia = m_data.filePath(QStringLiteral("asia.shp"));
        // The encoding option matters: shapefileSummary expects UTF-8 from the .cpg file when no
        // encoding is chosen. The filter keeps the countries of one continent, still more than the
        // five rows of a preview.
        QString error = ogr2ogr({ QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-lco"),
            QStringLiteral("ENCODING=UTF-8"), asia, naturalEarth(QStringLiteral("naturalearth_lowres")),
            QStringLiteral("-where"), QStringLiteral("continent = 'Asia'"), QStringLiteral("-nln"),
            QStringLiteral("asia") });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString gdb = m_data.filePath(QStringLiteral("world.gdb"));
        // Creates the geodatabase with asia as its first layer. The loop below has to use -update,
        // which adds layers to the existing dataset. catalogPages relies on the three layers and
        // their order.
        error = ogr2ogr({ QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), gdb, asia });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const char *name : { "naturalearth_cities", "naturalearth_lowres" }) {
            error = ogr2ogr({ QStringLiteral("-f"), QStringLiteral("OpenFileGDB"), QStringLiteral("-update"), gdb,
                naturalEarth(QString::fromLatin1(name)) });
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // The .cpg file says UTF-8 in both rows. The second shows that a choice by the user takes
    // precedence over it.
    void shapefileSummary_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("declared by the .cpg") << QString() << QStringLiteral("UTF-8");
        QTest::newRow("chosen by the user") << QStringLiteral("GB18030") << QStringLiteral("GB18030");
    }

    void shapefileSummary()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, expected);
        const QString path = m_data.filePath(QStringLiteral("asia.shp"));
        const QVariantMap summary = inspectSourceFile(path, encoding, nullptr);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        // The number of entries is part of the contract. value() gives an empty result for a
        // missing key, so a dropped entry might go unnoticed without this check.
        QCOMPARE(summary.size(), 11);
        QCOMPARE(summary.value(QStringLiteral("encodingRequired")).toBool(), false);
        QCOMPARE(summary.value(QStringLiteral("layer")).toString(), QStringLiteral("asia"));
        QCOMPARE(summary.value(QStringLiteral("fileName")).toString(), QStringLiteral("asia.shp"));
        QCOMPARE(summary.value(QStringLiteral("geometryType")).toString(), QStringLiteral("polygon"));
        QCOMPARE(summary.value(QStringLiteral("featureCount")).toLongLong(), ogrinfoFeatureCount(path));
        QCOMPARE(summary.value(QStringLiteral("encoding")).toString(), expected);
        QCOMPARE(summary.value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:4326"));
        // All five attribute fields of the source data; the geometry is not one of them.
        QCOMPARE(summary.value(QStringLiteral("fields")).toList().size(), 5);
        const QVariantList rows = summary.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.size(), 5);
        const QVariantMap first = rows.first().toMap();
        // Rows without a name field are named by the word for their kind and a number from 1, so
        // the last of five is 面 5.
        QCOMPARE(first.value(QStringLiteral("defaultName")).toString(), QStringLiteral("面 1"));
        QCOMPARE(rows.last().toMap().value(QStringLiteral("defaultName")).toString(), QStringLiteral("面 5"));
        QCOMPARE(first.value(QStringLiteral("geometryType")).toString(), QStringLiteral("polygon"));
        // The same file read by GDAL's tools gives the expected value. The comparison holds for
        // both encodings as long as the first name is plain ASCII, which UTF-8 and GB18030 store
        // alike.
        const QJsonArray oracle = ogrFeatures(path);
        QCOMPARE(first.value(QStringLiteral("values")).toMap().value(QStringLiteral("name")).toString(),
            oracle.first()
                .toObject()
                .value(QStringLiteral("properties"))
                .toObject()
                .value(QStringLiteral("name"))
                .toString());
        const QVariantMap extent = summary.value(QStringLiteral("extent")).toMap();
        // Loose limits that tell degrees from world units: an extent between 0 and 1 would fail
        // the first check.
        QVERIFY(extent.value(QStringLiteral("minX")).toDouble() > 20);
        QVERIFY(extent.value(QStringLiteral("maxY")).toDouble() < 90);
    }

    // A shapefile that declares no encoding (no .cpg, no code page mark):
    // only text beyond ASCII in its table needs one chosen, and the
    // inspection says so before the load, which refuses just that case.
    void undeclaredEncoding_data()
    {
        // The file name also selects how the test makes the file, so a new row needs a branch of
        // its own there.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("required");
        QTest::newRow("no attribute field (R's storms)") << QStringLiteral("storms") << false;
        QTest::newRow("ASCII names") << QStringLiteral("ascii") << false;
        QTest::newRow("ASCII names as libpysal ships them (mexicojoin)") << QStringLiteral("mexicojoin") << false;
        QTest::newRow("names beyond ASCII") << QStringLiteral("lowres") << true;
    }

    // Puts the same file through inspection and loading, because the two must agree: whatever
    // inspection marks as needing an encoding is what the load refuses, and the rest loads without
    // a question.
    void undeclaredEncoding()
    {
        QFETCH(QString, file);
        QFETCH(bool, required);
        TempFolder folder;
        const QString path = folder.filePath(file + QStringLiteral(".shp"));
        QString source;
        QStringList options { QStringLiteral("-lco"), QStringLiteral("ENCODING=") };
        if (file == QLatin1String("storms")) {
            source = QStringLiteral("/usr/lib/R/site-library/sf/shape/storms_xyz.shp");
            if (!QFile::exists(source))
                QSKIP("r-cran-sf (tools/packages) is not installed");
        } else if (file == QLatin1String("ascii")) {
            source = naturalEarth(QStringLiteral("naturalearth_lowres"));
            // Keeps only the three-letter country codes, so the table holds nothing beyond ASCII
            // although it comes from the same data as the lowres case.
            options << QStringLiteral("-select") << QStringLiteral("iso_a3") << QStringLiteral("-where")
                    << QStringLiteral("continent <> 'Antarctica'");
        } else {
            // The lowres case keeps all fields, among them country names with letters beyond
            // ASCII. That is the only difference that makes an encoding necessary.
            source = naturalEarth(QStringLiteral("naturalearth_lowres"));
        }
        if (file == QLatin1String("mexicojoin")) {
            // The file as another writer left it: text fields, a .prj, no .cpg.
            const QString shipped = QStringLiteral("/usr/lib/python3/dist-packages/libpysal/examples/mexico/mexicojoin");
            if (!QFile::exists(shipped + QStringLiteral(".shp")))
                QSKIP("python3-libpysal (tools/packages) is not installed");
            for (const char *suffix : { ".shp", ".shx", ".dbf", ".prj" })
                QVERIFY(QFile::copy(shipped + QLatin1String(suffix), folder.filePath(file + QLatin1String(suffix))));
        } else {
            // ogr2ogr takes the destination before the source, and the collected options go in
            // front of both.
            const QString error = ogr2ogr(QStringList { QStringLiteral("-f"), QStringLiteral("ESRI Shapefile") }
                + options + QStringList { path, source });
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Removes the file that declares an encoding, whatever the driver put in it. If none
            // was written, remove() just returns false, so the result is not checked.
            QFile::remove(folder.filePath(file + QStringLiteral(".cpg")));
        }

        const QVariantMap summary = inspectSourceFile(path, QString(), nullptr);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        // The encoding is reported as empty even if the text is plain ASCII. The summary says what
        // the file declares, and encodingRequired says whether that is a problem.
        QCOMPARE(summary.value(QStringLiteral("encoding")).toString(), QString());
        QCOMPARE(summary.value(QStringLiteral("encodingRequired")).toBool(), required);
        // A chosen encoding answers the question.
        const QVariantMap chosen = inspectSourceFile(path, QStringLiteral("UTF-8"), nullptr);
        QCOMPARE(chosen.value(QStringLiteral("encodingRequired")).toBool(), false);

        TempFolder cache;
        // Loads with no encoding chosen, as a user would who ignored the summary. The cache has a
        // folder of its own, so it does not mix with the source's files.
        const SourceLoadResult result = loadSource(path, QString(), QStringLiteral("EPSG:4326"), cache.path(),
            std::make_shared<SourceTaskControl>(), true, QString());
        if (required) {
            // The error is a code, a colon and a text for the user.
            QCOMPARE(result.error, QStringLiteral("source_encoding_required:请选择 UTF-8 或 GB18030 后重试"));
        } else {
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            QCOMPARE(result.sources.size(), 1);
            // Plain ASCII is also valid UTF-8, so the load can settle on that without asking.
            QCOMPARE(result.sources.first()->encoding, QStringLiteral("UTF-8"));
            QCOMPARE(result.sources.first()->count, ogrinfoFeatureCount(path));
        }
    }

    // One file covers several cases at once: two kinds of geometry and none, a null value, a value
    // too long for the preview, an upper-case suffix, and an encoding choice that GeoJSON has no
    // use for.
    void geoJsonSummary()
    {
        TempFolder folder;
        QByteArray json = kMixedGeoJson;
        // The placeholder becomes 300 characters, which the preview has to cut to 256.
        json.replace("LONG", QByteArray(300, 'x'));
        const QString path = folder.writeFile(QStringLiteral("mixed.JSON"), json);
        // A value set by the caller before the inspection. It must still be there afterwards, so
        // an inspection that changes the limit has to put back what it found and not simply clear
        // it.
        CPLSetThreadLocalConfigOption("OGR_GEOJSON_MAX_OBJ_SIZE", "7");
        auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap summary = inspectSourceFile(path, QStringLiteral("GB18030"), control);
        QCOMPARE(threadOption(), QStringLiteral("7"));
        // Cleared by hand, because the option belongs to the thread and later tests expect it to
        // be unset.
        CPLSetThreadLocalConfigOption("OGR_GEOJSON_MAX_OBJ_SIZE", nullptr);
        QCOMPARE(summary.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(summary.value(QStringLiteral("geometryType")).toString(), QStringLiteral("mixed"));
        // GB18030 was asked for, but GeoJSON text is UTF-8, so the choice has no effect here.
        QCOMPARE(summary.value(QStringLiteral("encoding")).toString(), QStringLiteral("UTF-8"));
        QVERIFY(summary.value(QStringLiteral("crs")).toString().startsWith(QStringLiteral("EPSG:4326")));
        // The flag must be down once the call has returned, or whoever watches the control would
        // think that the file is still being read.
        QVERIFY(!control->fileReading.load());
        const QVariantList rows = summary.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.size(), 3);
        QStringList types, names;
        for (const QVariant &row : rows) {
            types << row.toMap().value(QStringLiteral("geometryType")).toString();
            names << row.toMap().value(QStringLiteral("defaultName")).toString();
        }
        QCOMPARE(types, (QStringList { QStringLiteral("point"), QStringLiteral("line"), QStringLiteral("none") }));
        // Each kind counts for itself, so all three rows get number 1. A feature without geometry
        // is called 对象.
        QCOMPARE(names, (QStringList { QStringLiteral("点 1"), QStringLiteral("线 1"), QStringLiteral("对象 1") }));
        const QVariantMap values = rows[0].toMap().value(QStringLiteral("values")).toMap();
        QCOMPARE(values.value(QStringLiteral("名称")).toString(), QStringLiteral("北京"));
        // A null in the file stays null and does not become an empty string.
        QVERIFY(rows[1].toMap().value(QStringLiteral("values")).toMap().value(QStringLiteral("名称")).isNull());
        // Both maps of the row are checked, since the cut has to apply to the values shown as well
        // as to the names on offer.
        QCOMPARE(
            rows[2].toMap().value(QStringLiteral("values")).toMap().value(QStringLiteral("名称")).toString().size(),
            256);
        QCOMPARE(rows[2].toMap().value(QStringLiteral("names")).toMap().value(QStringLiteral("名称")).toString().size(),
            256);
    }

    void fileFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("text suffix") << QStringLiteral("a.txt") << QByteArray("x")
                                     << QStringLiteral("invalid_source_path:请选择 SHP 或 GeoJSON 文件");
        // The suffix is right but the path is a folder, so a check of the suffix alone is not
        // enough.
        QTest::newRow("folder named .shp") << QStringLiteral("folder.shp") << QByteArray()
                                           << QStringLiteral("invalid_source_path:请选择 SHP 或 GeoJSON 文件");
        QTest::newRow("malformed GeoJSON") << QStringLiteral("bad.geojson") << QByteArray("{\"type\":")
                                           << QStringLiteral("geojson_open_failed:请检查 GeoJSON 格式");
        QTest::newRow("not a shapefile") << QStringLiteral("bad.shp") << QByteArray("hello")
                                         << QStringLiteral("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
        // Nothing is written for these: the file is not there.
        QTest::newRow("missing shapefile") << QStringLiteral("gone.shp") << QByteArray("<none>")
                                           << QStringLiteral("invalid_source_path:文件不存在，请检查路径或重新选择");
        QTest::newRow("missing GeoJSON") << QStringLiteral("gone.geojson") << QByteArray("<none>")
                                         << QStringLiteral("invalid_source_path:文件不存在，请检查路径或重新选择");
    }

    void fileFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        TempFolder folder;
        QString path = folder.filePath(name);
        // An empty content has to be tested first, as it would otherwise be written as an empty
        // file.
        if (content.isEmpty())
            QDir(folder.path()).mkdir(name);
        else if (content != "<none>")
            path = folder.writeFile(name, content);
        const QVariantMap answer = inspectSourceFile(path, QString(), nullptr);
        // Compares the whole map, so an answer that has an error and also parts of a summary
        // fails.
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("error"), error } }));
        // The limit must also be restored on the way out of a failure, not only after a successful
        // read.
        QCOMPARE(threadOption(), QStringLiteral("<unset>"));
    }

    // A shapefile whose records cannot be read is no file to preview: the
    // driver hands out its records without their geometry, and the summary
    // would show them as rows without one. The preview reads five records,
    // so a cut of the last one does not reach it.
    void unreadableRecordsEndTheSummary_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("error"); // the start of it; empty: a summary
        // The message names the record, counted from 1, and then gives the reader's own reason in
        // brackets. That part can vary, so the test compares only the start and the closing
        // bracket.
        QTest::newRow("cut to 300 bytes") << int(tessary::test::ShapefileCut::To300Bytes)
                                          << QStringLiteral("source_read_failed:第 1 条记录读取失败（");
        QTest::newRow("last record cut") << int(tessary::test::ShapefileCut::LastRecord) << QString();
    }
    void unreadableRecordsEndTheSummary()
    {
        QFETCH(int, cut);
        QFETCH(QString, error);
        TempFolder folder;
        // Each row damages a copy of its own.
        const QString path = tessary::test::copyCountriesShapefile(folder.path(), tessary::test::ShapefileCut(cut));
        QVERIFY(!path.isEmpty());
        const QVariantMap answer = inspectSourceFile(path, QString(), nullptr);
        if (error.isEmpty()) {
            QCOMPARE(answer.value(QStringLiteral("error")).toString(), QString());
            const QVariantList rows = answer.value(QStringLiteral("rows")).toList();
            QCOMPARE(rows.size(), 5);
            // All five rows must have kept their geometry. A row without one would mean that an
            // unreadable record was passed off as empty.
            for (const QVariant &row : rows)
                QCOMPARE(row.toMap().value(QStringLiteral("geometryType")).toString(), QStringLiteral("polygon"));
            return;
        }
        const QString said = answer.value(QStringLiteral("error")).toString();
        QVERIFY2(said.startsWith(error) && said.endsWith(u'）'), qPrintable(said));
        // Only the error may be there, with no rows that were read before it.
        QCOMPARE(answer.size(), 1);
    }

    // A sound file whose second feature is over the object limit is no
    // damaged file: the summary names that feature, and the thread's limit
    // comes back as it was.
    void geoJsonFeatureOverTheLimit()
    {
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("big.geojson"), geoJsonWithALineOverTheLimit());
        // The number after the colon is the feature's position, counted from 1. The path is valid
        // and so is the text, hence a different code from the one for malformed GeoJSON.
        QCOMPARE(inspectSourceFile(path, QString(), nullptr),
            (QVariantMap { { QStringLiteral("error"), QStringLiteral("geojson_feature_too_large:2") } }));
        QCOMPARE(threadOption(), QStringLiteral("<unset>"));
    }

    // The feature that holds a place GDAL names by line and byte: strings
    // that hold brackets, quotes and the word "features", a "features" key
    // inside a feature, lines, and places outside the list.
    void featureAtAPlace_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<qint64>("feature");
        // The marker is the text as it stands in the file, with the backslash before the quote. A
        // search that took this quote for the end of the string would count the bracket and brace
        // after it as structure.
        QTest::newRow("first, after brackets in a string") << QByteArray(kThreeFeatures) << QByteArray("x\\\"[{") << qint64(1);
        // Only the outer features list counts. The key of the same name inside the first feature
        // must not start a new count.
        QTest::newRow("first, in its own features key") << QByteArray(kThreeFeatures) << QByteArray("[{}]") << qint64(1);
        QTest::newRow("second, after closers in a string") << QByteArray(kThreeFeatures) << QByteArray("]}]}") << qint64(2);
        // The second and third features share a line, so the line number is not enough and the
        // byte position has to decide.
        QTest::newRow("third, on the same line") << QByteArray(kThreeFeatures) << QByteArray("THIRD") << qint64(3);
        // A result of 0 means that the place is in no feature of the list. It also covers the
        // place behind the list and the file that has no list at all.
        QTest::newRow("before the list") << QByteArray(kThreeFeatures) << QByteArray("FeatureCollection") << qint64(0);
        QTest::newRow("after the list") << QByteArray(kThreeFeatures) << QByteArray("LAST") << qint64(0);
        QTest::newRow("a lone feature") << QByteArray(R"({"type":"Feature","properties":{"p":"HERE"}})")
                                        << QByteArray("HERE") << qint64(0);
    }
    void featureAtAPlace()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, marker);
        QFETCH(qint64, feature);
        TempFolder folder;
        const QString path = folder.writeFile(QStringLiteral("place.geojson"), json);
        // Finds the first occurrence, so a marker has to be unique up to the place it is meant to
        // name.
        const qsizetype at = json.indexOf(marker);
        QVERIFY(at >= 0);
        // Without a line break before the marker lastIndexOf returns -1, and adding 1 gives 0, the
        // start of the file.
        const qsizetype lineStart = json.lastIndexOf('\n', at) + 1;
        QCOMPARE(geoJsonFeatureAt(path, json.left(at).count('\n') + 1, at - lineStart + 1), feature);
    }

    // Both inputs are sound, so only the flag can cause the error. Files and catalogues must
    // answer with the same word.
    void canceledBeforeTheStart()
    {
        auto control = std::make_shared<SourceTaskControl>();
        control->canceled.store(true);
        QCOMPARE(inspectSourceFile(m_data.filePath(QStringLiteral("asia.shp")), QString(), control)
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("canceled"));
        QCOMPARE(inspectSourceCatalog(
                     m_data.filePath(QStringLiteral("world.gdb")), 0, 10, control, QString(), QString(), QVariantMap())
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("canceled"));
    }

    // The total counts the layers that match the search, and a nextOffset of -1 means that no page
    // follows.
    void catalogPages_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("usedOffset");
        QTest::addColumn<qint64>("nextOffset");
        const QString asia = QStringLiteral("asia"), cities = QStringLiteral("naturalearth_cities"),
                      lowres = QStringLiteral("naturalearth_lowres");
        QTest::newRow("all") << 0 << 100 << QString() << QStringList { asia, cities, lowres } << 3 << 0 << qint64(-1);
        // A limit of 0 is raised to 1. The page then holds asia alone, and the next one begins at
        // 1.
        QTest::newRow("limit 0 gives one") << 0 << 0 << QString() << QStringList { asia } << 3 << 0 << qint64(1);
        // An offset below zero is taken as 0, and the page reports the offset it really used. With
        // two layers shown, the next page begins at 2.
        QTest::newRow("negative offset") << -5 << 2 << QString() << QStringList { asia, cities } << 3 << 0 << qint64(2);
        // An offset past the end is not corrected: the page is empty, reports 7 and names no next
        // page.
        QTest::newRow("beyond the end") << 7 << 2 << QString() << QStringList() << 3 << 7 << qint64(-1);
        // Two of three names contain the search text, so total drops to 2 while datasetTotal stays
        // at 3.
        QTest::newRow("search, any case")
            << 0 << 10 << QStringLiteral("NATURAL") << QStringList { cities, lowres } << 2 << 0 << qint64(-1);
        // The offset applies to the matches and not to all layers: position 1 among the two
        // matches is naturalearth_lowres.
        QTest::newRow("search, second page")
            << 1 << 1 << QStringLiteral("natural") << QStringList { lowres } << 2 << 1 << qint64(-1);
    }

    void catalogPages()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(QString, search);
        QFETCH(QStringList, layers);
        QFETCH(int, total);
        QFETCH(int, usedOffset);
        QFETCH(qint64, nextOffset);
        // The empty layer name asks for the list; a name in that place asks for a preview instead.
        const QVariantMap page = inspectSourceCatalog(
            m_data.filePath(QStringLiteral("world.gdb")), offset, limit, nullptr, search, QString(), QVariantMap());
        QCOMPARE(page.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.size(), 8);
        QStringList names;
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            names << item.toMap().value(QStringLiteral("layer")).toString();
        QCOMPARE(names, layers);
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), total);
        QCOMPARE(page.value(QStringLiteral("datasetTotal")).toInt(), 3);
        QCOMPARE(page.value(QStringLiteral("offset")).toInt(), usedOffset);
        QCOMPARE(page.value(QStringLiteral("nextOffset")).toLongLong(), nextOffset);
    }

    void catalogItemsAndPreview()
    {
        const QString gdb = m_data.filePath(QStringLiteral("world.gdb"));
        const QVariantMap page
            = inspectSourceCatalog(gdb, 0, 10, nullptr, QStringLiteral("cities"), QString(), QVariantMap());
        // value(0) gives an empty item if the list is empty, so a failed search shows up in the
        // size check below and does not crash the test.
        const QVariantMap item = page.value(QStringLiteral("items")).toList().value(0).toMap();
        QCOMPARE(item.size(), 7);
        QCOMPARE(item.value(QStringLiteral("geometryType")).toString(), QStringLiteral("point"));
        QCOMPARE(item.value(QStringLiteral("featureCount")).toLongLong(),
            ogrinfoFeatureCount(gdb, QStringLiteral("naturalearth_cities")));
        QCOMPARE(item.value(QStringLiteral("crs")).toString(), QStringLiteral("EPSG:4326"));
        QCOMPARE(item.value(QStringLiteral("supported")).toBool(), true);
        QCOMPARE(item.value(QStringLiteral("reason")).toString(), QString());

        // The layer name turns the call into a preview. The limit of 0 belongs to the list and has
        // no effect here, since five rows are still expected.
        const QVariantMap preview
            = inspectSourceCatalog(gdb, 0, 0, nullptr, QString(), QStringLiteral("naturalearth_cities"), QVariantMap());
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(preview.size(), 5);
        const QVariantList rows = preview.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.first().toMap().size(), 3);
        // Preview rows are numbered like those of a file summary, with the word for the layer's
        // kind.
        QCOMPARE(rows[1].toMap().value(QStringLiteral("defaultName")).toString(), QStringLiteral("点 2"));
        QVERIFY(!preview.value(QStringLiteral("extent")).toMap().isEmpty());
    }

    // A named pipe, a device or a link to a pipe in place of a file that
    // GDAL opens on its own (a shapefile's table, a geodatabase's system
    // catalogue) is refused before anything is opened: opening a pipe waits
    // for a writer for ever.
    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("kind");
        // One row for each kind of special file and each dataset. Both replace a companion and not
        // the path that was asked for, so checking that path alone would not be enough.
        for (const QString &kind : tessary::test::nonRegularFileKinds()) {
            QTest::addRow("shapefile table, %s", qPrintable(kind))
                << QStringLiteral("asia.shp") << QStringLiteral("asia.dbf") << kind;
            QTest::addRow("geodatabase catalogue, %s", qPrintable(kind))
                << QStringLiteral("world.gdb") << QStringLiteral("world.gdb/a00000001.gdbtable") << kind;
        }
    }
    void specialFilesAreRefused()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, special);
        QFETCH(QString, kind);
        // Works on a copy, because a file of the dataset is about to be replaced and m_data has to
        // stay whole.
        TempFolder folder;
        if (dataset.endsWith(QLatin1String(".gdb"))) {
            // A geodatabase is a folder, so it is made first and then filled file by file.
            QVERIFY(QDir().mkpath(folder.filePath(dataset)));
            const QDir source(m_data.filePath(dataset));
            for (const QString &name : source.entryList(QDir::Files))
                QVERIFY(QFile::copy(source.filePath(name), folder.filePath(dataset + u'/' + name)));
        } else {
            for (const char *suffix : { "shp", "shx", "dbf", "prj", "cpg" })
                QFile::copy(m_data.filePath(QStringLiteral("asia.") + QLatin1String(suffix)),
                    folder.filePath(QStringLiteral("asia.") + QLatin1String(suffix)));
        }
        const QString specialPath = folder.filePath(special);
        // The place must be free before the special file can be made there. The check also proves
        // that the regular file had been copied.
        QVERIFY(QFile::remove(specialPath));
        if (!tessary::test::makeNonRegularFile(specialPath, kind))
            QSKIP("the system refuses to make this non-regular file");
        const QString path = folder.filePath(dataset);
        QVariantMap answer;
        // The call runs under a helper that notices if it waits on the pipe, so a mistake ends as
        // a failed check and not as a test run that stops for good. The answer is kept outside the
        // lambda to be compared afterwards.
        QVERIFY2(tessary::test::endsWithoutPipeWriter(
                     [&] {
                         answer = dataset.endsWith(QLatin1String(".gdb"))
                             ? inspectSourceCatalog(path, 0, 10, nullptr, QString(), QString(), QVariantMap())
                             : inspectSourceFile(path, QString(), nullptr);
                     },
                     specialPath),
            "the inspection waited on the pipe");
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
            QStringLiteral("not_regular_file:数据文件或其配套文件是命名管道、设备等特殊文件，无法读取"));
        // The special file must still be there as it was, so the inspection may not remove or
        // replace it.
        QVERIFY(tessary::test::isNonRegularFile(specialPath, kind));
    }

    void catalogFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QVariantMap>("postgres");
        QTest::addColumn<QString>("error");
        // A layer is looked up by its exact name, unlike the search, which ignores case. ASIA is
        // therefore missing although asia exists.
        QTest::newRow("layer in another case") << QStringLiteral("world.gdb") << QStringLiteral("ASIA") << QVariantMap()
                                               << QStringLiteral("source_layer_missing");
        QTest::newRow("not a .gdb folder") << QStringLiteral("asia.shp") << QString() << QVariantMap()
                                           << QStringLiteral("invalid_gdb_path:请选择 .gdb 文件夹");
        // The suffix is right and the folder exists, but there is no geodatabase in it. The
        // failure comes from opening it and has its own code.
        QTest::newRow("empty .gdb folder") << QStringLiteral("empty.gdb") << QString() << QVariantMap()
                                           << QStringLiteral("gdb_open_failed:无法打开文件地理数据库");
        // A path that names nothing is missing, whatever its suffix asks for.
        const QString missing = QStringLiteral("invalid_source_path:文件不存在，请检查路径或重新选择");
        // The three missing paths have different suffixes and must give the same answer, so
        // existence has to be checked before the suffix picks a reader.
        QTest::newRow("missing .gdb folder") << QStringLiteral("gone.gdb") << QString() << QVariantMap() << missing;
        QTest::newRow("missing drawing") << QStringLiteral("gone.dwg") << QString() << QVariantMap() << missing;
        QTest::newRow("missing dump") << QStringLiteral("gone.sql") << QString() << QVariantMap() << missing;
    }

    void catalogFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, layer);
        QFETCH(QVariantMap, postgres);
        QFETCH(QString, error);
        // mkpath also succeeds if the folder is already there, so it can run again for each row.
        // Only the row for the empty geodatabase needs it.
        QDir(m_data.path()).mkpath(QStringLiteral("empty.gdb"));
        const QVariantMap answer
            = inspectSourceCatalog(m_data.filePath(path), 0, 10, nullptr, QString(), layer, postgres);
        QCOMPARE(answer, (QVariantMap { { QStringLiteral("error"), error } }));
    }
};

// A main function without a GUI, as the readers need no window. The moc include below belongs to
// the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSourceCatalogReaders)
#include "tst_sourcecatalogreaders.moc"
