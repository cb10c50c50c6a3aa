#include "spatial/export/vectorsnapshotexport.h"

#include "maps/crs/coordinateoperation.h"
#include "maps/crs/crscatalogue.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/threadconfigoptions.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/checkedoutputfile.h"
#include "spatial/export/conversionoutput.h"
#include "spatial/export/conversionrun_p.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/driverwritecheck.h"
#include "spatial/export/exportcolumns.h"
#include "spatial/export/exportformats.h"
#include "spatial/export/exportgeometry.h"
#include "spatial/export/exportstaging.h"
#include "spatial/export/geojsonfilewriter.h"
#include "spatial/export/postgisscript.h"
#include "spatial/export/vectorconversion.h"
#include "spatial/export/vectorconversionoptions.h"

#include <QDate>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <optional>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Rows of the staging GeoPackage are committed in transactions of this size.
constexpr int kRowsPerTransaction = 4096;
constexpr int kTableNameBytes = 48;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Owns the GDAL objects of one export; the dataset is closed first.
struct ExportGdalHandles
{
    OGRSpatialReferenceH reference = nullptr;
    GDALDatasetH dataset = nullptr;

    ExportGdalHandles() = default;
    ExportGdalHandles(const ExportGdalHandles &) = delete;
    ExportGdalHandles &operator=(const ExportGdalHandles &) = delete;
    ~ExportGdalHandles()
    {
        if (dataset)
            GDALClose(dataset);
        if (reference)
            OSRDestroySpatialReference(reference);
    }
};

enum class ColumnKind { Text, Integer64, Double, Boolean, Date };

ColumnKind columnKind(const QString &type)
{
    if (type == QLatin1String("Integer64"))
        return ColumnKind::Integer64;
    if (type == QLatin1String("Double"))
        return ColumnKind::Double;
    if (type == QLatin1String("Boolean"))
        return ColumnKind::Boolean;
    if (type == QLatin1String("Date"))
        return ColumnKind::Date;
    return ColumnKind::Text;
}

// What a file written without a staging file shares with the file
// conversion: the run (target, counters, warnings) and the operations from
// longitude/latitude into the target. `failure` keeps a conversion failure
// of a row, which the row source only passes on as a code.
struct DirectConversion
{
    ConversionRun &run;
    const ConversionLayerOperations &operations;
    std::optional<ConversionError> failure;
    // The row's values as the staging GeoPackage typed them, where the output
    // layer keeps them otherwise (KML as text) or not at all (DXF).
    OGRFeatureDefnH typedDefinition = nullptr;
    bool valuesAsText = false;
    // DXF leaves out the rows without a shape.
    bool skipEmpty = false;
    // A GeoPackage commits in transactions, and its write failures keep the
    // export's codes (the staging file, of the same driver, met them first);
    // other drivers' failures are the conversion's.
    bool geoPackage = true;
    // GeoJSON goes through a writer of its own instead of the layer.
    GeoJsonFileWriter *geoJson = nullptr;
    // The layer's name, as a failure names the feature: the staging layer's,
    // whose feature ids are the rows' numbers from 1.
    QString layerName = {};
};

// The row callback of an export: one feature per row, its values converted
// by the column types and its geometry assembled in the layer's kind (and,
// with a direct conversion, put into the target system as the conversion of
// a staging file would).
class ExportFeatureWriter
{
public:
    ExportFeatureWriter(OGRLayerH layer, const QVariantList &columns, bool postgres, int geometryType,
        const SourceTaskControl &control, const CoordinateOperation *operation, DirectConversion *conversion = nullptr)
        : m_layer(layer)
        , m_postgres(postgres)
        , m_geometryType(geometryType)
        , m_control(control)
        , m_operation(operation)
        , m_conversion(conversion)
    {
        for (const QVariant &entry : columns) {
            const QVariantMap column = entry.toMap();
            m_keys.append(column.value(QStringLiteral("key")).toString());
            m_types.append(columnKind(column.value(QStringLiteral("type")).toString()));
        }
    }

    void writeExportFeature(const SourceGeometry &geometry, const QVariantMap &row)
    {
        throwIfExportCanceled(m_control);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(m_layer));
        const auto destroy = qScopeGuard([&] { OGR_F_Destroy(feature); });
        if (m_conversion && m_conversion->typedDefinition)
            writeTypedValues(feature, row);
        else {
            for (int i = 0; i < m_keys.size(); ++i)
                writeValue(feature, i, row.value(m_keys.at(i)));
        }
        std::unique_ptr<OGRGeometry> shape = buildExportGeometry(geometry, m_geometryType, m_control, m_operation);
        const bool exportCodes = !m_conversion || m_conversion->geoPackage;
        if (m_conversion) {
            ++m_conversion->run.featuresRead;
            if (m_conversion->skipEmpty && (!shape || shape->IsEmpty())) {
                ++m_conversion->run.skippedEmpty;
                return;
            }
            if (shape)
                shape = convertedShape(std::move(shape));
            if (m_conversion->geoJson) {
                writeGeoJson(feature, shape.get());
                return;
            }
        }
        if (shape && OGR_F_SetGeometryDirectly(feature, OGRGeometry::ToHandle(shape.release())) != OGRERR_NONE) {
            if (exportCodes)
                fail("export_geometry_failed");
            conversionFailed("conversion_geometry_failed", QStringLiteral("无法写入转换后的几何。"));
        }
        CPLErrorReset();
        {
            const DriverWriteCheck said;
            if (OGR_L_CreateFeature(m_layer, feature) != OGRERR_NONE || said.refused()) {
                if (exportCodes)
                    fail("export_record_failed");
                if (gdalWriteRefused())
                    conversionFailed("conversion_write_failed", QStringLiteral("结果文件写入失败，未发布文件。"));
                const qint64 row = m_conversion->run.featuresRead;
                m_conversion->failure
                    = refusedFeature(m_conversion->layerName, row, row, m_conversion->run.formatId, said);
                fail("conversion_record_failed");
            }
            // The staging file and the script name no changed value:
            // their warnings only go to the log.
            const qint64 row = m_conversion ? m_conversion->run.featuresRead : 0;
            (m_conversion ? m_conversion->run.driverNotes : m_notes)
                .take(said.warnings(), m_conversion ? m_conversion->layerName : QString(), row, !m_conversion);
        }
        ++m_written;
        if (m_index) {
            OGRGeometryH stored = OGR_F_GetGeometryRef(feature);
            if (stored && !OGR_G_IsEmpty(stored)) {
                OGREnvelope box;
                OGR_G_GetEnvelope(stored, &box);
                m_index->boxes.push_back({ OGR_F_GetFID(feature), box.MinX, box.MaxX, box.MinY, box.MaxY });
            }
        }
        if (m_postgres || (m_conversion && !m_conversion->geoPackage))
            return;
        if (++m_inTransaction == kRowsPerTransaction) {
            if (OGR_L_CommitTransaction(m_layer) != OGRERR_NONE || OGR_L_StartTransaction(m_layer) != OGRERR_NONE)
                fail("export_write_failed");
            m_inTransaction = 0;
        }
    }

    qint64 written() const { return m_written; }

    // Keeps the box of every row written for a spatial index filled later.
    void keepBoxesFor(DeferredGeoPackageIndex *index) { m_index = index; }

private:
    void writeGeoJson(OGRFeatureH feature, const OGRGeometry *shape)
    {
        try {
            m_conversion->geoJson->writeFeature(feature, shape);
        } catch (ConversionError &error) {
            // The writer tells the cause; the row is the layer's.
            if (error.code == QLatin1String("conversion_record_failed")) {
                const qint64 row = m_conversion->run.featuresRead;
                error.message.prepend(conversionFeatureLabel(m_conversion->layerName, row, row));
            }
            m_conversion->failure = error;
            throw std::runtime_error(error.code.toStdString());
        }
        ++m_written;
    }

    [[noreturn]] void conversionFailed(const char *code, const QString &message)
    {
        m_conversion->failure = ConversionError { QLatin1String(code), message };
        fail(code);
    }

    // The values typed as the staging layer held them, then (for KML) as the
    // text GDAL reads from such a layer.
    void writeTypedValues(OGRFeatureH feature, const QVariantMap &row) const
    {
        OGRFeatureH typed = OGR_F_Create(m_conversion->typedDefinition);
        const auto destroy = qScopeGuard([&] { OGR_F_Destroy(typed); });
        for (int i = 0; i < m_keys.size(); ++i)
            writeValue(typed, i, row.value(m_keys.at(i)));
        if (!m_conversion->valuesAsText)
            return;
        for (int i = 0; i < m_keys.size(); ++i) {
            if (OGR_F_IsFieldSetAndNotNull(typed, i))
                OGR_F_SetFieldString(feature, i, OGR_F_GetFieldAsString(typed, i));
        }
    }

    std::unique_ptr<OGRGeometry> convertedShape(std::unique_ptr<OGRGeometry> shape)
    {
        try {
            GeometryHandle converted = m_conversion->run.convertGeometry(
                GeometryHandle(OGRGeometry::ToHandle(shape.release())), m_conversion->operations);
            return std::unique_ptr<OGRGeometry>(OGRGeometry::FromHandle(converted.release()));
        } catch (ConversionError &error) {
            const qint64 row = m_conversion->run.featuresRead;
            nameConversionFeature(error, m_conversion->layerName, row, row);
            if (error.code != QLatin1String("canceled"))
                m_conversion->failure = error;
            throw std::runtime_error(error.code.toStdString());
        }
    }

    void writeValue(OGRFeatureH feature, int index, const QVariant &value) const
    {
        if (!value.isValid() || value.isNull()) {
            OGR_F_SetFieldNull(feature, index);
            return;
        }
        const ColumnKind kind = m_types.at(index);
        if (kind == ColumnKind::Integer64) {
            OGR_F_SetFieldInteger64(feature, index, value.toLongLong());
        } else if (kind == ColumnKind::Double) {
            // PostgreSQL's non-finite reals reach the export as text.
            double number = 0;
            attributeRealNumber(value, number);
            OGR_F_SetFieldDouble(feature, index, number);
        } else if (kind == ColumnKind::Boolean) {
            OGR_F_SetFieldInteger(feature, index, value.toBool() ? 1 : 0);
        } else if (kind == ColumnKind::Date) {
            const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
            if (!date.isValid())
                fail("export_invalid_date");
            OGR_F_SetFieldDateTimeEx(feature, index, date.year(), date.month(), date.day(), 0, 0, 0, 0);
        } else {
            const QString text = value.toString();
            if (m_postgres && text.contains(QChar(u'\0')))
                fail("export_postgres_invalid_text:PostgreSQL 文本不能包含 NUL 字符");
            OGR_F_SetFieldString(feature, index, text.toUtf8().constData());
        }
    }

    OGRLayerH m_layer;
    DeferredGeoPackageIndex *m_index = nullptr;
    const bool m_postgres;
    const int m_geometryType;
    const SourceTaskControl &m_control;
    const CoordinateOperation *m_operation;
    DirectConversion *m_conversion;
    QStringList m_keys;
    // Each column's type, read once rather than compared for every cell.
    QList<ColumnKind> m_types;
    qint64 m_written = 0;
    int m_inTransaction = 0;
    DriverValueNotes m_notes;
};

OGRFieldDefnH fieldDefinition(const QVariantMap &column)
{
    const QString type = column.value(QStringLiteral("type")).toString();
    OGRFieldType ogrType = OFTString;
    if (type == QLatin1String("Integer64"))
        ogrType = OFTInteger64;
    else if (type == QLatin1String("Double"))
        ogrType = OFTReal;
    else if (type == QLatin1String("Boolean"))
        ogrType = OFTInteger;
    else if (type == QLatin1String("Date"))
        ogrType = OFTDate;
    OGRFieldDefnH definition
        = OGR_Fld_Create(column.value(QStringLiteral("name")).toString().toUtf8().constData(), ogrType);
    if (type == QLatin1String("Boolean"))
        OGR_Fld_SetSubType(definition, OFSTBoolean);
    return definition;
}

void addExportFields(OGRLayerH layer, const ExportColumns &columns)
{
    for (const QVariant &column : columns.columns) {
        OGRFieldDefnH definition = fieldDefinition(column.toMap());
        CPLErrorReset();
        const DriverWriteCheck said;
        const OGRErr created = OGR_L_CreateField(layer, definition, FALSE);
        OGR_Fld_Destroy(definition);
        if (created != OGRERR_NONE || said.refused())
            fail("export_field_failed");
        logDriverWarnings(said.warnings());
    }
}

OGRwkbGeometryType postgresLayerType(int geometryType)
{
    if (geometryType == 5)
        return wkbMultiPolygon;
    if (geometryType == 3)
        return wkbMultiLineString;
    return wkbMultiPoint;
}

// The EPSG code GDAL finds for the reference, or 0 when it has none that a
// PostGIS table can carry as its SRID.
int postgresSrid(OGRSpatialReferenceH reference)
{
    OSRAutoIdentifyEPSG(reference);
    const char *authority = OSRGetAuthorityName(reference, nullptr);
    const char *code = OSRGetAuthorityCode(reference, nullptr);
    if (!authority || !code || QByteArray(authority) != "EPSG")
        return 0;
    bool numeric = false;
    const int srid = QByteArray(code).toInt(&numeric);
    return numeric && srid >= 1 && srid <= 998999 ? srid : 0;
}

struct FeatureDefinitionRelease
{
    void operator()(OGRFeatureDefnH definition) const { OGR_FD_Release(definition); }
};

// The export without a staging file, for formats the file conversion
// writes (see runExport for which). The staged road wrote the rows in longitude/latitude into a
// staging GeoPackage and converted that file into the destination, so every
// row was written twice; here each row is written once, straight into the
// private folder of the destination, and the file conversion's own pieces
// make every choice that conversion made: its option check, driver options,
// destination lock and folder, target system and operations, layer name and
// options, fields (KML as text, none in DXF), geometry transform, rows left
// out, commit point, companion files, publication and result map. The
// destination is the same file.
//
// FlatGeobuf is written through the conversion's checked path, as its
// driver does not report a refused write. GeoJSON is written by a writer of
// our own (GeoJsonFileWriter), the document the driver writes, feature by
// feature: the driver builds each feature's whole JSON tree first, which
// for a coastline of 128,000 vertices took some 80 MB. The driver's layer is
// still made, in GDAL's memory files, for its checks of the layer and the
// fields and for the features' definition.
//
// A GeoPackage's write failures keep the export's codes (the staging file,
// written first in the same folder by the same driver, met them first);
// failures only the conversion could meet keep the conversion's map.
QVariantMap writeDirect(const AttributeExportSnapshot &snapshot, const QString &destination, const QString &format,
    const QString &stagingFile, const ExportColumns &columns, int geometryType, const QString &tableName,
    const std::shared_ptr<SourceTaskControl> &job, const ExportRecordProducer &rows)
{
    SourceTaskControl &control = *job;
    const bool gpkg = format == QLatin1String("gpkg");
    const bool kml = format == QLatin1String("kml") || format == QLatin1String("kmz");
    const bool dxf = format == QLatin1String("dxf");
    const bool geojson = format == QLatin1String("geojson");
    std::unique_ptr<std::remove_pointer_t<OGRFeatureDefnH>, FeatureDefinitionRelease> typedDefinition;
    const QByteArray memoryPath
        = "/vsimem/tessary-export-" + QUuid::createUuid().toByteArray(QUuid::Id128) + "/layer.geojson";
    const auto removeMemoryFile = qScopeGuard([&] {
        if (geojson)
            VSIUnlink(memoryPath.constData());
    });
    // Declared in the reverse order of their clean-up: the dataset and the
    // GeoJSON file close before the private folder goes.
    std::optional<ConversionOutput> output;
    std::optional<GeoJsonFileWriter> geoJsonFile;
    ConversionDataset dataset;
    SpatialReferenceHandle targetReference;
    ConversionRun run;
    ConversionLayerOperations operations;
    DirectConversion conversion { run, operations, std::nullopt };
    conversion.layerName = tableName;
    conversion.valuesAsText = kml;
    conversion.skipEmpty = dxf;
    conversion.geoPackage = gpkg;
    try {
        const QVariantMap options { { QStringLiteral("path"), stagingFile },
            { QStringLiteral("destination"), destination }, { QStringLiteral("format"), format },
            { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") } };
        if (const QString invalid = validateConversionOptions(options, false); !invalid.isEmpty())
            throw ConversionError { QStringLiteral("invalid_conversion_options"), invalid };
        const QString target = absoluteLocalPath(destination);
        run.control = job;
        run.formatId = format;
        run.singleLayer = true;
        run.sourceDriver = QStringLiteral("GPKG");
        setConversionDriverOptions(format);
        // Formats fixed to WGS84 and layers without a source are written in
        // longitude/latitude; the others keep the source's coordinate system.
        const bool wgs84Only = exportFormat(format).value(QStringLiteral("wgs84Only")).toBool();
        run.targetText = wgs84Only || !snapshot.source ? QStringLiteral("EPSG:4326") : snapshot.source->crs;
        const QVariantMap catalogueEntry = crsDefinition(run.targetText);

        output.emplace(target);
        output->prepare(format);
        GDALDriverH driver = GDALGetDriverByName(
            conversionFormat(format).value(QStringLiteral("driver")).toString().toUtf8().constData());
        if (!driver && gpkg)
            fail("export_driver_missing");
        if (!driver)
            throw ConversionError { QStringLiteral("conversion_driver_missing"),
                QStringLiteral("程序缺少此格式的输出驱动。") };
        QByteArrayList creationOptions = conversionCreationOptions(format);
        std::vector<char *> creationPointers;
        for (QByteArray &option : creationOptions)
            creationPointers.push_back(option.data());
        creationPointers.push_back(nullptr);
        const QString outputFile = output->folderFilePath(QFileInfo(target).fileName());
        dataset.reset(GDALCreate(driver,
            geojson ? memoryPath.constData() : conversionOutputGdalPath(format, outputFile).constData(), 0, 0, 0,
            GDT_Unknown, creationPointers.data()));
        if (!dataset.get() && gpkg)
            fail("export_create_failed");
        if (!dataset.get())
            throw ConversionError { QStringLiteral("conversion_create_failed"), QStringLiteral("无法创建结果文件。") };
        run.output = dataset.get();
        run.setTarget(targetReference, catalogueEntry);

        // The rows come in longitude/latitude, as the staging file held them
        // (its system read back is this very WKT).
        SpatialReferenceHandle rowsReference(OSRNewSpatialReference(nullptr));
        if (OSRSetFromUserInput(rowsReference.get(), "EPSG:4326") != OGRERR_NONE)
            fail("export_coordinate_definition_failed");
        OSRSetAxisMappingStrategy(rowsReference.get(), OAMS_TRADITIONAL_GIS_ORDER);
        run.prepareLayerOperations(operations, spatialReferenceWkt(rowsReference.get()), tableName,
            snapshot.source ? snapshot.source->extent : QRectF());
        if (columns.columns.size() > 256) {
            throw ConversionError { QStringLiteral("conversion_schema_limit"),
                QStringLiteral("暂不支持多几何字段或超过 256 个属性字段的图层。") };
        }

        // The layer as the conversion made it from the staging layer: its
        // name, no fixed geometry type, no system in DXF, the format's layer
        // options (a GeoPackage's own columns for the feature id and geometry
        // and its spatial index among them).
        const QByteArray sourceName = tableName.toUtf8();
        QByteArrayList layerOptions = conversionLayerOptions(format, sourceName);
        std::vector<char *> layerPointers;
        for (QByteArray &option : layerOptions)
            layerPointers.push_back(option.data());
        layerPointers.push_back(nullptr);
        CPLErrorReset();
        OGRLayerH layer = nullptr;
        {
            const DriverWriteCheck said;
            layer = GDALDatasetCreateLayer(dataset.get(), run.outputLayerName(sourceName).constData(),
                dxf ? nullptr : targetReference.get(), wkbUnknown, layerPointers.data());
            if ((!layer || said.refused()) && gpkg)
                fail("export_layer_failed");
            if (!layer || said.refused()) {
                throw ConversionError { QStringLiteral("conversion_layer_failed"),
                    QStringLiteral("无法创建结果图层，请尝试 GeoPackage 格式。") + said.detail() };
            }
            run.driverNotes.take(said.warnings(), tableName, 0, true);
        }
        DeferredGeoPackageIndex deferred;
        bool deferIndex = false;
        if (gpkg) {
            addExportFields(layer, columns);
            if (!createGeoPackageSpatialIndex(dataset.get(), layer))
                fail("export_layer_failed");
            deferIndex = deferGeoPackageIndexInserts(dataset.get(), layer, deferred);
            if (CPLGetLastErrorType() >= CE_Failure)
                fail("export_layer_failed");
        } else {
            if (kml || dxf) {
                typedDefinition.reset(OGR_FD_Create("typed"));
                OGR_FD_Reference(typedDefinition.get());
                conversion.typedDefinition = typedDefinition.get();
            }
            for (int i = 0; i < columns.columns.size(); ++i) {
                OGRFieldDefnH definition = fieldDefinition(columns.columns.at(i).toMap());
                const auto destroy = qScopeGuard([&] { OGR_Fld_Destroy(definition); });
                if (typedDefinition)
                    OGR_FD_AddFieldDefn(typedDefinition.get(), definition);
                if (!dxf)
                    run.addOutputField(layer, definition, i, OGR_Fld_GetNameRef(definition));
            }
        }

        if (gpkg && OGR_L_StartTransaction(layer) != OGRERR_NONE)
            fail("export_write_failed");
        if (geojson) {
            geoJsonFile.emplace(outputFile, run.outputLayerName(sourceName), OGR_L_GetLayerDefn(layer));
            conversion.geoJson = &*geoJsonFile;
        }
        ExportFeatureWriter writer(layer, columns.columns, false, geometryType, control, nullptr, &conversion);
        if (deferIndex)
            writer.keepBoxesFor(&deferred);
        rows([&writer](
                 const SourceGeometry &geometry, const QVariantMap &row) { writer.writeExportFeature(geometry, row); });
        if (gpkg && OGR_L_CommitTransaction(layer) != OGRERR_NONE)
            fail("export_write_failed");
        if (deferIndex)
            run.deferredIndexes.push_back(std::move(deferred));
        if (geoJsonFile)
            geoJsonFile->finish();
        run.finishLayer(operations);

        CPLErrorReset();
        dataset.close();
        if (CPLGetLastErrorType() >= CE_Failure && gpkg)
            fail("export_flush_failed");
        try {
            fillDeferredGeoPackageIndexes(outputFile, run.deferredIndexes, &control);
        } catch (const std::runtime_error &) {
            throwIfExportCanceled(control);
            fail("export_flush_failed");
        }
        if (CPLGetLastErrorType() >= CE_Failure) {
            throw ConversionError { QStringLiteral("conversion_flush_failed"),
                QStringLiteral("结果写入磁盘失败，未发布文件。") };
        }
        if (dxf)
            writeDxfProjection(run, *output, target);
        throwIfExportCanceled(control);

        claimConversionPublication(job);
        output->publish();
        control.progress = 100;
        QVariantMap result = run.successResult(target, output->published());
        result.insert(QStringLiteral("fieldNames"), columns.fieldNames);
        return result;
    } catch (const ConversionError &error) {
        dataset.close();
        geoJsonFile.reset();
        if (output) {
            output->release();
            output->removePublished();
        }
        QVariantMap result = conversionFailure(error);
        result.insert(QStringLiteral("fieldNames"), columns.fieldNames);
        return result;
    } catch (const std::exception &) {
        if (!conversion.failure)
            throw;
        dataset.close();
        geoJsonFile.reset();
        if (output)
            output->release();
        QVariantMap result = conversionFailure(*conversion.failure);
        result.insert(QStringLiteral("fieldNames"), columns.fieldNames);
        return result;
    }
}

QVariantMap runExport(const AttributeExportSnapshot &snapshot, const QString &destination, const QString &format,
    const std::shared_ptr<SourceTaskControl> &job, const ExportRecordProducer &rows, bool directRoad)
{
    SourceTaskControl &control = *job;
    const QuietGdalErrors quiet;
    ensureGdal();
    throwIfExportCanceled(control);

    const bool postgres = format == QLatin1String("sql");
    // Only the PostgreSQL script needs a staging file: the other formats'
    // rows go straight into the destination (see writeDirect). The staging
    // folder still makes the checks every export makes, with their codes.
    const bool direct = directRoad && !postgres;
    const ExportStaging staging(destination, postgres);
    const ThreadConfigOptionsGuard configuration;
    if (postgres)
        CPLSetThreadLocalConfigOption("PG_USE_COPY", "NO");
    // The staging file is scratch that the conversion reads once and the
    // staging folder then drops: it needs neither durable commits nor a
    // spatial index. The published file is written after this is undone.
    else if (!direct) {
        CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", "OFF");
        CPLSetThreadLocalConfigOption("OGR_SQLITE_JOURNAL", "OFF");
    }
    const QString stagingFile
        = staging.filePath(postgres ? QStringLiteral("export.sql") : QStringLiteral("snapshot.gpkg"));
    // The script starts with its header; the driver writes the rest behind it.
    if (postgres)
        startPostgisScript(stagingFile);

    const ExportColumns columns = nameExportColumns(snapshot.fields, postgres);
    int geometryType = snapshot.geometryType;
    if (geometryType == 2)
        geometryType = 1;
    else if (geometryType == 4)
        geometryType = 3;

    const QString crs = postgres && snapshot.source ? snapshot.source->crs : QStringLiteral("EPSG:4326");
    CoordinateOperation operation;
    // Chosen for where the layer lies (its extent is in degrees).
    if (postgres
        && !createCoordinateOperation(
            operation, QStringLiteral("EPSG:4326"), crs, true, snapshot.source ? snapshot.source->extent : QRectF()))
        fail("export_coordinate_operation_failed");

    QString tableName = snapshot.name.isEmpty() ? QFileInfo(destination).completeBaseName() : snapshot.name;
    if (postgres) {
        tableName = postgresIdentifier(tableName, kTableNameBytes);
        // PGDump writes the table name into CREATE TABLE and its key
        // constraint without doubling a double quote, so a quote in a layer
        // name would end the identifier and let the rest of the name run as
        // SQL or as a psql command where the script is restored.
        tableName.replace(u'"', u'_');
    }
    if (direct)
        return writeDirect(snapshot, destination, format, stagingFile, columns, geometryType, tableName, job, rows);

    GDALDriverH driver = GDALGetDriverByName(postgres ? "PGDump" : "GPKG");
    if (!driver)
        fail("export_driver_missing");
    ExportGdalHandles gdal;
    const char *const postgresDatasetOptions[] = { "LINEFORMAT=LF", nullptr };
    gdal.dataset = GDALCreate(driver, (postgres ? appendingGdalPath(stagingFile) : stagingFile).toUtf8().constData(), 0,
        0, 0, GDT_Unknown, postgres ? const_cast<char **>(postgresDatasetOptions) : nullptr);
    if (!gdal.dataset)
        fail("export_create_failed");

    gdal.reference = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(gdal.reference, crs.toUtf8().constData()) != OGRERR_NONE)
        fail("export_coordinate_definition_failed");
    OSRSetAxisMappingStrategy(gdal.reference, OAMS_TRADITIONAL_GIS_ORDER);
    const int srid = postgres ? postgresSrid(gdal.reference) : 4326;
    if (srid == 0)
        fail("export_postgres_srid_required:SQL 导出需要具有 EPSG 编号的源坐标系");

    const char *const postgresLayerOptions[]
        = { "SCHEMA=public", "CREATE_SCHEMA=OFF", "DROP_TABLE=OFF", "LAUNDER=NO", "EXTRACT_SCHEMA_FROM_LAYER_NAME=NO",
              "FID=__tessary_fid", "FID64=TRUE", "GEOMETRY_NAME=geom", "DIM=2", "SPATIAL_INDEX=GIST", nullptr };
    const char *const stagingLayerOptions[]
        = { "FID=__tessary_stage_fid", "GEOMETRY_NAME=__tessary_stage_geometry", "SPATIAL_INDEX=NO", nullptr };
    CPLErrorReset();
    OGRLayerH layer = nullptr;
    {
        const DriverWriteCheck said;
        layer = GDALDatasetCreateLayer(gdal.dataset, tableName.toUtf8().constData(), gdal.reference,
            postgres ? postgresLayerType(geometryType) : wkbUnknown,
            const_cast<char **>(postgres ? postgresLayerOptions : stagingLayerOptions));
        if (!layer || said.refused())
            fail("export_layer_failed");
        logDriverWarnings(said.warnings());
    }

    addExportFields(layer, columns);

    if (!postgres && OGR_L_StartTransaction(layer) != OGRERR_NONE)
        fail("export_write_failed");
    ExportFeatureWriter writer(
        layer, columns.columns, postgres, geometryType, control, postgres ? &operation : nullptr);
    rows([&writer](
             const SourceGeometry &geometry, const QVariantMap &row) { writer.writeExportFeature(geometry, row); });
    if (!postgres && OGR_L_CommitTransaction(layer) != OGRERR_NONE)
        fail("export_write_failed");

    CPLErrorReset();
    GDALClose(gdal.dataset);
    gdal.dataset = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure)
        fail("export_flush_failed");
    throwIfExportCanceled(control);

    if (postgres) {
        publishPostgisScript(stagingFile, staging.destination(), control);
        control.progress = 100;
        return postgisScriptResult(writer.written(), staging.destination(), tableName, srid, columns.fieldNames,
            operation.status().value(QStringLiteral("approximate")).toBool());
    }

    CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", nullptr);
    CPLSetThreadLocalConfigOption("OGR_SQLITE_JOURNAL", nullptr);
    // Formats fixed to WGS84 and layers without a source are written in
    // longitude/latitude; the others keep the source's coordinate system.
    const bool wgs84Only = exportFormat(format).value(QStringLiteral("wgs84Only")).toBool();
    const QString targetOverride = wgs84Only || !snapshot.source ? QString() : snapshot.source->crs;
    QVariantMap result = convertVectorFile(
        { { QStringLiteral("path"), stagingFile }, { QStringLiteral("destination"), destination },
            { QStringLiteral("format"), format }, { QStringLiteral("targetCrs"), QStringLiteral("EPSG:4326") } },
        job, targetOverride, snapshot.source ? snapshot.source->extent : QRectF());
    result.insert(QStringLiteral("fieldNames"), columns.fieldNames);
    return result;
}

QVariantMap exportOnRoad(const AttributeExportSnapshot &snapshot, const QString &destination, const QString &format,
    const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &rows, bool directRoad)
{
    // The job always passes its control; a missing one only loses the
    // cancel and progress hand-shake.
    const std::shared_ptr<SourceTaskControl> owned = control ? control : std::make_shared<SourceTaskControl>();
    try {
        return runExport(snapshot, destination, format, owned, rows, directRoad);
    } catch (const std::exception &failure) {
        const bool canceled = owned->canceled.load() || owned->phase.load() == SourceTaskControl::PhaseCancelClaimed;
        return { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), canceled ? QStringLiteral("canceled") : QString::fromUtf8(failure.what()) } };
    }
}

} // namespace

QVariantMap exportVectorSnapshotRows(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &rows)
{
    return exportOnRoad(snapshot, destination, format, control, rows, true);
}

QVariantMap exportVectorSnapshotRowsStaged(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &rows)
{
    return exportOnRoad(snapshot, destination, format, control, rows, false);
}

} // namespace tessary::spatial
