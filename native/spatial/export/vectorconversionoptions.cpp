/*
 * Holds the rules a conversion request must meet before any work starts. Text from the caller
 * becomes a cleaned absolute path or an empty text, the format id is looked up in one fixed table,
 * and the option check combines both with the coordinate system catalogue. The check stops at the
 * first problem and returns its sentence, so later options are judged only once the earlier ones
 * hold. Nothing here opens a source file or changes shared state.
 */
#include "spatial/export/vectorconversionoptions.h"

#include "common/localpathcheck.h"
#include "maps/crs/crscatalogue.h"
#include "spatial/source/sourceargumentchecks.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace tessary::spatial {

namespace {

// The id doubles as the file suffix, so it must stay lower case: the option check compares it with
// a lowered suffix.
QVariantMap format(const char *id, const char *label, const char *driver, bool multiLayer, bool wgs84Only,
    const char *description)
{
    QVariantMap row { { QStringLiteral("id"), QLatin1String(id) }, { QStringLiteral("label"), QString::fromUtf8(label) },
        { QStringLiteral("suffix"), QLatin1String(id) }, { QStringLiteral("driver"), QLatin1String(driver) },
        { QStringLiteral("description"), QString::fromUtf8(description) } };
    // A flag left out reads as false through value().toBool(), so callers need no contains()
    // check.
    if (multiLayer)
        row.insert(QStringLiteral("multiLayer"), true);
    if (wgs84Only)
        row.insert(QStringLiteral("wgs84Only"), true);
    return row;
}

QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

QVariantList conversionFormats()
{
    return {
        format("gpkg", "GeoPackage（支持多图层）", "GPKG", true, false, "保存坐标定义、几何及属性，支持多个图层。"),
        format("shp", "Shapefile（SHP）", "ESRI Shapefile", false, false,
            "单图层；字段名最多 10 字节，需一起保留生成的配套文件。"),
        format("geojson", "GeoJSON（WGS84）", "GeoJSON", false, true, "单图层，使用 WGS84 经纬度，不保存 M 值。"),
        format("kml", "KML（Google Earth）", "LIBKML", true, true,
            "支持多图层，使用 WGS84；属性按文本保存，不保存 M 值及原样式。"),
        format("kmz", "KMZ（压缩 KML）", "LIBKML", true, true,
            "支持多图层，使用 WGS84；属性按文本保存，不保存 M 值及原样式。"),
        format("dxf", "AutoCAD DXF（仅几何）", "DXF", false, false,
            "导出点、线及面边界，不含属性、样式和 M 值；跳过空几何，另附 PRJ 坐标定义。"),
        format("csv", "CSV（WKT 几何与属性）", "CSV", false, false,
            "单图层，UTF-8 表格；含 WKT 几何及 CSVT、PRJ 配套文件。空值与空文本可能合并。"),
        format("fgb", "FlatGeobuf（FGB）", "FlatGeobuf", false, false,
            "单图层二进制文件，保存坐标定义、几何及属性；不建立空间索引，以保留空几何。"),
    };
}

// The match is case-sensitive, so "GPKG" finds nothing. The driver could not serve as the key, as
// KML and KMZ share LIBKML.
QVariantMap conversionFormat(const QString &id)
{
    for (const QVariant &row : conversionFormats()) {
        if (row.toMap().value(QStringLiteral("id")).toString() == id)
            return row.toMap();
    }
    return {};
}

QString absoluteLocalPath(const QString &pathOrUrl)
{
    const QUrl url(pathOrUrl, QUrl::TolerantMode);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    if (path.isEmpty() || QDir::isRelativePath(path) || !isPlainLocalPath(path))
        return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Checked again because cleaning can change where the path starts: "/data/../vsimem/a.shp"
    // becomes "/vsimem/a.shp".
    return isPlainLocalPath(absolute) ? absolute : QString();
}

QString validateConversionOptions(const QVariantMap &options, bool inspect)
{
    const QString path = absoluteLocalPath(options.value(QStringLiteral("path")).toString());
    if (path.isEmpty())
        return QStringLiteral("请选择本地源文件。");
    // Not the output table: "json" is only read, "csv" and "fgb" are only written.
    static const QStringList readable { QStringLiteral("shp"), QStringLiteral("geojson"), QStringLiteral("json"),
        QStringLiteral("kml"), QStringLiteral("kmz"), QStringLiteral("dxf"), QStringLiteral("gpkg") };
    if (!readable.contains(lowerSuffix(path)))
        return QStringLiteral("支持 SHP、GeoJSON、KML/KMZ、DXF、GeoPackage 矢量文件。");
    // Only the file's status is read: opening a named pipe would wait for a
    // writer. A missing file is left to the job, which reports it.
    if (const QFileInfo source(path); source.exists() && !source.isFile())
        return QStringLiteral("源文件不是普通文件（如文件夹、命名管道或设备），请选择矢量文件。");
    if (inspect) {
        const QString offset = QStringLiteral("offset");
        const QString limit = QStringLiteral("limit");
        // Absent values pass, as runReprojectJob fills in 0 and 100.
        if ((options.contains(offset) && !isWholeNumberArgument(options.value(offset), 0, 1000000))
            || (options.contains(limit) && !isWholeNumberArgument(options.value(limit), 1, 100)))
            return QStringLiteral("图层分页参数无效。");
        return {};
    }
    const QString destination = absoluteLocalPath(options.value(QStringLiteral("destination")).toString());
    if (destination.isEmpty())
        return QStringLiteral("请选择结果文件的保存位置。");
    const QVariantMap row = conversionFormat(options.value(QStringLiteral("format")).toString());
    // The empty row needs its own test: with an unknown format the expected suffix is empty too,
    // and a destination such as "/data/out" would match it.
    if (row.isEmpty() || lowerSuffix(destination) != row.value(QStringLiteral("suffix")).toString())
        return QStringLiteral("结果文件扩展名与输出格式不一致。");
    const QString targetCrs = options.value(QStringLiteral("targetCrs")).toString();
    if (crsDefinition(targetCrs).isEmpty())
        return QStringLiteral("请选择目录中的目标坐标系。");
    if (options.value(QStringLiteral("layer")).toString().size() > 256)
        return QStringLiteral("图层名称过长。");
    const QString sourceCrs = options.value(QStringLiteral("sourceCrs")).toString();
    // An empty source system is accepted here; missingSourceCrs looks for layers that then have
    // none.
    if (!sourceCrs.isEmpty() && crsDefinition(sourceCrs).isEmpty())
        return QStringLiteral("请选择目录中的源坐标系。");
    // Compares the text, so the same system under another name is refused. Snapshot exports pass
    // "EPSG:4326" here and hand over the source's own system separately.
    if (row.value(QStringLiteral("wgs84Only")).toBool() && targetCrs != QLatin1String("EPSG:4326"))
        return QStringLiteral("此输出格式使用 WGS84 经纬度，请选择 EPSG:4326，或使用其他输出格式。");
    return {};
}

} // namespace tessary::spatial
