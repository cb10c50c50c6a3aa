#pragma once

#include "maps/services/mapservicerequests.h"

#include <QVariantMap>

// The points-of-interest search behind the assistant's POI tool: places
// whose names match a keyword inside one city, optionally only those whose
// names end with a suffix, as plain items (name, address, phone, longitude,
// latitude, sourceId, typeName) that the tool executor imports as points.
// Keeps no state; one to three blocking requests on the caller's thread.
namespace tessary::spatial {

// Arguments: "keyword" (required), "city" (default: the service's default
// city), "suffix", "count" (1..100, default 100). Places whose position is
// not a pair of numbers within ±180/±90 are left out. The cancel test is
// polled by the requests and checked between pages.
QVariantMap runTiandituPoiTool(const QVariantMap &arguments, const MapServiceCancelTest &cancel = {});

} // namespace tessary::spatial
