#pragma once

#include "spatial/core/sourcetilerecords.h"

#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Warps the part of a raster source that one map tile covers into the
// display coordinate system: reads the source's display file (the raster, or
// its pyramid's "image.vrt"), lets GDAL choose the overview level, and
// answers a premultiplied 272 x 272 image with transparent pixels outside the
// raster. Bilinear, except for a raster of classes (rasterHoldsClasses),
// which is resampled by nearest neighbour. A raster or sidecar changed since
// preparation answers "raster_changed:…"; one that is now a named pipe, a device or a socket
// "not_regular_file:…", as at preparation. Runs on a tile thread with its own datasets; never
// throws (every failure, "canceled" included, is the result's error).
SourceTileResult renderRasterTile(const SourceTileRequest &request, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
