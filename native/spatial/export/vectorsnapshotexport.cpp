#include "spatial/export/vectorsnapshotexport.h"

namespace tessary::spatial {

// Filled in with the GDAL vector writers.
QVariantMap exportVectorSnapshotRows(const AttributeExportSnapshot &, const QString &, const QString &,
    const std::shared_ptr<SourceTaskControl> &, const ExportRecordProducer &)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("export_unavailable") } };
}

} // namespace tessary::spatial
