#pragma once

#include <memory>
#include <ogr_api.h>
#include <type_traits>

namespace tessary::spatial {

// A GDAL geometry shared between copies of a value; the last owner destroys
// it with OGR_G_DestroyGeometry.
using SharedGeometry = std::shared_ptr<std::remove_pointer_t<OGRGeometryH>>;

// Takes ownership of `geometry` (which may be null).
SharedGeometry wrapGeometry(OGRGeometryH geometry);

} // namespace tessary::spatial
