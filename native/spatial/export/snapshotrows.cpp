#include "spatial/export/snapshotrows.h"

#include "spatial/export/attributeexportsnapshot.h"

#include <stdexcept>

namespace tessary::spatial {

// Filled in with the export writers.
void visitSnapshotRows(const AttributeExportSnapshot &, const std::shared_ptr<SourceTaskControl> &, bool, qint64 &,
    const ExportRecordSink &)
{
    throw std::runtime_error("export_unavailable");
}

} // namespace tessary::spatial
