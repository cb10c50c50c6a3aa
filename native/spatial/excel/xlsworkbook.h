#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace tessary::spatial {

// The check of an ".xls" workbook (BIFF5/BIFF8 in an OLE compound file)
// before GDAL opens it. GDAL's reader (freexl) trusts the records it reads,
// and some damaged ones crash it. It takes each sheet's size
// from its dimensions record and fills the cells it finds: a damaged stretch
// of the file (a sector overwritten, say) only leaves cells empty, zero or
// wrong, and the sheet still reads without an error. The workbook stream is
// read here through the file's own sector chains and walked record by
// record: every record must fit in the stream and have a length the format
// allows, substreams must open and close in pairs with nothing between them
// but zero padding after the last, the sheets the workbook lists must start,
// in the list's order, where the substreams after the globals do, each of
// its own kind, and a worksheet may hold only the record types the format
// places there, each of a length and layout its type allows (counted lists
// that add up, the cells of a multi-cell record from its first column to
// its last, one index offset per row of a block) and where the type may
// stand (the sheet's settings before its cells, the window after them, a
// formula's text after a formula, the parts of a pivot table, scenario
// list, consolidation, conditional format or validation list after the
// record that opens it). A record whose type bytes were damaged is passed
// over by GDAL's reader, and its cells lost without a word. Anything else
// throws "excel_read_failed:…"; a compound file whose sector chains cannot
// be followed throws "excel_open_failed:…", as GDAL's refusal of it does.
// A damage that leaves every record well formed (a
// changed digit of a number) cannot be seen: the format has no checksums.
// Other suffixes, and files that are not compound files, pass unchecked.
// Runs on a worker thread.
void checkXlsWorkbook(const QString &path);

// The walk of the records of a workbook stream already read (see above).
void checkXlsWorkbookStream(const QByteArray &stream);

// GDAL's reader refuses an ".xls" workbook whose shared-string table holds
// a text over one CONTINUE record boundary (over some 8,200 Chinese or
// 16,400 Latin characters). For such a workbook in which worksheets show
// such a text, this writes to `copyPath` a copy that GDAL's reader opens,
// in which each such text is cut down to one character and nothing else
// changes, and answers the sheets that show one, in workbook order, each
// with its refusal: "excel_cell_text_too_long:" and a sentence that names
// the sheet and its first such cell and says that the workbook saved as
// .xlsx imports. Any other file, one that cannot be read and one in which
// no sheet shows such a text give an empty list, and nothing is written.
QList<std::pair<QString, QString>> writeXlsWithinReaderLimit(const QString &path, const QString &copyPath);

} // namespace tessary::spatial
