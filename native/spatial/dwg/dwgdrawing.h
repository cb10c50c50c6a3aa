#pragma once

#include "spatial/cache/multilayerdataset.h"
#include "spatial/dwg/dwgconverter.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// A decoded drawing, opened for one job: the cached GeoPackage read-only, its
// drawing layers sorted by name, each read from its numbered table
// ("cad_<n>"), and the decoding's manifest. The caller owns it; the OGR layers
// it hands out live as long as it does.
class DwgDataset : public MultiLayerDataset
{
public:
    DwgDataset() = default;
    ~DwgDataset() override;
    DwgDataset(const DwgDataset &) = delete;
    DwgDataset &operator=(const DwgDataset &) = delete;

    // The GeoPackage (GPKG driver only).
    GDALDatasetH gpkg = nullptr;
    // Drawing layer names, sorted case-sensitively by UTF-16 code units.
    QStringList layers;
    // Drawing layer name → GeoPackage table.
    QHash<QString, QByteArray> tables;
    // The manifest.
    QVariantMap manifest;

    // Null for a name that is not one of `layers` (exactly) or a missing table.
    OGRLayer *layerByName(const QString &name) const override;
    OGRLayer *layer(int index) const override;
    QString layerName(int index) const override { return layers.value(index); }
    int layerCount() const override { return int(layers.size()); }
    QVariantMap info() const override { return manifest; }

    QString error() const override { return QString(); }
    GDALDatasetH dataset() const override { return gpkg; }
    QString checkLayer(OGRLayerH) override { return QString(); }
    OGRLayerH readableLayer(OGRLayerH layer, QString &) override { return layer; }
    QVariantMap fieldRenames() const override { return QVariantMap(); }
};

// The version tag of a DWG file (its first six bytes) when it is one of the
// formats R14 to 2018 ("AC1014" … "AC1032"); throws
// "dwg_open_failed:无法读取 DWG 文件", "dwg_open_failed:DWG 文件不完整",
// "unsupported_dwg_version:支持 AutoCAD R14–2018 格式 DWG" or
// "invalid_dwg_file:文件不是 DWG 图纸".
QString readDwgVersion(const QString &path);

// SHA-256 (lower-case hex) of the decoder version, canonical path, size and
// modification time, joined by "|": names the drawing's cache entry.
QString dwgFingerprint(const QString &path);

// Opens a drawing for reading as layers: decodes it on first use into
// "dwg-decoded/<fingerprint>" below `cacheRoot` (converter, thickness filter,
// normalisation; an R2000 drawing the converter cannot decode goes through
// GDAL's CAD driver instead), under a lock shared by threads and processes,
// and reuses that entry afterwards; a broken entry is set aside and decoded
// again. Runs on a job's worker thread; throws the failure code, "canceled"
// after a cancel, and leaves no half-built entry behind.
std::unique_ptr<DwgDataset> loadDwgSource(const QString &path, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, const DwgLimits &limits = DwgLimits());

} // namespace tessary::spatial
