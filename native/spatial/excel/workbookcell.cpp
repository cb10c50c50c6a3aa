/*
 * Holds cell values in one tagged form and turns date serials, formats and counts of emptied cells
 * into text. A number format, given as code text or as a built-in id, is reduced to flags for
 * date, time and elapsed time. Those flags and the serial go to workbookDateText, whose result is
 * text that fromDate can wrap as a cell. Nothing here keeps state between calls, and values that
 * cannot be shown come back as an empty string instead of an exception.
 */
#include "spatial/excel/workbookcell.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr qint64 kMillisecondsPerDay = 86400000;
// 9999-12-31 in the 1900 date system; later serials are no dates a
// spreadsheet shows.
constexpr double kLastSerial = 2958465.0 + 1462.0;

} // namespace

WorkbookCell WorkbookCell::fromNumber(double value)
{
    WorkbookCell cell;
    cell.kind = Kind::Number;
    cell.number = value;
    return cell;
}

// The integer is kept beside its double because a double holds whole numbers exactly only up to
// 2^53; shownText prints the integer, so long identifiers keep all their digits.
WorkbookCell WorkbookCell::fromWholeNumber(qint64 value)
{
    WorkbookCell cell;
    cell.kind = Kind::Number;
    cell.whole = true;
    cell.integer = value;
    cell.number = double(value);
    return cell;
}

WorkbookCell WorkbookCell::fromText(QString value)
{
    WorkbookCell cell;
    cell.kind = Kind::Text;
    cell.text = std::move(value);
    return cell;
}

WorkbookCell WorkbookCell::fromBoolean(bool value)
{
    WorkbookCell cell;
    cell.kind = Kind::Boolean;
    cell.whole = true;
    cell.integer = value ? 1 : 0;
    cell.number = cell.integer;
    return cell;
}

WorkbookCell WorkbookCell::fromDate(QString value)
{
    WorkbookCell cell;
    cell.kind = Kind::Date;
    cell.text = std::move(value);
    return cell;
}

WorkbookCell WorkbookCell::fromError(QString code)
{
    WorkbookCell cell;
    cell.kind = Kind::Error;
    cell.text = std::move(code);
    return cell;
}

// A fraction is printed with the fewest digits that read back as the same double, so 0.1 gives
// "0.1". Booleans give "1" or "0". An error gives an empty string, like an empty cell, though its
// code stays in the text field.
QString WorkbookCell::shownText() const
{
    switch (kind) {
    case Kind::Number:
        return whole ? QString::number(integer) : QString::number(number, 'g', QLocale::FloatingPointShortest);
    case Kind::Boolean:
        return QString::number(integer);
    case Kind::Text:
    case Kind::Date:
        return text;
    case Kind::Empty:
    case Kind::Error:
        break;
    }
    return {};
}

DateFormatParts numberFormatDateParts(QStringView code)
{
    DateFormatParts parts;
    bool month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i).toLower();
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            // The loop's own step then passes the closing quote. Letters inside quotes are
            // literal, so a quoted "d" is no day; an unclosed quote ends the scan with the flags
            // found so far.
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            // Only a section of one repeated letter, such as [h] or [mm], means elapsed time.
            // Others are skipped whole, so the "d" of [Red] does not count as a day.
            const QString section = code.sliced(i + 1, end - i - 1).toString().toLower();
            const bool elapsed = !section.isEmpty()
                && (section.count(u'h') == section.size() || section.count(u'm') == section.size()
                    || section.count(u's') == section.size());
            if (elapsed) {
                parts.time = true;
                parts.elapsed = true;
            }
            i = end;
        } else if (c == u'g' && code.sliced(i).startsWith(u"general", Qt::CaseInsensitive)) {
            i += 6;
        } else if (c == u'y' || c == u'd') {
            parts.date = true;
        } else if (c == u'h' || c == u's') {
            parts.time = true;
        } else if (c == u'm') {
            // Decided only after the loop, since an hour or second may still follow: "mm/dd" is a
            // date, "mm:ss" a time.
            month = true;
        } else if ((c == u'a' || c == u'p')
            && (code.sliced(i).startsWith(u"am/pm", Qt::CaseInsensitive)
                || code.sliced(i).startsWith(u"a/p", Qt::CaseInsensitive))) {
            parts.time = true;
            i += code.sliced(i).startsWith(u"a/p", Qt::CaseInsensitive) ? 2 : 4;
        }
    }
    // "mm" between hours and seconds is minutes; alone, or beside a day or
    // a year, it is the month.
    if (month && !parts.time)
        parts.date = true;
    return parts;
}

// An id outside these ranges leaves all flags false.
DateFormatParts builtinFormatDateParts(int id)
{
    DateFormatParts parts;
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        parts.date = true;
    else if ((id >= 18 && id <= 21) || id == 32 || id == 33 || id == 45 || id == 47)
        parts.time = true;
    else if (id == 22)
        parts.date = parts.time = true;
    else if (id == 46)
        parts.time = parts.elapsed = true;
    return parts;
}

QString workbookDateText(double serial, bool date1904, const DateFormatParts &parts)
{
    // The 1904 system counts days before its epoch as negative serials, the
    // time of day forward from the day's start (-0.25 is 1903-12-31 18:00);
    // a negative duration, and a negative serial of the 1900 system, are
    // no date a spreadsheet shows.
    const bool before1904 = date1904 && serial < 0 && !(parts.elapsed && !parts.date);
    if (!std::isfinite(serial) || (serial < 0 && !before1904) || serial > kLastSerial)
        return {};
    // The whole serial is rounded, not just its fraction, so a time within half a millisecond of
    // midnight carries into the next day.
    const qint64 milliseconds = std::llround(serial * double(kMillisecondsPerDay));
    qint64 days = milliseconds / kMillisecondsPerDay;
    int ofDay = int(milliseconds % kMillisecondsPerDay);
    // Division truncates toward zero, so -0.25 first gives day 0 and -21600000 ms; borrowing a day
    // makes it day -1 and 64800000 ms, which is 18:00.
    if (ofDay < 0) {
        --days;
        ofDay += int(kMillisecondsPerDay);
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(ofDay);
    const QString clock = time.toString(time.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    // Whole days are folded into the hours: 1.5 gives 1 * 24 + 12, shown as "36:00:00". The
    // clock's own two hour digits are cut off and replaced.
    if (parts.elapsed && !parts.date) {
        const qint64 hours = days * 24 + time.hour();
        return QStringLiteral("%1%2").arg(hours, 2, 10, QLatin1Char('0')).arg(clock.mid(2));
    }
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
        if (date.year() < 1)
            return {};
    } else {
        // The 1900 system counts a 29 February 1900 that was never: the
        // serials before it are a day later than the days since its epoch.
        if (days > 0 && days < 60)
            ++days;
        // Serial 1 becomes 2 days and gives 1900/01/01; serial 61 is unshifted and gives
        // 1900/03/01. Serials 59 and 60 both give 1900/02/28.
        date = QDate(1899, 12, 30).addDays(days);
    }
    const QString day = date.toString(QStringLiteral("yyyy/MM/dd"));
    if (!parts.time)
        return day;
    // A time-only format drops the date only on day 0: 0.75 gives "18:00:00", while 1.75 in the
    // 1900 system gives "1900/01/01 18:00:00".
    if (!parts.date && days == 0)
        return clock;
    return day + u' ' + clock;
}

QString EmptiedCells::warning(const QString &sheet) const
{
    QStringList parts;
    if (formulaErrors > 0)
        parts.append(QStringLiteral("%1 个公式单元格的结果为错误值（首个为 %2）").arg(formulaErrors).arg(firstFormulaError));
    if (errorValues > 0)
        parts.append(QStringLiteral("%1 个单元格为错误值（首个为 %2）").arg(errorValues).arg(firstErrorValue));
    QString text;
    // The texts go into one arg call, which fills all places in a single pass, so a "%1" within a
    // sheet name is not taken for a placeholder.
    if (parts.size() == 2)
        text = QStringLiteral("工作表“%1”有 %2，另有 %3，均已按空值导入").arg(sheet, parts.at(0), parts.at(1));
    else if (parts.size() == 1)
        text = QStringLiteral("工作表“%1”有 %2，已按空值导入").arg(sheet, parts.at(0));
    if (unstoredResults > 0) {
        const QString unstored = QStringLiteral("%1 个公式单元格没有保存计算结果（首个为 %2），已按空值导入；请在电子表格程序中"
                                                "重新计算并保存后再导入")
                                     .arg(unstoredResults)
                                     .arg(firstUnstoredResult);
        text = text.isEmpty() ? QStringLiteral("工作表“%1”有 %2").arg(sheet, unstored)
                              : text + QStringLiteral("；另有 ") + unstored;
    }
    return text;
}

// The column counts from 0, the row is printed as given. Letters have no zero digit, hence the c -
// 1 at each step: column 27 starts as 28, gives "B", then 1 gives "A", so row 5 is "AB5".
QString workbookCellName(qint64 row, int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

} // namespace tessary::spatial
