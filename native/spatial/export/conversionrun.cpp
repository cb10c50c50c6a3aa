// The run of a vector file conversion: preparation, the layers, the
// finishing files, the claim of the publication phase, the publication and
// the result map.

#include "maps/crs/crscatalogue.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/threadconfigoptions.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/checkedoutputfile.h"
#include "spatial/export/conversionoutput.h"
#include "spatial/export/conversionrun_p.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/exportstaging.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/export/vectorconversionoptions.h"
#include "spatial/rewrite/sourceshapefileexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>

namespace tessary::spatial {

namespace {

[[noreturn]] void fail(const char *code, const QString &message)
{
    throw ConversionError { QLatin1String(code), message };
}

// Blanking these keeps LIBKML from taking attribute fields as KML elements:
// every attribute stays an attribute.
void setKmlOptions()
{
    static const char *const fields[] = { "ID", "DESCRIPTION", "TIMESTAMP", "BEGIN", "END", "ALTITUDEMODE",
        "TESSELLATE", "EXTRUDE", "VISIBILITY", "ICON", "DRAWORDER", "SNIPPET", "HEADING", "TILT", "ROLL", "MODEL",
        "SCALE_X", "SCALE_Y", "SCALE_Z", "NETWORKLINK", "NETWORKLINK_REFRESHVISIBILITY", "NETWORKLINK_FLYTOVIEW",
        "NETWORKLINK_REFRESHMODE", "NETWORKLINK_REFRESHINTERVAL", "NETWORKLINK_VIEWREFRESHMODE",
        "NETWORKLINK_VIEWREFRESHTIME", "NETWORKLINK_VIEWBOUNDSCALE", "NETWORKLINK_HTTPQUERY", "CAMERA_LONGITUDE",
        "CAMERA_LATITUDE", "CAMERA_ALTITUDE", "CAMERA_ALTITUDEMODE", "PHOTOOVERLAY", "LEFTFOV", "RIGHTFOV", "BOTTOMFOV",
        "TOPFOV", "NEARFOV", "PHOTOOVERLAY_SHAPE", "IMAGEPYRAMID_TILESIZE", "IMAGEPYRAMID_MAXWIDTH",
        "IMAGEPYRAMID_MAXHEIGHT", "IMAGEPYRAMID_GRIDORIGIN" };
    for (const char *field : fields)
        CPLSetThreadLocalConfigOption((QByteArray("LIBKML_") + field + "_FIELD").constData(), "");
    CPLSetThreadLocalConfigOption("LIBKML_NAME_FIELD", "name");
    CPLSetThreadLocalConfigOption("LIBKML_DESCRIPTION_FIELD", "description");
    CPLSetThreadLocalConfigOption("LIBKML_USE_SIMPLEFIELD", "YES");
}

// The folder of the DXF header and trailer templates: "share/gdal" below the
// program folder, else GDAL's own data folder (where a system installation
// keeps them); the empty text when neither has both.
QString dxfTemplateFolder()
{
    const auto complete = [](const QString &folder) {
        return !folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/header.dxf"))
            && QFileInfo::exists(folder + QStringLiteral("/trailer.dxf"));
    };
    if (QCoreApplication::instance()) {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/share/gdal");
        if (complete(program))
            return program;
    }
    const char *found = CPLFindFile("GDAL", "header.dxf");
    const QString gdal = found ? QFileInfo(QString::fromUtf8(found)).absolutePath() : QString();
    return complete(gdal) ? gdal : QString();
}

// The catalogue entry of the target, found by its authority code when the
// target text is not a catalogue id, else the whole world.
ConversionTarget targetEntry(const QVariantMap &entry, OGRSpatialReferenceH reference)
{
    QVariantMap found = entry;
    if (found.isEmpty()) {
        const char *authority = OSRGetAuthorityName(reference, nullptr);
        const char *code = OSRGetAuthorityCode(reference, nullptr);
        if (authority && code)
            found = crsDefinition(QString::fromUtf8(authority) + QLatin1Char(':') + QString::fromUtf8(code));
    }
    if (found.isEmpty())
        found = { { QStringLiteral("geographic"), bool(OSRIsGeographic(reference)) } };
    return ConversionTarget::fromEntry(found);
}

QStringList warnings(const ConversionRun &run)
{
    QStringList texts;
    const QString &format = run.formatId;
    if (run.approximate)
        texts.append(QStringLiteral("采用近似基准转换，精度未经当地控制点验证"));
    if (run.outsideArea > 0)
        texts.append(QStringLiteral("%1 个顶点超出目标坐标系适用区域").arg(run.outsideArea));
    if (run.linearised)
        texts.append(QStringLiteral("曲线已按 1° 步长转为折线"));
    if (run.zSeen)
        texts.append(QStringLiteral("仅转换平面坐标，原 Z 值保留，未转换高程基准"));
    const QStringList withoutM { QStringLiteral("geojson"), QStringLiteral("kml"), QStringLiteral("kmz"),
        QStringLiteral("dxf") };
    if (run.mSeen && withoutM.contains(format))
        texts.append(QStringLiteral("此输出格式不支持 M 值"));
    if (format == QLatin1String("kml") || format == QLatin1String("kmz"))
        texts.append(QStringLiteral("属性按文本保存，未保留原字段类型及样式"));
    if (format == QLatin1String("dxf")) {
        texts.append(QStringLiteral("DXF 仅保存点、线及面边界，不含属性和样式；跳过 %1 个空几何要素，附 PRJ 坐标定义")
                         .arg(run.skippedEmpty));
    }
    if (format == QLatin1String("csv"))
        texts.append(QStringLiteral("CSV 空值与空文本可能合并；请一并保留 CSVT、PRJ 文件"));
    texts += run.digitLosses.sentences(run.shapefileNames);
    texts += run.unheldNumberSentences();
    texts += run.driverNotes.sentences();
    return texts;
}

} // namespace

void writeDxfProjection(const ConversionRun &run, const ConversionOutput &output, const QString &destination)
{
    const QByteArray wkt = spatialReferenceWkt(run.targetReference).toUtf8();
    QFile file(output.folderFilePath(QFileInfo(destination).completeBaseName() + QStringLiteral(".prj")));
    if (wkt.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(wkt) != wkt.size()
        || !file.flush()) {
        fail("conversion_write_failed", QStringLiteral("无法保存配套坐标定义，未发布结果。"));
    }
}

QStringList conversionCompanionSuffixes(const QString &formatId)
{
    if (formatId == QLatin1String("dxf"))
        return { QStringLiteral("prj") };
    return {};
}

void addShapefileEndMark(const ConversionOutput &output, const QString &destination)
{
    // The driver names the table after the .shp, in lower case whatever the
    // case of the .shp's suffix.
    QString table = output.folderFilePath(QFileInfo(destination).completeBaseName() + QStringLiteral(".dbf"));
    if (!QFileInfo::exists(table))
        table = output.folderFilePath(QFileInfo(destination).completeBaseName() + QStringLiteral(".DBF"));
    if (!addDbfEndMark(table))
        fail("conversion_flush_failed", QStringLiteral("结果写入磁盘失败，未发布文件。"));
}

void setConversionDriverOptions(const QString &formatId)
{
    if (formatId == QLatin1String("kml") || formatId == QLatin1String("kmz"))
        setKmlOptions();
    if (formatId == QLatin1String("dxf"))
        CPLSetThreadLocalConfigOption("DXF_WRITE_HATCH", "FALSE");
    // The GeoPackage is written in a private folder and published only
    // complete, so its rollback journal need not outlive the process: held in
    // memory it can still undo a transaction, without a journal file made,
    // written and deleted for every one of them.
    if (formatId == QLatin1String("gpkg"))
        CPLSetThreadLocalConfigOption("OGR_SQLITE_JOURNAL", "MEMORY");
}

QByteArrayList conversionCreationOptions(const QString &formatId)
{
    if (formatId != QLatin1String("dxf"))
        return {};
    const QString templates = dxfTemplateFolder();
    if (templates.isEmpty())
        fail("conversion_driver_missing", QStringLiteral("程序缺少 DXF 模板，请修复安装后重试。"));
    return { "HEADER=" + (templates + QStringLiteral("/header.dxf")).toUtf8(),
        "TRAILER=" + (templates + QStringLiteral("/trailer.dxf")).toUtf8() };
}

QByteArray conversionOutputGdalPath(const QString &formatId, const QString &path)
{
    // The GeoJSON, FlatGeobuf and KML drivers do not look at what their
    // writes answer: without the check a refused write would publish a file
    // cut short. KMZ's zip writer reports one itself, but goes the same way
    // as KML. The other formats' drivers report one themselves.
    if (formatId == QLatin1String("geojson") || formatId == QLatin1String("fgb") || formatId == QLatin1String("kml")
        || formatId == QLatin1String("kmz"))
        return checkedOutputGdalPath(path).toUtf8();
    return path.toUtf8();
}

void ConversionRun::setTarget(SpatialReferenceHandle &reference, const QVariantMap &catalogueEntry)
{
    reference.reset(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(reference.get(), targetText.toUtf8().constData()) != OGRERR_NONE
        || !(OSRIsGeographic(reference.get()) || OSRIsProjected(reference.get()))) {
        fail("conversion_target_crs", QStringLiteral("无法读取目标坐标系。"));
    }
    OSRSetAxisMappingStrategy(reference.get(), OAMS_TRADITIONAL_GIS_ORDER);
    targetReference = reference.get();
    target = targetEntry(catalogueEntry, reference.get());
}

QVariantMap ConversionRun::successResult(const QString &destination, const QStringList &files) const
{
    const QStringList texts = warnings(*this);
    QString message = QStringLiteral("转换完成：%1 个图层，%2 个要素。").arg(layersWritten).arg(featuresRead);
    if (!texts.isEmpty())
        message += QLatin1Char('\n') + texts.join(QStringLiteral("；")) + QStringLiteral("。");
    return { { QStringLiteral("ok"), true }, { QStringLiteral("count"), featuresRead },
        { QStringLiteral("skippedEmpty"), skippedEmpty }, { QStringLiteral("layerCount"), layersWritten },
        { QStringLiteral("destination"), destination }, { QStringLiteral("files"), files },
        { QStringLiteral("targetCrs"), targetText }, { QStringLiteral("approximate"), approximate },
        { QStringLiteral("outsideAreaVertices"), outsideArea }, { QStringLiteral("warnings"), texts },
        { QStringLiteral("message"), message } };
}

void claimConversionPublication(const std::shared_ptr<SourceTaskControl> &control)
{
    // From here on a cancel is refused: the run claims the phase, unless the
    // owner claimed it first.
    throwIfConversionCanceled(control);
    if (control) {
        int expected = SourceTaskControl::PhaseRunning;
        if (!control->phase.compare_exchange_strong(expected, SourceTaskControl::PhasePublishClaimed))
            throwIfConversionCanceled(control);
    }
}

QVariantMap convertVectorFile(const QVariantMap &options, const std::shared_ptr<SourceTaskControl> &control,
    const QString &targetOverride, const QRectF &dataExtent)
{
    // Declared in the reverse order of their clean-up: the output dataset
    // closes before its folder goes, the lock goes before the source closes,
    // and the thread's GDAL options and error handler come back last.
    QuietGdalErrors quiet;
    CPLErrorReset();
    std::unique_ptr<ThreadConfigOptionsGuard> config;
    ConversionDataset source;
    std::unique_ptr<ConversionOutput> output;
    ConversionDataset outputDataset;
    SpatialReferenceHandle targetReference;
    const auto cleanUp = [&] {
        outputDataset.close();
        if (output)
            output->release();
        source.close();
    };
    try {
        throwIfConversionCanceled(control);
        if (const QString invalid = validateConversionOptions(options, false); !invalid.isEmpty())
            fail("invalid_conversion_options", invalid);
        const QString sourcePath = absoluteLocalPath(options.value(QStringLiteral("path")).toString());
        const CancelableOpen cancelable(sourcePath, control);
        const QString destination = absoluteLocalPath(options.value(QStringLiteral("destination")).toString());
        const QVariantMap format = conversionFormat(options.value(QStringLiteral("format")).toString());
        ConversionRun run;
        run.dataExtent = dataExtent;
        run.control = control;
        run.formatId = format.value(QStringLiteral("id")).toString();
        run.selectedLayer = options.value(QStringLiteral("layer")).toString();
        // Parsing the source is most of a run: on a machine with a core to
        // spare it goes on while the features before are written.
        run.readAhead = QThread::idealThreadCount() > 1;
        run.allowApproximate = options.value(QStringLiteral("allowApproximate"), true).toBool();
        const QString fingerprint = conversionSourceFingerprint(sourcePath);
        config = std::make_unique<ThreadConfigOptionsGuard>();
        GDALDatasetH dataset = openConversionSource(sourcePath, source, control, false, true);
        setConversionDriverOptions(run.formatId);
        if (!targetOverride.isEmpty() && format.value(QStringLiteral("wgs84Only")).toBool())
            fail("invalid_conversion_options", QStringLiteral("此输出格式固定使用 WGS84。"));
        run.targetText
            = targetOverride.isEmpty() ? options.value(QStringLiteral("targetCrs")).toString() : targetOverride;
        const QVariantMap catalogueEntry = crsDefinition(run.targetText);
        if (options.contains(QStringLiteral("fingerprint"))
            && options.value(QStringLiteral("fingerprint")).toString() != fingerprint) {
            fail("conversion_source_changed", QStringLiteral("源文件已变化，请重新读取文件信息后转换。"));
        }

        // A layer without a system is refused before anything is written,
        // not after the layers before it were converted.
        const QString sourceCrs = options.value(QStringLiteral("sourceCrs")).toString();
        if (sourceCrs.isEmpty())
            if (ConversionError missing = firstLayerWithoutCrs(dataset, run.selectedLayer); !missing.code.isEmpty())
                throw missing;

        output = std::make_unique<ConversionOutput>(destination);
        output->prepare(run.formatId);
        const int layerCount = GDALDatasetGetLayerCount(dataset);
        if (run.selectedLayer.isEmpty() && layerCount > 1 && !format.value(QStringLiteral("multiLayer")).toBool()) {
            fail("conversion_select_layer", QStringLiteral("此输出格式只支持一个图层，请选择图层或改用 GeoPackage。"));
        }
        run.singleLayer = layerCount == 1 || !run.selectedLayer.isEmpty();
        GDALDriverH driver
            = GDALGetDriverByName(format.value(QStringLiteral("driver")).toString().toUtf8().constData());
        if (!driver)
            fail("conversion_driver_missing", QStringLiteral("程序缺少此格式的输出驱动。"));
        QByteArrayList creationOptions = conversionCreationOptions(run.formatId);
        std::vector<char *> creationPointers;
        for (QByteArray &option : creationOptions)
            creationPointers.push_back(option.data());
        creationPointers.push_back(nullptr);
        outputDataset.reset(GDALCreate(driver,
            conversionOutputGdalPath(run.formatId, output->folderFilePath(QFileInfo(destination).fileName()))
                .constData(),
            0, 0, 0, GDT_Unknown, creationPointers.data()));
        if (!outputDataset.get())
            fail("conversion_create_failed", QStringLiteral("无法创建结果文件。"));
        run.output = outputDataset.get();

        run.setTarget(targetReference, catalogueEntry);
        run.sourceDriver = QString::fromUtf8(GDALGetDescription(GDALGetDatasetDriver(dataset)));

        for (int i = 0; i < layerCount; ++i) {
            throwIfConversionCanceled(control);
            OGRLayerH layer = source.layer(i);
            if (!layer)
                fail("conversion_layer_failed", QStringLiteral("无法读取源图层。"));
            run.convertLayer(layer, sourceCrs);
        }

        if (run.layersWritten == 0)
            fail("conversion_layer_not_found", QStringLiteral("所选图层已不存在，请重新读取源文件。"));
        CPLErrorReset();
        outputDataset.close();
        if (CPLGetLastErrorType() == CE_Failure)
            fail("conversion_flush_failed", QStringLiteral("结果写入磁盘失败，未发布文件。"));
        try {
            fillDeferredGeoPackageIndexes(
                output->folderFilePath(QFileInfo(destination).fileName()), run.deferredIndexes, control.get());
        } catch (const std::runtime_error &) {
            throwIfConversionCanceled(control);
            fail("conversion_flush_failed", QStringLiteral("结果写入磁盘失败，未发布文件。"));
        }
        if (run.formatId == QLatin1String("dxf"))
            writeDxfProjection(run, *output, destination);
        if (run.formatId == QLatin1String("shp"))
            addShapefileEndMark(*output, destination);
        if (conversionSourceFingerprint(sourcePath) != fingerprint)
            fail("conversion_source_changed", QStringLiteral("转换期间源文件发生变化，结果已取消。"));

        claimConversionPublication(control);
        output->publish();
        if (control)
            control->progress.store(100);

        const QVariantMap result = run.successResult(destination, output->published());
        cleanUp();
        return result;
    } catch (const ConversionError &error) {
        cleanUp();
        if (output)
            output->removePublished();
        return conversionFailure(error);
    } catch (...) {
        cleanUp();
        if (output)
            output->removePublished();
        return conversionFailure({ QStringLiteral("conversion_failed"), QStringLiteral("转换失败，未发布结果文件。") });
    }
}

} // namespace tessary::spatial
