/*
 * Checks the arguments of a load command and builds the request that the load job runs from. The
 * kind is settled first, from the "postgres" argument or the path's suffix, because many later
 * rules depend on it. Options that do not fit the kind are refused rather than ignored, and the
 * first refusal ends the check. The coordinate system is normalised near the end, after the kind
 * rules have decided whether one may be given. The helpers for styles and layers write to the same
 * request, so its contents count only when the returned text is empty.
 */
#include "spatial/source/sourceloadrequest.h"

#include "spatial/core/postgresconnectionargs.h"
#include "spatial/excel/excelmapping.h"
#include "spatial/source/sourceargumentchecks.h"
#include "spatial/source/sourcelocalpath.h"
#include "spatial/symbols/symbolmodel.h"

#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>
#include <QSet>

namespace tessary::spatial {

namespace {

const QString layersDuplicateOrName = QStringLiteral("invalid_source_layers:图层不可重复，导入名称须为 1–120 个字符");

SourceLoadKind kindOfPath(const QString &path)
{
    // The part after the last dot of the whole path, as the user typed it.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot of the path, folders included: "/d/v1.2/roads" gives "2/roads" and
    // falls to OtherFile, as does a path with no dot.
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (suffix == QLatin1String("gdb"))
        return SourceLoadKind::Geodatabase;
    if (suffix == QLatin1String("dwg"))
        return SourceLoadKind::Drawing;
    if (suffix == QLatin1String("sql"))
        return SourceLoadKind::SqlDump;
    if (suffix == QLatin1String("shp") || suffix == QLatin1String("geojson") || suffix == QLatin1String("json"))
        return SourceLoadKind::VectorFile;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return SourceLoadKind::Raster;
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
        return SourceLoadKind::Workbook;
    return SourceLoadKind::OtherFile;
}

// Kinds whose layers take an import style.
bool takesStyles(SourceLoadKind kind)
{
    return kind == SourceLoadKind::VectorFile || kind == SourceLoadKind::Geodatabase || kind == SourceLoadKind::Drawing
        || kind == SourceLoadKind::Database || kind == SourceLoadKind::SqlDump;
}

QString readStyles(const QVariant &value, SourceLoadRequest &request)
{
    if (!takesStyles(request.kind))
        return QStringLiteral("source_styles_require_vector");
    if (value.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("invalid_source_styles");
    const QVariantMap styles = value.toMap();
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        const bool knownKey = it.key() == QLatin1String("point") || it.key() == QLatin1String("line")
            || it.key() == QLatin1String("polygon");
        if (!knownKey || it.value().typeId() != QMetaType::QVariantMap)
            return QStringLiteral("invalid_source_styles");
        QVariantMap normalized;
        QString error;
        if (!normalizeSymbol(it.value().toMap(), normalized, error))
            return error;
        // The key and the symbol must name the same geometry: a line symbol stored under "point"
        // is refused.
        if (normalized.value(QStringLiteral("geometry")).toString() != it.key())
            return QStringLiteral("symbol_geometry_mismatch");
        request.styles.insert(it.key(), normalized);
    }
    return {};
}

QString readLayers(const QVariantMap &arguments, SourceLoadRequest &request)
{
    // A missing value turns into an empty list and is refused with it.
    const QVariantList layers = arguments.value(QStringLiteral("layers")).toList();
    if (layers.isEmpty())
        return QStringLiteral("invalid_source_layers:请至少选择一个源图层");
    QSet<QString> seen;
    for (const QVariant &item : layers) {
        if (item.typeId() != QMetaType::QVariantMap)
            return QStringLiteral("invalid_source_layers");
        const QVariantMap entry = item.toMap();
        const QVariant layerValue = entry.value(QStringLiteral("layer"));
        const QString layer = layerValue.toString();
        const bool hasName = entry.contains(QStringLiteral("name"));
        const QVariant nameValue = entry.value(QStringLiteral("name"));
        // Without a name the layer name stands in and must meet the name's limit too: a
        // 200-character layer passes the 256 check but needs a name of at most 120. The layer must
        // be unique in the list, whereas two entries may share an import name.
        const QString importName = (hasName ? nameValue.toString() : layer).trimmed();
        // The type tests catch values that toString() would convert, such as a number given as the
        // layer.
        if (layerValue.typeId() != QMetaType::QString || layer.isEmpty() || layer.size() > 256 || seen.contains(layer)
            || importName.isEmpty() || importName.size() > 120 || (hasName && nameValue.typeId() != QMetaType::QString))
            return layersDuplicateOrName;
        seen.insert(layer);
        // An unknown key refuses the whole list, so a misspelt option is not silently dropped.
        for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
            if (it.key() != QLatin1String("layer") && it.key() != QLatin1String("name")
                && it.key() != QLatin1String("nameField"))
                return QStringLiteral("invalid_source_layers");
        }
        if (entry.contains(QStringLiteral("nameField"))) {
            const QVariant nameField = entry.value(QStringLiteral("nameField"));
            if (nameField.typeId() != QMetaType::QString || nameField.toString().size() > 256)
                return QStringLiteral("invalid_source_name_field");
        }
    }
    // Stored as received, once every entry has passed; the trimmed names and the fallback above
    // are not written back.
    request.layers = layers;
    return {};
}

} // namespace

// The same test decides here whether "layers" is required and in runSourceLoad which loader runs,
// so a kind added to it must suit both.
bool SourceLoadRequest::isMultiLayer() const
{
    return kind == SourceLoadKind::Geodatabase || kind == SourceLoadKind::Drawing || kind == SourceLoadKind::SqlDump
        || kind == SourceLoadKind::Database;
}

QString readSourceLoadRequest(const QVariantMap &arguments, SourceLoadRequest &request)
{
    request = SourceLoadRequest();
    // has() tells an absent argument from an empty one, which text() cannot; several rules below
    // depend on the difference.
    const auto has = [&arguments](const char *key) { return arguments.contains(QLatin1String(key)); };
    const auto text = [&arguments](const char *key) { return arguments.value(QLatin1String(key)).toString(); };

    request.encoding = text("encoding");
    request.crs = text("crs");
    if (has("postgres")) {
        if (has("path") || arguments.value(QStringLiteral("postgres")).typeId() != QMetaType::QVariantMap)
            return QStringLiteral("invalid_postgres_source:postgres 与 path 不可同时提供");
        request.postgres = arguments.value(QStringLiteral("postgres")).toMap();
        if (const QString invalid = validatePostgresConnection(request.postgres); !invalid.isEmpty())
            return invalid;
        // Needs encoding and crs, which is why both are read before the branch.
        if (!request.encoding.isEmpty() || !request.crs.isEmpty())
            return QStringLiteral("postgres_uses_embedded_crs:数据库使用 UTF-8 和几何列的源坐标系");
        request.kind = SourceLoadKind::Database;
        request.path = postgresDisplayUrl(request.postgres);
    } else {
        request.path = localFilePath(text("path"));
        request.kind = kindOfPath(request.path);
    }
    if (request.path.isEmpty())
        return QStringLiteral("local_file_required");

    if (!request.encoding.isEmpty() && !isSourceEncoding(request.encoding))
        return QStringLiteral("invalid_source_encoding");
    if (request.kind == SourceLoadKind::SqlDump && !request.encoding.isEmpty()
        && request.encoding != QLatin1String("UTF-8"))
        return QStringLiteral("sql_uses_utf8");
    if (request.kind == SourceLoadKind::Drawing) {
        // Drawings carry no georeference; the national CGCS2000 zone is the
        // usual one, and the user is told to check it.
        if (!has("crs"))
            request.crs = QStringLiteral("EPSG:4547");
        if (!request.encoding.isEmpty())
            return QStringLiteral("dwg_uses_embedded_encoding:DWG 编码由文件声明，不接受覆盖");
        if (request.crs.isEmpty())
            return QStringLiteral(
                "source_crs_required:DWG 没有地理定位，请填写图纸实际使用的源 EPSG；局部坐标须先配准");
    }
    if (has("styles")) {
        if (const QString invalid = readStyles(arguments.value(QStringLiteral("styles")), request); !invalid.isEmpty())
            return invalid;
    }

    // The default must be false for workbooks, as their check below refuses a true value; a
    // workbook sent without the argument would otherwise fail.
    const bool approximateByDefault
        = request.kind != SourceLoadKind::Workbook && request.kind != SourceLoadKind::OtherFile;
    request.allowApproximate = arguments.value(QStringLiteral("allowApproximate"), approximateByDefault).toBool();
    request.name = text("name").trimmed();
    request.nameField = text("nameField");
    if ((has("name") || has("nameField")) && request.kind != SourceLoadKind::VectorFile)
        return QStringLiteral("source_mapping_requires_vector_file");
    // Judged after trimming: a name of blanks is refused, while an absent name is accepted and
    // leaves the field empty.
    if (has("name") && (request.name.isEmpty() || request.name.size() > 120))
        return QStringLiteral("invalid_source_name");
    if (request.nameField.size() > 256)
        return QStringLiteral("invalid_source_name_field");

    if (request.kind == SourceLoadKind::Workbook) {
        request.excel = arguments.value(QStringLiteral("excel")).toMap();
        if (const QString invalid = parseExcelMapping(request.excel, true); !invalid.isEmpty())
            return invalid;
        static const QRegularExpression previewed(QStringLiteral("^[0-9a-f]{64}$"));
        request.fingerprint = text("fingerprint");
        // Expects 64 lower-case hex digits, so an absent fingerprint, read as empty text, is
        // refused.
        if (!previewed.match(request.fingerprint).hasMatch())
            return QStringLiteral("excel_preview_required");
        if (!request.encoding.isEmpty() || !request.crs.isEmpty() || request.allowApproximate)
            return QStringLiteral("excel_use_mapping_options");
    } else if (has("excel") || has("fingerprint"))
        return QStringLiteral("excel_options_require_workbook");

    if (request.kind == SourceLoadKind::Raster && (!request.encoding.isEmpty() || !request.crs.isEmpty()))
        return QStringLiteral("raster_uses_embedded_crs:影像使用内置坐标系，不接受矢量编码或坐标覆盖参数");

    if (request.isMultiLayer()) {
        if (const QString invalid = readLayers(arguments, request); !invalid.isEmpty())
            return invalid;
    } else if (has("layers")) {
        return QStringLiteral("source_layers_require_gdb");
    }

    // A bare number is an EPSG code, as the source CRS field invites.
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    // "4326" and "04326" both become "EPSG:4326". Zero is left alone, and so is a number too large
    // for toLongLong(), which then yields 0; the pattern below refuses both.
    if (number.match(request.crs).hasMatch() && request.crs.toLongLong() > 0)
        request.crs = QStringLiteral("EPSG:") + QString::number(request.crs.toLongLong());
    static const QRegularExpression epsg(QStringLiteral("^EPSG:[0-9]{4,6}$"));
    // The pattern takes 4 to 6 digits after an upper-case prefix, so 123 becomes "EPSG:123" and is
    // refused, as is "epsg:4326". An empty crs passes and stays empty.
    if (!request.crs.isEmpty() && !epsg.match(request.crs).hasMatch())
        return QStringLiteral("invalid_source_crs");

    request.groupId = text("groupId");
    return {};
}

} // namespace tessary::spatial
