#pragma once

#include "maps/services/mapservicerequests.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The place search: a place name, optionally scoped by a city name or a
// region code, becomes one located place (point, extent, name, address), or,
// when the name does not single one out, a short list of candidates. With a
// candidate cache, candidates that can be continued are stored there and
// carry a "candidateId". Runs on the caller's thread and blocks for one
// request; failures are answered as maps, never thrown.
namespace tessary::spatial {

class PlaceCandidateCache;

// One search request. Answers the place result ("ok", "provider", "name",
// "address", "location", "locationSource", "extent"), or a failure:
// "cancelled", a request failure, "tianditu_place_not_found",
// "tianditu_place_ambiguous" (with "query" and "candidates") or
// "tianditu_place_without_coordinate". `cache` may be null; then no
// candidate is selectable.
QVariantMap searchTiandituPlace(
    const QString &keyword, const QString &scope, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache);

// The place result of one result item of the service; the extent comes from
// "bound" when `area` is set, else from "lonlat".
QVariantMap buildPlaceResult(const QVariantMap &item, bool area);

// Splits `text` at every comma (empty parts kept) into exactly `count`
// finite numbers; `numbers` is set only on success.
bool parseNumberList(const QString &text, int count, QList<double> &numbers);

// The body of the locate tool: exactly one argument, "name", a string of 1
// to 80 characters after trimming; searched without scope (a default city
// would turn a province into a place inside it). Candidates of an ambiguous
// answer go into `cache` when one is given.
QVariantMap runTiandituLocateTool(
    const QVariantMap &arguments, const MapServiceCancelTest &cancel, PlaceCandidateCache *cache = nullptr);

// A service value as text: whole numbers without a decimal point.
QString serviceText(const QVariant &value);

} // namespace tessary::spatial
