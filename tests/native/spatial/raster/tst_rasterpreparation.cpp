/*
 * Runs Qt tests of raster inspection, preparation, the on-disk pyramid cache and tile rendering.
 * Images derived once by GDAL's command line tools feed the tests, which hand them to
 * prepareRasterSource with a temporary cache folder and then look at the returned source, the
 * files left in that folder, or a tile rendered from the source. Expected values come mostly from
 * running gdalinfo, gdaladdo or gdalwarp on the same input. Jobs on other threads are steered
 * through a shared SourceTaskControl. The executable also starts itself again as a child process,
 * so main has a second path that prepares one raster and runs no tests.
 */
#include "../cache/sourcefixtures.h"
#include "maps/crs/displayprojection.h"
#include "nonregularfiles.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/raster/rasterdescription.h"
#include "spatial/raster/rasteroverviewcache.h"
#include "spatial/raster/rasterpreparation.h"
#include "spatial/raster/rastertile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <cpl_conv.h>
#include <cstdio>
#include <vector>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using tessary::test::cache::runTool;

namespace {

// First argument that sends main into prepareChild. The parent test passes it with an image path
// and a cache folder, and main tests for exactly that count, so all three places have to change
// together.
constexpr const char *kPrepareChildFlag = "--prepare-child";

// A preparation on another thread: its error text, empty when it succeeded.
QFuture<QString> prepareInBackground(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
{
    // The lambda copies its arguments because the job runs on after this function returns. The
    // control is a shared pointer, so caller and job look at the same phase and cancel flags.
    return QtConcurrent::run([path, cacheRoot, control] {
        try {
            // The exception is turned into text inside the job. Left to escape, it would reach the
            // caller of result() as Qt's generic unhandled exception, without the message the
            // tests compare.
            prepareRasterSource(path, cacheRoot, control, true);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    });
}

// The scene has six bands of 349 x 352 pixels, so it cannot be displayed as it is. It serves as
// the refused six-band case and as the origin of the smaller test images.
const QString kL7 = QStringLiteral("/usr/lib/R/site-library/stars/tif/L7_ETMs.tif");
// stars' land cover of Puerto Rico: 84 x 46 pixels of 24 classes in a colour
// table, band marked LAYER_TYPE=thematic.
const QString kLandCover = QStringLiteral("/usr/lib/R/site-library/stars/tif/lc.tif");
// Used for its pixel type: the bands are not Byte, which preparation refuses.
const QString kElevation = QStringLiteral("/usr/lib/R/site-library/terra/ex/elev.tif");

// Returns the error text rather than a bool, so that comparing it with an empty QString prints the
// tool's message when a step fails.
QString tool(const QString &program, const QStringList &arguments)
{
    QString error;
    runTool(program, arguments, &error);
    return error;
}

// Passes no task control, which prepareRasterSource accepts. With the default approximate
// transformation, a refusal cannot be blamed on strict coordinate rules.
QString prepareError(const QString &path, const QString &cacheRoot, bool approximate = true)
{
    try {
        prepareRasterSource(path, cacheRoot, nullptr, approximate);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Builds only the three fields that the overview rule is tested with, so no image file is needed.
// Overview heights follow a 4:3 shape in integer arithmetic: side 1000 gives 1000 x 750, side 900
// gives 900 x 675.
QVariantMap description(int width, int height, const QList<int> &overviewSides)
{
    QVariantList overviews;
    for (int side : overviewSides)
        overviews.append(QVariantMap { { QStringLiteral("width"), side }, { QStringLiteral("height"), side * 3 / 4 } });
    return { { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
        { QStringLiteral("overviews"), overviews } };
}

// The bytes of overview `level` of every band of a dataset.
QByteArray overviewPixels(const QString &path, int level)
{
    // GDAL counts overviews from 0, so level 0 is the first reduction (factor 2 here), while bands
    // count from 1. An unopened file or an absent level gives an empty array, so callers must
    // check for emptiness before comparing, or two failures would pass as equal.
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!dataset)
        return {};
    QByteArray all;
    for (int b = 1; b <= GDALGetRasterCount(dataset); ++b) {
        GDALRasterBandH overview = GDALGetOverview(GDALGetRasterBand(dataset, b), level);
        if (!overview) {
            GDALClose(dataset);
            return {};
        }
        const int w = GDALGetRasterBandXSize(overview);
        const int h = GDALGetRasterBandYSize(overview);
        QByteArray pixels(qsizetype(w) * h, '\0');
        // A band that cannot be read adds nothing, which leaves the result shorter than a complete
        // read and makes a comparison with a complete one fail.
        if (GDALRasterIO(overview, GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0) != CE_None)
            pixels.clear();
        all += pixels;
    }
    GDALClose(dataset);
    return all;
}

QStringList entries(const QString &folder, const QString &pattern)
{
    // Files and folders are both listed. A pattern such as raster-pyramid-v2-* therefore also
    // finds a lock file beside the pyramid, and a test that expects the folder alone proves that
    // the lock file is gone as well.
    return QDir(folder).entryList({ pattern }, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The tile of zoom `z` that holds the middle of the source.
SourceTileRequest tileOver(const std::shared_ptr<SpatialSource> &source, int z)
{
    // The world position is a fraction of the map square with y growing downwards, so multiplying
    // by the number of tiles per side and cutting off the fraction gives the tile. For longitude
    // -34.9 the fraction is about 0.403, and at zoom 12 that is 0.403 x 4096, tile column 1650.
    const QPointF world = lonLatToWorld(source->extent.center());
    SourceTileRequest request;
    request.source = source;
    request.crs = QStringLiteral("EPSG:3857");
    request.z = z;
    request.x = int(world.x() * (1 << z));
    request.y = int(world.y() * (1 << z));
    return request;
}

// gdalwarp with the tile renderer's arguments and extent, premultiplied the
// same way.
QImage gdalwarpTile(const SourceTileRequest &request, const QString &output)
{
    // Width of the EPSG:3857 world square in metres. A fraction f maps to f * scale - scale / 2
    // horizontally. Vertically the sign is turned round, because tile rows grow southwards while
    // projected y grows northwards.
    const double scale = 40075016.68557849;
    const QRectF world = request.worldRect();
    // A tile covers 256 pixels and is drawn with 8 more on each side, hence 8/256 of its width as
    // margin and 256 + 2 * 8 = 272 pixels of output.
    const double margin = world.width() * 8 / 256;
    const QRectF wide = world.adjusted(-margin, -margin, margin, margin);
    // Seventeen significant digits carry a double through text without loss. A rounded extent
    // would shift the sampling grid, and the comparison with the rendered tile is exact to the
    // pixel.
    const auto number = [](double value) { return QString::number(value, 'g', 17); };
    QString error;
    // Every option here can change pixel values: the overview choice, the resampling, the memory
    // limit and the coordinate rules. The two ALLOW_BALLPARK and ONLY_BEST settings correspond to
    // a strict preparation, so compare only with sources prepared without approximation.
    runTool(QStringLiteral("gdalwarp"),
        { QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-t_srs"), request.crs,
            QStringLiteral("-te"), number(wide.left() * scale - scale / 2), number(scale / 2 - wide.bottom() * scale),
            number(wide.right() * scale - scale / 2), number(scale / 2 - wide.top() * scale), QStringLiteral("-ts"),
            QStringLiteral("272"), QStringLiteral("272"), QStringLiteral("-r"), QStringLiteral("bilinear"),
            QStringLiteral("-dstalpha"), QStringLiteral("-wm"), QStringLiteral("16"), QStringLiteral("-wo"),
            QStringLiteral("NUM_THREADS=1"), QStringLiteral("-ovr"), QStringLiteral("AUTO"), QStringLiteral("-to"),
            QStringLiteral("ALLOW_BALLPARK=NO"), QStringLiteral("-to"), QStringLiteral("ONLY_BEST=YES"),
            request.source->raster.value(QStringLiteral("displayPath")).toString(), output },
        &error);
    if (!error.isEmpty())
        return {};
    GDALDatasetH dataset = GDALOpenEx(output.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!dataset)
        return {};
    const int bands = GDALGetRasterCount(dataset);
    // Maps image channels to bands. The -dstalpha option appends alpha as the last band. A grey
    // source gives two bands and the map 1, 1, 1, 2, which repeats grey in red, green and blue. An
    // RGB source gives four bands and the map 1, 2, 3, 4.
    int map[4] = { 1, 1, 1, bands };
    if (bands >= 3) {
        map[1] = 2;
        map[2] = 3;
    }
    QImage image(272, 272, QImage::Format_RGBA8888);
    // The spacings of 4 bytes per pixel, one line, and 1 byte per band interleave the bands
    // directly into the RGBA image.
    GDALDatasetRasterIO(
        dataset, GF_Read, 0, 0, 272, 272, image.bits(), 272, 272, GDT_Byte, 4, map, 4, image.bytesPerLine(), 1);
    GDALClose(dataset);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The colours of the opaque pixels of a tile image.
QSet<QRgb> opaqueColours(const QImage &image)
{
    // Only full alpha counts. A partly transparent pixel is stored premultiplied, so its colour
    // comes back rounded and could look like one the raster does not have.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                colours.insert(pixel);
        }
    }
    return colours;
}

// The colours a raster's pixels take: its colour table's entries that a
// pixel uses, or grey levels of a band without one.
QSet<QRgb> rasterColours(const QString &path)
{
    QSet<QRgb> colours;
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!dataset)
        return colours;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int w = GDALGetRasterXSize(dataset);
    const int h = GDALGetRasterYSize(dataset);
    QByteArray pixels(qsizetype(w) * h, '\0');
    if (GDALRasterIO(band, GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0) == CE_None) {
        GDALColorTableH table = GDALGetRasterColorTable(band);
        // Bytes are read as signed char, so the cast to quint8 is needed to keep indices above 127
        // from turning negative.
        for (const char value : std::as_const(pixels)) {
            const int index = quint8(value);
            if (table) {
                // The table's own alpha is left out and qRgb sets full opacity, which makes these
                // values comparable with those from opaqueColours.
                const GDALColorEntry *entry = GDALGetColorEntry(table, index);
                colours.insert(qRgb(entry->c1, entry->c2, entry->c3));
            } else {
                colours.insert(qRgb(index, index, index));
            }
        }
    }
    GDALClose(dataset);
    return colours;
}

// The class codes of lc.tif as grey levels, without its colour table, the
// band marked thematic.
bool writeThematicGrey(const QString &target)
{
    GDALDatasetH source = GDALOpenEx(kLandCover.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!source)
        return false;
    const int w = GDALGetRasterXSize(source);
    const int h = GDALGetRasterYSize(source);
    // The codes are copied as raw bytes, so the new file holds the same classes and loses only the
    // colours.
    QByteArray pixels(qsizetype(w) * h, '\0');
    double transform[6];
    const bool read
        = GDALRasterIO(GDALGetRasterBand(source, 1), GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0)
            == CE_None
        && GDALGetGeoTransform(source, transform) == CE_None;
    // GDAL owns the returned string and frees it with the dataset. The copy into a QByteArray has
    // to come before GDALClose.
    const QByteArray projection = GDALGetProjectionRef(source);
    GDALClose(source);
    GDALDatasetH grey
        = GDALCreate(GDALGetDriverByName("GTiff"), target.toUtf8().constData(), w, h, 1, GDT_Byte, nullptr);
    if (!read || !grey)
        return false;
    GDALSetGeoTransform(grey, transform);
    GDALSetProjection(grey, projection.constData());
    GDALRasterBandH band = GDALGetRasterBand(grey, 1);
    // This mark is the one sign left in the file that the grey levels are codes and not
    // measurements.
    GDALSetMetadataItem(band, "LAYER_TYPE", "thematic", nullptr);
    const bool written = GDALRasterIO(band, GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0) == CE_None;
    // Closing writes out what GDAL still holds in memory, so the file is complete only after this
    // line.
    GDALClose(grey);
    return written;
}

} // namespace

// Raster inspection, the overview rule, the preparation into "direct" or an
// overview pyramid, and the pyramid folder, on stars' real Landsat scene
// (L7_ETMs.tif) and terra's elevation model, with gdalinfo and gdaladdo as
// the oracles.
class TestRasterPreparation : public QObject
{
    Q_OBJECT

    TempFolder data;
    // These four paths lie in the temporary folder, are filled by initTestCase and are shared by
    // the tests. A test that adds a sidecar, deletes or replaces an image does so on its own copy,
    // since the fingerprint of a shared image must stay the same for later tests.
    QString rgb;
    // 3490 x 3520 pixels in three bands, big enough to need a pyramid.
    QString large;
    // 349 x 352 pixels in one band of colour table indices.
    QString palette;
    // 720 x 360 pixels in one Byte band covering all longitudes.
    QString world;

private slots:
    // Qt Test runs this slot before the others and skips them when it fails, so later tests rely
    // on the four images without checking them.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(kL7), "r-cran-stars is not installed");
        rgb = data.filePath(QStringLiteral("rgb.tif"));
        large = data.filePath(QStringLiteral("large.tif"));
        palette = data.filePath(QStringLiteral("palette.tif"));
        // Bands 3, 2 and 1 are written in that order, which turns the six-band scene into a
        // three-band one that preparation accepts.
        QCOMPARE(tool(QStringLiteral("gdal_translate"),
                     { QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("3"), QStringLiteral("-b"),
                         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("1"), kL7, rgb }),
            QString());
        // Ten times the scene, without overviews of its own: it needs a pyramid.
        QCOMPARE(tool(QStringLiteral("gdal_translate"),
                     { QStringLiteral("-q"), QStringLiteral("-outsize"), QStringLiteral("1000%"),
                         QStringLiteral("1000%"), QStringLiteral("-r"), QStringLiteral("cubic"), QStringLiteral("-co"),
                         QStringLiteral("TILED=YES"), rgb, large }),
            QString());
        // A palette raster made from a real band through a VRT colour table.
        const QString vrt = data.filePath(QStringLiteral("palette.vrt"));
        // The detour through a VRT is taken because its band description is plain XML: the colour
        // table can be put in by editing text, and the second gdal_translate then writes it into a
        // real TIFF.
        QCOMPARE(tool(QStringLiteral("gdal_translate"),
                     { QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("VRT"), QStringLiteral("-b"),
                         QStringLiteral("1"), kL7, vrt }),
            QString());
        QFile file(vrt);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        QString table = QStringLiteral("<ColorInterp>Palette</ColorInterp><ColorTable>");
        // All 256 possible byte values get an entry, so no pixel points outside the table. Index
        // 100, for instance, becomes red 100, green 155, blue 50.
        for (int i = 0; i < 256; ++i)
            table += QStringLiteral("<Entry c1=\"%1\" c2=\"%2\" c3=\"%3\" c4=\"255\"/>").arg(i).arg(255 - i).arg(i / 2);
        table += QStringLiteral("</ColorTable>");
        text.replace(QRegularExpression(QStringLiteral("<ColorInterp>Gray</ColorInterp>")), table);
        // Truncate matters for rewriting in place: no bytes of the old text may remain behind the
        // new.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QCOMPARE(tool(QStringLiteral("gdal_translate"), { QStringLiteral("-q"), vrt, palette }), QString());
        // A land mask of the whole world from the real country outlines.
        world = data.filePath(QStringLiteral("world.tif"));
        // Half-degree cells over 360 x 180 degrees. Pixels under a country are 255 and the others
        // stay 0.
        QCOMPARE(tool(QStringLiteral("gdal_rasterize"),
                     { QStringLiteral("-q"), QStringLiteral("-burn"), QStringLiteral("255"), QStringLiteral("-ot"),
                         QStringLiteral("Byte"), QStringLiteral("-tr"), QStringLiteral("0.5"), QStringLiteral("0.5"),
                         QStringLiteral("-te"), QStringLiteral("-180"), QStringLiteral("-90"), QStringLiteral("180"),
                         QStringLiteral("90"),
                         tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), world }),
            QString());
    }

    // Field by field, the map from inspectLocalRaster is held against the JSON of gdalinfo for the
    // same file. For the overview count, a missing "overviews" entry reads as an empty array and
    // so counts as 0.
    void inspectionMatchesGdalinfo()
    {
        const QVariantMap raster = inspectLocalRaster(kL7, nullptr, false);
        QVERIFY2(
            raster.value(QStringLiteral("ok")).toBool(), qPrintable(raster.value(QStringLiteral("error")).toString()));
        const QJsonObject info
            = QJsonDocument::fromJson(runTool(QStringLiteral("gdalinfo"), { QStringLiteral("-json"), kL7 })).object();
        const QJsonArray size = info.value(QStringLiteral("size")).toArray();
        QCOMPARE(raster.value(QStringLiteral("width")).toInt(), size.at(0).toInt());
        QCOMPARE(raster.value(QStringLiteral("height")).toInt(), size.at(1).toInt());
        const QJsonArray bands = info.value(QStringLiteral("bands")).toArray();
        QCOMPARE(raster.value(QStringLiteral("bands")).toInt(), bands.size());
        const QJsonObject first = bands.at(0).toObject();
        QCOMPARE(raster.value(QStringLiteral("blockWidth")).toInt(),
            first.value(QStringLiteral("block")).toArray().at(0).toInt());
        QCOMPARE(raster.value(QStringLiteral("blockHeight")).toInt(),
            first.value(QStringLiteral("block")).toArray().at(1).toInt());
        QCOMPARE(raster.value(QStringLiteral("dataType")).toString(), first.value(QStringLiteral("type")).toString());
        QCOMPARE(raster.value(QStringLiteral("overviewCount")).toInt(),
            first.value(QStringLiteral("overviews")).toArray().size());
        const QJsonArray geotransform = info.value(QStringLiteral("geoTransform")).toArray();
        const QVariantList ours = raster.value(QStringLiteral("geotransform")).toList();
        QCOMPARE(ours.size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(ours.at(i).toDouble(), geotransform.at(i).toDouble());
        // One byte per sample: 349 x 352 x 6 = 737,088 bytes. The product is formed in 64 bits, to
        // match a field meant for images far beyond the range of int.
        QCOMPARE(raster.value(QStringLiteral("decodedImageBytes")).toLongLong(), qint64(349) * 352 * 6);
        QVERIFY(raster.value(QStringLiteral("crs")).toString().contains(QStringLiteral("31985")));
        QCOMPARE(raster.value(QStringLiteral("bandMetadata")).toList().size(), 6);
    }

    // The third argument of inspectLocalRaster decides whether a .vrt file is accepted. The TIFF
    // suffix may be in capitals, the VRT suffix may not, even with the switch on. Files refused by
    // path give one common error, while the damaged file passes those rules and fails only when
    // GDAL opens it.
    void pathRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("vrt");
        QTest::addColumn<QString>("error");
        QTest::newRow("TIF in capitals") << QStringLiteral("upper.TIF") << false << QString();
        QTest::newRow("vrt without the switch")
            << QStringLiteral("copy.vrt") << false << QStringLiteral("invalid_local_raster");
        QTest::newRow("vrt with the switch") << QStringLiteral("copy.vrt") << true << QString();
        QTest::newRow("VRT in capitals") << QStringLiteral("copy.VRT") << true
                                         << QStringLiteral("invalid_local_raster");
        QTest::newRow("relative") << QStringLiteral("relative") << false << QStringLiteral("invalid_local_raster");
        QTest::newRow("folder") << QStringLiteral("folder.tif") << false << QStringLiteral("invalid_local_raster");
        QTest::newRow("missing") << QStringLiteral("missing.tif") << false << QStringLiteral("invalid_local_raster");
        QTest::newRow("damaged") << QStringLiteral("damaged.tif") << false
                                 << QStringLiteral("raster_open_failed:无法打开影像或概览，请检查文件是否完整且可读");
    }
    void pathRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, vrt);
        const TempFolder folder;
        QString path = folder.filePath(name);
        // Each name selects how its file is made. The suffix test respects case, so only upper.TIF
        // is copied from the RGB image. What is left at the end is a VRT name, for which a valid
        // VRT is written, so a refusal there is due to the name or the switch and not to the
        // content. For missing.tif nothing is created.
        if (name == QLatin1String("relative"))
            path = QStringLiteral("rgb.tif");
        else if (name == QLatin1String("folder.tif"))
            QDir().mkpath(path);
        else if (name == QLatin1String("damaged.tif"))
            folder.writeFile(name, QByteArray(2048, 'x'));
        else if (name.endsWith(QLatin1String(".TIF")))
            QFile::copy(rgb, path);
        else if (name != QLatin1String("missing.tif"))
            QCOMPARE(tool(QStringLiteral("gdal_translate"),
                         { QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("VRT"), rgb, path }),
                QString());
        const QVariantMap raster = inspectLocalRaster(path, nullptr, vrt);
        QTEST(raster.value(QStringLiteral("error")).toString(), "error");
    }

    // A raster can be shown directly when it is small, or when its overviews reach down far enough
    // without too wide a gap. The rows sit close to the limits of both conditions.
    void overviewRule_data()
    {
        QTest::addColumn<QVariantMap>("raster");
        QTest::addColumn<bool>("usable");
        QTest::newRow("1024 x 700 without overviews") << description(1024, 700, {}) << true;
        QTest::newRow("4000 x 3000 without overviews") << description(4000, 3000, {}) << false;
        // The smaller level comes first in the list, so the rule cannot depend on levels being
        // sorted from large to small.
        QTest::newRow("4000 x 3000 with 2000 and 1000") << description(4000, 3000, { 1000, 2000 }) << true;
        // The step from 4000 to 900 is a factor of 4.4 and is refused, while the next row's step
        // from 4000 to 1000 is exactly 4 and passes. Both levels are below 1024, so the gap alone
        // tells them apart.
        QTest::newRow("4000 x 3000 with 900 alone") << description(4000, 3000, { 900 }) << false;
        QTest::newRow("4000 x 3000 with 1000 alone") << description(4000, 3000, { 1000 }) << true;
        // The steps are only a factor of 2, but the smallest level is still 2000 pixels wide.
        QTest::newRow("levels that stay above 1024") << description(8000, 6000, { 4000, 2000 }) << false;
    }
    void overviewRule()
    {
        QFETCH(QVariantMap, raster);
        QTEST(hasUsableOverviews(raster), "usable");
    }

    // Factors double until the longer side, divided by the last one, is at most 512, and factor 2
    // is present even for a small image. 1024 / 2 = 512 stops at once, 1026 / 2 = 513 needs factor
    // 4 as well, and 10000 / 16 = 625 needs 32. The narrow rows put the long side once in the
    // width and once in the height, so both have to be considered.
    void overviewLevels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("500 x 300") << 500 << 300 << QList<int> { 2 };
        QTest::newRow("1024") << 1024 << 10 << QList<int> { 2 };
        QTest::newRow("1026") << 10 << 1026 << QList<int> { 2, 4 };
        QTest::newRow("10000 x 8000") << 10000 << 8000 << QList<int> { 2, 4, 8, 16, 32 };
    }
    void overviewLevels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QTEST(rasterOverviewLevels(width, height), "levels");
    }

    // The rows cover the band count, the pixel type and the position on the map. The messages are
    // compared in full, including the text after the colon, so rewording one in the program means
    // changing it here too.
    void refusedRasters_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("six bands") << kL7
                                   << QStringLiteral("raster_display_mapping_required:当前支持 1–4 个 Byte 波段");
        QTest::newRow("16-bit") << kElevation
                                << QStringLiteral("raster_display_mapping_required:非 Byte 影像需先设置显示范围并转换");
        // Wider than 180 degrees: the map cannot place it as one piece.
        QTest::newRow("whole world") << world
                                     << QStringLiteral(
                                            "raster_projection_unavailable:无法转换到地图坐标系；可启用近似转换，"
                                            "或检查坐标系、转换参数和影像范围");
    }
    void refusedRasters()
    {
        QFETCH(QString, path);
        const TempFolder cache;
        QTEST(prepareError(path, cache.path()), "error");
        // A refusal must leave no pyramid, no unfinished folder and no lock file in the cache.
        QVERIFY(entries(cache.path(), QStringLiteral("raster-*")).isEmpty());
    }

    // At 349 x 352 the image needs no overviews, so its own canonical path becomes the display
    // path and nothing is written to the cache. Preparing without approximation is what ends the
    // source key in "-strict".
    void smallRgbIsDirect()
    {
        const TempFolder cache;
        const auto control = std::make_shared<SourceTaskControl>();
        const auto source = prepareRasterSource(rgb, cache.path(), control, false);
        const QVariantMap raster = source->raster;
        QCOMPARE(raster.value(QStringLiteral("storageMode")).toString(), QStringLiteral("direct"));
        QCOMPARE(raster.value(QStringLiteral("prepared")).toBool(), false);
        QCOMPARE(raster.value(QStringLiteral("cacheHit")).toBool(), false);
        QCOMPARE(raster.value(QStringLiteral("estimatedCacheBytes")).toLongLong(), 0);
        QCOMPARE(raster.value(QStringLiteral("displayPath")).toString(), QFileInfo(rgb).canonicalFilePath());
        QCOMPARE(raster.value(QStringLiteral("key")).toString(), rasterFingerprint(rgb));
        QCOMPARE(source->key, QStringLiteral("raster-v2-") + rasterFingerprint(rgb) + QStringLiteral("-strict"));
        QCOMPARE(source->name, QStringLiteral("rgb"));
        QCOMPARE(control->progress.load(), 100);
        // Recife, Brazil: the scene lies about 34.9°W, 8°S.
        QVERIFY2(source->extent.left() > -35.1 && source->extent.right() < -34.7,
            qPrintable(tessary::test::describeRect(source->extent)));
        // In this rectangle of longitudes and latitudes top() is the smaller value, the southern
        // edge, so the two conditions enclose the scene between 8.2 and 7.8 degrees south.
        QVERIFY2(source->extent.top() > -8.2 && source->extent.bottom() < -7.8,
            qPrintable(tessary::test::describeRect(source->extent)));
        QVERIFY(entries(cache.path(), QStringLiteral("raster-*")).isEmpty());
    }

    // One cache folder goes through its whole life here, and each step builds on the one before:
    // first build, comparison with gdaladdo, reuse, rebuild after losing the record, and at last a
    // changed overview file. Reordering the steps changes what they prove.
    void pyramidMatchesGdaladdoAndIsReused()
    {
        const TempFolder cache;
        const auto control = std::make_shared<SourceTaskControl>();
        const auto first = prepareRasterSource(large, cache.path(), control, true);
        const QVariantMap raster = first->raster;
        QCOMPARE(raster.value(QStringLiteral("storageMode")).toString(), QStringLiteral("external-pyramid"));
        QCOMPARE(raster.value(QStringLiteral("cacheHit")).toBool(), false);
        // The limit is 64 MiB. The decoded pixels come to 3490 x 3520 x 3 = 36,854,400 bytes, so
        // the estimate allows for clearly more than the image itself.
        QVERIFY(raster.value(QStringLiteral("estimatedCacheBytes")).toLongLong() > 67108864);
        const QString display = raster.value(QStringLiteral("displayPath")).toString();
        QCOMPARE(QFileInfo(display).fileName(), QStringLiteral("image.vrt"));
        QCOMPARE(QFileInfo(display).dir().dirName(), QStringLiteral("raster-pyramid-v2-") + rasterFingerprint(large));
        // 3520 / 4 = 880 is still above 512 and 3520 / 8 = 440 is not, so the factors end at 8.
        QCOMPARE(raster.value(QStringLiteral("displayOverviewCount")).toInt(), 3); // 2, 4, 8 of 3520
        // Builds take place in a folder with another name, and none may be left once the pyramid
        // is in place.
        QVERIFY(entries(cache.path(), QStringLiteral("raster-preparing-*")).isEmpty());

        // gdaladdo with the same levels and options on an identical VRT.
        const TempFolder oracle;
        const QString vrt = oracle.filePath(QStringLiteral("image.vrt"));
        QCOMPARE(tool(QStringLiteral("gdal_translate"),
                     { QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("VRT"), large, vrt }),
            QString());
        // The -ro option opens the VRT read-only, so the overviews go to a separate .ovr file.
        // Resampling, compression, block size and sparse storage have to stay equal to the
        // settings of the build, otherwise the comparison of levels loses its meaning.
        QCOMPARE(tool(QStringLiteral("gdaladdo"),
                     { QStringLiteral("-q"), QStringLiteral("-ro"), QStringLiteral("-r"), QStringLiteral("average"),
                         QStringLiteral("--config"), QStringLiteral("COMPRESS_OVERVIEW"), QStringLiteral("DEFLATE"),
                         QStringLiteral("--config"), QStringLiteral("BIGTIFF_OVERVIEW"), QStringLiteral("YES"),
                         QStringLiteral("--config"), QStringLiteral("GDAL_TIFF_OVR_BLOCKSIZE"), QStringLiteral("512"),
                         QStringLiteral("--config"), QStringLiteral("SPARSE_OK_OVERVIEW"), QStringLiteral("ON"), vrt,
                         QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8") }),
            QString());
        for (int level = 0; level < 3; ++level) {
            const QByteArray ours = overviewPixels(display, level);
            // overviewPixels returns an empty array on failure. Without this line two unreadable
            // files would count as matching.
            QVERIFY(!ours.isEmpty());
            QVERIFY2(ours == overviewPixels(vrt, level), qPrintable(QStringLiteral("level %1 differs").arg(level)));
        }

        const auto second = prepareRasterSource(large, cache.path(), control, true);
        QCOMPARE(second->raster.value(QStringLiteral("cacheHit")).toBool(), true);
        QCOMPARE(second->raster.value(QStringLiteral("displayPath")).toString(), display);

        // A folder that lost its completion record is set aside and rebuilt.
        QVERIFY(QFile::remove(QFileInfo(display).dir().filePath(QStringLiteral("complete.json"))));
        const auto rebuilt = prepareRasterSource(large, cache.path(), control, true);
        QCOMPARE(rebuilt->raster.value(QStringLiteral("cacheHit")).toBool(), false);
        // The incomplete folder is kept under a name with ".invalid-" in it, and the new pyramid
        // takes the original name.
        QCOMPARE(entries(cache.path(), QStringLiteral("raster-pyramid-v2-*.invalid-*")).size(), 1);
        QVERIFY(validateRasterCache(QFileInfo(display).path(), rasterFingerprint(large), nullptr));

        // Touching the overview file breaks the stamp.
        QFile overview(display + QStringLiteral(".ovr"));
        QVERIFY(overview.open(QIODevice::ReadWrite));
        // Only the modification time changes, and no byte of the file. The 30 seconds put the new
        // time clearly apart from the recorded one even where the file system stores coarse times.
        // setFileTime works only on an open file, hence the open before it.
        overview.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime);
        overview.close();
        QVERIFY(!validateRasterCache(QFileInfo(display).path(), rasterFingerprint(large), nullptr));
    }

    // The image is as small as the direct RGB one, so size is not what calls for the pyramid. Its
    // colour table is: the display file holds four bands of resolved colours instead of one band
    // of indices.
    void paletteGetsAnRgbaPyramid()
    {
        const TempFolder cache;
        const auto source = prepareRasterSource(palette, cache.path(), nullptr, true);
        QCOMPARE(source->raster.value(QStringLiteral("storageMode")).toString(), QStringLiteral("external-pyramid"));
        const QVariantMap display
            = inspectLocalRaster(source->raster.value(QStringLiteral("displayPath")).toString(), nullptr, true);
        QCOMPARE(display.value(QStringLiteral("bands")).toInt(), 4);
        // The expected estimate is worked out from the source's size and its single band, not from
        // the four bands of the display file.
        QCOMPARE(source->raster.value(QStringLiteral("estimatedCacheBytes")).toLongLong(),
            rasterCacheEstimate(349, 352, 1, true));
    }

    // Both jobs ask for the same missing pyramid at once. One has to build it while the other
    // waits and then reports a cache hit.
    void twoJobsBuildOnce()
    {
        const TempFolder cache;
        QFuture<bool> a = QtConcurrent::run([&] {
            return prepareRasterSource(large, cache.path(), nullptr, true)
                ->raster.value(QStringLiteral("cacheHit"))
                .toBool();
        });
        QFuture<bool> b = QtConcurrent::run([&] {
            return prepareRasterSource(large, cache.path(), nullptr, true)
                ->raster.value(QStringLiteral("cacheHit"))
                .toBool();
        });
        // A hit counts as 1 and a build as 0. A sum of 0 would mean two builds, a sum of 2 that
        // neither admits to building. Reading both results also keeps the cache folder alive until
        // the jobs end, which their captures by reference depend on.
        QCOMPARE(int(a.result()) + int(b.result()), 1);
        QCOMPARE(entries(cache.path(), QStringLiteral("raster-pyramid-v2-*")),
            QStringList { QStringLiteral("raster-pyramid-v2-") + rasterFingerprint(large) });
    }

    // The same across processes: two program instances opening one large
    // raster at once share the pyramid's lock, and only one builds.
    void twoProcessesBuildOnce()
    {
        const TempFolder cache;
        // QProcess cannot be copied, so the list holds shared pointers. Destroying one kills a
        // child that still runs, for example after a failed check.
        QList<std::shared_ptr<QProcess>> children;
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_shared<QProcess>();
            // Both children are started before either is waited for. Waiting inside this loop
            // would run them one after the other, and they would never compete for the lock.
            child->start(
                QCoreApplication::applicationFilePath(), { QLatin1String(kPrepareChildFlag), large, cache.path() });
            children.append(child);
        }
        QStringList answers;
        for (const auto &child : children) {
            // Three minutes each, as a child has to build the whole pyramid or wait for the other
            // to do so.
            QVERIFY(child->waitForFinished(180000));
            QCOMPARE(child->exitCode(), 0);
            answers << QString::fromUtf8(child->readAllStandardOutput()).trimmed();
        }
        // Either child may win the race, so the answers are sorted before the comparison.
        answers.sort();
        QCOMPARE(answers, (QStringList { QStringLiteral("built"), QStringLiteral("reused") }));
        QCOMPARE(entries(cache.path(), QStringLiteral("raster-pyramid-v2-*")),
            QStringList { QStringLiteral("raster-pyramid-v2-") + rasterFingerprint(large) });
    }

    // A job that finds the pyramid locked by another waits: it goes on once
    // the lock is free, a cancel ends the wait at once (a wait of a day: the
    // job ends only through the cancel), and a lock held past the longest
    // wait (shortened here from a minute) gives up as busy.
    void lockedPyramidIsWaitedFor_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("wait");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lock freed") << u"unlock"_qs << 60000 << QString();
        QTest::newRow("canceled while waiting") << u"cancel"_qs << 86400000 << u"canceled"_qs;
        QTest::newRow("held past the wait")
            << u"hold"_qs << 1500 << u"raster_cache_busy:概览缓存不可写或另一进程正在准备，请稍后重试"_qs;
    }
    void lockedPyramidIsWaitedFor()
    {
        QFETCH(QString, end);
        QFETCH(int, wait);
        QFETCH(QString, expected);
        // The wait is a setting shared by the whole program. The guard puts the old value back
        // even when a failed check leaves the function early, so other tests keep their normal
        // wait.
        const int previousWait = setRasterLockWait(wait);
        const auto restoreWait = qScopeGuard([previousWait] { setRasterLockWait(previousWait); });
        const TempFolder cache;
        // The name must be the one the preparation itself locks, the pyramid folder's name with
        // ".lock" added. With another name the job would build at once and not wait.
        const QString lockName = QStringLiteral("raster-pyramid-v2-") + rasterFingerprint(large) + u".lock"_qs;
        QLockFile other(cache.filePath(lockName));
        QVERIFY(other.tryLock(0));
        const auto control = std::make_shared<SourceTaskControl>();
        QElapsedTimer waited;
        // The clock starts before the job does, so the measured time cannot come out shorter than
        // the job's own wait.
        waited.start();
        QFuture<QString> job = prepareInBackground(large, cache.path(), control);
        // Only the unlock or the cancel can end the two long waits. The
        // shortened one may run out before a loaded machine gets here: that
        // row is judged by how and when it ended.
        if (end != u"hold"_qs) {
            // Phase 4 is what the job reports while it waits for the lock. The 300 ms after it
            // show that the job really stays there and was not just passing through.
            QVERIFY(QTest::qWaitFor([&] { return control->phase.load() == 4; }, 30000));
            QTest::qWait(300);
            QVERIFY(!job.isFinished());
        }
        if (end == u"cancel"_qs)
            control->canceled.store(true);
        else if (end == u"unlock"_qs)
            other.unlock();
        job.waitForFinished();
        QCOMPARE(job.result(), expected);
        if (end == u"unlock"_qs) {
            // After the unlock the job builds normally, and the list shows the finished pyramid
            // with no lock file left.
            QCOMPARE(entries(cache.path(), QStringLiteral("raster-pyramid-v2-*")),
                QStringList { QStringLiteral("raster-pyramid-v2-") + rasterFingerprint(large) });
            return;
        }
        if (end != u"cancel"_qs)
            QVERIFY2(waited.elapsed() >= wait, qPrintable(QString::number(waited.elapsed())));
        // Only the other holder's lock is there, still held by it: the job
        // gave up by itself.
        QCOMPARE(entries(cache.path(), QStringLiteral("raster-*")), QStringList { lockName });
        QVERIFY(other.isLocked());
    }

    // The cancel is timed to arrive once the build has begun. Afterwards the cache must hold
    // nothing with the raster prefix: no finished pyramid, no unfinished folder and no lock.
    void cancelDuringTheBuildLeavesNothing()
    {
        const TempFolder cache;
        const auto control = std::make_shared<SourceTaskControl>();
        QFuture<QString> job = prepareInBackground(large, cache.path(), control);
        // Yielding instead of sleeping notices phase 2 soon after it begins, which leaves most of
        // the build for the cancel to interrupt. The isFinished check ends the loop if the job
        // fails before reaching that phase.
        while (!job.isFinished() && control->phase.load() != 2)
            QThread::yieldCurrentThread();
        control->canceled.store(true);
        // result() blocks until the job has ended, so the folder is listed only after the job's
        // own tidying up.
        QCOMPARE(job.result(), QStringLiteral("canceled"));
        QCOMPARE(entries(cache.path(), QStringLiteral("raster-*")), QStringList());
    }

    // The fingerprint covers files beside the image as well, since a world file or a .aux.xml can
    // change how GDAL reads it without touching the image. It must also repeat itself while
    // nothing changes, because cache folders are found by it.
    void sidecarsChangeTheFingerprint()
    {
        const TempFolder folder;
        const QString copy = folder.filePath(QStringLiteral("scene.tif"));
        QVERIFY(QFile::copy(rgb, copy));
        const QString before = rasterFingerprint(copy);
        QCOMPARE(rasterFingerprint(copy), before);
        folder.writeFile(QStringLiteral("scene.tfw"), QByteArrayLiteral("1\n0\n0\n-1\n0\n0\n"));
        const QString withWorldFile = rasterFingerprint(copy);
        QVERIFY(withWorldFile != before);
        folder.writeFile(QStringLiteral("scene.tif.aux.xml"), QByteArrayLiteral("<PAMDataset/>"));
        // Compared with the value taken after the world file was added, so the second sidecar has
        // to make a difference of its own.
        QVERIFY(rasterFingerprint(copy) != withWorldFile);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, rasterFingerprint(folder.filePath(QStringLiteral("gone.tif"))));
    }

    // The build sets GDAL options on the calling thread and must put back what was there.
    // COMPRESS_OVERVIEW has a value beforehand and must return to it. SPARSE_OK_OVERVIEW has none
    // and must be unset again. The palette image is used because it gets a pyramid despite its
    // small size, which keeps the test quick.
    void optionsComeBackAfterABuild()
    {
        const TempFolder cache;
        CPLSetThreadLocalConfigOption("COMPRESS_OVERVIEW", "LZW");
        prepareRasterSource(palette, cache.path(), nullptr, true);
        QCOMPARE(QString::fromUtf8(CPLGetThreadLocalConfigOption("COMPRESS_OVERVIEW", "")), QStringLiteral("LZW"));
        QCOMPARE(QString::fromUtf8(CPLGetThreadLocalConfigOption("SPARSE_OK_OVERVIEW", "")), QString());
        // A null value removes the option, so later builds on this thread do not inherit LZW.
        CPLSetThreadLocalConfigOption("COMPRESS_OVERVIEW", nullptr);
    }
    // The rows cover a file shown directly, a single band spread over three channels, and a
    // pyramid viewed at a low and at a high zoom.
    void tilesMatchGdalwarp_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("z");
        QTest::newRow("direct, zoom 12") << QStringLiteral("rgb") << 12;
        QTest::newRow("grey band, zoom 13") << QStringLiteral("grey") << 13;
        QTest::newRow("pyramid, zoom 9") << QStringLiteral("large") << 9;
        QTest::newRow("pyramid, zoom 14") << QStringLiteral("large") << 14;
    }
    void tilesMatchGdalwarp()
    {
        QFETCH(QString, which);
        QFETCH(int, z);
        const TempFolder cache;
        QString path = which == QLatin1String("large") ? large : rgb;
        if (which == QLatin1String("grey")) {
            path = cache.filePath(QStringLiteral("grey.tif"));
            QCOMPARE(tool(QStringLiteral("gdal_translate"),
                         { QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("1"), kL7, path }),
                QString());
        }
        // Prepared without approximation, to agree with the strict coordinate options that
        // gdalwarpTile passes.
        const auto source = prepareRasterSource(path, cache.path(), nullptr, false);
        const SourceTileRequest request = tileOver(source, z);
        const SourceTileResult tile = renderRasterTile(request, std::make_shared<SourceTaskControl>());
        QVERIFY2(tile.error.isEmpty(), qPrintable(tile.error));
        QCOMPARE(tile.image.size(), QSize(272, 272));
        QCOMPARE(tile.image.format(), QImage::Format_ARGB32_Premultiplied);
        const QImage expected = gdalwarpTile(request, cache.filePath(QStringLiteral("oracle.tif")));
        QVERIFY(!expected.isNull());
        // Equality is exact, without tolerance. A change in the renderer's warp options needs the
        // same change in gdalwarpTile.
        QVERIFY(tile.image == expected);
        int opaque = 0;
        for (int y = 0; y < 272; ++y) {
            for (int x = 0; x < 272; ++x) {
                const QRgb pixel = tile.image.pixel(x, y);
                opaque += qAlpha(pixel) == 255;
                if (which == QLatin1String("grey") && qAlpha(pixel) == 255)
                    QVERIFY(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
            }
        }
        // Two fully transparent images would also be equal, so at least one opaque pixel is
        // required.
        QVERIFY(opaque > 0);
    }

    // The damage adds up from step to step, and the expected errors depend on that order. The
    // image is a copy, because its sidecar is added and the file deleted along the way.
    void tileFailures()
    {
        const TempFolder folder;
        const QString scene = folder.filePath(QStringLiteral("scene.tif"));
        QVERIFY(QFile::copy(large, scene));
        const TempFolder cache;
        const auto source = prepareRasterSource(scene, cache.path(), nullptr, false);
        SourceTileRequest request = tileOver(source, 10);
        // The zoom is set after tileOver has run at zoom 10. Passing 31 to tileOver would shift 1
        // beyond the positive range of int.
        request.z = 31;
        QCOMPARE(renderRasterTile(request, nullptr).error, QStringLiteral("invalid_raster_tile"));
        request = tileOver(source, 10);
        // A successful tile first shows that the errors further down come from the changes made
        // there.
        QVERIFY(renderRasterTile(request, nullptr).error.isEmpty());
        auto stopped = std::make_shared<SourceTaskControl>();
        stopped->canceled.store(true);
        QCOMPARE(renderRasterTile(request, stopped).error, QStringLiteral("canceled"));

        // The pyramid gone: the display file cannot be opened.
        const QString pyramid = QFileInfo(source->raster.value(QStringLiteral("displayPath")).toString()).path();
        QVERIFY(QDir(pyramid).removeRecursively());
        const SourceTileResult offline = renderRasterTile(request, nullptr);
        QCOMPARE(offline.error, QStringLiteral("raster_offline:原影像或缓存不可用，请重新加载"));
        QVERIFY(offline.image.isNull());

        // A sidecar written after the preparation.
        folder.writeFile(QStringLiteral("scene.tif.aux.xml"), QByteArrayLiteral("<PAMDataset/>"));
        // The pyramid is still missing at this point, yet the answer is "changed" and not
        // "offline". The source is therefore checked before the display file is opened.
        QCOMPARE(renderRasterTile(request, nullptr).error, QStringLiteral("raster_changed:影像已变化，请重新加载"));
        QFile::remove(scene);
        // With the image deleted its absence is reported first, although the new sidecar is still
        // there. The text differs from the one for a lost pyramid, even though both begin with
        // raster_offline.
        QCOMPARE(renderRasterTile(request, nullptr).error, QStringLiteral("raster_offline:影像文件不存在，请重新加载"));
    }

    // A raster of classes is resampled by nearest neighbour, in its pyramid
    // and in its tiles: every opaque pixel of a tile at any zoom is a colour
    // the raster's own pixels have, from the overview level (zoom 4) to
    // pixels twenty times magnified (zoom 10). lc.tif holds classes both by
    // its colour table and by its thematic band; the same classes as grey
    // codes in a band marked thematic count as well.
    void classRastersKeepTheirColours_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("colour table") << QStringLiteral("palette");
        QTest::newRow("thematic grey codes") << QStringLiteral("thematic");
    }
    void classRastersKeepTheirColours()
    {
        QFETCH(QString, which);
        QVERIFY2(QFileInfo::exists(kLandCover), "r-cran-stars is not installed");
        // The helpers open and create files through GDAL before this test's first preparation, and
        // GDAL can open nothing until its drivers are registered.
        ensureRasterGdal();
        const TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("lc.tif"));
        if (which == QLatin1String("palette")) {
            QVERIFY(QFile::copy(kLandCover, path));
            // GDAL takes further band information from a .aux.xml beside the image, so it has to
            // be copied along with it.
            QVERIFY(QFile::copy(kLandCover + QStringLiteral(".aux.xml"), path + QStringLiteral(".aux.xml")));
        } else {
            QVERIFY(writeThematicGrey(path));
        }
        const QSet<QRgb> allowed = rasterColours(path);
        // With only a few allowed colours, or none after a failed read, the checks below would say
        // little.
        QVERIFY(allowed.size() >= 10);
        const TempFolder cache;
        const auto source = prepareRasterSource(path, cache.path(), nullptr, false);
        QVERIFY(rasterHoldsClasses(source->raster));
        QSet<QRgb> seen;
        // All four zooms use one source, so the same preparation must serve both strong reduction
        // and strong magnification.
        for (int z : { 4, 6, 8, 10 }) {
            const SourceTileResult tile = renderRasterTile(tileOver(source, z), nullptr);
            QVERIFY2(tile.error.isEmpty(), qPrintable(tile.error));
            const QSet<QRgb> colours = opaqueColours(tile.image);
            QVERIFY2(!colours.isEmpty(), qPrintable(QStringLiteral("zoom %1 drew nothing").arg(z)));
            for (const QRgb colour : colours)
                QVERIFY2(allowed.contains(colour),
                    qPrintable(QStringLiteral("zoom %1 drew %2, no class's colour (%3 colours drawn)")
                                   .arg(z)
                                   .arg(QColor(colour).name())
                                   .arg(colours.size())));
            // Colours are gathered over the zooms and at least five must turn up. A renderer that
            // painted everything in one valid class colour would pass the check in the loop but
            // not this one.
            seen += colours;
        }
        QVERIFY(seen.size() >= 5);

        // Only the colour table row looks for a completion record, since a raster with a colour
        // table gets a pyramid whatever its size.
        if (which == QLatin1String("palette")) {
            // Its pyramid took the nearest pixel, and says so.
            const QString display = source->raster.value(QStringLiteral("displayPath")).toString();
            const QString record = QFileInfo(display).dir().filePath(QStringLiteral("complete.json"));
            QFile file(record);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            QCOMPARE(stored.value(QStringLiteral("resampling")).toString(), QStringLiteral("NEAREST"));
            // The last argument asks for a pyramid built by nearest neighbour. The same call is
            // made again after the record is altered, so the only difference between the two
            // outcomes is the "resampling" entry.
            QVERIFY(validateRasterCache(QFileInfo(display).path(), rasterFingerprint(path), nullptr, true));
            // A pyramid from before, which averaged the classes, is built
            // again rather than used.
            stored.remove(QStringLiteral("resampling"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(stored).toJson());
            file.close();
            QVERIFY(!validateRasterCache(QFileInfo(display).path(), rasterFingerprint(path), nullptr, true));
            const auto again = prepareRasterSource(path, cache.path(), nullptr, false);
            QCOMPARE(again->raster.value(QStringLiteral("cacheHit")).toBool(), false);
            // The rebuilt pyramid takes the same folder as the old one, so the path read before
            // the rebuild is still the right one to validate.
            QVERIFY(validateRasterCache(QFileInfo(display).path(), rasterFingerprint(path), nullptr, true));
        }
    }

    // A raster of measurements stays smooth: magnified, its tile holds far
    // more colours than its pixels do, blended between neighbours.
    void continuousRastersStaySmooth()
    {
        const TempFolder cache;
        const auto source = prepareRasterSource(rgb, cache.path(), nullptr, false);
        QVERIFY(!rasterHoldsClasses(source->raster));
        // Nearest neighbour could give no more colours than there are source pixels in the tile,
        // about 11 x 11 = 121. More than 2000 can only come from blending.
        const SourceTileResult tile = renderRasterTile(tileOver(source, 17), nullptr);
        QVERIFY2(tile.error.isEmpty(), qPrintable(tile.error));
        const QSet<QRgb> colours = opaqueColours(tile.image);
        // About 11 x 11 pixels of the scene lie in this tile.
        QVERIFY2(colours.size() > 2000, qPrintable(QString::number(colours.size())));
    }

    // A file of a raster layer replaced by a pipe, a device or a link to a
    // pipe after the layer was added: every tile refuses it as the
    // preparation does, and no tile thread waits on the pipe.
    void tilesRefuseNonRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("replaced");
        for (const QString &kind : tessary::test::nonRegularFileKinds()) {
            // Each kind of special file is tried in three places: as the image shown directly, as
            // the image behind a pyramid, and as an auxiliary file. In the second case tiles are
            // drawn from the pyramid, yet the source must still be refused.
            QTest::addRow("image, %s", qPrintable(kind))
                << kind << QStringLiteral("rgb") << QStringLiteral("scene.tif");
            QTest::addRow("image under a pyramid, %s", qPrintable(kind))
                << kind << QStringLiteral("large") << QStringLiteral("scene.tif");
            // Not among the files whose change the fingerprint sees, but GDAL
            // opens it when it is there.
            QTest::addRow("auxiliary file, %s", qPrintable(kind))
                << kind << QStringLiteral("rgb") << QStringLiteral("scene.aux");
        }
    }
    void tilesRefuseNonRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, which);
        QFETCH(QString, replaced);
        const TempFolder folder;
        const QString scene = folder.filePath(QStringLiteral("scene.tif"));
        const bool pyramid = which == QLatin1String("large");
        QVERIFY(QFile::copy(pyramid ? large : rgb, scene));
        const TempFolder cache;
        const auto source = prepareRasterSource(scene, cache.path(), nullptr, false);
        const SourceTileRequest request = tileOver(source, pyramid ? 10 : 12);
        // The source has to work before the replacement, so that the later refusal is due to the
        // special file alone.
        QVERIFY(renderRasterTile(request, nullptr).error.isEmpty());

        const QString path = folder.filePath(replaced);
        // For scene.aux there is nothing to remove yet, so the result is ignored. For the image
        // the path must be free before something else can be created there.
        QFile::remove(path);
        QVERIFY2(tessary::test::makeNonRegularFile(path, kind), qPrintable(kind));
        // For a link, the pipe itself lies beside it under the name with ".pipe" added, and the
        // helper needs the pipe's own path.
        const QString pipe = kind == QLatin1String("link to fifo") ? path + QStringLiteral(".pipe") : path;
        SourceTileResult tile;
        // Opening a pipe for reading blocks until someone opens it for writing. Merely looking for
        // an error would hang the whole test run if the renderer opened the pipe, so the call runs
        // under a helper that reports such a wait as a failure.
        QVERIFY2(tessary::test::endsWithoutPipeWriter([&] { tile = renderRasterTile(request, nullptr); }, pipe),
            "the tile waited on the pipe");
        // The file's kind has to be checked ahead of its fingerprint: a replaced image would
        // otherwise be reported as changed.
        QCOMPARE(tile.error,
            QStringLiteral("not_regular_file:影像文件或其概览、辅助文件是命名管道、设备等特殊文件，无法读取"));
        QVERIFY(tile.image.isNull());
    }
};

// Run as a child by twoProcessesBuildOnce: prepares one raster and prints
// whether it built the pyramid or found it built.
int prepareChild(const QString &path, const QString &cacheRoot)
{
    try {
        const auto source = prepareRasterSource(path, cacheRoot, nullptr, true);
        // The parent compares these two words literally, so they form the protocol between the
        // processes. On failure the message goes to the same output, but the exit code of 1 is
        // what the parent notices first.
        std::printf("%s\n", source->raster.value(QStringLiteral("cacheHit")).toBool() ? "reused" : "built");
        return 0;
    } catch (const std::exception &error) {
        std::printf("failed %s\n", error.what());
        return 1;
    }
}

int main(int argc, char **argv)
{
    // This check comes before qExec, which would reject the unknown flag as a wrong test option.
    // The count of 4 is the program name, the flag, the image path and the cache folder.
    if (argc == 4 && qstrcmp(argv[1], kPrepareChildFlag) == 0) {
        // Preparing a raster draws nothing, so the child uses the application class without GUI
        // support and needs no display.
        QCoreApplication app(argc, argv);
        return prepareChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    TestRasterPreparation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rasterpreparation.moc"
