/*
 * Opens local TIFF and VRT rasters with GDAL and turns their metadata into a plain map, a
 * fingerprint or a longitude/latitude extent. inspectLocalRaster checks the path, opens the file
 * through openLocalRaster, walks the bands and overview levels, and closes the dataset again
 * before the caller gets the map. rasterHoldsClasses and hasUsableOverviews then work on such a
 * map without touching the file. Errors travel as runtime errors whose text starts with a code,
 * and inspectLocalRaster turns them into an "error" entry. GDAL must be set up before use, so
 * openLocalRaster calls ensureRasterGdal first.
 */
#include "spatial/raster/rasterdescription.h"

#include "common/datasetfiles.h"
#include "common/regularfileopen.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QVariantList>
#include <algorithm>
#include <cmath>
#include <cpl_error.h>
#include <limits>
#include <mutex>
#include <ogr_srs_api.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr int kBandLimit = 256;
// Caps the listed levels, while "overviewCount" still reports the full number. Together with
// kBandLimit it bounds the overview walk to 32 x 256 = 8192 look-ups.
constexpr int kListedOverviews = 32;
// Longest side, in pixels, at which an image or overview level counts as small enough to need no
// further reduction.
constexpr int kDirectDisplaySide = 1024;
// The latitude at which the square Web Mercator map ends; places beyond it cannot be drawn there.
constexpr double kLatitudeLimit = 85.05112878;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

// The product of factors that are each at least 1 and whose product fits a
// signed 64-bit integer; anything else is no raster the system can show.
qint64 safeProduct(std::initializer_list<qint64> factors)
{
    qint64 product = 1;
    for (qint64 factor : factors) {
        // Dividing before multiplying keeps the test itself from overflowing: with a product of
        // 2^62 and a factor of 2, max / 2 is 2^62 - 1, so the factor is refused. Testing for
        // factors below 1 first also rules out a division by zero.
        if (factor < 1 || product > std::numeric_limits<qint64>::max() / factor)
            fail("raster_dimensions_invalid:影像尺寸或块大小超出安全范围");
        product *= factor;
    }
    return product;
}

bool acceptedSuffix(const QString &path, bool allowVrt)
{
    // Without a dot the suffix is empty and refused. A dot in a folder name does no harm:
    // "/a.tif/image" gives "tif/image", which matches nothing.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1);
    const QString lower = suffix.toLower();
    return lower == QLatin1String("tif") || lower == QLatin1String("tiff")
        || (allowVrt && suffix == QLatin1String("vrt"));
}

void checkRasterPath(const QString &path, bool allowVrt)
{
    const QFileInfo info(path);
    // A relative path would depend on the process's working directory, so it is refused. The files
    // beside the image are looked at only after the path itself has passed.
    if (path.isEmpty() || info.isRelative() || !info.isFile() || !acceptedSuffix(path, allowVrt))
        fail("invalid_local_raster");
    checkRegularRasterFiles(path);
}

struct SrsReleaser
{
    void operator()(OGRSpatialReferenceH srs) const { OSRRelease(srs); }
};
using SrsHolder = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsReleaser>;

// Projects points along the image's four edges and takes their extent. Corners alone would not do,
// because a straight edge can bow outwards once it is converted to degrees. `bounds` is written
// only on success, so the caller can simply try again with other settings.
bool boundsAttempt(GDALDatasetH dataset, const double *transform, bool ballpark, QRectF &bounds)
{
    SrsHolder source(OSRNewSpatialReference(nullptr));
    SrsHolder target(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(source.get(), GDALGetProjectionRef(dataset)) != OGRERR_NONE
        || OSRSetFromUserInput(target.get(), "EPSG:4326") != OGRERR_NONE)
        return false;
    // Without this order EPSG:4326 delivers latitude first, and X and Y below would be swapped. It
    // has to be set before the transformation is created from the two systems.
    OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(target.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationOptionsH options = OCTNewCoordinateTransformationOptions();
    OCTCoordinateTransformationOptionsSetBallparkAllowed(options, ballpark ? TRUE : FALSE);
    // GDAL 3.6 has no "only the best operation" switch; refusing ballpark
    // operations is what keeps the strict attempt strict.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRCoordinateTransformationH transformation = OCTNewCoordinateTransformationEx(source.get(), target.get(), options);
    CPLPopErrorHandler();
    // Freed before the null test, so that the failing path releases the options too.
    OCTDestroyCoordinateTransformationOptions(options);
    if (!transformation)
        return false;
    const auto release = qScopeGuard([transformation] { OCTDestroyCoordinateTransformation(transformation); });

    const double width = GDALGetRasterXSize(dataset);
    const double height = GDALGetRasterYSize(dataset);
    // The extent starts inside out, so the first accepted sample sets all four sides.
    double west = std::numeric_limits<double>::infinity();
    double east = -west;
    double south = west;
    double north = -west;
    // Takes pixel coordinates measured from the image's outer corner, not from pixel centres. With
    // the transform {500000, 10, 0, 4600000, 0, -10}, x = 100 and y = 50 give X = 501000 and Y =
    // 4599500 before the conversion to degrees.
    const auto sample = [&](double x, double y) {
        double X = transform[0] + transform[1] * x + transform[2] * y;
        double Y = transform[3] + transform[4] * x + transform[5] * y;
        int ok = 0;
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const int done = OCTTransformEx(transformation, 1, &X, &Y, nullptr, &ok);
        CPLPopErrorHandler();
        // One bad sample fails the whole attempt; clamping it instead would report an extent the
        // image does not have.
        if (!done || !ok || !std::isfinite(X) || !std::isfinite(Y) || X < -180 || X > 180
            || std::abs(Y) > kLatitudeLimit)
            return false;
        west = std::min(west, X);
        east = std::max(east, X);
        south = std::min(south, Y);
        north = std::max(north, Y);
        return true;
    };
    // Two edges of 33 points here and two more below make the 132 samples, with the corners taken
    // twice. For a width of 6400 the points lie 200 pixels apart, and k = 32 lands exactly on the
    // far edge.
    for (const double y : { 0.0, height }) {
        for (int k = 0; k <= 32; ++k) {
            if (!sample(k / 32.0 * width, y))
                return false;
        }
    }
    for (const double x : { 0.0, width }) {
        for (int k = 0; k <= 32; ++k) {
            if (!sample(x, k / 32.0 * height))
                return false;
        }
    }
    // An image across the 180° meridian yields samples near both -179 and 179. Their span of 358
    // would wrap around the wrong side of the globe, so wide spans are refused.
    if (!(east > west) || !(north > south) || east - west > 180)
        return false;
    // QRectF counts downwards, so passing the south as the top keeps the height positive.
    bounds = QRectF(QPointF(west, south), QPointF(east, north));
    return true;
}

} // namespace

void ensureRasterGdal()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to finish, so none goes on with a
    // half-done set-up. If the set-up throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        // The common set-up registers the drivers and confines PROJ to the
        // program's own database without network access.
        ensureGdal();
        GDALSetCacheMax64(134217728LL);
    });
}

// Shared by the check before the open, the check after it and inspectLocalRaster, so the same
// condition gives the same code. The part before the colon is the code, the rest is the message.
constexpr char kNotRegularRaster[] = "not_regular_file:影像文件或其概览、辅助文件是命名管道、设备等特殊文件，无法读取";

void checkRegularRasterFiles(const QString &path)
{
    // GDAL opens the overviews, masks and auxiliary files beside the image
    // as well; a named pipe among them would stop the open for good.
    if (!datasetFilesAreRegular(path))
        fail(kNotRegularRaster);
}

GDALDatasetH openLocalRaster(const QString &path, bool allowVrt)
{
    ensureRasterGdal();
    checkRasterPath(path, allowVrt);
    // Naming the drivers keeps GDAL from trying its other formats on a file that merely carries a
    // TIFF suffix.
    const char *const tiffOnly[] = { "GTiff", nullptr };
    const char *const tiffOrVrt[] = { "GTiff", "VRT", nullptr };
    const char *const options[] = { "NUM_THREADS=1", nullptr };
    // The count belongs to this thread, so it must be read before the open and compared after it
    // on the same thread.
    const quint64 irregularOpens = irregularOpensOnThisThread();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
        allowVrt ? tiffOrVrt : tiffOnly, options, nullptr);
    CPLPopErrorHandler();
    // The image or a file beside it (overviews, .aux.xml) was refused as a
    // named pipe put in its place after the check.
    if (irregularOpensOnThisThread() != irregularOpens) {
        // The image may have opened although a file beside it was refused. No owner holds the
        // handle yet, so it must be closed before fail throws.
        if (dataset)
            GDALClose(dataset);
        fail(kNotRegularRaster);
    }
    if (!dataset)
        fail("raster_open_failed:无法打开影像或概览，请检查文件是否完整且可读");
    return dataset;
}

QVariantMap inspectLocalRaster(const QString &path, const std::shared_ptr<SourceTaskControl> &control, bool allowVrt)
{
    QElapsedTimer timer;
    timer.start();
    try {
        if (canceled(control))
            fail("canceled");
        checkRasterPath(path, allowVrt);
        // Declared before the dataset and therefore destroyed after it, so it is still in place
        // while the dataset closes.
        const CancelableOpen cancelable(path, control);
        const RasterDataset dataset(openLocalRaster(path, allowVrt));
        GDALDatasetH handle = dataset.get();
        const int width = GDALGetRasterXSize(handle);
        const int height = GDALGetRasterYSize(handle);
        const int bands = GDALGetRasterCount(handle);
        // A VRT may hold no band at all, and everything below needs band 1.
        if (bands < 1 || bands > kBandLimit)
            fail("raster_band_limit");
        GDALRasterBandH first = GDALGetRasterBand(handle, 1);
        int blockWidth = 0;
        int blockHeight = 0;
        GDALGetBlockSize(first, &blockWidth, &blockHeight);

        QVariantList bandMetadata;
        qint64 pixelBytes = 0;
        qint64 largestBlock = 0;
        for (int b = 1; b <= bands; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(handle, b);
            const GDALDataType type = GDALGetRasterDataType(band);
            int bw = 0;
            int bh = 0;
            GDALGetBlockSize(band, &bw, &bh);
            // Counts a block as if all bands shared this band's type: 256 x 256 UInt16 blocks in 4
            // bands give 256 * 256 * 2 * 4 = 524288 bytes. A type of size 0 is refused by
            // safeProduct.
            largestBlock = std::max(largestBlock, safeProduct({ bw, bh, GDALGetDataTypeSizeBytes(type), bands }));
            // Without a LAYER_TYPE item GDAL answers null, which becomes an empty string here, and
            // rasterHoldsClasses reads that as not thematic.
            bandMetadata.append(QVariantMap { { QStringLiteral("type"), QString::fromUtf8(GDALGetDataTypeName(type)) },
                { QStringLiteral("color"),
                    QString::fromUtf8(GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(band))) },
                { QStringLiteral("layerType"), QString::fromUtf8(GDALGetMetadataItem(band, "LAYER_TYPE", nullptr)) } });
            pixelBytes += GDALGetDataTypeSizeBytes(type);
        }

        const int overviewCount = GDALGetOverviewCount(first);
        QVariantList overviews;
        // The first band's levels set the pattern that the other bands are held to.
        for (int j = 0; j < std::min(overviewCount, kListedOverviews); ++j) {
            GDALRasterBandH level = GDALGetOverview(first, j);
            if (!level)
                fail("raster_overview_invalid:各波段概览不一致");
            int bw = 0;
            int bh = 0;
            GDALGetBlockSize(level, &bw, &bh);
            // `pixelBytes` is complete by now and sums one pixel over all bands, so a 512 x 512
            // block of three byte bands counts 786432 bytes.
            const qint64 levelBlock = safeProduct({ bw, bh, pixelBytes });
            largestBlock = std::max(largestBlock, levelBlock);
            const int levelWidth = GDALGetRasterBandXSize(level);
            const int levelHeight = GDALGetRasterBandYSize(level);
            overviews.append(QVariantMap { { QStringLiteral("width"), levelWidth },
                { QStringLiteral("height"), levelHeight }, { QStringLiteral("blockWidth"), bw },
                { QStringLiteral("blockHeight"), bh }, { QStringLiteral("decodedBlockBytes"), levelBlock } });
            // A level is usable for the whole image only if every band has it at the same size.
            // Block sizes may differ and merely raise the maximum.
            for (int b = 2; b <= bands; ++b) {
                GDALRasterBandH other = GDALGetOverview(GDALGetRasterBand(handle, b), j);
                if (!other || GDALGetRasterBandXSize(other) != levelWidth
                    || GDALGetRasterBandYSize(other) != levelHeight)
                    fail("raster_overview_invalid:各波段概览不一致");
                int ow = 0;
                int oh = 0;
                GDALGetBlockSize(other, &ow, &oh);
                largestBlock = std::max(largestBlock, safeProduct({ ow, oh, pixelBytes }));
            }
        }

        QVariantList geotransform;
        double coefficients[6];
        // A raster without a geotransform is still described, with an empty list;
        // rasterLonLatBounds is where it gets refused.
        if (GDALGetGeoTransform(handle, coefficients) == CE_None) {
            for (double c : coefficients)
                geotransform.append(c);
        }
        if (canceled(control))
            fail("canceled");
        // GDAL may open overviews only when they are first asked for, which is during the walk
        // above and after openLocalRaster has made its own comparison.
        if (cancelable.metIrregularFile())
            fail(kNotRegularRaster);

        const QFileInfo info(path);
        // safeProduct can still throw while this map is put together, so it has to stay inside the
        // try block. "decodedImageBytes" for 20000 x 10000 pixels of three bytes is 600000000, too
        // close to the int range to be computed in int.
        return { { QStringLiteral("ok"), true }, { QStringLiteral("path"), info.canonicalFilePath() },
            { QStringLiteral("bytes"), info.size() },
            { QStringLiteral("modifiedUtc"), info.lastModified().toUTC().toString(Qt::ISODateWithMs) },
            { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
            { QStringLiteral("bands"), bands },
            { QStringLiteral("dataType"), QString::fromUtf8(GDALGetDataTypeName(GDALGetRasterDataType(first))) },
            { QStringLiteral("blockWidth"), blockWidth }, { QStringLiteral("blockHeight"), blockHeight },
            { QStringLiteral("bandMetadata"), bandMetadata },
            { QStringLiteral("decodedBlockBytes"), safeProduct({ blockWidth, blockHeight, pixelBytes }) },
            { QStringLiteral("maxDecodedBlockBytes"), largestBlock },
            { QStringLiteral("decodedImageBytes"), safeProduct({ width, height, pixelBytes }) },
            { QStringLiteral("overviewCount"), overviewCount }, { QStringLiteral("overviews"), overviews },
            { QStringLiteral("crs"), QString::fromUtf8(GDALGetProjectionRef(handle)) },
            { QStringLiteral("geotransform"), geotransform }, { QStringLiteral("milliseconds"), timer.elapsed() } };
    } catch (const std::exception &error) {
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QString::fromUtf8(error.what()) },
            { QStringLiteral("milliseconds"), timer.elapsed() } };
    }
}

bool rasterHoldsClasses(const QVariantMap &description)
{
    // A missing or empty band list falls through to an empty map, so a failed description answers
    // false.
    const QVariantMap first = description.value(QStringLiteral("bandMetadata")).toList().value(0).toMap();
    return first.value(QStringLiteral("color")).toString() == QLatin1String("Palette")
        || first.value(QStringLiteral("layerType")).toString().compare(QLatin1String("thematic"), Qt::CaseInsensitive)
        == 0;
}

bool hasUsableOverviews(const QVariantMap &description)
{
    // Expects a successful description: missing sizes read as 0 and would pass as a small image.
    const int full = std::max(
        description.value(QStringLiteral("width")).toInt(), description.value(QStringLiteral("height")).toInt());
    if (full <= kDirectDisplaySide)
        return true;
    QList<int> sizes;
    for (const QVariant &entry : description.value(QStringLiteral("overviews")).toList()) {
        const QVariantMap level = entry.toMap();
        sizes.append(
            std::max(level.value(QStringLiteral("width")).toInt(), level.value(QStringLiteral("height")).toInt()));
    }
    // Sorted from large to small, because the comparison with the previous level needs that order
    // and the file need not list its levels so.
    std::sort(sizes.begin(), sizes.end(), std::greater<int>());
    qint64 previous = full;
    for (int size : std::as_const(sizes)) {
        // From 10000 pixels, levels of 2500 and 625 pass, since 2500 * 4 = 10000 and 625 * 4 =
        // 2500. A first level of 2000 gives 8000 and fails. The 64-bit product cannot overflow.
        if (size <= 0 || qint64(size) * 4 < previous)
            return false;
        if (size <= kDirectDisplaySide)
            return true;
        previous = size;
    }
    // The levels ran out above 1024 pixels, as with 5000 and 2500 alone for an image of 10000.
    return false;
}

QString rasterFingerprint(const QString &path)
{
    const QFileInfo raster(path);
    if (!raster.isFile())
        fail("raster_offline:影像文件不存在，请重新加载");
    // Drops just the last suffix: "a.b.tif" looks for "a.b.tfw", whereas ".ovr", ".aux.xml" and
    // ".msk" are appended to the full name.
    const QString base = raster.absoluteDir().filePath(raster.completeBaseName());
    // Changing this prefix or the line format changes every fingerprint, and validateRasterCache
    // then rejects the folders recorded under the old ones.
    QString text = QStringLiteral("Tessary raster v1|");
    for (const QString &file :
        { path, path + QStringLiteral(".ovr"), path + QStringLiteral(".aux.xml"), path + QStringLiteral(".msk"),
            base + QStringLiteral(".tfw"), base + QStringLiteral(".tifw"), base + QStringLiteral(".wld") }) {
        const QFileInfo info(file);
        // A missing sidecar contributes a fixed line, so that creating it
        // changes the fingerprint.
        const bool present = info.exists();
        // Size and modification time stand for the contents, which are not read.
        text += QStringLiteral("%1|%2|%3\n")
                    .arg(present ? info.canonicalFilePath() : QString())
                    .arg(present ? info.size() : 0)
                    .arg(present ? info.lastModified().toMSecsSinceEpoch() : 0);
    }
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QRectF rasterLonLatBounds(GDALDatasetH dataset, bool allowApproximate, bool &approximate)
{
    approximate = false;
    double transform[6];
    double inverse[6];
    // The inverse itself is not needed; computing it shows whether the transform is degenerate,
    // for example with a pixel size of zero.
    if (GDALGetGeoTransform(dataset, transform) != CE_None || !GDALInvGeoTransform(transform, inverse))
        fail("raster_georeference_required:缺少有效地理定位");
    for (double c : transform) {
        if (!std::isfinite(c))
            fail("raster_georeference_required:地理定位包含非有限值");
    }
    QRectF bounds;
    if (boundsAttempt(dataset, transform, false, bounds))
        return bounds;
    // The flag is raised only once the ballpark attempt has succeeded, so the caller can rely on
    // it to describe the extent returned.
    if (allowApproximate && boundsAttempt(dataset, transform, true, bounds)) {
        approximate = true;
        return bounds;
    }
    fail("raster_projection_unavailable:无法转换到地图坐标系；可启用近似转换，或检查坐标系、转换参数和影像范围");
}

} // namespace tessary::spatial
