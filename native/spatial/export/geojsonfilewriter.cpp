/*
 * Streams features as GeoJSON text through one fixed buffer into a new file, and checks each
 * feature in full before its first byte is appended. The constructor writes the head,
 * writeFeature() adds one feature per call, and finish() writes the tail, flushes and closes.
 * Within a feature the geometry is first split at the date line and checked, then the properties
 * are either formatted here or printed by GDAL's own driver in a memory file and cut out of its
 * output. The writing helpers share m_buffer and m_used: room is reserved first, bytes are placed
 * directly, and m_used is moved last.
 */
#include "spatial/export/geojsonfilewriter.h"

#include "spatial/export/conversionsource.h"
#include "spatial/export/driverwritecheck.h"
#include "spatial/export/geojsontext.h"

#include <QScopeGuard>
#include <QUuid>
#include <cmath>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <ogr_spatialref.h>
#include <vector>

namespace tessary::spatial {

namespace {

// Also the upper limit for what reserve() may be asked for: 256 * 1024 = 262144 bytes.
constexpr std::size_t kBufferBytes = 256 * 1024;
// The driver's memory file is made again once it holds this much.
constexpr vsi_l_offset kDriverFileBytes = 1 << 20;
// One position: "[ ", three numbers with their separators, " ]".
constexpr std::size_t kPositionRoom = 3 * kGeoJsonNumberRoom + 16;

// Used in two directions: writeFeature() writes kFeatureStart, and propertiesThroughDriver()
// strips both texts from what the driver printed. They have to match the driver's spacing byte for
// byte, or every feature sent through the driver is refused.
constexpr char kFeatureStart[] = "{ \"type\": \"Feature\", \"properties\": ";
constexpr char kNoGeometryEnd[] = ", \"geometry\": null }";

// A feature GeoJSON cannot hold as it is, for `cause`; the caller names the
// feature.
[[noreturn]] void recordFailed(const QString &cause = QStringLiteral("GeoJSON 无法按原样写入该要素"))
{
    throw ConversionError { QStringLiteral("conversion_record_failed"),
        cause + QStringLiteral("，未生成结果；请改用 GeoPackage。") };
}

QString fieldName(OGRFeatureDefnH fields, int index)
{
    return QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(fields, index)));
}

[[noreturn]] void writeFailed()
{
    throw ConversionError { QStringLiteral("conversion_write_failed"),
        QStringLiteral("结果文件写入失败，未发布文件。") };
}

[[noreturn]] void flushFailed()
{
    throw ConversionError { QStringLiteral("conversion_flush_failed"),
        QStringLiteral("结果写入磁盘失败，未发布文件。") };
}

// A text the driver tries to read as a JSON object or array, writing the
// value it reads in place of the text (only the first and last character
// are looked at here; whatever the driver then makes of it is its own).
bool mayBeJson(const char *text, std::size_t size)
{
    // The size test comes first because text[size - 1] on an empty text would read before its
    // start. One end is enough: "note]" counts as possible JSON although it opens no array.
    return size > 0 && (text[0] == '{' || text[0] == '[' || text[size - 1] == '}' || text[size - 1] == ']');
}

bool isBoolean(OGRFieldDefnH field)
{
    return OGR_Fld_GetSubType(field) == OFSTBoolean;
}

} // namespace

GeoJsonFileWriter::GeoJsonFileWriter(const QString &path, const QByteArray &layerName, OGRFeatureDefnH fields)
    : m_file(path)
    , m_fields(fields)
    , m_buffer(new char[kBufferBytes])
{
    // NewOnly makes the open fail when the path already exists, so no existing file is
    // overwritten. Unbuffered leaves m_buffer as the only buffer in the process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw ConversionError { QStringLiteral("conversion_create_failed"), QStringLiteral("无法创建结果文件。") };
    const int count = OGR_FD_GetFieldCount(fields);
    // The names are escaped once here rather than for every feature. m_keys keeps the order of the
    // fields, so index i means the same field in m_keys, in m_fields and in a feature's values. A
    // field "id" becomes the member text "id": with its quotes and a trailing space.
    for (int i = 0; i < count; ++i) {
        const char *name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(fields, i));
        const std::size_t size = std::strlen(name);
        QByteArray key(qsizetype(jsonStringSize(name, size, false)), Qt::Uninitialized);
        writeJsonString(key.data(), name, size, false);
        m_keys.append(key + ": ");
    }
    // The head only reaches the buffer at this point. A disk that takes no data therefore shows up
    // in whichever later call has to flush, not necessarily here.
    append("{\n\"type\": \"FeatureCollection\",\n");
    if (!layerName.isEmpty()) {
        append("\"name\": ");
        appendJsonString(layerName.constData(), std::size_t(layerName.size()), true);
        append(",\n");
    }
    append("\"features\": [\n");
}

// Text still in the buffer is dropped, not written: without finish() the file can lack up to
// 262144 bytes of accepted features as well as its end.
GeoJsonFileWriter::~GeoJsonFileWriter()
{
    if (m_file.isOpen())
        m_file.close();
    closeDriverLayer();
}

void GeoJsonFileWriter::writeFeature(OGRFeatureH values, const OGRGeometry *geometry)
{
    // The driver writes the geometry as it comes back from its date-line
    // check in longitude/latitude, and refuses one beyond the world.
    std::unique_ptr<OGRGeometry> wrapped;
    if (geometry) {
        static const char *const options[] = { "WRAPDATELINE=YES", nullptr };
        CPLErrorReset();
        const DriverWriteCheck said;
        // No coordinate transformation is passed, so only the date-line option acts. The result is
        // a new geometry owned by `wrapped`, and the caller's geometry stays as it is. The cache
        // is kept in the writer to be reused from feature to feature.
        wrapped.reset(
            OGRGeometryFactory::transformWithOptions(geometry, nullptr, const_cast<char **>(options), m_dateLineCache));
        // A warning is no refusal: GDAL warns once per process, for
        // instance, of a geometry that names a projected system.
        if (!wrapped || said.refused())
            recordFailed(QStringLiteral("几何无法在日期变更线处拆分为经纬度几何") + said.detail());
        logDriverWarnings(said.warnings());
        OGREnvelope bounds;
        wrapped->getEnvelope(&bounds);
        // The limits themselves are allowed: a MaxX of exactly 180.0 passes, 180.0001 is refused.
        if (bounds.MinX < -180.0 || bounds.MaxX > 180.0 || bounds.MinY < -90.0 || bounds.MaxY > 90.0)
            recordFailed(QStringLiteral("几何超出经纬度范围（±180°、±90°）"));
        // The exports make points, lines and polygons and their multi forms
        // only.
        const OGRwkbGeometryType type = wkbFlatten(wrapped->getGeometryType());
        // wkbFlatten() has removed the Z and M flags, so a 3D polygon is compared as wkbPolygon.
        // Types accepted here must match the cases of writeGeometry(), which runs when part of the
        // feature is already in the buffer and can no longer refuse it without leaving a torn
        // record.
        if (type != wkbPoint && type != wkbLineString && type != wkbPolygon && type != wkbMultiPoint
            && type != wkbMultiLineString && type != wkbMultiPolygon)
            recordFailed(QStringLiteral("几何类型不是点、线、面或其多部件形式"));
    }
    // Whatever refuses the feature does so before any of it is written.
    const bool plain = plainProperties(values);
    // The driver's text is held complete in memory before the first append, because the driver can
    // still refuse the values.
    const QByteArray printed = plain ? QByteArray() : propertiesThroughDriver(values);
    // The comma goes before a feature, not after it, so the last one needs no correction in
    // finish(). m_features is raised only once the whole feature is appended.
    if (m_features > 0)
        append(",\n");
    append(kFeatureStart);
    if (plain)
        writeProperties(values);
    else
        append(printed.constData(), std::size_t(printed.size()));
    append(", \"geometry\": ");
    if (wrapped)
        writeGeometry(*wrapped);
    else
        append("null");
    append(" }");
    ++m_features;
}

void GeoJsonFileWriter::finish()
{
    append("\n]\n}\n");
    // Only this last flush has its failure renamed to "conversion_flush_failed"; the append before
    // it may itself need a flush and then throws "conversion_write_failed".
    try {
        flushBuffer();
    } catch (const ConversionError &) {
        flushFailed();
    }
    // The error is read after close(), so that a failure that appears only on closing also counts.
    // With the file closed, flushBuffer() refuses further text.
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        flushFailed();
}

// Makes room for `bytes` contiguous bytes at m_used, which callers then fill without further
// checks. `bytes` must not exceed kBufferBytes, since an empty buffer is the most a flush can
// give. With m_used at 262000, a request for 144 just fits and one for 145 flushes first.
void GeoJsonFileWriter::reserve(std::size_t bytes)
{
    if (m_used + bytes > kBufferBytes)
        flushBuffer();
}

void GeoJsonFileWriter::append(const char *text, std::size_t size)
{
    // Flushing first keeps the bytes in order. With m_used at 200000, a text of 100000 bytes
    // exceeds the 62144 left, so the buffer is flushed and the text copied to its start; a text of
    // 300000 bytes goes straight to the file and m_used stays 0.
    if (size > kBufferBytes - m_used) {
        flushBuffer();
        if (size > kBufferBytes) {
            if (m_file.write(text, qint64(size)) != qint64(size))
                writeFailed();
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_used, text, size);
    m_used += size;
}

void GeoJsonFileWriter::appendSeparator(bool first)
{
    if (first)
        append(" ");
    else
        append(", ");
}

void GeoJsonFileWriter::appendJsonString(const char *text, std::size_t size, bool escapeSlash)
{
    // The escaped size decides, not the given one: 150000 quote marks need at least 300000 bytes
    // and take the heap path below, although the raw text would fit.
    const std::size_t needed = jsonStringSize(text, size, escapeSlash);
    if (needed <= kBufferBytes) {
        reserve(needed);
        m_used = std::size_t(writeJsonString(m_buffer.get() + m_used, text, size, escapeSlash) - m_buffer.get());
        return;
    }
    std::unique_ptr<char[]> escaped(new char[needed]);
    writeJsonString(escaped.get(), text, size, escapeSlash);
    append(escaped.get(), needed);
}

void GeoJsonFileWriter::flushBuffer()
{
    if (m_used == 0)
        return;
    const qint64 size = qint64(m_used);
    // Reset before the write, so after a failure the same bytes are not written a second time by a
    // later flush.
    m_used = 0;
    if (!m_file.isOpen() || m_file.write(m_buffer.get(), size) != size)
        writeFailed();
}

bool GeoJsonFileWriter::plainProperties(OGRFeatureH values) const
{
    // The loop goes on after `plain` has turned false, because a later field may still have to be
    // refused: a text "[a]" followed by a NaN must throw, not merely ask for the driver.
    bool plain = true;
    for (int i = 0; i < int(m_keys.size()); ++i) {
        if (!OGR_F_IsFieldSetAndNotNull(values, i))
            continue;
        switch (OGR_Fld_GetType(OGR_FD_GetFieldDefn(m_fields, i))) {
        case OFTString: {
            const char *text = OGR_F_GetFieldAsString(values, i);
            plain = plain && !mayBeJson(text, std::strlen(text));
            break;
        }
        case OFTReal:
            // The driver skips a value that is not finite with a warning,
            // which the export takes as a failed record.
            if (!std::isfinite(OGR_F_GetFieldAsDouble(values, i)))
                recordFailed(
                    QStringLiteral("字段“%1”的值为 NaN 或无穷大，GeoJSON 无法保存").arg(fieldName(m_fields, i)));
            break;
        case OFTDate: {
            // The driver fails a year it cannot print in four digits.
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
            float second = 0;
            OGR_F_GetFieldAsDateTimeEx(values, i, &year, &month, &day, &hour, &minute, &second, &zone);
            if (year < 0 || year > 9999)
                recordFailed(QStringLiteral("字段“%1”的日期年份 %2 超出 0–9999").arg(fieldName(m_fields, i)).arg(year));
            break;
        }
        case OFTInteger:
        case OFTInteger64:
            break;
        // Date-times, times, lists and binary values, among others, are left to the driver.
        default:
            plain = false;
            break;
        }
    }
    return plain;
}

// Expects values that plainProperties() has accepted. An integer 7 in "id" and a null "name" give
// { "id": 7, "name": null }, and a feature with no field set gives { }.
void GeoJsonFileWriter::writeProperties(OGRFeatureH values)
{
    const int count = int(m_keys.size());
    bool first = true;
    append("{");
    for (int i = 0; i < count; ++i) {
        // The driver leaves out fields never set, and writes null for null.
        if (!OGR_F_IsFieldSet(values, i))
            continue;
        appendSeparator(first);
        first = false;
        const QByteArray &key = m_keys.at(i);
        append(key.constData(), std::size_t(key.size()));
        if (OGR_F_IsFieldNull(values, i)) {
            append("null");
            continue;
        }
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(m_fields, i);
        // Reserved after the key, since appending the key may flush and move m_used; `out` is
        // valid only from here. sprintf's closing NUL also lands in this room, but `out` stops
        // before it and the next bytes overwrite it.
        reserve(kGeoJsonNumberRoom);
        char *out = m_buffer.get() + m_used;
        switch (OGR_Fld_GetType(field)) {
        case OFTInteger:
            if (isBoolean(field)) {
                const bool value = OGR_F_GetFieldAsInteger(values, i) != 0;
                std::memcpy(out, value ? "true" : "false", value ? 4 : 5);
                out += value ? 4 : 5;
            } else {
                out += std::sprintf(out, "%d", OGR_F_GetFieldAsInteger(values, i));
            }
            break;
        case OFTInteger64:
            out += std::sprintf(out, "%lld", static_cast<long long>(OGR_F_GetFieldAsInteger64(values, i)));
            break;
        case OFTReal:
            out = writeGeoJsonReal(out, OGR_F_GetFieldAsDouble(values, i));
            break;
        case OFTDate: {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
            float second = 0;
            OGR_F_GetFieldAsDateTimeEx(values, i, &year, &month, &day, &hour, &minute, &second, &zone);
            // plainProperties() has limited the year to 0–9999, so the text has a fixed length:
            // year 987 is printed as "0987-01-31".
            out += std::sprintf(out, "\"%04d-%02d-%02d\"", year, month, day);
            break;
        }
        // Only OFTString gets here, as plainProperties() sends the other types to the driver. A
        // text can be longer than the room reserved above, so appendJsonString() makes its own and
        // may flush. The `continue` matters: setting m_used from the old `out` below would undo
        // what it appended.
        default: {
            m_used = std::size_t(out - m_buffer.get());
            const char *text = OGR_F_GetFieldAsString(values, i);
            appendJsonString(text, std::strlen(text), false);
            continue;
        }
        }
        m_used = std::size_t(out - m_buffer.get());
    }
    append(" }");
}

// Writes a copy of the feature to the memory file and takes what the file grew by. If it grew by a
// comma, a line break and { "type": "Feature", "properties": { "a": 1 }, "geometry": null }, the
// answer is { "a": 1 }.
QByteArray GeoJsonFileWriter::propertiesThroughDriver(OGRFeatureH values)
{
    vsi_l_offset before = 0;
    if (m_driverLayer)
        VSIGetMemFileBuffer(m_driverPath.constData(), &before, FALSE);
    // The size is tested before a feature is added, so the file may pass the limit by one
    // feature's text before it is replaced.
    if (!m_driverLayer || before > kDriverFileBytes) {
        closeDriverLayer();
        // GDAL's memory files share one namespace in the whole process; the UUID keeps writers
        // that exist side by side out of each other's file.
        m_driverPath = "/vsimem/tessary-geojson-" + QUuid::createUuid().toByteArray(QUuid::Id128) + ".geojson";
        GDALDriverH driver = GDALGetDriverByName("GeoJSON");
        m_driverDataset
            = driver ? GDALCreate(driver, m_driverPath.constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
        static const char *const options[] = { "RFC7946=YES", nullptr };
        OGRSpatialReference longitudeLatitude;
        longitudeLatitude.SetFromUserInput("EPSG:4326");
        longitudeLatitude.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        m_driverLayer = m_driverDataset ? GDALDatasetCreateLayer(m_driverDataset, "properties",
                            OGRSpatialReference::ToHandle(&longitudeLatitude), wkbUnknown, const_cast<char **>(options))
                                        : nullptr;
        if (!m_driverLayer)
            recordFailed();
        for (int i = 0; i < OGR_FD_GetFieldCount(m_fields); ++i) {
            if (OGR_L_CreateField(m_driverLayer, OGR_FD_GetFieldDefn(m_fields, i), FALSE) != OGRERR_NONE)
                recordFailed();
        }
        // Measured again because creating the layer may already have put the collection's head
        // into the file, which must not be taken for part of the feature.
        VSIGetMemFileBuffer(m_driverPath.constData(), &before, FALSE);
    }
    // The driver's layer needs a feature of its own definition, so the values are copied and the
    // caller's feature stays unchanged. The guard frees the copy on each of the throws below.
    OGRFeatureH copy = OGR_F_Create(OGR_L_GetLayerDefn(m_driverLayer));
    const auto destroy = qScopeGuard([&] { OGR_F_Destroy(copy); });
    // Field i goes to field i, which holds because the layer's fields were created in the order of
    // m_fields.
    std::vector<int> sameFields(std::size_t(OGR_FD_GetFieldCount(m_fields)));
    std::iota(sameFields.begin(), sameFields.end(), 0);
    CPLErrorReset();
    if (OGR_F_SetFromWithMap(copy, values, TRUE, sameFields.data()) != OGRERR_NONE)
        recordFailed();
    // Only the properties are the driver's; the geometry is written here.
    OGR_F_SetGeometryDirectly(copy, nullptr);
    {
        const DriverWriteCheck said;
        if (OGR_L_CreateFeature(m_driverLayer, copy) != OGRERR_NONE || said.refused())
            recordFailed(QStringLiteral("GeoJSON 驱动拒绝写入该要素的属性") + said.detail());
        // A value the driver printed otherwise than it was given would
        // leave the file unlike the feature; the other warnings change
        // nothing.
        for (const QString &warning : said.warnings()) {
            if (driverWarningChangesAValue(warning))
                recordFailed(QStringLiteral("GeoJSON 驱动会改写该要素的属性值") + said.detail());
        }
        logDriverWarnings(said.warnings());
    }
    vsi_l_offset after = 0;
    // FALSE leaves the memory with GDAL, and the next write may move it; the QByteArray below
    // therefore copies the bytes.
    const GByte *data = VSIGetMemFileBuffer(m_driverPath.constData(), &after, FALSE);
    if (!data || after < before)
        recordFailed();
    QByteArray feature(reinterpret_cast<const char *>(data) + before, qsizetype(after - before));
    if (feature.startsWith(",\n"))
        feature.remove(0, 2);
    // A text that begins or ends otherwise is refused, since cutting fixed lengths from it would
    // give broken JSON.
    if (!feature.startsWith(kFeatureStart) || !feature.endsWith(kNoGeometryEnd))
        recordFailed();
    const qsizetype start = qsizetype(sizeof kFeatureStart - 1);
    return feature.mid(start, feature.size() - start - qsizetype(sizeof kNoGeometryEnd - 1));
}

void GeoJsonFileWriter::closeDriverLayer()
{
    if (m_driverDataset) {
        // Closing comes before unlinking because the dataset still has the file open and may write
        // its end. The layer belongs to the dataset and goes with it. Calling this with nothing
        // open does no harm.
        GDALClose(m_driverDataset);
        VSIUnlink(m_driverPath.constData());
    }
    m_driverDataset = nullptr;
    m_driverLayer = nullptr;
}

void GeoJsonFileWriter::writeGeometry(const OGRGeometry &geometry)
{
    // Set once for the whole geometry and read by writePosition(), so all positions of a feature
    // have the same number of coordinates.
    m_hasZ = geometry.Is3D();
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint: {
        const auto &point = *geometry.toPoint();
        // The driver writes an empty point as no geometry.
        if (point.IsEmpty()) {
            append("null");
            return;
        }
        append("{ \"type\": \"Point\", \"coordinates\": ");
        writePosition(point.getX(), point.getY(), point.getZ(), false);
        break;
    }
    case wkbLineString:
        append("{ \"type\": \"LineString\", \"coordinates\": ");
        writePositions(*geometry.toLineString(), false);
        break;
    case wkbPolygon:
        append("{ \"type\": \"Polygon\", \"coordinates\": ");
        writePolygon(*geometry.toPolygon());
        break;
    case wkbMultiPoint: {
        append("{ \"type\": \"MultiPoint\", \"coordinates\": ");
        const auto &points = *geometry.toMultiPoint();
        if (points.IsEmpty()) {
            append("[ ]");
            break;
        }
        // writePosition() puts its own comma between points, so appendSeparator() is not used as
        // it is for lines and polygons. That is also why the empty case stands apart: the two
        // brackets here would leave two spaces.
        append("[ ");
        bool first = true;
        for (const OGRPoint *point : points) {
            writePosition(point->getX(), point->getY(), point->getZ(), !first);
            first = false;
        }
        append(" ]");
        break;
    }
    case wkbMultiLineString: {
        append("{ \"type\": \"MultiLineString\", \"coordinates\": [");
        bool first = true;
        for (const OGRLineString *line : *geometry.toMultiLineString()) {
            appendSeparator(first);
            first = false;
            writePositions(*line, false);
        }
        append(" ]");
        break;
    }
    case wkbMultiPolygon: {
        append("{ \"type\": \"MultiPolygon\", \"coordinates\": [");
        bool first = true;
        for (const OGRPolygon *polygon : *geometry.toMultiPolygon()) {
            appendSeparator(first);
            first = false;
            writePolygon(*polygon);
        }
        append(" ]");
        break;
    }
    default:
        // Refused by writeFeature() before.
        recordFailed();
    }
    append(" }");
}

void GeoJsonFileWriter::writePositions(const OGRLineString &line, bool reversed)
{
    const int count = line.getNumPoints();
    if (count == 0) {
        append("[ ]");
        return;
    }
    append("[ ");
    for (int n = 0; n < count; ++n) {
        // Reversing changes only the reading order, not the geometry: with four points the indices
        // run 3, 2, 1, 0, and a closed ring stays closed.
        const int i = reversed ? count - 1 - n : n;
        writePosition(line.getX(i), line.getY(i), line.getZ(i), n > 0);
    }
    append(" ]");
}

void GeoJsonFileWriter::writePosition(double x, double y, double z, bool afterAnother)
{
    // One reservation covers the longest form, a position after another with z: its brackets,
    // commas and spaces take 10 of the 16 extra bytes. Each number must keep within
    // kGeoJsonNumberRoom, as nothing below checks the space again.
    reserve(kPositionRoom);
    char *out = m_buffer.get() + m_used;
    if (afterAnother) {
        *out++ = ',';
        *out++ = ' ';
    }
    *out++ = '[';
    *out++ = ' ';
    out = writeGeoJsonCoordinate(out, x);
    *out++ = ',';
    *out++ = ' ';
    out = writeGeoJsonCoordinate(out, y);
    if (m_hasZ) {
        *out++ = ',';
        *out++ = ' ';
        out = writeGeoJsonCoordinate(out, z);
    }
    *out++ = ' ';
    *out++ = ']';
    m_used = std::size_t(out - m_buffer.get());
}

void GeoJsonFileWriter::writePolygon(const OGRPolygon &polygon)
{
    // RFC 7946 orders the outer ring anticlockwise and the holes clockwise;
    // the driver writes a ring the other way round in reverse.
    append("[");
    // OGR hands out the outer ring first, so `first` both chooses the separator and marks the
    // outer ring.
    bool first = true;
    for (const OGRLinearRing *ring : polygon) {
        appendSeparator(first);
        const bool clockwise = ring->getNumPoints() > 0 && ring->isClockwise();
        // The outer ring is turned when clockwise, a hole when anticlockwise. An empty ring has no
        // direction; it is neither tested nor turned and comes out as [ ].
        writePositions(*ring, ring->getNumPoints() > 0 && (first ? clockwise : !clockwise));
        first = false;
    }
    append(" ]");
}

} // namespace tessary::spatial
