#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The check of an ".xlsx" workbook before GDAL reads it. GDAL's reader holds
// a whole sheet and its shared strings in memory before any row limit can
// act, and trusts what the parts say, so every entry is inflated here once
// through GDAL's own zip reader:
// - the archive must list, hold at most 4096 entries that can all be stat'ed,
//   and inflate to at most 512 MiB, counted in bytes actually inflated, not
//   as the zip's directory declares them;
// - every entry must inflate to the CRC-32 the zip's directory records for
//   it ("excel_read_failed:…" otherwise): GDAL does not compare them;
// - no part may declare a DTD (entity expansion), in any encoding;
// - every shared-string reference of a sheet must name a shared string that
//   exists; the sheets are the parts the workbook's relationships name as
//   worksheets, wherever they lie, and any part under "xl/worksheets/".
// Anything else throws "excel_archive_limit:…"; a cancel throws "canceled".
// Other suffixes pass unchecked. Runs on a worker thread.
//
// The first two points guard GDAL itself and are settled when the object has
// been made. The last one only decides whether what GDAL reads may be kept,
// and its XML parse costs as much as a third of GDAL's own: it runs on a
// thread of its own meanwhile, and finish() gives its verdict.
class XlsxArchiveCheck
{
public:
    // Throws when the archive is refused; then starts the reference scan.
    XlsxArchiveCheck(const QString &path, std::shared_ptr<SourceTaskControl> control);
    // Stops a scan that is still running and waits for its thread.
    ~XlsxArchiveCheck();
    XlsxArchiveCheck(const XlsxArchiveCheck &) = delete;
    XlsxArchiveCheck &operator=(const XlsxArchiveCheck &) = delete;

    // Waits for the reference scan and throws what it refused the workbook
    // for. Call it before anything read from the workbook is kept, and also
    // when the reading failed: the scan's refusal names the real fault.
    void finish();

    struct Scan;

private:
    std::unique_ptr<Scan> m_scan;
};

// The entry a relationship of the workbook part names, resolved as GDAL
// resolves it: from the archive's root for a target that starts with "/",
// else from "xl/". Empty when the target leaves the archive.
QByteArray xlsxRelationshipEntry(const QByteArray &target);

// The whole check at once.
void checkXlsxArchive(const QString &path, const std::shared_ptr<SourceTaskControl> &control = nullptr);

} // namespace tessary::spatial
