#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The check of an ".xlsx" workbook before GDAL opens it. GDAL's reader holds
// a whole sheet and its shared strings in memory before any row limit can
// act, and trusts what the parts say, so every entry is inflated here once
// through GDAL's own zip reader:
// - the archive must list, hold at most 4096 entries that can all be stat'ed,
//   and inflate to at most 512 MiB, counted in bytes actually inflated, not
//   as the zip's directory declares them;
// - no part may declare a DTD (entity expansion);
// - every shared-string reference of a sheet must name a shared string that
//   exists.
// Anything else throws "excel_archive_limit:…"; a cancel throws "canceled".
// Other suffixes pass unchecked. Runs on a worker thread.
void checkXlsxArchive(const QString &path, const std::shared_ptr<SourceTaskControl> &control = nullptr);

} // namespace tessary::spatial
