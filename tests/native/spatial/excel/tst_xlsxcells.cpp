/*
 * Checks how .xlsx workbooks are previewed and imported, by building, converting or copying a
 * workbook for each case and comparing the result with openpyxl's reading or with fixed texts.
 * Each function ending in _data fills a table, and the slot of the same name runs once per row;
 * the slots that open a workbook do so in a temporary folder with a cache of their own. Preview
 * comes before import, because the import takes its mapping and fingerprint from the preview's
 * page. The format code test needs no workbook and calls the date functions directly.
 */
#include "../cache/sourcefixtures.h"
#include "excelfixtures.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookcell.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::excel;
using tessary::test::TempFolder;

namespace {

// Ends in a slash because file names are appended to it directly, both for plain copies and for
// ogr2ogr's input.
const QString kReadxl = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/");

// Why a cell the workbook cache holds (or its preview text) differs from
// what openpyxl reads for it: numbers must be the very double the workbook
// stores. Booleans are 1 and 0 in a text or number column, as the .xls
// path and GDAL give them.
QString cellMismatch(const QVariant &cached, const XlrdCell &expected)
{
    // Handed as a callback to the comparison of the preview and to that of the import, so one rule
    // judges a cell on both paths.
    return oracleMismatch(cached, expected, QStringLiteral("openpyxl"), 0);
}

// The sheet name is fixed in the text, so this serves only rows that read the sheet “点”. The
// Gnumeric row expects errorWarning(8, D2): seven errors down column D and one in column E make 8,
// and D2 comes first.
QString errorWarning(int count, const QString &cell)
{
    return QStringLiteral("工作表“点”有 %1 个公式单元格的结果为错误值（首个为 %2），已按空值导入").arg(count).arg(cell);
}

} // namespace

// Every cell of an .xlsx workbook comes in as the workbook stores it and a
// spreadsheet shows it, whichever program wrote it: numbers at full
// precision, texts without their phonetic guides, booleans, dates and times
// by their cell's format in the workbook's date system, error results empty
// and named. Each sheet is previewed page by page, and imported where two
// columns give coordinates, and compared cell by cell with openpyxl
// (load_workbook with data_only: the results the workbook stores).
class TestXlsxCells : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and runs none of them if it fails, so a missing
    // package shows up as one named failure instead of many puzzling ones.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/openpyxl/__init__.py")),
            "python3-openpyxl is not installed");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/ssconvert")), "gnumeric (ssconvert) is not installed");
        QVERIFY2(QFile::exists(kReadxl + QStringLiteral("type-me.xlsx")), "r-cran-readxl is not installed");
    }

    void cellsMatchOpenpyxl_data()
    {
        // The prefix of this value chooses where the workbook comes from: "readxl:" copies an
        // installed file, "ogr2ogr:" converts one, and a bare word names a kind that
        // makeXlsxCellWorkbook builds. The values of each row below must follow the order of these
        // columns.
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        // Both coordinate columns count from 0, and -1 means the sheet is only previewed.
        QTest::addColumn<int>("xColumn");
        QTest::addColumn<int>("yColumn");
        // The complete list, in order, that the preview must show and, where the row imports, the
        // import too. An empty list therefore asserts that there is no warning at all.
        QTest::addColumn<QStringList>("warnings");
        // The column types where the row pins them.
        QTest::addColumn<QStringList>("types");
        // One letter per column keeps the type lists readable beside the sheet. In the Gnumeric
        // row the letter at index 3 is i for column D, and the one at index 4 is d for column E.
        const QString s = QStringLiteral("String");
        const QString d = QStringLiteral("Double");
        const QString i = QStringLiteral("Integer64");
        const QString b = QStringLiteral("Boolean");
        // #DIV/0!, #N/A, #NUM!, #VALUE!, #REF!, #NAME? and #NULL! down
        // column D (a whole number below them: the column is Integer64), one
        // #DIV/0! among the numbers of column E (Double, every digit kept),
        // dates under Gnumeric's own yyyy-mm-dd (a format id below 164).
        QTest::newRow("Gnumeric: errors, numbers with one error, dates")
            << QStringLiteral("gnumeric") << QStringLiteral("点") << 1 << 2 << QStringList { errorWarning(8, u"D2"_qs) }
            << QStringList { s, d, d, i, d, s, s, s, b };
        // Here both coordinate columns hold whole numbers and are typed Integer64, and the import
        // must still make points of them.
        QTest::newRow("openpyxl, 1904 date system") << QStringLiteral("epoch1904") << QStringLiteral("点") << 1 << 2
                                                    << QStringList() << QStringList { s, i, i, s, s, s };
        // readxl's own workbook is in the 1904 system.
        for (const char *sheet : { "logical_coercion", "numeric_coercion", "date_coercion", "text_coercion" })
            QTest::addRow("readxl type-me.xlsx %s (1904)", sheet)
                << QStringLiteral("readxl:type-me.xlsx") << QString::fromLatin1(sheet) << -1 << -1 << QStringList()
                << QStringList();
        QTest::newRow("built-in and custom number formats") << QStringLiteral("formats") << QStringLiteral("点") << 1
                                                            << 2 << QStringList() << QStringList { s, d, d, s, s };
        // The expected warning speaks of a cell with an error value, not of a formula cell whose
        // result is one, so errorWarning does not fit and the text is written out.
        QTest::newRow("phonetic runs, rich and inline strings, booleans, ISO dates")
            << QStringLiteral("strings") << QStringLiteral("点") << 1 << 2
            << QStringList { QStringLiteral("工作表“点”有 1 个单元格为错误值（首个为 E4），已按空值导入") }
            << QStringList { s, d, d, b, s, s };
        // Formulas the writer never computed come in empty, and the sheet
        // says so.
        QTest::newRow("openpyxl formulas without results")
            << QStringLiteral("uncalculated") << QStringLiteral("点") << 1 << 2
            << QStringList { QStringLiteral("工作表“点”有 10 个公式单元格没有保存计算结果（首个为 D2），已按空值导入；"
                                            "请在电子表格程序中重新计算并保存后再导入") }
            << QStringList { s, i, i, s, s };
        // Sound workbooks of other writers, read as before.
        QTest::newRow("openpyxl-written quakes") << QStringLiteral("written") << QStringLiteral("点") << 1 << 2
                                                 << QStringList() << QStringList { d, d, d, i, d, i };
        // In quakes the latitude stands before the longitude, so x is column 1 and y is column 0.
        // The "written" row above uses 1 and 2 instead.
        QTest::newRow("ogr2ogr-written quakes") << QStringLiteral("ogr2ogr:datasets.xlsx") << QStringLiteral("quakes")
                                                << 1 << 0 << QStringList() << QStringList { d, d, i, d, i };
        QTest::newRow("readxl datasets.xlsx quakes")
            << QStringLiteral("readxl:datasets.xlsx") << QStringLiteral("quakes") << 1 << 0 << QStringList()
            << QStringList { d, d, i, d, i };
        QTest::newRow("readxl datasets.xlsx chickwts")
            << QStringLiteral("readxl:datasets.xlsx") << QStringLiteral("chickwts") << -1 << -1 << QStringList()
            << QStringList { i, s };
        // addRow formats the row's name as printf does, so a failure names its sheet. The empty
        // type list leaves the column types unchecked, and only cells, header labels and warnings
        // are compared.
        for (const char *sheet : { "arts", "other" })
            QTest::addRow("readxl deaths.xlsx %s", sheet)
                << QStringLiteral("readxl:deaths.xlsx") << QString::fromLatin1(sheet) << -1 << -1 << QStringList()
                << QStringList();
        for (const char *sheet : { "list-column", "two-row-header" })
            QTest::addRow("readxl clippy.xlsx %s", sheet)
                << QStringLiteral("readxl:clippy.xlsx") << QString::fromLatin1(sheet) << -1 << -1 << QStringList()
                << QStringList();
    }
    // Differences in cells, warnings and types are gathered in one list and judged at the end, so
    // a single run shows several of them. QVERIFY and QCOMPARE are kept for conditions without
    // which the later steps make no sense, and for the header labels.
    void cellsMatchOpenpyxl()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(int, xColumn);
        QFETCH(int, yColumn);
        QFETCH(QStringList, warnings);
        QFETCH(QStringList, types);
        const TempFolder folder;
        QString path = folder.filePath(QStringLiteral("book.xlsx"));
        // section(u':', 1) takes what follows the first colon, so "readxl:datasets.xlsx" copies
        // datasets.xlsx.
        if (workbook.startsWith(QLatin1String("readxl:"))) {
            QVERIFY(QFile::copy(kReadxl + workbook.section(u':', 1), path));
        } else if (workbook.startsWith(QLatin1String("ogr2ogr:"))) {
            // Passing the sheet as a layer name makes ogr2ogr write that sheet alone into the new
            // workbook. The check below catches a conversion that left no file.
            tessary::test::cache::runTool(QStringLiteral("ogr2ogr"),
                { QStringLiteral("-f"), QStringLiteral("XLSX"), path, kReadxl + workbook.section(u':', 1), sheet });
            QVERIFY(QFile::exists(path));
        } else {
            path = makeXlsxCellWorkbook(folder, workbook, QStringLiteral("book.xlsx"));
            QVERIFY(!path.isEmpty());
        }
        const XlrdSheet expected = oracleSheet(QStringLiteral("openpyxlcells.py"), path, sheet);
        // A header and at least one data row are required; otherwise an oracle that read nothing
        // would leave no cells to compare and the row could pass without testing anything. The
        // header row is also read below through constFirst, which needs a row to be there.
        QVERIFY(expected.rows.size() > 1);
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));

        QVariantMap page;
        const QHash<int, QVariantList> previewed = previewRows(path, sheet, cacheRoot, &page);
        // A failed check inside a helper returns from the helper only, so the test has to ask for
        // itself whether it may go on with the page and the rows.
        QVERIFY(!QTest::currentTestFailed());
        // The total counts data rows, while the oracle's rows include the header, hence the 1
        // taken off.
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), expected.rows.size() - 1);
        // Preview texts are cut at 512 characters, as the limits test shows with its longest text,
        // so the comparison is given that length. The import's comparison below is given none.
        QStringList differences = sheetDifferences(expected, previewed, QStringLiteral("preview"), 512, cellMismatch);
        // Prepended rather than appended: the final report keeps the first 20 entries, and a long
        // run of differing cells would otherwise push a wrong warning out of it. The column types
        // below are prepended likewise.
        const auto compareWarnings = [&](const QString &what, const QStringList &shown) {
            if (shown != warnings)
                differences.prepend(QStringLiteral("%1 warnings: [%2] where [%3] was expected")
                                        .arg(what, shown.join(u'|'), warnings.join(u'|')));
        };
        compareWarnings(QStringLiteral("preview"), page.value(QStringLiteral("warnings")).toStringList());
        const QVariantList fields = page.value(QStringLiteral("fields")).toList();
        QStringList shownTypes;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            const QVariantMap field = fields.at(c).toMap();
            shownTypes.append(field.value(QStringLiteral("type")).toString());
            const XlrdCell &header = expected.rows.constFirst().value(c);
            // Only a header holding non-blank text must give the field its label, trimmed. For
            // blank headers and those of another kind, whatever label the field received is left
            // unchecked.
            if (header.kind == QLatin1String("text") && !header.value.toString().trimmed().isEmpty())
                QCOMPARE(field.value(QStringLiteral("label")).toString(), header.value.toString().trimmed());
        }
        if (!types.isEmpty() && shownTypes != types)
            differences.prepend(
                QStringLiteral("column types: %1 where %2 were expected").arg(shownTypes.join(u','), types.join(u',')));

        if (xColumn >= 0) {
            // Starts from the mapping the preview proposed and replaces only the two coordinate
            // columns, so the sheet and the other settings stay those of the page just compared.
            QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
            mapping.insert(QStringLiteral("xColumn"), xColumn);
            mapping.insert(QStringLiteral("yColumn"), yColumn);
            const SourceLoadResult imported
                = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
            QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
            QCOMPARE(imported.sources.size(), 1);
            const SpatialSource &source = *imported.sources.constFirst();
            // Without a single point the comparison of imported rows would have nothing to find
            // fault with.
            QVERIFY(source.count > 0);
            compareWarnings(
                QStringLiteral("import"), source.importInfo.value(QStringLiteral("warnings")).toStringList());
            differences += importedDifferences(source, fields, expected, cellMismatch);
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.mid(0, 20).join(u'\n')));
    }

    // A sheet of its header row alone has those fields and no data rows
    // (the row that names the columns is no row of data), and a sheet
    // without cells neither fields nor rows; neither can be imported.
    void headerOnlySheets()
    {
        const TempFolder folder;
        const QString path = makeXlsxCellWorkbook(folder, QStringLiteral("header-only"), QStringLiteral("book.xlsx"));
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        // An empty selection leaves the choice of sheet to the preview, which must come up with
        // the one that has a header; the sheet without cells is asked for by name further down.
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 0);
        QCOMPARE(page.value(QStringLiteral("items")).toList().size(), 0);
        // The preview itself succeeds, so ok alone does not tell that a sheet can be imported;
        // canImport does.
        QCOMPARE(page.value(QStringLiteral("canImport")).toBool(), false);
        QStringList labels;
        for (const QVariant &field : page.value(QStringLiteral("fields")).toList())
            labels.append(field.toMap().value(QStringLiteral("label")).toString());
        QCOMPARE(labels, (QStringList { QStringLiteral("名称"), QStringLiteral("x"), QStringLiteral("y") }));
        const QVariantMap empty
            = previewExcelPage(path, { { QStringLiteral("sheet"), QStringLiteral("空") } }, 0, 20, cacheRoot, nullptr);
        QVERIFY(empty.value(QStringLiteral("ok")).toBool());
        QCOMPARE(empty.value(QStringLiteral("total")).toInt(), 0);
        QCOMPARE(empty.value(QStringLiteral("fields")).toList().size(), 0);
    }

    // A value the workbook stores that its cell cannot hold as the type it
    // names refuses the workbook, naming the cell: it is never taken for a
    // text or left out.
    void unreadableCellsAreRefused_data()
    {
        // The cell is raw sheet XML placed into an otherwise ordinary workbook, and the error is
        // the whole message, code included, not just a part of it.
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("error");
        const QString unreadable
            = QStringLiteral("excel_read_failed:工作表“点”的单元格 D2 的值无法读取，工作表读取失败");
        // The stored number has to be readable as a whole: a decimal comma makes "12,5" no number,
        // and it must not come in as 12 or as a text.
        QTest::newRow("a number that is none") << QStringLiteral("<c r=\"D2\"><v>12,5</v></c>") << unreadable;
        QTest::newRow("a boolean neither 0 nor 1") << QStringLiteral("<c r=\"D2\" t=\"b\"><v>2</v></c>") << unreadable;
        QTest::newRow("an ISO date that is none")
            << QStringLiteral("<c r=\"D2\" t=\"d\"><v>yesterday</v></c>") << unreadable;
        QTest::newRow("a type no spreadsheet writes")
            << QStringLiteral("<c r=\"D2\" t=\"x\"><v>1</v></c>") << unreadable;
        // Unlike the cases above, a bad index into the shared strings is reported as damage to the
        // workbook, with neither sheet nor cell in the message.
        QTest::newRow("a shared string that is not there")
            << QStringLiteral("<c r=\"D2\" t=\"s\"><v>0</v></c>")
            << QStringLiteral("excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串");
        QTest::newRow("a cell before the one it follows")
            << QStringLiteral("<c r=\"B2\"><v>1</v></c>")
            << QStringLiteral("excel_read_failed:工作表“点”的单元格 B2 不在顺序中，工作表读取失败");
    }
    void unreadableCellsAreRefused()
    {
        QFETCH(QString, cell);
        QFETCH(QString, error);
        const TempFolder folder;
        const QString path = makeXlsxCellWorkbook(folder, QStringLiteral("cell"), QStringLiteral("book.xlsx"), cell);
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        QCOMPARE(
            previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr).value(QStringLiteral("error")).toString(), error);
        // The refusal must leave no file directly in the cache folder, so no half-built cache
        // remains for a later preview to find.
        QVERIFY(QDir(cacheRoot).entryList(QDir::Files).isEmpty());
    }

    // The workbook's limits, each at its edge: columns a sheet, characters a
    // cell, cells over the sheets of the workbook, sheets.
    void limits_data()
    {
        // Five numbers: sheets, rows of each sheet before the last, columns, rows of the last
        // sheet, and the length of a text, where 0 asks for no long text.
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("error");
        // One message covers two limits. The rows below reach only the one on cells, since 50,001
        // rows stay well under 100,000.
        const QString cells = QStringLiteral("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
        QTest::newRow("256 columns") << QStringLiteral("1,3,256,3,0") << QString();
        QTest::newRow("257 columns") << QStringLiteral("1,3,257,3,0")
                                     << QStringLiteral("excel_column_limit:每张工作表最多 256 列");
        QTest::newRow("a text of 32,767 characters") << QStringLiteral("1,3,3,3,32767") << QString();
        QTest::newRow("a text of 32,768 characters")
            << QStringLiteral("1,3,3,3,32768") << QStringLiteral("excel_cell_limit:单元格内容过长");
        // 2 sheets × 50,000 rows × 20 columns give exactly 2,000,000 cells. The next case adds one
        // row to the second sheet, making 2,000,020, so the count has to run across sheets to
        // notice it.
        QTest::newRow("2,000,000 cells over two sheets") << QStringLiteral("2,50000,20,50000,0") << QString();
        QTest::newRow("one row more on the second sheet") << QStringLiteral("2,50000,20,50001,0") << cells;
        QTest::newRow("100 sheets") << QStringLiteral("100,1,2,1,0") << QString();
        QTest::newRow("101 sheets") << QStringLiteral("101,1,2,1,0")
                                    << QStringLiteral("excel_sheet_limit:工作表数量须为 1–100");
    }
    void limits()
    {
        QFETCH(QString, grid);
        QFETCH(QString, error);
        const TempFolder folder;
        const QString path = makeXlsxCellWorkbook(folder, QStringLiteral("grid"), QStringLiteral("book.xlsx"), grid);
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), error);
        // At the edge the absence of an error is not enough: the sheets, the rows of the last one
        // and the columns must all have arrived, so a reader that silently cut the workbook to its
        // limit would fail.
        if (error.isEmpty()) {
            const QStringList parts = grid.split(u',');
            const QVariantList sheets = page.value(QStringLiteral("sheets")).toList();
            QCOMPARE(sheets.size(), parts.at(0).toInt());
            QCOMPARE(sheets.constLast().toMap().value(QStringLiteral("rows")).toInt(), parts.at(3).toInt());
            QCOMPARE(page.value(QStringLiteral("fields")).toList().size(), parts.at(2).toInt());
            // The text of 32,767 characters is accepted, yet the preview's first cell carries only
            // 512 of them.
            if (parts.at(4).toInt() > 0)
                QCOMPARE(page.value(QStringLiteral("items"))
                             .toList()
                             .constFirst()
                             .toMap()
                             .value(QStringLiteral("cells"))
                             .toList()
                             .constFirst()
                             .toString()
                             .size(),
                    512);
        } else {
            QVERIFY(QDir(cacheRoot).entryList(QDir::Files).isEmpty());
        }
    }

    // What a cell under a format code shows, where openpyxl is no oracle:
    // letters escaped, quoted or in [..] sections are no date tokens (it
    // takes "\d0" for a date), a duration shows hours past 24 (it reads a
    // date of 1900), and the first days of the 1900 system.
    void formatCodesShowDates_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        // Left empty where no date is shown, either because the code has no date parts or because
        // the serial lies outside what can be shown.
        QTest::addColumn<QString>("shown");
        QTest::newRow("escaped d") << QStringLiteral("\\d0") << 45296.0 << false << QString();
        QTest::newRow("quoted days") << QStringLiteral("0.0 \"days\"") << 12.5 << false << QString();
        QTest::newRow("colour and locale") << QStringLiteral("[Red][$-409]0.00") << 3.0 << false << QString();
        QTest::newRow("scientific") << QStringLiteral("0.00E+00") << 3.0 << false << QString();
        QTest::newRow("General") << QStringLiteral("General") << 3.0 << false << QString();
        QTest::newRow("padding and fill") << QStringLiteral("_(* #,##0_)") << 3.0 << false << QString();
        // The code decides which parts are shown, not how they are laid out: dddd, mmmm and yyyy
        // still give the fixed form 2024/01/05.
        QTest::newRow("locale before a date")
            << QStringLiteral("[$-F800]dddd, mmmm dd, yyyy") << 45296.0 << false << QStringLiteral("2024/01/05");
        QTest::newRow("month alone") << QStringLiteral("MMM") << 45296.0 << false << QStringLiteral("2024/01/05");
        // An m is minutes here and the month in the case above, depending on its neighbours. 0.75
        // of a day is 18 hours.
        QTest::newRow("minutes between hours and seconds")
            << QStringLiteral("hh:mm:ss") << 0.75 << false << QStringLiteral("18:00:00");
        // 1.2605208333… days are 30.2525 hours, that is 30 hours, 15 minutes and 9 seconds; the
        // whole day goes into the hours instead of becoming a date.
        QTest::newRow("duration") << QStringLiteral("[h]:mm:ss") << 1.2605208333333333 << false
                                  << QStringLiteral("30:15:09");
        // Half a day is 720 minutes, but a duration is written in hours, minutes and seconds even
        // when its code counts minutes.
        QTest::newRow("duration in minutes") << QStringLiteral("[mm]:ss") << 0.5 << false << QStringLiteral("12:00:00");
        QTest::newRow("a time past the first day keeps its date")
            << QStringLiteral("h:mm AM/PM") << 45296.5 << false << QStringLiteral("2024/01/05 12:00:00");
        // The serial is half a second past noon: 0.500005787037037 × 86,400 is 43,200.5 seconds.
        QTest::newRow("milliseconds") << QStringLiteral("hh:mm:ss.000") << 0.5000057870370370 << false
                                      << QStringLiteral("12:00:00.500");
        QTest::newRow("1900: day 1") << QStringLiteral("yyyy-mm-dd") << 1.0 << false << QStringLiteral("1900/01/01");
        // The 1900 system counts a 29 February 1900 that never existed as serial 60. Serials up to
        // 59 therefore count from 31 December 1899, and those from 61 on from 30 December 1899;
        // this case and the next stand on either side of the gap.
        QTest::newRow("1900: 28 February")
            << QStringLiteral("yyyy-mm-dd") << 59.0 << false << QStringLiteral("1900/02/28");
        QTest::newRow("1900: 1 March") << QStringLiteral("yyyy-mm-dd") << 61.0 << false << QStringLiteral("1900/03/01");
        QTest::newRow("1904: day 0") << QStringLiteral("yyyy-mm-dd") << 0.0 << true << QStringLiteral("1904/01/01");
        QTest::newRow("1904: 2016-05-23")
            << QStringLiteral("yyyy-mm-dd") << 41051.0 << true << QStringLiteral("2016/05/23");
        QTest::newRow("negative serial is no date") << QStringLiteral("yyyy-mm-dd") << -1.0 << false << QString();
        // Before the 1904 epoch, as openpyxl reads it: the day counted back,
        // the time of day forward from that day's start.
        QTest::newRow("1904: a day before the epoch")
            << QStringLiteral("yyyy-mm-dd") << -1.0 << true << QStringLiteral("1903/12/31");
        // -1.25 rounds down to day -2, which is 30 December 1903, and the remaining 0.75 of a day
        // is 18:00. Cutting off toward zero would give the wrong day.
        QTest::newRow("1904: a time of day before the epoch")
            << QStringLiteral("yyyy-mm-dd hh:mm:ss") << -1.25 << true << QStringLiteral("1903/12/30 18:00:00");
        QTest::newRow("1904: a time alone before the epoch keeps its date")
            << QStringLiteral("h:mm:ss") << -0.5 << true << QStringLiteral("1903/12/31 12:00:00");
        // 1 January 1904 lies 695,055 days after 1 January of year 1, so -695000 lands 55 days
        // into that year, on 25 February. The next serial, -700000, falls before it.
        QTest::newRow("1904: year 1") << QStringLiteral("yyyy-mm-dd") << -695000.0 << true
                                      << QStringLiteral("0001/02/25");
        QTest::newRow("1904: before year 1 is no date") << QStringLiteral("yyyy-mm-dd") << -700000.0 << true << QString();
        QTest::newRow("1904: a negative duration is none")
            << QStringLiteral("[h]:mm:ss") << -1.5 << true << QString();
    }
    void formatCodesShowDates()
    {
        QFETCH(QString, code);
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, shown);
        const DateFormatParts parts = numberFormatDateParts(code);
        // An empty text means two things. With a serial of 0 or more it says the code has no date
        // parts; with a negative one the code does have them and the serial is what gives no date.
        // A new row with a date code, a serial of 0 or more and no text would break this check.
        QCOMPARE(parts.any(), !shown.isEmpty() || serial < 0);
        if (parts.any())
            QCOMPARE(workbookDateText(serial, date1904, parts), shown);
    }
};

QTEST_GUILESS_MAIN(TestXlsxCells)
#include "tst_xlsxcells.moc"
