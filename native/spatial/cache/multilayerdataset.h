#pragma once

#include "spatial/cache/sourceogr.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>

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

    // The layers as the catalogue lists them. A source whose layers carry
    // other names than their GDAL tables (a drawing's layers live in numbered
    // tables) answers its own names and finds its tables by them.
    virtual int layerCount() const { return GDALDatasetGetLayerCount(dataset()); }
    virtual OGRLayerH layer(int index) const { return GDALDatasetGetLayer(dataset(), index); }
    virtual QString layerName(int index) const
    {
        OGRLayerH found = layer(index);
        return found ? QString::fromUtf8(OGR_L_GetName(found)) : QString();
    }
    virtual OGRLayerH layerByName(const QString &name) const { return findLayerByExactName(dataset(), name); }
    // Facts about the conversion that the loaded sources carry along.
    virtual QVariantMap info() const { return QVariantMap(); }
};

// Opens the multi-layer source of a connection map; never throws (a failure
// is the answer's error()).
using MultiLayerOpener = std::function<std::unique_ptr<MultiLayerDataset>(const QVariantMap &settings)>;

// Opens a multi-layer source kept in a file (a drawing) through its staging
// cache below `cacheRoot`; throws its failure code, "canceled" after a cancel.
// Answers null for a file that is no such source.
using MultiLayerFileOpener = std::function<std::unique_ptr<MultiLayerDataset>(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)>;

} // namespace tessary::spatial
