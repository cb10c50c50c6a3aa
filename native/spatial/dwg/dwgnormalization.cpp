/*
 * Turns a decoded drawing into a GeoPackage with one table per drawing layer. normalize opens the
 * input through GDAL, creates the output inside one transaction and reads the entities one by one,
 * passing each model-space one to a Normalizer. That object splits collections into simple parts
 * and writes one row per part, creating tables as new layer names turn up. Its public fields are
 * the channel between the two: normalize must set the output, the definition, the source feature
 * and the layer name before each copy. Failures are thrown as codes, and the small owner structs
 * release the GDAL handles on the way out.
 */
#include "spatial/dwg/dwgnormalization.h"

#include "common/throwunless.h"
#include "spatial/cache/diskbudget.h"
#include "spatial/cache/featurereaderror.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/cache/threadconfigoptions.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QDir>
#include <QHash>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The entity itself is depth 0, so parts nested 64 deep still pass and depth 65 throws. This
// bounds the recursion of copyDrawingGeometry.
constexpr int kDepthLimit = 64;

// A vertex with NaN or an infinite coordinate anywhere in the geometry; its
// parts (rings, members) are read through.
bool hasNonFiniteVertex(OGRGeometryH geometry)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    for (int i = 0; i < parts; ++i) {
        if (hasNonFiniteVertex(OGR_G_GetGeometryRef(geometry, i)))
            return true;
    }
    // A polygon has no points of its own here, as its rings were visited as parts above.
    const int points = OGR_G_GetPointCount(geometry);
    for (int i = 0; i < points; ++i) {
        double x = 0;
        double y = 0;
        double z = 0;
        OGR_G_GetPoint(geometry, i, &x, &y, &z);
        // Z is read but not tested, because the copy that gets written is flattened to 2D.
        if (!std::isfinite(x) || !std::isfinite(y))
            return true;
    }
    return false;
}

void CPL_STDCALL collectWarning(CPLErr type, CPLErrorNum, const char *message)
{
    // GDAL calls a plain function, so the collector travels as the user data given when the
    // handler was pushed.
    auto *collector = static_cast<GdalWarningCollector *>(CPLGetErrorHandlerUserData());
    if (!collector || type == CE_Debug || type == CE_None)
        return;
    // Counting goes on after the fifth message, so the count can exceed the number of kept texts.
    ++collector->count;
    if (collector->messages.size() < 5)
        collector->messages.append(QString::fromUtf8(message ? message : "").left(512));
}

// Closes the dataset when the scope ends, also by a throw. Code that closes the handle itself must
// null it afterwards, or it would be closed twice.
struct DatasetCloser
{
    GDALDatasetH handle = nullptr;
    ~DatasetCloser()
    {
        if (handle)
            GDALClose(handle);
    }
};

// The state shared by the normalisation and its feature writer.
class Normalizer
{
public:
    Normalizer(SourceTaskControl *control, const QString &folder)
        : m_control(control)
        , m_folder(folder)
        , m_gpkgPath(QDir(folder).filePath(QStringLiteral("drawing.gpkg")))
    {
    }

    // Borrowed: normalize owns and closes the dataset.
    GDALDatasetH output = nullptr;
    OGRFeatureDefnH inputDefinition = nullptr;
    // Valid only while normalize holds the entity just read. Each row made from it takes its
    // attributes and style from here.
    OGRFeatureH sourceFeature = nullptr;
    QByteArray layerName;
    QStringList layers;
    // Counts rows written, not entities: a collection of three lines adds 3.
    qint64 decodedFeatures = 0;
    qint64 paperSpaceSkipped = 0;
    // Counts missing or empty geometries and parts of a type that is not copied. One entity can
    // add several.
    qint64 unsupportedGeometry = 0;

    OGRLayerH createDrawingLayer(const QByteArray &name, OGRFeatureDefnH definition);
    void copyDrawingGeometry(OGRGeometryH geometry, int depth);

private:
    struct Table
    {
        OGRLayerH layer = nullptr;
        // Index of the style column, which is appended after the drawing's own fields.
        int styleField = -1;
    };
    SourceTaskControl *m_control;
    QString m_folder;
    QString m_gpkgPath;
    QHash<QByteArray, Table> m_tables;
};

// Returns the table for a layer name, creating it on first sight. The definition matters only
// then; later calls with the same name reuse the table as it is.
OGRLayerH Normalizer::createDrawingLayer(const QByteArray &name, OGRFeatureDefnH definition)
{
    if (const auto it = m_tables.constFind(name); it != m_tables.constEnd())
        return it->layer;
    // The number is the count of tables so far, and the name is appended to the layer list in the
    // same call, so entry 2 of the list belongs to cad_2.
    const QByteArray tableName = "cad_" + QByteArray::number(m_tables.size());
    const char *options[] = { "SPATIAL_INDEX=NO", nullptr };
    OGRLayerH table
        = GDALDatasetCreateLayer(output, tableName.constData(), nullptr, wkbUnknown, const_cast<char **>(options));
    throwUnless(table, "dwg_cache_write_failed");
    const int fields = OGR_FD_GetFieldCount(definition);
    for (int i = 0; i < fields; ++i)
        throwUnless(OGR_L_CreateField(table, OGR_FD_GetFieldDefn(definition, i), TRUE) == OGRERR_NONE,
            "dwg_cache_write_failed");
    OGRFieldDefnH style = OGR_Fld_Create("OGRStyle", OFTString);
    const OGRErr created = OGR_L_CreateField(table, style, TRUE);
    // Destroyed before the result is checked, so that a throw does not leak the definition.
    OGR_Fld_Destroy(style);
    throwUnless(created == OGRERR_NONE, "dwg_cache_write_failed");
    m_tables.insert(name, { table, OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(table)) - 1 });
    layers.append(QString::fromUtf8(name));
    return table;
}

// Writes one row for each simple part of the geometry. Collections and surfaces are descended
// into, while multi-part types stay together in a single row.
void Normalizer::copyDrawingGeometry(OGRGeometryH geometry, int depth)
{
    throwIfCanceled(m_control);
    throwUnless(depth <= kDepthLimit, "source_geometry_depth_limit");
    if (!geometry || OGR_G_IsEmpty(geometry)) {
        ++unsupportedGeometry;
        return;
    }
    // Flattening the type drops its Z and M flags, so 3D variants match the same cases.
    switch (wkbFlatten(OGR_G_GetGeometryType(geometry))) {
    case wkbGeometryCollection:
    case wkbPolyhedralSurface:
    case wkbTIN:
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            copyDrawingGeometry(OGR_G_GetGeometryRef(geometry, i), depth + 1);
        return;
    case wkbPoint:
    case wkbLineString:
    case wkbPolygon:
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
        break;
    default:
        ++unsupportedGeometry;
        return;
    }
    // The cache could not index such a shape; the drawing is refused with a
    // message that says why.
    throwUnless(!hasNonFiniteVertex(geometry), "dwg_invalid_coordinates:图纸含有无效坐标（NaN 或无穷大），无法加载");
    OGRLayerH table = createDrawingLayer(layerName, inputDefinition);
    // The lookup relies on the call above having inserted the entry. No table is added while the
    // reference is in use.
    const Table &entry = m_tables[layerName];
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(table));
    struct FeatureDestroyer
    {
        OGRFeatureH f;
        ~FeatureDestroyer() { OGR_F_Destroy(f); }
    } destroyer { feature };
    throwUnless(OGR_F_SetFrom(feature, sourceFeature, TRUE) == OGRERR_NONE, "dwg_cache_write_failed");
    // Several rows can stem from one source feature, so the id is cleared and the GeoPackage
    // assigns its own.
    OGR_F_SetFID(feature, OGRNullFID);
    // The geometry still belongs to the source entity or its collection, so a clone is flattened.
    // The feature takes ownership of the clone, even if setting it fails.
    OGRGeometryH copy = OGR_G_Clone(geometry);
    OGR_G_FlattenTo2D(copy);
    throwUnless(OGR_F_SetGeometryDirectly(feature, copy) == OGRERR_NONE, "dwg_cache_write_failed");
    if (const char *style = OGR_F_GetStyleString(sourceFeature))
        OGR_F_SetFieldString(feature, entry.styleField, style);
    else
        OGR_F_SetFieldNull(feature, entry.styleField);
    throwUnless(OGR_L_CreateFeature(table, feature) == OGRERR_NONE, "dwg_cache_write_failed");
    ++decodedFeatures;
    // True at 256, 512 and so on, which keeps the progress update and the disk check off most
    // rows.
    if ((decodedFeatures & 255) == 0) {
        if (m_control)
            m_control->processed.store(decodedFeatures);
        checkDiskBudget(m_folder, m_gpkgPath);
    }
}

} // namespace

GdalWarningCollector::GdalWarningCollector()
{
    // GDAL keeps error handlers in a stack per thread, so the collector must be destroyed on the
    // thread that made it, after any handler pushed later is gone.
    CPLPushErrorHandlerEx(collectWarning, this);
}

GdalWarningCollector::~GdalWarningCollector()
{
    CPLPopErrorHandler();
}

QVariantMap normalize(
    const QString &folder, const QString &tag, const std::shared_ptr<SourceTaskControl> &control, bool legacy)
{
    // One segment per degree of arc, for this thread only and until the end.
    ThreadConfigOptionsGuard arcStep;
    arcStep.set("OGR_ARC_STEPSIZE", "1");
    // Declared before both datasets, so it is destroyed after them and also catches warnings
    // raised while they close.
    GdalWarningCollector collector;
    const QDir dir(folder);

    DatasetCloser input;
    {
        const char *dxf[] = { "DXF", nullptr };
        const char *cad[] = { "CAD", nullptr };
        // Without this option the DXF reader would merge the geometries of an inserted block into
        // compound ones.
        const char *plain[] = { "MERGE_BLOCK_GEOMETRIES=NO", nullptr };
        const char *utf8[] = { "MERGE_BLOCK_GEOMETRIES=NO", "ENCODING=UTF-8", nullptr };
        const QByteArray path
            = dir.filePath(legacy ? QStringLiteral("input.dwg") : QStringLiteral("drawing.dxf")).toUtf8();
        // Tags compare as text: AC1024 is not below AC1021 and is read as UTF-8, whereas AC1018
        // leaves the encoding to the driver. The driver list stops GDAL from trying other formats.
        input.handle = GDALOpenEx(path.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, legacy ? cad : dxf,
            legacy ? nullptr : (tag >= QLatin1String("AC1021") ? utf8 : plain), nullptr);
    }
    throwUnless(input.handle, "dwg_open_failed:无法读取解码后的图纸");

    Normalizer state(control.get(), folder);
    DatasetCloser output;
    {
        GDALDriverH gpkg = GDALGetDriverByName("GPKG");
        output.handle = gpkg ? GDALCreate(gpkg, dir.filePath(QStringLiteral("drawing.gpkg")).toUtf8().constData(), 0, 0,
                            0, GDT_Unknown, nullptr)
                             : nullptr;
    }
    throwUnless(output.handle, "source_cache_not_writable");
    throwUnless(GDALDatasetStartTransaction(output.handle, TRUE) == OGRERR_NONE, "dwg_cache_write_failed");
    state.output = output.handle;

    // The DXF route reads one OGR layer and takes the drawing layer from a field of each entity.
    // The CAD driver's layers are all read, each named after itself.
    const int layerCount = legacy ? GDALDatasetGetLayerCount(input.handle) : 1;
    // Entities are numbered in reading order over the whole drawing.
    qint64 entitiesRead = 0;
    for (int index = 0; index < layerCount; ++index) {
        OGRLayerH layer = GDALDatasetGetLayer(input.handle, index);
        throwUnless(layer, "dwg_no_supported_geometry:图纸没有可读取的空间实体");
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        const int layerField = OGR_FD_GetFieldIndex(definition, "Layer");
        // Is -1 when the field is missing; no entity is then skipped as paper space.
        const int paperField = OGR_FD_GetFieldIndex(definition, "PaperSpace");
        throwUnless(legacy || layerField >= 0, "dwg_layer_field_missing");
        state.inputDefinition = definition;
        const QByteArray inputName = OGR_L_GetName(layer);
        OGR_L_ResetReading(layer);
        for (;;) {
            throwIfCanceled(control);
            // The DXF reader leaves out an entity it fails on and reports the
            // failure during the read that hands out the next one.
            OGRFeatureUniquePtr read;
            try {
                read = readNextFeature(layer, entitiesRead + 1);
            } catch (const FeatureReadError &failure) {
                // A cancellation takes precedence over the read failure it may coincide with.
                throwIfCanceled(control);
                throw std::runtime_error(
                    (QStringLiteral("dwg_read_failed:图纸第 %1 个实体读取失败，未发布不完整工作副本")
                            .arg(failure.ordinal())
                        + failure.bracketedDetail())
                        .toStdString());
            }
            if (!read)
                break;
            // Counted before the paper-space test, so skipped entities use up a number too.
            ++entitiesRead;
            OGRFeatureH feature = OGRFeature::ToHandle(read.get());
            if (paperField >= 0 && OGR_F_GetFieldAsInteger(feature, paperField) != 0) {
                ++state.paperSpaceSkipped;
                continue;
            }
            state.sourceFeature = feature;
            state.layerName = legacy ? inputName : QByteArray(OGR_F_GetFieldAsString(feature, layerField));
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            // The linear copy is a new geometry owned by this block, with curves split at steps of
            // at most one degree. A missing geometry takes the other branch and is counted as
            // unsupported.
            if (legacy && geometry) {
                OGRGeometryH linear = OGR_G_GetLinearGeometry(geometry, 1.0, nullptr);
                throwUnless(linear, "dwg_read_failed:无法转换兼容几何");
                struct GeometryDestroyer
                {
                    OGRGeometryH g;
                    ~GeometryDestroyer() { OGR_G_DestroyGeometry(g); }
                } linearOwner { linear };
                state.copyDrawingGeometry(linear, 0);
            } else {
                state.copyDrawingGeometry(geometry, 0);
            }
        }
    }
    throwUnless(state.decodedFeatures > 0, "dwg_no_supported_geometry:图纸没有可加载的模型空间点、线或面");
    throwUnless(GDALDatasetCommitTransaction(output.handle) == OGRERR_NONE, "dwg_cache_write_failed");
    // Closing can still write and fail. Clearing the last error first means that the check after
    // the close sees only errors of the close itself.
    CPLErrorReset();
    GDALClose(output.handle);
    output.handle = nullptr;
    throwUnless(CPLGetLastErrorType() < CE_Failure, "dwg_cache_write_failed");
    // Repeats the check for the rows since the last multiple of 256 and for what the close wrote.
    checkDiskBudget(folder, dir.filePath(QStringLiteral("drawing.gpkg")));
    if (control)
        control->processed.store(state.decodedFeatures);

    // The warning count spans the whole run, including the writing of the GeoPackage.
    return { { QStringLiteral("layers"), state.layers }, { QStringLiteral("decodedFeatures"), state.decodedFeatures },
        { QStringLiteral("paperSpaceSkipped"), state.paperSpaceSkipped },
        { QStringLiteral("unsupportedGeometry"), state.unsupportedGeometry },
        { QStringLiteral("readerWarnings"), collector.count },
        { QStringLiteral("warningExamples"), collector.messages }, { QStringLiteral("legacyFallback"), legacy },
        { QStringLiteral("paperSpaceFilterGuaranteed"), !legacy },
        { QStringLiteral("decoder"),
            legacy ? QStringLiteral("GDAL CAD / R2000 compatibility") : QStringLiteral("LibreDWG 0.14 / GDAL DXF") } };
}

} // namespace tessary::spatial
