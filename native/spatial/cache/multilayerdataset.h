#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>

class OGRLayer;

namespace tessary::spatial {

class SourceTaskControl;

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

    // A dataset without a GDAL dataset of its own (dataset() null) offers
    // its layers here. Its layers may throw, so they are read through
    // OGRLayer's C++ interface only.
    virtual int layerCount() const { return 0; }
    // Null when `index` is out of range.
    virtual OGRLayer *layer(int index) const { return nullptr; }
    // The first layer whose name equals `name` exactly, or null.
    virtual OGRLayer *layerByName(const QString &name) const { return nullptr; }
    // What the source tells about itself besides its layers.
    virtual QVariantMap info() const { return QVariantMap(); }
};

// Opens the multi-layer source of a connection map; never throws (a failure
// is the answer's error()).
using MultiLayerOpener = std::function<std::unique_ptr<MultiLayerDataset>(const QVariantMap &settings)>;

// Opens a multi-layer file (the staged tables of an SQL dump) for one job,
// with the cache root its staging cache lives in; throws its failure text.
using MultiLayerFileOpener = std::function<std::unique_ptr<MultiLayerDataset>(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)>;

} // namespace tessary::spatial
