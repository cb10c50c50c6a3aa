#include "spatial/cache/sourceloader.h"

#include "common/datasetfiles.h"
#include "common/regularfileopen.h"
#include "maps/crs/displayprojection.h"
#include "maps/crs/mapedge.h"
#include "spatial/cache/batchpipe.h"
#include "spatial/cache/cachepublication.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/featurereaderror.h"
#include "spatial/cache/geojsonobjectsizeguard.h"
#include "spatial/cache/multilayerdataset.h"
#include "spatial/cache/progressinput.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/shapefiletext.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcecachewriter.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/geometryblob.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "sqlite/sqlitereadonlyfile.h"
#include "sqlite/sqlitewal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cstring>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr qint64 kVertexLimit = 1000000;
// A load adds the number of the feature that went over the limit.
constexpr char kVertexLimitError[] = "feature_vertex_limit:1000000";
constexpr int kPartLimit = 100000;
constexpr int kDepthLimit = 8;
constexpr qint64 kDiskBudget = 68719476736LL; // 64 GiB
constexpr qint64 kFreeSpaceFloor = 268435456LL; // 256 MiB

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// A database file whose log holds commits that no reader here can take
// (GDAL would read the file alone and answer the values from before them)
// is refused, not loaded with old values.
void refuseUnreadableWalCommits(const QString &path)
{
    if (const QString refusal = walUnreadableRefusal(sqliteWalCommitsUnreadable(path)); !refusal.isEmpty())
        fail(refusal);
}

void checkCanceled(const SourceTaskControl *control)
{
    throwIfCanceled(control);
}

// How a source is read. The multi-layer formats that need their own readers
// (drawings, SQL dumps, PostGIS) are recognised here and refused until those
// readers exist.
enum class SourceKind { Shapefile, GeoJson, Gdb, Drawing, SqlDump, PostGis, VectorFile };

struct VectorFormat
{
    const char *suffix;
    QStringList drivers;
    const char *label;
};

// Single-file formats read through GDAL besides shapefiles and GeoJSON.
const std::vector<VectorFormat> &vectorFormats()
{
    static const std::vector<VectorFormat> formats = {
        { "gpkg", { QStringLiteral("GPKG") }, "GeoPackage" },
        { "kml", { QStringLiteral("LIBKML"), QStringLiteral("KML") }, "KML" },
        { "kmz", { QStringLiteral("LIBKML") }, "KMZ" },
        { "dxf", { QStringLiteral("DXF") }, "DXF" },
        { "csv", { QStringLiteral("CSV") }, "CSV" },
        { "fgb", { QStringLiteral("FlatGeobuf") }, "FlatGeobuf" },
    };
    return formats;
}

const VectorFormat *vectorFormatFor(const QString &suffix)
{
    for (const VectorFormat &format : vectorFormats()) {
        if (suffix == QLatin1String(format.suffix))
            return &format;
    }
    return nullptr;
}

// A NULL-terminated list of C strings built from QStrings, for GDAL's
// string-list arguments.
class CStringList
{
public:
    void append(const QString &text)
    {
        m_storage.push_back(text.toUtf8());
        m_pointers.clear();
    }
    char **data()
    {
        m_pointers.clear();
        for (QByteArray &item : m_storage)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

// Owns a GDAL/OGR handle and releases it with its C function.
template <typename Handle, auto Release> struct GdalReleaser
{
    void operator()(Handle handle) const
    {
        if (handle)
            Release(handle);
    }
};
template <typename Handle, auto Release>
using GdalHolder = std::unique_ptr<std::remove_pointer_t<Handle>, GdalReleaser<Handle, Release>>;

void closeDataset(GDALDatasetH dataset)
{
    GDALClose(dataset);
}

using DatasetHolder = GdalHolder<GDALDatasetH, closeDataset>;
using SrsHolder = GdalHolder<OGRSpatialReferenceH, OSRRelease>;
using TransformHolder = GdalHolder<OGRCoordinateTransformationH, OCTDestroyCoordinateTransformation>;
using GeometryHolder = GdalHolder<OGRGeometryH, OGR_G_DestroyGeometry>;

// Unregisters the read wrapper on every path.
class ProgressInputRegistration
{
public:
    ProgressInput input;
    ~ProgressInputRegistration() { unregisterProgressInput(input); }
};

QString openFailure(SourceKind kind, const VectorFormat *format)
{
    switch (kind) {
    case SourceKind::Gdb:
        return QStringLiteral("gdb_open_failed:无法打开文件地理数据库");
    case SourceKind::Shapefile:
        return QStringLiteral("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
    default:
        return QStringLiteral("vector_open_failed:无法打开 %1 文件，请检查文件是否完整")
            .arg(QLatin1String(format ? format->label : "矢量"));
    }
}

bool isMultiLayer(SourceKind kind)
{
    return kind == SourceKind::Gdb || kind == SourceKind::Drawing || kind == SourceKind::SqlDump
        || kind == SourceKind::PostGis;
}

void setProgress(SourceTaskControl *control, int value)
{
    if (control)
        control->progress.store(value);
}

qint64 kindFilesSize(const QString &folder, const std::map<int, std::unique_ptr<SourceCacheWriter>> &writers)
{
    qint64 bytes = 0;
    const QDir dir(folder);
    for (const auto &entry : writers)
        bytes += QFileInfo(dir.filePath(sourceKindFileName(entry.first))).size();
    return bytes;
}

// Converted points go into the parts of a SourceGeometry.
class PartList
{
public:
    explicit PartList(SourceGeometry &out)
        : m_out(out)
    {
    }
    void startPolygon() { m_out.polygonStarts.append(int(m_out.parts.size())); }
    char *beginPart(qsizetype count)
    {
        m_points = QList<QPointF>(count);
        return reinterpret_cast<char *>(m_points.data());
    }
    void endPart(qsizetype kept)
    {
        m_points.resize(kept);
        m_out.parts.append(std::move(m_points));
    }

private:
    SourceGeometry &m_out;
    QList<QPointF> m_points;
};

QPointF pointAt(const char *at)
{
    double xy[2];
    std::memcpy(xy, at, sizeof xy);
    return QPointF(xy[0], xy[1]);
}

// `Parts` is a PartList or a GeometryBlobWriter: either gives room for the
// points, where GDAL writes them and they are checked and converted in
// place, without scratch arrays of their own (an allocation and fresh pages
// each, most of a large polygon load's page faults). They are put on the map
// right there, while this core still holds them in its cache: projected by
// the thread that stores the row, every point was read back from another
// core, which on some machines cost more than the projection itself.
template <typename Parts>
void convertPoints(OGRGeometryH geometry, Parts &out, qint64 &vertexCount, const SourceTaskControl *control, bool ring)
{
    const int n = OGR_G_GetPointCount(geometry);
    if (n <= 0)
        return;
    if (vertexCount + n > kVertexLimit)
        fail(kVertexLimitError);
    char *data = out.beginPart(n);
    OGR_G_GetPoints(geometry, data, 16, data + 8, 16, nullptr, 0);
    for (int i = 0; i < n; ++i) {
        if ((i & 1023) == 0)
            checkCanceled(control);
        char *at = data + 16 * qsizetype(i);
        const QPointF lonLat = pointAt(at);
        const double lon = lonLat.x();
        const double lat = lonLat.y();
        if (!std::isfinite(lon) || !std::isfinite(lat) || std::abs(lon) > 180.0 + kMapEdgeTolerance
            || !latitudeOnMap(lat))
            fail(QStringLiteral("coordinate_outside_map_extent:坐标为经度 %1、纬度 %2")
                     .arg(QString::number(lon, 'g', 12), QString::number(lat, 'g', 12)));
        // On the edge, so that every world point stays within the unit square.
        const QPointF onMap(std::clamp(lon, -180.0, 180.0), std::clamp(lat, -kMapLatitudeLimit, kMapLatitudeLimit));
        const QPointF point = lonLatToWorld(onMap);
        const double xy[2] = { point.x(), point.y() };
        std::memcpy(at, xy, sizeof xy);
    }
    qsizetype kept = n;
    if ((ring || wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbLinearRing) && n > 1) {
        // A ring's repeated first point goes when the map points are the
        // same (as QPointF compares them).
        if (pointAt(data) == pointAt(data + 16 * qsizetype(n - 1)))
            --kept;
    }
    vertexCount += kept;
    out.endPart(kept);
}

template <typename Parts>
void convertGeometryInto(
    OGRGeometryH geometry, Parts &out, qint64 &vertexCount, const SourceTaskControl *control, int depth, bool ring)
{
    checkCanceled(control);
    if (!geometry || OGR_G_IsEmpty(geometry))
        return;
    if (depth > kDepthLimit)
        fail("geometry_nesting_limit");
    const OGRwkbGeometryType flat = wkbFlatten(OGR_G_GetGeometryType(geometry));
    bool rings = false;
    switch (flat) {
    case wkbPolygon:
        out.startPolygon();
        rings = true;
        break;
    case wkbPoint:
    case wkbLineString:
    case wkbLinearRing:
        convertPoints(geometry, out, vertexCount, control, ring);
        return;
    default:
        break;
    }
    const int count = OGR_G_GetGeometryCount(geometry);
    if (count > kPartLimit)
        fail("geometry_part_limit");
    for (int i = 0; i < count; ++i)
        convertGeometryInto(OGR_G_GetGeometryRef(geometry, i), out, vertexCount, control, depth + 1, rings);
}

// The record counts of a shapefile's index and attribute table. GDAL reads
// as many rows as the index lists and stops the table there without a word,
// so a table whose header disagrees would otherwise load short or padded.
void checkShapefileRecords(const QFileInfo &shp)
{
    const QString shx = shapefileSideFile(shp, "shx");
    const QString dbf = shapefileSideFile(shp, "dbf");
    if (shx.isEmpty() || dbf.isEmpty())
        return;
    const qint64 indexRecords = (QFileInfo(shx).size() - 100) / 8;
    QFile table;
    const RegularOpen opened = openRegularFile(table, dbf);
    if (opened == RegularOpen::NotRegular)
        fail(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        fail("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
    const QByteArray header = table.read(8);
    if (header.size() < 8)
        fail("shapefile_open_failed:请检查 SHP/SHX/DBF 文件组");
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const qint64 tableRecords
        = qint64(bytes[4]) | (qint64(bytes[5]) << 8) | (qint64(bytes[6]) << 16) | (qint64(bytes[7]) << 24);
    if (tableRecords != indexRecords)
        fail(QStringLiteral("shapefile_record_mismatch:SHX 有 %1 条记录而 DBF 有 %2 条，文件组可能已损坏")
                 .arg(indexRecords)
                 .arg(tableRecords));
}

// A row encoded for `writer`, on its way to the thread that stores it.
struct StoredRow
{
    SourceCacheWriter *writer = nullptr;
    EncodedSourceRow row;
};

// What one writer's rows are encoded with on the reading thread, and the id
// the next of them gets.
struct KindEncoder
{
    std::unique_ptr<SourceRowEncoder> encoder;
    qint64 rows = 0;
};

// The rows made ahead of the thread that stores them are handed over in
// batches of about this many bytes, a few batches at most: 1,024 coastline
// polygons came to 1.3 MB, and each such batch in flight was memory of its
// own.
constexpr qsizetype kStoreBatchBytes = 128 * 1024;

// Everything one load works with, released in reverse order of declaration.
struct LoadState
{
    SourceTaskControl *control = nullptr;
    // What GDAL reported on this thread meanwhile; not owned.
    const QuietGdalErrors *errors = nullptr;
    // An opened database whose layer is read; not owned.
    MultiLayerDataset *database = nullptr;
    // An opened drawing whose layer is read; not owned.
    MultiLayerDataset *drawing = nullptr;
    // The staged tables of an SQL dump; not owned.
    MultiLayerDataset *sqlDump = nullptr;
    qint64 curveRows = 0;
    qint64 dimensionRows = 0;
    qint64 collectionRows = 0;
    SourceKind kind = SourceKind::Shapefile;
    const VectorFormat *format = nullptr;
    int layerKind = 0;
    bool splitRows = false;
    // The layer's own row count, -1 when it has none to give.
    qint64 expectedRows = -1;
    std::optional<GeoJsonObjectSizeGuard> geoJsonGuard;
    ProgressInputRegistration progressInput;
    std::optional<CancelableOpen> cancelable;
    // Outlives the dataset: GDAL's close is where a read would write the
    // user's database.
    std::optional<SqliteReadOnlyFile> readOnly;
    DatasetHolder dataset;
    SrsHolder sourceSrs;
    SrsHolder targetSrs;
    TransformHolder transform;
    std::unique_ptr<CacheWorkFolder> folder;
    std::map<int, std::unique_ptr<SourceCacheWriter>> writers;
    std::map<const SourceCacheWriter *, KindEncoder> encoders;
    // Stores the rows into their writers while this thread reads, converts
    // and encodes the next ones: about half of a load each. Released before
    // the writers it stores into.
    std::optional<BatchWorker<StoredRow>> store;
    SpatialSource templateSource;

    SourceCacheWriter &writerFor(int kind)
    {
        auto it = writers.find(kind);
        if (it == writers.end()) {
            it = writers.emplace(kind, createSourceCache(templateSource, kind, folder->path())).first;
            // A row that is split may go to several kind files, so only the
            // rows of an unsplit layer are known ahead (one row per feature).
            if (!splitRows && !database && !sqlDump)
                it->second->expectRows(expectedRows);
        }
        it->second->setCancelControl(control);
        return *it->second;
    }

    // Encodes one row for `writer` with the feature's id and attributes read
    // along the writer's fields, and hands it to the store.
    void append(SourceCacheWriter &writer, OGRFeatureH feature, const SourceGeometry &geometry, qint64 vertexCount)
    {
        KindEncoder &kind = encoderFor(writer);
        StoredRow stored { &writer, {} };
        kind.encoder->encode(
            stored.row, kind.rows + 1, OGR_F_GetFID(feature), attributesOf(writer, feature), geometry, vertexCount);
        ++kind.rows;
        hand(std::move(stored));
    }

    // The same for a row whose geometry blob, box and vertex count are
    // written already.
    void append(SourceCacheWriter &writer, OGRFeatureH feature, StoredRow &&stored)
    {
        KindEncoder &kind = encoderFor(writer);
        stored.writer = &writer;
        kind.encoder->encodeAttributes(stored.row, kind.rows + 1, OGR_F_GetFID(feature), attributesOf(writer, feature));
        ++kind.rows;
        hand(std::move(stored));
    }

private:
    KindEncoder &encoderFor(const SourceCacheWriter &writer)
    {
        KindEncoder &kind = encoders[&writer];
        if (!kind.encoder)
            kind.encoder = std::make_unique<SourceRowEncoder>(writer);
        return kind;
    }

    static QVariantMap attributesOf(const SourceCacheWriter &writer, OGRFeatureH feature)
    {
        const QString format = writer.source()->importInfo.value(QStringLiteral("format")).toString();
        const bool nonFiniteAsText = format == QLatin1String("postgresql") || format == QLatin1String("sql");
        return readFeatureAttributes(feature, writer.fields(), nonFiniteAsText);
    }

    void hand(StoredRow &&stored)
    {
        const EncodedSourceRow &row = stored.row;
        const qsizetype bytes = qsizetype(sizeof(StoredRow)) + row.geometry.capacity() + row.attributes.capacity()
            + 2 * (row.name.capacity() + row.search.capacity());
        store->add(std::move(stored), bytes);
    }
};

// Refuses the load when an open of the dataset's files met a named pipe or
// socket in place of one of them.
void failOnIrregularFile(const LoadState &state)
{
    if (state.cancelable && state.cancelable->metIrregularFile())
        fail(kNotRegularDataFile);
}

// Rows that may mix kinds or carry curves (vector files of several kinds,
// database rows): linearised at 1 degree, Z and M dropped, collections split
// by kind. Database rows also count their curves, dimensions and collections
// for the import warnings.
void readSplitFeature(LoadState &state, OGRFeatureH feature)
{
    const bool snapshot = state.database != nullptr || state.sqlDump != nullptr;
    OGRGeometryH g = OGR_F_GetGeometryRef(feature);
    GeometryHolder copy;
    if (g) {
        qint64 checkedVertices = 0;
        int parts = 0;
        checkSqlGeometry(g, state.control, checkedVertices, parts, 0);
        if (snapshot) {
            state.curveRows += OGR_G_HasCurveGeometry(g, TRUE) ? 1 : 0;
            state.dimensionRows += (OGR_G_Is3D(g) || OGR_G_IsMeasured(g)) ? 1 : 0;
            state.collectionRows += wkbFlatten(OGR_G_GetGeometryType(g)) == wkbGeometryCollection ? 1 : 0;
        }
        copy.reset(OGR_G_GetLinearGeometry(g, 1.0, nullptr));
        if (!copy)
            fail(snapshot ? "postgres_geometry_conversion_failed" : "source_coordinate_conversion_failed");
        OGR_G_FlattenTo2D(copy.get());
        if (state.transform && transformGeometryParts(copy.get(), state.transform.get()) != OGRERR_NONE)
            fail("source_coordinate_conversion_failed");
    }
    std::map<int, SourceGeometry> byKind;
    qint64 vertices = 0;
    splitGeometryByKind(copy.get(), byKind, vertices, state.control, state.layerKind, 0);
    for (auto &entry : byKind) {
        SourceCacheWriter &writer = state.writerFor(entry.first);
        if (entry.first == 1
            && (entry.second.parts.size() > 1 || (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiPoint)))
            writer.source()->multiPoint = true;
        state.append(writer, feature, entry.second, entry.second.pointCount());
    }
}

void readFeature(LoadState &state, OGRFeatureH feature)
{
    if (state.database || state.sqlDump || state.splitRows) {
        readSplitFeature(state, feature);
        return;
    }
    OGRGeometryH g = OGR_F_GetGeometryRef(feature);
    // A drawing's entities come as simple 2D geometries; curves that a
    // driver still hands out become one segment per degree.
    GeometryHolder linear;
    if (state.drawing) {
        if (!g)
            fail("unsupported_dwg_entity:图层包含无法转换为空间几何的 CAD 实体");
        linear.reset(OGR_G_GetLinearGeometry(g, 1.0, nullptr));
        if (!linear)
            fail("dwg_geometry_conversion_failed");
        g = linear.get();
    }
    const int rowKind = g ? sourceGeometryKind(OGR_G_GetGeometryType(g)) : state.layerKind;
    if (g && rowKind == 0)
        fail("unsupported_source_geometry:仅支持点、线、面及其多部件几何");
    // The points go straight into the row's geometry blob.
    StoredRow stored;
    EncodedSourceRow &row = stored.row;
    GeometryBlobWriter blob(row.geometry);
    qint64 vertices = 0;
    if (g) {
        // Only a transformed geometry needs a copy of its own: copying every
        // large polygon cost as much as reading it.
        GeometryHolder copy;
        if (state.transform) {
            copy.reset(OGR_G_Clone(g));
            if (OGR_G_Transform(copy.get(), state.transform.get()) != OGRERR_NONE)
                fail("source_coordinate_conversion_failed");
        }
        convertGeometryInto(copy ? copy.get() : g, blob, vertices, state.control, 0, false);
    }
    blob.finish();
    const PointBox &box = blob.box();
    row.left = box.left;
    row.right = box.right;
    row.top = box.top;
    row.bottom = box.bottom;
    row.vertices = vertices;
    SourceCacheWriter &writer = state.writerFor(rowKind);
    if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiPoint)
        writer.source()->multiPoint = true;
    state.append(writer, feature, std::move(stored));
}

void runLoad(LoadState &state, SourceLoadResult &result, const QString &path, const QString &encoding,
    const QString &sourceCrs, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control,
    bool approximateAllowed, const QString &layerName, int progressBase, int progressSpan, const QString &nameField)
{
    SourceTaskControl *task = control.get();
    state.control = task;
    checkCanceled(task);

    // Classification.
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    SourceKind &kind = state.kind;
    bool usable = false;
    if (state.database) {
        kind = SourceKind::PostGis;
        usable = !layerName.isEmpty();
    } else if (suffix == QLatin1String("geojson") || suffix == QLatin1String("json")) {
        kind = SourceKind::GeoJson;
        usable = info.isFile();
    } else if (suffix == QLatin1String("gdb") && info.isDir()) {
        kind = SourceKind::Gdb;
        usable = !layerName.isEmpty();
    } else if (suffix == QLatin1String("dwg")) {
        kind = SourceKind::Drawing;
        usable = info.isFile() && !layerName.isEmpty();
    } else if (suffix == QLatin1String("sql")) {
        kind = SourceKind::SqlDump;
        usable = info.isFile() && !layerName.isEmpty();
    } else if (suffix == QLatin1String("shp")) {
        kind = SourceKind::Shapefile;
        usable = info.isFile();
    } else if ((state.format = vectorFormatFor(suffix))) {
        kind = SourceKind::VectorFile;
        usable = info.isFile();
    }
    if (!usable && !state.database && !path.isEmpty() && !info.exists())
        fail(kMissingSourceFile);
    if (!usable)
        fail("invalid_source_path:请选择 SHP、GeoJSON 文件或 GDB/DWG/SQL 中的图层");
    // Drawings and dumps are read by the caller's readers and reach this
    // point opened.
    if ((kind == SourceKind::Drawing && !state.drawing) || (kind == SourceKind::SqlDump && !state.sqlDump))
        fail("internal_error");
    if (kind == SourceKind::Drawing && sourceCrs.isEmpty())
        fail("source_crs_required:DWG 没有地理定位，请填写图纸实际使用的源 EPSG；局部坐标须先配准");
    // Before the key: an entry made from such a file by a reader that took
    // the file alone would answer its old values as a hit.
    if (!state.database)
        refuseUnreadableWalCommits(path);

    if (!QDir().mkpath(cacheRoot))
        fail("source_cache_not_writable");
    CacheWorkFolder::removeAbandoned(cacheRoot);

    // A database is read once per load, on the job's snapshot.
    const QString canonical = state.database ? path : info.canonicalFilePath();
    const QString baseKey = state.database
        ? QString()
        : sourceCacheKey(path, encoding, sourceCrs, approximateAllowed, layerName, nameField);
    QString entryName = state.database ? QUuid::createUuid().toString(QUuid::Id128) : baseKey;
    if (kind == SourceKind::SqlDump) {
        // Another dump under the same path and time gets its own entry.
        QCryptographicHash dumpKey(QCryptographicHash::Sha256);
        dumpKey.addData(baseKey.toUtf8());
        dumpKey.addData(state.sqlDump->info().value(QStringLiteral("sha256")).toString().toUtf8());
        dumpKey.addData(QByteArrayView("sql-v1"));
        entryName = QString::fromLatin1(dumpKey.result().toHex());
    }
    const QString entryFolder = QDir(cacheRoot).filePath(entryName);
    if (!state.database && QFileInfo::exists(entryFolder)) {
        result.sources = openSourceCache(entryFolder, canonical, entryName);
        checkCanceled(task);
        result.cacheHit = true;
        setProgress(task, progressBase + progressSpan);
        return;
    }
    // GDAL and PROJ only from here: a cache entry opens without them, and
    // registering every driver was a few milliseconds of each start that
    // reopens a source.
    initGdalProj();

    state.folder = std::make_unique<CacheWorkFolder>(cacheRoot, QStringLiteral("loading-"));
    if (!state.folder->isValid())
        fail("source_cache_not_writable");

    // Opening.
    CStringList drivers;
    CStringList openOptions;
    switch (kind) {
    case SourceKind::Gdb:
        drivers.append(QStringLiteral("OpenFileGDB"));
        break;
    case SourceKind::GeoJson:
        drivers.append(QStringLiteral("GeoJSON"));
        state.geoJsonGuard.emplace();
        openOptions.append(QStringLiteral("NATIVE_DATA=NO"));
        openOptions.append(QStringLiteral("ARRAY_AS_STRING=YES"));
        break;
    case SourceKind::Shapefile:
        drivers.append(QStringLiteral("ESRI Shapefile"));
        if (!encoding.isEmpty())
            openOptions.append(QStringLiteral("ENCODING=") + encoding);
        break;
    case SourceKind::PostGis:
        break; // the connection's dataset is read
    case SourceKind::Drawing:
        break; // the decoded drawing is read
    case SourceKind::SqlDump:
        break; // the staged tables are read
    default:
        for (const QString &driver : state.format->drivers)
            drivers.append(driver);
        if (suffix == QLatin1String("csv")) {
            // Geometry from a WKT column or from longitude/latitude columns.
            openOptions.append(QStringLiteral("GEOM_POSSIBLE_NAMES=WKT,geometry,geom,the_geom,wkt_geom"));
            openOptions.append(QStringLiteral("X_POSSIBLE_NAMES=lon,lng,long,longitude,x,经度"));
            openOptions.append(QStringLiteral("Y_POSSIBLE_NAMES=lat,latitude,y,纬度"));
            openOptions.append(QStringLiteral("KEEP_GEOM_COLUMNS=NO"));
            openOptions.append(QStringLiteral("AUTODETECT_TYPE=YES"));
        }
        break;
    }
    GDALDatasetH dataset = nullptr;
    if (state.database) {
        dataset = state.database->dataset();
    } else if (state.drawing) {
        dataset = state.drawing->dataset();
    } else if (kind != SourceKind::SqlDump) { // a dump's staged tables need no GDAL dataset
        state.cancelable.emplace(path, control);
        if (!datasetFilesAreRegular(path))
            fail(kNotRegularDataFile);
        state.progressInput.input
            = registerProgressInput(path, control, kind == SourceKind::GeoJson, progressBase, progressSpan * 20 / 100);
        state.readOnly.emplace(path);
        CPLErrorReset();
        state.dataset.reset(GDALOpenEx(state.progressInput.input.openPath.constData(),
            GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers.data(), openOptions.data(), nullptr));
        deactivateProgressInput(state.progressInput.input);
        checkCanceled(task);
        if (!state.dataset
            && (progressInputMetIrregularFile(state.progressInput.input) || state.cancelable->metIrregularFile()))
            fail(kNotRegularDataFile);
        if (!state.dataset && kind == SourceKind::GeoJson)
            fail(geoJsonOpenFailure(path, state.errors->failures()));
        if (!state.dataset)
            fail(openFailure(kind, state.format));
        dataset = state.dataset.get();
    }
    // A driver may open a dataset without a companion file it was refused
    // (a shapefile without its table).
    failOnIrregularFile(state);
    if (kind == SourceKind::Shapefile)
        checkShapefileRecords(info);

    // The layer.
    OGRLayerH layer = nullptr;
    if (kind == SourceKind::Drawing)
        layer = OGRLayer::ToHandle(state.drawing->layerByName(layerName)); // its table has a name of its own
    else if (kind == SourceKind::SqlDump)
        layer = OGRLayer::ToHandle(state.sqlDump->layerByName(layerName));
    else if (kind == SourceKind::PostGis)
        layer = findLayerByExactName(dataset, layerName);
    else if (kind == SourceKind::Gdb)
        layer = GDALDatasetGetLayerByName(dataset, layerName.toUtf8().constData());
    else if (kind == SourceKind::VectorFile && !layerName.isEmpty())
        layer = findLayerByExactName(dataset, layerName);
    else
        layer = GDALDatasetGetLayer(dataset, 0);
    if (!layer)
        fail("source_layer_missing");
    // Through the C++ interface: a dump's layers report failures by throwing.
    OGRLayer *layerObject = OGRLayer::FromHandle(layer);
    if (isMultiLayer(kind) && kind != SourceKind::Drawing && QString::fromUtf8(layerObject->GetName()) != layerName)
        fail("source_layer_missing:请使用目录中的准确图层名称");

    const OGRwkbGeometryType declared = layerObject->GetGeomType();
    state.splitRows = kind == SourceKind::VectorFile || kind == SourceKind::SqlDump;
    state.layerKind = sourceGeometryKind(state.splitRows ? OGR_GT_GetLinear(declared) : declared);
    if (kind == SourceKind::Shapefile && state.layerKind == 0)
        fail("unsupported_shapefile_geometry");
    if (kind == SourceKind::Gdb && state.layerKind == 0)
        fail("unsupported_gdb_geometry:仅支持点、线、面图层");
    if (kind == SourceKind::Drawing)
        state.layerKind = sourceGeometryKind(OGR_GT_GetLinear(declared));
    OGRLayerH readable = layer;
    if (kind == SourceKind::PostGis) {
        state.layerKind = sourceGeometryKind(OGR_GT_GetLinear(declared));
        if (!isSupportedGeometryType(declared))
            fail("unsupported_postgres_geometry:仅支持可转换为二维点线面的图层");
        if (OGR_FD_GetGeomFieldCount(OGR_L_GetLayerDefn(layer)) != 1)
            fail("unsupported_postgres_geometry:每个源图层须具有一个几何列");
        if (const QString invalid = state.database->checkLayer(layer); !invalid.isEmpty())
            fail(invalid);
        checkCanceled(task);
    }

    SpatialSource &source = state.templateSource;
    source.key = entryName;
    source.path = canonical;
    const bool namedLayer = isMultiLayer(kind) || (kind == SourceKind::VectorFile && !layerName.isEmpty());
    source.name = namedLayer ? layerName : info.completeBaseName();
    if (kind == SourceKind::Shapefile) {
        source.encoding = encoding;
        if (source.encoding.isEmpty())
            source.encoding = QString::fromUtf8(GDALGetMetadataItem(layer, "SOURCE_ENCODING", "SHAPEFILE"));
        if (source.encoding.isEmpty()) {
            // Text of ASCII bytes alone reads the same in every encoding;
            // only other bytes need the user's word on what they mean.
            if (shapefileTextNeedsEncoding(info, task))
                fail("source_encoding_required:请选择 UTF-8 或 GB18030 后重试");
            source.encoding = QStringLiteral("UTF-8");
        } else if (source.encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
            // GDAL passes text read as UTF-8 on unchecked: bytes of another
            // encoding would load as replacement characters.
            if (const QString fault = shapefileTextNotUtf8(info, task); !fault.isEmpty())
                fail(fault);
        }
    } else {
        source.encoding = QStringLiteral("UTF-8");
    }

    // Coordinate systems: the given one wins over the layer's.
    OGRSpatialReference *layerSrs = layerObject->GetSpatialRef();
    // A companion file (the .prj, the .dbf) refused as a named pipe leaves
    // the layer without what it holds.
    failOnIrregularFile(state);
    if (!sourceCrs.isEmpty()) {
        state.sourceSrs.reset(OSRNewSpatialReference(nullptr));
        if (OSRSetFromUserInput(state.sourceSrs.get(), sourceCrs.toUtf8().constData()) != OGRERR_NONE)
            fail("invalid_source_crs");
    } else if (OGRSpatialReferenceH own = OGRSpatialReference::ToHandle(layerSrs)) {
        state.sourceSrs.reset(OSRClone(own));
    } else if (kind == SourceKind::GeoJson || suffix == QLatin1String("csv") || suffix == QLatin1String("kml")
        || suffix == QLatin1String("kmz") || declared == wkbNone) {
        // GeoJSON, KML and coordinate columns of a CSV file are longitude/latitude.
        state.sourceSrs.reset(OSRNewSpatialReference(nullptr));
        OSRSetFromUserInput(state.sourceSrs.get(), "EPSG:4326");
    } else {
        fail("source_crs_required:缺少源坐标系，请指定源 EPSG");
    }
    OGRSpatialReferenceH sourceSrs = state.sourceSrs.get();
    state.targetSrs.reset(OSRNewSpatialReference(nullptr));
    OGRSpatialReferenceH targetSrs = state.targetSrs.get();
    OSRSetFromUserInput(targetSrs, "EPSG:4326");
    OSRSetAxisMappingStrategy(sourceSrs, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(targetSrs, OAMS_TRADITIONAL_GIS_ORDER);
    if (declared != wkbNone) {
        char *wkt = nullptr;
        if (OSRExportToWkt(sourceSrs, &wkt) == OGRERR_NONE && wkt)
            source.crs = QString::fromUtf8(wkt);
        CPLFree(wkt);
    }

    // Data already in longitude/latitude needs no transformation at all.
    if (!OSRIsSame(sourceSrs, targetSrs)) {
        OGRCoordinateTransformationOptionsH options = OCTNewCoordinateTransformationOptions();
        OCTCoordinateTransformationOptionsSetBallparkAllowed(options, FALSE);
        state.transform.reset(OCTNewCoordinateTransformationEx(sourceSrs, targetSrs, options));
        if (!state.transform && approximateAllowed) {
            OCTCoordinateTransformationOptionsSetBallparkAllowed(options, TRUE);
            state.transform.reset(OCTNewCoordinateTransformationEx(sourceSrs, targetSrs, options));
            source.approximate = bool(state.transform);
        }
        OCTDestroyCoordinateTransformationOptions(options);
        if (!state.transform) {
            fail(approximateAllowed
                    ? "source_transformation_unavailable:无法建立可用的坐标转换，请检查源坐标系定义和转换参数"
                    : "source_transformation_unavailable:缺少严格转换参数；用于地图浏览时可启用自动近似转换");
        }
    }

    if (kind == SourceKind::PostGis) {
        QString unreadable;
        readable = state.database->readableLayer(layer, unreadable);
        if (!readable)
            fail(unreadable);
        source.fields = layerFieldDefinitions(readable, true, state.database->fieldRenames());
    } else {
        source.fields = layerFieldDefinitions(layerObject, false, QVariantMap());
    }
    if (!nameField.isEmpty()) {
        if (lacksFieldNamed(source.fields, nameField))
            fail("source_name_field_missing:名称来源字段不存在");
        source.importInfo.insert(QStringLiteral("nameField"), nameField);
    }
    if (kind == SourceKind::Drawing) {
        const QVariantMap drawingInfo = state.drawing->info();
        for (auto it = drawingInfo.cbegin(); it != drawingInfo.cend(); ++it)
            source.importInfo.insert(it.key(), it.value());
        source.importInfo.insert(QStringLiteral("sourceLayer"), layerName);
        source.importInfo.insert(QStringLiteral("curveStepDegrees"), 1.0);
    }
    if (kind == SourceKind::PostGis) {
        source.importInfo.insert(QStringLiteral("sourceLayer"), layerName);
        source.importInfo.insert(QStringLiteral("curveStepDegrees"), 1.0);
        source.importInfo.insert(QStringLiteral("format"), QStringLiteral("postgresql"));
        source.importInfo.insert(QStringLiteral("mode"), QStringLiteral("snapshot"));
    }
    if (kind == SourceKind::SqlDump) {
        const QVariantMap dumpInfo = state.sqlDump->info();
        for (auto it = dumpInfo.cbegin(); it != dumpInfo.cend(); ++it)
            source.importInfo.insert(it.key(), it.value());
        source.importInfo.insert(QStringLiteral("sourceLayer"), layerName);
        source.importInfo.insert(QStringLiteral("curveStepDegrees"), 1.0);
        source.importInfo.insert(QStringLiteral("mode"), QStringLiteral("snapshot"));
    }

    // Expected rows and the start of the row progress.
    const qint64 expected = kind == SourceKind::PostGis ? -1 : layerObject->GetFeatureCount(FALSE);
    state.expectedRows = expected;
    const bool geoJson = kind == SourceKind::GeoJson;
    if (task) {
        task->total.store(expected < 1 ? 0 : expected);
        task->processed.store(0);
        task->progress.store(expected < 1 ? -1 : progressBase + progressSpan * (geoJson ? 20 : 5) / 100);
    }

    // Rows.
    OGRLayer *reader = OGRLayer::FromHandle(readable);
    reader->ResetReading();
    state.store.emplace([](StoredRow &stored) { stored.writer->appendEncoded(stored.row); }, kStoreBatchBytes);
    qint64 rows = 0;
    for (;;) {
        checkCanceled(task);
        OGRFeatureUniquePtr feature;
        try {
            feature = readNextFeature(reader, rows + 1);
        } catch (const FeatureReadError &) {
            // A pipe or socket met in place of a companion file is what went wrong.
            failOnIrregularFile(state);
            throw;
        }
        if (!feature)
            break;
        try {
            readFeature(state, OGRFeature::ToHandle(feature.get()));
        } catch (const std::runtime_error &failure) {
            // The user finds the offending feature by its row.
            static const QString outside = QStringLiteral("coordinate_outside_map_extent:");
            const QString text = QString::fromStdString(failure.what());
            // The limit stays first, the feature's number follows it.
            if (text == QLatin1String(kVertexLimitError))
                fail(text + u':' + QString::number(rows + 1));
            if (!text.startsWith(outside))
                throw;
            fail(outside + QStringLiteral("第 %1 条记录的").arg(rows + 1) + text.mid(outside.size()));
        }
        ++rows;
        if ((rows & 255) == 0) {
            if (task) {
                task->processed.store(rows);
                if (expected > 0) {
                    const qint64 p
                        = std::min<qint64>(94, geoJson ? 74 * rows / expected + 20 : 89 * rows / expected + 5);
                    task->progress.store(progressBase + int(p * progressSpan / 100));
                }
            }
            if (kindFilesSize(state.folder->path(), state.writers) > kDiskBudget)
                fail("source_disk_budget:64GiB");
            if ((rows & 4095) == 0) {
                const QStorageInfo storage(state.folder->path());
                if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < kFreeSpaceFloor)
                    fail("source_disk_space_low");
            }
        }
    }
    state.store->finish();
    failOnIrregularFile(state);
    if (state.writers.empty() && kind == SourceKind::Drawing)
        fail("dwg_no_supported_geometry:所选图层没有可加载的空间实体，请检查图层或改选其他图层");
    if (state.writers.empty())
        state.writerFor(state.layerKind);
    if (task)
        task->processed.store(rows);

    const bool severalKinds = state.writers.size() > 1;
    for (auto &entry : state.writers) {
        checkCanceled(task);
        if (kind == SourceKind::PostGis || kind == SourceKind::SqlDump) {
            QVariantMap &info = entry.second->source()->importInfo;
            info.insert(QStringLiteral("inputFeatureCount"), rows);
            info.insert(QStringLiteral("curveRows"), state.curveRows);
            info.insert(QStringLiteral("dimensionRows"), state.dimensionRows);
            info.insert(QStringLiteral("collectionRows"), state.collectionRows);
            info.insert(QStringLiteral("curveStepDegrees"), 1.0);
        }
        entry.second->writeSourceMetadata(severalKinds);
    }
    writeLayersFile(state.folder->path(), int(state.writers.size()));
    state.writers.clear();
    checkCanceled(task);

    if (kind != SourceKind::PostGis
        && sourceCacheKey(path, encoding, sourceCrs, approximateAllowed, layerName, nameField) != baseKey)
        fail("source_changed_during_load");

    const CacheWorkFolder::Publish published = kind == SourceKind::SqlDump
        ? state.folder->publishRetrying(entryFolder, control)
        : state.folder->publish(entryFolder);
    if (published == CacheWorkFolder::Publish::Failed) {
        fail(QStringLiteral("source_cache_publish_failed:%1 -> %2").arg(state.folder->path(), entryFolder));
    }
    setProgress(task, progressBase + progressSpan);
    result.sources = openSourceCache(entryFolder, canonical, entryName);
}

} // namespace

void SourceLoadResult::fail(const std::exception &failure, const SourceTaskControl *control)
{
    sources.clear();
    skippedLayers.clear();
    skippedLayerErrors.clear();
    cacheHit = false;
    error = control && control->canceled.load() ? QStringLiteral("canceled") : QString::fromUtf8(failure.what());
}

void convertGeometry(OGRGeometryH geometry, SourceGeometry &out, qint64 &vertexCount, const SourceTaskControl *control,
    int depth, bool ring)
{
    PartList parts(out);
    convertGeometryInto(geometry, parts, vertexCount, control, depth, ring);
}

void splitGeometryByKind(OGRGeometryH geometry, std::map<int, SourceGeometry> &byKind, qint64 &vertexCount,
    const SourceTaskControl *control, int kind, int depth)
{
    checkCanceled(control);
    if (depth > kDepthLimit)
        fail("geometry_nesting_limit");
    if (!geometry) {
        byKind[kind];
        return;
    }
    const OGRwkbGeometryType type = OGR_G_GetGeometryType(geometry);
    if (wkbFlatten(type) == wkbGeometryCollection) {
        const int count = OGR_G_GetGeometryCount(geometry);
        if (count == 0)
            byKind[0];
        for (int i = 0; i < count; ++i)
            splitGeometryByKind(OGR_G_GetGeometryRef(geometry, i), byKind, vertexCount, control, 0, depth + 1);
        return;
    }
    const int own = sourceGeometryKind(type);
    if (own == 0)
        fail("unsupported_postgres_geometry:包含无法转换为二维点线面的几何类型");
    convertGeometry(geometry, byKind[own], vertexCount, control, 0, false);
}

void checkSqlGeometry(
    OGRGeometryH geometry, const SourceTaskControl *control, qint64 &vertexCount, int &partCount, int depth)
{
    checkCanceled(control);
    if (!geometry)
        return;
    if (depth > kDepthLimit)
        fail("geometry_nesting_limit");
    if (++partCount > kPartLimit)
        fail("geometry_part_limit");
    const OGRwkbGeometryType flat = wkbFlatten(OGR_G_GetGeometryType(geometry));
    if (!isSupportedGeometryType(flat) && flat != wkbLinearRing)
        fail("unsupported_postgres_geometry:包含无法转换为二维点线面的几何类型");
    const int count = OGR_G_GetGeometryCount(geometry);
    if (count == 0) {
        vertexCount += std::max(0, OGR_G_GetPointCount(geometry));
        if (vertexCount > kVertexLimit)
            fail(kVertexLimitError);
        return;
    }
    for (int i = 0; i < count; ++i)
        checkSqlGeometry(OGR_G_GetGeometryRef(geometry, i), control, vertexCount, partCount, depth + 1);
}

SourceLoadResult loadSource(const QString &path, const QString &encoding, const QString &sourceCrs,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control, bool approximateAllowed,
    const QString &layerName, int progressBase, int progressSpan, const QString &nameField, MultiLayerDataset *postgres,
    MultiLayerDataset *drawing, MultiLayerDataset *sqlDump)
{
    QElapsedTimer timer;
    timer.start();
    SourceLoadResult result;
    try {
        QuietGdalErrors quiet;
        LoadState state;
        state.errors = &quiet;
        state.database = postgres;
        state.drawing = drawing;
        state.sqlDump = sqlDump;
        runLoad(state, result, path, encoding, sourceCrs, cacheRoot, control, approximateAllowed, layerName,
            progressBase, progressSpan, nameField);
    } catch (const std::exception &error) {
        result.fail(error, control.get());
    }
    result.milliseconds = timer.elapsed();
    return result;
}

SourceLoadResult loadSourceLayers(const QString &path, const QVariantList &layers, const QString &sourceCrs,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control, bool approximateAllowed,
    const QVariantMap &postgresSettings, const MultiLayerOpener &openDatabase, const MultiLayerFileOpener &openFile)
{
    QElapsedTimer timer;
    timer.start();
    SourceLoadResult result;
    result.cacheHit = true;
    std::unique_ptr<MultiLayerDataset> database;
    std::unique_ptr<MultiLayerDataset> drawing;
    std::unique_ptr<MultiLayerDataset> sqlDump;
    try {
        checkCanceled(control.get());
        if (!postgresSettings.isEmpty()) {
            if (!openDatabase)
                fail("internal_error");
            database = openDatabase(postgresSettings);
            if (!database->error().isEmpty())
                fail(database->error());
        }
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("sql") && postgresSettings.isEmpty()) {
            if (openFile)
                sqlDump = openFile(path, cacheRoot, control);
            if (!sqlDump)
                fail("internal_error");
        }
        if (suffix == QLatin1String("dwg") && postgresSettings.isEmpty()) {
            // Decoded once for all its layers; a missing CRS fails before that.
            if (sourceCrs.isEmpty())
                fail("source_crs_required:DWG 没有地理定位，请填写图纸实际使用的源 EPSG；局部坐标须先配准");
            if (openFile)
                drawing = openFile(path, cacheRoot, control);
            if (!drawing)
                fail("internal_error");
        }
        if (!database)
            refuseUnreadableWalCommits(path);
        const QString baseKey = sourceCacheKey(path, QString(), sourceCrs, approximateAllowed, QString(), QString());
        const int n = int(layers.size());
        qint64 bytes = 0;
        for (int i = 0; i < n; ++i) {
            checkCanceled(control.get());
            const QVariantMap entry = layers.at(i).toMap();
            const QString layer = entry.value(QStringLiteral("layer")).toString();
            const int base = i * 100 / n;
            const int span = (i + 1) * 100 / n - base;
            SourceLoadResult one
                = loadSource(path, QString(), sourceCrs, cacheRoot, control, approximateAllowed, layer, base, span,
                    entry.value(QStringLiteral("nameField")).toString(), database.get(), drawing.get(), sqlDump.get());
            // A layer that cannot be read leaves the others of the batch
            // loaded; a cancel or a full disk ends the whole load.
            if (one.error == QLatin1String("canceled") || one.error.startsWith(QLatin1String("source_disk")))
                fail(one.error);
            if (!one.error.isEmpty()) {
                result.skippedLayers.append(layer + QStringLiteral(": ") + one.error);
                result.skippedLayerErrors.append(
                    QVariantMap { { QStringLiteral("layer"), layer }, { QStringLiteral("error"), one.error } });
                continue;
            }
            if (!one.cacheHit)
                result.cacheHit = false;
            QString display = entry.value(QStringLiteral("name")).toString().trimmed();
            if (display.isEmpty())
                display = layer.trimmed();
            for (const auto &loaded : std::as_const(one.sources)) {
                auto copy = std::make_shared<SpatialSource>(*loaded);
                const QString rest = loaded->name.startsWith(layer) ? loaded->name.mid(layer.size()) : QString();
                copy->name = display + rest;
                bytes += copy->bytes;
                result.sources.append(std::move(copy));
            }
            if (bytes > kDiskBudget)
                fail("source_disk_budget:64GiB");
        }
        checkCanceled(control.get());
        if (result.sources.isEmpty() && !result.skippedLayers.isEmpty())
            fail(result.skippedLayers.constFirst());
        if (!database
            && sourceCacheKey(path, QString(), sourceCrs, approximateAllowed, QString(), QString()) != baseKey)
            fail("source_changed_during_load");
    } catch (const std::exception &error) {
        result.fail(error, control.get());
    }
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace tessary::spatial
