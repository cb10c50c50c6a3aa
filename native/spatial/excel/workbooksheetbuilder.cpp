/*
 * Buffers one sheet's rows as they arrive, then settles each column's type from the whole column
 * and hands the rows back converted to those types. addRow() checks order and limits and keeps the
 * cells unconverted, since one late text can still turn a number column into String. finish()
 * scans the kept rows column by column and fills the types and field list. rowCells() converts one
 * row at a time from the kept cells, so it depends on finish() having run after the last addRow().
 */
#include "spatial/excel/workbooksheetbuilder.h"

#include "spatial/cache/sourceogr.h"

#include <QVariantMap>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// The refusal texts in checkSize() spell out the column and row limits as words, so a changed
// value here needs its message changed too.
constexpr int kColumnLimit = 256;
constexpr qint64 kSheetRowLimit = 100000;
constexpr int kCellTextLimit = 32767;
constexpr int kLabelLimit = 120;

// typeName() and storedCell() both treat an unlisted value as String, so a new column type needs a
// case in each.
enum ColumnType { StringColumn, DoubleColumn, IntegerColumn, BooleanColumn };

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

QString typeName(int type)
{
    switch (type) {
    case DoubleColumn:
        return QStringLiteral("Double");
    case IntegerColumn:
        return QStringLiteral("Integer64");
    case BooleanColumn:
        return QStringLiteral("Boolean");
    default:
        return QStringLiteral("String");
    }
}

// The column's type picks which member of the cell is read, not the cell's own kind: a whole
// number or boolean in a Double column is taken from `number`, so whoever fills the cell must set
// that too.
QVariant storedCell(const WorkbookCell &cell, int type)
{
    using Kind = WorkbookCell::Kind;
    switch (cell.kind) {
    case Kind::Empty:
    case Kind::Error:
        return {};
    case Kind::Text:
        // An empty text shows nothing, as an empty cell does.
        if (cell.text.isEmpty())
            return {};
        break;
    default:
        break;
    }
    switch (type) {
    case DoubleColumn:
        return cell.number;
    case IntegerColumn:
        return cell.integer;
    case BooleanColumn:
        return cell.integer != 0;
    default:
        return cell.shownText();
    }
}

} // namespace

WorkbookSheetBuilder::WorkbookSheetBuilder(QString sheet, qint64 cellBudget)
    : m_sheet(std::move(sheet))
    , m_cellBudget(cellBudget)
{
}

void WorkbookSheetBuilder::checkSize(qint64 rows, qsizetype width) const
{
    if (width > kColumnLimit)
        fail("excel_column_limit:每张工作表最多 256 列");
    // The row test comes first and keeps the product small. Width is that of the widest row so
    // far, so one wide row raises the cost of every row: with a budget of 1,000, 100 data rows of
    // 10 columns fit, but an 11th column makes 1,100 and is refused.
    if (rows > kSheetRowLimit || rows * qint64(width) > m_cellBudget)
        fail("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
}

void WorkbookSheetBuilder::addRow(qint64 line, std::vector<WorkbookCell> &&cells)
{
    // As m_lastLine starts at 0, this refuses a repeated row and a line below 1 as well.
    if (line <= m_lastLine)
        throw std::runtime_error(QStringLiteral("excel_read_failed:工作表“%1”的第 %2 行不在顺序中，工作表读取失败")
                                     .arg(m_sheet)
                                     .arg(line)
                                     .toStdString());
    m_lastLine = line;
    const qsizetype width = std::max(m_width, qsizetype(cells.size()));
    checkSize(line - 1, width);
    m_width = width;
    // The header widens the sheet but is no data row, so its error cells are not counted in the
    // warning.
    if (line == 1) {
        m_header = std::move(cells);
        return;
    }
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const WorkbookCell &cell = cells[column];
        if (cell.kind == WorkbookCell::Kind::Text && cell.text.size() > kCellTextLimit)
            fail("excel_cell_limit:单元格内容过长");
        if (cell.kind == WorkbookCell::Kind::Error) {
            qint64 &count = cell.formula ? m_emptied.formulaErrors : m_emptied.errorValues;
            if (count++ == 0)
                (cell.formula ? m_emptied.firstFormulaError : m_emptied.firstErrorValue)
                    = workbookCellName(line, int(column));
        } else if (cell.kind == WorkbookCell::Kind::Empty && cell.formula && m_emptied.unstoredResults++ == 0) {
            m_emptied.firstUnstoredResult = workbookCellName(line, int(column));
        }
    }
    // The rows the sheet leaves out are empty rows of it.
    m_rows.resize(std::size_t(line - 2));
    m_rows.push_back(std::move(cells));
}

void WorkbookSheetBuilder::finish()
{
    using Kind = WorkbookCell::Kind;
    QStringList labels;
    QStringList types;
    m_types.clear();
    for (qsizetype column = 0; column < m_width; ++column) {
        const std::size_t at = std::size_t(column);
        const QString header = at < m_header.size() ? m_header[at].shownText() : QString();
        // A header of spaces is not empty here; fieldList() trims it and labels it "列N" instead of
        // "FieldN".
        labels.append(header.isEmpty() ? QStringLiteral("Field%1").arg(column + 1) : header);
        bool text = false;
        bool fraction = false;
        bool whole = false;
        bool boolean = false;
        for (const std::vector<WorkbookCell> &row : m_rows) {
            if (at >= row.size())
                continue;
            const WorkbookCell &cell = row[at];
            switch (cell.kind) {
            case Kind::Text:
            case Kind::Date:
                text = true;
                break;
            case Kind::Number:
                (cell.whole ? whole : fraction) = true;
                break;
            case Kind::Boolean:
                boolean = true;
                break;
            case Kind::Empty:
            case Kind::Error:
                break;
            }
            if (text)
                break;
        }
        // The widest kind seen wins: 1 and 2.5 give Double, true and 3 give Integer64, and a
        // column of errors alone gives String.
        const int type = text ? StringColumn
            : fraction        ? DoubleColumn
            : whole           ? IntegerColumn
            : boolean         ? BooleanColumn
                              : StringColumn;
        m_types.append(type);
        types.append(typeName(type));
    }
    m_fields = fieldList(labels, types);
}

// `position` is not checked and must be below rowCount(). Short rows are padded with nulls to the
// sheet's width, so entries line up with fields().
QVariantList WorkbookSheetBuilder::rowCells(qint64 position) const
{
    const std::vector<WorkbookCell> &row = m_rows[std::size_t(position)];
    QVariantList cells;
    cells.reserve(m_width);
    for (qsizetype column = 0; column < m_width; ++column)
        cells.append(
            std::size_t(column) < row.size() ? storedCell(row[std::size_t(column)], m_types.at(column)) : QVariant());
    return cells;
}

QString WorkbookSheetBuilder::warning() const
{
    return m_emptied.warning(m_sheet);
}

QVariantList WorkbookSheetBuilder::fieldList(QStringList labels, const QStringList &types)
{
    for (QString &label : labels) {
        label = label.trimmed();
        label.truncate(kLabelLimit);
    }
    // Two headers alike (also only in case) would share one field: the later
    // ones are numbered as the field list takes them. A blank header is
    // named only after every header of the sheet has its name, so that the
    // made-up "列N" never takes the name of a column the sheet has.
    const QStringList names = cleanedFieldNames(labels, QStringLiteral("列%1"));
    QVariantList fields;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString label = labels.at(i).isEmpty() ? QStringLiteral("列%1").arg(i + 1) : labels.at(i);
        fields.append(QVariantMap { { QStringLiteral("name"), names.at(i) }, { QStringLiteral("label"), label },
            { QStringLiteral("type"), types.at(i) }, { QStringLiteral("index"), int(i) },
            { QStringLiteral("length"), 65535 } });
    }
    return fields;
}

} // namespace tessary::spatial
