#pragma once

#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The raster helpers that preparation, the overview cache and tile rendering
// build on. Rasters are only read here, on worker threads, each call with its
// own dataset; failures are thrown as runtime errors whose text is the code,
// except by inspectLocalRaster, which answers them in its map.

// The one-time GDAL/PROJ set-up of the raster code (the common GDAL set-up
// plus a 128 MiB block cache for the whole process).
void ensureRasterGdal();

// "not_regular_file:…" when the raster or a file beside it that GDAL may
// open with it (overviews, masks, auxiliary files) is a named pipe, a device
// or a socket: opening a pipe waits for a writer for ever.
void checkRegularRasterFiles(const QString &path);

// Opens a local GeoTIFF (".tif"/".tiff" in any case; with `allowVrt` also
// ".vrt" exactly) read-only on the calling thread. The caller closes the
// handle. "invalid_local_raster" or "raster_open_failed:…".
GDALDatasetH openLocalRaster(const QString &path, bool allowVrt);

// Owns an open dataset and closes it on every path.
struct RasterDatasetCloser
{
    void operator()(void *dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};
using RasterDataset = std::unique_ptr<void, RasterDatasetCloser>;

// The raster description: {"ok", "path", "bytes", "modifiedUtc", "width",
// "height", "bands", "dataType", "blockWidth", "blockHeight", "bandMetadata"
// (per band: "type", "color" and its LAYER_TYPE "layerType"),
// "decodedBlockBytes", "maxDecodedBlockBytes", "decodedImageBytes",
// "overviewCount", "overviews" (at most 32), "crs", "geotransform",
// "milliseconds"}; on failure {"ok": false, "error", "milliseconds"}. Reads
// metadata only; never throws.
QVariantMap inspectLocalRaster(const QString &path, const std::shared_ptr<SourceTaskControl> &control, bool allowVrt);

// Whether the described raster (or a raster map that holds its
// description) holds classes rather than measurements: its first band is
// coded by a colour table, or marked LAYER_TYPE=thematic. Such a raster is
// resampled by nearest neighbour, so that every pixel drawn is one of its
// classes' colours.
bool rasterHoldsClasses(const QVariantMap &description);

// Whether the described raster's own overviews reach a level of at most 1024
// pixels from the full image in steps of no more than a factor of 4.
bool hasUsableOverviews(const QVariantMap &description);

// SHA-256 over the identity (canonical path, size, time) of the raster and
// its six sidecar files, so that touching any of them changes it.
// "raster_offline:…" when the raster is not a regular file.
QString rasterFingerprint(const QString &path);

// The raster's longitude/latitude extent from 132 edge samples (top = the
// smallest latitude): strictly first, then, with `allowApproximate`, through
// a ballpark transformation, which sets `approximate`.
QRectF rasterLonLatBounds(GDALDatasetH dataset, bool allowApproximate, bool &approximate);

} // namespace tessary::spatial
