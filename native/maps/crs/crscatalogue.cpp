/*
 * Describes the coordinate systems offered to the user by reading them through PROJ, and takes
 * projected points back to longitude and latitude. Both lookups share the calling thread's
 * CoordinateThreadState: `catalogue` holds the ordered list and `catalogueIndex` the entries by
 * id. Asking for the whole list fills both, while asking for one id adds to the index alone. A
 * non-empty list therefore means that the index is complete, and a partly filled index says
 * nothing about ids it lacks.
 */
#include "maps/crs/crscatalogue.h"

#include "maps/crs/coordinateoperation.h"
#include "maps/crs/coordinatethreadstate_p.h"
#include "maps/crs/projhandle_p.h"

#include <cmath>
#include <limits>
#include <proj.h>
#include <vector>

namespace tessary::spatial {

namespace {

// `family` points at a string literal with static lifetime, so copies of the struct own nothing
// and need no cleanup.
struct CatalogueCode
{
    int code;
    const char16_t *family;
};

// The order of the pushes is the order in which crsCatalogue() lists the systems.
std::vector<CatalogueCode> catalogueCodes()
{
    static constexpr const char16_t *common = u"常用";
    static constexpr const char16_t *cgcs2000 = u"CGCS2000 高斯投影";
    static constexpr const char16_t *xian1980 = u"西安 1980 高斯投影";
    static constexpr const char16_t *beijing1954 = u"北京 1954 高斯投影";
    static constexpr const char16_t *utmNorth = u"WGS 84 / UTM 北半球";
    static constexpr const char16_t *utmSouth = u"WGS 84 / UTM 南半球";

    std::vector<CatalogueCode> codes;
    // 317 = 5 common + 64 CGCS2000 + 64 Xian 1980 + 42 and 22 Beijing 1954 + 120 UTM. The number
    // only saves reallocations; the loops decide the length.
    codes.reserve(317);
    for (int code : { 4326, 3857, 4490, 4610, 4214 })
        codes.push_back({ code, common });
    for (int code = 4491; code <= 4554; ++code)
        codes.push_back({ code, cgcs2000 });
    for (int code = 2327; code <= 2390; ++code)
        codes.push_back({ code, xian1980 });
    for (int code = 2401; code <= 2442; ++code)
        codes.push_back({ code, beijing1954 });
    // The 6-degree Beijing 1954 zones come in two runs (with and without the
    // zone prefix in the false easting), listed zone by zone.
    for (int zone = 13; zone <= 23; ++zone) {
        // Zone 13 gives 21413 followed by 21453, zone 23 gives 21423 followed by 21463.
        codes.push_back({ 21400 + zone, beijing1954 });
        codes.push_back({ 21440 + zone, beijing1954 });
    }
    // North and south alternate: zone 1 gives 32601 and 32701, zone 60 gives 32660 and 32760.
    for (int zone = 1; zone <= 60; ++zone) {
        codes.push_back({ 32600 + zone, utmNorth });
        codes.push_back({ 32700 + zone, utmSouth });
    }
    return codes;
}

// Three systems get fixed names; the others keep PROJ's English name with its recurring terms
// translated, so "CGCS2000 / 3-degree Gauss-Kruger zone 25" becomes "CGCS2000 / 3° 高斯-克吕格 带号 25".
// A null `projName` gives an empty name.
QString displayName(int code, const char *projName)
{
    QString name;
    if (code == 3857)
        name = QStringLiteral("Web Mercator（伪墨卡托）");
    else if (code == 4326)
        name = QStringLiteral("WGS 84 经纬度");
    else if (code == 4490)
        name = QStringLiteral("CGCS2000 国家大地坐标系");
    else
        name = projName ? QString::fromUtf8(projName) : QString();
    name.replace(QStringLiteral("Xian 1980"), QStringLiteral("西安 1980"));
    name.replace(QStringLiteral("Beijing 1954"), QStringLiteral("北京 1954"));
    name.replace(QStringLiteral("Gauss-Kruger"), QStringLiteral("高斯-克吕格"));
    name.replace(QStringLiteral("3-degree"), QStringLiteral("3°"));
    name.replace(QStringLiteral("zone"), QStringLiteral("带号"));
    name.replace(QStringLiteral("CM"), QStringLiteral("中央经线"));
    return name;
}

// Picks parameters by their EPSG code, which does not depend on how a parameter's name is spelled.
// A key is present only when the conversion has that parameter, and the map is empty when PROJ
// yields no conversion.
QVariantMap conversionParameters(PJ_CONTEXT *ctx, PJ *crs)
{
    QVariantMap parameters;
    ProjObject conversion(proj_crs_get_coordoperation(ctx, crs));
    if (!conversion)
        return parameters;
    const int count = proj_coordoperation_get_param_count(ctx, conversion.get());
    for (int i = 0; i < count; ++i) {
        const char *code = nullptr;
        double value = 0.0;
        if (!proj_coordoperation_get_param(ctx, conversion.get(), i, nullptr, nullptr, &code, &value, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr)
            || !code)
            continue;
        const QLatin1String epsg(code);
        if (epsg == QLatin1String("8802"))
            parameters.insert(QStringLiteral("centralMeridian"), value);
        else if (epsg == QLatin1String("8806"))
            parameters.insert(QStringLiteral("falseEasting"), value);
        else if (epsg == QLatin1String("8807"))
            parameters.insert(QStringLiteral("falseNorthing"), value);
    }
    return parameters;
}

// An empty map means "leave this system out"; catalogueState() and crsDefinition() both test for
// it.
QVariantMap catalogueEntry(PJ_CONTEXT *ctx, const CatalogueCode &item)
{
    const QString id = QStringLiteral("EPSG:%1").arg(item.code);
    ProjObject crs(proj_create(ctx, id.toUtf8().constData()));
    if (!crs)
        return {};
    // Only two-dimensional geographic and projected systems pass, so the single flag `geographic`
    // is enough to choose unit and parameters below.
    const PJ_TYPE type = proj_get_type(crs.get());
    const bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
    if (!geographic && type != PJ_TYPE_PROJECTED_CRS)
        return {};

    const QString name = displayName(item.code, proj_get_name(crs.get()));

    // When PROJ has no area of use the zeros stay. West then equals east, which
    // DisplayProjection::setCrs() refuses for every system but Web Mercator.
    double west = 0, south = 0, east = 0, north = 0;
    const char *areaName = nullptr;
    proj_get_area_of_use(ctx, crs.get(), &west, &south, &east, &north, &areaName);
    const QString area = areaName ? QString::fromUtf8(areaName) : QString();

    // The system's own id stands in when PROJ names no geodetic CRS or that CRS carries no id.
    QString baseCrs = id;
    QString datum;
    ProjObject geodetic(proj_crs_get_geodetic_crs(ctx, crs.get()));
    if (geodetic) {
        const char *authority = proj_get_id_auth_name(geodetic.get(), 0);
        const char *code = proj_get_id_code(geodetic.get(), 0);
        if (authority && code)
            baseCrs = QStringLiteral("%1:%2").arg(QString::fromUtf8(authority), QString::fromUtf8(code));
        ProjObject datumObject(proj_crs_get_datum(ctx, geodetic.get()));
        // A CRS refers either to a single datum or to a datum ensemble, and PROJ answers null for
        // the one it lacks, so both have to be tried.
        if (!datumObject)
            datumObject.reset(proj_crs_get_datum_ensemble(ctx, geodetic.get()));
        if (datumObject) {
            const char *datumName = proj_get_name(datumObject.get());
            datum = datumName ? QString::fromUtf8(datumName) : QString();
        }
    }

    return {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("label"), name + QStringLiteral(" · ") + id },
        { QStringLiteral("family"), QString::fromUtf16(item.family) },
        { QStringLiteral("datum"), datum },
        { QStringLiteral("baseCrs"), baseCrs },
        { QStringLiteral("parameters"), geographic ? QVariantMap() : conversionParameters(ctx, crs.get()) },
        { QStringLiteral("geographic"), geographic },
        { QStringLiteral("unit"), geographic ? QStringLiteral("°") : QStringLiteral("m") },
        { QStringLiteral("area"), area },
        { QStringLiteral("west"), west },
        { QStringLiteral("south"), south },
        { QStringLiteral("east"), east },
        { QStringLiteral("north"), north },
    };
}

// Builds the thread's list on first use. Without a PROJ context, or when no entry could be read,
// the list stays empty and the next call tries again.
CoordinateThreadState &catalogueState()
{
    CoordinateThreadState &state = CoordinateThreadState::current();
    if (state.catalogue.isEmpty() && state.context) {
        for (const CatalogueCode &item : catalogueCodes()) {
            QVariantMap entry = catalogueEntry(state.context, item);
            if (entry.isEmpty())
                continue;
            // The index takes its copy first because the append below moves `entry` away. Entries
            // that crsDefinition() stored earlier are written again under the same id.
            state.catalogueIndex.insert(entry.value(QStringLiteral("id")).toString(), entry);
            state.catalogue.append(std::move(entry));
        }
    }
    return state;
}

} // namespace

QVariantMap crsDefinition(const QString &id)
{
    // One definition takes one entry: the whole catalogue (over 300 systems
    // read through PROJ) cost a tenth of a second on each thread's first
    // look-up, the first export of a job thread among them. The entry is the
    // one the catalogue holds, read the same way.
    CoordinateThreadState &state = CoordinateThreadState::current();
    const auto known = state.catalogueIndex.constFind(id);
    // Three cases end here: the id is known, the full list is built so a miss is final, or there
    // is no context to read with.
    if (known != state.catalogueIndex.cend() || !state.catalogue.isEmpty() || !state.context)
        return known != state.catalogueIndex.cend() ? *known : QVariantMap();
    if (!id.startsWith(QLatin1String("EPSG:")))
        return {};
    bool numeric = false;
    // Skips the five characters of "EPSG:". Text that is not a number, or a number too large for
    // an int, clears `numeric`.
    const int code = QStringView(id).mid(5).toInt(&numeric);
    if (!numeric)
        return {};
    // Searching the code list first keeps the lookup to the offered systems: "EPSG:4258" gets an
    // empty map without a call to PROJ.
    for (const CatalogueCode &item : catalogueCodes()) {
        if (item.code != code)
            continue;
        QVariantMap entry = catalogueEntry(state.context, item);
        // The catalogue's own key: "EPSG:0326" names no entry.
        if (entry.isEmpty() || entry.value(QStringLiteral("id")).toString() != id)
            return {};
        // Only the index grows. Appending to `catalogue` as well would make it look complete, and
        // every other system would then be reported as unknown.
        state.catalogueIndex.insert(id, entry);
        return entry;
    }
    return {};
}

QVariantList crsCatalogue()
{
    return catalogueState().catalogue;
}

// An empty entry has neither "geographic" nor an id, so it ends in the NaN pair and callers need
// not test for it first.
QPointF toBaseGeographic(const QVariantMap &entry, const QPointF &point)
{
    if (entry.value(QStringLiteral("geographic")).toBool())
        return point;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const QString id = entry.value(QStringLiteral("id")).toString();
    const QString base = entry.value(QStringLiteral("baseCrs")).toString();
    if (id.isEmpty() || base.isEmpty())
        return { nan, nan };
    const auto operation = cachedCoordinateOperation(id, base, false);
    const QPointF lonLat = operation->forward(point);
    // Far beyond its zone an inverse map projection can fold back into a
    // plausible but wrong longitude/latitude (a northing of 1e9 m giving a
    // latitude near the equator); only a point that projects back onto the
    // input counts.
    const QPointF back = operation->inverse(lonLat);
    constexpr double toleranceMetres = 1e-3;
    // Negated so that NaN from either direction is refused too, since comparisons with NaN are
    // false. For an easting of 500000 m, a return to 500000.0004 passes and one to 500000.002 does
    // not.
    if (!(std::abs(back.x() - point.x()) <= toleranceMetres && std::abs(back.y() - point.y()) <= toleranceMetres))
        return { nan, nan };
    return lonLat;
}

} // namespace tessary::spatial
