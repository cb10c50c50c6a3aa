/*
 * Turns a raster path into a SpatialSource, refusing rasters the tile code cannot draw before any
 * lock is taken or disk space used. The fingerprint taken at the start names the cache folder,
 * keys the source and is compared again later, so a raster edited meanwhile fails the job. A
 * raster without usable overviews, or with a palette, goes through a pyramid that is validated or
 * built under a lock file; others are displayed directly. Failures travel as exceptions, and phase
 * and progress are reported through the optional control.
 */
#include "spatial/raster/rasterpreparation.h"

#include "common/lockfiles.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/cachepublication.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/raster/rasterdescription.h"
#include "spatial/raster/rasteroverviewcache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>
#include <QThread>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kBlockLimit = 134217728; // 128 MiB
// How long a job waits for a pyramid that another job or process prepares.
std::atomic<int> lockWaitMilliseconds { 60000 };

// The text is a code, optionally followed by a colon and a message for people. It is stored as
// UTF-8, so a reader must decode it that way to keep the Chinese part intact.
[[noreturn]] void fail(const QString &code)
{
    throw std::runtime_error(code.toStdString());
}

void throwIfCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    if (control && control->canceled.load())
        fail(QStringLiteral("canceled"));
}

void setPhase(const std::shared_ptr<SourceTaskControl> &control, int phase)
{
    if (control)
        control->phase.store(phase);
}

// Takes the pyramid's lock, waiting up to a minute for another job or process
// that prepares the same raster; the wait can be cancelled.
void takeLock(QLockFile &lock, const std::shared_ptr<SourceTaskControl> &control)
{
    // Zero means that age alone never makes a lock stale. With QLockFile's default of 30 seconds,
    // a long build could lose its lock to a waiting job, and two jobs would then write the same
    // pyramid.
    lock.setStaleLockTime(0);
    QElapsedTimer timer;
    timer.start();
    while (!tryLockFile(lock)) {
        throwIfCanceled(control);
        throwIfIrregularLockFile(lock);
        // Only a lock held by someone else is worth waiting for. Other errors, such as a missing
        // write permission, end the wait at once with the same code as a timeout.
        if (lock.error() != QLockFile::LockFailedError || timer.elapsed() > lockWaitMilliseconds.load())
            fail(QStringLiteral("raster_cache_busy:概览缓存不可写或另一进程正在准备，请稍后重试"));
        setPhase(control, 4);
        QThread::msleep(50);
    }
}

QString gib(double bytes)
{
    return QString::number(bytes / 1073741824.0, 'f', 2);
}

} // namespace

// takeLock() reads the value again on each round, so a change also applies to a wait already under
// way.
int setRasterLockWait(int milliseconds)
{
    return lockWaitMilliseconds.exchange(milliseconds);
}

// Adds up the levels in double, so that huge dimensions cannot overflow on the way. For example,
// 1001 x 1000 pixels with 3 bands at factor 2 count as 501 x 500 x 3 x 1.1 = 826,650 bytes on top
// of the base.
qint64 rasterCacheEstimate(int width, int height, int bands, bool palette)
{
    constexpr double base = 67108864.0;
    const int largest = std::max(width, height);
    double estimate = base;
    if (largest > 1) {
        // A palette raster counts four channels per pixel, whatever its band count.
        const double channels = palette ? 4 : bands;
        for (int factor : rasterOverviewLevels(width, height))
            estimate += std::ceil(double(width) / factor) * std::ceil(double(height) / factor) * channels * 1.1;
    }
    if (!(estimate <= 9223372036854775807.0))
        fail(QStringLiteral("raster_dimensions_invalid"));
    return qint64(estimate);
}

std::shared_ptr<SpatialSource> prepareRasterSource(const QString &path, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, bool allowApproximate)
{
    throwIfCanceled(control);
    // Declared before the path is first read and alive until the return, so it covers each open of
    // the raster below.
    const CancelableOpen cancelable(path, control);
    ensureRasterGdal();
    setPhase(control, 1);
    // Taken before anything is inspected: the later comparisons then span all that was read in
    // between.
    const QString fingerprint = rasterFingerprint(path);
    QVariantMap raster = inspectLocalRaster(path, control, false);
    if (!raster.value(QStringLiteral("ok")).toBool())
        fail(raster.value(QStringLiteral("error")).toString());
    const RasterDataset dataset(openLocalRaster(path, false));
    GDALDatasetH handle = dataset.get();

    if (raster.value(QStringLiteral("crs")).toString().isEmpty())
        fail(QStringLiteral("raster_crs_required:影像未定义坐标系"));
    bool approximate = false;
    // approximate is not touched after this call, so what it holds here decides both the source's
    // flag and the suffix of its key.
    const QRectF extent = rasterLonLatBounds(handle, allowApproximate, approximate);
    const int bands = raster.value(QStringLiteral("bands")).toInt();
    if (bands < 1 || bands > 4)
        fail(QStringLiteral("raster_display_mapping_required:当前支持 1–4 个 Byte 波段"));
    for (int b = 1; b <= bands; ++b) {
        if (GDALGetRasterDataType(GDALGetRasterBand(handle, b)) != GDT_Byte)
            fail(QStringLiteral("raster_display_mapping_required:非 Byte 影像需先设置显示范围并转换"));
    }
    // With two or four bands the last one has to be alpha. GDAL's warp then uses it as
    // transparency instead of carrying it along as another colour band.
    if ((bands == 2 || bands == 4)
        && GDALGetRasterColorInterpretation(GDALGetRasterBand(handle, bands)) != GCI_AlphaBand)
        fail(QStringLiteral("raster_display_mapping_required:双波段或四波段影像需声明透明度波段"));
    if (raster.value(QStringLiteral("maxDecodedBlockBytes")).toLongLong() > kBlockLimit)
        fail(QStringLiteral("raster_block_too_large:单块解码超过 128 MiB，请先转换为分块 TIFF"));

    const bool palette = GDALGetRasterColorInterpretation(GDALGetRasterBand(handle, 1)) == GCI_PaletteIndex;
    const bool classes = rasterHoldsClasses(raster);
    // A palette band holds indexes instead of colours, so such a raster takes the pyramid way even
    // if it has usable overviews of its own.
    const bool pyramid = palette || !hasUsableOverviews(raster);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QString displayPath = canonical;
    bool cacheHit = false;
    qint64 estimate = 0;
    if (pyramid) {
        const int width = raster.value(QStringLiteral("width")).toInt();
        const int height = raster.value(QStringLiteral("height")).toInt();
        estimate = rasterCacheEstimate(width, height, bands, palette);
        if (!QDir().mkpath(cacheRoot))
            fail(QStringLiteral("raster_cache_not_writable"));
        const QString cacheFolder = QDir(cacheRoot).filePath(QStringLiteral("raster-pyramid-v2-") + fingerprint);
        // The lock lies beside the folder, not in it, so the folder can be set aside and replaced
        // while the lock is held. It is released at the end of this block.
        QLockFile lock(cacheFolder + QStringLiteral(".lock"));
        takeLock(lock, control);
        // Checked only once the lock is held: a job that waited for another one finds the pyramid
        // just published and counts it as a cache hit.
        if (validateRasterCache(cacheFolder, fingerprint, control, classes)) {
            cacheHit = true;
        } else {
            const QStorageInfo storage(cacheRoot);
            if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < estimate)
                fail(QStringLiteral("raster_disk_space_low:仅概览预计需要 %1 GiB，缓存磁盘可用 %2 GiB；请更换缓存磁盘")
                         .arg(gib(double(estimate)), gib(double(std::max<qint64>(storage.bytesAvailable(), 0)))));
            CacheWorkFolder build(cacheRoot, QStringLiteral("raster-preparing-"));
            if (!build.isValid())
                fail(QStringLiteral("raster_cache_not_writable"));
            buildRasterOverviews(handle, build.path(), cacheRoot, fingerprint, palette, classes, control);
            throwIfCanceled(control);
            // Must come before publishing. Otherwise a pyramid with pixels of the changed raster
            // could be filed under the old fingerprint and be taken for valid later.
            if (rasterFingerprint(path) != fingerprint)
                fail(QStringLiteral("raster_changed_during_load"));
            // A folder still present here has failed validation, and it has to make way before the
            // new one can take its name.
            if (QFileInfo::exists(cacheFolder) && !setAsideBrokenEntry(cacheFolder))
                fail(QStringLiteral("raster_cache_publish_failed:无法隔离损坏的概览缓存"));
            if (build.publish(cacheFolder) != CacheWorkFolder::Publish::Published)
                fail(QStringLiteral("raster_cache_publish_failed"));
        }
        displayPath = QDir(cacheFolder).filePath(QStringLiteral("image.vrt"));
    }
    throwIfCanceled(control);

    const QVariantMap display = pyramid ? inspectLocalRaster(displayPath, control, true) : raster;
    if (!display.value(QStringLiteral("ok")).toBool())
        fail(QStringLiteral("raster_cache_invalid:概览缓存不可读，请重新加载"));
    // Compares once more for the direct way, which has had no check so far, and for changes made
    // after the pyramid was built.
    if (rasterFingerprint(path) != fingerprint)
        fail(QStringLiteral("raster_changed_during_load"));

    raster.insert(QStringLiteral("needsPreparation"), pyramid);
    raster.insert(QStringLiteral("displayPath"), displayPath);
    // renderRasterTile() compares this key with a fresh fingerprint on each tile.
    raster.insert(QStringLiteral("key"), fingerprint);
    raster.insert(QStringLiteral("prepared"), pyramid);
    raster.insert(QStringLiteral("cacheHit"), cacheHit);
    raster.insert(
        QStringLiteral("storageMode"), pyramid ? QStringLiteral("external-pyramid") : QStringLiteral("direct"));
    raster.insert(QStringLiteral("approximate"), approximate);
    raster.insert(QStringLiteral("estimatedCacheBytes"), estimate);
    // QFileInfo gives size 0 for a missing file, so an absent .ovr adds nothing to the sum.
    raster.insert(QStringLiteral("displayBytes"),
        pyramid ? QFileInfo(displayPath).size() + QFileInfo(displayPath + QStringLiteral(".ovr")).size()
                : raster.value(QStringLiteral("bytes")).toLongLong());
    raster.insert(QStringLiteral("displayOverviewCount"), display.value(QStringLiteral("overviewCount")));
    raster.insert(QStringLiteral("displayBlockWidth"), display.value(QStringLiteral("blockWidth")));
    raster.insert(QStringLiteral("displayBlockHeight"), display.value(QStringLiteral("blockHeight")));

    auto source = std::make_shared<SpatialSource>();
    // The suffix keeps an approximate and a strict placement of the same file apart as two
    // sources.
    source->key = QStringLiteral("raster-v2-") + fingerprint
        + (approximate ? QStringLiteral("-approximate") : QStringLiteral("-strict"));
    source->path = canonical;
    source->name = QFileInfo(path).completeBaseName();
    source->crs = raster.value(QStringLiteral("crs")).toString();
    source->approximate = approximate;
    source->bytes = raster.value(QStringLiteral("bytes")).toLongLong();
    source->extent = extent;
    // Latitude grows upwards and world y downwards, so the mapped corners can span a negative
    // height; normalized() makes it positive.
    source->worldExtent = QRectF(lonLatToWorld(extent.topLeft()), lonLatToWorld(extent.bottomRight())).normalized();
    source->raster = raster;
    if (control)
        control->progress.store(100);
    return source;
}

} // namespace tessary::spatial
