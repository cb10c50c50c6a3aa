#pragma once

#include <QString>
#include <QStringView>

namespace tessary::spatial {

// One cell of a workbook as the spreadsheet stores it and shows it, whatever
// the file format: a workbook reader decides each cell's kind from the
// workbook's own records (its value, its type, its number format and the
// workbook's date system) and hands it on in this form, so that no reader
// of a format gives a cell another meaning than the spreadsheet does.
struct WorkbookCell
{
    enum class Kind : quint8 {
        Empty,
        Number,
        Text,
        Boolean,
        // A number the cell's format shows as a date, a time or both; its
        // text is what the workbook cache keeps of it ("2016/05/23").
        Date,
        // A formula whose result is an error value (#DIV/0!, #N/A …); its
        // text is the error's code. The spreadsheet shows no value.
        Error,
    };

    Kind kind = Kind::Empty;
    // Whether the cell holds a formula: an error of a formula is its
    // result, and an empty formula cell one whose result the workbook did
    // not store (a writer that never computes, such as a script).
    bool formula = false;
    // A number the workbook stores as a whole number ("3", not "3.0"), kept
    // in `integer` as well.
    bool whole = false;
    double number = 0;
    qint64 integer = 0;
    QString text;

    static WorkbookCell fromNumber(double value);
    static WorkbookCell fromWholeNumber(qint64 value);
    static WorkbookCell fromText(QString value);
    static WorkbookCell fromBoolean(bool value);
    static WorkbookCell fromDate(QString value);
    static WorkbookCell fromError(QString code);

    // What a text column shows of the cell: the text, a number in the
    // fewest digits that give back the same double, a boolean as 1 or 0,
    // the date's text; empty for an empty cell and an error.
    QString shownText() const;
};

// What of a date a number format shows.
struct DateFormatParts
{
    bool date = false;
    bool time = false;
    // Hours past 24 shown as such ("[h]:mm"): a duration, not a time of day.
    bool elapsed = false;

    bool any() const { return date || time; }
};

// The date parts of a number format code, as a spreadsheet reads it in any
// writer's spelling: its tokens (y, m, d, h, s, AM/PM, in either case)
// outside quoted texts, escaped characters, fill and padding characters and
// [..] sections (except the elapsed-time sections [h], [mm], [ss]). An "m"
// is a month unless hours or seconds stand in the code.
DateFormatParts numberFormatDateParts(QStringView code);

// The date parts of the built-in number format `id` (the formats a
// workbook names without spelling them out).
DateFormatParts builtinFormatDateParts(int id);

// The text of the date serial `serial` in the workbook's date system
// (`date1904`: days since 1904-01-01, those before it negative, the time of
// day counted forward from the day's start; otherwise since 1899-12-31,
// with the day 1900-02-29 that the 1900 system counts and no day before
// it) as the format shows it:
// "yyyy/MM/dd", "HH:mm:ss" (".zzz" when it has milliseconds) or both; a
// time of day past the first day is given with its date, a duration as
// hours past 24. Empty when the serial is no day between the years 1 and
// 9999.
QString workbookDateText(double serial, bool date1904, const DateFormatParts &parts);

// The A1-style name of a cell, from its 1-based row and 0-based column.
QString workbookCellName(qint64 row, int column);

// What a sheet's import says of its cells that came in empty although the
// workbook holds something there (empty when there are none): the errors of
// formulas and the error values typed in, each counted with its first cell,
// and the formulas whose result the workbook does not hold. One text, as
// the workbook cache keeps one warning a sheet.
struct EmptiedCells
{
    qint64 formulaErrors = 0;
    QString firstFormulaError;
    qint64 errorValues = 0;
    QString firstErrorValue;
    qint64 unstoredResults = 0;
    QString firstUnstoredResult;

    QString warning(const QString &sheet) const;
};

} // namespace tessary::spatial
