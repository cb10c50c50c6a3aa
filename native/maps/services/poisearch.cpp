/*
 * Turns the tool's arguments into page requests to the place search and flattens the answers into
 * items with numeric coordinates. Without a suffix, one page of the wanted size is asked for. With
 * a suffix, the filter runs here on full pages, until enough places match or the page limit is
 * reached. A failed or cancelled page ends the call with that failure, and items gathered from
 * earlier pages are dropped.
 */
#include "maps/services/poisearch.h"

#include "maps/services/mapserviceendpoint.h"
#include "maps/services/resultkeys_p.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr int kMaxCount = 100;
constexpr int kSuffixPageSize = 100;
// With a suffix at most 3 x 100 = 300 places are looked at, so fewer items than wanted does not
// prove that no other place matches.
constexpr int kSuffixPages = 3;

// The place's position from the first two comma-separated pieces of
// "lonlat"; a piece that is no number, or a point off the globe, gives none
// (taking it as 0 would put the point at 0, 0 on import).
bool placePosition(const QVariantMap &place, double &longitude, double &latitude)
{
    const QStringList pieces = place.value(key("lonlat")).toString().split(QLatin1Char(','));
    if (pieces.size() < 2)
        return false;
    bool lonOk = false;
    bool latOk = false;
    longitude = pieces.at(0).trimmed().toDouble(&lonOk);
    latitude = pieces.at(1).trimmed().toDouble(&latOk);
    return lonOk && latOk && std::isfinite(longitude) && std::isfinite(latitude) && std::abs(longitude) <= 180
        && std::abs(latitude) <= 90;
}

QVariant placeValue(const QVariantMap &place, const char *name)
{
    const auto it = place.constFind(key(name));
    return it == place.cend() ? QVariant() : it.value();
}

} // namespace

QVariantMap runTiandituPoiTool(const QVariantMap &arguments, const MapServiceCancelTest &cancel)
{
    const QString keyword = arguments.value(key("keyword")).toString().trimmed();
    // The default applies only when "city" is absent; a city given as an empty string stays empty.
    const QString city = arguments.contains(key("city")) ? arguments.value(key("city")).toString().trimmed()
                                                         : mapServiceDefaultPoiCity();
    // A value that is no number converts to 0 and becomes 1, as does -5; 500 becomes 100.
    const int wanted = arguments.contains(key("count"))
        ? std::clamp(arguments.value(key("count")).toInt(), 1, kMaxCount)
        : kMaxCount;
    const QString suffix = arguments.value(key("suffix")).toString();
    if (keyword.isEmpty())
        return { { key("ok"), false }, { key("error"), key("invalid_keyword") } };

    const int pageSize = suffix.isEmpty() ? wanted : kSuffixPageSize;
    const int pageLimit = suffix.isEmpty() ? 1 : kSuffixPages;
    QVariantList items;
    qint64 total = 0;
    // "start" counts places, not pages: with a suffix the pages start at 0, 100 and 200.
    for (int page = 0; page < pageLimit && items.size() < wanted; ++page) {
        if (cancel && cancel())
            return mapServiceCancelled();
        const QJsonObject request { { key("keyWord"), keyword }, { key("specify"), city },
            { key("queryType"), key("12") }, { key("start"), QString::number(page * pageSize) },
            { key("count"), QString::number(pageSize) }, { key("show"), key("2") } };
        const QVariantMap answer = tiandituSearchCall(key("v2/search"), request, key("query"), cancel);
        if (!answer.value(key("ok")).toBool())
            return answer;
        const QVariantMap data = answer.value(key("data")).toMap();
        // The last page that carries a count sets the total. It is taken before the suffix and
        // position checks, so it can exceed the number of items.
        if (data.contains(key("count")))
            total = data.value(key("count")).toLongLong();
        const QVariantList places = data.value(key("pois")).toList();
        for (const QVariant &value : places) {
            if (items.size() >= wanted)
                break;
            const QVariantMap place = value.toMap();
            if (!suffix.isEmpty() && !place.value(key("name")).toString().endsWith(suffix))
                continue;
            double longitude = 0;
            double latitude = 0;
            if (!placePosition(place, longitude, latitude))
                continue;
            items.append(QVariantMap { { key("name"), placeValue(place, "name") },
                { key("address"), placeValue(place, "address") }, { key("phone"), placeValue(place, "phone") },
                { key("longitude"), longitude }, { key("latitude"), latitude },
                { key("sourceId"), placeValue(place, "hotPointID") },
                { key("typeName"), placeValue(place, "typeName") } });
        }
        // A page that is not full is the last one. The places received are compared, not those
        // kept: 100 received with 2 kept goes on, 40 received ends the search.
        if (places.size() < pageSize)
            break;
    }
    return { { key("ok"), true }, { key("items"), items }, { key("total"), total > 0 ? total : qint64(items.size()) },
        { key("keyword"), keyword }, { key("city"), city }, { key("suffix"), suffix },
        { key("provider"), key("tianditu") } };
}

} // namespace tessary::spatial
