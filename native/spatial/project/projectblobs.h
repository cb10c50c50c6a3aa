#pragma once

#include "spatial/core/geometryblob.h"

#include "spatial/core/sourcegeometry.h"

#include <QByteArray>
#include <QRectF>
#include <QVariant>
#include <QVariantMap>

namespace tessary::spatial {

struct SpatialNode;

// The blob encodings of the project file, all in the data-stream version 22
// format. Failures throw std::runtime_error whose text is the error code.
//
// Readers take hostile bytes: sizes are checked before anything is read, and
// no count inside a blob makes them reserve more than the bytes present.

// One variant. Throws "project_encode_failed" when the stream fails or the
// value holds a type that opening would refuse, "project_record_limit" above
// 64 MiB.
QByteArray encodeProjectRecord(const QVariant &value);
// "project_record_limit" above 64 MiB (checked first), "invalid_project_record"
// unless the bytes hold exactly one readable value.
QVariant decodeProjectRecord(const QByteArray &bytes);

// The size in bytes of encodeProjectRecord(value), worked out without
// writing the plain types (text, numbers, booleans, null, maps and lists of
// them); anything else is written to learn its size. Never throws.
qint64 projectRecordSize(const QVariant &value);

// The bytes a feature's row holds in the file's resident columns (geometry,
// attributes, style) and its business records. Throws the codes of the
// encoders for a value they would refuse for its size: "project_record_limit"
// for a record over 64 MiB, "invalid_project_geometry" for a geometry blob
// over 20 MiB.
qint64 storedFeatureBytes(const SpatialNode &feature);

// The geometry column of a feature row: the plain geometry blob, or "TSCG1"
// and a record {"geometry", "construction"} for a constructed line. Refuses
// what the reader would refuse: "invalid_project_construction" for a
// construction on a feature that is not a line, "invalid_project_geometry"
// for a blob above 20 MiB.
QByteArray encodeObjectGeometry(const SpatialNode &feature);
// The style column: "TSFS1" and a record {"symbol", "labels"} when the feature
// has label settings, else the record of its style map.
QByteArray encodeObjectStyle(const SpatialNode &feature);

// What a feature's geometry column holds once read and checked.
struct ObjectGeometry
{
    SourceGeometry geometry;
    // The normalised construction of a constructed line; empty otherwise.
    QVariantMap construction;
    // Set when the line was rebuilt from its construction: the bounds of the
    // rebuilt points, which replace the stored ones.
    bool rebuilt = false;
    QRectF bounds;
};

// Reads a geometry column for a feature of `geometryType`:
// "invalid_project_construction", "inconsistent_project_construction",
// "invalid_project_geometry", and the record codes.
ObjectGeometry readObjectGeometry(const QByteArray &bytes, int geometryType);
// Reads a style column into the feature's style and labels.
void readObjectStyle(const QByteArray &bytes, QVariantMap &style, QVariantMap &labels);

} // namespace tessary::spatial
