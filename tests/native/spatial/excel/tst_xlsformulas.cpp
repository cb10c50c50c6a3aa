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
    }
    void cellsMatchXlrd()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, sheet);
        QFETCH(int, xColumn);
        QFETCH(int, yColumn);
        QFETCH(int, points);
        const TempFolder folder;
        QString path;
        if (workbook.endsWith(QLatin1String(".xls"))) {
            path = folder.filePath(workbook);
            QVERIFY(QFile::copy(kReadxl + workbook, path));
        } else {
            path = makeWorkbook(folder, workbook.section(u':', 0, 0), QStringLiteral("built.xls"),
                workbook.section(u':', 1, 1).toInt());
            QVERIFY(!path.isEmpty());
        }
        const XlrdSheet expected = xlrdSheet(path, sheet);
        QVERIFY(expected.rows.size() > 1);
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));

        QVariantMap page;
        const QHash<int, QVariantList> previewed = previewRows(path, sheet, cacheRoot, &page);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), expected.rows.size() - 1);
        QStringList differences = xlrdDifferences(expected, previewed, QStringLiteral("preview"), 512);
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
            const QHash<int, QVariantList> rows = importedRows(*imported.sources.constFirst(), fields);
            QCOMPARE(rows.size(), points);
            // Only the rows that gave a point are imported.
            XlrdSheet importedPart;
            importedPart.rows = expected.rows;
            for (qsizetype r = 1; r < importedPart.rows.size(); ++r) {
                if (!rows.contains(int(r) + 1))
                    importedPart.rows[r] = {};
            }
            differences += xlrdDifferences(importedPart, rows, QStringLiteral("import"));
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.mid(0, 20).join(u'\n')));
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
};

QTEST_GUILESS_MAIN(TestXlsFormulas)
#include "tst_xlsformulas.moc"
