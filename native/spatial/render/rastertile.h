#pragma once

#include "spatial/render/sourcetilerecords.h"

#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The tile of a raster source for the same request as a vector tile. Until
// rasters can be read, every raster tile answers "raster_tile_failed".
SourceTileResult renderRasterTile(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
