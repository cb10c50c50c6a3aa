#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;
class SpatialSource;

// Decides how a local GeoTIFF is shown on the map and answers its source:
// "direct" when the file's own overviews suffice, "external-pyramid" (through
// an overview pyramid "raster-pyramid-v2-<fingerprint>" below `cacheRoot`,
// built once under a lock shared by threads and processes) otherwise. Refuses
// what the map cannot show (no georeference, more than four or non-8-bit
// bands, undeclared alpha, huge blocks). The raster is only read. Runs on a
// source job's worker thread; throws the failure code, "canceled" after a
// cancel, and leaves no half-built folder behind.
std::shared_ptr<SpatialSource> prepareRasterSource(const QString &path, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, bool allowApproximate);

// The disk estimate of a pyramid: 64 MiB plus 1.1 times the bytes of every
// level. "raster_dimensions_invalid" beyond 2^63.
qint64 rasterCacheEstimate(int width, int height, int bands, bool palette);

// The longest wait for a pyramid's lock held by another job or process,
// 60,000 ms unless a test shortens it; answers the previous value.
int setRasterLockWait(int milliseconds);

} // namespace tessary::spatial
