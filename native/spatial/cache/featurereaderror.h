#pragma once

#include <QString>
#include <ogr_api.h>
#include <ogrsf_frmts.h>
#include <stdexcept>

namespace tessary::spatial {

// A record that the driver could not read. Drivers such as the Shapefile and
// GeoPackage readers report a damaged record as a failure and still hand out
// a feature for it (its geometry missing) or go on to the next one, so the
// failure is visible only straight after the read: one error reset before the
// next read, or before a write, hides it for good. `what()` is the source
// loader's text, "source_read_failed:第 N 条记录读取失败（GDAL's message）";
// other readers put the ordinal and the message into their own sentences.
class FeatureReadError : public std::runtime_error
{
public:
    FeatureReadError(qint64 ordinal, const QString &detail);

    // The record's number in the layer's reading order, from 1.
    qint64 ordinal() const { return m_ordinal; }
    // What GDAL said (trimmed) in full-width brackets, or the empty text
    // when it said nothing.
    QString bracketedDetail() const;

private:
    qint64 m_ordinal;
    QString m_detail;
};

// The next feature of `layer`, or null after the last one. GDAL's last error
// is reset first and looked at straight after the read: a failure (or worse)
// reported during it throws FeatureReadError with `ordinal` (the number of the
// record being read, from 1), whether or not a feature came back. Any thread;
// the error state looked at is the calling thread's.
OGRFeatureUniquePtr readNextFeature(OGRLayer *layer, qint64 ordinal);
inline OGRFeatureUniquePtr readNextFeature(OGRLayerH layer, qint64 ordinal)
{
    return readNextFeature(OGRLayer::FromHandle(layer), ordinal);
}

} // namespace tessary::spatial
