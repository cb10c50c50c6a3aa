#pragma once

#include "maps/services/mapservicerequests.h"

#include <QVariantMap>

// The administrative-region batch behind the assistant's region tool: the
// boundary of one region ("self") or of all its direct sub-regions
// ("children"), as items with a ring, code, level and centre. All or
// nothing: any missing, ambiguous, duplicated or oversized part fails the
// whole call with one error and no items. At most 101 blocking requests on
// the caller's thread, within a 60 s budget; keeps no state.
namespace tessary::spatial {

// Arguments: "name" (1 to 40 characters after trimming), "scope" ("self" or
// "children", default "children"), "expectedCount" (1..100). Each item's
// "coordinates" is the outer ring of the region's largest polygon (a region's
// first polygon may be an offshore island) and "boundary" its whole outline.
// The cancel test is polled by the requests and checked between regions.
QVariantMap runTiandituAdminTool(const QVariantMap &arguments, const MapServiceCancelTest &cancel = {});

} // namespace tessary::spatial
