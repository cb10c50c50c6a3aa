#include "spatial/export/vectorconversion.h"

#include "common/datasetfiles.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/conversiongeometry.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/geojsonoutline.h"
#include "spatial/export/vectorconversionoptions.h"
#include "sqlite/sqlitewal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>
#include <cpl_error.h>
#include <gdal.h>
#include <limits>
#include <ogr_srs_api.h>
#include <optional>
#include <sys/stat.h>

namespace tessary::spatial {

namespace {

QVariantMap describeLayer(OGRLayerH layer)
{
    QString crs;
    QString crsName = QStringLiteral("未声明源坐标系");
    bool hasCrs = false;
    // A system that places the data nowhere is described as none: the
    // dialog then asks for the source system.
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer); !placingReferenceWkt(srs).isEmpty()) {
        const char *authority = OSRGetAuthorityName(srs, nullptr);
        const char *code = OSRGetAuthorityCode(srs, nullptr);
        if (authority && code)
            crs = QString::fromUtf8(authority) + QLatin1Char(':') + QString::fromUtf8(code);
        if (const char *name = OSRGetName(srs); name && *name)
            crsName = QString::fromUtf8(name);
        hasCrs = true;
    }
    return { { QStringLiteral("name"), QString::fromUtf8(OGR_L_GetName(layer)) }, { QStringLiteral("crs"), crs },
        { QStringLiteral("crsName"), crsName }, { QStringLiteral("hasCrs"), hasCrs },
        { QStringLiteral("count"), qint64(OGR_L_GetFeatureCount(layer, FALSE)) } };
}

// GeoJSON sources from this size on are read for their top level first.
constexpr qint64 kOutlineFrom = qint64(8) << 20;

// The description of a large GeoJSON source's one layer from its top level
// alone, as GDAL gives it for the file with its features left out, the
// count taken from the scan; none when the file is small, a cancel came,
// the scan was unsure or GDAL did not take the outline.
std::optional<QVariantMap> describeFromOutline(const QString &path, const std::shared_ptr<SourceTaskControl> &control)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if ((suffix != QLatin1String("geojson") && suffix != QLatin1String("json")) || info.size() < kOutlineFrom
        || !datasetFilesAreRegular(path))
        return std::nullopt;
    GeoJsonOutline outline = readGeoJsonOutline(path, control);
    throwIfConversionCanceled(control);
    if (!outline.usable)
        return std::nullopt;
    // Under the file's own name: GDAL names the layer after it when the file
    // names none.
    const GdalMemoryFile memory(std::move(outline.text), info.fileName());
    if (memory.path().isEmpty())
        return std::nullopt;
    std::optional<QVariantMap> described;
    {
        static const char *const drivers[] = { "GeoJSON", nullptr };
        ConversionDataset dataset;
        dataset.reset(GDALOpenEx(memory.path().constData(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
        if (dataset.get() && GDALDatasetGetLayerCount(dataset.get()) == 1) {
            if (OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0)) {
                described = describeLayer(layer);
                described->insert(QStringLiteral("count"), outline.featureCount);
            }
        }
    }
    return described;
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
    files.removeDuplicates();
    files.sort(Qt::CaseSensitive);

    // A GeoPackage's commits in its write-ahead log, which leave the file's
    // size and time alone; the log and index that an earlier reader left add
    // nothing.
    const QByteArray log = sqliteWalCommitState(source.absoluteFilePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : std::as_const(files)) {
        // A file that vanished meanwhile adds an empty path, size 0 and time 0.
        const QFileInfo info(file);
        const bool exists = info.exists();
        hash.addData(exists ? info.canonicalFilePath().toUtf8() : QByteArray());
        if (!log.isEmpty() && file == source.absoluteFilePath()) {
            // While the log holds commits, what a reader reads is the log
            // over the file: copying the log into the file (a checkpoint by
            // the program that writes it) gives the file a new time and size
            // and changes nothing that is read. The file's own identity
            // stays in.
            struct stat status;
            if (exists && ::stat(QFile::encodeName(file).constData(), &status) == 0)
                hash.addData(
                    QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)));
            continue;
        }
        hash.addData(QByteArray::number(exists ? info.size() : 0));
        hash.addData(QByteArray::number(exists ? info.lastModified().toMSecsSinceEpoch() : 0));
    }
    if (!log.isEmpty()) {
        hash.addData(QByteArrayView("wal-commits"));
        hash.addData(log);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QVariantMap inspectConversionSource(
    const QString &path, int offset, int limit, const std::shared_ptr<SourceTaskControl> &control)
{
    QuietGdalErrors quiet;
    CPLErrorReset();
    const CancelableOpen cancelable(path, control);
    ConversionDataset source;
    try {
        throwIfConversionCanceled(control);
        const QString fingerprint = conversionSourceFingerprint(path);
        int total = 1;
        QVariantList layers;
        if (const std::optional<QVariantMap> layer = describeFromOutline(path, control)) {
            if (offset < 1 && limit > 0)
                layers.append(*layer);
        } else {
            GDALDatasetH dataset = openConversionSource(path, source, control, true);
            total = GDALDatasetGetLayerCount(dataset);
            for (int i = offset; i < std::min(qint64(offset) + limit, qint64(total)); ++i) {
                throwIfConversionCanceled(control);
                OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
                if (!layer)
                    throw ConversionError { QStringLiteral("conversion_layer_failed"),
                        QStringLiteral("无法读取图层信息。") };
                layers.append(describeLayer(layer));
            }
        }
        if (conversionSourceFingerprint(path) != fingerprint) {
            throw ConversionError { QStringLiteral("conversion_source_changed"),
                QStringLiteral("源文件已变化，请重新选择文件。") };
        }
        source.close();
        return { { QStringLiteral("ok"), true }, { QStringLiteral("layers"), layers },
            { QStringLiteral("total"), total }, { QStringLiteral("offset"), offset },
            { QStringLiteral("fingerprint"), fingerprint },
            { QStringLiteral("message"), QStringLiteral("已读取源文件坐标信息。") } };
    } catch (const ConversionError &error) {
        source.close();
        return conversionFailure(error);
    }
}

ConversionError missingSourceCrs(const QVariantMap &options)
{
    if (!options.value(QStringLiteral("sourceCrs")).toString().isEmpty())
        return {};
    // This runs on the interface's thread before a card. GeoJSON, KML and
    // GPX readers always give WGS 84, and opening a large one (which reads
    // it through) would stall the window for as long as that takes; the
    // other readers tell their layers' systems from the file's head.
    static const QStringList alwaysWgs84 { QStringLiteral("geojson"), QStringLiteral("json"), QStringLiteral("kml"),
        QStringLiteral("kmz"), QStringLiteral("gpx") };
    const QString path = absoluteLocalPath(options.value(QStringLiteral("path")).toString());
    if (alwaysWgs84.contains(QFileInfo(path).suffix().toLower()))
        return {};
    QuietGdalErrors quiet;
    ConversionDataset source;
    try {
        const GDALDatasetH dataset = openConversionSource(path, source, nullptr, false);
        return firstLayerWithoutCrs(dataset, options.value(QStringLiteral("layer")).toString());
    } catch (const ConversionError &) {
        // The run tells why the file cannot be read.
        return {};
    }
}

QVariantMap runReprojectJob(
    const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control, bool inspectOnly)
{
    if (!inspectOnly)
        return convertVectorFile(options, control, QString());
    return inspectConversionSource(absoluteLocalPath(options.value(QStringLiteral("path")).toString()),
        options.value(QStringLiteral("offset"), 0).toInt(), options.value(QStringLiteral("limit"), 100).toInt(),
        control);
}

} // namespace tessary::spatial
