// The part of a conversion run that writes one source layer: its coordinate
// operations, the output layer and its fields, and the features one by one.

#include "common/vectorupperstate.h"
#include "maps/crs/coordinateoperation.h"
#include "maps/crs/mapedge.h"
#include "spatial/cache/featurereaderror.h"
#include "spatial/cache/shapefiletext.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/checkedoutputfile.h"
#include "spatial/export/conversionreadahead.h"
#include "spatial/export/conversionrun_p.h"
#include "spatial/export/conversionsource.h"
#include "spatial/export/driverwritecheck.h"
#include "spatial/rewrite/sourceshapefileexport.h"

#include <QByteArrayList>
#include <QLocale>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cpl_error.h>
#include <ogr_feature.h>
#include <vector>

namespace tessary::spatial {

namespace {

struct FeatureDestroy
{
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using FeatureHandle = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroy>;

[[noreturn]] void fail(const char *code, const QString &message)
{
    throw ConversionError { QLatin1String(code), message };
}

// Whether a latitude lies beyond the map's edge by more than the rounding of
// a file, though still a latitude.
bool beyondMapLatitude(double latitude)
{
    return !latitudeOnMap(latitude) && std::abs(latitude) <= 90.0;
}

// What a DBF holds: names of ten bytes, texts of 254.
constexpr qsizetype kShapefileNameBytes = 10;
constexpr qsizetype kShapefileTextBytes = 254;

} // namespace

QString conversionFeatureLabel(const QString &layer, qint64 ordinal, GIntBig fid)
{
    const QString id = fid == OGRNullFID ? QString() : QStringLiteral("（FID %1）").arg(fid);
    return QStringLiteral("图层“%1”的第 %2 个要素%3：").arg(layer).arg(ordinal).arg(id);
}

void nameConversionFeature(ConversionError &error, const QString &layer, qint64 ordinal, GIntBig fid)
{
    if (error.code == QLatin1String("conversion_invalid_coordinate"))
        error.message.prepend(conversionFeatureLabel(layer, ordinal, fid));
}

QByteArrayList conversionLayerOptions(const QString &format, const QByteArray &sourceName)
{
    // Without the DBF end mark after every record; the run adds it once
    // (see addDbfEndMark).
    if (format == QLatin1String("shp"))
        return { "ENCODING=UTF-8", "2GB_LIMIT=YES", "DBF_EOF_CHAR=NO" };
    if (format == QLatin1String("geojson"))
        return { "RFC7946=YES" };
    // The spatial index is made with the layer (see
    // createGeoPackageSpatialIndex) instead of when the file closes.
    if (format == QLatin1String("gpkg"))
        return { "FID=__tessary_fid", "GEOMETRY_NAME=__tessary_geometry", "SPATIAL_INDEX=NO" };
    if (format == QLatin1String("csv"))
        return { "GEOMETRY=AS_WKT", "CREATE_CSVT=YES", "WRITE_BOM=YES" };
    if (format == QLatin1String("fgb"))
        return { "SPATIAL_INDEX=NO" };
    if (format == QLatin1String("kml") || format == QLatin1String("kmz"))
        return { QByteArray("NAME=") + sourceName };
    return {};
}

bool createGeoPackageSpatialIndex(GDALDatasetH dataset, OGRLayerH layer)
{
    const char *column = OGR_L_GetGeometryColumn(layer);
    if (!column || !*column)
        return true;
    // Names as SQL string literals: a quote in a layer name stays text.
    const auto literal = [](const char *text) { return "'" + QByteArray(text).replace('\'', "''") + "'"; };
    const QByteArray sql = "SELECT CreateSpatialIndex(" + literal(OGR_L_GetName(layer)) + ", " + literal(column) + ")";
    CPLErrorReset();
    OGRLayerH answer = GDALDatasetExecuteSQL(dataset, sql.constData(), nullptr, nullptr);
    bool created = false;
    if (answer) {
        if (OGRFeatureH row = OGR_L_GetNextFeature(answer)) {
            created = OGR_F_GetFieldAsInteger(row, 0) == 1;
            OGR_F_Destroy(row);
        }
        GDALDatasetReleaseResultSet(dataset, answer);
    }
    return created && CPLGetLastErrorType() < CE_Failure;
}

bool deferGeoPackageIndexInserts(GDALDatasetH dataset, OGRLayerH layer, DeferredGeoPackageIndex &deferred)
{
    const char *column = OGR_L_GetGeometryColumn(layer);
    if (!column || !*column)
        return false;
    deferred.table = QStringLiteral("rtree_%1_%2").arg(QString::fromUtf8(OGR_L_GetName(layer)), QString::fromUtf8(column));
    const QByteArray trigger = (deferred.table + QStringLiteral("_insert")).toUtf8();
    const QByteArray literal = "'" + QByteArray(trigger).replace('\'', "''") + "'";
    const QByteArray select = "SELECT sql FROM sqlite_master WHERE type='trigger' AND name=" + literal;
    CPLErrorReset();
    OGRLayerH answer = GDALDatasetExecuteSQL(dataset, select.constData(), nullptr, nullptr);
    if (answer) {
        if (OGRFeatureH row = OGR_L_GetNextFeature(answer)) {
            deferred.insertTrigger = OGR_F_GetFieldAsString(row, 0);
            OGR_F_Destroy(row);
        }
        GDALDatasetReleaseResultSet(dataset, answer);
    }
    if (deferred.insertTrigger.isEmpty())
        return false;
    const QByteArray drop = "DROP TRIGGER \"" + QByteArray(trigger).replace('"', "\"\"") + "\"";
    if (OGRLayerH none = GDALDatasetExecuteSQL(dataset, drop.constData(), nullptr, nullptr))
        GDALDatasetReleaseResultSet(dataset, none);
    return CPLGetLastErrorType() < CE_Failure;
}

void fillDeferredGeoPackageIndexes(
    const QString &path, std::vector<DeferredGeoPackageIndex> &indexes, const SourceTaskControl *control)
{
    if (indexes.empty())
        return;
    const SqliteDatabase db = openSqlite(path, true);
    execSql(db.get(), QStringLiteral("BEGIN"));
    for (DeferredGeoPackageIndex &index : indexes) {
        packRtree(db.get(), index.table, control, &index.boxes);
        execSql(db.get(), QString::fromUtf8(index.insertTrigger));
    }
    execSql(db.get(), QStringLiteral("COMMIT"));
    indexes.clear();
}

namespace {

// A null-terminated view of `options` for GDAL; valid while `options` lives.
std::vector<char *> optionList(QByteArrayList &options)
{
    std::vector<char *> list;
    for (QByteArray &option : options)
        list.push_back(option.data());
    list.push_back(nullptr);
    return list;
}

} // namespace

void ConversionRun::convertLayer(OGRLayerH layer, const QString &sourceCrs)
{
    const QString name = QString::fromUtf8(OGR_L_GetName(layer));
    if (!selectedLayer.isEmpty() && name != selectedLayer)
        return;
    const bool kml = formatId == QLatin1String("kml") || formatId == QLatin1String("kmz");
    const bool dxf = formatId == QLatin1String("dxf");
    const bool gpkg = formatId == QLatin1String("gpkg");

    ConversionLayerOperations operations;
    const QString sourceText = sourceCrs.isEmpty() ? placingReferenceWkt(OGR_L_GetSpatialRef(layer)) : sourceCrs;
    // Where the data lies: the caller's extent, else what the driver knows
    // without reading the features (a Shapefile's or a GeoPackage's own
    // record of it). A driver that knows it only by reading every feature
    // (GeoJSON: a third parse of a large file, a third of the whole run) is
    // asked for it only where the choice of the operation depends on it;
    // then the points are checked against Web Mercator's latitudes as they
    // are converted, which refuses the same feature with the same sentence.
    OGREnvelope envelope;
    QRectF extent = dataExtent;
    const bool enveloped = extent.isNull()
        && (OGR_L_GetExtent(layer, &envelope, FALSE) == OGRERR_NONE
            || (areaChoosesOperation(sourceText) && OGR_L_GetExtent(layer, &envelope, TRUE) == OGRERR_NONE));
    if (enveloped)
        extent = QRectF(QPointF(envelope.MinX, envelope.MinY), QPointF(envelope.MaxX, envelope.MaxY));
    prepareLayerOperations(operations, sourceText, name, extent);
    // Longitude/latitude whose extent leaves Web Mercator's latitudes: the
    // feature beyond is looked for before anything is converted, rather than
    // after every feature before it.
    if (enveloped && target.webMercator && operations.check.isIdentity()
        && (beyondMapLatitude(envelope.MinY) || beyondMapLatitude(envelope.MaxY)))
        refuseBeyondWebMercator(layer, name);

    // Schema.
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const int fieldCount = OGR_FD_GetFieldCount(definition);
    if (OGR_FD_GetGeomFieldCount(definition) > 1 || fieldCount > 256)
        fail("conversion_schema_limit", QStringLiteral("暂不支持多几何字段或超过 256 个属性字段的图层。"));
    OGRwkbGeometryType geometryType = OGR_GT_GetLinear(OGR_L_GetGeomType(layer));
    // A Shapefile calls its multi-polygons polygons (and multi-lines lines),
    // and a GeoPackage's polygon layer holds multi-polygons where a plain
    // ogr2ogr from a Shapefile wrote them: formats that check the declared
    // type get the generic one.
    const bool typeLoose = sourceDriver == QLatin1String("ESRI Shapefile") || sourceDriver == QLatin1String("GPKG");
    if ((gpkg || formatId == QLatin1String("fgb")) && typeLoose
        && (wkbFlatten(geometryType) == wkbLineString || wkbFlatten(geometryType) == wkbPolygon)) {
        geometryType = OGR_GT_SetModifier(wkbUnknown, OGR_GT_HasZ(geometryType), OGR_GT_HasM(geometryType));
    }
    if (formatId == QLatin1String("csv") && OGR_FD_GetFieldIndex(definition, "WKT") >= 0) {
        fail("conversion_field_conflict",
            QStringLiteral("CSV 的 WKT 几何列与源字段重名，请重命名该字段或选择其他格式。"));
    }
    if (gpkg
        && (OGR_FD_GetFieldIndex(definition, "__tessary_fid") >= 0
            || OGR_FD_GetFieldIndex(definition, "__tessary_geometry") >= 0)) {
        fail("conversion_field_conflict",
            QStringLiteral("字段名与输出保留字段冲突，请先重命名 __tessary_fid / __tessary_geometry。"));
    }

    // Output layer.
    CPLErrorReset();
    const QByteArray outputName = outputLayerName(OGR_L_GetName(layer));
    QByteArrayList options = conversionLayerOptions(formatId, OGR_L_GetName(layer));
    std::vector<char *> optionPointers = optionList(options);
    OGRLayerH output = nullptr;
    {
        const DriverWriteCheck said;
        output = GDALDatasetCreateLayer(
            this->output, outputName.constData(), dxf ? nullptr : targetReference, geometryType, optionPointers.data());
        if (!output || said.refused()) {
            fail("conversion_layer_failed",
                QStringLiteral("无法创建结果图层，请尝试 GeoPackage 格式。") + said.detail());
        }
        driverNotes.take(said.warnings(), name, 0, true);
    }

    std::vector<int> fieldMap;
    // The text columns of fixed width, whose values a writer may have cut
    // inside a character (withoutCutCharacter), with that width.
    std::vector<std::pair<int, int>> fixedTexts;
    if (!dxf) {
        const QStringList names = fieldNamesAsRead(definition);
        for (int i = 0; i < fieldCount; ++i) {
            OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
            addOutputField(output, field, i, names.at(i).toUtf8());
            fieldMap.push_back(i);
            if (OGR_Fld_GetType(field) == OFTString && OGR_Fld_GetWidth(field) > 0)
                fixedTexts.emplace_back(i, OGR_Fld_GetWidth(field));
        }
    }

    if (gpkg && !createGeoPackageSpatialIndex(this->output, output))
        fail("conversion_layer_failed", QStringLiteral("无法创建结果图层，请尝试 GeoPackage 格式。"));
    DeferredGeoPackageIndex deferred;
    const bool deferIndex = gpkg && deferGeoPackageIndexInserts(this->output, output, deferred);
    if (gpkg && CPLGetLastErrorType() >= CE_Failure)
        fail("conversion_layer_failed", QStringLiteral("无法创建结果图层，请尝试 GeoPackage 格式。"));

    // Features.
    const qint64 featureCount = OGR_L_GetFeatureCount(layer, FALSE);
    if (control)
        control->total.store(std::max<qint64>(featureCount, 0));
    OGR_L_ResetReading(layer);
    if (gpkg && OGR_L_StartTransaction(output) != OGRERR_NONE)
        fail("conversion_write_failed", QStringLiteral("无法开始写入结果文件。"));
    const auto advance = [&] {
        if (!control)
            return;
        control->processed.store(featuresRead);
        const qint64 percent
            = featureCount >= 1 && singleLayer ? std::min<qint64>(95, featuresRead * 95 / featureCount) : -1;
        control->progress.store(int(percent));
    };
    const QString writeFailed = QStringLiteral("结果文件写入失败，未发布文件。");
    const bool shp = formatId == QLatin1String("shp");
    if (shp)
        prepareShapefileChecks(output);
    // GeoJSON has no number for NaN or an infinity (the driver leaves the
    // value out), and a GeoPackage stores NaN as null (SQLite does): such
    // values are counted here, since the driver warns of the first only
    // once per process, or not at all.
    std::vector<int> realColumns;
    if (formatId == QLatin1String("geojson") || gpkg) {
        for (int i = 0; i < fieldCount; ++i) {
            if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, i)) == OFTReal)
                realColumns.push_back(i);
        }
    }
    qint64 written = 0;
    qint64 layerRead = 0;
    // From here on the layer is the reader's until the loop ends.
    ConversionReadAhead reader(layer, control, readAhead);
    for (;;) {
        throwIfConversionCanceled(control);
        FeatureHandle feature;
        try {
            feature.reset(OGRFeature::ToHandle(reader.next().release()));
        } catch (const FeatureReadError &failure) {
            // A read stopped by a cancel is the cancel.
            throwIfConversionCanceled(control);
            fail("conversion_read_failed",
                QStringLiteral("图层“%1”的第 %2 个要素读取失败，源文件可能已损坏或不完整，未生成结果。")
                        .arg(name)
                        .arg(failure.ordinal())
                    + failure.bracketedDetail());
        }
        if (!feature)
            break;
        ++featuresRead;
        ++layerRead;
        FeatureHandle copy(OGR_F_Create(OGR_L_GetLayerDefn(output)));
        if (kml) {
            for (int i = 0; i < fieldCount; ++i) {
                if (OGR_F_IsFieldSetAndNotNull(feature.get(), i))
                    OGR_F_SetFieldString(copy.get(), i, OGR_F_GetFieldAsString(feature.get(), i));
            }
        } else if (!dxf
            && OGRFeature::FromHandle(copy.get())
                    ->SetFieldsFrom(OGRFeature::FromHandle(feature.get()), fieldMap.data(), FALSE)
                != OGRERR_NONE) {
            fail("conversion_record_failed", QStringLiteral("无法完整复制属性记录。"));
        }
        for (const auto &[column, width] : fixedTexts) {
            OGRFeature *values = OGRFeature::FromHandle(copy.get());
            if (!values->IsFieldSetAndNotNull(column))
                continue;
            const QByteArrayView text(values->GetFieldAsString(column));
            const QByteArrayView whole = withoutCutCharacter(text, width);
            if (whole.size() < text.size())
                values->SetField(column, whole.toByteArray().constData());
        }
        // The driver cuts a DBF value that does not fit and only warns:
        // such a number is refused here by field and feature, and a cut of
        // decimals that keeps the number is let through. A text too long
        // is found when the driver warns of anything.
        bool decimalsCut = false;
        if (shp)
            checkShapefileNumbers(copy.get(), layerRead, decimalsCut);
        const bool unheldNumbers = !realColumns.empty() && noteUnheldNumbers(copy.get(), realColumns, name, layerRead);

        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        if (dxf && (!geometry || OGR_G_IsEmpty(geometry))) {
            ++skippedEmpty;
            advance();
            continue;
        }
        if (geometry) {
            // The feature read is ours: its geometry is converted where it
            // is and handed on, not copied twice.
            const GIntBig fid = OGR_F_GetFID(feature.get());
            GeometryHandle converted;
            try {
                converted = convertGeometry(GeometryHandle(OGR_F_StealGeometry(feature.get())), operations);
            } catch (ConversionError &error) {
                nameConversionFeature(error, name, layerRead, fid);
                throw;
            }
            // The points are the target's now: a driver that looks at the
            // geometry's own system (GeoJSON's date-line check) would
            // otherwise take them for the source's.
            OGR_G_AssignSpatialReference(converted.get(), dxf ? nullptr : targetReference);
            if (OGR_F_SetGeometryDirectly(copy.get(), converted.get()) != OGRERR_NONE)
                fail("conversion_geometry_failed", QStringLiteral("无法写入转换后的几何。"));
            converted.release();
        }

        OGR_F_SetFID(copy.get(), OGRNullFID);
        // The driver's own floating point (a GeoPackage's spatial index) runs
        // with the vector state clear too.
        clearUpperVectorState();
        CPLErrorReset();
        {
            const DriverWriteCheck said;
            if (OGR_L_CreateFeature(output, copy.get()) != OGRERR_NONE || said.refused()) {
                if (gdalWriteRefused())
                    fail("conversion_write_failed", writeFailed);
                if (shp)
                    checkShapefileTexts(copy.get(), layerRead);
                throw refusedFeature(name, layerRead, OGR_F_GetFID(feature.get()), formatId, said);
            }
            if (said.warned()) {
                // A Shapefile's values are checked here, numbers before the
                // write and texts once the driver warned: what its warnings
                // tell is refused or counted already.
                if (shp)
                    checkShapefileTexts(copy.get(), layerRead);
                driverNotes.take(said.warnings(), name, layerRead, shp || unheldNumbers);
            }
        }
        ++written;
        if (deferIndex) {
            // The box the trigger would have stored: none for an empty or
            // missing geometry.
            OGRGeometryH stored = OGR_F_GetGeometryRef(copy.get());
            if (stored && !OGR_G_IsEmpty(stored)) {
                OGREnvelope box;
                OGR_G_GetEnvelope(stored, &box);
                deferred.boxes.push_back({ OGR_F_GetFID(copy.get()), box.MinX, box.MaxX, box.MinY, box.MaxY });
            }
        }
        // What the reader made goes back to it to be destroyed: the feature
        // read and the geometry, converted where it was.
        reader.giveBack(OGRFeatureUniquePtr(OGRFeature::FromHandle(feature.release())),
            OGRGeometryUniquePtr(OGRGeometry::FromHandle(OGR_F_StealGeometry(copy.get()))));
        advance();
        if (gpkg && written % 4096 == 0
            && (OGR_L_CommitTransaction(output) != OGRERR_NONE || OGR_L_StartTransaction(output) != OGRERR_NONE))
            fail("conversion_write_failed", writeFailed);
    }
    if (gpkg && OGR_L_CommitTransaction(output) != OGRERR_NONE)
        fail("conversion_write_failed", writeFailed);
    if (deferIndex)
        deferredIndexes.push_back(std::move(deferred));
    finishLayer(operations);
}

void ConversionRun::refuseBeyondWebMercator(OGRLayerH layer, const QString &name) const
{
    OGR_L_ResetReading(layer);
    qint64 ordinal = 0;
    for (;;) {
        throwIfConversionCanceled(control);
        FeatureHandle feature(OGR_L_GetNextFeature(layer));
        if (!feature)
            break;
        ++ordinal;
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        if (!geometry || OGR_G_IsEmpty(geometry))
            continue;
        OGREnvelope box;
        OGR_G_GetEnvelope(geometry, &box);
        if (beyondMapLatitude(box.MinY) || beyondMapLatitude(box.MaxY)) {
            fail("conversion_invalid_coordinate",
                conversionFeatureLabel(name, ordinal, OGR_F_GetFID(feature.get())) + webMercatorLatitudeRefusal());
        }
    }
    // Nothing found by the boxes: the points themselves are checked as
    // they are converted.
    OGR_L_ResetReading(layer);
}

QByteArray ConversionRun::outputLayerName(const QByteArray &sourceName) const
{
    const bool kml = formatId == QLatin1String("kml") || formatId == QLatin1String("kmz");
    return kml ? QStringLiteral("layer_%1").arg(layersWritten + 1).toUtf8() : sourceName;
}

void ConversionRun::addOutputField(OGRLayerH output, OGRFieldDefnH field, int index, const QByteArray &name)
{
    const bool kml = formatId == QLatin1String("kml") || formatId == QLatin1String("kmz");
    const bool shp = formatId == QLatin1String("shp");
    const QByteArray &fieldName = name;
    const QString named = QStringLiteral("字段“%1”").arg(QString::fromUtf8(fieldName));
    if (shp && fieldName.size() > kShapefileNameBytes) {
        fail("conversion_field_not_representable",
            named
                + QStringLiteral("有 %1 字节，SHP 字段名最多 10 字节；请选择 GeoPackage 保留完整字段名。")
                      .arg(fieldName.size()));
    }
    OGRFeatureDefnH outputDefinition = OGR_L_GetLayerDefn(output);
    // Field lookups ignore case, as a DBF's names do.
    const int twin = OGR_FD_GetFieldIndex(outputDefinition, fieldName.constData());
    const auto refuseTwin = [&] {
        fail("conversion_field_not_representable",
            named
                + QStringLiteral("与字段“%1”只有大小写不同，输出格式不区分字段名大小写；请先重命名其中一个，或选择 "
                                 "GeoPackage。")
                      .arg(QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(outputDefinition, twin)))));
    };
    if (shp && twin >= 0)
        refuseTwin();
    // A number column whose source declares no width (GeoPackage, GeoJSON)
    // gets the room the layer export gives it: the driver's 24 places hold
    // no population of 10^9 with its 15 decimals.
    OGRFieldDefn sized(OGRFieldDefn::FromHandle(field));
    sized.SetName(fieldName.constData());
    if (shp && sized.GetWidth() <= 0 && (sized.GetType() == OFTReal || sized.GetType() == OFTInteger64)) {
        const DbfColumnSize size = dbfColumnSize(
            sized.GetType() == OFTReal ? QStringLiteral("Double") : QStringLiteral("Integer64"), 0, 0);
        sized.SetWidth(size.width);
        sized.SetPrecision(size.precision);
    }
    CPLErrorReset();
    OGRErr created = OGRERR_NONE;
    const DriverWriteCheck said;
    if (kml) {
        OGRFieldDefnH text = OGR_Fld_Create(fieldName.constData(), OFTString);
        created = OGR_L_CreateField(output, text, FALSE);
        OGR_Fld_Destroy(text);
    } else {
        created = OGR_L_CreateField(output, OGRFieldDefn::ToHandle(&sized), FALSE);
    }
    if (created != OGRERR_NONE || said.refused()) {
        if (twin >= 0)
            refuseTwin();
        fail("conversion_field_not_representable",
            named + QStringLiteral("无法按原样写入此输出格式，请尝试 GeoPackage 或 GeoJSON。") + said.detail());
    }
    // A name or type the driver changed with a warning is refused below.
    driverNotes.take(said.warnings(), QString(), 0, true);
    OGRFieldDefnH written
        = index < OGR_FD_GetFieldCount(outputDefinition) ? OGR_FD_GetFieldDefn(outputDefinition, index) : nullptr;
    if (!written || QByteArray(OGR_Fld_GetNameRef(written)) != fieldName
        || OGR_Fld_GetType(written) != (kml ? OFTString : OGR_Fld_GetType(field))) {
        if (twin >= 0)
            refuseTwin();
        fail("conversion_field_not_representable",
            named + QStringLiteral("会被输出格式改名或改变类型，已停止转换；请使用 GeoPackage。"));
    }
}

void ConversionRun::prepareShapefileChecks(OGRLayerH output)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(output);
    const int count = OGR_FD_GetFieldCount(definition);
    shapefileColumns.clear();
    shapefileNumberColumns.clear();
    shapefileNames.clear();
    for (int i = 0; i < count; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
        shapefileColumns.push_back({ OGR_Fld_GetType(field), OGR_Fld_GetWidth(field), OGR_Fld_GetPrecision(field) });
        if (OGR_Fld_GetType(field) == OFTReal || OGR_Fld_GetType(field) == OFTInteger64)
            shapefileNumberColumns.push_back(i);
        shapefileNames.append(QString::fromUtf8(OGR_Fld_GetNameRef(field)));
    }
}

QString ConversionRun::shapefileValueName(qint64 ordinal, int column) const
{
    return QStringLiteral("第 %1 个要素的字段“%2”").arg(ordinal).arg(shapefileNames.at(column));
}

void ConversionRun::checkShapefileNumbers(OGRFeatureH feature, qint64 ordinal, bool &decimalsCut)
{
    // Runs for every value: the values are read where the feature holds
    // them, by the column's own type (the checked calls cost more than the
    // checks), and a sentence is made only for a refusal.
    const OGRFeature *values = OGRFeature::FromHandle(feature);
    for (const int i : shapefileNumberColumns) {
        const ShapefileColumn &column = shapefileColumns[std::size_t(i)];
        if (!values->IsFieldSetAndNotNullUnsafe(i))
            continue;
        if (column.type == OFTInteger64) {
            const qint64 number = values->GetFieldAsInteger64Unsafe(i);
            if (!dbfIntegerReadsBack(number)) {
                fail("conversion_record_failed",
                    shapefileValueName(ordinal, i)
                        + QStringLiteral("的值 %1 超过 SHP 整数字段能原样读回的 18 位，请尝试 GeoPackage。")
                              .arg(number));
            }
            continue;
        }
        const double number = values->GetFieldAsDoubleUnsafe(i);
        const DbfNumberFit fit = dbfNumberFit(number, column.width, column.precision);
        if (fit == DbfNumberFit::TooWide) {
            fail("conversion_record_failed",
                shapefileValueName(ordinal, i)
                    + QStringLiteral("的值 %1 超出 SHP 数值字段的宽度（%2 位，含 %3 位小数），请尝试 GeoPackage。")
                          .arg(QString::number(number, 'g', QLocale::FloatingPointShortest))
                          .arg(column.width)
                          .arg(column.precision));
        }
        if (fit == DbfNumberFit::DigitsLost)
            digitLosses.note(i, number, column.precision);
        decimalsCut = decimalsCut || fit == DbfNumberFit::DecimalsCut;
    }
}

bool ConversionRun::noteUnheldNumbers(
    OGRFeatureH feature, const std::vector<int> &columns, const QString &layer, qint64 ordinal)
{
    const OGRFeature *values = OGRFeature::FromHandle(feature);
    const bool geoJson = formatId == QLatin1String("geojson");
    bool found = false;
    for (const int i : columns) {
        if (!values->IsFieldSetAndNotNullUnsafe(i))
            continue;
        const double number = values->GetFieldAsDoubleUnsafe(i);
        if (geoJson ? std::isfinite(number) : !std::isnan(number))
            continue;
        found = true;
        const QString field = QString::fromUtf8(OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(feature, i)));
        auto loss = std::find_if(unheldNumbers.begin(), unheldNumbers.end(),
            [&](const UnheldNumbers &known) { return known.field == field; });
        if (loss == unheldNumbers.end())
            unheldNumbers.push_back({ field, 1, layer, ordinal });
        else
            ++loss->count;
    }
    return found;
}

QStringList ConversionRun::unheldNumberSentences() const
{
    const bool geoJson = formatId == QLatin1String("geojson");
    QStringList texts;
    for (const UnheldNumbers &loss : unheldNumbers) {
        texts.append(geoJson
                ? QStringLiteral("字段“%1”的 %2 个值为 NaN 或无穷大，GeoJSON 无法保存，已留空（首个在图层“%3”的第 %4 "
                                 "个要素）")
                      .arg(loss.field)
                      .arg(loss.count)
                      .arg(loss.firstLayer)
                      .arg(loss.firstOrdinal)
                : QStringLiteral("字段“%1”的 %2 个值为 NaN，GeoPackage 无法保存，已写为空值（首个在图层“%3”的第 %4 "
                                 "个要素）")
                      .arg(loss.field)
                      .arg(loss.count)
                      .arg(loss.firstLayer)
                      .arg(loss.firstOrdinal));
    }
    return texts;
}

void ConversionRun::checkShapefileTexts(OGRFeatureH feature, qint64 ordinal) const
{
    const OGRFeature *values = OGRFeature::FromHandle(feature);
    const int count = int(shapefileColumns.size());
    for (int i = 0; i < count; ++i) {
        if (shapefileColumns[std::size_t(i)].type != OFTString || !values->IsFieldSetAndNotNullUnsafe(i))
            continue;
        const qsizetype bytes = qstrlen(values->GetFieldAsStringUnsafe(i));
        if (bytes > kShapefileTextBytes) {
            fail("conversion_record_failed",
                shapefileValueName(ordinal, i)
                    + QStringLiteral("长 %1 字节，超出 SHP 文本字段的 %2 字节上限，请缩短该值或尝试 GeoPackage。")
                          .arg(bytes)
                          .arg(kShapefileTextBytes));
        }
    }
}

namespace {

// Where `extent` (in the source system's units) lies in longitude and
// latitude, through the source-to-geographic `check` operation: the box of
// a grid of its points; invalid when no point of it converts.
QRectF geographicArea(const QRectF &extent, const CoordinateOperation &check)
{
    if (extent.isNull() || !(extent.width() >= 0) || !(extent.height() >= 0))
        return {};
    constexpr int kSteps = 8;
    double west = INFINITY, south = INFINITY, east = -INFINITY, north = -INFINITY;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            const QPointF p = check.forward({ extent.left() + extent.width() * i / kSteps,
                extent.top() + extent.height() * j / kSteps });
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            west = std::min(west, p.x());
            east = std::max(east, p.x());
            south = std::min(south, p.y());
            north = std::max(north, p.y());
        }
    }
    if (!(west <= east) || !(south <= north) || west < -180.0 || east > 180.0 || south < -90.0 || north > 90.0)
        return {};
    // A single point still needs an area of some size.
    constexpr double kMinimum = 1e-6;
    return QRectF(QPointF(west, south), QPointF(std::max(east, west + kMinimum), std::max(north, south + kMinimum)));
}

} // namespace

bool ConversionRun::areaChoosesOperation(const QString &sourceText) const
{
    // Refused by prepareLayerOperations() before anything is read.
    if (sourceText.isEmpty())
        return false;
    SpatialReferenceHandle source(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(source.get(), sourceText.toUtf8().constData()) != OGRERR_NONE || !targetReference)
        return false;
    // Between systems of one geodetic datum the operation is a conversion
    // alone, the same wherever the data lies; a change of datum may have
    // an operation of its own for each region.
    return !OSRIsSameGeogCS(source.get(), targetReference);
}

void ConversionRun::prepareLayerOperations(ConversionLayerOperations &operations, const QString &sourceText,
    const QString &layerName, const QRectF &extent) const
{
    if (sourceText.isEmpty())
        throw sourceCrsRequired(layerName);
    SpatialReferenceHandle sourceReference(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(sourceReference.get(), sourceText.toUtf8().constData()) != OGRERR_NONE
        || !(OSRIsGeographic(sourceReference.get()) || OSRIsProjected(sourceReference.get()))) {
        fail("conversion_source_crs_invalid", QStringLiteral("仅支持二维地理或投影坐标系，请检查源文件坐标定义。"));
    }
    SpatialReferenceHandle geographic(OSRCloneGeogCS(sourceReference.get()));
    const QString geographicWkt = spatialReferenceWkt(geographic.get());
    if (geographicWkt.isEmpty() || !createCoordinateOperation(operations.check, sourceText, geographicWkt, false))
        fail("conversion_source_crs_invalid", QStringLiteral("无法检查源坐标位置，请核对源坐标系。"));
    // The operation is chosen for where the layer's data lies.
    if (!createCoordinateOperation(
            operations.main, sourceText, targetText, allowApproximate, geographicArea(extent, operations.check))) {
        fail("conversion_operation_unavailable", operations.main.status().value(QStringLiteral("message")).toString());
    }
    operations.approximate = operations.main.status().value(QStringLiteral("approximate")).toBool();
}

GeometryHandle ConversionRun::convertGeometry(GeometryHandle geometry, const ConversionLayerOperations &operations)
{
    const bool curved = OGR_G_HasCurveGeometry(geometry.get(), TRUE);
    const bool hasZ = OGR_G_Is3D(geometry.get());
    const bool hasM = OGR_G_IsMeasured(geometry.get());
    // A simple feature (no collection that could hold curves) is its own
    // linear form: GDAL would only clone it.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry.get()));
    const bool simple = type == wkbPoint || type == wkbLineString || type == wkbPolygon || type == wkbMultiPoint
        || type == wkbMultiLineString || type == wkbMultiPolygon;
    GeometryHandle linear
        = simple ? std::move(geometry) : GeometryHandle(OGR_G_GetLinearGeometry(geometry.get(), 1.0, nullptr));
    if (!linear)
        fail("conversion_geometry_failed", QStringLiteral("无法读取要素几何。"));
    qint64 vertices = 0;
    transformConversionGeometry(
        linear.get(), operations.main, operations.check, target, control, vertices, outsideArea, 0);
    linearised = linearised || curved;
    zSeen = zSeen || hasZ;
    mSeen = mSeen || hasM;
    return linear;
}

void ConversionRun::finishLayer(const ConversionLayerOperations &operations)
{
    ++layersWritten;
    approximate = approximate || operations.approximate;
}

} // namespace tessary::spatial
