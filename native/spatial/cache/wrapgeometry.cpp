/*
 * Ties a geometry handle to a deleter that shared_ptr runs even for null.
 */
#include "spatial/cache/wrapgeometry.h"

namespace tessary::spatial {

SharedGeometry wrapGeometry(OGRGeometryH geometry)
{
    return SharedGeometry(geometry, [](OGRGeometryH owned) {
        if (owned)
            OGR_G_DestroyGeometry(owned);
    });
}

} // namespace tessary::spatial
