/*
 * Turns the arguments of a driving request into a route: they are validated, each place is
 * resolved to coordinates, the service is asked, and its XML is read into points. The steps run in
 * that order and stop at the first failure, so a bad argument costs no request and an unresolved
 * place no route request. A place is either text to search for or the id of an earlier candidate,
 * looked up in the cache the caller passes in. Places and results travel as maps told apart by
 * "ok", while the XML reader reports through an error code in its reply.
 */
#include "maps/services/drivingroute.h"

#include "common/wholenumberargument.h"
#include "maps/services/placecandidatecache.h"
#include "maps/services/placesearch.h"
#include "maps/services/resultkeys_p.h"

#include <QJsonObject>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tessary::spatial {

namespace {

// In UTF-16 units and before trimming, so surrounding white space counts towards it.
constexpr qsizetype kMaxPlaceText = 80;
constexpr qsizetype kMaxVia = 10;
constexpr qsizetype kMaxRoutePoints = 20000;

// A failure without a message; resolveRoutePlace() then falls back to the code when it words its
// own.
QVariantMap codeOnly(const QString &code)
{
    return { { key("ok"), false }, { key("error"), code } };
}

// A list made up only of strings may arrive as a QStringList, which toList() converts just as
// well.
bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The index counts from 0 and the label from 1, so index 0 reads as the first via point. For the
// origin and the destination it is not used.
QString endpointLabel(const QString &endpoint, int viaIndex)
{
    if (endpoint == key("origin"))
        return QStringLiteral("起点");
    if (endpoint == key("destination"))
        return QStringLiteral("终点");
    return QStringLiteral("第 %1 个途经点").arg(viaIndex + 1);
}

// 17 significant digits are enough for a double to be read back unchanged.
QString coordinateText(const QVariantMap &place)
{
    return QStringLiteral("%1,%2").arg(QString::number(place.value(key("longitude")).toDouble(), 'g', 17),
        QString::number(place.value(key("latitude")).toDouble(), 'g', 17));
}

// One number of a route point: white space around it allowed, as the C
// locale reads it, and finite.
bool readRouteNumber(const char *begin, const char *end, double &value)
{
    // The cast matters: isspace() is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    // from_chars takes no leading "+", so one is skipped. In "+-5" it stays and makes the number
    // fail.
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return begin < end && error == std::errc() && stop == end && std::isfinite(value);
}

// A point of "longitude,latitude" on the globe, or false.
bool readRoutePoint(const char *begin, const char *end, QPointF &point)
{
    // Exactly one comma is allowed: "116.4,39.9" is a point, "116.4,39.9,5" is not.
    const char *comma = std::find(begin, end, ',');
    if (comma == end || std::find(comma + 1, end, ',') != end)
        return false;
    double longitude = 0;
    double latitude = 0;
    if (!readRouteNumber(begin, comma, longitude) || !readRouteNumber(comma + 1, end, latitude)
        || std::abs(longitude) > 180 || std::abs(latitude) > 90)
        return false;
    point = QPointF(longitude, latitude);
    return true;
}

// The points of one polyline text into `reply`, or its error code.
void readRoutePoints(const QByteArray &bytes, DrivingRouteReply &reply)
{
    const char *cursor = bytes.constData();
    const char *const end = cursor + bytes.size();
    while (cursor < end) {
        const char *stop = std::find(cursor, end, ';');
        // Empty parts are skipped, so "1,2;;3,4;" gives two points.
        if (stop > cursor) {
            QPointF point;
            if (!readRoutePoint(cursor, stop, point)) {
                reply.error = key("tianditu_invalid_route_coordinate");
                return;
            }
            // Tested before appending: 20000 points pass and the next one fails. The points read
            // so far stay in the reply, so callers must look at the error first.
            if (reply.points.size() >= kMaxRoutePoints) {
                reply.error = key("tianditu_route_too_large");
                return;
            }
            reply.points.append(point);
        }
        // Steps over the ";" only if there was one, which keeps the cursor from running past the
        // end.
        cursor = stop + (stop < end ? 1 : 0);
    }
}

} // namespace

// The type must be a string; a number is refused instead of being converted. Text of white space
// only counts as empty.
bool isBoundedText(const QVariant &value, qsizetype maxLength)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    return !text.trimmed().isEmpty() && text.size() <= maxLength;
}

// A map may hold the candidate id and nothing else. An argument that is missing arrives as an
// invalid QVariant and is refused by the type test.
bool isPlaceReference(const QVariant &value)
{
    if (isBoundedText(value, kMaxPlaceText))
        return true;
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    return map.size() == 1 && isBoundedText(map.value(key("candidateId")), kMaxPlaceText);
}

// Gives an empty string when all is well, otherwise the error code. An unknown argument is refused
// by name, so a misspelt option does not go unnoticed.
QString validateRouteArguments(const QVariantMap &arguments)
{
    static const QStringList allowed { key("origin"), key("destination"), key("via"), key("style"), key("city") };
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        if (!allowed.contains(it.key()))
            return key("invalid_route_argument:") + it.key();
    }
    if (!isPlaceReference(arguments.value(key("origin"))) || !isPlaceReference(arguments.value(key("destination"))))
        return key("invalid_route_place");
    if (arguments.contains(key("city")) && !isBoundedText(arguments.value(key("city")), kMaxPlaceText))
        return key("invalid_route_city");
    if (arguments.contains(key("style")) && !isWholeNumberArgument(arguments.value(key("style")), 0, 3))
        return key("invalid_route_style");
    if (arguments.contains(key("via"))) {
        const QVariant via = arguments.value(key("via"));
        if (!isList(via))
            return key("invalid_route_via");
        const QVariantList points = via.toList();
        if (points.size() > kMaxVia)
            return key("invalid_route_via");
        for (const QVariant &point : points) {
            if (!isPlaceReference(point))
                return key("invalid_route_via");
        }
    }
    return {};
}

// Expects a reference that has passed isPlaceReference(). On success the place comes back with
// "longitude" and "latitude" added; on failure the map says which endpoint and which query went
// wrong, so that the caller can ask for just that one again.
QVariantMap resolveRoutePlace(
    const QVariant &reference, const QString &endpoint, int viaIndex, const RouteContext &context)
{
    const bool candidate = reference.typeId() == QMetaType::QVariantMap;
    QString query = candidate ? QString() : reference.toString().trimmed();
    QVariantMap outcome;
    // Tested first, so that a call cancelled between two places does not start the next search.
    if (context.cancel && context.cancel()) {
        outcome = codeOnly(key("cancelled"));
    } else if (candidate) {
        const QString id = reference.toMap().value(key("candidateId")).toString();
        // Without a cache, or with an id it does not know, the kind stays empty and the candidate
        // is reported as expired.
        const QVariantMap payload = context.cache ? context.cache->lookup(id) : QVariantMap();
        // The query is taken from the candidate so that a failure names the text searched for and
        // not the id.
        query = payload.value(key("query")).toString();
        const QString kind = payload.value(key("kind")).toString();
        // A stored place is used as it is, without a request. A region only narrows the search:
        // the same query runs again within the candidate's city, and the call's own "city" is left
        // aside.
        if (kind == key("place"))
            outcome = payload.value(key("place")).toMap();
        else if (kind == key("region"))
            outcome = searchTiandituPlace(query, payload.value(key("city")).toString(), context.cancel, context.cache);
        else
            outcome = mapServiceFailure(key("tianditu_candidate_expired"),
                QStringLiteral("候选已过期或不属于当前地图，请按原地名重新查询后选择。"));
    } else {
        outcome = searchTiandituPlace(
            query, context.arguments.value(key("city")).toString().trimmed(), context.cancel, context.cache);
    }

    if (outcome.value(key("ok")).toBool()) {
        // The location is a list with the longitude first; named entries let coordinateText() read
        // it.
        const QVariantList location = outcome.value(key("location")).toList();
        outcome.insert(key("longitude"), location.value(0));
        outcome.insert(key("latitude"), location.value(1));
        return outcome;
    }
    outcome.insert(key("stage"), key("place_resolution"));
    outcome.insert(key("endpoint"), endpoint);
    outcome.insert(key("query"), query);
    if (endpoint == key("via"))
        outcome.insert(key("viaIndex"), viaIndex);
    const QString reason = outcome.value(key("message")).toString().isEmpty()
        ? outcome.value(key("error")).toString()
        : outcome.value(key("message")).toString();
    // The three texts go in with one arg() call. With chained calls, a "%3" inside the user's
    // query would be taken for a placeholder.
    outcome.insert(
        key("message"), QStringLiteral("%1“%2”解析失败：%3").arg(endpointLabel(endpoint, viaIndex), query, reason));
    return outcome;
}

DrivingRouteReply readDrivingRouteXml(const QString &xml)
{
    DrivingRouteReply reply;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == QLatin1String("routelatlon")) {
            // The text as it comes, without building one long string first.
            QByteArray text;
            // The reader may deliver the text in several parts, with comments between them; the
            // loop gathers them until something else comes.
            while (reader.readNext() == QXmlStreamReader::Characters || reader.isComment()
                || reader.isProcessingInstruction() || reader.isEntityReference()) {
                if (reader.isCharacters())
                    text += reader.text().toLatin1();
            }
            // Ending on anything but the closing tag means a nested element or broken XML. The
            // raised error makes the check after the outer loop reject the reply.
            if (!reader.isEndElement()) {
                if (!reader.hasError())
                    reader.raiseError(QStringLiteral("routelatlon holds an element"));
                break;
            }
            // Points are appended, so several such elements add up to one line. Its error codes
            // return at once, before the general check at the end could replace them.
            readRoutePoints(text, reply);
            if (!reply.error.isEmpty())
                return reply;
        } else if (name == QLatin1String("distance")) {
            // Kept as the text the service sent. A child element inside raises a reader error and
            // so voids the whole reply.
            reply.distance = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        } else if (name == QLatin1String("duration")) {
            reply.duration = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        }
    }
    // XML that breaks off is refused even if points were read before, and fewer than two points
    // make no line.
    if (reader.hasError() || reply.points.size() < 2)
        reply.error = key("tianditu_invalid_response");
    return reply;
}

QVariantMap runTiandituRouteTool(
    const QVariantMap &arguments, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache)
{
    const QString invalid = validateRouteArguments(arguments);
    if (!invalid.isEmpty())
        return codeOnly(invalid);

    const RouteContext context { arguments, cancel, cache };
    const QVariantMap origin = resolveRoutePlace(arguments.value(key("origin")), key("origin"), -1, context);
    if (!origin.value(key("ok")).toBool())
        return origin;
    const QVariantMap destination
        = resolveRoutePlace(arguments.value(key("destination")), key("destination"), -1, context);
    if (!destination.value(key("ok")).toBool())
        return destination;
    QStringList via;
    // An absent "via" gives an empty list, and the loop does nothing.
    const QVariantList viaReferences = arguments.value(key("via")).toList();
    for (int i = 0; i < viaReferences.size(); ++i) {
        const QVariantMap place = resolveRoutePlace(viaReferences.at(i), key("via"), i, context);
        if (!place.value(key("ok")).toBool())
            return place;
        via.append(coordinateText(place));
    }

    // The style goes out as a string; an absent one converts to 0 and is sent as "0".
    QJsonObject request { { key("orig"), coordinateText(origin) }, { key("dest"), coordinateText(destination) },
        { key("style"), QString::number(arguments.value(key("style")).toInt()) } };
    // Via points keep the caller's order, joined as "lon,lat;lon,lat"; without any, the key is
    // left out.
    if (!via.isEmpty())
        request.insert(key("mid"), via.join(QLatin1Char(';')));
    const QVariantMap answer = tiandituApiCall(key("drive"), request, key("search"), cancel);
    // Asked before the answer is looked at, so a cancelled call reports "cancelled" whether or not
    // an answer came in.
    if (cancel && cancel())
        return codeOnly(key("cancelled"));
    if (!answer.value(key("ok")).toBool())
        return answer;

    const DrivingRouteReply route = readDrivingRouteXml(answer.value(key("xml")).toString());
    if (route.error == key("tianditu_invalid_route_coordinate"))
        return mapServiceFailure(route.error, QStringLiteral("路线响应中的路网坐标无效，本次未绘制。"));
    if (route.error == key("tianditu_route_too_large"))
        return mapServiceFailure(route.error, QStringLiteral("路线超过 20000 个路网点，本次未绘制。"));
    // What remains here is the general code for broken XML or too few points.
    if (!route.error.isEmpty())
        return mapServiceFailure(route.error, QStringLiteral("路线响应缺少路网坐标"));

    QVariantList coordinates;
    coordinates.reserve(route.points.size());
    for (const QPointF &point : route.points)
        coordinates.append(QVariant(QVariantList { point.x(), point.y() }));
    return { { key("ok"), true }, { key("origin"), origin }, { key("destination"), destination },
        { key("coordinates"), coordinates }, { key("distance"), route.distance }, { key("duration"), route.duration },
        { key("provider"), key("tianditu") } };
}

} // namespace tessary::spatial
