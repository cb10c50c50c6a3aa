/*
 * Fills in only the error text, ignoring request and control; the image stays null.
 */
#include "spatial/render/rastertile.h"

namespace tessary::spatial {

SourceTileResult renderRasterTile(const SourceTileRequest &, const std::shared_ptr<SourceTaskControl> &)
{
    SourceTileResult result;
    result.error = QStringLiteral("raster_tile_failed");
    return result;
}

} // namespace tessary::spatial
