#pragma once

#include "spatial/cache/sourceogr.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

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

    // The layers as the catalogue lists them: by default the GDAL dataset's
    // own. A source whose layers carry other names than their GDAL tables (a
    // drawing's layers live in numbered tables) answers its own names and
    // finds its tables by them; a source without a GDAL dataset of its own
    // (dataset() null: the staged tables of an SQL dump) offers its layers
    // here. Such layers may throw, so they are read through OGRLayer's C++
    // interface only.
    virtual int layerCount() const { return dataset() ? GDALDatasetGetLayerCount(dataset()) : 0; }
    // Null when `index` is out of range.
    virtual OGRLayer *layer(int index) const
    {
        return dataset() ? OGRLayer::FromHandle(GDALDatasetGetLayer(dataset(), index)) : nullptr;
    }
    virtual QString layerName(int index) const
    {
        OGRLayer *found = layer(index);
        return found ? QString::fromUtf8(found->GetName()) : QString();
    }
    // The first layer whose name equals `name` exactly, or null.
    virtual OGRLayer *layerByName(const QString &name) const
    {
        return dataset() ? OGRLayer::FromHandle(findLayerByExactName(dataset(), name)) : nullptr;
    }
    // What the source tells about itself besides its layers.
    virtual QVariantMap info() const { return QVariantMap(); }
};

// Opens the multi-layer source of a connection map; never throws (a failure
// is the answer's error()).
using MultiLayerOpener = std::function<std::unique_ptr<MultiLayerDataset>(const QVariantMap &settings)>;

// Opens a multi-layer source kept in a file (a drawing, the staged tables of
// an SQL dump) for one job, through its staging cache below `cacheRoot`;
// throws its failure code, "canceled" after a cancel. Answers null for a file
// that is no such source.
using MultiLayerFileOpener = std::function<std::unique_ptr<MultiLayerDataset>(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)>;

} // namespace tessary::spatial
