#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

struct SourceLoadResult;

// Writes the end of a load into its job map: "busy" false, "error", the
// counts summed over the loaded sources, the raster, DWG and workbook facts,
// the timing, the import warnings of database and dump tables (each table
// counted once however many sources it gave), "progress" (100 without error,
// else `lastProgress`) and the Chinese "message" the status bar shows. Reads
// the job's "raster" and "excel" flags.
void applySourceLoadEnd(QVariantMap &job, const SourceLoadResult &result, const QString &error, int lastProgress);

} // namespace tessary::spatial
