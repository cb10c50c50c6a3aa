/*
 * Inspects vector data before an import and answers with plain variant maps. One entry point
 * describes a single SHP or GeoJSON file with its fields, sample rows, extent and encoding; the
 * other serves a geodatabase folder, drawing, SQL dump or database, giving either one page of its
 * layer list or the details of one named layer. Both open the data read through GDAL, poll the
 * task control between steps, and share the sampling and extent helpers, while each kind of
 * container has its own rule for which layers count as loadable. Exceptions derived from
 * std::exception end up as text in the map's "error" entry, which is an empty string on success.
 */
#include "spatial/cache/sourcecatalogreaders.h"

#include "common/datasetfiles.h"
#include "common/regularfileopen.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/featurereaderror.h"
#include "spatial/cache/geojsonobjectsizeguard.h"
#include "spatial/cache/progressinput.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/shapefiletext.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/schema/namefield.h"

#include <QFileInfo>
#include <cpl_error.h>
#include <gdal.h>
#include <map>
#include <ogrsf_frmts.h>
#include <optional>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The text thrown here becomes the "error" value of the result map, because both entry points
// catch std::exception. Some texts carry a message for the user after the code and a colon, so the
// code part must stay in front.
[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Closes the dataset on every way out, including a throw from sampling. Layer handles and features
// taken from it are only usable while this object lives.
struct InspectionDataset
{
    GDALDatasetH handle = nullptr;
    ~InspectionDataset()
    {
        if (handle)
            GDALClose(handle);
    }
};

// Unregisters the read wrapper when the reader returns.
struct InspectionInput
{
    ProgressInput input;
    ~InspectionInput() { unregisterProgressInput(input); }
};

// The FALSE argument asks GDAL not to scan the whole layer for its extent. When the driver cannot
// tell it cheaply the call fails, and the caller gets an empty map rather than an error.
QVariantMap layerExtent(OGRLayerH layer)
{
    OGREnvelope envelope;
    if (OGR_L_GetExtent(layer, &envelope, FALSE) != OGRERR_NONE)
        return QVariantMap();
    return { { QStringLiteral("minX"), envelope.MinX }, { QStringLiteral("minY"), envelope.MinY },
        { QStringLiteral("maxX"), envelope.MaxX }, { QStringLiteral("maxY"), envelope.MaxY } };
}

// Up to 5 sample rows with their values, names and default names; with
// `withType` each row also tells its own geometry kind.
QVariantList sampleRows(OGRLayer *layer, const QVariantList &fields, const SourceTaskControl *control, bool withType)
{
    QVariantList rows;
    // Default names are numbered per geometry kind, not per row. Rows of the kinds point, line,
    // point get the numbers 1, 1 and 2; rows without geometry and rows of an unsupported type
    // share the counter of kind 0.
    std::map<int, qint64> perKind;
    // Sampling starts from the first feature whatever was read from the layer before, since the
    // read position belongs to the layer and not to this function.
    layer->ResetReading();
    while (rows.size() < 5) {
        throwIfCanceled(control);
        // A record the driver could not read is handed out without its
        // geometry: such a row is no sample of the file.
        OGRFeatureUniquePtr read;
        try {
            read = readNextFeature(layer, rows.size() + 1);
        } catch (const FeatureReadError &) {
            // A read the cancel stopped is the cancel.
            throwIfCanceled(control);
            // Without a cancel the read error goes on to the caller, so one unreadable record
            // among the first five fails the whole inspection instead of being skipped.
            throw;
        }
        // A null feature is the end of the layer. A layer with three features gives three rows,
        // and an empty one gives an empty list, which is no error.
        if (!read)
            break;
        OGRFeatureH feature = OGRFeature::ToHandle(read.get());
        const QVariantMap attributes = readFeatureAttributes(feature, fields, false);
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        // Kind 0 stands for both a missing geometry and a type that cannot be loaded. That is why
        // the "geometryType" choice below tests the geometry pointer before it tests the kind.
        const int kind = geometry ? sourceGeometryKind(OGR_G_GetGeometryType(geometry)) : 0;

        QVariantMap values;
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            values.insert(
                it.key(), it.value().isNull() ? QVariant() : QVariant(attributeDisplayText(it.value()).left(256)));
        // Display texts are cut to 256 characters so that a long value does not swell the result,
        // and null values stay in the map as invalid variants, which keeps them apart from empty
        // text. "names" carries the same map as "values".
        QVariantMap row { { QStringLiteral("values"), values }, { QStringLiteral("names"), values },
            { QStringLiteral("defaultName"), defaultFeatureName(kind, ++perKind[kind]) } };
        if (withType) {
            row.insert(QStringLiteral("geometryType"),
                !geometry       ? QStringLiteral("none")
                    : kind == 0 ? QStringLiteral("unsupported")
                                : sourceKindName(kind));
        }
        rows.append(row);
    }
    return rows;
}

// The suffix alone decides, and only when no connection settings are given: with a non-empty
// `postgres` map the path plays no part.
bool isDrawingPath(const QString &path, const QVariantMap &postgres)
{
    return postgres.isEmpty() && QFileInfo(path).suffix().toLower() == QLatin1String("dwg");
}

// A table of a database: not counted, loadable when its one geometry column
// has a type the loader can split into points, lines and polygons.
QVariantMap databaseCatalogItem(OGRLayerH layer)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const OGRwkbGeometryType declared = OGR_L_GetGeomType(layer);
    // The linear form of the declared type is classified, so a curved type counts as its straight
    // counterpart: a table of multi-surfaces is taken as multi-polygons and gets the polygon kind.
    const int kind = sourceGeometryKind(OGR_GT_GetLinear(declared));
    int fieldCount = OGR_FD_GetFieldCount(definition);
    // The feature id column is normally kept out of the layer definition, yet it counts as a field
    // here. A table with 256 attributes and a separate id column therefore has 257 fields and is
    // over the limit; an id column already in the definition is not counted twice.
    const QString fidColumn = QString::fromUtf8(OGR_L_GetFIDColumn(layer));
    if (!fidColumn.isEmpty() && OGR_FD_GetFieldIndex(definition, fidColumn.toUtf8().constData()) < 0)
        ++fieldCount;
    const bool singleGeometry = OGR_FD_GetGeomFieldCount(definition) == 1;
    const bool loadable = isSupportedGeometryType(declared);
    const bool supported = loadable && singleGeometry && fieldCount <= 256;
    QString reason;
    if (!supported) {
        // The first failed condition gives the reason, in the order field count, geometry columns,
        // type. A table with 300 fields and two geometry columns is reported for its fields only.
        reason = fieldCount > 256 ? QStringLiteral("字段数量超过 256 个")
            : !singleGeometry     ? QStringLiteral("需要单个几何列")
                                  : QStringLiteral("暂不支持无几何表或此几何类型");
    }
    // "mixed" marks a supported table whose declared type names no single kind, such as a generic
    // geometry column. The count of -1 tells the receiver that the rows were not counted, so it
    // must not be read as an empty table.
    return { { QStringLiteral("layer"), QString::fromUtf8(OGR_L_GetName(layer)) },
        { QStringLiteral("geometryType"),
            supported && declared != wkbNone && kind == 0 ? QStringLiteral("mixed") : sourceKindName(kind) },
        { QStringLiteral("featureCount"), qint64(-1) }, { QStringLiteral("fieldCount"), fieldCount },
        { QStringLiteral("crs"), spatialReferenceLabel(OGR_L_GetSpatialRef(layer), QStringLiteral("未定义")) },
        { QStringLiteral("supported"), supported }, { QStringLiteral("reason"), reason } };
}

// A drawing layer: loadable when the decoding wrote entities to it; its
// table declares no single type, so a loadable layer is "mixed".
QVariantMap drawingCatalogItem(OGRLayerH layer, const QString &name)
{
    const OGRwkbGeometryType declared = OGR_L_GetGeomType(layer);
    const int kind = sourceGeometryKind(OGR_GT_GetLinear(declared));
    const int fieldCount = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer));
    // The count is not forced, so a driver that would have to scan may answer -1 for unknown. The
    // test below compares with 0 and not with "greater than 0", so a layer of unknown size stays
    // loadable and only one known to be empty is refused.
    const qint64 features = OGR_L_GetFeatureCount(layer, FALSE);
    const bool supported = features != 0 && fieldCount <= 256;
    QString reason;
    if (!supported)
        reason = fieldCount > 256 ? QStringLiteral("字段数量超过 256 个") : QStringLiteral("没有驱动可读取的空间实体");
    return { { QStringLiteral("layer"), name },
        { QStringLiteral("geometryType"),
            supported && declared != wkbNone && kind == 0 ? QStringLiteral("mixed") : sourceKindName(kind) },
        { QStringLiteral("featureCount"), features }, { QStringLiteral("fieldCount"), fieldCount },
        { QStringLiteral("crs"), QStringLiteral("未定义（需指定）") }, { QStringLiteral("supported"), supported },
        { QStringLiteral("reason"), reason } };
}

// A table of an SQL dump: counted, loadable without geometry too. Read
// through the C++ interface (its layers throw).
QVariantMap sqlCatalogItem(OGRLayer *layer)
{
    const OGRwkbGeometryType declared = layer->GetGeomType();
    const int kind = sourceGeometryKind(OGR_GT_GetLinear(declared));
    const int fieldCount = layer->GetLayerDefn()->GetFieldCount();
    // A table declared without geometry passes here, and its item then shows the name of kind 0
    // rather than "mixed", because the "mixed" case below excludes wkbNone.
    const bool loadable = declared == wkbNone || isSupportedGeometryType(declared);
    const bool supported = loadable && fieldCount <= 256;
    QString reason;
    if (!supported)
        reason
            = fieldCount > 256 ? QStringLiteral("字段数量超过 256 个") : QStringLiteral("暂不支持无几何表或此几何类型");
    return { { QStringLiteral("layer"), QString::fromUtf8(layer->GetName()) },
        { QStringLiteral("geometryType"),
            supported && declared != wkbNone && kind == 0 ? QStringLiteral("mixed") : sourceKindName(kind) },
        { QStringLiteral("featureCount"), qint64(layer->GetFeatureCount(FALSE)) },
        { QStringLiteral("fieldCount"), fieldCount },
        { QStringLiteral("crs"),
            spatialReferenceLabel(OGRSpatialReference::ToHandle(layer->GetSpatialRef()), QStringLiteral("未定义")) },
        { QStringLiteral("supported"), supported }, { QStringLiteral("reason"), reason } };
}

QVariantMap catalogItem(OGRLayerH layer)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    // The declared type must give a kind of its own: a layer of kind 0, with no geometry or with a
    // generic type, is listed as unsupported, so this item has no "mixed" case.
    const int kind = sourceGeometryKind(OGR_L_GetGeomType(layer));
    const int fieldCount = OGR_FD_GetFieldCount(definition);
    const bool supported = kind != 0 && fieldCount <= 256;
    QString reason;
    if (!supported)
        reason
            = fieldCount > 256 ? QStringLiteral("字段数量超过 256 个") : QStringLiteral("暂不支持无几何表或此几何类型");
    return { { QStringLiteral("layer"), QString::fromUtf8(OGR_L_GetName(layer)) },
        { QStringLiteral("geometryType"), sourceKindName(kind) },
        { QStringLiteral("featureCount"), qint64(OGR_L_GetFeatureCount(layer, FALSE)) },
        { QStringLiteral("fieldCount"), fieldCount },
        { QStringLiteral("crs"), spatialReferenceLabel(OGR_L_GetSpatialRef(layer), QStringLiteral("未定义")) },
        { QStringLiteral("supported"), supported }, { QStringLiteral("reason"), reason } };
}

} // namespace

// Describes one SHP or GeoJSON file from its first layer. The checks run from cheap to costly:
// existence, suffix, regular files, then the open, the field list, five sample rows and the
// extent. An empty `encoding` leaves the choice to the shapefile driver, and a GeoJSON file
// ignores it and reports UTF-8. A cancel or failure at any step throws to the end of the function
// and returns a map holding only "error".
QVariantMap inspectSourceFile(
    const QString &path, const QString &encoding, const std::shared_ptr<SourceTaskControl> &control)
{
    try {
        throwIfCanceled(control);
        initGdalProj();
        QuietGdalErrors quiet;
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        const bool geoJson = suffix == QLatin1String("geojson") || suffix == QLatin1String("json");
        // Existence is tested before the suffix and file type, so a path that names nothing is
        // reported as missing and not as the wrong kind of file.
        if (!info.exists())
            fail(kMissingSourceFile);
        if (!info.isFile() || (!geoJson && suffix != QLatin1String("shp")))
            fail("invalid_source_path:请选择 SHP 或 GeoJSON 文件");
        const CancelableOpen cancelable(path, control);
        if (!datasetFilesAreRegular(path))
            fail(kNotRegularDataFile);

        std::optional<GeoJsonObjectSizeGuard> guard;
        // `driver` and `optionText` own the bytes that the pointer arrays refer to. Both must
        // live, unchanged, until GDALOpenEx has returned, so no temporary may take their place.
        QByteArray driver = geoJson ? QByteArray("GeoJSON") : QByteArray("ESRI Shapefile");
        const char *drivers[] = { driver.constData(), nullptr };
        QList<QByteArray> optionText;
        if (geoJson) {
            guard.emplace();
            optionText = { QByteArray("NATIVE_DATA=NO"), QByteArray("ARRAY_AS_STRING=YES") };
        } else if (!encoding.isEmpty()) {
            optionText = { QByteArray("ENCODING=") + encoding.toUtf8() };
        }
        std::vector<const char *> options;
        for (const QByteArray &option : std::as_const(optionText))
            options.push_back(option.constData());
        // GDAL reads the option list up to a null pointer. With no options the list holds just
        // this terminator.
        options.push_back(nullptr);

        // Declared before the dataset on purpose: locals are destroyed in reverse order, so the
        // dataset is closed while its input wrapper is still registered.
        InspectionInput input;
        input.input = registerProgressInput(path, control, geoJson, 0, 100);
        InspectionDataset dataset;
        dataset.handle = GDALOpenEx(
            input.input.openPath.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options.data(), nullptr);
        // A cancel can make the open fail. Checking it before the handle keeps a canceled job from
        // being reported as a damaged file.
        throwIfCanceled(control);
        if (!dataset.handle && (progressInputMetIrregularFile(input.input) || cancelable.metIrregularFile()))
            fail(kNotRegularDataFile);
        // The message is built from the path and the GDAL errors that `quiet` collected, so that
        // object has to be in place before the open.
        if (!dataset.handle && geoJson)
            throw std::runtime_error(geoJsonOpenFailure(path, quiet.failures()).toStdString());
        if (!dataset.handle)
            fail("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
        OGRLayerH layer = GDALDatasetGetLayer(dataset.handle, 0);
        if (!layer)
            fail("source_layer_missing");
        const QVariantList fields = layerFieldDefinitions(layer, false, QVariantMap());
        const int kind = sourceGeometryKind(OGR_L_GetGeomType(layer));
        // A shapefile must have one known kind. A GeoJSON layer of kind 0 goes on and is shown as
        // "mixed", with each sample row telling its own type.
        if (!geoJson && kind == 0)
            fail("unsupported_shapefile_geometry");
        const QVariantList rows = sampleRows(OGRLayer::FromHandle(layer), fields, control.get(), true);
        const QVariantMap extent = layerExtent(layer);
        const QString crs = spatialReferenceLabel(
            OGR_L_GetSpatialRef(layer), geoJson ? QStringLiteral("EPSG:4326（默认）") : QStringLiteral("未定义"));
        QString fileEncoding = QStringLiteral("UTF-8");
        // The user's encoding wins; otherwise the one the driver reports is used. A missing
        // metadata item gives a null pointer, which becomes an empty string, and that emptiness is
        // what makes the check for undeclared text below run.
        if (!geoJson) {
            fileEncoding = !encoding.isEmpty()
                ? encoding
                : QString::fromUtf8(GDALGetMetadataItem(layer, "SOURCE_ENCODING", "SHAPEFILE"));
        }
        // Whether the load waits for the user to name the encoding: only
        // text beyond ASCII in a table that declares none.
        const bool encodingRequired
            = !geoJson && fileEncoding.isEmpty() && shapefileTextNeedsEncoding(info, control.get());
        // The sampling and the text check may have stopped early, so the cancel is tested once
        // more before their results are handed out as complete.
        throwIfCanceled(control);
        // A companion file refused as a named pipe left out what it holds.
        if (cancelable.metIrregularFile())
            fail(kNotRegularDataFile);
        return { { QStringLiteral("layer"), info.completeBaseName() }, { QStringLiteral("fileName"), info.fileName() },
            { QStringLiteral("geometryType"), kind == 0 ? QStringLiteral("mixed") : sourceKindName(kind) },
            { QStringLiteral("featureCount"), qint64(OGR_L_GetFeatureCount(layer, FALSE)) },
            { QStringLiteral("fields"), fields }, { QStringLiteral("rows"), rows },
            { QStringLiteral("extent"), extent }, { QStringLiteral("encoding"), fileEncoding },
            { QStringLiteral("encodingRequired"), encodingRequired }, { QStringLiteral("crs"), crs },
            { QStringLiteral("error"), QString() } };
    } catch (const std::exception &error) {
        return { { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

// Answers two questions about a container with several layers. With `layer` set it returns that
// layer's fields and sample rows; otherwise it returns one page of the layer list, filtered by
// `search`. A non-empty `postgres` map selects the database and leaves `path` unread; else the
// suffix selects drawing, SQL dump or geodatabase folder. The openers are needed only for the
// sources they serve, and a missing one gives "internal_error".
QVariantMap inspectSourceCatalog(const QString &path, int offset, int limit,
    const std::shared_ptr<SourceTaskControl> &control, const QString &search, const QString &layer,
    const QVariantMap &postgres, const MultiLayerOpener &openDatabase, const MultiLayerFileOpener &openFile)
{
    try {
        throwIfCanceled(control);
        initGdalProj();
        // A path that names nothing is no question of its type.
        if (postgres.isEmpty() && !QFileInfo::exists(path))
            fail(kMissingSourceFile);
        QuietGdalErrors quiet;
        // Goes before the handler above: each pops what it pushed.
        std::unique_ptr<MultiLayerDataset> database;
        std::unique_ptr<MultiLayerDataset> drawing;
        // Drawings, dumps and databases are read by the caller's readers.
        const bool sqlPath = postgres.isEmpty() && QFileInfo(path).suffix().toLower() == QLatin1String("sql");
        if ((isDrawingPath(path, postgres) || sqlPath) && !openFile)
            fail("internal_error");
        if (isDrawingPath(path, postgres)) {
            drawing = openFile(path, sourceCacheDirectory(), control);
            if (!drawing)
                fail("dwg_open_failed:无法读取图纸，请检查文件是否损坏");
        }
        std::optional<CancelableOpen> cancelable;
        InspectionDataset dataset;
        std::unique_ptr<MultiLayerDataset> sqlDump;
        if (sqlPath) {
            sqlDump = openFile(path, sourceCacheDirectory(), control);
            if (!sqlDump)
                fail("internal_error");
            if (!layer.isEmpty()) {
                // The name found is compared with the one asked for, so a lookup that is looser
                // than an exact match, for example in letter case, cannot return a different
                // table.
                OGRLayer *found = sqlDump->layerByName(layer);
                if (!found || QString::fromUtf8(found->GetName()) != layer)
                    fail("source_layer_missing");
                const QVariantList fields = layerFieldDefinitions(found, false, QVariantMap());
                const QVariantList rows = sampleRows(found, fields, control.get(), false);
                throwIfCanceled(control);
                // The dump's extent is left empty here instead of being asked of the layer, so a
                // receiver has to accept an empty map.
                return { { QStringLiteral("layer"), layer }, { QStringLiteral("fields"), fields },
                    { QStringLiteral("rows"), rows }, { QStringLiteral("extent"), QVariantMap() },
                    { QStringLiteral("error"), QString() } };
            }
        } else if (!postgres.isEmpty()) {
            if (!openDatabase)
                fail("internal_error");
            database = openDatabase(postgres);
            if (!database->error().isEmpty())
                throw std::runtime_error(database->error().toStdString());
        } else if (!drawing) {
            const QFileInfo info(path);
            if (!info.isDir() || info.suffix().toLower() != QLatin1String("gdb"))
                fail("invalid_gdb_path:请选择 .gdb 文件夹");
            // Set up before the files are checked and opened, and kept in an optional outside this
            // branch so that it still covers the later reads of layers and samples.
            cancelable.emplace(path, control);
            if (!datasetFilesAreRegular(path))
                fail(kNotRegularDataFile);
            const char *drivers[] = { "OpenFileGDB", nullptr };
            dataset.handle
                = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
            if (!dataset.handle && cancelable->metIrregularFile())
                fail(kNotRegularDataFile);
            if (!dataset.handle)
                fail("gdb_open_failed:无法打开文件地理数据库");
        }
        // Stays null for an SQL dump, which is reached through its own object. Each use of
        // `handle` below must therefore come after a test for the dump or in a branch that a dump
        // cannot reach.
        GDALDatasetH handle = database ? database->dataset() : drawing ? drawing->dataset() : dataset.handle;

        if (!layer.isEmpty()) {
            // GDAL's lookup by name falls back to a match that ignores case, so the name is
            // compared again below. Drawings are left out of that comparison because the name
            // shown to the user differs from the name of the table.
            OGRLayerH found = drawing ? drawing->layerByName(layer)
                : database            ? findLayerByExactName(handle, layer)
                                      : GDALDatasetGetLayerByName(handle, layer.toUtf8().constData());
            // A drawing layer's table has a name of its own.
            if (!found || (!drawing && QString::fromUtf8(OGR_L_GetName(found)) != layer))
                fail("source_layer_missing");
            // For a database the layer that is sampled may be another one than the layer found.
            // Fields and rows are both taken from `readable`, so that the field list fits the
            // features read.
            OGRLayerH readable = found;
            if (database) {
                QString unreadable;
                readable = database->readableLayer(found, unreadable);
                if (!readable)
                    throw std::runtime_error(unreadable.toStdString());
            }
            const QVariantList fields = database ? layerFieldDefinitions(readable, true, database->fieldRenames())
                                                 : layerFieldDefinitions(found, false, QVariantMap());
            const QVariantList rows = sampleRows(OGRLayer::FromHandle(readable), fields, control.get(), false);
            const QVariantMap extent = database ? QVariantMap() : layerExtent(found);
            throwIfCanceled(control);
            return { { QStringLiteral("layer"), layer }, { QStringLiteral("fields"), fields },
                { QStringLiteral("rows"), rows }, { QStringLiteral("extent"), extent },
                { QStringLiteral("error"), QString() } };
        }

        // Clears an error left by earlier calls. The check after the count would otherwise blame
        // the catalog for a failure that has nothing to do with it.
        CPLErrorReset();
        const int count = drawing ? drawing->layerCount()
            : sqlDump             ? sqlDump->layerCount()
                                  : GDALDatasetGetLayerCount(handle);
        if (database && CPLGetLastErrorType() >= CE_Failure)
            fail("postgres_catalog_failed:无法读取空间表目录，请检查读取权限");
        const int used = std::max(0, offset);
        // A limit of 0 or less gives pages of one item, and 500 gives pages of 100. A negative
        // offset counts as 0.
        const int pageSize = std::clamp(limit, 1, 100);
        int total = search.isEmpty() ? count : 0;
        // Without a search the page is cut directly from the layer indexes: with 250 layers,
        // offset 240 and limit 100 only the layers 240 to 249 are visited. An offset beyond the
        // end gives an empty range. With a search every layer is visited, since the number of
        // matches is only known at the end.
        const int first = search.isEmpty() ? std::min(count, used) : 0;
        const int last = search.isEmpty() ? std::min(count, first + pageSize) : count;
        QVariantList items;
        for (int i = first; i < last; ++i) {
            throwIfCanceled(control);
            OGRLayer *candidate = drawing ? drawing->layer(i)
                : sqlDump                 ? sqlDump->layer(i)
                                          : OGRLayer::FromHandle(GDALDatasetGetLayer(handle, i));
            if (!candidate)
                fail("source_layer_missing");
            const QString name = drawing ? drawing->layerName(i) : QString::fromUtf8(candidate->GetName());
            if (!name.contains(search, Qt::CaseInsensitive))
                continue;
            // With a search the position is the layer's rank among the matches, and `total` grows
            // for each match even after the page is full. With offset 20 and limit 5, the matches
            // ranked 20 to 24 are taken from zero-based ranks and the rest are only counted.
            const int position = search.isEmpty() ? i : total++;
            // Items are built only for layers on the page, because building one may ask the driver
            // for a feature count.
            if (position >= used && items.size() < pageSize)
                items.append(drawing ? drawingCatalogItem(OGRLayer::ToHandle(candidate), name)
                        : sqlDump    ? sqlCatalogItem(candidate)
                        : database   ? databaseCatalogItem(OGRLayer::ToHandle(candidate))
                                     : catalogItem(OGRLayer::ToHandle(candidate)));
        }
        throwIfCanceled(control);
        // The offset of the next page, or -1 when nothing follows. With 30 matches, offset 20 and
        // 5 items it is 25; from offset 25 the sum reaches 30, which is not below the total, and
        // the answer is -1.
        const qint64 next = used + items.size() < total ? qint64(used + items.size()) : -1;
        // "total" counts the layers that match the search, while "datasetTotal" counts all layers
        // of the container; without a search the two are equal. "offset" returns the value after
        // negative input was raised to 0.
        return { { QStringLiteral("items"), items },
            { QStringLiteral("dwgInfo"), drawing ? drawing->info() : QVariantMap() },
            { QStringLiteral("sqlInfo"), sqlDump ? sqlDump->info() : QVariantMap() },
            { QStringLiteral("total"), total }, { QStringLiteral("datasetTotal"), count },
            { QStringLiteral("offset"), used }, { QStringLiteral("nextOffset"), next },
            { QStringLiteral("error"), QString() } };
    } catch (const std::exception &error) {
        return { { QStringLiteral("error"), QString::fromUtf8(error.what()) } };
    }
}

} // namespace tessary::spatial
