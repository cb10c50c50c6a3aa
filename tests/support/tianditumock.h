#pragma once

#include "wmtsserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <functional>

namespace tessary::test {

// The map service's web API, spoken by the tests' loopback HTTP server: it
// decodes each request ("postStr" of the search and drive paths, the query of
// the administrative path), logs it, and lets a handler per path answer with
// the service's JSON or XML. Paths without a handler answer 404. Builders
// make the replies in the service's shapes.
class TiandituMock
{
public:
    struct Call
    {
        QString path; // "v2/search", "drive" or "v2/administrative"
        QJsonObject post; // decoded "postStr"
        QString type;
        QString key; // "tk"
        QString keyword; // administrative requests
        QString childLevel;
        QString extensions;
        WmtsServer::Request request;
    };
    using Handler = std::function<WmtsServer::Answer(const Call &)>;

    // Installs the mock as the server's script.
    explicit TiandituMock(WmtsServer &server);

    void onSearch(Handler handler) { m_search = std::move(handler); }
    void onDrive(Handler handler) { m_drive = std::move(handler); }
    void onAdministrative(Handler handler) { m_administrative = std::move(handler); }

    QList<Call> calls() const { return m_calls; }
    qsizetype callCount() const { return m_calls.size(); }
    void clearCalls() { m_calls.clear(); }

    static Call decode(const WmtsServer::Request &request);

    // Answers.
    static WmtsServer::Answer json(const QJsonObject &object, int status = 200);
    static WmtsServer::Answer text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain");
    static WmtsServer::Answer xml(const QByteArray &body);

    // Search replies. "status" is the service's {"infocode": 1000, ...}.
    static QJsonObject okStatus();
    static QJsonObject poi(const QString &name, const QString &lonlat, const QJsonObject &more = {});
    static QJsonObject poiReply(const QJsonArray &pois, int count = -1);
    // resultType 1 with "area" as given (an object or an array).
    static QJsonObject areaReply(const QJsonValue &area);
    static QJsonObject area(const QString &name, const QString &bound, const QString &lonlat = {});
    // resultType 2 with "statistics"."priorityCitys".
    static QJsonObject statisticsReply(const QJsonArray &priorityCitys);
    static QJsonObject priorityCity(const QString &name, const QJsonValue &adminCode);

    // Administrative replies.
    static QJsonObject district(const QString &gb, const QString &name, const QString &boundary,
        const QJsonArray &children = {}, int level = 0, QPointF center = {});
    static QJsonObject adminReply(const QJsonArray &districts, int status = 200, const QString &message = {});

    // A drive reply with the points as "routelatlon".
    static QByteArray driveXml(const QList<QPointF> &points, const QString &distance = QStringLiteral("12.3"),
        const QString &duration = QStringLiteral("1500"));
    static QString routeText(const QList<QPointF> &points);

    // A WKT polygon from one ring (closed here when open).
    static QString wktPolygon(const QList<QPointF> &ring);

private:
    Handler m_search;
    Handler m_drive;
    Handler m_administrative;
    QList<Call> m_calls;
};

} // namespace tessary::test
