#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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

// The same with tests/data/excel/makexlwt.py (workbooks written by xlwt).
QString makeXlwtWorkbook(const TempFolder &folder, const QString &kind, const QString &name);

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

} // namespace tessary::test::excel
