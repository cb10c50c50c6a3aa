#pragma once

#include "spatial/cache/sourceloader.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The two steps of an Excel point import, both run on a source job's worker
// thread and both answering every failure in their result instead of
// throwing. Both read only the workbook cache (built on first use) and take a
// fresh fingerprint at the start and at the end, so a workbook that changes
// underneath is never reported as read.

// One page of one sheet with each row's coordinate check: {"ok", "fingerprint",
// "fileName", "sheets", "fields", "mapping" (the effective mapping, with
// guessed columns), "items", "total", "offset", "nextOffset", "valid",
// "invalid", "corrected", "mappingError", "canImport", "warnings" (what the
// user must know of the sheet's values: formula cells whose results are
// errors, shown empty)}; on failure only {"ok": false, "error"}.
QVariantMap previewExcelPage(const QString &path, const QVariantMap &mapping, int offset, int limit,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control);

// Imports the mapped sheet as one point source ("excel-points-v3-…") through
// the point source builder; the sheet's warnings go into the import
// statistics as "warnings". `fingerprint` is the preview's: a workbook saved
// since fails with "excel_file_changed:文件与预览不一致，请重新预览".
SourceLoadResult prepareExcel(const QString &path, const QVariantMap &mapping, const QString &fingerprint,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
