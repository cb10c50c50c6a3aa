#pragma once

#include <QString>
#include <QVariantList>

namespace tessary::spatial {

// The columns of a vector export as they are written: each a copy of the
// snapshot's descriptor with "name" replaced by the name written to the file.
struct ExportColumns
{
    QVariantList columns;
    // One {"key", "name", "exportName"} per column, in column order.
    QVariantList fieldNames;
};

// Names the snapshot's columns so that none collides with a reserved name or
// an earlier column: a collision gets "_1", "_2", ... For a PostgreSQL table
// (`postgres` true) names are compared exactly, as quoted identifiers are,
// and cut to 63 bytes, and the PostgreSQL system columns and "geom" are
// reserved too; other formats compare case-folded names. Throws
// "export_invalid_identifier" for a PostgreSQL name holding NUL.
ExportColumns nameExportColumns(const QVariantList &fields, bool postgres);

// `name` cut by whole characters (a surrogate pair is one) until its UTF-8
// form fits in `limit` bytes. Throws "export_invalid_identifier" when it
// holds NUL, which no PostgreSQL identifier can.
QString postgresIdentifier(const QString &name, int limit);

} // namespace tessary::spatial
