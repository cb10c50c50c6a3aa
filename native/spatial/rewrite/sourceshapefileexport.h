#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tessary::spatial {

class SpatialSource;
class SourceEdits;
class SourceGeometry;
class SourceTaskControl;

// Writes one record: geometry in degrees of longitude and latitude, attribute
// map keyed by each field's "exportKey" (else its "name").
using ExportRecordSink = std::function<void(const SourceGeometry &geometry, const QVariantMap &attributes)>;
// Calls the sink once per record, in output order; throws its failure text.
using ExportRecordProducer = std::function<void(const ExportRecordSink &sink)>;

// Writes a source-backed layer as a complete ESRI shapefile group at
// `destination` (a ".shp" path) in the source's own CRS and text encoding: the
// cache rows seen through the pending edits, or the records a producer
// supplies. The group is written into a temporary folder beside the
// destination and moved member by member only when every record was written;
// the lock file "<base>.tessary.lock" keeps two exports of one group apart and
// an existing member of the group is never replaced.
//
// Runs on a worker thread; control must be set (progress goes into it).
// Answers the empty text on success, else the failure text; never throws.
QString exportSource(const SpatialSource &source, const SourceEdits &edits, const QString &destination,
    const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &records);

} // namespace tessary::spatial
