#include "excelfixtures.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourceloader.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/project/projectblobs.h"
#include "spatial/source/sourceloadsummary.h"
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::test::excel;
using tessary::test::TempFolder;

namespace {

const QString kReadxl = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/");

// The warning of a sheet whose formulas gave errors.
QString errorWarning(const QString &sheet, int count, const QString &cell)
{
    return QStringLiteral("工作表“%1”有 %2 个公式单元格的结果为错误值（首个为 %3），已按空值导入")
        .arg(sheet)
        .arg(count)
        .arg(cell);
}

// The workbook a test row names: one of readxl's ("deaths.xls"), one that
// Gnumeric or LibreOffice writes ("converted:gnumeric-biff5", see
// makeconverted.py), readxl's deaths.xls as the "Workbook"
// stream of a compound file whose "Book" stream before it holds readxl's
// datasets.xls ("book-and-workbook"), or a kind of makeworkbook.py with its
// argument ("formula-results:600"). Empty when it cannot be made.
QString workbookOf(const TempFolder &folder, const QString &workbook)
{
    if (workbook.endsWith(QLatin1String(".xls"))) {
        const QString path = folder.filePath(workbook);
        return QFile::copy(kReadxl + workbook, path) ? path : QString();
    }
    const QString kind = workbook.section(u':', 0, 0);
    const QString argument = workbook.section(u':', 1);
    if (kind == QLatin1String("converted"))
        return makeScriptWorkbook(
            folder, QStringLiteral("makeconverted.py"), { argument }, QStringLiteral("converted.xls"));
    if (kind == QLatin1String("book-and-workbook")) {
        const QString book = makeWorkbook(folder, QStringLiteral("workbook-stream"), QStringLiteral("book.stream"),
            kReadxl + QStringLiteral("datasets.xls"));
        const QString sheets = makeWorkbook(folder, QStringLiteral("workbook-stream"),
            QStringLiteral("workbook.stream"), kReadxl + QStringLiteral("deaths.xls"));
        if (book.isEmpty() || sheets.isEmpty())
            return {};
        return makeScriptWorkbook(folder, QStringLiteral("makecompound.py"), { QStringLiteral("pair") },
            QStringLiteral("pair.xls"), book + u',' + sheets);
    }
    return makeWorkbook(folder, kind, QStringLiteral("built.xls"), argument);
}

} // namespace

// The results a spreadsheet stored for the formula cells of an .xls
// workbook (GDAL's reader passes over formulas) preview and import as the
// spreadsheet shows them: numbers, dates by their cell's format, texts and
// booleans, as xlrd reads them; error results stay empty and are named.
class TestXlsFormulas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/xlrd/__init__.py")),
            "python3-xlrd is not installed");
        QVERIFY2(QFile::exists(kReadxl + QStringLiteral("deaths.xls")), "r-cran-readxl is not installed");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/ssconvert")), "gnumeric is not installed");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/soffice")), "libreoffice-calc-nogui is not installed");
    }

    // Each sheet previewed page by page, and imported where two columns
    // give coordinates, against xlrd cell by cell.
    void cellsMatchXlrd_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("xColumn");
        QTest::addColumn<int>("yColumn");
        QTest::addColumn<int>("points");
        // The ages are formulas over the dates; "Has kids" (0 or 1) and the
        // age make a point of each person.
        QTest::newRow("deaths.xls arts") << QStringLiteral("deaths.xls") << QStringLiteral("arts") << 2 << 3 << 10;
        QTest::newRow("deaths.xls other") << QStringLiteral("deaths.xls") << QStringLiteral("other") << 2 << 3 << 10;
        // Text results and dates of the 1904 date system.
        for (const char *sheet : { "logical_coercion", "numeric_coercion", "date_coercion", "text_coercion" })
            QTest::newRow(qPrintable(QStringLiteral("type-me.xls ") + QLatin1String(sheet)))
                << QStringLiteral("type-me.xls") << QString::fromLatin1(sheet) << -1 << -1 << 0;
        QTest::newRow("built, every kind of result")
            << QStringLiteral("formula-results") << QStringLiteral("公式") << 1 << 2 << 12;
        // A workbook stream small enough for the compound file's container
        // of small streams.
        QTest::newRow("built, small stream")
            << QStringLiteral("small-formula-xls") << QStringLiteral("a") << -1 << -1 << 0;
        // Many pages of number and text results.
        QTest::newRow("built, 600 rows of results")
            << QStringLiteral("formula-results:600") << QStringLiteral("更多") << -1 << -1 << 0;
        // The sheet list's entry of "arts" with a name that runs past its
        // record, one bit changed: "arts" counted 5 characters long, or its
        // 4 bytes marked as 2-byte characters (which make the 2 characters
        // "牡獴", as xlrd and GDAL both read them).
        QTest::newRow("deaths.xls, a name's length past its record")
            << QStringLiteral("boundsheet-xls:length") << QStringLiteral("arts") << 2 << 3 << 10;
        QTest::newRow("deaths.xls, a name's bytes as 2-byte characters")
            << QStringLiteral("boundsheet-xls:wide") << QStringLiteral("other") << 2 << 3 << 10;
        // Formula records of 16 bytes, the rest of each in a CONTINUE.
        QTest::newRow("built, formula records continued within")
            << QStringLiteral("formula-results-split:20") << QStringLiteral("公式") << 1 << 2 << 12;
        // Gnumeric's Excel 97 and Excel 95 workbooks: numbers, texts,
        // booleans, dates, date-times, an error, empty texts, a formula
        // over another sheet, and texts of 3,000 characters (in Excel 95
        // over its longest record, in a STRING record and CONTINUEs).
        QTest::newRow("Gnumeric Excel 97 points")
            << QStringLiteral("converted:gnumeric-biff8") << QStringLiteral("points€") << 1 << 2 << 10;
        QTest::newRow("Gnumeric Excel 97 long texts")
            << QStringLiteral("converted:gnumeric-biff8") << QStringLiteral("notes") << -1 << -1 << 0;
        QTest::newRow("Gnumeric Excel 95 points")
            << QStringLiteral("converted:gnumeric-biff5") << QStringLiteral("points€") << 1 << 2 << 10;
        QTest::newRow("Gnumeric Excel 95 long texts")
            << QStringLiteral("converted:gnumeric-biff5") << QStringLiteral("notes") << -1 << -1 << 0;
        QTest::newRow("LibreOffice points")
            << QStringLiteral("converted:libreoffice") << QStringLiteral("points€") << 1 << 2 << 10;
        QTest::newRow("LibreOffice long texts")
            << QStringLiteral("converted:libreoffice") << QStringLiteral("notes") << -1 << -1 << 0;
        // A workbook saved for Excel 97 and Excel 95 at once holds both
        // streams; a spreadsheet (and xlrd) reads "Workbook", whichever
        // entry comes first.
        QTest::newRow("Book and Workbook streams")
            << QStringLiteral("book-and-workbook") << QStringLiteral("other") << 2 << 3 << 10;
    }
    void cellsMatchXlrd()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(int, xColumn);
        QFETCH(int, yColumn);
        QFETCH(int, points);
        const TempFolder folder;
        const QString path = workbookOf(folder, workbook);
        QVERIFY(!path.isEmpty());
        const XlrdSheet expected = xlrdSheet(path, sheet);
        QVERIFY(expected.rows.size() > 1);
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));

        QVariantMap page;
        const QHash<int, QVariantList> previewed = previewRows(path, sheet, cacheRoot, &page);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), expected.rows.size() - 1);
        // Where the readers differ: GDAL's reader takes the date format
        // ("yyyy-mm-dd") of some of Gnumeric's Excel 95 workbooks for one
        // with a time of day (Gnumeric numbers its formats anew on each
        // run), and shows their dates at midnight; xlrd tells no date
        // format from a date-time one. The day is the same.
        const bool midnight = workbook == QLatin1String("converted:gnumeric-biff5");
        const auto mismatch = [midnight](const QVariant &value, const XlrdCell &cell) {
            if (midnight && cell.kind == QLatin1String("date") && value.toString().endsWith(QLatin1String(" 00:00:00")))
                return xlrdMismatch(value.toString().chopped(9), cell);
            return xlrdMismatch(value, cell);
        };
        QStringList differences = sheetDifferences(expected, previewed, QStringLiteral("preview"), 512, mismatch);
        // The error results xlrd reads are named in the sheet's warning:
        // how many, and the first (every error cell of these workbooks is
        // a formula's).
        int errors = 0;
        QString firstError;
        for (qsizetype r = 0; r < expected.rows.size(); ++r) {
            for (qsizetype c = 0; c < expected.rows.at(r).size(); ++c) {
                if (expected.rows.at(r).at(c).kind == QLatin1String("error") && errors++ == 0)
                    firstError = QString(QChar(u'A' + int(c))) + QString::number(r + 1);
            }
        }
        QCOMPARE(page.value(QStringLiteral("warnings")).toStringList(),
            errors > 0 ? QStringList { errorWarning(sheet, errors, firstError) } : QStringList());
        // The header row names the fields.
        const QVariantList fields = page.value(QStringLiteral("fields")).toList();
        for (qsizetype c = 0; c < fields.size(); ++c) {
            const XlrdCell &header = expected.rows.constFirst().value(c);
            if (header.kind == QLatin1String("text") && !header.value.toString().trimmed().isEmpty())
                QCOMPARE(
                    fields.at(c).toMap().value(QStringLiteral("label")).toString(), header.value.toString().trimmed());
        }

        if (points > 0) {
            QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
            mapping.insert(QStringLiteral("xColumn"), xColumn);
            mapping.insert(QStringLiteral("yColumn"), yColumn);
            const SourceLoadResult imported
                = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
            QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
            QCOMPARE(imported.sources.size(), 1);
            QCOMPARE(imported.sources.constFirst()->count, qint64(points));
            differences += importedDifferences(*imported.sources.constFirst(), fields, expected, mismatch);
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.mid(0, 20).join(u'\n')));
    }

    // A formula record continued in a CONTINUE record is one record: the
    // STRING of a text result (and a shared formula) after the
    // continuation belong to it. xlrd cannot read this workbook, and
    // reads the same one with every formula record whole.
    void continuedTextFormulas()
    {
        const TempFolder folder;
        const QString path
            = makeWorkbook(folder, QStringLiteral("formula-results-split-all"), QStringLiteral("split.xls"), 20);
        const QString whole = makeWorkbook(folder, QStringLiteral("formula-results"), QStringLiteral("whole.xls"), 20);
        QVERIFY(!path.isEmpty() && !whole.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        for (const QString &sheet : { QStringLiteral("公式"), QStringLiteral("更多") }) {
            const XlrdSheet expected = xlrdSheet(whole, sheet);
            QVERIFY(expected.rows.size() > 1);
            const QHash<int, QVariantList> previewed = previewRows(path, sheet, cacheRoot);
            QVERIFY(!QTest::currentTestFailed());
            const QStringList differences = sheetDifferences(expected, previewed, sheet, 512);
            QVERIFY2(differences.isEmpty(), qPrintable(differences.mid(0, 20).join(u'\n')));
        }
    }

    // The results arrive as GDAL reads the same values written as plain
    // cells: the column types follow the values (a column of formula
    // numbers with one plain 7 is no column of whole numbers), and each
    // cell is the plain cell's.
    void columnTypesFollowTheValues()
    {
        const TempFolder folder;
        const QString path = makeWorkbook(folder, QStringLiteral("formula-results"), QStringLiteral("results.xls"), 30);
        const QString plain = makeWorkbook(folder, QStringLiteral("formula-values"), QStringLiteral("values.xls"), 30);
        QVERIFY(!path.isEmpty() && !plain.isEmpty());
        QString cacheFile;
        QCOMPARE(checkError([&] {
            cacheFile
                = buildWorkbookCache(path, workbookFingerprint(path), folder.filePath(QStringLiteral("c")), nullptr);
        }),
            QString());
        const SqliteDatabase db = openSqlite(cacheFile, false);
        QVERIFY(sheetMatchesOgrinfo(db.get(), QStringLiteral("公式"), plain, 12));
        QVERIFY(sheetMatchesOgrinfo(db.get(), QStringLiteral("更多"), plain, -1));
        const QVariantList fields
            = lookupWorkbookSheet(db.get(), { { QStringLiteral("sheet"), QStringLiteral("公式") } })
                  .value(QStringLiteral("fields"))
                  .toList();
        QStringList types;
        for (const QVariant &field : fields)
            types.append(field.toMap().value(QStringLiteral("type")).toString());
        QCOMPARE(types,
            (QStringList { QStringLiteral("String"), QStringLiteral("Double"), QStringLiteral("Double"),
                QStringLiteral("Double"), QStringLiteral("String"), QStringLiteral("Integer64"),
                QStringLiteral("String"), QStringLiteral("Integer64") }));
    }

    // Error results stay empty, and the preview, the import's result and
    // its job message name how many there are and the first; a sheet
    // without any has no warning. A text result longer than the .xls
    // reader takes refuses its sheet, naming the cell.
    void errorResultsAreNamed()
    {
        const TempFolder folder;
        const QString path = makeWorkbook(folder, QStringLiteral("formula-results"), QStringLiteral("results.xls"));
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        const QString warning = errorWarning(QStringLiteral("公式"), 4, QStringLiteral("H4"));
        const QVariantMap page = previewExcelPage(
            path, { { QStringLiteral("sheet"), QStringLiteral("公式") } }, 0, 20, cacheRoot, nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QCOMPARE(page.value(QStringLiteral("warnings")).toStringList(), QStringList { warning });
        const QVariantMap other = previewExcelPage(
            path, { { QStringLiteral("sheet"), QStringLiteral("更多") } }, 0, 20, cacheRoot, nullptr);
        QVERIFY(other.value(QStringLiteral("ok")).toBool());
        QCOMPARE(other.value(QStringLiteral("warnings")).toStringList(), QStringList());

        const QVariantList sheets = page.value(QStringLiteral("sheets")).toList();
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets.at(2).toMap().value(QStringLiteral("error")).toString(),
            QStringLiteral("excel_cell_text_too_long:工作表“长公式”的单元格 B2 文本过长，.xls 读取器无法读取；"
                           "请将工作簿另存为 .xlsx 后导入"));

        QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
        mapping.insert(QStringLiteral("xColumn"), 1);
        mapping.insert(QStringLiteral("yColumn"), 2);
        const SourceLoadResult imported
            = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
        QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
        QCOMPARE(imported.sources.constFirst()->importInfo.value(QStringLiteral("warnings")).toStringList(),
            QStringList { warning });
        QVariantMap job { { QStringLiteral("excel"), true } };
        applySourceLoadEnd(job, imported, QString(), 0);
        QCOMPARE(job.value(QStringLiteral("message")).toString(),
            QStringLiteral("Excel 已导入 12 个点，跳过 0 条异常，纠正 0 条颠倒坐标 · ") + warning);
        QCOMPARE(job.value(QStringLiteral("excelResult")).toMap().value(QStringLiteral("warnings")).toStringList(),
            QStringList { warning });
    }

    // A sheet whose formula result cannot be read, or is longer than one
    // plain cell record holds, is refused naming the cell, and the other
    // sheets of the workbook preview.
    void unreadableResultsRefuseTheirSheet_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("error");
        const QString tooLong = QStringLiteral("excel_cell_text_too_long:工作表“long”的单元格 B3 文本过长，"
                                               ".xls 读取器无法读取；请将工作簿另存为 .xlsx 后导入");
        // Gnumeric's STRING record of a text of 8,300 characters (in Excel
        // 97 without the flag byte its continuation needs).
        QTest::newRow("Gnumeric Excel 97, a text of 8,300 characters")
            << QStringLiteral("converted:gnumeric-biff8") << QStringLiteral("long") << QStringLiteral("points€")
            << tooLong;
        QTest::newRow("Gnumeric Excel 95, a text of 8,300 characters")
            << QStringLiteral("converted:gnumeric-biff5") << QStringLiteral("long") << QStringLiteral("points€")
            << tooLong;
        QTest::newRow("LibreOffice, a text of 8,300 characters")
            << QStringLiteral("converted:libreoffice") << QStringLiteral("long") << QStringLiteral("points€")
            << tooLong;
        QTest::newRow("a STRING record counting more than it holds")
            << QStringLiteral("formula-results-cut:5") << QStringLiteral("公式") << QStringLiteral("更多")
            << QStringLiteral("excel_read_failed:工作表“公式”的单元格 E6 的公式结果记录损坏，无法读取");
        QTest::newRow("a formula record too short for its result")
            << QStringLiteral("formula-results-short:5") << QStringLiteral("公式") << QStringLiteral("更多")
            << QStringLiteral("excel_read_failed:工作表“公式”的单元格 B2 的公式结果记录损坏，无法读取");
        // Its result is there, but no plain cell of a fraction fits in its
        // place.
        QTest::newRow("a formula record of 16 bytes")
            << QStringLiteral("formula-results-short16:5") << QStringLiteral("公式") << QStringLiteral("更多")
            << QStringLiteral("excel_read_failed:工作表“公式”的单元格 B3 的公式结果记录损坏，无法读取");
        QTest::newRow("a result of a kind the format has not")
            << QStringLiteral("formula-results-kind:5") << QStringLiteral("公式") << QStringLiteral("更多")
            << QStringLiteral("excel_read_failed:工作表“公式”的单元格 D2 的公式结果记录损坏，无法读取");
    }
    void unreadableResultsRefuseTheirSheet()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(QString, readable);
        QFETCH(QString, error);
        const TempFolder folder;
        const QString path = workbookOf(folder, workbook);
        QVERIFY(!path.isEmpty());
        const QVariantMap page = previewExcelPage(
            path, { { QStringLiteral("sheet"), readable } }, 0, 20, folder.filePath(QStringLiteral("cache")), nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QVERIFY(!page.value(QStringLiteral("items")).toList().isEmpty());
        QString refusal = QStringLiteral("(no sheet %1)").arg(sheet);
        for (const QVariant &listed : page.value(QStringLiteral("sheets")).toList()) {
            if (listed.toMap().value(QStringLiteral("name")).toString() == sheet)
                refusal = listed.toMap().value(QStringLiteral("error")).toString();
        }
        QCOMPARE(refusal, error);
    }
};

QTEST_GUILESS_MAIN(TestXlsFormulas)
#include "tst_xlsformulas.moc"
