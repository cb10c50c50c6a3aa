#pragma once

#include "spatial/excel/workbookcell.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace tessary::spatial {

class SourceTaskControl;
class WorkbookSheetBuilder;

// An ".xlsx" workbook read from its own parts, through GDAL's zip reader
// (/vsizip/) and expat: every cell is decided here from what the workbook
// stores for it, as a spreadsheet shows it, and handed on as a
// WorkbookCell:
// - a text is its shared string or inline string, made of the string's
//   runs and never of its phonetic runs (<rPh>), or a formula's text result;
// - a number whose cell format (cellXfs, numFmts, built-in or the
//   workbook's own code) is a date or time format is a date in the
//   workbook's date system (workbookPr date1904); other numbers keep every
//   digit of their double;
// - booleans, error results and ISO dates (t="d") as such.
// A stored value that cannot be read as its type says (a number that is
// none, a shared string that is not there) refuses the workbook: nothing
// is taken for something else. The archive itself is checked before
// (XlsxArchiveCheck). Runs on one worker thread; throws "excel_…" codes.
class XlsxWorkbook
{
public:
    // Reads the workbook's sheet list, date system, cell formats and shared
    // strings. `poll` runs between chunks of inflated bytes (cancel and
    // disk-space checks); it may throw.
    XlsxWorkbook(const QString &path, std::function<void()> poll);
    XlsxWorkbook(const XlsxWorkbook &) = delete;
    XlsxWorkbook &operator=(const XlsxWorkbook &) = delete;

    // The worksheets in the workbook's order.
    const QStringList &sheetNames() const { return m_names; }
    bool date1904() const { return m_date1904; }

    // Streams the rows of sheet `index` into `builder`.
    void readSheet(int index, WorkbookSheetBuilder &builder);

private:
    QByteArray m_root;
    std::function<void()> m_poll;
    QStringList m_names;
    QList<QByteArray> m_entries;
    bool m_date1904 = false;
    // The date parts of each cell format, by its index in cellXfs.
    std::vector<DateFormatParts> m_formats;
    QStringList m_strings;
};

} // namespace tessary::spatial
