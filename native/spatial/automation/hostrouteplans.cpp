// The route tool: a driving route from the map service, kept whole in the
// host under a route id so that the assistant can have it drawn later.

#include "maps/services/drivingroute.h"
#include "spatial/automation/hostkeys_p.h"
#include "spatial/automation/spatialaitoolhost.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/uiinputplan.h"

#include <QUuid>
#include <cmath>

namespace tessary::spatial {

namespace {

// Applies to routes and to coordinates given for a drawing alike; a longer list is refused as a
// whole, never shortened.
constexpr qsizetype kMaxRoutePoints = 4096;
constexpr double kMaxLatitude = 85.0511287798066;

using hostkeys::key;

// A number as it reaches us from C++, QML or JSON: never text or a boolean.
bool numberValue(const QVariant &value, double &number)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble();
        return std::isfinite(number);
    default:
        return false;
    }
}

} // namespace

// Makes room before inserting. With four plans stored, 4 > 3 drops the oldest and leaves three,
// and the new one makes four again. Both containers must hold the same ids, otherwise plans would
// stay in the map beyond the capacity.
QString RoutePlanStore::add(const QVariantMap &plan)
{
    while (m_order.size() > capacity - 1)
        m_plans.remove(m_order.takeFirst());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_plans.insert(id, plan);
    m_order.append(id);
    return id;
}

// Answers an empty map for an unknown or dropped id. Looking a plan up does not renew its place in
// the order.
QVariantMap RoutePlanStore::lookup(const QString &id) const
{
    return m_plans.value(id);
}

void RoutePlanStore::clear()
{
    m_plans.clear();
    m_order.clear();
}

// `points` is neither cleared at the start nor on failure, so after false it may hold the pairs
// before the bad one. Callers pass an empty list and discard it on false.
bool validCoordinateList(const QVariant &value, bool viewport, QList<QPointF> &points)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    if (list.isEmpty() || list.size() > kMaxRoutePoints)
        return false;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantList)
            return false;
        const QVariantList pair = entry.toList();
        double x = 0;
        double y = 0;
        if (pair.size() != 2 || !numberValue(pair.at(0), x) || !numberValue(pair.at(1), y))
            return false;
        // Both ends are included: a view fraction of 0.05 passes, 0.04 does not.
        const bool inside = viewport ? x >= 0.05 && x <= 0.95 && y >= 0.05 && y <= 0.95
                                     : std::abs(x) <= 180.0 && std::abs(y) <= kMaxLatitude;
        if (!inside)
            return false;
        points.append(QPointF(x, y));
    }
    return true;
}

// The thread has been checked by aiExecuteTool. Starting a route does not advance the generation,
// so it does not cancel a waiting search by itself.
QVariantMap SpatialAiToolHost::planRoute(const QVariantMap &arguments)
{
    if (!m_map || !m_document)
        return errorResult(key("map_unavailable"));
    const QString invalid = validateRouteArguments(arguments);
    if (!invalid.isEmpty())
        return errorResult(invalid);

    // The request waits with the event loop running; an edit of the
    // document makes its route stale as well.
    const quint64 generation = m_generation;
    const quint64 revision = m_document->revision();
    const QPointer<SpatialAiToolHost> self(this);
    const QPointer<SpatialDocument> document(m_document);
    // `self` and `document` are tested before they are read, as either may be destroyed during the
    // wait.
    const auto cancelled = [self, document, generation, revision] {
        return !self || !document || self->m_generation != generation || document->revision() != revision;
    };
    PlaceCandidateCache candidates = m_placeCandidates;
    QVariantMap answer = runTiandituRouteTool(arguments, cancelled, &candidates);
    if (cancelled())
        return errorResult(key("cancelled"));
    m_placeCandidates = candidates;
    if (!answer.value(key("ok")).toBool())
        return answer;

    QList<QPointF> points;
    // The same check planDrawFeature makes when it reads the route back, so a stored route passes
    // there too. The minimum of two matches what a line needs.
    if (!validCoordinateList(answer.value(key("coordinates")), false, points) || points.size() < 2)
        return errorResult(key("route_click_limit_or_invalid_geometry"));
    // The full answer must be stored before the coordinates are taken out: the assistant receives
    // only the id and the point count, and the drawing later finds the points in the store.
    const QString routeId = m_routePlans.add(answer);
    answer.remove(key("coordinates"));
    answer.insert(key("routeId"), routeId);
    answer.insert(key("pointCount"), int(points.size()));
    answer.insert(key("mode"), key("driving"));
    answer.insert(key("message"), QStringLiteral("已查询驾车路线，共 %1 个路网点，等待绘制。").arg(points.size()));
    return answer;
}

} // namespace tessary::spatial
