#pragma once

#include "spatial/excel/xlsxarchive.h"
#include "sqlite/sqlitehelpers.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

struct sqlite3;

namespace tessary::spatial {

class SourceTaskControl;

// The workbook cache: every sheet of an Excel workbook (".xls" through GDAL,
// ".xlsx" from its own parts by XlsxWorkbook) read once and copied into one
// SQLite file "excel-<fingerprint>.sqlite"
// in the cache root, which previews and imports then read instead of the
// workbook. A cache file is either absent or complete: it is built in a
// private work folder and published by one rename after its fingerprint has
// been checked again. Runs on a source job's worker thread; every failure is
// thrown as a runtime error whose text is the code ("code:中文说明").

// SHA-256 (lower-case hex) of "Tessary workbook v5|" + canonical path + "|" +
// size + "|" + modification time in ms. (Version 1 caches could hold the
// first rows of a damaged sheet as if they were all, version 2 caches keep
// no refusals of single sheets, version 3 caches lost the results of .xls
// formulas, version 4 caches lost them where a record of the workbook was
// beyond the copy GDAL reads, held no Excel 95 workbook, and hold .xlsx cells
// as GDAL read them: error results as texts, dates of the 1904 system and
// texts with their phonetic guides wrong; they are not reused.) Refuses a
// relative path, a missing or irregular file and any suffix but xls/xlsx
// with "excel_file_required:…".
QString workbookFingerprint(const QString &path);

// The path of the workbook's cache file in `cacheRoot`, built first when it
// does not exist. `fingerprint` is workbookFingerprint(path) as the caller
// took it; a workbook that changes while it is read publishes nothing.
QString buildWorkbookCache(const QString &path, const QString &fingerprint, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control);

// Runs `read` on the workbook's cache file, opened read-only, after
// buildWorkbookCache. A published file that cannot be read (cut short by a
// power cut, overwritten, a page lost), found when it is opened or while
// `read` runs, is removed and built again from the workbook once, and `read`
// runs again on the new file; when that one cannot be read either,
// "excel_cache_unreadable:…". Whatever else `read` throws passes unchanged.
void readWorkbookCache(const QString &path, const QString &fingerprint, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, const std::function<void(const SqliteDatabase &db)> &read);

// Whether `file` is a whole cache file that SQLite reads: as long as its
// header says, passing SQLite's quick integrity check, with the sheets and
// rows tables the readers query. Reads the whole file.
bool workbookCacheReadable(const QString &file);

// The build itself, as the workbook reader runs it in its own process:
// reads every sheet of the workbook into "workbook.sqlite" in
// the existing folder `workFolder` and answers that file's path, committed
// and closed. Throws what buildWorkbookCache throws of a workbook.
QString writeWorkbookCacheFile(const QString &path, const QString &workFolder);

// The sheet record {"id", "sheet", "fields", "total", "error", "warning"} of
// the mapping's "sheet"; "excel_sheet_missing:…" when the cache has no such
// sheet. "error" is why a sheet the workbook lists cannot be read (it has
// no fields and no rows), empty for a sheet that was read; "warning" what
// the user must know of a sheet that was read (formula cells whose results
// are errors, left empty), empty when nothing.
QVariantMap lookupWorkbookSheet(sqlite3 *db, const QVariantMap &mapping);

} // namespace tessary::spatial
