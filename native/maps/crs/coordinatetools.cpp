/*
 * Answers coordinate calculations requested by name with an argument map: transformation, map
 * preview, angle conversion and geodesic distance. coordinateTool() settles the approximation
 * policy, then hands over to a helper, and the answer is a map whose "ok" tells success from a
 * refusal with "error" and "message". Arguments pass through readCoordinateNumber() before any
 * arithmetic, so the helpers work on finite values. transformCoordinate() does the main work: it
 * checks the input against the catalogue entries of both systems, runs the calling thread's cached
 * operation, then checks the result. mapPreview() builds on it after letting DisplayProjection
 * adjust the centre.
 */
#include "maps/crs/coordinatetools.h"

#include "maps/crs/coordinateoperation.h"
#include "maps/crs/crscatalogue.h"
#include "maps/crs/displayprojection.h"

#include <cmath>
#include <cstdint>
#include <geodesic.h>

namespace tessary::spatial {

namespace {

constexpr double kMercatorMaxLatitude = 85.0511287798066;
// π·6378137 m: the Web Mercator half width, and that plus 1 mm for results.
constexpr double kMercatorLimit = 20037508.342789244;
// The extra millimetre is for computed results only: a point on the edge of the square may come
// out of the projection slightly beyond the exact half width through rounding. Input is held to
// the exact limit.
constexpr double kMercatorResultLimit = 20037508.343789242;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Qt's fuzzy comparison with an exact zero test: equal within 1e-12 of the
// smaller magnitude, or within 1e-12 absolutely where either value is 0.
bool fuzzySame(double a, double b)
{
    // A relative tolerance shrinks to nothing beside zero, so 0 and 1e-13 would count as different
    // without this branch.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::min(std::abs(a), std::abs(b));
}

QString coordinateText(double x, double y, bool geographic, const QString &unit)
{
    // Eight decimals of a degree resolve about 1 mm on the ground, the same order as three
    // decimals of a metre.
    const int decimals = geographic ? 8 : 3;
    return QStringLiteral("%1, %2 %3").arg(QString::number(x, 'f', decimals), QString::number(y, 'f', decimals), unit);
}

// "allowApproximate" when present must be a bool; missing takes the default.
bool readPolicy(const QVariantMap &arguments, bool fallback, bool &allow)
{
    const auto it = arguments.constFind(key("allowApproximate"));
    if (it == arguments.constEnd()) {
        allow = fallback;
        return true;
    }
    // The type is tested before the value because QVariant would also convert a number or a string
    // to bool. On refusal `allow` is left as it was.
    if (it->typeId() != QMetaType::Bool)
        return false;
    allow = it->toBool();
    return true;
}

// Checks that `target` can carry the map display and computes where the centre would lie in it.
// The centre is the one DisplayProjection allows, which may differ from the one asked for.
QVariantMap mapPreview(const QVariantMap &arguments, bool allow)
{
    double longitude = 0, latitude = 0;
    if (!readCoordinateNumber(arguments, key("longitude"), longitude)
        || !readCoordinateNumber(arguments, key("latitude"), latitude) || !isValidLonLat(longitude, latitude))
        return coordinateError(key("invalid_coordinate"), QStringLiteral("请输入有效地图中心经纬度。"));
    const QString target = arguments.value(key("target")).toString();

    DisplayProjection projection;
    QString error;
    if (!projection.setCrs(target, allow, &error)) {
        // Only a failed choice of operation has a message that explains the
        // refusal; an unknown id or a failed round trip gets the plain text.
        QString message;
        if (error == QLatin1String("crs_database_unavailable")
            || error == QLatin1String("transformation_unavailable")) {
            // setCrs() reports only a code, so the same pair and policy are asked for again to get
            // the message. A search that found no operation is remembered for the whole process,
            // so repeating it costs no second search.
            CoordinateOperation probe;
            createCoordinateOperation(probe, QStringLiteral("EPSG:4326"), target, allow);
            const QVariantMap status = probe.status();
            if (!status.value(key("ok")).toBool())
                message = status.value(key("message")).toString();
        }
        if (message.isEmpty())
            message = QStringLiteral("此坐标系不能用于地图显示。");
        return coordinateError(error, message);
    }

    const QPointF center = projection.constrainCenter({ longitude, latitude });
    // From here the outer "ok" speaks for the display projection alone. The nested "preview" map
    // has its own "ok" and may hold an error while the outer one is true.
    QVariantMap answer = projection.status();
    answer.insert(key("ok"), true);
    answer.insert(key("longitude"), center.x());
    answer.insert(key("latitude"), center.y());
    // The tolerance hides rounding in constrainCenter(): at longitude 120 it is 1.2e-10 degrees,
    // so a shift of 1e-10 does not count as a move and one of 1e-9 does.
    answer.insert(key("centerMoved"), !(fuzzySame(center.x(), longitude) && fuzzySame(center.y(), latitude)));
    answer.insert(
        key("preview"), transformCoordinate(QStringLiteral("EPSG:4326"), target, center.x(), center.y(), allow));
    return answer;
}

// Joins degrees, minutes and seconds into decimal degrees. The sign belongs to the degrees alone;
// minutes and seconds must not be negative.
QVariantMap dmsToDegrees(const QVariantMap &arguments)
{
    double degrees = 0, minutes = 0, seconds = 0;
    const bool read = readCoordinateNumber(arguments, key("degrees"), degrees)
        && readCoordinateNumber(arguments, key("minutes"), minutes)
        && readCoordinateNumber(arguments, key("seconds"), seconds);
    // The total is limited as well as the parts: 180° 0′ 0″ passes, 180° 0′ 1″ does not.
    if (!read || std::trunc(degrees) != degrees || std::trunc(minutes) != minutes || minutes < 0 || minutes >= 60
        || seconds < 0 || seconds >= 60 || std::abs(degrees) + minutes / 60.0 + seconds / 3600.0 > 180.0)
        return coordinateError(key("invalid_angle"),
            QStringLiteral("度、分须为整数，分和秒须在 [0, 60)，总角度不能超过 180°。负号填写在度数中。"));
    // The parts are added as magnitudes and the sign is put on last: −12, 30, 36 gives 12 + 0.5 +
    // 0.01, so −12.51. Adding minutes to a negative degree value would move it towards zero.
    // copysign also keeps the sign of −0.0, so −0.0 with 30 minutes gives −0.5.
    const double value = std::copysign(std::abs(degrees) + minutes / 60.0 + seconds / 3600.0, degrees);
    return {
        { key("ok"), true },
        { key("degrees"), value },
        { key("text"), QString::number(value, 'f', 9) + QStringLiteral("°") },
    };
}

QVariantMap distance(const QVariantMap &arguments)
{
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
    const bool read = readCoordinateNumber(arguments, key("longitude1"), lon1)
        && readCoordinateNumber(arguments, key("latitude1"), lat1)
        && readCoordinateNumber(arguments, key("longitude2"), lon2)
        && readCoordinateNumber(arguments, key("latitude2"), lat2);
    if (!read || !isValidLonLat(lon1, lat1) || !isValidLonLat(lon2, lat2))
        return coordinateError(
            key("invalid_coordinate"), QStringLiteral("请输入两点的 WGS 84 经纬度；经度范围 ±180°，纬度范围 ±90°。"));
    geod_geodesic geodesic;
    // The WGS 84 ellipsoid: equatorial radius in metres and flattening.
    geod_init(&geodesic, 6378137.0, 1.0 / 298.257223563);
    double metres = 0, azimuth1 = 0, azimuth2 = 0;
    // GeographicLib takes latitude before longitude, the reverse of the order used elsewhere here.
    geod_inverse(&geodesic, lat1, lon1, lat2, lon2, &metres, &azimuth1, &azimuth2);
    // The library states azimuths from −180 to 180; this turns them into 0 up to 360: −90 becomes
    // 270, and 90 becomes 450 and then 90 again.
    const double azimuth = std::fmod(azimuth1 + 360.0, 360.0);
    // Coincident points have no direction, so below this distance "azimuth" is null, and callers
    // must not expect a number there.
    const bool coincident = metres < 1e-8;
    const QString azimuthText
        = coincident ? QStringLiteral("重合点无方位角") : QString::number(azimuth, 'f', 6) + QStringLiteral("°");
    return {
        { key("ok"), true },
        { key("distance"), metres },
        { key("azimuth"), coincident ? QVariant::fromValue(nullptr) : QVariant(azimuth) },
        { key("text"),
            QStringLiteral("椭球距离  %1 m  /  %2 km\n起点方位角  %3")
                .arg(QString::number(metres, 'f', 3), QString::number(metres / 1000.0, 'f', 6), azimuthText) },
    };
}

} // namespace

QVariantMap coordinateError(const QString &code, const QString &message)
{
    return { { key("ok"), false }, { key("error"), code }, { key("message"), message } };
}

// Reads a finite number, including one given as text that QVariant can convert. `value` is written
// only on success, so a caller's initial value survives a refusal.
bool readCoordinateNumber(const QVariantMap &arguments, const QString &name, double &value)
{
    const auto it = arguments.constFind(name);
    // QVariant would turn true into 1, so a bool is refused explicitly.
    if (it == arguments.constEnd() || it->typeId() == QMetaType::Bool)
        return false;
    bool ok = false;
    const double number = it->toDouble(&ok);
    // Text such as "nan" or "inf" can convert successfully and is stopped here.
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

bool isValidLonLat(double longitude, double latitude)
{
    return std::isfinite(longitude) && std::isfinite(latitude) && std::abs(longitude) <= 180.0
        && std::abs(latitude) <= 90.0;
}

bool isInsideCrsArea(const QVariantMap &entry, const QPointF &lonLat)
{
    if (!isFinitePoint(lonLat))
        return false;
    // About a centimetre on the ground, so that a point on the boundary is not put outside by the
    // rounding of an inverse projection.
    constexpr double tolerance = 1e-7;
    return entry.value(key("west")).toDouble() - tolerance <= lonLat.x()
        && lonLat.x() <= entry.value(key("east")).toDouble() + tolerance
        && entry.value(key("south")).toDouble() - tolerance <= lonLat.y()
        && lonLat.y() <= entry.value(key("north")).toDouble() + tolerance;
}

QString formatDms(double degrees)
{
    // The bound keeps the count of milliseconds of arc below within 64 bits: 1e12 · 3.6e6 is
    // 3.6e18, under the limit of about 9.2e18.
    if (!std::isfinite(degrees) || std::abs(degrees) > 1e12)
        return {};
    // Taken from the sign bit because the whole degrees of −0.5 are 0 and could not carry the
    // minus.
    const QString sign = std::signbit(degrees) ? QStringLiteral("−") : QString();
    // Rounding once, to whole milliseconds of arc, before splitting lets the carry reach minutes
    // and degrees: 1.99999999 becomes 7200000 and prints as 2° 0′ 0.000″, never as 60 seconds.
    const auto t = static_cast<std::int64_t>(std::abs(degrees) * 3600.0 * 1000.0 + 0.5);
    const std::int64_t whole = t / 3600000;
    const std::int64_t minutes = t / 60000 - whole * 60;
    const double seconds = double(t % 60000) / 1000.0;
    return QStringLiteral("%1%2° %3′ %4″")
        .arg(sign, QString::number(whole), QString::number(minutes), QString::number(seconds, 'f', 3));
}

// Transforms one point, x being longitude or easting. The checks run from cheap to costly, and no
// operation is looked up until the source point has proved to be a valid position.
QVariantMap transformCoordinate(const QString &source, const QString &target, double x, double y, bool allowApproximate)
{
    const QVariantMap sourceEntry = crsDefinition(source);
    const QVariantMap targetEntry = crsDefinition(target);
    if (sourceEntry.isEmpty() || targetEntry.isEmpty())
        return coordinateError(key("unsupported_crs"), QStringLiteral("请选择目录中的坐标系。"));

    const bool sourceGeographic = sourceEntry.value(key("geographic")).toBool();
    const bool targetGeographic = targetEntry.value(key("geographic")).toBool();
    if (!std::isfinite(x) || !std::isfinite(y) || (sourceGeographic && (std::abs(x) > 180.0 || std::abs(y) > 90.0)))
        return coordinateError(
            key("invalid_coordinate"), QStringLiteral("请输入有效坐标；经度范围 ±180°，纬度范围 ±90°。"));

    // `y` is a latitude only when the source is geographic, so the latitude limit applies only
    // then. Points from projected sources are caught by the result limit after the transformation.
    const QLatin1String webMercator("EPSG:3857");
    if ((source == webMercator && (std::abs(x) > kMercatorLimit || std::abs(y) > kMercatorLimit))
        || (target == webMercator && sourceGeographic && std::abs(y) > kMercatorMaxLatitude))
        return coordinateError(
            key("outside_projection"), QStringLiteral("坐标超出 Web Mercator 范围（纬度约 ±85.051129°）。"));

    const QPointF sourceLonLat = toBaseGeographic(sourceEntry, { x, y });
    if (!isFinitePoint(sourceLonLat) || !isValidLonLat(sourceLonLat.x(), sourceLonLat.y()))
        return coordinateError(key("outside_projection"),
            QStringLiteral("源坐标不能反算为有效经纬度，请检查分带、带号前缀和坐标轴顺序。"));
    const bool inSource = isInsideCrsArea(sourceEntry, sourceLonLat);
    const QString unit = targetEntry.value(key("unit")).toString();

    // Equal ids need no operation and return the input exactly, but only after the checks above.
    // This answer lacks the "ballpark", "operation" and "missingGrids" entries of a transformed
    // one.
    if (source == target) {
        return {
            { key("ok"), true },
            { key("x"), x },
            { key("y"), y },
            { key("unit"), unit },
            { key("text"), coordinateText(x, y, targetGeographic, unit) },
            { key("approximate"), false },
            { key("accuracy"), 0.0 },
            { key("outsideArea"), !inSource },
            { key("message"),
                inSource ? QStringLiteral("源与目标坐标系相同。")
                         : QStringLiteral("坐标位于适用区域外，请检查分带和带号前缀。") },
        };
    }

    const auto operation = cachedCoordinateOperation(source, target, allowApproximate);
    // The pointer is never null: a failed choice carries a status that already has "error" and
    // "message", so it serves as the answer unchanged.
    QVariantMap answer = operation->status();
    if (!answer.value(key("ok")).toBool())
        return answer;

    const QPointF p = operation->forward({ x, y });
    if (!isFinitePoint(p))
        return coordinateError(key("outside_projection"), QStringLiteral("转换失败：坐标超出投影的有效计算范围。"));
    if ((targetGeographic && !isValidLonLat(p.x(), p.y()))
        || (target == webMercator
            && (std::abs(p.x()) > kMercatorResultLimit || std::abs(p.y()) > kMercatorResultLimit)))
        return coordinateError(key("outside_projection"), QStringLiteral("转换结果超出目标坐标系范围。"));

    // Both ends must contain the point, each judged by longitude and latitude derived from its own
    // coordinates.
    const bool outside = !(inSource && isInsideCrsArea(targetEntry, toBaseGeographic(targetEntry, p)));
    // Between different datums the parameters hold only within the areas of use, so an outside
    // point is refused. With a shared datum only projection formulas are involved, and the result
    // is given with a warning.
    if (outside && targetEntry.value(key("datum")) != sourceEntry.value(key("datum")))
        return coordinateError(key("outside_crs_area"),
            QStringLiteral("坐标超出源或目标坐标系的适用区域，无法可靠进行基准转换。"
                           "请检查分带、带号前缀和坐标轴顺序。"));

    // The warning replaces the message of the operation's status, while its "approximate" and
    // "accuracy" entries stay.
    answer.insert(key("outsideArea"), outside);
    if (outside)
        answer.insert(key("message"),
            QStringLiteral("坐标位于适用区域外；仅为投影公式计算结果。请检查分带、带号前缀和坐标轴顺序。"));
    answer.insert(key("x"), p.x());
    answer.insert(key("y"), p.y());
    answer.insert(key("unit"), unit);
    answer.insert(key("text"), coordinateText(p.x(), p.y(), targetGeographic, unit));
    return answer;
}

QVariantMap coordinateTool(const QString &operation, const QVariantMap &arguments)
{
    const bool usesPolicy = operation == QLatin1String("transform") || operation == QLatin1String("mapPreview");
    // Without an explicit policy a preview admits approximate operations, being for display, while
    // "transform" is strict.
    bool allow = operation == QLatin1String("mapPreview");
    if (usesPolicy && !readPolicy(arguments, allow, allow))
        return coordinateError(key("invalid_policy"), QStringLiteral("近似转换许可必须是布尔值。"));

    if (operation == QLatin1String("transform")) {
        double x = 0, y = 0;
        if (!readCoordinateNumber(arguments, key("x"), x) || !readCoordinateNumber(arguments, key("y"), y))
            return coordinateError(key("invalid_number"), QStringLiteral("请输入完整、有限的数字坐标。"));
        return transformCoordinate(
            arguments.value(key("source")).toString(), arguments.value(key("target")).toString(), x, y, allow);
    }
    if (operation == QLatin1String("mapPreview"))
        return mapPreview(arguments, allow);
    if (operation == QLatin1String("degreesToDms")) {
        double degrees = 0;
        if (!readCoordinateNumber(arguments, key("degrees"), degrees) || std::abs(degrees) > 180.0)
            return coordinateError(key("invalid_angle"), QStringLiteral("十进制度必须在 −180 到 180 之间。"));
        return { { key("ok"), true }, { key("text"), formatDms(degrees) } };
    }
    if (operation == QLatin1String("dmsToDegrees"))
        return dmsToDegrees(arguments);
    if (operation == QLatin1String("distance"))
        return distance(arguments);
    return coordinateError(key("unknown_calculation"), QStringLiteral("不支持的辅助计算。"));
}

} // namespace tessary::spatial
