#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>

namespace tessary::spatial {

// An opened multi-layer source that the loader and the inspection readers
// read through GDAL's layer interface without knowing its importer (a PostGIS
// connection, a converted drawing, a staged SQL dump). The importer opens it;
// the job owns it and destroys it on the thread that opened it.
class MultiLayerDataset
{
public:
    virtual ~MultiLayerDataset() = default;

    // Empty when the dataset is usable; else the failure code of opening.
    virtual QString error() const = 0;
    // The dataset whose layers are listed and read.
    virtual GDALDatasetH dataset() const = 0;
    // Checks one layer before it is loaded (its coordinate system, say);
    // answers the error text, empty when the layer can be read.
    virtual QString checkLayer(OGRLayerH layer) = 0;
    // The layer to read the features of `layer` from, which may be a result
    // set of its own, or null with `error` set. Valid until the next call.
    virtual OGRLayerH readableLayer(OGRLayerH layer, QString &error) = 0;
    // The source's column names behind the readable layer's field names,
    // where they differ.
    virtual QVariantMap fieldRenames() const = 0;
};

// Opens the multi-layer source of a connection map; never throws (a failure
// is the answer's error()).
using MultiLayerOpener = std::function<std::unique_ptr<MultiLayerDataset>(const QVariantMap &settings)>;

} // namespace tessary::spatial
