#pragma once

#include "maps/services/mapservicerequests.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Driving routes: an origin and a destination, optionally through up to 10
// via points, each a place name or a reference to a candidate of an earlier
// ambiguous answer ({"candidateId": id}). Names are resolved by the place
// search; a place that does not resolve is answered with which end point
// failed and the search's candidates, so the caller can ask again with that
// place replaced. Runs on the caller's thread; blocks for at most 13
// requests.
namespace tessary::spatial {

class PlaceCandidateCache;

// The route answer ("origin", "destination", "coordinates", "distance",
// "duration") or a failure map. `cache` may be null: then candidate
// references never resolve and candidates are not selectable.
QVariantMap runTiandituRouteTool(
    const QVariantMap &arguments, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache);

// Empty when the route arguments are valid, else the error code.
QString validateRouteArguments(const QVariantMap &arguments);

struct RouteContext
{
    QVariantMap arguments;
    MapServiceCancelTest cancel;
    PlaceCandidateCache *cache = nullptr;
};

// One end point: the resolved place (with "longitude" and "latitude") or the
// resolution failure with "stage", "endpoint", "query", "viaIndex" (via
// points only) and a composed "message".
QVariantMap resolveRoutePlace(
    const QVariant &reference, const QString &endpoint, int viaIndex, const RouteContext &context);

bool isPlaceReference(const QVariant &value);
// A string (not a number or other value turned into text) that is not blank
// and at most `maxLength` UTF-16 units long before trimming.
bool isBoundedText(const QVariant &value, qsizetype maxLength);

// The road-network points and texts of a driving reply.
struct DrivingRouteReply
{
    QList<QPointF> points;
    QString distance;
    QString duration;
    QString error; // empty, or the failure code
};

// Reads a driving reply in one streaming pass; at most 20,000 points.
DrivingRouteReply readDrivingRouteXml(const QString &xml);

} // namespace tessary::spatial
