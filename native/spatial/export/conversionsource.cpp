#include "spatial/export/conversionsource.h"

#include "common/datasetfiles.h"
#include "spatial/cache/progressinput.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/conversiongeometry.h"
#include "sqlite/sqlitereadonlyfile.h"
#include "sqlite/sqlitewal.h"

#include <QFileInfo>
#include <stdexcept>

namespace tessary::spatial {

namespace {

[[noreturn]] void failIrregularSource()
{
    throw ConversionError { QStringLiteral("not_regular_file"),
        QStringLiteral("源文件或其配套文件是命名管道、设备等特殊文件，无法读取。") };
}

[[noreturn]] void failOpen()
{
    throw ConversionError { QStringLiteral("conversion_open_failed"),
        QStringLiteral("无法读取源文件，请检查文件及配套文件是否完整。") };
}

} // namespace

ConversionDataset::ConversionDataset() = default;

ConversionDataset::~ConversionDataset()
{
    close();
}

void ConversionDataset::close()
{
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    m_readOnly.reset();
    if (m_input)
        unregisterProgressInput(*m_input);
    m_input.reset();
}

void ConversionDataset::holdInput(const ProgressInput &input)
{
    m_input = std::make_unique<ProgressInput>(input);
}

void ConversionDataset::holdReadOnly(const QString &path)
{
    m_readOnly = std::make_unique<SqliteReadOnlyFile>(path);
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

GDALDatasetH openConversionSource(const QString &path, ConversionDataset &dataset,
    const std::shared_ptr<SourceTaskControl> &control, bool reportReading)
{
    ensureGdal();
    static const char *const drivers[] = { "ESRI Shapefile", "GeoJSON", "KML", "LIBKML", "DXF", "GPKG", nullptr };
    if (!datasetFilesAreRegular(path))
        failIrregularSource();
    // GDAL would read such a file alone and convert the values from before
    // the commits in its log.
    if (const QString refusal = walUnreadableRefusal(sqliteWalCommitsUnreadable(path)); !refusal.isEmpty()) {
        const qsizetype colon = refusal.indexOf(u':');
        throw ConversionError { refusal.left(colon), refusal.mid(colon + 1) };
    }
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool geoJson = suffix == QLatin1String("geojson") || suffix == QLatin1String("json");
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
    dataset.reset(GDALOpenEx(input.openPath.constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
    dataset.holdReadOnly(path);
    readOnly.reset();
    dataset.holdInput(input);
    deactivateProgressInput(input);
    // An open that a cancel released fails like a damaged file.
    throwIfConversionCanceled(control);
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
