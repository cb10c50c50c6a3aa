#include "spatial/export/exportformats.h"

namespace tessary::spatial {

// Filled in with the export writers.
QVariantList exportFormatTable()
{
    return {};
}

QVariantMap exportFormat(const QString &)
{
    return {};
}

QVariantMap exportFormatSchema()
{
    return {};
}

QVariantMap attributeQuerySchema()
{
    return {};
}

} // namespace tessary::spatial
