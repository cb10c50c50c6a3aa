#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

struct sqlite3;

namespace tessary::spatial {
struct SpatialSource;
}

namespace tessary::test {
class TempFolder;
}

// Fixtures of the Excel import tests: workbooks made at test time by the
// Python scripts beside the test data, and GDAL's ogrinfo as the outside
// oracle of what a sheet holds.
namespace tessary::test::excel {

// Runs tests/data/excel/makeworkbook.py KIND OUTPUT ARGUMENT with OUTPUT =
// `name` in `folder`; the output path, or empty when the script failed.
QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, const QString &argument);
QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, int count = 0);

// The same with tests/data/excel/xlsxcellbooks.py (.xlsx workbooks whose
// cells are compared with openpyxl).
QString makeXlsxCellWorkbook(
    const TempFolder &folder, const QString &kind, const QString &name, const QString &cell = QString());

// The same with tests/data/excel/makexlwt.py (workbooks written by xlwt).
QString makeXlwtWorkbook(const TempFolder &folder, const QString &kind, const QString &name);

// The same with another script of tests/data/excel: SCRIPT ARGUMENTS...
// OUTPUT ARGUMENT for `arguments` = {ARGUMENTS..., ARGUMENT}, OUTPUT being
// `name` in `folder`.
QString makeScriptWorkbook(const TempFolder &folder, const QString &script, const QStringList &arguments,
    const QString &name, const QString &argument = QString());

// The text of what `check` throws, or empty when it throws nothing.
QString checkError(const std::function<void()> &check);

// ogrinfo's features of one sheet: per feature its id and the printed
// values, by field; ogrinfo leaves out the fields a feature has not set.
struct OgrRow
{
    qint64 fid = 0;
    QStringList names;
    QStringList types;
    QStringList values;
};

// The sheet read as the workbook cache reads it (headers forced, field
// types detected).
QList<OgrRow> ogrinfoRows(const QString &path, const QString &sheet);

// The type the cache gives a column that ogrinfo prints with `ogrType`.
QString cacheType(const QString &ogrType);

// Whether the cached sheet `name` holds what ogrinfo reads from the sheet of
// that name in `oracle`, row for row and cell for cell (`expectedRows` of
// them unless -1). Fails the current test where it differs.
void compareSheetWithOgrinfo(sqlite3 *db, const QString &name, const QString &oracle, int expectedRows);
bool sheetMatchesOgrinfo(sqlite3 *db, const QString &name, const QString &oracle, int expectedRows);

// What xlrd (python3-xlrd) reads from one sheet of an .xls workbook: per
// row its cells, each a kind ("empty", "text", "number", "date",
// "boolean", "error") and a value (a date as "YYYY-MM-DD[ HH:MM:SS]").
struct XlrdCell
{
    QString kind;
    QVariant value;
};
struct XlrdSheet
{
    int datemode = -1;
    QList<QList<XlrdCell>> rows;
};
XlrdSheet xlrdSheet(const QString &path, const QString &sheet);

// The same form from another reader's script in tests/data/excel
// (openpyxlcells.py: openpyxl's cells of an .xlsx workbook).
XlrdSheet oracleSheet(const QString &script, const QString &path, const QString &sheet);

// Why a cell the workbook cache holds (or its preview text) differs from
// what xlrd reads for it; empty when it shows the same value.
QString xlrdMismatch(const QVariant &cached, const XlrdCell &expected);

// The same against another `reader`, numbers within `tolerance` (relative;
// 0: the very double).
QString oracleMismatch(const QVariant &cached, const XlrdCell &expected, const QString &reader, double tolerance);

// The same where every digit counts: a number cell must hold the very
// double, and a text show it with no more digits than a double holds (not
// 113.300000000000000003); a Boolean column's cell shows true or false.
QString exactMismatch(const QVariant &cached, const XlrdCell &expected, const QString &reader);

// Every page of the sheet's preview: the cell texts by row number. A page
// that fails puts its error into `error` when one is given, and fails the
// current test otherwise.
QHash<int, QVariantList> previewRows(const QString &path, const QString &sheet, const QString &cacheRoot,
    QVariantMap *firstPage = nullptr, QString *error = nullptr);

// The attributes of the imported points, in the order of the sheet's
// `fields`, by row number.
QHash<int, QVariantList> importedRows(const tessary::spatial::SpatialSource &source, const QVariantList &fields);

// The differences between what the oracle reads from each data row of the
// sheet and `rows` (the cells by row number), each cell judged by
// `mismatch`; a row that is not there must be empty in the sheet. The
// preview shows the first 512 characters of a text (`cut`).
QStringList sheetDifferences(const XlrdSheet &expected, const QHash<int, QVariantList> &rows, const QString &what,
    int cut = -1, const std::function<QString(const QVariant &, const XlrdCell &)> &mismatch = xlrdMismatch);

// The differences between the points of an import and what the oracle
// reads from the rows that gave them (sheetDifferences).
QStringList importedDifferences(const tessary::spatial::SpatialSource &source, const QVariantList &fields,
    const XlrdSheet &expected,
    const std::function<QString(const QVariant &, const XlrdCell &)> &mismatch = xlrdMismatch);

} // namespace tessary::test::excel
