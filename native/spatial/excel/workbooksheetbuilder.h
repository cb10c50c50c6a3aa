#pragma once

#include "spatial/excel/workbookcell.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace tessary::spatial {

// Turns one sheet of a workbook, given row by row as cells of the
// format-neutral model, into what the workbook cache keeps of it: the field
// list (row 1 names the columns) and each data row's cells in its column's
// type. A reader of any format feeds it; the sheet's shape and the column
// types are decided here, once for every format:
// - every row from row 2 to the last row the sheet lists is a data row, the
//   rows the sheet leaves out included (empty); a column exists up to the
//   last cell any row lists, a header cell without text named "Field<N>";
// - a column of booleans alone is Boolean, of whole numbers (and booleans,
//   as 1 and 0) Integer64, of numbers Double, and String as soon as it holds
//   a text or a date, or when it holds nothing; an error cell, and a formula
//   without a stored result, is empty and counts for no type, and the
//   sheet's warning names how many and the first (EmptiedCells).
// Limits throw their "excel_…" codes as soon as a row passes them: more
// than 256 columns, 100,000 data rows or the cells left of the workbook's
// 2,000,000, a text over 32,767 characters. Not thread-safe; one builder a
// sheet.
class WorkbookSheetBuilder
{
public:
    // `cellBudget`: the cells (rows times columns) the workbook may still
    // take.
    WorkbookSheetBuilder(QString sheet, qint64 cellBudget);

    // The cells of the 1-based row `line`, by 0-based column (an Empty cell
    // where the row lists none; the row lists a cell up to the last one
    // given). Rows come in ascending order; a row out of order throws
    // "excel_read_failed:…".
    void addRow(qint64 line, std::vector<WorkbookCell> &&cells);

    // Ends the sheet: decides the field list and the column types.
    void finish();

    // After finish(): the field list ("name", "label", "type", "index",
    // "length"), the data rows, each one's line and cells (a null value for
    // an empty cell), the cells the sheet takes of the workbook's budget,
    // and the warning of its error cells (empty without any).
    const QVariantList &fields() const { return m_fields; }
    qint64 rowCount() const { return qint64(m_rows.size()); }
    qint64 rowLine(qint64 position) const { return position + 2; }
    QVariantList rowCells(qint64 position) const;
    qint64 cellCount() const { return rowCount() * m_width; }
    QString warning() const;

    // The field list of a sheet from its header texts and column types:
    // labels trimmed and cut to 120 characters, a blank one "列<N>", names
    // unique within the sheet (名称, 名称_2 …).
    static QVariantList fieldList(QStringList labels, const QStringList &types);

private:
    void checkSize(qint64 rows, qsizetype width) const;

    QString m_sheet;
    qint64 m_cellBudget = 0;
    qint64 m_lastLine = 0;
    qsizetype m_width = 0;
    std::vector<WorkbookCell> m_header;
    // Data row i is line i + 2; a row the sheet leaves out has no cells.
    std::vector<std::vector<WorkbookCell>> m_rows;
    EmptiedCells m_emptied;
    QVariantList m_fields;
    QList<int> m_types;
};

} // namespace tessary::spatial
