#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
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
// an existing member of the group is never replaced. The folder is a claimed
// work name (".tessary-export-XXXXXX"): what a killed export left there, its
// folder and its group's lock, is removed by the next export into the same
// folder.
//
// Runs on a worker thread; control must be set (progress goes into it).
// Answers the empty text on success, else the failure text; never throws.
QString exportSource(const SpatialSource &source, const SourceEdits &edits, const QString &destination,
    const std::shared_ptr<SourceTaskControl> &control, const ExportRecordProducer &records);

// Gives each field of `fields` listed in `columns` (text fields whose width
// the source does not know) the width of its longest value among the records
// that `records` delivers, each read by its "exportKey" (else its "name"):
// the UTF-8 length of the value's text, at least 1 and at most 254 bytes.
// A DBF column that starts narrower than its values is widened by the driver
// for every longer one, rewriting every record written before it; sized in
// one pass beforehand, the table is written once. Throws what the records
// throw.
void sizeTextFieldsFromRecords(
    QVariantList &fields, const QList<qsizetype> &columns, const ExportRecordProducer &records);

// The Shapefile driver ends a table with the DBF end-of-file mark (0x1A),
// which it writes after every record and then seeks back over for the next
// one: a flush, a seek and a read for each row, the greater part of a large
// write. A layer created with "DBF_EOF_CHAR=NO" goes without it; this adds
// the mark once to the finished table at `path`, so that the file is the one
// the driver writes by default, byte for byte. A table that ends with the
// mark already is left alone. False when the table cannot be read or
// written, or is not as long as its header says.
bool addDbfEndMark(const QString &path);

} // namespace tessary::spatial
