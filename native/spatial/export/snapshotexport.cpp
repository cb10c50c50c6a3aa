#include "spatial/export/snapshotexport.h"

#include "spatial/export/attributeexportsnapshot.h"

namespace tessary::spatial {

// Filled in with the export writers.
QVariantMap exportAttributeSnapshot(const AttributeExportSnapshot &snapshot, const QString &,
    const QString &, const std::shared_ptr<SourceTaskControl> &)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("export_unavailable") },
        { QStringLiteral("revision"), snapshot.revision } };
}

QString shapefileFieldName(const QString &name, int)
{
    return name;
}

} // namespace tessary::spatial
