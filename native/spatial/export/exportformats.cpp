/*
 * Lists the formats a vector export can write and checks a destination before the export starts.
 * The table puts two fixed rows first, adapts the conversion formats after them and ends with the
 * SQL row; a lookup by id searches a freshly built table. The destination check returns an error
 * code, in one case with a message after a colon, or an empty string when nothing stands in the
 * way.
 */
#include "spatial/export/exportformats.h"

#include "spatial/export/vectorconversionoptions.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace tessary::spatial {

namespace {

// The id doubles as the file suffix, so this suits only formats where the two are the same.
QVariantMap plainFormat(const QString &id, const QString &nameFilter, bool geometry)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("nameFilter"), nameFilter },
        { QStringLiteral("suffix"), id }, { QStringLiteral("geometry"), geometry } };
}

// The label the export dialog shows for a conversion format: the export keeps
// its own wording where the conversion label would mislead (a one-layer export
// gains nothing from "multi-layer"; KML exports write attributes as text).
QString exportLabel(const QVariantMap &conversionRow)
{
    // Formats not named here keep the label of their conversion row.
    const QString id = conversionRow.value(QStringLiteral("id")).toString();
    if (id == QLatin1String("gpkg"))
        return QStringLiteral("GeoPackage");
    if (id == QLatin1String("kml"))
        return QStringLiteral("KML（WGS84，属性转文本）");
    if (id == QLatin1String("kmz"))
        return QStringLiteral("KMZ（WGS84，属性转文本）");
    return conversionRow.value(QStringLiteral("label")).toString();
}

} // namespace

QVariantList exportFormatTable()
{
    QVariantList table { plainFormat(QStringLiteral("csv"), QStringLiteral("CSV 属性表 (*.csv)"), false),
        plainFormat(QStringLiteral("shp"), QStringLiteral("Shapefile (*.shp)"), true) };
    const QVariantList conversions = conversionFormats();
    for (const QVariant &entry : conversions) {
        QVariantMap row = entry.toMap();
        const QString id = row.value(QStringLiteral("id")).toString();
        // Both ids already have rows at the top; letting them through would list them twice.
        if (id == QLatin1String("csv") || id == QLatin1String("shp"))
            continue;
        row.insert(QStringLiteral("geometry"), true);
        // The label and suffix make up the dialog's filter: GeoPackage with the suffix "gpkg"
        // gives "GeoPackage (*.gpkg)".
        row.insert(QStringLiteral("nameFilter"),
            exportLabel(row) + QStringLiteral(" (*.") + row.value(QStringLiteral("suffix")).toString() + u')');
        table.append(row);
    }
    table.append(plainFormat(QStringLiteral("sql"), QStringLiteral("PostgreSQL / PostGIS (*.sql)"), true));
    return table;
}

// The id is compared with its case, so "CSV" finds nothing and gives the empty map.
QVariantMap exportFormat(const QString &id)
{
    const QVariantList table = exportFormatTable();
    for (const QVariant &entry : table) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("id")).toString() == id)
            return row;
    }
    return {};
}

QString invalidExportDestination()
{
    return QStringLiteral(
        "invalid_export_destination:保存位置不是普通文件（如命名管道、设备或文件夹）或路径含控制字符，"
        "请选择其他文件名");
}

QString exportDestinationRefusal(const QString &destination)
{
    const QFileInfo target(destination);
    // The base name runs up to the last dot, so ".csv" is refused as having no name, while
    // "a.b.csv" passes with "a.b".
    if (target.completeBaseName().isEmpty())
        return QStringLiteral("invalid_export_destination:文件名不能为空，请输入文件名");
    const QString folder = target.absolutePath();
    // Tested before the probe, which would also fail in a missing folder and report it as not
    // writable.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("export_directory_missing");
    // The X's are replaced to make a name not yet in use, so no existing file is touched, and the
    // probe is removed when it goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.tessary-write-check-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("export_directory_not_writable");
    return {};
}

} // namespace tessary::spatial
