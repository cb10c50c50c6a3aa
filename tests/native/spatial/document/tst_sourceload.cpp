// Loading data sources through the document's command road, exactly as the
// import dialogs send it: real files of every vector format the cache reads
// (made once per run with ogr2ogr from Natural Earth, GSHHS and CTA data),
// checked against ogrinfo/ogr2ogr on the same files; the commit into groups
// and layers; cancels at several points of a large load; a document that
// changed while the load ran; and a database password that must not leave the
// worker.

#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/source/sourcethreadpool.h"
#include "spatial/symbols/symbolmodel.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <memory>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;

namespace {

// Path of the rail line file, used directly as the KML row and as the input for the KMZ, the DXF
// and part of the mixed GeoJSON made in initTestCase. It holds 5 line features, a number the mixed
// test counts on.
const QString railLines = tessary::test::ctaRailLinesKml();
const QString lakes = QStringLiteral("/usr/share/cartopy/data/shapefiles/gshhs/l/GSHHS_l_L2.shp");
// Longitude/latitude columns of a CSV file, as the loader reads them.
const QStringList csvOpenOptions { QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"), QStringLiteral("KEEP_GEOM_COLUMNS=NO"),
    QStringLiteral("AUTODETECT_TYPE=YES") };

// The features of a file as ogr2ogr reads them, in EPSG:4326, in read order.
QJsonArray ogrFeatures(const QString &path, const QStringList &openOptions = {}, const QString &sourceCrs = {})
{
    // Writing to /vsistdout/ lets GDAL print the GeoJSON to standard output, so the reference is
    // parsed from the tool's output without a temporary file.
    QStringList arguments { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("/vsistdout/") };
    for (const QString &option : openOptions)
        arguments << QStringLiteral("-oo") << option;
    // Needed for files that carry no coordinate system of their own, as the CSV and the DXF:
    // without a source system ogr2ogr cannot transform to EPSG:4326.
    if (!sourceCrs.isEmpty())
        arguments << QStringLiteral("-s_srs") << sourceCrs;
    // RFC 7946 output may reorder polygon rings and rounds to 7 decimals by default. Turning it
    // off and asking for 15 decimals keeps the first vertex of the file comparable with the loaded
    // one within 1e-7.
    arguments << QStringLiteral("-t_srs") << QStringLiteral("EPSG:4326") << QStringLiteral("-lco")
              << QStringLiteral("RFC7946=NO") << QStringLiteral("-lco") << QStringLiteral("COORDINATE_PRECISION=15")
              << path;
    // Output that does not parse gives an empty array rather than an error, which is why
    // realFormats first checks that the reference is not empty.
    return QJsonDocument::fromJson(test::runTool(QStringLiteral("ogr2ogr"), arguments))
        .object()
        .value(QStringLiteral("features"))
        .toArray();
}

// The first vertex of a GeoJSON geometry, as the first part of the feature.
QPointF firstVertex(const QJsonObject &geometry)
{
    // Goes down the first element until it reaches a plain coordinate pair. For a point [10, 20]
    // the loop does not run; for a multipolygon [[[[10, 20], …]]] it runs three times and ends at
    // the same pair. The geometry needs at least one vertex, since first() must not be called on
    // an empty array.
    QJsonValue value = geometry.value(QStringLiteral("coordinates"));
    while (value.toArray().first().isArray())
        value = value.toArray().first();
    const QJsonArray point = value.toArray();
    return { point.at(0).toDouble(), point.at(1).toDouble() };
}

// A GeoJSON file whose features are those of all `parts`, one after the
// other.
void writeJoinedGeoJson(const QString &target, const QList<QJsonArray> &parts)
{
    // QVERIFY leaves a function with a bare return, so this helper has to return void. The
    // features are copied whole, so their properties stay those of the file they came from.
    QJsonArray features;
    for (const QJsonArray &part : parts) {
        for (const QJsonValue &feature : part)
            features.append(feature);
    }
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("FeatureCollection") },
                                 { QStringLiteral("features"), features } })
                   .toJson(QJsonDocument::Compact));
}

// The name given here is what a test looks for in the layer's style afterwards, to tell that the
// style sent with the load was used and not a default one.
QVariantMap symbol(const QString &geometry)
{
    QVariantMap made = blankSymbol(geometry, QStringLiteral("basic"));
    made.insert(QStringLiteral("name"), QStringLiteral("导入样式"));
    return made;
}

// The job id is the command's "value". An answer without one gives an empty string, so several
// tests check the id before they use it.
QString jobOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("value")).toString();
}

} // namespace

// The tests share one data folder and one cache root, both filled over the whole run, while each
// test makes its own SpatialDocument. A file loaded by an earlier test may therefore already have
// a cache entry; a test that depends on a new entry has to use a file of its own.
class SourceLoadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settings;
    TempFolder data;
    TempFolder cacheRoot;
    // Held by pointer because the override can only start in initTestCase. Being declared after
    // cacheRoot, it is destroyed before the folder it points to.
    std::unique_ptr<EnvOverride> cacheOverride;
    // Set at the end of initTestCase. It is the input for the tests that need a load still running
    // while they send further commands.
    QString bigFile;

    QString file(const QString &name) const { return data.filePath(name); }

    // The cache below the current cache root: entry folders, and any
    // temporary folder a builder left.
    QStringList cacheEntries() const
    {
        // Hidden folders are included so that a dot-named temporary folder counts as a leftover
        // too. Only the first level below the root is listed, and in a sorted order, so two calls
        // can be compared as lists.
        return QDir(cacheRoot.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Loads through the command road and waits for the end of the job.
    static QVariantMap load(SpatialDocument &document, const QVariantMap &arguments, qlonglong expected = -1)
    {
        // An expected revision of -1 stands for none, so the commit is not bound to one. A refused
        // command gives an empty map after the warning, and its "error" then reads as empty as
        // well; a caller must therefore also check something a finished job reports, such as
        // layerIds or cacheHit.
        const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.source.load"), arguments, expected);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            qWarning("load refused: %s", qPrintable(answer.value(QStringLiteral("error")).toString()));
            return {};
        }
        return test::waitForSourceJob(document, jobOf(answer));
    }

    // The layers of a file as the inspection lists them, once its job ended.
    static QVariantMap inspect(SpatialDocument &document, const QString &path)
    {
        // A refused inspection and a failed inspection job both come back as a map with an
        // "error", so the caller needs one check for either.
        const QVariantMap inspected
            = document.executeCommand(QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), path } });
        if (!inspected.value(QStringLiteral("ok")).toBool())
            return { { QStringLiteral("error"), inspected.value(QStringLiteral("error")) } };
        return test::waitForSourceJob(document, jobOf(inspected));
    }

    // Waits for the answer of a feature request and answers the node id.
    static QString featureNode(SpatialDocument &document, const QString &requestId)
    {
        // The spy starts only after the caller has sent the request. This works because the answer
        // arrives through the event loop, which first runs in the wait below; an answer emitted
        // within the request call itself would be missed.
        QSignalSpy ready(&document, &SpatialDocument::sourceFeatureReady);
        // Waits up to about 60 seconds, 600 rounds of 100 ms. A round ends early on any
        // sourceFeatureReady, also one for another request, so the collected calls are searched
        // again by request id every time.
        for (int round = 0; round < 600; ++round) {
            for (const QList<QVariant> &call : std::as_const(ready)) {
                if (call.at(0).toString() == requestId) {
                    // The error is only logged here. The node id is returned as it came, and the
                    // caller's lookup of it is what fails the test.
                    if (!call.at(2).toString().isEmpty())
                        qWarning("feature error: %s", qPrintable(call.at(2).toString()));
                    return call.at(1).toString();
                }
            }
            ready.wait(100);
        }
        return {};
    }

    static QVariantMap pageAnswer(SpatialDocument &document, const QString &requestId)
    {
        // Same scheme as featureNode, with the same limit of about 60 seconds, but the whole
        // answer is returned, failed ones included. A timeout gives an empty map, whose "ok" reads
        // as false, so checking "ok" covers both.
        QSignalSpy ready(&document, &SpatialDocument::sourcePageReady);
        for (int round = 0; round < 600; ++round) {
            for (const QList<QVariant> &call : std::as_const(ready)) {
                if (call.at(0).toString() == requestId)
                    return call.at(1).toMap();
            }
            ready.wait(100);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Settings and cache location are redirected before any document exists, so that no test
        // reads or writes the user's own settings or source cache.
        tessary::spatial::test::isolateSettings(settings);
        cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", cacheRoot.path().toUtf8());

        // Written first because the conversions below read it: the other country files are derived
        // from this shapefile and so hold the same 98 features.
        test::writeCountries(file(QStringLiteral("countries.shp")));
        // ogr2ogr takes the target before the source. The fixed layer name "countries" is what the
        // geodatabase row asks for later, and promoting to multi-part geometry gives a layer one
        // geometry type, although the shapefile mixes single polygons and multipolygons.
        for (const auto &[name, driver] :
            QList<std::pair<QString, QString>> { { QStringLiteral("countries.geojson"), QStringLiteral("GeoJSON") },
                { QStringLiteral("countries.gpkg"), QStringLiteral("GPKG") },
                { QStringLiteral("countries.gdb"), QStringLiteral("OpenFileGDB") },
                { QStringLiteral("countries.fgb"), QStringLiteral("FlatGeobuf") } }) {
            test::runTool(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), driver, QStringLiteral("-nln"), QStringLiteral("countries"),
                    QStringLiteral("-nlt"), QStringLiteral("PROMOTE_TO_MULTI"), file(name),
                    file(QStringLiteral("countries.shp")) });
        }
        // AS_WKT puts the geometry into a text column, which csvOpenOptions names for the
        // reference read. The CSV keeps no coordinate system, so its table row has to supply
        // EPSG:4326 for ogr2ogr.
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_WKT"),
                file(QStringLiteral("countries.csv")), file(QStringLiteral("countries.shp")) });
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("LIBKML"), file(QStringLiteral("rail.kmz")), railLines });
        // DXF stores no coordinate system either, which is why its row gives one to the loader as
        // well as to ogr2ogr.
        test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("DXF"), file(QStringLiteral("rail.dxf")), railLines });

        // One file with points, lines and polygons.
        writeJoinedGeoJson(file(QStringLiteral("mixed.geojson")),
            { ogrFeatures(tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"))),
                ogrFeatures(railLines), ogrFeatures(file(QStringLiteral("countries.shp"))) });

        // A large GeoJSON: the GSHHS lakes thirty times over, 131,550
        // polygons, long enough to be cancelled at several points.
        const QByteArray lakesJson = test::runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"),
                QStringLiteral("/vsistdout/"), lakes });
        // Finds the opening bracket only after the "features" key, since an earlier member could
        // hold a bracket too, and takes the last closing bracket of the text as the end. From
        // {"features":[A,B]} this leaves A,B, which can be repeated as bytes without parsing the
        // JSON.
        const qsizetype open = lakesJson.indexOf('[', lakesJson.indexOf("\"features\""));
        const qsizetype close = lakesJson.lastIndexOf(']');
        const QByteArray features = lakesJson.mid(open + 1, close - open - 1).trimmed();
        bigFile = file(QStringLiteral("lakes-x30.geojson"));
        // The file is flushed and closed when this object goes out of scope at the end of
        // initTestCase, so it is complete before the first test opens it.
        QFile big(bigFile);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("{\"type\":\"FeatureCollection\",\"features\":[");
        // The separating comma goes before every copy except the first, which keeps the array
        // valid JSON. With 4,385 lakes in the source, 30 copies give the 131,550 features.
        for (int copy = 0; copy < 30; ++copy) {
            if (copy)
                big.write(",");
            big.write(features);
        }
        big.write("]}");
    }

    void cleanup()
    {
        // Workers of a finished test may still run; none may outlive its data.
        sourceThreadPool()->waitForDone();
        // Delivers what the finished workers posted to the main thread, so that it does not arrive
        // in the middle of the next test.
        QCoreApplication::processEvents();
    }

    void realFormats_data()
    {
        QTest::addColumn<QString>("path");
        // Only "options" goes to the loader. The next two columns, "openOptions" and "sourceCrs",
        // go to ogr2ogr alone, to make it read the file the way the loader is expected to.
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QStringList>("openOptions");
        QTest::addColumn<QString>("sourceCrs");
        // The expected kind of the layer: 1 for points, 3 for lines and 5 for polygons.
        QTest::addColumn<int>("geometryType");
        const QString citiesShp = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
        // The path is sent as a file URL here, while the other rows send plain paths, so both
        // spellings are covered.
        QTest::newRow("shapefile (as a file URL)")
            << QUrl::fromLocalFile(citiesShp).toString() << QVariantMap() << QStringList() << QString() << 1;
        QTest::newRow("shapefile of polygons")
            << file(QStringLiteral("countries.shp")) << QVariantMap() << QStringList() << QString() << 5;
        QTest::newRow("GeoJSON") << file(QStringLiteral("countries.geojson")) << QVariantMap() << QStringList()
                                 << QString() << 5;
        QTest::newRow("GeoPackage") << file(QStringLiteral("countries.gpkg")) << QVariantMap() << QStringList()
                                    << QString() << 5;
        // The layer is named explicitly in this row, using the name set with -nln when the
        // geodatabase was made.
        QTest::newRow("file geodatabase")
            << file(QStringLiteral("countries.gdb"))
            << QVariantMap { { QStringLiteral("layers"),
                   QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("countries") } } } } }
            << QStringList() << QString() << 5;
        QTest::newRow("FlatGeobuf") << file(QStringLiteral("countries.fgb")) << QVariantMap() << QStringList()
                                    << QString() << 5;
        // The loader gets no options in this row: it has to find the WKT column and settle on
        // EPSG:4326 by itself, while ogr2ogr must be told both.
        QTest::newRow("CSV with WKT") << file(QStringLiteral("countries.csv")) << QVariantMap() << csvOpenOptions
                                      << QStringLiteral("EPSG:4326") << 5;
        QTest::newRow("KML") << railLines << QVariantMap() << QStringList() << QString() << 3;
        QTest::newRow("KMZ") << file(QStringLiteral("rail.kmz")) << QVariantMap() << QStringList() << QString() << 3;
        QTest::newRow("DXF with its CRS given")
            << file(QStringLiteral("rail.dxf"))
            << QVariantMap { { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } } << QStringList()
            << QStringLiteral("EPSG:4326") << 3;
    }
    void realFormats()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, options);
        QFETCH(QStringList, openOptions);
        QFETCH(QString, sourceCrs);
        QFETCH(int, geometryType);
        // A plain path has no scheme, so isLocalFile() is false for it and it is used as it
        // stands; only the URL row is converted. The document still receives the text of the row
        // unchanged.
        const QString localPath = QUrl(path).isLocalFile() ? QUrl(path).toLocalFile() : path;
        const QJsonArray expected = ogrFeatures(localPath, openOptions, sourceCrs);
        // Without this check a failed ogr2ogr call would make the expected count zero, and the
        // comparisons below would say nothing about the file.
        QVERIFY(!expected.isEmpty());

        SpatialDocument document;
        QVariantMap arguments = options;
        arguments.insert(QStringLiteral("path"), path);
        const QVariantMap job = load(document, arguments);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), qint64(expected.size()));
        const QStringList layerIds = job.value(QStringLiteral("layerIds")).toStringList();
        QCOMPARE(layerIds.size(), 1);
        // The count is checked on the layer's source as well as on the job, so that the number
        // reported to the user and the one used for paging cannot drift apart unnoticed.
        const SpatialNode *layer = document.lookupNode(layerIds.first());
        QVERIFY(layer && layer->source);
        QCOMPARE(layer->geometryType, geometryType);
        QCOMPARE(layer->source->count, qint64(expected.size()));

        // The first page, row by row, against what ogr2ogr read.
        const QString pageId = document.requestSourcePage(layerIds.first(), 0, 5);
        QVERIFY(!pageId.isEmpty());
        const QVariantMap page = pageAnswer(document, pageId);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QCOMPARE(page.value(QStringLiteral("total")).toLongLong(), qint64(expected.size()));
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        // A file with fewer than five rows gives a shorter page. The rail lines have exactly 5 and
        // the countries 98, so both fill it.
        QCOMPARE(items.size(), qMin(5, int(expected.size())));
        int comparedValues = 0;
        for (int i = 0; i < items.size(); ++i) {
            const QVariantMap values = items.at(i).toMap().value(QStringLiteral("values")).toMap();
            const QJsonObject properties = expected.at(i).toObject().value(QStringLiteral("properties")).toObject();
            // Only text values present on both sides are compared. Numbers, dates and fields that
            // one reader names differently are skipped, since the two may represent them
            // differently without either being wrong.
            for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
                if (!it.value().isString() || !values.contains(it.key()))
                    continue;
                QCOMPARE(values.value(it.key()).toString(), it.value().toString());
                ++comparedValues;
            }
        }
        // Guards against a loop that skipped everything: a page of 5 rows needs at least 5
        // compared values, one per row on average.
        QVERIFY(comparedValues >= items.size());

        // One feature with its geometry: its first vertex is the file's.
        const qint64 row = qMin<qint64>(3, expected.size());
        // Source rows count from 1 while the JSON array counts from 0, so row 3 is compared with
        // expected.at(2) below. The row number is also the last part of the node id.
        const QString requestId = document.requestSourceFeature(layerIds.first(), QString::number(row));
        const QString nodeId = featureNode(document, requestId);
        QCOMPARE(nodeId, layerIds.first() + QStringLiteral("/source/") + QString::number(row));
        const SpatialNode *feature = document.lookupNode(nodeId);
        QVERIFY(feature && feature->geometry && !feature->geometry->isEmpty());
        TESSARY_COMPARE_POINT(feature->geometry->first(),
            firstVertex(expected.at(int(row - 1)).toObject().value(QStringLiteral("geometry")).toObject()), 1e-7);
        // The layer reserves a block of numbers starting at sourceFirstId, and row 1 takes the
        // first of them. Row 3 therefore has sourceFirstId + 2.
        QCOMPARE(feature->creationId, layer->sourceFirstId + row - 1);
    }

    void mixedFileGivesOneLayerPerKind()
    {
        SpatialDocument document;
        // The spies are connected before the load, so that the signals of the start and of the
        // commit are both counted.
        QSignalSpy loaded(&document, &SpatialDocument::sourceLoaded);
        QSignalSpy dataChanged(&document, &SpatialDocument::sourceDataChanged);
        QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
        const quint64 revisionBefore = document.revision();
        const QVariantMap job = load(document, { { QStringLiteral("path"), file(QStringLiteral("mixed.geojson")) } });
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        // 243 cities, 5 rail lines and 98 countries, 346 features in one file.
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 243 + 5 + 98);

        const QStringList layerIds = job.value(QStringLiteral("layerIds")).toStringList();
        QCOMPARE(layerIds.size(), 3);
        QList<int> kinds;
        for (const QString &id : layerIds)
            kinds.append(document.lookupNode(id)->geometryType);
        // The job lists the polygon layer first and the point layer last. The group's children
        // below have the reverse order, so layerIds cannot be used as the display order.
        QCOMPARE(kinds, (QList<int> { 5, 3, 1 }));
        // A new root group lists them point, line, polygon from the top, and
        // the polygon layer is selected.
        QCOMPARE(document.rootGroupIds().size(), 1);
        const SpatialNode *group = document.lookupNode(document.rootGroupIds().first());
        // No groupId was sent, so the commit made a root group of its own with a fixed name.
        QCOMPARE(group->name, QStringLiteral("数据源"));
        QCOMPARE(group->children, (QStringList { layerIds.at(2), layerIds.at(1), layerIds.at(0) }));
        QVERIFY(group->expanded);
        QCOMPARE(document.selectedId(), layerIds.first());

        const QVariantMap extent = job.value(QStringLiteral("extent")).toMap();
        QVERIFY(extent.value(QStringLiteral("ok")).toBool());
        QVERIFY(extent.value(QStringLiteral("west")).toDouble() < -87);
        QVERIFY(extent.value(QStringLiteral("east")).toDouble() > 140);
        QVERIFY(extent.value(QStringLiteral("south")).toDouble() < extent.value(QStringLiteral("north")).toDouble());

        // The commit is one command with its own revision; the start was not.
        QCOMPARE(document.revision(), revisionBefore + 1);
        // Two commands were completed, the start of the load and the attach that commits it. The
        // attach is recorded as a command although the test never sent it.
        QCOMPARE(completed.size(), 2);
        QCOMPARE(completed.at(1).at(0).toMap().value(QStringLiteral("command")).toString(),
            QStringLiteral("spatial.source.attach"));
        // Three layers were added, yet each of these two signals comes once for the whole commit.
        // sourceLoaded carries only the first layer's id, which is also the selected one.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().first().toString(), layerIds.first());
        QCOMPARE(dataChanged.size(), 1);

        // Feature numbers: each layer takes a block as large as its rows.
        const SpatialNode *polygons = document.lookupNode(layerIds.at(0));
        const SpatialNode *lines = document.lookupNode(layerIds.at(1));
        const SpatialNode *points = document.lookupNode(layerIds.at(2));
        QCOMPARE(lines->sourceFirstId, polygons->sourceFirstId + 98 + 1);
        QCOMPARE(points->sourceFirstId, lines->sourceFirstId + 5 + 1);
        // The counter ends on the last number of the last block, 357 in that example, so the next
        // node created cannot get a number that belongs to a source row.
        QCOMPARE(document.idCounterValue(), points->sourceFirstId + 243 - 1);
    }

    void loadIntoAGroupWithNameStylesAndFields()
    {
        SpatialDocument document;
        const QVariantMap created = document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("交通") } });
        const QString groupId = created.value(QStringLiteral("value")).toString();
        QVERIFY(!groupId.isEmpty());
        // The current revision is passed as the expected one. Nothing else changes the document
        // while the load runs, so the commit still finds it and goes through;
        // documentChangedDuringTheLoad covers the other case.
        const QVariantMap job = load(document,
            { { QStringLiteral("path"), file(QStringLiteral("countries.geojson")) },
                { QStringLiteral("groupId"), groupId },
                { QStringLiteral("styles"),
                    QVariantMap { { QStringLiteral("polygon"), symbol(QStringLiteral("polygon")) } } } },
            qlonglong(document.revision()));
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        const QString layerId = job.value(QStringLiteral("layerIds")).toStringList().value(0);
        const SpatialNode *layer = document.lookupNode(layerId);
        QVERIFY(layer);
        QCOMPARE(layer->parentId, groupId);
        QCOMPARE(document.lookupNode(groupId)->children, QStringList { layerId });
        QCOMPARE(layer->style.value(QStringLiteral("geometry")).toString(), QStringLiteral("polygon"));
        QCOMPARE(layer->style.value(QStringLiteral("name")).toString(), QStringLiteral("导入样式"));
        QVERIFY(!layer->expanded);
        // The layer has its edits object right after the load, before anything was edited.
        QVERIFY(layer->edits);
        // Fields keep their definitions and their order.
        QCOMPARE(layer->fields.size(), layer->source->fields.size());
        // The source keeps its fields as a list, but the layer keeps them in a map keyed by name,
        // which loses the order of the file. templateOrder carries the position, so the field at
        // index 0 has to hold 0 and so on.
        for (int i = 0; i < layer->source->fields.size(); ++i) {
            const QString name = layer->source->fields.at(i).toMap().value(QStringLiteral("name")).toString();
            QCOMPARE(layer->fields.value(name).toMap().value(QStringLiteral("templateOrder")).toInt(), i);
        }

        // The import name replaces the file's base name.
        const QVariantMap named = load(document,
            { { QStringLiteral("path"), file(QStringLiteral("countries.shp")) },
                { QStringLiteral("name"), QStringLiteral("  非洲与亚洲 ") } });
        QCOMPARE(named.value(QStringLiteral("error")).toString(), QString());
        // The name was sent with blanks around it and is stored trimmed.
        QCOMPARE(document.lookupNode(named.value(QStringLiteral("layerIds")).toStringList().value(0))->name,
            QStringLiteral("非洲与亚洲"));
        // The second load of the same file comes from its cache entry.
        const QVariantMap again = load(document, { { QStringLiteral("path"), file(QStringLiteral("countries.shp")) } });
        // The load just before used the same file under another name, so the import name has no
        // part in finding the cache entry. The message tells the user about the cache in its last
        // part.
        QVERIFY(again.value(QStringLiteral("cacheHit")).toBool());
        QVERIFY(again.value(QStringLiteral("message")).toString().endsWith(QStringLiteral(" · 使用缓存")));
    }

    // A layer of a data file may be named with a line break (here a table of
    // a database dump, whose quoted name holds one): the load keeps the name
    // on one line instead of failing or storing the break.
    void layerNamedWithALineBreak()
    {
        const QString dump = data.writeFile(QStringLiteral("named.sql"),
            QByteArray("CREATE TABLE public.\"北\n线\" (id integer, geom public.geometry(Point,4326));\n"
                       "INSERT INTO public.\"北\n线\" VALUES (1, 'SRID=4326;POINT(118.7 32.0)');\n"));
        SpatialDocument document;
        // The inspection must report the table's name unchanged, break included, because the load
        // below selects the table by that very text. Only the name of the resulting node is put on
        // one line.
        const QVariantMap catalog = inspect(document, dump);
        QCOMPARE(catalog.value(QStringLiteral("error")).toString(), QString());
        const QString table = catalog.value(QStringLiteral("items")).toList().value(0).toMap().value(
            QStringLiteral("layer")).toString();
        QCOMPARE(table, QStringLiteral("北\n线"));
        const QVariantMap job = load(document,
            { { QStringLiteral("path"), dump },
                { QStringLiteral("layers"), QVariantList { QVariantMap { { QStringLiteral("layer"), table } } } } });
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        const SpatialNode *layer = document.lookupNode(job.value(QStringLiteral("layerIds")).toStringList().value(0));
        QVERIFY(layer);
        // The break becomes a space and is not just dropped, so the two parts of the name stay
        // apart.
        QCOMPARE(layer->name, QStringLiteral("北 线"));
    }

    void refusalsChangeNothing()
    {
        SpatialDocument document;
        // The large file keeps this job running while the commands below are sent. With a small
        // one the job could end first, and the refusals would have other reasons.
        const QVariantMap started
            = document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), bigFile } });
        QVERIFY(started.value(QStringLiteral("ok")).toBool());
        // Taken as the reference for the loop: after a refusal the job has to look exactly like
        // this. The progress of -1 stands for a load that has no percentage to show yet.
        const QVariantMap running = document.sourceJob();
        QCOMPARE(running.value(QStringLiteral("kind")).toString(), QStringLiteral("load"));
        QCOMPARE(running.value(QStringLiteral("progress")).toInt(), -1);
        QCOMPARE(running.value(QStringLiteral("message")).toString(), QStringLiteral("正在读取矢量数据并建立索引…"));

        // The first row sends a relative path and still gets source_job_busy, so the busy check
        // comes before the check of the path. The attach names the running job, which has no
        // result yet, and the cancel names a job that does not exist.
        for (const auto &[name, arguments, error] :
            QList<std::tuple<QString, QVariantMap, QString>> {
                { QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), QStringLiteral("relative.shp") } },
                    QStringLiteral("source_job_busy") },
                { QStringLiteral("spatial.source.inspect"), { { QStringLiteral("path"), railLines } },
                    QStringLiteral("source_job_busy") },
                { QStringLiteral("spatial.source.attach"), { { QStringLiteral("jobId"), jobOf(started) } },
                    QStringLiteral("source_job_not_ready") },
                { QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), QStringLiteral("another") } },
                    QStringLiteral("source_job_not_found") } }) {
            const QVariantMap answer = document.executeCommand(name, arguments);
            QCOMPARE(answer.value(QStringLiteral("error")).toString(), error);
            QCOMPARE(document.sourceJob(), running);
        }
        // The job has to be over before the second half, otherwise those loads would be refused as
        // busy and never reach the checks of their arguments.
        document.executeCommand(
            QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobOf(started) } });
        test::waitForSourceJob(document, jobOf(started));

        // Without a busy job: a group that does not exist, and the checks of
        // the arguments in their order.
        QCOMPARE(document
                     .executeCommand(QStringLiteral("spatial.source.load"),
                         { { QStringLiteral("path"), railLines },
                             { QStringLiteral("groupId"), QStringLiteral("group-99") } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("group_not_found"));
        // No such file exists here, and the upper-case extension is still taken as a raster. The
        // refusal concerns the crs argument, so it is decided from the path and the arguments
        // before a file is opened.
        QCOMPARE(document
                     .executeCommand(QStringLiteral("spatial.source.load"),
                         { { QStringLiteral("path"), QStringLiteral("C:/data/a.TIF") },
                             { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("raster_uses_embedded_crs:影像使用内置坐标系，不接受矢量编码或坐标覆盖参数"));
        QVERIFY(document.rootGroupIds().isEmpty());
    }

    void cancelAtSeveralPoints_data()
    {
        // The column names the moment of the cancel. "start" matches neither branch in the test,
        // so that row cancels without waiting.
        QTest::addColumn<QString>("point");
        QTest::newRow("at once") << QStringLiteral("start");
        QTest::newRow("while the file is read") << QStringLiteral("reading");
        QTest::newRow("while rows are written") << QStringLiteral("rows");
    }
    void cancelAtSeveralPoints()
    {
        QFETCH(QString, point);
        SpatialDocument document;
        // Counts the changes after which the job is no longer busy. A job that ended twice, once
        // for the cancel and once for the worker, would be seen here.
        int ends = 0;
        connect(&document, &SpatialDocument::sourceJobChanged, this, [&document, &ends] {
            if (!document.sourceJob().value(QStringLiteral("busy")).toBool())
                ++ends;
        });
        // The cache may already hold entries of earlier tests, so the end of this test compares
        // with this list and does not expect an empty folder.
        const QStringList entriesBefore = cacheEntries();
        const QString jobId = jobOf(
            document.executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), bigFile } }));
        QVERIFY(!jobId.isEmpty());
        SpatialDocumentTestAccess access(document);
        // The shared pointer keeps the control alive on the test's side, so its flag can be read
        // whatever the document does with its own reference.
        const std::shared_ptr<SourceTaskControl> control = access.sourceJobControl();
        // The waits run the event loop for up to 60 seconds, which is how the worker's reports
        // reach sourceJob(). The "rows" case stops soon after 1,000 of the 131,550 features, well
        // before the end of the load.
        if (point == QLatin1String("reading"))
            QTRY_VERIFY_WITH_TIMEOUT(document.sourceJob().value(QStringLiteral("readBytes")).toLongLong() > 0, 60000);
        else if (point == QLatin1String("rows"))
            QTRY_VERIFY_WITH_TIMEOUT(
                document.sourceJob().value(QStringLiteral("processed")).toLongLong() > 1000, 60000);
        // If the load were already over, the rest would not test a cancel at all; the check makes
        // that show up as a failure of its own.
        QVERIFY(document.sourceJob().value(QStringLiteral("busy")).toBool());

        const QVariantMap cancel
            = document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } });
        // The command only asks for the cancel. The flag on the control is set at once, but the
        // job stays the current one, with a message saying so, until the worker has stopped.
        QCOMPARE(cancel.value(QStringLiteral("value")).toBool(), true);
        QCOMPARE(document.sourceJob().value(QStringLiteral("message")).toString(), QStringLiteral("正在取消…"));
        QVERIFY(control->isCanceled());
        // Asking twice is fine; the job still ends once.
        QCOMPARE(
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                .value(QStringLiteral("value"))
                .toBool(),
            true);

        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("canceled"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载已取消"));
        QVERIFY(document.rootGroupIds().isEmpty());
        // Neither the start nor the cancel commands raise the revision; it is still that of a new
        // document.
        QCOMPARE(document.revision(), 0u);
        // First lets the worker finish, then runs the event loop for 250 ms so that a late report
        // would be delivered. Checking the counter without this could miss a second end.
        sourceThreadPool()->waitForDone();
        QTest::qWait(250);
        QCOMPARE(ends, 1);
        // Neither an entry nor a half-built folder is left in the cache.
        QCOMPARE(cacheEntries(), entriesBefore);
        // Once the job has ended its id is no longer accepted, unlike the repeated cancel above
        // while it was still stopping.
        QCOMPARE(
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                .value(QStringLiteral("error"))
                .toString(),
            QStringLiteral("source_job_not_found"));
    }

    void cancelAfterTheLoaderFinished()
    {
        SpatialDocument document;
        const QString jobId = jobOf(document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), file(QStringLiteral("countries.fgb")) } }));
        // The worker ends while the finished handler waits for the event
        // loop.
        sourceThreadPool()->waitForDone();
        QCOMPARE(
            document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                .value(QStringLiteral("ok"))
                .toBool(),
            true);
        // The cancel wins over a load that had already succeeded: its finished result is dropped
        // at the commit and no layer appears.
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载已取消"));
        QVERIFY(document.rootGroupIds().isEmpty());
        QCOMPARE(document.revision(), 0u);
    }

    void documentChangedDuringTheLoad()
    {
        SpatialDocument document;
        QSignalSpy loaded(&document, &SpatialDocument::sourceLoaded);
        // A file of its own, so that its cache entry is new.
        const QString path = file(QStringLiteral("conflict.gpkg"));
        // An earlier test may have loaded countries.gpkg already, and the count of cache entries
        // below would then not grow.
        QVERIFY(QFile::copy(file(QStringLiteral("countries.gpkg")), path));
        const QStringList entriesBefore = cacheEntries();
        // The revision is 0 at this point and is sent as the expected one. Creating the group
        // afterwards moves the document on, so the value no longer fits when the worker's result
        // is to be committed.
        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), path } }, qlonglong(document.revision()));
        QVERIFY(started.value(QStringLiteral("ok")).toBool());
        // No revision step for the start.
        QCOMPARE(started.value(QStringLiteral("revision")).toULongLong(), 0u);
        const QVariantMap changed = document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("其他") } });
        QVERIFY(changed.value(QStringLiteral("ok")).toBool());

        const QVariantMap job = test::waitForSourceJob(document, jobOf(started));
        // Only the commit fails. The feature count of 98 shows that the file itself was read to
        // its end, and the one group in the document is the one the test made, still empty.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("revision_conflict"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：revision_conflict"));
        QCOMPARE(job.value(QStringLiteral("featureCount")).toLongLong(), 98);
        QCOMPARE(document.rootGroupIds().size(), 1);
        QVERIFY(document.lookupNode(document.rootGroupIds().first())->children.isEmpty());
        QCOMPARE(loaded.size(), 0);
        // The loaded cache stays for the next try, which then hits it.
        QCOMPARE(cacheEntries().size(), entriesBefore.size() + 1);
        // No expected revision is sent this time, so the changed document is no obstacle, and the
        // cache entry left by the failed commit saves reading the file again.
        const QVariantMap retry = load(document, { { QStringLiteral("path"), path } });
        QCOMPARE(retry.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(retry.value(QStringLiteral("cacheHit")).toBool());

        // Without an expected revision the commit does not check it.
        const QVariantMap unchecked = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), file(QStringLiteral("countries.shp")) } });
        document.executeCommand(
            QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("再一个") } });
        QCOMPARE(
            test::waitForSourceJob(document, jobOf(unchecked)).value(QStringLiteral("error")).toString(), QString());
    }

    void targetGroupRemovedDuringTheLoad()
    {
        SpatialDocument document;
        const QString groupId = document
                                    .executeCommand(QStringLiteral("spatial.group.create"),
                                        { { QStringLiteral("name"), QStringLiteral("目标") } })
                                    .value(QStringLiteral("value"))
                                    .toString();
        const QString jobId = jobOf(document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), file(QStringLiteral("countries.shp")) },
                { QStringLiteral("groupId"), groupId } }));
        // Takes the group away between the start, which had accepted it, and the commit. No
        // expected revision was sent, so the error comes from the missing target and not from a
        // revision conflict.
        SpatialDocumentTestAccess(document).removeNode(groupId);
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QStringLiteral("source_target_removed"));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：source_target_removed"));
        // The commit does not fall back to a new root group, as it would for a load that never
        // named one.
        QVERIFY(document.rootGroupIds().isEmpty());
    }

    void replacedContentTakesNoLateLoad()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString jobId = jobOf(document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("path"), file(QStringLiteral("countries.csv")) } }));
        QVERIFY(!jobId.isEmpty());
        // Connected after the start, so the change that announced the job is not counted. From
        // here on no change at all is expected, not even one for the dropped job.
        QSignalSpy changes(&document, &SpatialDocument::sourceJobChanged);
        // Unlike the cancel command, this forgets the job at once: sourceJob() is empty while the
        // worker may still be running.
        access.cancelSourceWork();
        QVERIFY(document.sourceJob().isEmpty());
        // Gives the abandoned worker time to finish and the event loop time to deliver its result.
        // Only then do the checks below show that the late result is ignored.
        sourceThreadPool()->waitForDone();
        QTest::qWait(300);
        QVERIFY(document.rootGroupIds().isEmpty());
        QCOMPARE(changes.size(), 0);
        QVERIFY(document.sourceJob().isEmpty());
    }

    void partsOfAMultiPartFeature()
    {
        SpatialDocument document;
        const QVariantMap job = load(document, { { QStringLiteral("path"), file(QStringLiteral("countries.shp")) } });
        const QString layerId = job.value(QStringLiteral("layerIds")).toStringList().value(0);
        // Indonesia: a multipolygon of many islands.
        const QString pageId = document.requestSourcePage(layerId, 0, 100, QStringLiteral("Indonesia"));
        const QVariantMap page = pageAnswer(document, pageId);
        // The search text narrows the page to the matching rows, and the first hit is used. The
        // row comes as text, in the form requestSourceFeature takes.
        const QString row
            = page.value(QStringLiteral("items")).toList().value(0).toMap().value(QStringLiteral("row")).toString();
        QVERIFY(!row.isEmpty());
        const QString nodeId = featureNode(document, document.requestSourceFeature(layerId, row));
        const SpatialNode *node = document.lookupNode(nodeId);
        QVERIFY(node && node->sourceGeometry);
        const int parts = int(node->sourceGeometry->parts.size());
        // More than three parts make index 2 a valid part that is neither the first nor the last.
        QVERIFY(parts > 3);

        const QVariantMap switched = document.executeCommand(
            QStringLiteral("spatial.source.part"), { { QStringLiteral("id"), nodeId }, { QStringLiteral("part"), 2 } });
        QVERIFY(switched.value(QStringLiteral("ok")).toBool());
        // The node is looked up again after the command, so the checks do not rest on the pointer
        // from before it.
        node = document.lookupNode(nodeId);
        QCOMPARE(node->sourcePart, 2);
        QCOMPARE(*node->geometry, node->sourceGeometry->parts.at(2));

        // With n parts the valid indexes are 0 to n - 1, so n itself is one too many. 1.5 is
        // refused and not rounded to part 1.
        for (const QVariant &part : { QVariant(parts), QVariant(-1), QVariant(1.5) }) {
            QCOMPARE(document
                         .executeCommand(QStringLiteral("spatial.source.part"),
                             { { QStringLiteral("id"), nodeId }, { QStringLiteral("part"), part } })
                         .value(QStringLiteral("error"))
                         .toString(),
                QStringLiteral("invalid_source_part"));
        }
        // Part 0 would be valid for a feature; the refusal comes from the id, which names a layer.
        QCOMPARE(document
                     .executeCommand(QStringLiteral("spatial.source.part"),
                         { { QStringLiteral("id"), layerId }, { QStringLiteral("part"), 0 } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("invalid_source_part"));
    }

    void pastedSourceLayerTakesItsOwnNumbers()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        // Uses up a number first, so the new block has to follow the counter and cannot pass the
        // test by starting at a fixed value.
        access.nextId(QStringLiteral("feature"));
        const qint64 counterBefore = document.idCounterValue();
        // A layer as the clipboard hands it over: its source, a changed cache
        // row and a row editing added, both keyed as in the original layer.
        SpatialNode layer;
        layer.id = QStringLiteral("layer-pasted");
        layer.kind = SpatialNode::Layer;
        layer.source = test::vectorSource(50);
        auto edits = std::make_shared<SourceEdits>();
        SpatialNode changed;
        changed.id = QStringLiteral("layer-old/source/7");
        changed.kind = SpatialNode::Feature;
        // A positive row is a row of the cache, and its id is built from the layer's id. The added
        // row further down has a negative one, the negated number of its own id: feature-3 goes
        // with -3.
        changed.sourceRow = 7;
        changed.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { { 10, 10 } });
        changed.bounds = QRectF(10, 10, 0, 0);
        // Copied from the changed row for its geometry and bounds; only the id and the row are
        // replaced.
        SpatialNode added = changed;
        added.id = QStringLiteral("feature-3");
        added.sourceRow = -3;
        edits->changes.insert(7, changed);
        edits->changes.insert(-3, added);
        edits->removed = { 2 };
        edits->generation = 4;
        // The layer and the local pointer share one edits object, as a pasted layer shares it with
        // the clipboard. Registering the layer must give it a new object and not renumber this
        // one.
        layer.edits = edits;

        // Works on the layer in place: its first number, edits and children are read from the same
        // variable afterwards.
        access.registerSourceLayer(layer);
        QCOMPARE(layer.sourceFirstId, counterBefore + 1);
        // The block of 50 rows, then one number for the added row.
        QCOMPARE(document.idCounterValue(), counterBefore + 50 + 1);
        const qint64 addedNumber = counterBefore + 51;
        // The added row is keyed by its new number, negated, while the changed row keeps key 7,
        // because the rows of the cache are the same for the copy. The removed rows and the
        // generation are carried over as they were.
        QCOMPARE(layer.edits->changes.keys(), (QList<qint64> { -addedNumber, 7 }));
        QCOMPARE(layer.edits->removed, (QSet<qint64> { 2 }));
        QCOMPARE(layer.edits->generation, 4);
        const SpatialNode newAdded = layer.edits->changes.value(-addedNumber);
        QCOMPARE(newAdded.id, QStringLiteral("feature-") + QString::number(addedNumber));
        QCOMPARE(newAdded.creationId, addedNumber);
        QCOMPARE(newAdded.parentId, layer.id);
        const SpatialNode newChanged = layer.edits->changes.value(7);
        QCOMPARE(newChanged.id, QStringLiteral("layer-pasted/source/7"));
        // Row 7 is the seventh of the block, so it gets the first number plus 6: with a block
        // starting at 2 that is 8.
        QCOMPARE(newChanged.creationId, layer.sourceFirstId + 6);
        QCOMPARE(layer.children, (QStringList { newAdded.id, newChanged.id }));
        QVERIFY(document.lookupNode(newAdded.id) && document.lookupNode(newChanged.id));
        // Only nodes that stand for a row of the cache are kept as adopted features. The added row
        // exists in the document alone.
        QVERIFY(access.sourceState().adoptedFeatures.contains(newChanged.id));
        QVERIFY(!access.sourceState().adoptedFeatures.contains(newAdded.id));
        // The clipboard's own edits are left as they were.
        QCOMPARE(edits->changes.keys(), (QList<qint64> { -3, 7 }));
    }

    void replacingTheContentKeepsWhatTheDocumentHolds()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(QStringLiteral("组"));
        const QString layer = access.addSourceLayer(group, QStringLiteral("层"), 1, test::vectorSource(20));
        // The layer holds one row taken from the source and one drawn feature, so the checks below
        // can tell the two apart.
        const QString row = access.addSourceFeature(layer, 4, { { 1, 1 } });
        const QString drawn = access.addFeature(layer, QStringLiteral("手绘"), { { 2, 2 } });
        // The counter is set so that the next request gets "42", and the "stale" entry names a
        // node the document does not hold; the rebuilt state must keep the first and lose the
        // second.
        access.sourceState().requestCounter = 41;
        access.sourceState().adoptedFeatures.insert(QStringLiteral("stale"), SpatialNode());
        QSignalSpy region(&document, &SpatialDocument::regionSelectionJobChanged);
        const QString before = document.requestSourcePage(layer, 0, 1);
        QCOMPARE(before, QStringLiteral("42"));
        // The request sent above is still unanswered here. Its id must not be given out again, or
        // a late answer to it could be taken for the answer to a new request; hence "43" below.
        access.cancelSourceWork();
        QCOMPARE(region.size(), 1);
        // The new state knows the source rows the document holds, and ids go
        // on counting.
        QCOMPARE(access.sourceState().adoptedFeatures.keys(), QStringList { row });
        QVERIFY(document.lookupNode(drawn));
        QCOMPARE(document.requestSourcePage(layer, 0, 1), QStringLiteral("43"));
        // The listed layer comes without children, although the layer in the document holds two.
        QCOMPARE(document.sourceLayerNodes(false).size(), 1);
        QVERIFY(document.sourceLayerNodes(false).first().children.isEmpty());
        QVERIFY(document.sourceLayerNodes(true).isEmpty());
    }

    // stars' Landsat scene, cut to three bands: it is shown from the file
    // itself and attached as one raster layer over Recife.
    void rasterLoadAttachesOneLayer()
    {
        const QString scene = file(QStringLiteral("scene.tif"));
        QFile::remove(scene);
        // execute() waits for the tool and returns its exit code, 0 on success. The bands are
        // written in the order of the -b options, so band 3 of the scene becomes band 1 of the
        // file.
        QCOMPARE(QProcess::execute(QStringLiteral("gdal_translate"),
                     { QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("3"), QStringLiteral("-b"),
                         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("1"),
                         QStringLiteral("/usr/lib/R/site-library/stars/tif/L7_ETMs.tif"), scene }),
            0);
        SpatialDocument document;
        const QVariantMap job = load(document, { { QStringLiteral("path"), scene } });
        // The raster takes the same command and job as vector files; it differs in its message,
        // its metadata and in always giving a single layer here.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(job.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("影像已加载")));
        QCOMPARE(job.value(QStringLiteral("rasterMetadata")).toMap().value(QStringLiteral("storageMode")).toString(),
            QStringLiteral("direct"));
        QCOMPARE(job.value(QStringLiteral("layerIds")).toList().size(), 1);
        const QVariantMap extent = job.value(QStringLiteral("extent")).toMap();
        QVERIFY(extent.value(QStringLiteral("ok")).toBool());
        // Both edges are checked, so the layer has to lie within 0.4 degrees of longitude, from
        // -35.1 to -34.7. A scene left in its projected metres would be far outside.
        QVERIFY(extent.value(QStringLiteral("west")).toDouble() > -35.1);
        QVERIFY(extent.value(QStringLiteral("east")).toDouble() < -34.7);
    }

    void unreadableKindsEndTheirJobWithAClearError_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        // 512 bytes of the same letter fit none of the formats. Copied under three extensions, the
        // same content gives three different errors, so the extension chooses the reader and the
        // reader finds the fault.
        const QString stand = data.writeFile(QStringLiteral("stand-in.bin"), QByteArray(512, 'x'));
        QFile::copy(stand, file(QStringLiteral("image.tif")));
        QFile::copy(stand, file(QStringLiteral("drawing.dwg")));
        QFile::copy(stand, file(QStringLiteral("dump.sql")));
        // The named layer does not exist in these files. The expected errors are about the content
        // all the same, so the file is judged before the layer is looked for.
        const QVariantList layer { QVariantMap { { QStringLiteral("layer"), QStringLiteral("roads") } } };
        QTest::newRow("GeoTIFF") << QVariantMap { { QStringLiteral("path"), file(QStringLiteral("image.tif")) } }
                                 << QStringLiteral("raster_open_failed:无法打开影像或概览，请检查文件是否完整且可读");
        QTest::newRow("DWG") << QVariantMap { { QStringLiteral("path"), file(QStringLiteral("drawing.dwg")) },
            { QStringLiteral("layers"), layer } }
                             << QStringLiteral("invalid_dwg_file:文件不是 DWG 图纸");
        QTest::newRow("SQL dump") << QVariantMap { { QStringLiteral("path"), file(QStringLiteral("dump.sql")) },
            { QStringLiteral("layers"), layer } }
                                  << QStringLiteral("sql_unsupported_statement:第 1 行，仅支持表结构和 INSERT/COPY 数据快照");
    }
    void unreadableKindsEndTheirJobWithAClearError()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        SpatialDocument document;
        // The load is accepted and fails only within its job; a refusal would have given an empty
        // map and no error text.
        const QVariantMap job = load(document, arguments);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), error);
        // The message repeats the whole error, code and explanation, behind a fixed prefix.
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("加载失败：") + error);
        QVERIFY(document.rootGroupIds().isEmpty());
    }

    void sqlDumpListsAndLoadsThroughTheCommands()
    {
        // Covers both ways a dump carries rows, COPY with tab-separated lines and INSERT. In COPY
        // data \N is a null, here the geometry of the second road, and \. ends the block; a row
        // without a geometry must not stop the load.
        const QString dump = data.writeFile(QStringLiteral("roads.sql"),
            QByteArray("\\restrict k\nSET standard_conforming_strings = on;\n"
                       "CREATE TABLE public.roads (id integer, \"名称\" text, geom public.geometry(LineString,4326));\n"
                       "COPY public.roads (id, \"名称\", geom) FROM stdin;\n"
                       "1\t中山路\tSRID=4326;LINESTRING(118.7 32.0,118.8 32.1)\n"
                       "2\t人民路\t\\N\n\\.\n"
                       "CREATE TABLE other.notes (k integer, v text);\n"
                       "INSERT INTO other.notes VALUES (1, 'a');\n\\unrestrict k\n"));
        SpatialDocument document;
        const QVariantMap catalog = inspect(document, dump);
        QCOMPARE(catalog.value(QStringLiteral("error")).toString(), QString());
        const QVariantList items = catalog.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 2);
        // The public schema is left out of the name, while other.notes keeps its schema. The load
        // below has to use the names in this form.
        QCOMPARE(items.at(0).toMap().value(QStringLiteral("layer")).toString(), QStringLiteral("roads"));
        QCOMPARE(items.at(0).toMap().value(QStringLiteral("geometryType")).toString(), QStringLiteral("line"));
        QCOMPARE(items.at(1).toMap().value(QStringLiteral("layer")).toString(), QStringLiteral("other.notes"));

        const QVariantMap job = load(document,
            { { QStringLiteral("path"), dump },
                { QStringLiteral("layers"),
                    QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("roads") },
                                       { QStringLiteral("nameField"), QStringLiteral("名称") } },
                        QVariantMap { { QStringLiteral("layer"), QStringLiteral("other.notes") } } } } });
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        // The table without a geometry column becomes a layer too.
        QCOMPARE(job.value(QStringLiteral("layerIds")).toList().size(), 2);
        // The working folder used while the dump is parsed must be gone from the cache root once
        // the load has ended.
        QVERIFY(cacheEntries().filter(QStringLiteral("sql-parsing-")).isEmpty());
    }

    // A geodatabase of two layers, one with a point beyond the map's latitude
    // limit: the other layer is committed, and the message names the one
    // left out.
    void batchKeepsTheLayersThatLoaded()
    {
        TempFolder folder;
        // The helper reports a failure by an empty path and explains it in this string, which the
        // check below prints.
        QString error;
        const QString gdb = tessary::test::writeGdbWithALayerBeyondTheMap(folder.path(), &error);
        QVERIFY2(!gdb.isEmpty(), qPrintable(error));
        SpatialDocument document;
        const QVariantMap job = load(document,
            { { QStringLiteral("path"), gdb },
                { QStringLiteral("layers"),
                    QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("good") } },
                        QVariantMap { { QStringLiteral("layer"), QStringLiteral("beyond") } } } } });
        // One of two layers failed, yet the job itself has no error. What was left out is found
        // only in the skipped lists and in the message.
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("layerIds")).toList().size(), 1);
        QCOMPARE(job.value(QStringLiteral("skippedLayers")).toStringList(),
            QStringList {
                QStringLiteral("beyond: coordinate_outside_map_extent:第 1 条记录的坐标为经度 118、纬度 86") });
        // Name and reason apart, for the window that lists them.
        const QVariantMap skipped { { QStringLiteral("layer"), QStringLiteral("beyond") },
            { QStringLiteral("error"),
                QStringLiteral("coordinate_outside_map_extent:第 1 条记录的坐标为经度 118、纬度 86") } };
        QCOMPARE(job.value(QStringLiteral("skippedLayerErrors")).toList(), QVariantList { skipped });
        // The message is checked at both ends, as what lies between the count and the note about
        // the skipped layer is not fixed here.
        const QString message = job.value(QStringLiteral("message")).toString();
        QVERIFY2(message.startsWith(QStringLiteral("已加载 1 个要素 · 1 个图层"))
                && message.endsWith(QStringLiteral(" · 未能加载 1 个图层（beyond），其余图层已加载")),
            qPrintable(message));
    }

    void databasePasswordStaysWithTheWorker()
    {
        const QString password = QStringLiteral("Tr0ub4dor&3-不外泄");
        SpatialDocument document;
        // Collects the records of completed commands and the states of the job as JSON text, the
        // two places where the arguments of a command could come to light again.
        QStringList seen;
        connect(&document, &SpatialDocument::commandCompleted, this, [&seen](const QVariantMap &record) {
            seen.append(QString::fromUtf8(QJsonDocument::fromVariant(record).toJson()));
        });
        connect(&document, &SpatialDocument::sourceJobChanged, this, [&seen, &document] {
            seen.append(QString::fromUtf8(QJsonDocument::fromVariant(document.sourceJob()).toJson()));
        });
        // The connection points to a local port where no database is expected to answer, so the
        // worker receives the full connection data and then fails to connect.
        const QVariantMap connection { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), 55439 }, { QStringLiteral("database"), QStringLiteral("gis") },
            { QStringLiteral("user"), QStringLiteral("reader") }, { QStringLiteral("password"), password } };

        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("postgres"), connection },
                { QStringLiteral("layers"),
                    QVariantList { QVariantMap { { QStringLiteral("layer"), QStringLiteral("public.roads") } } } } });
        // The start succeeds although nothing can be reached: the connection is tried only within
        // the job.
        QVERIFY(started.value(QStringLiteral("ok")).toBool());
        const QVariantMap job = test::waitForSourceJob(document, jobOf(started));
        QCOMPARE(job.value(QStringLiteral("error")).toString(),
            QStringLiteral("postgres_connection_failed:连接失败，请检查主机、端口、数据库、账户、密码及 SSL 设置"));

        const QVariantMap inspected = document.executeCommand(
            QStringLiteral("spatial.source.inspect"), { { QStringLiteral("postgres"), connection } });
        QVERIFY(inspected.value(QStringLiteral("ok")).toBool());
        const QVariantMap inspection = test::waitForSourceJob(document, jobOf(inspected));
        // The job shows the connection as an address with host, port and database; the user and
        // the password are not part of it.
        QCOMPARE(
            inspection.value(QStringLiteral("path")).toString(), QStringLiteral("postgresql://127.0.0.1:55439/gis"));
        QVERIFY(!inspection.value(QStringLiteral("error")).toString().isEmpty());

        // A refused connection reports its fault, not its content.
        const QVariantMap refused = document.executeCommand(QStringLiteral("spatial.source.load"),
            { { QStringLiteral("postgres"),
                QVariantMap { { QStringLiteral("host"), QStringLiteral("a,b") },
                    { QStringLiteral("database"), QStringLiteral("gis") },
                    { QStringLiteral("user"), QStringLiteral("reader") },
                    { QStringLiteral("password"), password } } } });
        // A list of hosts is refused by the command itself, before a job starts. The answer names
        // the rule that was broken and does not repeat the values sent.
        QCOMPARE(refused.value(QStringLiteral("error")).toString(),
            QStringLiteral("invalid_postgres_host:请填写单个主机名或 IP 地址"));

        // Makes sure the loop below has something to look at; with nothing recorded it would pass
        // without checking anything.
        QVERIFY(seen.size() >= 6);
        // The plain ASCII beginning is searched for as well, so a copy that was cut short or had
        // its other characters escaped would still be found.
        for (const QString &text : std::as_const(seen))
            QVERIFY2(!text.contains(password) && !text.contains(QStringLiteral("Tr0ub4dor")), qPrintable(text));
    }
};

QTEST_MAIN(SourceLoadTest)
#include "tst_sourceload.moc"
