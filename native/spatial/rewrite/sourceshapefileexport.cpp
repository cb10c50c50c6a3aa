#include "spatial/rewrite/sourceshapefileexport.h"

#include "common/claimedworkname.h"
#include "common/localpathcheck.h"
#include "common/lockfiles.h"
#include "common/processconstants.h"
#include "common/textcut.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/query/sourceattributequery.h"
#include "spatial/query/sourcerowvalues.h"
#include "spatial/schema/namefield.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QScopeGuard>
#include <QtEndian>
#include <charconv>
#include <cmath>
#include <cpl_error.h>
#include <cpl_string.h>
#include <exception>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_srs_api.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr int kMaxDbfTextBytes = 254;

const char *const kGroupSuffixes[] = { "shp", "shx", "dbf", "prj", "cpg", "qix", "sbn", "sbx", "shp.xml" };

const QString kExportFolderPrefix = QStringLiteral(".tessary-export-");
const QString kGroupLockSuffix = QStringLiteral(".tessary.lock");

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

[[noreturn]] void fail(const QString &error)
{
    throw std::runtime_error(error.toStdString());
}

// A field name or value as it can stand inside a one-line sentence.
QString quoted(const QString &text)
{
    constexpr qsizetype kShownCharacters = 40;
    const QString line = shownOnOneLine(text);
    return line.size() > kShownCharacters ? leftWithoutSplitting(line, kShownCharacters) + u'…' : line;
}

struct GdalHandles
{
    OGRSpatialReferenceH output = nullptr;
    OGRSpatialReferenceH lonLat = nullptr;
    OGRCoordinateTransformationH transformation = nullptr;
    GDALDatasetH dataset = nullptr;

    GdalHandles() = default;
    GdalHandles(const GdalHandles &) = delete;
    GdalHandles &operator=(const GdalHandles &) = delete;
    ~GdalHandles()
    {
        if (transformation)
            OCTDestroyCoordinateTransformation(transformation);
        if (lonLat)
            OSRDestroySpatialReference(lonLat);
        if (output)
            OSRDestroySpatialReference(output);
        closeDataset();
    }
    void closeDataset()
    {
        if (dataset)
            GDALClose(dataset);
        dataset = nullptr;
    }
};

QByteArray recode(const QByteArray &text, const char *from, const char *to)
{
    char *converted = CPLRecode(text.constData(), from, to);
    const QByteArray result(converted);
    CPLFree(converted);
    return result;
}

// Writes records into the created layer: the inner step of the export.
class ShapefileRecordWriter
{
public:
    ShapefileRecordWriter(SourceTaskControl &control, OGRLayerH layer, const SpatialSource &source,
        OGRCoordinateTransformationH transformation, const SourceEdits &edits)
        : m_control(control)
        , m_layer(layer)
        , m_source(source)
        , m_transformation(transformation)
        , m_expected(std::max<qint64>(1, source.count + edits.changes.size()))
        , m_encoding(source.encoding.toUtf8())
        , m_utf8(m_encoding.compare("UTF-8", Qt::CaseInsensitive) == 0
              || m_encoding.compare("UTF8", Qt::CaseInsensitive) == 0)
    {
        // Read once, not for every record.
        for (const QVariant &entry : source.fields) {
            const QVariantMap field = entry.toMap();
            m_keys.append(field.contains(QStringLiteral("exportKey"))
                    ? field.value(QStringLiteral("exportKey")).toString()
                    : field.value(QStringLiteral("name")).toString());
            m_types.append(field.value(QStringLiteral("type")).toString());
            m_names.append(field.value(QStringLiteral("name")).toString());
            if (field.value(QStringLiteral("name")).toString() == reservedNameField)
                m_nameColumn = int(m_types.size() - 1);
        }
    }

    void writeExportRecord(const SourceGeometry &geometry, const QVariantMap &attributes)
    {
        throwIfCanceled(&m_control);
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(m_layer));
        const auto destroy = qScopeGuard([&] { OGR_F_Destroy(feature); });
        bool cutDecimals = false;
        for (int i = 0; i < m_keys.size(); ++i) {
            const QVariant value = attributes.value(m_keys.at(i));
            if (!value.isValid() || value.isNull()) {
                OGR_F_SetFieldNull(feature, i);
                continue;
            }
            const QString &type = m_types.at(i);
            if (type == QLatin1String("Integer64")) {
                const qint64 number = value.toLongLong();
                if (!dbfIntegerReadsBack(number)) {
                    fail(QStringLiteral(
                        "export_record_failed:第 %1 个要素的字段“%2”的值 %3 超过 DBF 整数字段能原样读回的 "
                        "18 位，输出已取消；请改用 GeoPackage")
                             .arg(m_written + 1)
                             .arg(quoted(m_names.at(i)))
                             .arg(number));
                }
                OGR_F_SetFieldInteger64(feature, i, number);
            } else if (type == QLatin1String("Double")) {
                double number = 0;
                if (!attributeRealNumber(value, number)) {
                    // A blank text holds no number; any other text would
                    // become a 0 that the data never held.
                    if (value.toString().trimmed().isEmpty()) {
                        OGR_F_SetFieldNull(feature, i);
                        continue;
                    }
                    fail(QStringLiteral("export_record_failed:字段“%1”的值“%2”不是数字，输出已取消")
                             .arg(quoted(m_names.at(i)), quoted(value.toString())));
                }
                // Non-finite numbers are written as the driver writes them
                // ("inf", "-inf", "nan"), which GDAL reads back as they were.
                OGR_F_SetFieldDouble(feature, i, number);
                cutDecimals = cutDecimals || decimalsCutOff(i, number);
            } else if (type == QLatin1String("Date")) {
                const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
                if (date.isValid())
                    OGR_F_SetFieldDateTimeEx(feature, i, date.year(), date.month(), date.day(), 0, 0, 0, 0);
                else
                    OGR_F_SetFieldDateTimeEx(feature, i, 0, 0, 0, 0, 0, 0, 0);
            } else {
                const QByteArray text = value.toString().toUtf8();
                // UTF-8 output holds every text as it is: only its length
                // needs checking, and a million rows need no round trips.
                qsizetype bytes = text.size();
                const bool encodable = m_utf8 || [&] {
                    const QByteArray encoded = recode(text, CPL_ENC_UTF8, m_encoding.constData());
                    bytes = encoded.size();
                    return recode(encoded, m_encoding.constData(), CPL_ENC_UTF8) == text;
                }();
                if (!encodable || bytes > kMaxDbfTextBytes) {
                    // A name the program generated ("面 12") is no data of the
                    // user's: where the file's encoding cannot hold it the name
                    // column stays empty instead of failing the whole export.
                    if (m_nameColumn == i && isDefaultFeatureName(value.toString())) {
                        OGR_F_SetFieldNull(feature, i);
                        continue;
                    }
                    // The field and the record (counted from 1 in output
                    // order) tell the user which value to shorten or change.
                    if (!encodable) {
                        fail(QStringLiteral("export_attribute_not_representable:第 %1 个要素的字段“%2”的值“%3”含有 "
                                            "%4 编码无法保存的字符，输出已取消")
                                 .arg(m_written + 1)
                                 .arg(quoted(m_names.at(i)), quoted(value.toString()), QString::fromUtf8(m_encoding)));
                    }
                    fail(QStringLiteral("export_attribute_not_representable:第 %1 个要素的字段“%2”长 %3 字节，超出 "
                                        "DBF 文本字段的 %4 字节上限，输出已取消")
                             .arg(m_written + 1)
                             .arg(quoted(m_names.at(i)))
                             .arg(bytes)
                             .arg(kMaxDbfTextBytes));
                }
                OGR_F_SetFieldString(feature, i, text.constData());
            }
        }
        if (!geometry.parts.isEmpty()) {
            OGRGeometryH shape = buildShape(geometry);
            if (m_transformation && OGR_G_Transform(shape, m_transformation) != OGRERR_NONE) {
                OGR_G_DestroyGeometry(shape);
                fail("export_coordinate_conversion_failed");
            }
            OGR_F_SetGeometryDirectly(feature, shape);
        }
        CPLErrorReset();
        // The driver warns when it cuts a number's decimals to the field's
        // width; where the cut keeps the value (checked above) that warning
        // is no loss.
        if (OGR_L_CreateFeature(m_layer, feature) != OGRERR_NONE
            || (CPLGetLastErrorType() != CE_None && !(cutDecimals && CPLGetLastErrorType() == CE_Warning)))
            fail("export_record_failed:写入未完整成功，输出已取消");
        ++m_written;
        m_control.progress = int(std::min<qint64>(99, m_written * 100 / m_expected));
    }

    // The sentences on the values written with fewer digits.
    QStringList digitLosses() const { return m_losses.sentences(m_names); }

private:
    // Whether the driver cuts decimals of `number` in field `index` to the
    // field's width without changing it; a cut that would change the number
    // fails the export, naming the field and the value. A number written
    // with fewer significant digits is counted.
    bool decimalsCutOff(int index, double number)
    {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(OGR_L_GetLayerDefn(m_layer), index);
        const int width = OGR_Fld_GetWidth(field);
        const DbfNumberFit fit = dbfNumberFit(number, width, OGR_Fld_GetPrecision(field));
        if (fit == DbfNumberFit::DigitsLost)
            m_losses.note(index, number, OGR_Fld_GetPrecision(field));
        if (fit == DbfNumberFit::TooWide) {
            fail(QStringLiteral(
                "export_record_failed:字段“%1”的值 %2 超出 DBF 数值字段的宽度（%3 位，含 %4 位小数），输出已取消")
                     .arg(quoted(m_names.at(index)), QString::number(number, 'g', QLocale::FloatingPointShortest))
                     .arg(width)
                     .arg(OGR_Fld_GetPrecision(field)));
        }
        return fit == DbfNumberFit::DecimalsCut;
    }

    static OGRGeometryH lineOf(const QList<QPointF> &points, OGRwkbGeometryType type, bool closed)
    {
        OGRGeometryH line = OGR_G_CreateGeometry(type);
        // Sized once: adding the points one by one grows the array with
        // every point.
        OGRSimpleCurve *curve = OGRGeometry::FromHandle(line)->toSimpleCurve();
        const int count = int(points.size());
        curve->setNumPoints(count + (closed && count > 0 ? 1 : 0), FALSE);
        for (int i = 0; i < count; ++i)
            curve->setPoint(i, points.at(i).x(), points.at(i).y());
        if (closed && count > 0)
            curve->setPoint(count, points.first().x(), points.first().y());
        return line;
    }

    OGRGeometryH buildShape(const SourceGeometry &geometry) const
    {
        if (m_source.type == 1 && !m_source.multiPoint) {
            const QPointF p = geometry.parts.first().isEmpty() ? QPointF() : geometry.parts.first().first();
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, p.x(), p.y());
            return point;
        }
        if (m_source.type == 1) {
            OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiPoint);
            for (const QList<QPointF> &part : geometry.parts) {
                for (const QPointF &p : part) {
                    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
                    OGR_G_SetPoint_2D(point, 0, p.x(), p.y());
                    OGR_G_AddGeometryDirectly(multi, point);
                }
            }
            return multi;
        }
        if (m_source.type == 3) {
            OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiLineString);
            for (const QList<QPointF> &part : geometry.parts)
                OGR_G_AddGeometryDirectly(multi, lineOf(part, wkbLineString, false));
            return multi;
        }
        OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiPolygon);
        OGRGeometryH polygon = nullptr;
        for (int i = 0; i < geometry.parts.size(); ++i) {
            if (!polygon || (i > 0 && geometry.polygonStarts.contains(i))) {
                if (polygon)
                    OGR_G_AddGeometryDirectly(multi, polygon);
                polygon = OGR_G_CreateGeometry(wkbPolygon);
            }
            OGR_G_AddGeometryDirectly(polygon, lineOf(geometry.parts.at(i), wkbLinearRing, true));
        }
        if (polygon)
            OGR_G_AddGeometryDirectly(multi, polygon);
        return multi;
    }

    SourceTaskControl &m_control;
    OGRLayerH m_layer;
    const SpatialSource &m_source;
    OGRCoordinateTransformationH m_transformation;
    const qint64 m_expected;
    const QByteArray m_encoding;
    const bool m_utf8;
    QStringList m_keys;
    QStringList m_types;
    QStringList m_names;
    int m_nameColumn = -1; // the reserved name field's index, -1 without one
    qint64 m_written = 0;
    DbfDigitLosses m_losses;
};

OGRFieldType ogrFieldType(const QString &type)
{
    if (type == QLatin1String("Integer64"))
        return OFTInteger64;
    if (type == QLatin1String("Double"))
        return OFTReal;
    if (type == QLatin1String("Date"))
        return OFTDate;
    return OFTString;
}

OGRwkbGeometryType layerType(const SpatialSource &source)
{
    if (source.type == 1)
        return source.multiPoint ? wkbMultiPoint : wkbPoint;
    if (source.type == 3)
        return wkbLineString;
    return wkbPolygon;
}

// Hands every record of the layer to `sink`: the cached rows seen through
// the edits, then the rows that editing added.
void visitCachedRecords(
    const SpatialSource &source, const SourceEdits &edits, SourceTaskControl &control, const ExportRecordSink &sink)
{
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement rows = prepareStatement(db.get(), QStringLiteral("SELECT id,attrs,geom FROM features ORDER BY id"));
    const auto storedGeometry = [&] {
        SourceGeometry geometry;
        if (!decodeSourceGeometry(columnBlob(rows.get(), 2), geometry))
            fail("invalid_source_geometry");
        convertWorldToDegrees(geometry);
        return geometry;
    };
    while (stepStatement(rows.get())) {
        throwIfCanceled(&control);
        const qint64 id = columnInt64(rows.get(), 0);
        if (edits.removed.contains(id))
            continue;
        const auto change = edits.changes.constFind(id);
        if (change != edits.changes.cend()) {
            sink(change->geometry ? nodeGeometry(*change, false) : storedGeometry(), change->attributes);
            continue;
        }
        sink(storedGeometry(), decodeAttributeBlob(columnBlob(rows.get(), 1)));
    }
    rows.reset();
    db.reset();
    for (auto it = edits.changes.cbegin(); it != edits.changes.cend() && it.key() < 0; ++it)
        sink(nodeGeometry(*it, false), it->attributes);
}

// The source's fields, those of text whose width it does not know (0, as
// GeoPackage, GeoJSON and PostgreSQL text come) sized from the layer's
// records: one pass over the rows with the edits, reading only those
// columns. Without such a field there is no pass.
QVariantList sizedFields(const SpatialSource &source, const SourceEdits &edits, SourceTaskControl &control)
{
    QVariantList fields = source.fields;
    QList<qsizetype> unknown;
    QStringList names;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QVariantMap field = fields.at(i).toMap();
        if (ogrFieldType(field.value(QStringLiteral("type")).toString()) == OFTString
            && field.value(QStringLiteral("length")).toInt() <= 0) {
            unknown.append(i);
            names.append(field.contains(QStringLiteral("exportKey"))
                    ? field.value(QStringLiteral("exportKey")).toString()
                    : field.value(QStringLiteral("name")).toString());
        }
    }
    if (unknown.isEmpty())
        return fields;
    // The control is the caller's; the query only borrows it.
    const std::shared_ptr<SourceTaskControl> borrowed(std::shared_ptr<SourceTaskControl>(), &control);
    sizeTextFieldsFromRecords(fields, unknown, [&](const ExportRecordSink &sink) {
        const QVariantMap answer = visitSourceAttributeCells(source, edits,
            { { QStringLiteral("_cells"), names } }, {}, borrowed, 1, false, QString(),
            [&](qint64, QVariantMap &cells, const SourceGeometry &geometry) { sink(geometry, cells); });
        if (!answer.value(QStringLiteral("ok")).toBool())
            fail(answer.value(QStringLiteral("error")).toString());
    });
    return fields;
}

// Moves every file of the finished group into the destination folder; a move
// never replaces a file, and a failed one takes back the moves before it.
void publish(const QString &temporary, const QDir &destination)
{
    QStringList moved;
    const QStringList files = QDir(temporary).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : files) {
        const QString target = destination.filePath(name);
        if (!QFile::rename(QDir(temporary).filePath(name), target)) {
            for (const QString &done : std::as_const(moved))
                QFile::remove(done);
            fail("export_publish_failed:目标文件组未写入");
        }
        moved.append(target);
    }
}

void runExport(const SpatialSource &source, const SourceEdits &edits, const QString &destination,
    SourceTaskControl &control, const ExportRecordProducer &records, QStringList &warnings)
{
    throwIfCanceled(&control);
    initGdalProj();

    const QFileInfo target(destination);
    const QDir folder = target.absoluteDir();
    const QString base = target.completeBaseName();
    if (!isPlainLocalPath(destination) || target.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) != 0
        || !folder.exists() || base.isEmpty())
        fail("invalid_export_destination");

    QLockFile lock(folder.filePath(base + kGroupLockSuffix));
    if (!tryLockFile(lock)) {
        throwIfIrregularLockFile(lock);
        // Only a lock file that is there belongs to another export; one that
        // cannot even be made says the folder takes no file.
        if (lock.error() != QLockFile::LockFailedError)
            fail("export_directory_not_writable");
        fail("export_destination_busy");
    }

    for (const char *suffix : kGroupSuffixes) {
        if (QFileInfo::exists(folder.filePath(base + u'.' + QLatin1String(suffix))))
            fail("export_requires_new_name:请选择新的文件名，原文件不会被覆盖");
    }

    // Folders and group locks of exports killed on the way stay for good
    // unless a later export into the folder takes them away.
    removeAbandonedWork(folder.path(), { kExportFolderPrefix });
    removeAbandonedLocks(folder.path(), kGroupLockSuffix, lock.fileName());
    const ClaimedWorkName temporary(folder.path(), kExportFolderPrefix, ClaimedWorkName::Kind::PrivateFolder);
    if (!temporary.isValid())
        fail("export_directory_not_writable");
    // Declared after the claim, so the folder goes (with what a failure left
    // in it) before the claim does.
    const auto removeFolder = qScopeGuard([&temporary] { QDir(temporary.path()).removeRecursively(); });

    const QuietGdalErrors quiet;
    GdalHandles gdal;
    gdal.output = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(gdal.output, source.crs.toUtf8().constData()) != OGRERR_NONE)
        fail("invalid_source_crs");
    gdal.lonLat = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(gdal.lonLat, "EPSG:4326");
    OSRSetAxisMappingStrategy(gdal.output, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(gdal.lonLat, OAMS_TRADITIONAL_GIS_ORDER);
    // Rows already in the group's own longitude/latitude need no transform.
    if (!OSRIsSame(gdal.lonLat, gdal.output)) {
        gdal.transformation = OCTNewCoordinateTransformation(gdal.lonLat, gdal.output);
        if (!gdal.transformation)
            fail("export_transformation_unavailable");
    }

    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    const QByteArray file = QDir(temporary.path()).filePath(base + QStringLiteral(".shp")).toUtf8();
    gdal.dataset = driver ? GDALCreate(driver, file.constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!gdal.dataset)
        fail("export_create_failed");

    const QByteArray encodingOption = QByteArray("ENCODING=") + source.encoding.toUtf8();
    const char *options[] = { encodingOption.constData(), "2GB_LIMIT=YES", "DBF_EOF_CHAR=NO", nullptr };
    OGRLayerH layer = GDALDatasetCreateLayer(
        gdal.dataset, base.toUtf8().constData(), gdal.output, layerType(source), const_cast<char **>(options));
    if (!layer)
        fail("export_layer_failed");

    // Records from a producer come with their widths decided by its owner.
    const QVariantList fields = records ? source.fields : sizedFields(source, edits, control);
    for (const QVariant &entry : fields) {
        const QVariantMap field = entry.toMap();
        OGRFieldDefnH definition = OGR_Fld_Create(field.value(QStringLiteral("name")).toString().toUtf8().constData(),
            ogrFieldType(field.value(QStringLiteral("type")).toString()));
        const DbfColumnSize size = dbfColumnSize(field.value(QStringLiteral("type")).toString(),
            field.value(QStringLiteral("length")).toInt(), field.value(QStringLiteral("precision")).toInt());
        OGR_Fld_SetWidth(definition, size.width);
        OGR_Fld_SetPrecision(definition, size.precision);
        const OGRErr created = OGR_L_CreateField(layer, definition, FALSE);
        OGR_Fld_Destroy(definition);
        // The driver refuses a name it would have to change (longer than
        // the DBF's ten bytes in the layer's encoding, or equal to an
        // earlier one but for case): the field is named so that the user
        // knows which one.
        if (created != OGRERR_NONE)
            fail(QStringLiteral("export_field_failed:") + quoted(field.value(QStringLiteral("name")).toString()));
    }

    ShapefileRecordWriter writer(control, layer, source, gdal.transformation, edits);
    if (records) {
        records([&](const SourceGeometry &geometry, const QVariantMap &attributes) {
            writer.writeExportRecord(geometry, attributes);
        });
    } else {
        visitCachedRecords(
            source, edits, control, [&](const SourceGeometry &geometry, const QVariantMap &attributes) {
                writer.writeExportRecord(geometry, attributes);
            });
    }

    if (OGR_L_SyncToDisk(layer) != OGRERR_NONE)
        fail("export_flush_failed");
    gdal.closeDataset();
    // The layer was written without the DBF end mark (see addDbfEndMark).
    if (!addDbfEndMark(QDir(temporary.path()).filePath(base + QStringLiteral(".dbf"))))
        fail("export_flush_failed");
    throwIfCanceled(&control);

    publish(temporary.path(), folder);
    warnings = writer.digitLosses();
    control.progress = 100;
}

} // namespace

QString exportSource(const SpatialSource &source, const SourceEdits &edits, const QString &destination,
    const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &records, QStringList *warnings)
{
    // The job always passes its control; a missing one only loses progress.
    const std::shared_ptr<SourceTaskControl> owned = control ? control : std::make_shared<SourceTaskControl>();
    try {
        QStringList written;
        runExport(source, edits, destination, *owned, records, written);
        if (warnings)
            *warnings = written;
        return {};
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
}

void sizeTextFieldsFromRecords(
    QVariantList &fields, const QList<qsizetype> &columns, const ExportRecordProducer &records)
{
    QStringList keys;
    for (const qsizetype column : columns) {
        const QVariantMap field = fields.at(column).toMap();
        keys.append(field.contains(QStringLiteral("exportKey")) ? field.value(QStringLiteral("exportKey")).toString()
                                                                : field.value(QStringLiteral("name")).toString());
    }
    QList<qsizetype> widest(columns.size(), 0);
    records([&](const SourceGeometry &, const QVariantMap &attributes) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QVariant value = attributes.value(keys.at(i));
            if (value.isValid() && !value.isNull())
                widest[i] = std::max(widest.at(i), value.toString().toUtf8().size());
        }
    });
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QVariantMap field = fields.at(columns.at(i)).toMap();
        field.insert(QStringLiteral("length"), int(std::clamp<qsizetype>(widest.at(i), 1, kMaxDbfTextBytes)));
        fields[columns.at(i)] = field;
    }
}

DbfColumnSize dbfColumnSize(const QString &type, int length, int precision)
{
    constexpr int kMaxIntegerDigits = 18;
    constexpr int kMaxWidth = 255;
    constexpr int kDecimals = 15;
    if (type == QLatin1String("Integer64"))
        return { length > 0 && length <= kMaxIntegerDigits ? length : 0, 0 };
    if (type == QLatin1String("Double")) {
        if (length > 0 && length <= kMaxWidth && precision > 0 && precision < length)
            return { length, precision };
        return { kMaxIntegerDigits + 2 + kDecimals, kDecimals };
    }
    return { length, precision };
}

namespace {

// The significant digits a DBF number must keep for its value to count as
// kept: the 16th and 17th of a double are mostly the noise of its binary
// form.
constexpr int kKeptDigits = 15;

// 10^n for -22 <= n <= 22: exact for n >= 0.
double powerOfTen(int n)
{
    static constexpr double powers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
        1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    return n >= 0 ? powers[n] : 1.0 / powers[-n];
}

// The value of a number's text as the driver writes it, `precision`
// decimals cut to `width` characters where it is longer; `cut` tells
// whether it was.
double dbfTextValue(double number, int width, int precision, bool &cut)
{
    // The integer part of a double has at most 309 digits; a DBF column
    // holds at most 255 characters.
    char text[320 + 256];
    const auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, precision);
    const qsizetype size = written.ec == std::errc() ? written.ptr - text : 0;
    cut = size > width;
    double value = 0;
    std::from_chars(text, text + std::min<qsizetype>(size, width), value);
    return value;
}

} // namespace

DbfNumberFit dbfNumberFit(double number, int width, int precision)
{
    if (width <= 0 || !std::isfinite(number))
        return DbfNumberFit::Fits;
    const double magnitude = std::fabs(number);
    if (precision >= 0 && precision <= 22) {
        // An integer part well short of the places left beside the sign and
        // the decimals fits whatever the rounding; then a number that is a
        // whole count of the column's decimals (3.25 in 2 decimals), or
        // whose first 15 digits all lie before the last decimal, keeps its
        // value. These take no text.
        const int integerPlaces = width - 1 - (precision > 0 ? precision + 1 : 0);
        if (integerPlaces > 0 && magnitude < powerOfTen(std::min(integerPlaces, 22)) - 1) {
            if (magnitude >= powerOfTen(kKeptDigits - 1 - precision))
                return DbfNumberFit::Fits;
            const double scaled = number * powerOfTen(precision);
            if (std::fabs(scaled) < 0x1p52 && std::nearbyint(scaled) / powerOfTen(precision) == number)
                return DbfNumberFit::Fits;
        }
    }
    bool cut = false;
    const double written = dbfTextValue(number, width, precision, cut);
    if (cut)
        return written == number ? DbfNumberFit::DecimalsCut : DbfNumberFit::TooWide;
    if (written == number)
        return DbfNumberFit::Fits;
    // Changed digits after the 15th are the double's own noise.
    char rounded[32];
    const auto end
        = std::to_chars(rounded, rounded + sizeof rounded, number, std::chars_format::scientific, kKeptDigits - 1);
    double kept = 0;
    std::from_chars(rounded, end.ptr, kept);
    return written == kept ? DbfNumberFit::Fits : DbfNumberFit::DigitsLost;
}

bool dbfIntegerReadsBack(qint64 number)
{
    // 18 places: up to 18 digits, or the sign and 17.
    return number > -100000000000000000LL && number < 1000000000000000000LL;
}

void DbfDigitLosses::note(int column, double number, int precision)
{
    for (Loss &loss : m_losses) {
        if (loss.column == column) {
            ++loss.count;
            return;
        }
    }
    bool cut = false;
    m_losses.push_back({ column, 1, number, dbfTextValue(number, 255, precision, cut) });
}

QStringList DbfDigitLosses::sentences(const QStringList &names) const
{
    QStringList texts;
    for (const Loss &loss : m_losses) {
        texts.append(QStringLiteral("字段“%1”的 %2 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 %3 "
                                    "写为 %4），GeoPackage 可保留原值")
                         .arg(quoted(names.value(loss.column)))
                         .arg(loss.count)
                         .arg(QString::number(loss.first, 'g', QLocale::FloatingPointShortest),
                             QString::number(loss.written, 'g', QLocale::FloatingPointShortest)));
    }
    return texts;
}

bool addDbfEndMark(const QString &path)
{
    QFile dbf(path);
    if (!dbf.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = dbf.read(12);
    if (header.size() != 12)
        return false;
    const qint64 records = qFromLittleEndian<quint32>(header.constData() + 4);
    const qint64 headerBytes = qFromLittleEndian<quint16>(header.constData() + 8);
    const qint64 recordBytes = qFromLittleEndian<quint16>(header.constData() + 10);
    const qint64 tableBytes = headerBytes + records * recordBytes;
    if (dbf.size() == tableBytes + 1)
        return true;
    return dbf.size() == tableBytes && dbf.seek(tableBytes) && dbf.write("\x1A", 1) == 1 && dbf.flush();
}

} // namespace tessary::spatial
