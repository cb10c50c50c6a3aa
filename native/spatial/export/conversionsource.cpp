/*
 * Opens a vector source for conversion and keeps everything the open dataset depends on alive
 * until it is closed. openConversionSource checks the files, tries the skeleton route for large
 * GeoJSON, and otherwise opens through a registered progress input while a read-only guard is
 * held. ConversionDataset takes over each of these helpers and releases them in a fixed order. Its
 * hold functions must therefore follow reset(), which closes whatever was held before. Failures
 * travel as thrown ConversionError values, which conversionFailure turns into a result map.
 */
#include "spatial/export/conversionsource.h"

#include "common/datasetfiles.h"
#include "spatial/cache/progressinput.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/conversiongeometry.h"
#include "spatial/export/geojsonskeletonlayer.h"
#include "sqlite/sqlitereadonlyfile.h"
#include "sqlite/sqlitewal.h"

#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cpl_vsi.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

[[noreturn]] void failIrregularSource()
{
    throw ConversionError { QStringLiteral("not_regular_file"),
        QStringLiteral("源文件或其配套文件是命名管道、设备等特殊文件，无法读取。") };
}

// Being noreturn, this lets a catch block end with the call without control running on to use an
// input that was not registered.
[[noreturn]] void failOpen()
{
    throw ConversionError { QStringLiteral("conversion_open_failed"),
        QStringLiteral("无法读取源文件，请检查文件及配套文件是否完整。") };
}

// GeoJSON sources from this size on are read through their skeleton: below,
// the scan would cost about what it saves.
constexpr qint64 kSkeletonFrom = qint64(8) << 20;
// Caps the skeleton text for files above 512 MiB, where half the file size would exceed it: a 1
// GiB file is allowed 256 MiB, not 512.
constexpr qint64 kSkeletonLargest = qint64(256) << 20;

} // namespace

GdalMemoryFile::GdalMemoryFile(QByteArray text, const QString &fileName)
    : m_text(std::move(text))
{
    ensureGdal();
    const QByteArray path = QByteArrayLiteral("/vsimem/tessary-") + QUuid::createUuid().toByteArray(QUuid::Id128)
        + '/' + fileName.toUtf8();
    // FALSE leaves ownership of the buffer with m_text, so GDAL neither copies nor frees it.
    // m_text must not be changed or released while the file exists.
    VSILFILE *memory = VSIFileFromMemBuffer(
        path.constData(), reinterpret_cast<GByte *>(m_text.data()), vsi_l_offset(m_text.size()), FALSE);
    if (!memory)
        return;
    VSIFCloseL(memory);
    // Set only after success, so that an empty path tells callers of the failure and the
    // destructor unlinks nothing.
    m_path = path;
}

GdalMemoryFile::~GdalMemoryFile()
{
    if (!m_path.isEmpty())
        VSIUnlink(m_path.constData());
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
ConversionDataset::ConversionDataset() = default;

ConversionDataset::~ConversionDataset()
{
    close();
}

// The order matters. The skeleton layer wraps a layer of the dataset and goes first; the memory
// file, the read-only guard and the progress input serve the dataset and stay until GDALClose has
// returned. Each member is left null, so a second call does nothing.
void ConversionDataset::close()
{
    m_skeletonLayer.reset();
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    m_skeletonFile.reset();
    m_readOnly.reset();
    if (m_input)
        unregisterProgressInput(*m_input);
    m_input.reset();
}

// Replacing an input does not unregister the earlier one; close() does that, so it must have run
// before.
void ConversionDataset::holdInput(const ProgressInput &input)
{
    m_input = std::make_unique<ProgressInput>(input);
}

void ConversionDataset::holdReadOnly(const QString &path)
{
    m_readOnly = std::make_unique<SqliteReadOnlyFile>(path);
}

void ConversionDataset::holdSkeleton(std::unique_ptr<GdalMemoryFile> file, std::unique_ptr<GeoJsonSkeletonLayer> layer)
{
    m_skeletonFile = std::move(file);
    m_skeletonLayer = std::move(layer);
}

// Only index 0 can be the skeleton layer, since openGeoJsonSkeleton accepts datasets of exactly
// one layer.
OGRLayerH ConversionDataset::layer(int index) const
{
    if (m_skeletonLayer && index == 0)
        return OGRLayer::ToHandle(m_skeletonLayer.get());
    return m_dataset ? GDALDatasetGetLayer(m_dataset, index) : nullptr;
}

QVariantMap conversionFailure(const ConversionError &error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error.code },
        { QStringLiteral("message"), error.message } };
}

ConversionError sourceCrsRequired(const QString &layerName)
{
    return { QStringLiteral("conversion_source_crs_required"),
        QStringLiteral("图层“") + layerName + QStringLiteral("”没有源坐标系，请指定原文件的坐标系后重试。") };
}

// With "roads" selected, a layer "rivers" without a system is passed over. A selection that
// matches no layer also gives the empty code.
ConversionError firstLayerWithoutCrs(GDALDatasetH dataset, const QString &selected)
{
    const int layerCount = GDALDatasetGetLayerCount(dataset);
    for (int i = 0; i < layerCount; ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
        if (!layer)
            continue;
        const QString name = QString::fromUtf8(OGR_L_GetName(layer));
        if ((selected.isEmpty() || name == selected) && placingReferenceWkt(OGR_L_GetSpatialRef(layer)).isEmpty())
            return sourceCrsRequired(name);
    }
    return {};
}

void throwIfConversionCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    // A cancel that claimed the publication phase counts as well.
    if (control && (control->canceled.load() || control->phase.load() == SourceTaskControl::PhaseCancelClaimed))
        throw ConversionError { QStringLiteral("canceled"), QStringLiteral("转换已取消，未生成结果文件。") };
}

bool openGeoJsonSkeleton(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText)
{
    const QFileInfo info(path);
    GeoJsonSkeleton skeleton = readGeoJsonSkeleton(path, control, maximumText);
    throwIfConversionCanceled(control);
    if (!skeleton.usable)
        return false;
    // The text moves into the memory file here and the coordinates into the layer below, so the
    // skeleton is spent after this and a failure cannot be retried from it.
    auto file = std::make_unique<GdalMemoryFile>(std::move(skeleton.text), info.fileName());
    if (file->path().isEmpty())
        return false;
    static const char *const drivers[] = { "GeoJSON", nullptr };
    dataset.reset(GDALOpenEx(file->path().constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
    OGRLayerH layer = dataset.get() && GDALDatasetGetLayerCount(dataset.get()) == 1
        ? GDALDatasetGetLayer(dataset.get(), 0)
        : nullptr;
    auto restoring
        = layer ? std::make_unique<GeoJsonSkeletonLayer>(OGRLayer::FromHandle(layer), path, std::move(skeleton.coordinates))
                : nullptr;
    if (!restoring || !restoring->isOpen()) {
        // Closed while the local memory file still exists; returning then removes the file.
        dataset.close();
        return false;
    }
    // Handed over after reset(), which would have dropped them.
    dataset.holdSkeleton(std::move(file), std::move(restoring));
    return true;
}

GDALDatasetH openConversionSource(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, bool reportReading, bool skeleton)
{
    ensureGdal();
    static const char *const drivers[] = { "ESRI Shapefile", "GeoJSON", "KML", "LIBKML", "DXF", "GPKG", nullptr };
    if (!datasetFilesAreRegular(path))
        failIrregularSource();
    // GDAL would read such a file alone and convert the values from before
    // the commits in its log.
    if (const QString refusal = walUnreadableRefusal(sqliteWalCommitsUnreadable(path)); !refusal.isEmpty()) {
        // Splits at the first colon into code and sentence, so later colons stay in the sentence.
        const qsizetype colon = refusal.indexOf(u':');
        throw ConversionError { refusal.left(colon), refusal.mid(colon + 1) };
    }
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    // A 100 MiB file may have a skeleton of up to 50 MiB, while one of 6 MiB skips the attempt.
    // When the attempt returns false, the ordinary open below takes over.
    const bool geoJson = suffix == QLatin1String("geojson") || suffix == QLatin1String("json");
    // A skeleton of more than half the file (mostly properties, or small
    // points) saves too little for the memory it takes.
    if (skeleton && geoJson && info.size() >= kSkeletonFrom
        && openGeoJsonSkeleton(path, dataset, control, std::min<qint64>(info.size() / 2, kSkeletonLargest)))
        return dataset.get();
    // The file's own name: the layer is named after it, as an open of the
    // real path names it, and a conversion finds the layer by that name.
    ProgressInput input;
    try {
        input = registerProgressInput(path, control, reportReading && geoJson, 0, 100, info.fileName().toUtf8());
    } catch (const std::runtime_error &) {
        // GDAL refused the reader's file system: nothing can be read.
        failOpen();
    }
    // Held before the open: reset() closes what the dataset held before.
    auto readOnly = std::make_unique<SqliteReadOnlyFile>(path);
    // The open runs before reset() closes the previous dataset, as it is the argument of the call.
    dataset.reset(GDALOpenEx(input.openPath.constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
    // The dataset's own guard is made before the local one is released, so the database is guarded
    // without a gap.
    dataset.holdReadOnly(path);
    readOnly.reset();
    // Held even when the open failed, so that close() unregisters the input on the throwing paths
    // below too.
    dataset.holdInput(input);
    deactivateProgressInput(input);
    // An open that a cancel released fails like a damaged file.
    throwIfConversionCanceled(control);
    // The reader may have met a special file after the check at the top; this is asked before the
    // general failure so that the more exact message wins.
    if (!dataset.get() && progressInputMetIrregularFile(input))
        failIrregularSource();
    if (!dataset.get())
        failOpen();
    if (GDALDatasetGetLayerCount(dataset.get()) < 1)
        throw ConversionError { QStringLiteral("conversion_no_layers"),
            QStringLiteral("源文件中没有可转换的矢量图层。") };
    return dataset.get();
}

} // namespace tessary::spatial
