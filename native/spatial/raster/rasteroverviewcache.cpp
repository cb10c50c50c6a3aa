/*
 * Builds a folder of overviews for a raster and decides whether such a folder can be used.
 * buildRasterOverviews writes a VRT that refers to the source, lets GDAL build the overviews,
 * closes the VRT and then records a stamp of both files, before handing the folder to
 * validateRasterCache. Validation takes a fresh stamp, compares it with the record and then opens
 * and reads the VRT. During the build rasterProgress carries cancellation and low disk space into
 * GDAL, and the builder works out afterwards which of them stopped it.
 */
#include "spatial/raster/rasteroverviewcache.h"

#include "spatial/cache/threadconfigoptions.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/raster/rasterdescription.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStorageInfo>
#include <algorithm>
#include <cpl_error.h>
#include <gdal_utils.h>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr qint64 kStampVrtLimit = 1048576;
constexpr qint64 kRecordLimit = 65536;
constexpr qint64 kBuildFreeSpaceFloor = 67108864; // 64 MiB
// Held against the largest decoded block over all bands; a 512 x 512 block of RGBA bytes takes 1
// MiB of it.
constexpr qint64 kBlockLimit = 134217728; // 128 MiB

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

bool canceled(const std::shared_ptr<SourceTaskControl> &control)
{
    return control && control->canceled.load();
}

void setPhase(const std::shared_ptr<SourceTaskControl> &control, int phase)
{
    if (control)
        control->phase.store(phase);
}

// The resampling of the overviews, as GDAL and the completion record name it.
const char *overviewResampling(bool classes)
{
    // The builder records this name and the validator compares it, so changing a name makes
    // existing folders fail validation.
    return classes ? "NEAREST" : "AVERAGE";
}

QString vrtPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("image.vrt"));
}

// Answers false after opening, reading or checking went wrong; "canceled"
// wins whenever the flag is up.
bool readsOneSmallestPixelPerBand(const QString &folder, const std::shared_ptr<SourceTaskControl> &control)
{
    try {
        const RasterDataset dataset(openLocalRaster(vrtPath(folder), true));
        const int bands = GDALGetRasterCount(dataset.get());
        for (int b = 1; b <= bands; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b);
            const int count = GDALGetOverviewCount(band);
            if (count < 1)
                return false;
            // Levels are built with rising factors, so the last one is the smallest.
            GDALRasterBandH smallest = GDALGetOverview(band, count - 1);
            if (!smallest)
                return false;
            GByte pixel = 0;
            CPLPushErrorHandler(CPLQuietErrorHandler);
            // Reads the middle pixel; for a side of 1 the division gives 0, which is still inside.
            // GDAL converts other types to a byte, and the value is dropped because only the
            // success of the read counts.
            const CPLErr read = GDALRasterIO(smallest, GF_Read, GDALGetRasterBandXSize(smallest) / 2,
                GDALGetRasterBandYSize(smallest) / 2, 1, 1, &pixel, 1, 1, GDT_Byte, 0, 0);
            CPLPopErrorHandler();
            if (read != CE_None)
                return false;
            if (canceled(control))
                fail("canceled");
        }
        return true;
    } catch (const std::exception &) {
        // The "canceled" thrown in the loop also lands here. The flag is still up, so it is thrown
        // again instead of becoming false.
        if (canceled(control))
            fail("canceled");
        return false;
    }
}

} // namespace

int CPL_STDCALL rasterProgress(double complete, const char *, void *data)
{
    auto *progress = static_cast<RasterProgress *>(data);
    if (progress->control) {
        // Halfway gives int(0.5 * 98) = 49, and a finished GDAL run stops at 98.
        progress->control->progress.store(std::clamp(int(complete * 98), 0, 98));
        if (progress->control->canceled.load())
            return FALSE;
    }
    // The timer is invalid at first, so the first call checks the volume at once. A user without a
    // watched folder skips the check.
    if (!progress->watchedFolder.isEmpty() && (!progress->timer.isValid() || progress->timer.elapsed() >= 1000)) {
        progress->timer.restart();
        const QStorageInfo storage(progress->watchedFolder);
        // A volume that cannot be queried counts as low. The answer is kept until the next check,
        // so the calls in between return the same verdict.
        progress->lowSpace
            = !(storage.isValid() && storage.isReady() && storage.bytesAvailable() >= kBuildFreeSpaceFloor);
    }
    return progress->lowSpace ? FALSE : TRUE;
}

QList<int> rasterOverviewLevels(int width, int height)
{
    const qint64 largest = std::max(width, height);
    QList<int> levels;
    for (qint64 factor = 2; factor <= (qint64(1) << 30); factor *= 2) {
        // Stops once the previous level is down to 512 pixels. For 10000 the quotients run 10000,
        // 5000, 2500, 1250, 625 and 312, which gives the factors 2, 4, 8, 16 and 32.
        if (largest / (factor / 2) <= 512)
            break;
        levels.append(int(factor));
        if (factor >= largest)
            break;
    }
    // A raster of at most 512 pixels gets one level all the same, because validation refuses a
    // band without overviews.
    if (levels.isEmpty())
        levels.append(2);
    return levels;
}

QVariantMap rasterCacheStamp(const QString &folder)
{
    QFile vrt(vrtPath(folder));
    const QFileInfo overviews(QDir(folder).filePath(QStringLiteral("image.vrt.ovr")));
    if (!vrt.open(QIODevice::ReadOnly) || vrt.size() > kStampVrtLimit || !overviews.isFile())
        return {};
    // Asks for one byte more than the limit, so a file that grew after the size test is still
    // noticed.
    const QByteArray content = vrt.read(kStampVrtLimit + 1);
    if (content.size() > kStampVrtLimit)
        return {};
    return { { QStringLiteral("vrtHash"),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()) },
        { QStringLiteral("overviewBytes"), overviews.size() },
        { QStringLiteral("overviewModified"), overviews.lastModified().toMSecsSinceEpoch() } };
}

void buildRasterOverviews(GDALDatasetH source, const QString &folder, const QString &watchedFolder,
    const QString &fingerprint, bool palette, bool classes, const std::shared_ptr<SourceTaskControl> &control)
{
    // Declared first, so that the options come back after the VRT is closed.
    ThreadConfigOptionsGuard options;

    std::vector<QByteArray> translateArguments = { QByteArrayLiteral("-of"), QByteArrayLiteral("VRT") };
    // Palette indexes are mere labels, and averaging them would give unrelated colours; expanded
    // to RGBA, the overviews work on real colours.
    if (palette) {
        translateArguments.push_back(QByteArrayLiteral("-expand"));
        translateArguments.push_back(QByteArrayLiteral("rgba"));
    }
    // GDAL wants a null-terminated list of writable strings. The pointers refer into
    // `translateArguments`, which must outlive them and stay unchanged.
    std::vector<char *> argv;
    for (QByteArray &argument : translateArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GDALTranslateOptions *translateOptions = GDALTranslateOptionsNew(argv.data(), nullptr);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    RasterDataset vrt(GDALTranslate(vrtPath(folder).toUtf8().constData(), source, translateOptions, nullptr));
    CPLPopErrorHandler();
    GDALTranslateOptionsFree(translateOptions);
    if (!vrt)
        fail("raster_preparation_failed:无法创建影像引用");

    QList<int> levels = rasterOverviewLevels(GDALGetRasterXSize(source), GDALGetRasterYSize(source));
    // These options must be set before GDALBuildOverviews, which reads them as it creates the
    // overview file. BigTIFF lets that file grow past 4 GiB.
    options.set("COMPRESS_OVERVIEW", "DEFLATE");
    options.set("BIGTIFF_OVERVIEW", "YES");
    options.set("GDAL_TIFF_OVR_BLOCKSIZE", "512");
    options.set("GDAL_NUM_THREADS", "1");
    options.set("SPARSE_OK_OVERVIEW", "ON");
    setPhase(control, 2);

    RasterProgress progress;
    progress.control = control;
    progress.watchedFolder = watchedFolder;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // A band count of 0 with no list means all bands.
    const CPLErr built = GDALBuildOverviews(vrt.get(), overviewResampling(classes), int(levels.size()), levels.data(),
        0, nullptr, rasterProgress, &progress);
    CPLPopErrorHandler();
    // A stop from rasterProgress makes GDAL report a plain failure, so the reasons are asked in
    // turn: cancellation, then disk space, and only then a real build error.
    if (canceled(control))
        fail("canceled");
    if (progress.lowSpace)
        fail("raster_disk_space_low:概览缓存磁盘空间不足，已停止准备");
    if (built != CE_None)
        fail("raster_overview_failed:概览生成失败，请检查磁盘空间和源文件完整性");

    // GDAL 3.6's close reports a failed flush only as the last error.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears earlier errors, so that what is read after the close comes from the close. release()
    // gives up ownership first, otherwise the dataset would be closed twice.
    CPLErrorReset();
    GDALClose(vrt.release());
    const bool flushFailed = CPLGetLastErrorType() >= CE_Failure;
    CPLPopErrorHandler();
    if (flushFailed)
        fail("raster_cache_flush_failed:概览缓存写入失败");
    if (canceled(control))
        fail("canceled");

    // The stamp has to be taken after the close, when both files have their final size and time. A
    // build that stops earlier leaves no record, and validation refuses the folder.
    const QJsonObject record { { QStringLiteral("version"), 2 }, { QStringLiteral("key"), fingerprint },
        { QStringLiteral("resampling"), QString::fromLatin1(overviewResampling(classes)) },
        { QStringLiteral("stamp"), QJsonObject::fromVariantMap(rasterCacheStamp(folder)) } };
    // QSaveFile puts the record in place on commit, so a failed write leaves no half-written one.
    QSaveFile file(QDir(folder).filePath(QStringLiteral("complete.json")));
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail("raster_cache_publish_failed:概览完成记录写入失败");

    setPhase(control, 3);
    if (!validateRasterCache(folder, fingerprint, control, classes))
        fail("raster_cache_invalid:新建概览校验失败");
}

bool validateRasterCache(
    const QString &folder, const QString &fingerprint, const std::shared_ptr<SourceTaskControl> &control, bool classes)
{
    if (canceled(control))
        fail("canceled");
    QFile recordFile(QDir(folder).filePath(QStringLiteral("complete.json")));
    if (!recordFile.open(QIODevice::ReadOnly) || recordFile.size() > kRecordLimit)
        return false;
    // Text that is not valid JSON gives an empty map, whose version reads as 0 and fails below.
    const QVariantMap record = QJsonDocument::fromJson(recordFile.read(kRecordLimit)).object().toVariantMap();
    const QVariantMap stamp = rasterCacheStamp(folder);
    const QVariantMap recorded = record.value(QStringLiteral("stamp")).toMap();
    // An empty stamp must be refused here, since the loop below would find nothing to compare and
    // let it pass. The second version test rejects fractions such as 2.4, which toInt rounds to 2.
    if (stamp.isEmpty() || record.value(QStringLiteral("version")).toInt() != 2
        || record.value(QStringLiteral("version")).toDouble() != 2.0
        || record.value(QStringLiteral("key")).toString() != fingerprint)
        return false;
    // A pyramid of a raster of classes that averaged them is built again.
    const QString resampling = record.value(QStringLiteral("resampling"), QStringLiteral("AVERAGE")).toString();
    if (resampling != QLatin1String(overviewResampling(classes)))
        return false;
    for (auto it = stamp.cbegin(); it != stamp.cend(); ++it) {
        // JSON numbers come back as doubles: compare by value.
        const QVariant &saved = recorded.value(it.key());
        // A number missing from the record would read as 0 and match a size of 0, hence the test
        // for validity.
        const bool same = it.value().typeId() == QMetaType::QString
            ? saved.toString() == it.value().toString()
            : saved.isValid() && saved.toLongLong() == it.value().toLongLong();
        if (!same)
            return false;
    }

    const QVariantMap description = inspectLocalRaster(vrtPath(folder), control, true);
    if (!description.value(QStringLiteral("ok")).toBool()) {
        // inspectLocalRaster reports a cancellation as an ordinary failure, so the flag is asked
        // again before the folder is called invalid.
        if (canceled(control))
            fail("canceled");
        return false;
    }
    if (!hasUsableOverviews(description)
        || description.value(QStringLiteral("maxDecodedBlockBytes")).toLongLong() > kBlockLimit)
        return false;
    // Comes last because it decodes pixels, while the checks above need just the record, the stamp
    // and metadata.
    return readsOneSmallestPixelPerBand(folder, control);
}

} // namespace tessary::spatial
