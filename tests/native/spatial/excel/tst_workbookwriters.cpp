#include "excelfixtures.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::excel;
using tessary::test::TempFolder;

namespace {

const QString kReadxl = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/");

// The workbooks tests/data/excel/makewriters.py makes, by writer, and the
// file each is written to.
const QList<std::pair<QString, QString>> kWriters = {
    { QStringLiteral("gnumeric-xls"), QStringLiteral("gnumeric.xls") },
    { QStringLiteral("gnumeric-biff5"), QStringLiteral("gnumeric-excel95.xls") },
    // The same with its number formats in a numbering GDAL's reader
    // misreads (a time of day as a date), which Gnumeric gives it on some
    // saves only.
    { QStringLiteral("gnumeric-biff5-numbered"), QStringLiteral("gnumeric-excel95-numbered.xls") },
    { QStringLiteral("gnumeric-xlsx"), QStringLiteral("gnumeric.xlsx") },
    { QStringLiteral("libreoffice-xls"), QStringLiteral("libreoffice.xls") },
    { QStringLiteral("libreoffice-xlsx"), QStringLiteral("libreoffice.xlsx") },
    { QStringLiteral("openpyxl"), QStringLiteral("openpyxl.xlsx") },
    { QStringLiteral("openpyxl-1904"), QStringLiteral("openpyxl-1904.xlsx") },
    { QStringLiteral("xlwt"), QStringLiteral("xlwt.xls") },
};

// The sheets of the formula workbook and of the value workbooks, with the
// number of data rows each imports as points.
const QList<std::pair<QString, int>> kFormulaSheets
    = { { QStringLiteral("numbers"), 8 }, { QStringLiteral("dates"), 8 }, { QStringLiteral("texts"), 8 },
          { QStringLiteral("booleans"), 8 }, { QStringLiteral("errors"), 8 }, { QStringLiteral("typed"), 8 },
          { QStringLiteral("empty"), 8 },
          { QStringLiteral("shared"), 30 }, { QStringLiteral("cross"), 8 } };
const QStringList kValueSheets = { QStringLiteral("numbers"), QStringLiteral("dates"), QStringLiteral("texts"),
    QStringLiteral("booleans"), QStringLiteral("errors") };

// How the cache keeps a kind of value by design otherwise than the readers
// give it; the comparison allows exactly these.
const QString kBooleans
    = QStringLiteral("booleans are kept as 0/1 (or in a Boolean column) where the readers give TRUE/FALSE");
const QString kDates = QStringLiteral("dates and times are kept as the text the import stores (YYYY/MM/DD, "
                                      "YYYY/MM/DD HH:MM:SS, HH:MM:SS) where the readers give a date");
const QString kErrors = QStringLiteral("error results are kept empty, named in the sheet's warning");
const QString kEmptyTexts = QStringLiteral("an empty text is kept empty");
const QString kLongTexts = QStringLiteral("the preview shows the first 512 characters of a text");

// What the rows of one sheet of the table differ in by design.
QString byDesign(const QString &sheet)
{
    if (sheet == QLatin1String("booleans"))
        return kBooleans;
    if (sheet == QLatin1String("dates"))
        return kDates;
    if (sheet == QLatin1String("errors") || sheet == QLatin1String("typed"))
        return kErrors;
    if (sheet == QLatin1String("texts"))
        return kLongTexts;
    if (sheet == QLatin1String("empty"))
        return kEmptyTexts;
    if (sheet == QLatin1String("numbers") || sheet == QLatin1String("shared"))
        return QStringLiteral("nothing");
    // The cross-sheet formulas and readxl's sheets hold every kind.
    return QStringList { kBooleans, kDates, kErrors, kEmptyTexts, kLongTexts }.join(QStringLiteral("; "));
}

} // namespace

// Workbooks written by real spreadsheet programs and libraries, each cell
// compared with an independent reader (xlrd for .xls, openpyxl with
// data_only for .xlsx), in every preview page and in the imported points:
// every cell comes in as the workbook stores it and a spreadsheet shows it.
class TestWorkbookWriters : public QObject
{
    Q_OBJECT

    TempFolder m_folder;
    // The made workbooks by writer.
    QHash<QString, QString> m_workbooks;

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty(), "gnumeric is not installed");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
            "libreoffice-calc-nogui is not installed");
        QVERIFY2(QFile::exists(kReadxl + QStringLiteral("deaths.xls")), "r-cran-readxl is not installed");
        for (const auto &[writer, name] : kWriters) {
            const QString path
                = makeScriptWorkbook(m_folder, QStringLiteral("makewriters.py"), { writer }, name);
            QVERIFY2(!path.isEmpty(), qPrintable(writer));
            m_workbooks.insert(writer, path);
        }
    }

    void cellsMatchTheReaders_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("xColumn");
        QTest::addColumn<int>("yColumn");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("differsByDesign");

        // The faults of the reading still open, by row: each such row is
        // expected to fail until its fault is mended.
        const QHash<QString, QString> faults = {};

        const auto add = [&](const QString &writer, const QString &sheet, int x, int y, int points) {
            const QString row = writer + u' ' + sheet;
            QString fault = faults.value(row);
            QTest::newRow(qPrintable(row)) << writer << sheet << x << y << points << fault << byDesign(sheet);
        };
        for (const auto &[writer, name] : kWriters) {
            if (writer == QLatin1String("gnumeric-biff5-numbered")) {
                add(writer, QStringLiteral("dates"), 1, 2, 8);
            } else if (writer.startsWith(QLatin1String("gnumeric")) || writer.startsWith(QLatin1String("libreoffice"))) {
                for (const auto &[sheet, points] : kFormulaSheets)
                    add(writer, sheet, 1, 2, points);
            } else {
                for (const QString &sheet : kValueSheets)
                    add(writer, sheet, 1, 2, 8);
            }
        }
        // readxl's workbooks, in both formats: the ages of deaths are
        // formulas over its dates, and "Has kids" (0 or 1) and the age make
        // a point of each person; type-me holds dates of the 1904 system and
        // every type coerced; datasets are plain tables, quakes with
        // coordinates (longitudes over 180 give no point).
        for (const char *suffix : { ".xls", ".xlsx" }) {
            const QString deaths = QStringLiteral("deaths") + QLatin1String(suffix);
            add(deaths, QStringLiteral("arts"), 2, 3, 10);
            add(deaths, QStringLiteral("other"), 2, 3, 10);
            for (const char *sheet : { "logical_coercion", "numeric_coercion", "date_coercion", "text_coercion" })
                add(QStringLiteral("type-me") + QLatin1String(suffix), QString::fromLatin1(sheet), -1, -1, 0);
            const QString datasets = QStringLiteral("datasets") + QLatin1String(suffix);
            for (const char *sheet : { "iris", "mtcars", "chickwts" })
                add(datasets, QString::fromLatin1(sheet), -1, -1, 0);
            add(datasets, QStringLiteral("quakes"), 1, 0, 1000 - 708);
        }
    }
    void cellsMatchTheReaders()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(int, xColumn);
        QFETCH(int, yColumn);
        QFETCH(int, points);
        QFETCH(QString, fault);
        QFETCH(QString, differsByDesign);
        QString path = m_workbooks.value(workbook);
        const TempFolder folder;
        if (path.isEmpty()) {
            path = folder.filePath(workbook);
            QVERIFY(QFile::copy(kReadxl + workbook, path));
        }
        const bool xlsx = path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
        const QString reader = xlsx ? QStringLiteral("openpyxl") : QStringLiteral("xlrd");
        const XlrdSheet expected
            = xlsx ? oracleSheet(QStringLiteral("openpyxlcells.py"), path, sheet) : xlrdSheet(path, sheet);
        QVERIFY2(expected.rows.size() > 1, qPrintable(reader + QStringLiteral(" read no rows")));
        const auto exact = [&reader](const QVariant &cached, const XlrdCell &cell) {
            return exactMismatch(cached, cell, reader);
        };
        // One cache folder per workbook, so that every sheet's row reads the
        // workbook's cache as the dialog's second sheet would.
        const QString cacheRoot = path + QStringLiteral(".cache");

        // Every difference of the row, so that a row that fails today fails
        // in one expected check, with all it found.
        QStringList differences;
        QString error;
        QVariantMap page;
        const QHash<int, QVariantList> previewed = previewRows(path, sheet, cacheRoot, &page, &error);
        if (!error.isEmpty())
            differences.append(QStringLiteral("preview failed: ") + error);
        if (error.isEmpty() && page.value(QStringLiteral("total")).toInt() != expected.rows.size() - 1)
            differences.append(QStringLiteral("preview total %1 where %2 reads %3 data rows")
                                   .arg(page.value(QStringLiteral("total")).toInt())
                                   .arg(reader)
                                   .arg(expected.rows.size() - 1));
        if (error.isEmpty())
            differences += sheetDifferences(expected, previewed, QStringLiteral("preview"), 512, exact);
        // The header row names the fields.
        const QVariantList fields = page.value(QStringLiteral("fields")).toList();
        for (qsizetype c = 0; c < fields.size(); ++c) {
            const XlrdCell &header = expected.rows.constFirst().value(c);
            const QString label = fields.at(c).toMap().value(QStringLiteral("label")).toString();
            if (header.kind == QLatin1String("text") && !header.value.toString().trimmed().isEmpty()
                && label != header.value.toString().trimmed())
                differences.append(QStringLiteral("field %1 is labelled %2").arg(c + 1).arg(label));
        }

        if (error.isEmpty() && points > 0) {
            QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
            mapping.insert(QStringLiteral("xColumn"), xColumn);
            mapping.insert(QStringLiteral("yColumn"), yColumn);
            const SourceLoadResult imported
                = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
            if (!imported.error.isEmpty()) {
                differences.append(QStringLiteral("import failed: ") + imported.error);
            } else {
                const QHash<int, QVariantList> rows = importedRows(*imported.sources.constFirst(), fields);
                if (rows.size() != points)
                    differences.append(QStringLiteral("%1 points imported of %2").arg(rows.size()).arg(points));
                // Only the rows that gave a point are imported.
                XlrdSheet importedPart = expected;
                for (qsizetype r = 1; r < importedPart.rows.size(); ++r) {
                    if (!rows.contains(int(r) + 1))
                        importedPart.rows[r] = {};
                }
                differences += sheetDifferences(importedPart, rows, QStringLiteral("import"), -1, exact);
            }
        }
        if (!fault.isEmpty())
            QEXPECT_FAIL("", qPrintable(fault), Continue);
        QVERIFY2(differences.isEmpty(),
            qPrintable(QStringLiteral("%1 differences; ").arg(differences.size()) + differences.mid(0, 12).join(u'\n')
                + QStringLiteral("\n(differing by design: ") + differsByDesign + QStringLiteral(")")));
    }

    // Error cells are left empty and named in their sheet's warning, in the
    // preview and in the import: formula results as such, error values
    // typed in as plain cells, and both in one sentence where a sheet holds
    // both.
    void errorCellsAreNamed_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("warning");
        const QString results = QStringLiteral("工作表“%1”有 %2 个公式单元格的结果为错误值（首个为 %3），已按空值导入");
        const QString values = QStringLiteral("工作表“%1”有 %2 个单元格为错误值（首个为 %3），已按空值导入");
        const QString both = QStringLiteral("工作表“typed”有 3 个公式单元格的结果为错误值（首个为 E2），"
                                            "另有 4 个单元格为错误值（首个为 D3），均已按空值导入");
        QTest::newRow("xlwt error values") << QStringLiteral("xlwt") << QStringLiteral("errors")
                                           << values.arg(QStringLiteral("errors")).arg(11).arg(QStringLiteral("E2"));
        QTest::newRow("gnumeric-xls formula errors")
            << QStringLiteral("gnumeric-xls") << QStringLiteral("errors")
            << results.arg(QStringLiteral("errors")).arg(11).arg(QStringLiteral("E2"));
        // LibreOffice stores an error value typed in as a formula (=NA()).
        QTest::newRow("libreoffice-xls typed errors as formulas")
            << QStringLiteral("libreoffice-xls") << QStringLiteral("typed")
            << results.arg(QStringLiteral("typed")).arg(7).arg(QStringLiteral("E2"));
        for (const char *writer : { "gnumeric-xls", "gnumeric-biff5" })
            QTest::newRow(qPrintable(QLatin1String(writer) + QStringLiteral(" both")))
                << QString::fromLatin1(writer) << QStringLiteral("typed") << both;
    }
    void errorCellsAreNamed()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(QString, warning);
        const QString path = m_workbooks.value(workbook);
        const QString cacheRoot = path + QStringLiteral(".cache");
        QString error;
        QVariantMap page;
        previewRows(path, sheet, cacheRoot, &page, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(page.value(QStringLiteral("warnings")).toStringList(), QStringList { warning });
        QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
        mapping.insert(QStringLiteral("xColumn"), 1);
        mapping.insert(QStringLiteral("yColumn"), 2);
        const SourceLoadResult imported
            = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
        QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
        QCOMPARE(imported.sources.constFirst()->importInfo.value(QStringLiteral("warnings")).toStringList(),
            QStringList { warning });
    }
};

QTEST_GUILESS_MAIN(TestWorkbookWriters)
#include "tst_workbookwriters.moc"
