#pragma once

#include <QList>
#include <QString>
#include <functional>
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
// A workbook whose date system (DATEMODE) is neither 0 (1900) nor 1 (1904)
// throws "excel_date_system_unknown:…": GDAL's reader would take it for
// 1904, and every date would be read 1,462 days late.
// A damage that leaves every record well formed (a
// changed digit of a number) cannot be seen: the format has no checksums.
// Other suffixes, and files that are not compound files, pass unchecked.
// Runs on a worker thread.
void checkXlsWorkbook(const QString &path);

// The walk of the records of a workbook stream already read (see above).
void checkXlsWorkbookStream(const QByteArray &stream);

// What GDAL's .xls reader cannot read as a spreadsheet shows it, made
// readable in a copy of the workbook that it reads in place of the workbook:
// - A text of the shared-string table over one CONTINUE record boundary
//   (over some 8,200 Chinese or 16,400 Latin characters), which the reader
//   refuses the whole workbook for, is cut down to one character; a sheet
//   that shows one is refused ("excel_cell_text_too_long:" and a sentence
//   that names the sheet and its first such cell and says that the
//   workbook saved as .xlsx imports), and a text no cell shows is no harm.
// - The reader passes over formula cells. Each formula is replaced by a
//   plain cell of the result the workbook stores for it, in the formula's
//   cell format (so a date result stays a date): a number, a text (from the
//   STRING record after the formula), a boolean, in BIFF5 and BIFF8 alike.
//   An error result, and an empty text, leave the cell empty, and its sheet
//   gets a warning naming how many and the first cell. A text result
//   longer than one plain cell record holds refuses its sheet like an
//   over-long shared text; a result whose records cannot be read (a
//   missing or short STRING record, a formula record too short for its
//   result) refuses its sheet with "excel_read_failed:" and a sentence
//   naming the cell.
// - The reader takes an error value that is no formula (a BOOLERR record
//   with its error flag) for a boolean: the cell is left empty, and the
//   sheet's warning names these apart from the formula errors.
// - The reader misreads a BIFF5 workbook's number formats (a time of day
//   comes in as a date or not, by how the writer numbered its formats):
//   each cell format names the built-in format of the date parts its own
//   format code shows, and the FORMAT records are passed over.
// Every record keeps its place in the stream, so that the sheet list's
// offsets stay true. The copy is a compound file of its own that holds the
// walked stream alone, so GDAL never reads another entry of the
// workbook's directory than the one the walk checked. A workbook stream
// whose records cannot be read throws "excel_read_failed:…" (a compound
// file that cannot be followed "excel_open_failed:…"); another suffix, or a
// file that is no compound file, gives an empty answer and no copy.
struct XlsReadableCopy
{
    // Whether `copyPath` holds the copy GDAL is to read.
    bool written = false;
    // The sheets that cannot be read, in workbook order, each with its refusal.
    QList<std::pair<QString, QString>> refused;
    // The sheets with error cells (formula results or plain error values),
    // in workbook order, each with its warning.
    QList<std::pair<QString, QString>> warnings;
    // Each worksheet that is not refused, in workbook order, with the data
    // rows (below the header row) and the columns GDAL's reader gives it:
    // what its dimensions record says, which the reader follows.
    struct SheetSize
    {
        QString name;
        qint64 rows = 0;
        qint64 columns = 0;
    };
    QList<SheetSize> sizes;
};
// `beforeWriting`, when given, sees the answer before the copy is written
// and may throw to stop it (a workbook over the import's limits).
XlsReadableCopy writeXlsReadableCopy(const QString &path, const QString &copyPath,
    const std::function<void(const XlsReadableCopy &)> &beforeWriting = {});

} // namespace tessary::spatial
