#pragma once

#include "spatial/export/conversiongeometry.h"

#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <type_traits>

namespace tessary::spatial {

class SourceTaskControl;

struct SpatialReferenceRelease
{
    void operator()(OGRSpatialReferenceH reference) const { OSRRelease(reference); }
};
using SpatialReferenceHandle = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SpatialReferenceRelease>;

// The state of one conversion run while its layers are written: what was
// chosen before the first layer, and the counters and flags that the result
// and its warnings report.
struct ConversionRun
{
    std::shared_ptr<SourceTaskControl> control;
    QString formatId;
    // The one source layer to convert, or empty for all of them.
    QString selectedLayer;
    bool allowApproximate = true;
    // Progress is a percentage only when one layer is converted.
    bool singleLayer = false;
    // The target as the coordinate operations take it (an id or WKT).
    QString targetText;
    QString sourceDriver;
    GDALDatasetH output = nullptr;
    OGRSpatialReferenceH targetReference = nullptr;
    ConversionTarget target;

    qint64 featuresRead = 0;
    qint64 skippedEmpty = 0;
    qint64 outsideArea = 0;
    int layersWritten = 0;
    bool approximate = false;
    bool linearised = false;
    bool zSeen = false;
    bool mSeen = false;

    // Writes one source layer into the output (skipping it when another
    // layer is selected). Throws ConversionError.
    void convertLayer(OGRLayerH layer, const QString &sourceCrs);
};

} // namespace tessary::spatial
