#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The overview pyramid of a raster whose own overviews do not suffice: a
// cache folder with "image.vrt" (a reference to the raster, palettes
// expanded to RGBA), its external overviews "image.vrt.ovr" and the
// completion record "complete.json" written last. Preparation builds it in a
// private folder and publishes it; this file builds and validates only.

// What GDAL's progress callback works with during a build or a tile warp:
// the job's control (cancel flag, progress 0..98) and, for a build, the
// folder whose volume is watched for free space about once a second.
struct RasterProgress
{
    std::shared_ptr<SourceTaskControl> control;
    QString watchedFolder;
    QElapsedTimer timer;
    bool lowSpace = false;
};

// GDAL progress callback; `data` is a RasterProgress. Answers false (stop)
// once the job is cancelled or the watched volume has under 64 MiB free.
int CPL_STDCALL rasterProgress(double complete, const char *message, void *data);

// The overview factors 2, 4, 8, … for a raster of the given size.
QList<int> rasterOverviewLevels(int width, int height);

// {"vrtHash", "overviewBytes", "overviewModified"} of a cache folder, or an
// empty map when its files are missing or "image.vrt" exceeds 1 MiB.
QVariantMap rasterCacheStamp(const QString &folder);

// Builds a complete cache folder into the empty `folder` from the open
// source dataset (left open). The overviews average the pixels, or, for a
// raster of `classes`, take the nearest one, so that they hold no colour
// that no class has; the completion record says which ("resampling").
// Throws the code on failure; the caller removes the folder.
void buildRasterOverviews(GDALDatasetH source, const QString &folder, const QString &watchedFolder,
    const QString &fingerprint, bool palette, bool classes, const std::shared_ptr<SourceTaskControl> &control);

// Whether `folder` is complete, belongs to `fingerprint`, was resampled as a
// raster of `classes` needs (a record without "resampling" averaged) and
// reads. Throws only "canceled".
bool validateRasterCache(const QString &folder, const QString &fingerprint,
    const std::shared_ptr<SourceTaskControl> &control, bool classes = false);

} // namespace tessary::spatial
