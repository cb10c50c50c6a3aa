/*
 * Checks a mapping, guesses one from headers and turns a row of cells into a longitude and
 * latitude. A mapping is meant to pass parseExcelMapping for its form and then
 * validateExcelColumns for a given sheet, because the later readers convert its values without
 * checking their types. ExcelCoordinateRule reads the settings out of the map once, and
 * parseExcelCoordinate applies them to a row in a fixed order: read two numbers, exchange them if
 * wanted, convert to degrees, check the display limit. Faults come back as texts, with an empty
 * text meaning success.
 */
#include "spatial/excel/excelmapping.h"

#include "common/wholenumberargument.h"
#include "maps/crs/coordinatetools.h"
#include "maps/crs/crscatalogue.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace tessary::spatial {

namespace {

// Beyond this latitude the map's Web-Mercator display cannot show a point.
constexpr double kDisplayLatitudeLimit = 85.05112878;

bool isTextKey(const QString &key)
{
    static const QSet<QString> keys = { QStringLiteral("sheet"), QStringLiteral("mode"), QStringLiteral("delimiter"),
        QStringLiteral("order"), QStringLiteral("crs"), QStringLiteral("name") };
    return keys.contains(key);
}

bool isColumnKey(const QString &key)
{
    static const QSet<QString> keys = { QStringLiteral("xColumn"), QStringLiteral("yColumn"),
        QStringLiteral("coordinateColumn"), QStringLiteral("nameColumn") };
    return keys.contains(key);
}

// A missing key reads as -1, the value for no column. A value toInt cannot convert would read as
// 0, the first column, which is why types are checked beforehand.
int column(const QVariantMap &mapping, const char *key)
{
    return mapping.value(QLatin1String(key), -1).toInt();
}

// An index outside the row, as for a short row or column -1, gives the same empty text as a null
// cell, so both end as "not a number".
QString cellText(const QVariantList &cells, int index)
{
    if (index < 0 || index >= cells.size())
        return {};
    const QVariant &cell = cells.at(index);
    // Qt writes a double in its shortest exact form, a bool as true or false.
    return cell.isNull() ? QString() : cell.toString();
}

// The C locale keeps the decimal point independent of the user's system settings. Texts such as
// "inf" or "nan" can convert successfully, so the finite check is needed to refuse them.
bool readNumber(const QString &text, double &value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

// A cell's value as a number: numeric cells as they are (their text, Qt's
// shortest exact form, reads back to the same value), any other cell by its
// text.
bool readCell(const QVariantList &cells, int index, double &value)
{
    if (index >= 0 && index < cells.size()) {
        const QVariant &cell = cells.at(index);
        switch (cell.typeId()) {
        case QMetaType::Double:
            value = cell.toDouble();
            return std::isfinite(value);
        case QMetaType::LongLong:
            value = double(cell.toLongLong());
            return true;
        case QMetaType::Int:
            value = double(cell.toInt());
            return true;
        // A bool cell comes this way: its text "true" is no number, so it is refused instead of
        // being read as 1.
        default:
            break;
        }
    }
    return readNumber(cellText(cells, index), value);
}

// Brings header spellings to one form for the lookup: "Longitude (WGS84)" becomes "longitudewgs84"
// and "经度（X）" becomes "经度x".
QString normalisedHeader(const QString &name)
{
    static const QRegularExpression noise(QStringLiteral("[\\s_()（）-]"));
    return name.toLower().remove(noise);
}

} // namespace

// Goes through the keys in the map's sorted order, then through the allowed values. Absent keys
// pass, as the readers have defaults for them; unknown keys are refused, so a misspelt one does
// not silently fall back to a default.
QString parseExcelMapping(const QVariantMap &mapping, bool requireComplete)
{
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
        const QString &key = it.key();
        const QVariant &value = it.value();
        if (isTextKey(key)) {
            // The type must be a string already; a number that could be converted to text is
            // refused.
            if (value.typeId() != QMetaType::QString || value.toString().size() > 256)
                return QStringLiteral("invalid_excel_mapping:") + key;
        } else if (isColumnKey(key)) {
            if (!isWholeNumberArgument(value, -1, 255))
                return QStringLiteral("invalid_excel_mapping:") + key;
        } else if (key == QLatin1String("autoSwap")) {
            if (value.typeId() != QMetaType::Bool)
                return QStringLiteral("invalid_excel_mapping:autoSwap");
        } else {
            return QStringLiteral("unknown_excel_mapping:") + key;
        }
    }
    if (mapping.contains(QStringLiteral("mode"))) {
        const QString mode = mapping.value(QStringLiteral("mode")).toString();
        if (mode != QLatin1String("separate") && mode != QLatin1String("combined"))
            return QStringLiteral("invalid_excel_mode");
    }
    if (mapping.contains(QStringLiteral("order"))) {
        const QString order = mapping.value(QStringLiteral("order")).toString();
        if (order != QLatin1String("xy") && order != QLatin1String("yx"))
            return QStringLiteral("invalid_excel_order");
    }
    if (mapping.contains(QStringLiteral("delimiter"))) {
        const QString delimiter = mapping.value(QStringLiteral("delimiter")).toString();
        // The word "whitespace" has 10 characters and would fail the limit of 8, so it is let
        // through first.
        if (delimiter != QLatin1String("whitespace") && (delimiter.isEmpty() || delimiter.size() > 8))
            return QStringLiteral("invalid_excel_delimiter");
    }
    if (mapping.contains(QStringLiteral("crs"))
        && crsDefinition(mapping.value(QStringLiteral("crs")).toString()).isEmpty())
        return QStringLiteral("unsupported_crs");
    if (requireComplete) {
        // Measured after trimming, so a name of blanks counts as empty; prepareExcel trims it in
        // the same way.
        const QString name = mapping.value(QStringLiteral("name")).toString().trimmed();
        if (mapping.value(QStringLiteral("sheet")).toString().isEmpty() || name.isEmpty() || name.size() > 120)
            return QStringLiteral("excel_name_required:请选择工作表并填写 1–120 字符图层名称");
    }
    return {};
}

QVariantMap detectExcelColumns(const QVariantList &fields)
{
    // Entries in these three sets must be written as normalisedHeader leaves them, in lower case
    // without spaces, underscores, hyphens or brackets, or they can never match.
    static const QSet<QString> xNames = { QStringLiteral("经度"), QStringLiteral("经度x"), QStringLiteral("x"),
        QStringLiteral("lng"), QStringLiteral("lon"), QStringLiteral("long"), QStringLiteral("longitude"),
        QStringLiteral("lngwgs84"), QStringLiteral("lonwgs84"), QStringLiteral("longitudewgs84"),
        QStringLiteral("东坐标"), QStringLiteral("easting") };
    static const QSet<QString> yNames = { QStringLiteral("纬度"), QStringLiteral("纬度y"), QStringLiteral("y"),
        QStringLiteral("lat"), QStringLiteral("latitude"), QStringLiteral("latwgs84"), QStringLiteral("latitudewgs84"),
        QStringLiteral("北坐标"), QStringLiteral("northing") };
    static const QSet<QString> combinedNames
        = { QStringLiteral("坐标"), QStringLiteral("经纬度"), QStringLiteral("坐标值"), QStringLiteral("coordinate"),
              QStringLiteral("coordinates"), QStringLiteral("lnglat"), QStringLiteral("lonlat") };

    QList<int> xs;
    QList<int> ys;
    QList<int> combined;
    for (const QVariant &entry : fields) {
        const QVariantMap field = entry.toMap();
        const QString name = normalisedHeader(field.value(QStringLiteral("name")).toString());
        const int index = field.value(QStringLiteral("index")).toInt();
        if (xNames.contains(name))
            xs.append(index);
        if (yNames.contains(name))
            ys.append(index);
        if (combinedNames.contains(name))
            combined.append(index);
    }
    // Ambiguous headers are not guessed: the user chooses.
    const auto only = [](const QList<int> &candidates) { return candidates.size() == 1 ? candidates.first() : -1; };
    // Headers "lng", "lat" give columns 0 and 1. Headers "lng", "lon", "lat" give two candidates
    // for X, so xColumn is -1 while yColumn is 2.
    QVariantMap mapping { { QStringLiteral("mode"), QStringLiteral("separate") },
        { QStringLiteral("xColumn"), only(xs) }, { QStringLiteral("yColumn"), only(ys) },
        { QStringLiteral("coordinateColumn"), only(combined) }, { QStringLiteral("nameColumn"), -1 },
        { QStringLiteral("delimiter"), QStringLiteral(",") }, { QStringLiteral("order"), QStringLiteral("xy") },
        { QStringLiteral("crs"), QStringLiteral("EPSG:4326") }, { QStringLiteral("autoSwap"), false } };
    // A complete X and Y pair takes precedence; the combined column decides the mode only when one
    // of the two is missing or ambiguous.
    if ((only(xs) < 0 || only(ys) < 0) && only(combined) >= 0)
        mapping.insert(QStringLiteral("mode"), QStringLiteral("combined"));
    return mapping;
}

QString validateExcelColumns(const QVariantMap &mapping, int columnCount)
{
    // Columns the mode does not use are checked as well. Indices start at 0, so for 3 columns
    // index 3 is refused, while -1 passes here and is judged below.
    for (const char *key : { "xColumn", "yColumn", "coordinateColumn", "nameColumn" }) {
        if (column(mapping, key) >= columnCount)
            return QStringLiteral("excel_column_missing:所选坐标列不存在");
    }
    if (mapping.value(QStringLiteral("mode")).toString() == QLatin1String("combined")) {
        if (column(mapping, "coordinateColumn") < 0)
            return QStringLiteral("请选择坐标所在列");
        return {};
    }
    // Reached for any mode other than "combined", a missing one included, so separate columns are
    // the default.
    const int x = column(mapping, "xColumn");
    const int y = column(mapping, "yColumn");
    if (x < 0 || y < 0)
        return QStringLiteral("请选择经度（X）列和纬度（Y）列");
    if (x == y)
        return QStringLiteral("经度（X）列和纬度（Y）列不能相同");
    return {};
}

ExcelCoordinateRule::ExcelCoordinateRule(const QVariantMap &mapping)
    : combined(mapping.value(QStringLiteral("mode")).toString() == QLatin1String("combined"))
    , xColumn(column(mapping, "xColumn"))
    , yColumn(column(mapping, "yColumn"))
    , coordinateColumn(column(mapping, "coordinateColumn"))
    , delimiter(mapping.value(QStringLiteral("delimiter"), QStringLiteral(",")).toString())
    , yx(mapping.value(QStringLiteral("order")).toString() == QLatin1String("yx"))
    , crs(mapping.value(QStringLiteral("crs"), QStringLiteral("EPSG:4326")).toString())
    , autoSwap(mapping.value(QStringLiteral("autoSwap")).toBool())
{
    // Set in the body because geographic is declared before autoSwap: in the initialiser list it
    // would read autoSwap before that has its value. It stays false without autoSwap, even for a
    // geographic system, so it must not be used on its own.
    geographic = autoSwap && crsDefinition(crs).value(QStringLiteral("geographic")).toBool();
}

ExcelCoordinate parseExcelCoordinate(const QVariantList &cells, const QVariantMap &mapping)
{
    // Builds the rule anew for each call, catalogue lookup included; loops over many rows should
    // build it once and use the other overload.
    return parseExcelCoordinate(cells, ExcelCoordinateRule(mapping));
}

// Callers must look at the reason first: a row beyond the display limit keeps its computed
// position and is still refused.
ExcelCoordinate parseExcelCoordinate(const QVariantList &cells, const ExcelCoordinateRule &rule)
{
    ExcelCoordinate result;
    double x = 0;
    double y = 0;
    bool numbers = false;
    if (rule.combined) {
        // "(116.4, 39.9)" loses its brackets and splits at "," into "116.4" and " 39.9";
        // readNumber trims the remaining blank.
        QString text = cellText(cells, rule.coordinateColumn).trimmed();
        if (text.startsWith(u'(') && text.endsWith(u')'))
            text = text.mid(1, text.size() - 2);
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        // Empty parts are kept for a real delimiter, so "116.4,,39.9" has three parts and is
        // refused. Runs of blanks count as one separator.
        const QStringList parts = rule.delimiter == QLatin1String("whitespace")
            ? text.split(whitespace, Qt::SkipEmptyParts)
            : text.split(rule.delimiter, Qt::KeepEmptyParts);
        if (parts.size() != 2) {
            result.reason = QStringLiteral("坐标须包含两个数值，请核对分隔符");
            return result;
        }
        // With order "yx" the second part is X: "39.9,116.4" gives x 116.4 and y 39.9. Separate
        // columns ignore the order.
        numbers = readNumber(parts.at(rule.yx ? 1 : 0), x) && readNumber(parts.at(rule.yx ? 0 : 1), y);
    } else {
        numbers = readCell(cells, rule.xColumn, x) && readCell(cells, rule.yColumn, y);
    }
    if (!numbers) {
        result.reason = QStringLiteral("坐标为空或不是有效数字");
        return result;
    }

    // Exchanges only what cannot be longitude, latitude as it stands: x 39.9 and y 116.4 become
    // 116.4 and 39.9. A pair such as 30 and 60 fits both readings and is left alone.
    if (rule.autoSwap && std::abs(x) <= 90 && std::abs(y) > 90 && std::abs(y) <= 180 && rule.geographic) {
        std::swap(x, y);
        result.corrected = true;
    }

    // Longitude/latitude needs no operation: the same check and message as
    // the transformation's, without building an answer map for every row.
    if (rule.crs == QLatin1String("EPSG:4326")) {
        if (!isValidLonLat(x, y)) {
            result.reason = QStringLiteral("请输入有效坐标；经度范围 ±180°，纬度范围 ±90°。");
            return result;
        }
        result.longitude = x;
        result.latitude = y;
        // A latitude of 88 is a valid coordinate and passes the check above, but the map could not
        // show it.
        if (std::abs(result.latitude) > kDisplayLatitudeLimit)
            result.reason = QStringLiteral("纬度超出地图显示范围（±85.051129°）");
        return result;
    }
    const QVariantMap transformed = transformCoordinate(rule.crs, QStringLiteral("EPSG:4326"), x, y, false);
    if (!transformed.value(QStringLiteral("ok")).toBool()) {
        // The readable message is preferred; the error code stands in when there is none, so that
        // a failure does not lose its cause.
        const QString message = transformed.value(QStringLiteral("message")).toString();
        result.reason = message.isEmpty() ? transformed.value(QStringLiteral("error")).toString() : message;
        return result;
    }
    result.longitude = transformed.value(QStringLiteral("x")).toDouble();
    result.latitude = transformed.value(QStringLiteral("y")).toDouble();
    if (std::abs(result.latitude) > kDisplayLatitudeLimit)
        result.reason = QStringLiteral("纬度超出地图显示范围（±85.051129°）");
    return result;
}

} // namespace tessary::spatial
