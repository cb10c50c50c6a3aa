/*
 * Answers the requests of a loopback server in the style of a map service's web API. The script
 * that the constructor installs decodes each request into a Call, logs it and passes it to the
 * handler set for its path, which returns the Answer to send. The static builders nest: place,
 * area, city and district objects go into a reply object, and json wraps that as an Answer, while
 * driveXml makes the body that xml wraps. Handlers and log belong to the mock object; the builders
 * and decode keep no state.
 */
#include "tianditumock.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace tessary::test {

// The script captures `this`, so the mock must outlive the last request the server receives.
// Handlers are looked up per request, so they can be set or changed after construction.
TiandituMock::TiandituMock(WmtsServer &server)
{
    server.setScript([this](const WmtsServer::Request &request) {
        const Call call = decode(request);
        // Logged before a handler is chosen, so a request that ends in 404 counts in the log too.
        m_calls.append(call);
        // The final branch is a temporary, so the whole conditional yields a copy, which the
        // reference keeps alive. A handler can thus replace itself through onSearch while it runs.
        const Handler &handler = call.path == u"v2/search"_qs ? m_search
            : call.path == u"drive"_qs                        ? m_drive
            : call.path == u"v2/administrative"_qs            ? m_administrative
                                                              : Handler();
        if (!handler)
            return text("not found", 404);
        return handler(call);
    });
}

TiandituMock::Call TiandituMock::decode(const WmtsServer::Request &request)
{
    Call call;
    call.request = request;
    // Drops the leading slash: "/v2/search" becomes "v2/search", the form the script compares
    // with.
    call.path = request.url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(request.url);
    const auto item = [&](const QString &name) { return query.queryItemValue(name, QUrl::FullyDecoded); };
    // A missing or malformed "postStr" parses to a null document, whose object is empty, so the
    // handler sees an empty `post` and no error.
    call.post = QJsonDocument::fromJson(item(u"postStr"_qs).toUtf8()).object();
    call.type = item(u"type"_qs);
    call.key = item(u"tk"_qs);
    call.keyword = item(u"keyword"_qs);
    call.childLevel = item(u"childLevel"_qs);
    call.extensions = item(u"extensions"_qs);
    return call;
}

WmtsServer::Answer TiandituMock::json(const QJsonObject &object, int status)
{
    return text(QJsonDocument(object).toJson(QJsonDocument::Compact), status, "application/json;charset=UTF-8");
}

WmtsServer::Answer TiandituMock::text(const QByteArray &body, int status, const QByteArray &type)
{
    WmtsServer::Answer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = type;
    return answer;
}

WmtsServer::Answer TiandituMock::xml(const QByteArray &body)
{
    return text(body, 200, "text/xml;charset=UTF-8");
}

QJsonObject TiandituMock::okStatus()
{
    return { { u"infocode"_qs, 1000 }, { u"cndesc"_qs, u"服务正常"_qs } };
}

QJsonObject TiandituMock::poi(const QString &name, const QString &lonlat, const QJsonObject &more)
{
    QJsonObject place { { u"name"_qs, name }, { u"lonlat"_qs, lonlat }, { u"address"_qs, name + u"地址"_qs },
        { u"phone"_qs, u"010-12345678"_qs }, { u"hotPointID"_qs, u"H"_qs + name }, { u"typeName"_qs, u"地名"_qs } };
    // Inserting an existing key overwrites it, so `more` can replace a default such as "phone" as
    // well as add fields.
    for (auto it = more.begin(); it != more.end(); ++it)
        place.insert(it.key(), it.value());
    return place;
}

// A negative `count` means the number of `pois`; an explicit one may differ, for example 250 with
// ten places in the array.
QJsonObject TiandituMock::poiReply(const QJsonArray &pois, int count)
{
    return { { u"resultType"_qs, 1 }, { u"count"_qs, count < 0 ? int(pois.size()) : count }, { u"pois"_qs, pois },
        { u"status"_qs, okStatus() } };
}

QJsonObject TiandituMock::areaReply(const QJsonValue &area)
{
    return { { u"resultType"_qs, 1 }, { u"area"_qs, area }, { u"status"_qs, okStatus() } };
}

QJsonObject TiandituMock::area(const QString &name, const QString &bound, const QString &lonlat)
{
    QJsonObject object { { u"name"_qs, name }, { u"bound"_qs, bound } };
    if (!lonlat.isEmpty())
        object.insert(u"lonlat"_qs, lonlat);
    return object;
}

// The outer "count" is the number of cities, not the sum of the counts that the city objects
// carry.
QJsonObject TiandituMock::statisticsReply(const QJsonArray &priorityCitys)
{
    return { { u"resultType"_qs, 2 }, { u"count"_qs, int(priorityCitys.size()) },
        { u"statistics"_qs, QJsonObject { { u"priorityCitys"_qs, priorityCitys } } }, { u"status"_qs, okStatus() } };
}

QJsonObject TiandituMock::priorityCity(const QString &name, const QJsonValue &adminCode)
{
    return { { u"name"_qs, name }, { u"adminCode"_qs, adminCode }, { u"count"_qs, 3 } };
}

QJsonObject TiandituMock::district(const QString &gb, const QString &name, const QString &boundary,
    const QJsonArray &children, int level, QPointF center)
{
    QJsonObject record { { u"gb"_qs, gb }, { u"name"_qs, name }, { u"level"_qs, level },
        { u"center"_qs, QJsonObject { { u"lng"_qs, center.x() }, { u"lat"_qs, center.y() } } } };
    // A null string leaves the key out, while an empty but non-null one writes "boundary" as an
    // empty text.
    if (!boundary.isNull())
        record.insert(u"boundary"_qs, boundary);
    if (!children.isEmpty())
        record.insert(u"children"_qs, children);
    return record;
}

// `status` goes into the JSON body; the HTTP status is set separately, by the second argument of
// json.
QJsonObject TiandituMock::adminReply(const QJsonArray &districts, int status, const QString &message)
{
    return { { u"status"_qs, status }, { u"message"_qs, message.isEmpty() ? u"ok"_qs : message },
        { u"data"_qs, QJsonObject { { u"district"_qs, districts } } } };
}

// Each point ends with a semicolon, the last one too: (116.5, 39.9) and (117, 40) give
// "116.5,39.9;117,40;". Ten significant digits leave seven decimals for a longitude of 100° or
// more.
QString TiandituMock::routeText(const QList<QPointF> &points)
{
    QString text;
    text.reserve(points.size() * 24);
    for (const QPointF &point : points)
        text += QString::number(point.x(), 'g', 10) + u',' + QString::number(point.y(), 'g', 10) + u';';
    return text;
}

// `distance` and `duration` are put in unescaped, so they must be valid XML text.
QByteArray TiandituMock::driveXml(const QList<QPointF> &points, const QString &distance, const QString &duration)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><result orig=\"\" mid=\"\" dest=\"\"><parameters>"
            "<orig></orig><dest></dest><mid></mid><key></key><width></width><height></height><style>0</style>"
            "<version></version><sort></sort></parameters><routes count=\"1\" time=\"0\"><item id=\"0\">"
            "<strguide>从起点出发</strguide></item></routes><distance>"_qs
        + distance + u"</distance><duration>"_qs + duration + u"</duration><routelatlon>"_qs + routeText(points)
        + u"</routelatlon><mapinfo><center>0,0</center><scale>10</scale></mapinfo></result>"_qs)
        .toUtf8();
}

QString TiandituMock::wktPolygon(const QList<QPointF> &ring)
{
    QStringList pairs;
    for (const QPointF &point : ring)
        pairs.append(QString::number(point.x(), 'g', 12) + u' ' + QString::number(point.y(), 'g', 12));
    // An open ring gets its first point again at the end: (0,0), (1,0), (1,1) becomes "POLYGON((0
    // 0,1 0,1 1,0 0))". An empty ring has no first point to repeat.
    if (!ring.isEmpty() && ring.first() != ring.last())
        pairs.append(pairs.first());
    return u"POLYGON(("_qs + pairs.join(u',') + u"))"_qs;
}

} // namespace tessary::test
