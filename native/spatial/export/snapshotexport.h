#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

struct AttributeExportSnapshot;
class SourceTaskControl;

// The worker of the attribute and feature export jobs: writes the rows of the
// snapshot to `destination` (a local path whose suffix matches the format) as
// CSV, as a Shapefile group, or through the GDAL vector writers. Never
// throws; answers {"ok": true, "count", "revision", "fieldNames", ...} or
// {"ok": false, "error", "revision"}. Runs on the source pool.
QVariantMap exportAttributeSnapshot(const AttributeExportSnapshot &snapshot, const QString &destination,
    const QString &format, const std::shared_ptr<SourceTaskControl> &control);

// A column name that a Shapefile attribute table holds in `limit` bytes of
// UTF-8: characters other than letters, digits and "_" become "_", the tail
// is cut to fit, and an empty result is "field".
QString shapefileFieldName(const QString &name, int limit);

} // namespace tessary::spatial
