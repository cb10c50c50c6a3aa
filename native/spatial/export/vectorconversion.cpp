#include "spatial/export/vectorconversion.h"

#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/vectorconversionoptions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

namespace tessary::spatial {

namespace {

// A failure of the conversion: its machine code and the sentence the user
// reads.
struct ConversionError
{
    QString code;
    QString message;
};

void throwIfConversionCanceled(const std::shared_ptr<SourceTaskControl> &control)
{
    // A cancel that claimed the publication phase counts as well.
    if (control && (control->canceled.load() || control->phase.load() == SourceTaskControl::PhaseCancelClaimed))
        throw ConversionError { QStringLiteral("canceled"), QStringLiteral("转换已取消，未生成结果文件。") };
}

QVariantMap failure(const ConversionError &error)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error.code },
        { QStringLiteral("message"), error.message } };
}

// Closes the dataset on every way out of the inspection.
struct DatasetCloser
{
    GDALDatasetH dataset = nullptr;
    ~DatasetCloser()
    {
        if (dataset)
            GDALClose(dataset);
    }
};

GDALDatasetH openConversionSource(const QString &path, DatasetCloser &closer)
{
    ensureGdal();
    static const char *const drivers[]
        = { "ESRI Shapefile", "GeoJSON", "KML", "LIBKML", "DXF", "GPKG", nullptr };
    closer.dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr);
    if (!closer.dataset) {
        throw ConversionError { QStringLiteral("conversion_open_failed"),
            QStringLiteral("无法读取源文件，请检查文件及配套文件是否完整。") };
    }
    if (GDALDatasetGetLayerCount(closer.dataset) < 1)
        throw ConversionError { QStringLiteral("conversion_no_layers"), QStringLiteral("源文件中没有可转换的矢量图层。") };
    return closer.dataset;
}

QVariantMap describeLayer(OGRLayerH layer)
{
    QString crs;
    QString crsName = QStringLiteral("未声明源坐标系");
    bool hasCrs = false;
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
        const char *authority = OSRGetAuthorityName(srs, nullptr);
        const char *code = OSRGetAuthorityCode(srs, nullptr);
        if (authority && code)
            crs = QString::fromUtf8(authority) + QLatin1Char(':') + QString::fromUtf8(code);
        if (const char *name = OSRGetName(srs); name && *name)
            crsName = QString::fromUtf8(name);
        char *wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt && *wkt)
            hasCrs = true;
        CPLFree(wkt);
    }
    return { { QStringLiteral("name"), QString::fromUtf8(OGR_L_GetName(layer)) }, { QStringLiteral("crs"), crs },
        { QStringLiteral("crsName"), crsName }, { QStringLiteral("hasCrs"), hasCrs },
        { QStringLiteral("count"), qint64(OGR_L_GetFeatureCount(layer, FALSE)) } };
}

} // namespace

QString conversionSourceFingerprint(const QString &path)
{
    const QFileInfo source(path);
    QStringList files { source.absoluteFilePath() };
    if (source.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0) {
        const QFileInfoList siblings = source.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo &sibling : siblings) {
            if (sibling.completeBaseName().compare(source.completeBaseName(), Qt::CaseInsensitive) == 0)
                files.append(sibling.absoluteFilePath());
        }
    }
    const QString wal = source.absoluteFilePath() + QStringLiteral("-wal");
    if (QFileInfo::exists(wal))
        files.append(wal);
    files.removeDuplicates();
    files.sort(Qt::CaseSensitive);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        if (!info.exists()) {
            hash.addData(QByteArrayView("0"));
            continue;
        }
        hash.addData(info.canonicalFilePath().toUtf8());
        hash.addData(QByteArray::number(info.size()));
        hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QVariantMap inspectConversionSource(
    const QString &path, int offset, int limit, const std::shared_ptr<SourceTaskControl> &control)
{
    QuietGdalErrors quiet;
    CPLErrorReset();
    DatasetCloser closer;
    try {
        throwIfConversionCanceled(control);
        const QString fingerprint = conversionSourceFingerprint(path);
        GDALDatasetH dataset = openConversionSource(path, closer);
        const int total = GDALDatasetGetLayerCount(dataset);
        QVariantList layers;
        for (int i = offset; i < std::min(qint64(offset) + limit, qint64(total)); ++i) {
            throwIfConversionCanceled(control);
            OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
            if (!layer)
                throw ConversionError { QStringLiteral("conversion_layer_failed"), QStringLiteral("无法读取图层信息。") };
            layers.append(describeLayer(layer));
        }
        if (conversionSourceFingerprint(path) != fingerprint) {
            throw ConversionError { QStringLiteral("conversion_source_changed"),
                QStringLiteral("源文件已变化，请重新选择文件。") };
        }
        return { { QStringLiteral("ok"), true }, { QStringLiteral("layers"), layers }, { QStringLiteral("total"), total },
            { QStringLiteral("offset"), offset }, { QStringLiteral("fingerprint"), fingerprint },
            { QStringLiteral("message"), QStringLiteral("已读取源文件坐标信息。") } };
    } catch (const ConversionError &error) {
        return failure(error);
    }
}

QVariantMap convertVectorFile(
    const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control, const QString &targetOverride)
{
    Q_UNUSED(options)
    Q_UNUSED(targetOverride)
    try {
        throwIfConversionCanceled(control);
        throw ConversionError { QStringLiteral("conversion_unavailable"),
            QStringLiteral("暂不支持写出转换结果，未生成结果文件。") };
    } catch (const ConversionError &error) {
        return failure(error);
    }
}

QVariantMap runReprojectJob(
    const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control, bool inspectOnly)
{
    if (!inspectOnly)
        return convertVectorFile(options, control, QString());
    return inspectConversionSource(absoluteLocalPath(options.value(QStringLiteral("path")).toString()),
        options.value(QStringLiteral("offset"), 0).toInt(), options.value(QStringLiteral("limit"), 100).toInt(), control);
}

} // namespace tessary::spatial
