/*
 * Draws one map tile from a prepared raster source. Each request checks that the files are regular
 * and unchanged, opens the display file anew, warps the tile's area into an in-memory dataset and
 * copies its bands into an image. No dataset is shared between calls, and GDAL's messages are
 * silenced around the open, the warp and the read. Cancellation is tested between these steps and
 * takes precedence over a failed warp.
 */
#include "spatial/raster/rastertile.h"

#include "maps/crs/crscatalogue.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/raster/rasterdescription.h"
#include "spatial/raster/rasteroverviewcache.h"

#include <QElapsedTimer>
#include <cpl_error.h>
#include <gdal_utils.h>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

// 256 pixels of tile plus a margin of 8 on both sides.
constexpr int kTilePixels = 272;
constexpr double kProjectedWorldWidth = 40075016.68557849;

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

QString number(double value)
{
    // 17 significant digits carry a double through text without loss, so neighbouring tiles get
    // exactly matching edges.
    return QString::number(value, 'g', 17);
}

// The warped tile of `dataset`, or an empty text with a failure in `error`.
RasterDataset warpTile(GDALDatasetH dataset, const SourceTileRequest &request, bool approximate,
    const std::shared_ptr<SourceTaskControl> &control)
{
    // Blending two classes' colours would draw a colour no class has.
    const QString resampling
        = rasterHoldsClasses(request.source->raster) ? QStringLiteral("near") : QStringLiteral("bilinear");
    const bool geographic = crsDefinition(request.crs).value(QStringLiteral("geographic")).toBool();
    const double scale = geographic ? 360.0 : kProjectedWorldWidth;
    // World x grows to the right and world y downwards from this origin. Systems other than these
    // two keep 0, 0 as their origin.
    double originX = 0;
    double originY = 0;
    if (request.crs == QLatin1String("EPSG:4326")) {
        originX = -180;
        originY = 90;
    } else if (request.crs == QLatin1String("EPSG:3857")) {
        originX = -scale / 2;
        originY = scale / 2;
    }
    const QRectF world = request.worldRect();
    // Eight pixels in world units. In EPSG:4326 at z 1, x 0, y 0 the tile is 0.5 wide and the
    // margin 0.015625, or 5.625 degrees, so the warp covers -185.625 to 5.625 in x and -95.625 to
    // 95.625 in y.
    const double margin = world.width() * 8 / 256;
    const QRectF widened = world.adjusted(-margin, -margin, margin, margin);

    // After -te GDAL expects left, bottom, right, top, hence the world rectangle's bottom comes
    // before its top. The added alpha band keeps pixels outside the raster transparent. Unless
    // approximation is allowed, the two transformer options make the warp fail instead of falling
    // back on a less accurate transformation.
    const QStringList arguments = { QStringLiteral("-of"), QStringLiteral("MEM"), QStringLiteral("-t_srs"), request.crs,
        QStringLiteral("-te"), number(widened.left() * scale + originX), number(originY - widened.bottom() * scale),
        number(widened.right() * scale + originX), number(originY - widened.top() * scale), QStringLiteral("-ts"),
        QString::number(kTilePixels), QString::number(kTilePixels), QStringLiteral("-r"), resampling,
        QStringLiteral("-dstalpha"), QStringLiteral("-wm"), QStringLiteral("16"), QStringLiteral("-wo"),
        QStringLiteral("NUM_THREADS=1"), QStringLiteral("-ovr"), QStringLiteral("AUTO"), QStringLiteral("-to"),
        approximate ? QStringLiteral("ALLOW_BALLPARK=YES") : QStringLiteral("ALLOW_BALLPARK=NO"), QStringLiteral("-to"),
        approximate ? QStringLiteral("ONLY_BEST=NO") : QStringLiteral("ONLY_BEST=YES") };
    // storage owns the bytes that argv points into, so it has to stay alive and unchanged until
    // the options are parsed.
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    GDALWarpAppOptions *options = GDALWarpAppOptionsNew(argv.data(), nullptr);
    // GDAL holds only a pointer to progress, so it must outlive the GDALWarp call.
    RasterProgress progress;
    progress.control = control;
    GDALWarpAppOptionsSetProgress(options, rasterProgress, &progress);
    GDALDatasetH sources[] = { dataset };
    CPLPushErrorHandler(CPLQuietErrorHandler);
    RasterDataset warped(GDALWarp("", nullptr, 1, sources, options, nullptr));
    CPLPopErrorHandler();
    GDALWarpAppOptionsFree(options);
    return warped;
}

} // namespace

SourceTileResult renderRasterTile(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control)
{
    QElapsedTimer timer;
    timer.start();
    SourceTileResult result;
    const auto answer = [&](const QString &error) {
        result.error = error;
        result.image = QImage();
        result.milliseconds = timer.elapsed();
        return result;
    };
    if (canceled(control))
        return answer(QStringLiteral("canceled"));
    ensureRasterGdal();
    // The zoom is checked before worldRect() shifts by it, as a shift by a negative count is
    // undefined.
    if (!request.source || request.source->raster.isEmpty() || request.z < 0 || request.z > 30)
        return answer(QStringLiteral("invalid_raster_tile"));
    const QVariantMap &raster = request.source->raster;
    const QString displayPath = raster.value(QStringLiteral("displayPath")).toString();
    try {
        // Every tile opens the files again: one replaced by a named pipe
        // since the layer was added would hold this tile thread for good.
        checkRegularRasterFiles(request.source->path);
        if (displayPath != request.source->path)
            checkRegularRasterFiles(displayPath);
        // The fingerprint is that of the original raster even when a pyramid is displayed, so a
        // pyramid of outdated pixels is not drawn.
        if (rasterFingerprint(request.source->path) != raster.value(QStringLiteral("key")).toString())
            return answer(QStringLiteral("raster_changed:影像已变化，请重新加载"));
    } catch (const std::exception &error) {
        return answer(QString::fromUtf8(error.what()));
    }
    // A pipe put in place after the check is opened for writing once the
    // tile is canceled, so that the open returns.
    const CancelableOpen cancelable(request.source->path, control);

    // Limits GDAL to the two formats a display file can have, instead of letting it probe its
    // other drivers.
    const char *const drivers[] = { "GTiff", "VRT", nullptr };
    const char *const openOptions[] = { "NUM_THREADS=1", nullptr };
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const RasterDataset dataset(
        GDALOpenEx(displayPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, openOptions, nullptr));
    CPLPopErrorHandler();
    if (!dataset)
        return answer(QStringLiteral("raster_offline:原影像或缓存不可用，请重新加载"));

    const RasterDataset warped
        = warpTile(dataset.get(), request, request.allowApproximate || request.source->approximate, control);
    // Tested before the null check, so that a warp stopped by a cancel is reported as canceled and
    // not as a failure.
    if (canceled(control))
        return answer(QStringLiteral("canceled"));
    if (!warped)
        return answer(QStringLiteral("raster_tile_failed:影像读取或投影失败"));

    const int bands = GDALGetRasterCount(warped.get());
    // The last warped band is the alpha that -dstalpha added. Grey gives 2 bands and the map 1, 1,
    // 1, 2, which repeats grey in all colours; RGB gives 4 bands and 1, 2, 3, 4.
    int bandMap[4] = { 1, 1, 1, bands };
    if (bands >= 3) {
        bandMap[1] = 2;
        bandMap[2] = 3;
    }
    QImage image(kTilePixels, kTilePixels, QImage::Format_RGBA8888);
    if (image.isNull())
        return answer(QStringLiteral("raster_memory_limit:影像瓦片内存分配失败"));
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // A pixel step of 4 and a band step of 1 interleave the bands as RGBA, and bytesPerLine()
    // respects the image's own row length.
    const CPLErr read = GDALDatasetRasterIO(warped.get(), GF_Read, 0, 0, kTilePixels, kTilePixels, image.bits(),
        kTilePixels, kTilePixels, GDT_Byte, 4, bandMap, 4, image.bytesPerLine(), 1);
    CPLPopErrorHandler();
    if (read != CE_None)
        return answer(QStringLiteral("raster_tile_failed"));
    if (canceled(control))
        return answer(QStringLiteral("canceled"));
    // The bands hold straight alpha; this conversion multiplies the colours by it.
    result.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace tessary::spatial
