/*
 * Checks reading Excel workbooks from the file to the imported points. A test takes a copy of a
 * real workbook or has one made by a script, takes its fingerprint, and lets the cache build, the
 * preview or the import work on it in a cache root inside the test's own temporary folder. Sound
 * workbooks are compared with what GDAL's tools and cs2cs print; damaged or oversized ones must
 * give an exact error and leave no cache file behind. Errors are compared as whole texts, code and
 * message together, so a changed wording has to be changed here too.
 */
#include "../cache/sourcefixtures.h"
#include "excelfixtures.h"
#include "maps/crs/displayprojection.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/excel/xlsworkbook.h"
#include "spatial/project/projectblobs.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <cpl_conv.h>
#include <functional>

using namespace tessary::spatial;
using tessary::test::TempFolder;
using tessary::test::cache::runTool;
using namespace tessary::test::excel;

namespace {

// The trailing slash matters, as file names are appended directly. initTestCase checks the folder
// before the tests use it.
const QString kReadxl = QStringLiteral("/usr/lib/R/site-library/readxl/extdata/");

// A private copy of a real workbook, so that touching it changes nothing else.
QString copyOf(const TempFolder &folder, const QString &name)
{
    const QString copy = folder.filePath(name);
    // QFile::copy does not overwrite, so a file left under that name would make the copy fail.
    QFile::remove(copy);
    if (!QFile::copy(kReadxl + name, copy))
        return {};
    return copy;
}

QString buildError(const QString &path, const QString &cacheRoot)
{
    try {
        // The fingerprint is taken inside the try block as well, so a path that is refused before
        // any build also comes back as text; fingerprintRefusals relies on that.
        buildWorkbookCache(path, workbookFingerprint(path), cacheRoot, nullptr);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Nothing of a failed build may stay in the cache root.
QStringList cacheLeftovers(const QString &cacheRoot)
{
    // The pattern takes in both the published "excel-<fingerprint>.sqlite" files and the
    // "excel-preparing-" ones. A cache root that was never created lists nothing and counts as
    // empty.
    return QDir(cacheRoot).entryList({ QStringLiteral("excel-*") }, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Columns count from 0: latitude is column 0 and longitude column 1, so x is 1 and y is 0, and the
// name comes from column 3, "mag". In the "separate" mode x and y have a column each, hence the -1
// for a joint coordinate column. `autoSwap` is open to the caller so that a test can ask for a
// second, different mapping of the same sheet.
QVariantMap quakesMapping(bool autoSwap = false)
{
    return { { QStringLiteral("sheet"), QStringLiteral("quakes") },
        { QStringLiteral("mode"), QStringLiteral("separate") }, { QStringLiteral("xColumn"), 1 },
        { QStringLiteral("yColumn"), 0 }, { QStringLiteral("coordinateColumn"), -1 },
        { QStringLiteral("nameColumn"), 3 }, { QStringLiteral("delimiter"), QStringLiteral(",") },
        { QStringLiteral("order"), QStringLiteral("xy") }, { QStringLiteral("crs"), QStringLiteral("EPSG:4326") },
        { QStringLiteral("autoSwap"), autoSwap }, { QStringLiteral("name"), QStringLiteral("地震") } };
}

qint64 ogrCount(const QString &path, const QString &where)
{
    // `where` goes into GDAL's SQL as it stands. The answer is taken from the first "= number" in
    // the output, so "= 292" gives 292; output without one gives 0, which is why a test should
    // also pin a count that is not zero.
    const QString text = QString::fromUtf8(runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-oo"), QStringLiteral("HEADERS=FORCE"),
            QStringLiteral("-oo"), QStringLiteral("FIELD_TYPES=AUTO"), path, QStringLiteral("-sql"),
            QStringLiteral("SELECT COUNT(*) FROM quakes WHERE ") + where }));
    static const QRegularExpression count(QStringLiteral("= (\\d+)"));
    return count.match(text).captured(1).toLongLong();
}

} // namespace

// The workbook cache, the preview and the point import against readxl's real
// workbooks, with GDAL's own tools as the oracle, and the limits on
// workbooks made at test time. CTest runs the functions as two entries that
// name them (CMakeLists.txt): a new function is added to one of those lists.
class TestExcelImport : public QObject
{
    Q_OBJECT

private:
    // Asks the preview first and then the import, on one cache root, and wants the same error from
    // both. The QTest macros return only from this helper, so its callers have nothing left to do
    // after it.
    void refuseDamaged(const QString &kind, const QString &argument, const QString &error)
    {
        const TempFolder folder;
        // The name must carry the suffix that fits the kind, since it tells which format the file
        // is to be read as: "cut-xls" becomes datasets.xls and "cut-sheet" becomes datasets.xlsx.
        const QString path = makeWorkbook(folder, kind,
            kind.endsWith(QLatin1String("-xls")) ? QStringLiteral("datasets.xls") : QStringLiteral("datasets.xlsx"),
            argument);
        QVERIFY(!path.isEmpty());
        const QString cache = folder.filePath(QStringLiteral("cache"));
        const QVariantMap preview = previewExcelPage(path, quakesMapping(), 0, 20, cache, nullptr);
        QCOMPARE(preview.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(prepareExcel(path, quakesMapping(), workbookFingerprint(path), cache, nullptr).error, error);
        // Looked at after both calls, so a file left by either of them is found.
        QVERIFY(cacheLeftovers(cache).isEmpty());
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes QTest skip the test functions, so an absent package
        // shows as one clear message and not as a failure in each test.
        QVERIFY2(QFileInfo::exists(kReadxl + QStringLiteral("datasets.xlsx")), "r-cran-readxl is not installed");
    }

    void cacheMatchesOgrinfo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("argument");
        // An empty kind means an untouched copy of readxl's file; any other kind has the script
        // make a changed one, to which `argument` is passed.
        QTest::newRow("xlsx") << QStringLiteral("datasets.xlsx") << QString() << QString();
        QTest::newRow("xls") << QStringLiteral("datasets.xls") << QString() << QString();
        // Sound packages that the checks of the parts must not refuse.
        QTest::newRow("xlsx, every part stored")
            << QStringLiteral("datasets.xlsx") << QStringLiteral("stored") << QString();
        // The argument is the target written into the workbook's relationships. A plain one counts
        // from xl/, so sheets/x.xml is xl/sheets/x.xml, while a leading slash counts from the root
        // of the archive.
        QTest::newRow("xlsx, quakes in xl/sheets/")
            << QStringLiteral("datasets.xlsx") << QStringLiteral("moved-sheet") << QStringLiteral("sheets/x.xml");
        QTest::newRow("xlsx, quakes at the root, absolute target")
            << QStringLiteral("datasets.xlsx") << QStringLiteral("moved-sheet") << QStringLiteral("/x.xml");
        QTest::newRow("xlsx, UTF-16 workbook and relationships")
            << QStringLiteral("datasets.xlsx") << QStringLiteral("utf16-rels") << QString();
        QTest::newRow("xlsx, entries named with backslashes")
            << QStringLiteral("datasets.xlsx") << QStringLiteral("backslashes") << QString();
    }
    void cacheMatchesOgrinfo()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, argument);
        const TempFolder folder;
        const QString path = kind.isEmpty() ? copyOf(folder, file) : makeWorkbook(folder, kind, file, argument);
        QVERIFY(!path.isEmpty());
        // A refusal fails the row with its code.
        QCOMPARE(buildError(path, folder.filePath(QStringLiteral("cache"))), QString());
        // The build inside buildError has already published the file, so this call returns the
        // path of that same file.
        const QString cacheFile
            = buildWorkbookCache(path, workbookFingerprint(path), folder.filePath(QStringLiteral("cache")), nullptr);
        // The name is made from the fingerprint alone, which is how a later call for the same
        // workbook finds the file again.
        QVERIFY(cacheFile.endsWith(QStringLiteral("excel-%1.sqlite").arg(workbookFingerprint(path))));
        const SqliteDatabase db = openSqlite(cacheFile, false);
        const QStringList sheets = { QStringLiteral("iris"), QStringLiteral("mtcars"), QStringLiteral("chickwts"),
            QStringLiteral("quakes") };
        for (const QString &name : sheets) {
            const QVariantMap sheet = lookupWorkbookSheet(db.get(), { { QStringLiteral("sheet"), name } });
            const QList<OgrRow> expected = ogrinfoRows(path, name);
            // Guards first() below, and keeps a silent ogrinfo from passing as an empty sheet.
            QVERIFY(!expected.isEmpty());
            QCOMPARE(sheet.value(QStringLiteral("total")).toInt(), expected.size());
            const QVariantList fields = sheet.value(QStringLiteral("fields")).toList();
            // Fields and cells are paired by index in this test, which holds because ogrinfo
            // prints each column of these four sheets. Sheets with unset fields need
            // compareSheetWithOgrinfo, which looks the labels up.
            QCOMPARE(fields.size(), expected.first().names.size());
            for (int i = 0; i < fields.size(); ++i) {
                const QVariantMap field = fields.at(i).toMap();
                // Labels are stored without outer spaces, while ogrinfo prints the header as it
                // stands, so only the expected side is trimmed.
                QCOMPARE(field.value(QStringLiteral("label")).toString(), expected.first().names.at(i).trimmed());
                const QString type = expected.first().types.at(i);
                const QString want = type == QLatin1String("Integer") || type == QLatin1String("Integer64")
                    ? QStringLiteral("Integer64")
                    : type == QLatin1String("Real") ? QStringLiteral("Double")
                                                    : QStringLiteral("String");
                QCOMPARE(field.value(QStringLiteral("type")).toString(), want);
            }
            SqliteStatement rows = prepareStatement(db.get(),
                QStringLiteral("SELECT position,line,cells FROM rows WHERE sheet=%1 ORDER BY position")
                    .arg(sheet.value(QStringLiteral("id")).toInt()));
            int position = 0;
            while (stepStatement(rows.get())) {
                const OgrRow &row = expected.at(position);
                QCOMPARE(columnInt64(rows.get(), 0), qint64(position));
                QCOMPARE(columnInt64(rows.get(), 1), row.fid >= 2 ? row.fid : position + 2);
                const QVariantList cells = decodeProjectRecord(columnBlob(rows.get(), 2)).toList();
                for (int i = 0; i < cells.size(); ++i) {
                    const QString &value = row.values.at(i);
                    const QVariant &cell = cells.at(i);
                    // A printed "(null)" has to be a null in the cache. The row number goes into
                    // the message because the macro alone would not tell which row failed.
                    if (value == QLatin1String("(null)"))
                        QVERIFY2(cell.isNull(), qPrintable(name + QStringLiteral(" row %1").arg(position)));
                    else if (cell.typeId() == QMetaType::Double)
                        QVERIFY2(qAbs(cell.toDouble() - value.toDouble()) <= 1e-12 * qMax(1.0, qAbs(value.toDouble())),
                            qPrintable(cell.toString() + QStringLiteral(" != ") + value));
                    else
                        QCOMPARE(cell.toString(), value);
                }
                ++position;
            }
            QCOMPARE(position, expected.size());
        }
        // The second build finds the published file without opening the workbook.
        QCOMPARE(buildWorkbookCache(path, workbookFingerprint(path), folder.filePath(QStringLiteral("cache")), nullptr),
            cacheFile);
    }

    void previewPages_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("next");
        QTest::newRow("first page") << 0 << 20 << 20 << qint64(20);
        // The sheet has 1000 rows: from offset 990 a page of 20 finds only 10, and with nothing
        // after them the next offset is -1. An offset past the end is a valid, empty page and not
        // an error.
        QTest::newRow("last rows") << 990 << 20 << 10 << qint64(-1);
        QTest::newRow("past the end") << 2000 << 20 << 0 << qint64(-1);
        // A full page inside the sheet points to offset + limit, here 100 + 100 = 200.
        QTest::newRow("largest page") << 100 << 100 << 100 << qint64(200);
    }
    void previewPages()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        const TempFolder folder;
        const QString path = copyOf(folder, QStringLiteral("datasets.xlsx"));
        const QVariantMap page = previewExcelPage(path, { { QStringLiteral("sheet"), QStringLiteral("quakes") } },
            offset, limit, folder.filePath(QStringLiteral("cache")), nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 1000);
        QTEST(int(page.value(QStringLiteral("items")).toList().size()), "items");
        QTEST(page.value(QStringLiteral("nextOffset")).toLongLong(), "next");
        // The two counts describe the page and not the whole sheet, so together they give the
        // number of items on it, 0 for the page past the end.
        QCOMPARE(page.value(QStringLiteral("valid")).toInt() + page.value(QStringLiteral("invalid")).toInt(),
            page.value(QStringLiteral("items")).toList().size());
    }

    void previewDetectsQuakes()
    {
        const TempFolder folder;
        const QString path = copyOf(folder, QStringLiteral("datasets.xlsx"));
        const QString cache = folder.filePath(QStringLiteral("cache"));
        // An empty mapping shows the first sheet.
        QVariantMap first = previewExcelPage(path, {}, 0, 20, cache, nullptr);
        QCOMPARE(first.value(QStringLiteral("mapping")).toMap().value(QStringLiteral("sheet")).toString(),
            QStringLiteral("iris"));
        // An incomplete mapping is no failure of the page: the rows, sheets and file name still
        // arrive. The missing choice is told in mappingError and again as the reason of the row,
        // and canImport stays false until it is made.
        QCOMPARE(
            first.value(QStringLiteral("mappingError")).toString(), QStringLiteral("请选择经度（X）列和纬度（Y）列"));
        QVERIFY(!first.value(QStringLiteral("canImport")).toBool());
        const QVariantList firstItems = first.value(QStringLiteral("items")).toList();
        QCOMPARE(firstItems.first().toMap().value(QStringLiteral("reason")).toString(),
            QStringLiteral("请选择经度（X）列和纬度（Y）列"));
        QCOMPARE(first.value(QStringLiteral("sheets")).toList().size(), 4);
        QCOMPARE(first.value(QStringLiteral("fileName")).toString(), QStringLiteral("datasets.xlsx"));

        const QVariantMap page
            = previewExcelPage(path, { { QStringLiteral("sheet"), QStringLiteral("quakes") } }, 0, 20, cache, nullptr);
        const QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
        // The request named only the sheet; the answer holds the complete mapping with the
        // detected columns, ready to be handed to prepareExcel as it is.
        QCOMPARE(mapping.size(), 11);
        QCOMPARE(mapping.value(QStringLiteral("xColumn")).toInt(), 1); // long
        QCOMPARE(mapping.value(QStringLiteral("yColumn")).toInt(), 0); // lat
        // Without a name in the request, the file name without its suffix is used.
        QCOMPARE(mapping.value(QStringLiteral("name")).toString(), QStringLiteral("datasets"));
        QVERIFY(page.value(QStringLiteral("canImport")).toBool());
        const QVariantMap row = page.value(QStringLiteral("items")).toList().first().toMap();
        // Items carry the spreadsheet's row number. The header is row 1, so the first item is row
        // 2.
        QCOMPARE(row.value(QStringLiteral("row")).toInt(), 2);
        QCOMPARE(row.value(QStringLiteral("cells")).toList().value(1).toString(), QStringLiteral("181.62"));
        // 181.62 lies beyond 180 degrees, so this row is refused with a reason, yet the sheet as a
        // whole can still be imported.
        QVERIFY(!row.value(QStringLiteral("valid")).toBool());
        QVERIFY(!row.value(QStringLiteral("reason")).toString().isEmpty());
        QCOMPARE(page.value(QStringLiteral("fingerprint")).toString(), workbookFingerprint(path));

        // A page holds at most 100 rows. A larger limit and a negative offset are both refused,
        // with the same code.
        QCOMPARE(previewExcelPage(path, {}, 0, 101, cache, nullptr).value(QStringLiteral("error")).toString(),
            QStringLiteral("invalid_excel_page"));
        QCOMPARE(previewExcelPage(path, {}, -1, 20, cache, nullptr).value(QStringLiteral("error")).toString(),
            QStringLiteral("invalid_excel_page"));
        // A sheet that is named but does not exist is an error; only a mapping without a sheet
        // falls back to the first one.
        QCOMPARE(previewExcelPage(path, { { QStringLiteral("sheet"), QStringLiteral("nope") } }, 0, 20, cache, nullptr)
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("excel_sheet_missing:工作表不存在，请重新选择"));
    }

    // Decimal cells read in the preview as a reader of the sheet wrote them,
    // not in the exponent form ("1e-04").
    void previewShowsPlainDecimals()
    {
        const TempFolder folder;
        const QString path = makeWorkbook(folder, QStringLiteral("decimals"), QStringLiteral("decimals.xlsx"));
        QVERIFY(!path.isEmpty());
        const QVariantMap page = previewExcelPage(path, { { QStringLiteral("sheet"), QStringLiteral("data") } }, 0, 20,
            folder.filePath(QStringLiteral("cache")), nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QStringList values;
        // The cells at index 2 are compared as text, so 0.00000015 must keep all its zeros and
        // 123456789.123 all its digits; a comparison of numbers would let the exponent form pass.
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            values.append(item.toMap().value(QStringLiteral("cells")).toList().value(2).toString());
        QCOMPARE(values,
            (QStringList { QStringLiteral("0.0001"), QStringLiteral("0.000001"), QStringLiteral("0.00000015"),
                QStringLiteral("123456789.123") }));
    }

    void importQuakesAgainstOgrinfo()
    {
        const TempFolder folder;
        const QString path = copyOf(folder, QStringLiteral("datasets.xlsx"));
        const QString cache = folder.filePath(QStringLiteral("cache"));
        const QString fingerprint = workbookFingerprint(path);
        auto control = std::make_shared<SourceTaskControl>();
        const SourceLoadResult result = prepareExcel(path, quakesMapping(), fingerprint, cache, control);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.sources.size(), 1);
        const SpatialSource &source = *result.sources.first();
        // The two conditions split the sheet at the edge of the valid longitudes, and GDAL does
        // the counting, so the import is not measured by its own arithmetic.
        const qint64 inside = ogrCount(path, QStringLiteral("long <= 180"));
        const qint64 beyond = ogrCount(path, QStringLiteral("long > 180"));
        // Pins a number that is not zero, so a failed ogrinfo run, which counts as 0, cannot pass.
        // Of the 1000 rows, 708 are skipped and 292 are left.
        QCOMPARE(beyond, 708);
        QCOMPARE(source.count, inside);
        QCOMPARE(source.type, 1);
        QCOMPARE(source.name, QStringLiteral("地震"));
        QCOMPARE(source.importInfo.value(QStringLiteral("imported")).toLongLong(), inside);
        QCOMPARE(source.importInfo.value(QStringLiteral("skipped")).toLongLong(), beyond);
        QCOMPARE(source.importInfo.value(QStringLiteral("total")).toLongLong(), 1000);
        // Examples of skipped rows stop at 20, though 708 rows were skipped.
        QCOMPARE(source.importInfo.value(QStringLiteral("examples")).toList().size(), 20);
        QCOMPARE(source.importInfo.value(QStringLiteral("nameField")).toString(), QStringLiteral("mag"));
        QCOMPARE(source.importInfo.value(QStringLiteral("format")).toString(), QStringLiteral("excel"));
        // The progress must have reached 100 by the time the call returns.
        QCOMPARE(control->progress.load(), 100);
        QVERIFY(source.key.startsWith(QStringLiteral("excel-points-v3-")));
        // Only imported points may count towards the extent: a skipped longitude such as 181.62
        // would push the right edge past 180. The small allowance on the left is for rounding.
        QVERIFY(source.extent.left() >= 165.67 - 1e-9 && source.extent.right() <= 180);

        // The same mapping again: the point cache is reused; another switch: a new key.
        const SourceLoadResult again = prepareExcel(path, quakesMapping(), fingerprint, cache, control);
        QVERIFY(again.cacheHit);
        QCOMPARE(again.sources.first()->key, source.key);
        // Only autoSwap differs from the call before. The whole mapping belongs to the key, so a
        // changed switch must not be answered from the points of the earlier import.
        const SourceLoadResult swapped = prepareExcel(path, quakesMapping(true), fingerprint, cache, control);
        QVERIFY(!swapped.cacheHit);
        QVERIFY(swapped.sources.first()->key != source.key);

        // A workbook saved after the preview is refused before anything is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The contents stay the same and only the modification time moves, so this also shows that
        // the time is part of the fingerprint. The five seconds ahead make sure the new time
        // differs from the copy's, however coarse the file system's clock is.
        file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        file.close();
        const SourceLoadResult stale = prepareExcel(path, quakesMapping(), fingerprint, cache, control);
        QCOMPARE(stale.error, QStringLiteral("excel_file_changed:文件与预览不一致，请重新预览"));
        QVERIFY(stale.sources.isEmpty());
    }

    // Projected coordinate columns (东坐标, 北坐标) of real places, imported
    // in their own system: every point lies where cs2cs puts the values
    // GDAL reads from the sheet.
    void importProjectedAgainstCs2cs_data()
    {
        QTest::addColumn<int>("epsg");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        // Six quakes lie on 180°: written to 0.1 mm, their easting passes the
        // edge of the projection by a hundredth of a millimetre.
        QTest::newRow("Web Mercator, the quakes")
            << 3857 << 994 << 6 << QStringLiteral("坐标超出 Web Mercator 范围（纬度约 ±85.051129°）。") << QString();
        QTest::newRow("WGS 84 / UTM 50N, cities") << 32650 << 2 << 0 << QString() << QString();
        // CGCS2000 reaches WGS 84 only by the ballpark operation, which the
        // import does not take: every row is refused, and nothing is made.
        QTest::newRow("CGCS2000 Gauss-Kruger 117E, cities")
            << 4509 << 0 << 2
            << QStringLiteral("没有覆盖此坐标系适用区域的可靠基准转换。可启用近似显示；测量用途需提供当地转换参数。")
            << QStringLiteral("excel_no_valid_rows:没有有效坐标，未创建图层");
    }
    void importProjectedAgainstCs2cs()
    {
        QFETCH(int, epsg);
        QFETCH(int, points);
        QFETCH(int, skipped);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        const TempFolder folder;
        // The EPSG code goes in through the overload with a count, so the script gets "3857" as
        // its argument.
        const QString path = makeWorkbook(folder, QStringLiteral("projected"), QStringLiteral("projected.xlsx"), epsg);
        QVERIFY(!path.isEmpty());
        const QString cache = folder.filePath(QStringLiteral("cache"));
        const QString crs = QStringLiteral("EPSG:%1").arg(epsg);

        // The headers are recognised; the system is the user's choice, and
        // projected values are never taken for swapped degrees.
        const QVariantMap preview = previewExcelPage(
            path, { { QStringLiteral("crs"), crs }, { QStringLiteral("autoSwap"), true } }, 0, 100, cache, nullptr);
        QVERIFY2(preview.value(QStringLiteral("ok")).toBool(),
            qPrintable(preview.value(QStringLiteral("error")).toString()));
        const QVariantMap mapping = preview.value(QStringLiteral("mapping")).toMap();
        // The user names no columns here; 1 and 2 must be found from the east and north headers.
        QCOMPARE(mapping.value(QStringLiteral("xColumn")).toInt(), 1);
        QCOMPARE(mapping.value(QStringLiteral("yColumn")).toInt(), 2);
        QCOMPARE(preview.value(QStringLiteral("corrected")).toInt(), 0);
        for (const QVariant &item : preview.value(QStringLiteral("items")).toList()) {
            // A row may only be valid or refused for the reason its case names. Where the case
            // names none, each row shown has to be valid.
            const QString itemReason = item.toMap().value(QStringLiteral("reason")).toString();
            QVERIFY2(itemReason.isEmpty() || itemReason == reason, qPrintable(itemReason));
        }

        // The mapping and the fingerprint are those the preview returned, so the import runs with
        // just the columns and options that the preview reported.
        const SourceLoadResult result
            = prepareExcel(path, mapping, preview.value(QStringLiteral("fingerprint")).toString(), cache, nullptr);
        if (!error.isEmpty()) {
            QCOMPARE(result.error, error);
            QVERIFY(result.sources.isEmpty());
            // The pattern looks for point files only, since the workbook cache made by the preview
            // may rightly stay.
            QVERIFY(QDir(cache)
                        .entryList({ QStringLiteral("*points*") }, QDir::AllEntries | QDir::NoDotAndDotDot)
                        .isEmpty());
            return;
        }
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        const SpatialSource &source = *result.sources.first();
        QCOMPARE(source.count, points);
        QCOMPARE(source.importInfo.value(QStringLiteral("skipped")).toInt(), skipped);
        // Where nothing was skipped the list is empty and the loop checks nothing; the count above
        // covers that case.
        for (const QVariant &example : source.importInfo.value(QStringLiteral("examples")).toList())
            QCOMPARE(example.toMap().value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(source.crs, crs);

        // The oracle: the sheet as GDAL reads it, through cs2cs (easting and
        // northing in, longitude and latitude out).
        const QStringList csv
            = QString::fromUtf8(runTool(QStringLiteral("ogr2ogr"),
                                    { QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), path,
                                        QStringLiteral("-oo"), QStringLiteral("HEADERS=FORCE") }))
                  .split(u'\n', Qt::SkipEmptyParts)
                  .mid(1);
        // Refused rows are in the CSV as well, hence points plus skipped. The lookup by row number
        // further down needs each row in its place.
        QCOMPARE(csv.size(), points + skipped);
        QByteArray input;
        // Sections 1 and 2 are the second and third columns: "A,500000,4400000" becomes the line
        // "500000 4400000".
        for (const QString &line : csv)
            input += (line.section(u',', 1, 1) + u' ' + line.section(u',', 2, 2)).toUtf8() + '\n';
        // Both systems here take easting first, as the sheet gives it.
        const QStringList expected
            = QString::fromUtf8(runTool(QStringLiteral("cs2cs"),
                                    { QStringLiteral("-d"), QStringLiteral("10"), crs, QStringLiteral("OGC:CRS84"),
                                        folder.writeFile(QStringLiteral("xy.txt"), input) }))
                  .split(u'\n', Qt::SkipEmptyParts);
        // One line out for each line in keeps a row's index the same on both sides of the
        // transformation.
        QCOMPARE(expected.size(), csv.size());

        SqliteDatabase db = openSourceDatabase(source);
        SqliteStatement rows
            = prepareStatement(db.get(), QStringLiteral("SELECT fid,geom,attrs FROM features ORDER BY id"));
        int compared = 0;
        while (stepStatement(rows.get())) {
            const qint64 line = columnInt64(rows.get(), 0); // the spreadsheet's row number
            // Attribute blobs of rows of every length hold exactly one value.
            const QByteArray attributes = columnBlob(rows.get(), 2);
            QCOMPARE(encodeSourceValue(decodeSourceValue(attributes)), attributes);
            SourceGeometry geometry;
            QVERIFY(decodeSourceGeometry(columnBlob(rows.get(), 1), geometry));
            // The stored geometry is in the map's world coordinates and has to be turned back into
            // degrees first. A point is the first position of the first part.
            const QPointF lonLat = worldToLonLat(geometry.parts.value(0).value(0));
            // Row 2 is the first data row and so index 0, hence the - 2; refused rows leave gaps
            // in the fids but not in `expected`. The output is split at runs of white space, and
            // the height in the third place is not used.
            const QStringList values = expected.value(int(line) - 2).split(QRegularExpression(QStringLiteral("\\s+")));
            // 1e-8 degrees is about a millimetre on the ground. The ten decimals asked of cs2cs
            // are finer than that, so its rounding does not count.
            TESSARY_COMPARE_POINT(lonLat, QPointF(values.value(0).toDouble(), values.value(1).toDouble()), 1e-8);
            ++compared;
        }
        // Without this count a database with no rows would pass, as the loop would compare
        // nothing.
        QCOMPARE(compared, points);
    }

    void canceledImportLeavesNothing()
    {
        const TempFolder folder;
        const QString path = copyOf(folder, QStringLiteral("datasets.xlsx"));
        const QString cache = folder.filePath(QStringLiteral("cache"));
        auto control = std::make_shared<SourceTaskControl>();
        // The flag is set before either call, so this covers a cancellation that is already there
        // at the start, not one that comes in the middle of a read.
        control->canceled.store(true);
        QCOMPARE(prepareExcel(path, quakesMapping(), workbookFingerprint(path), cache, control).error,
            QStringLiteral("canceled"));
        QCOMPARE(previewExcelPage(path, {}, 0, 20, cache, control).value(QStringLiteral("error")).toString(),
            QStringLiteral("canceled"));
        QVERIFY(cacheLeftovers(cache).isEmpty());
    }

    // A published cache file damaged after its publication (cut by a power
    // cut, overwritten, a page of rows lost): the preview and the import
    // each remove it and build it again from the workbook, once, and read
    // the rebuilt file whole.
    void damagedPublishedCacheIsRebuilt_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut to half") << QStringLiteral("cut");
        QTest::newRow("overwritten with text") << QStringLiteral("text");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("a page of rows zeroed") << QStringLiteral("zeroed");
    }

    void damagedPublishedCacheIsRebuilt()
    {
        QFETCH(QString, damage);
        const TempFolder folder;
        const QString path = copyOf(folder, QStringLiteral("datasets.xls"));
        const QString cache = folder.filePath(QStringLiteral("cache"));
        const QString fingerprint = workbookFingerprint(path);
        // This preview publishes the cache file that is damaged below, and its items are the
        // measure for the rebuilt one.
        const QVariantMap sound = previewExcelPage(path, quakesMapping(), 0, 20, cache, nullptr);
        QVERIFY2(
            sound.value(QStringLiteral("ok")).toBool(), qPrintable(sound.value(QStringLiteral("error")).toString()));
        const QString published = QDir(cache).filePath(QStringLiteral("excel-%1.sqlite").arg(fingerprint));
        const qint64 size = QFileInfo(published).size();
        // The zeroed case overwrites the last page but one, which must not be the first page with
        // the file's header. More than three pages of 4096 bytes make sure of that.
        QVERIFY(size > 3 * 4096);
        // Opening with ReadWrite keeps the contents, so two of the cases empty the file themselves
        // with resize(0). A QVERIFY in here returns from the lambda only; the checks after each
        // call have to show the rest.
        const auto spoil = [&] {
            QFile file(published);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == QLatin1String("cut")) {
                QVERIFY(file.resize(size / 2));
            } else if (damage == QLatin1String("text")) {
                QVERIFY(file.resize(0));
                // 16 bytes taken 400 times make 6400 bytes: a file of some size that is no
                // database at all, unlike the empty one below.
                file.write(QByteArray("quakes,lat,long\n").repeated(400));
            } else if (damage == QLatin1String("empty")) {
                QVERIFY(file.resize(0));
            } else {
                // The last page but one: the size and the header stay right.
                QVERIFY(file.seek((size / 4096 - 2) * 4096));
                file.write(QByteArray(4096, '\0'));
            }
        };

        spoil();
        const QVariantMap again = previewExcelPage(path, quakesMapping(), 0, 20, cache, nullptr);
        QCOMPARE(again.value(QStringLiteral("error")).toString(), QString());
        // The items have to equal those from before the damage; an answer without an error could
        // still have lost rows.
        QCOMPARE(again.value(QStringLiteral("items")), sound.value(QStringLiteral("items")));
        QCOMPARE(again.value(QStringLiteral("total")).toInt(), 1000);

        // The preview has just repaired the file, so it is damaged once more; otherwise the import
        // would find a sound cache and its own repair would go untested.
        spoil();
        const SourceLoadResult result = prepareExcel(path, quakesMapping(), fingerprint, cache, nullptr);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.sources.size(), 1);
        QCOMPARE(result.sources.first()->importInfo.value(QStringLiteral("total")).toLongLong(), 1000);
        QCOMPARE(result.sources.first()->count, ogrCount(path, QStringLiteral("long <= 180")));
        // The sqlite3 tool opens the published path itself, which shows that the sound file took
        // the place of the damaged one and that the import did not merely read past it.
        QCOMPARE(
            QString::fromUtf8(runTool(QStringLiteral("sqlite3"), { published, QStringLiteral("PRAGMA quick_check") }))
                .trimmed(),
            QStringLiteral("ok"));
        // The published file may stay, but none of the unfinished ones that a rebuild works with.
        QCOMPARE(cacheLeftovers(cache).filter(QStringLiteral("excel-preparing-")), QStringList());
    }

    void refusedWorkbooks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        const QString archive = QStringLiteral("excel_archive_limit:工作簿损坏，或归档内容超过 4096 项");
        // The counts lie one past the limits that acceptedLimits fills exactly: 4097 against 4096
        // entries, and 100001 against 100000 rows further down. A limit that moves has to be
        // changed in both tables.
        QTest::newRow("4097 entries") << QStringLiteral("entries") << 4097 << archive;
        // Kinds that need no number carry 0, which reaches the script as "0".
        QTest::newRow("zip bomb") << QStringLiteral("bomb") << 0
                                  << QStringLiteral("excel_archive_limit:工作簿解压后超过 512 MiB");
        // GDAL-written workbooks made hostile: a directory that lies about the
        // inflated size, a sheet that expands entities, a cell that names a
        // shared string beyond the list.
        QTest::newRow("zip bomb behind a small declared size")
            << QStringLiteral("lying-bomb") << 0 << QStringLiteral("excel_archive_limit:工作簿解压后超过 512 MiB");
        QTest::newRow("entity expansion")
            << QStringLiteral("entity") << 0 << QStringLiteral("excel_archive_limit:工作簿含有实体声明，已拒绝读取");
        QTest::newRow("shared string out of range") << QStringLiteral(
            "shared-index") << 0 << QStringLiteral("excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串");
        // The same with the sheet's elements under a namespace prefix and the
        // index as a character reference: the check reads XML as GDAL does.
        QTest::newRow("shared string out of range, prefixed")
            << QStringLiteral("shared-index-prefixed") << 0
            << QStringLiteral("excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串");
        // GDAL stops at the cut with an error of its own; the shared string
        // named before the cut that does not exist is the fault to report.
        QTest::newRow("shared string out of range in a cut sheet")
            << QStringLiteral("shared-index-cut") << 50
            << QStringLiteral("excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串");
        QTest::newRow("100,001 rows") << QStringLiteral(
            "rows") << 100001 << QStringLiteral("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
        QTest::newRow("not a zip") << QStringLiteral("garbage") << 0 << archive;
        const QString unreadable = QStringLiteral("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
        QTest::newRow("damaged xls") << QStringLiteral("garbage-xls") << 0 << unreadable;
        // What Excel writes for a workbook with an opening password: an OLE
        // compound file around the encrypted package, under either suffix.
        QTest::newRow("password-protected xlsx") << QStringLiteral("encrypted") << 0 << unreadable;
        QTest::newRow("password-protected, named .xls") << QStringLiteral("encrypted-xls") << 0 << unreadable;
    }
    void refusedWorkbooks()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QString, error);
        const TempFolder folder;
        QString path;
        // The two garbage kinds are plain bytes and need no script. "encrypted-xls" is not a kind
        // of the script: it is the same encrypted workbook saved under the .xls suffix, so that
        // the other way of reading meets it too.
        if (kind == QLatin1String("garbage"))
            path = folder.writeFile(QStringLiteral("broken.xlsx"), QByteArray(4096, 'x'));
        else if (kind == QLatin1String("garbage-xls"))
            path = folder.writeFile(QStringLiteral("broken.xls"), QByteArray(4096, 'x'));
        else if (kind == QLatin1String("encrypted-xls"))
            path = makeWorkbook(folder, QStringLiteral("encrypted"), QStringLiteral("made.xls"));
        else
            path = makeWorkbook(folder, kind, QStringLiteral("made.xlsx"), count);
        QVERIFY(!path.isEmpty());
        const QString cache = folder.filePath(QStringLiteral("cache"));
        // The build goes first and the root is found empty after it, so the preview below has to
        // meet the fault itself and cannot answer from something left over.
        QCOMPARE(buildError(path, cache), error);
        QVERIFY(cacheLeftovers(cache).isEmpty());
        // The preview the user sees answers the same, and leaves nothing either.
        const QVariantMap preview = previewExcelPage(path, {}, 0, 20, cache, nullptr);
        QCOMPARE(preview.value(QStringLiteral("error")).toString(), error);
        QVERIFY(cacheLeftovers(cache).isEmpty());
    }

    // Damaged copies of readxl's workbook: GDAL reports the damage of a
    // sheet once, when it first parses it, and then hands out the rows
    // before the damage as if they were the whole sheet. Neither the preview
    // nor the import may show them.
    void damagedWorkbooks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("error");
        const QString damaged = QStringLiteral("excel_read_failed:工作表读取失败");
        // The three cuts leave a tenth, half and nine tenths of the sheet, since rows lost near
        // the end are as much a refusal as rows lost early.
        QTest::newRow("quakes cut at a tenth") << QStringLiteral("cut-sheet") << 10 << damaged;
        QTest::newRow("quakes cut in half") << QStringLiteral("cut-sheet") << 50 << damaged;
        QTest::newRow("quakes cut at nine tenths") << QStringLiteral("cut-sheet") << 90 << damaged;
        QTest::newRow("deflate stream damaged at a fifth") << QStringLiteral("damaged-deflate") << 20 << damaged;
        QTest::newRow("deflate stream damaged in half") << QStringLiteral("damaged-deflate") << 50 << damaged;
        // This cut hits the whole file and not one sheet, so the workbook is refused when it is
        // opened and the error is another one than in the rows around it.
        QTest::newRow("xls cut at three fifths") << QStringLiteral(
            "cut-xls") << 60 << QStringLiteral("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
        // GDAL reads these without an error: the sheets keep their sizes,
        // and the cells of the overwritten stretch come out empty, zero or
        // wrong.
        QTest::newRow("xls, a sector zeroed in iris") << QStringLiteral("zeroed-xls") << 10 << damaged;
        QTest::newRow("xls, a sector zeroed in quakes") << QStringLiteral("zeroed-xls") << 52 << damaged;
        QTest::newRow("xls, a sector of 0xFF bytes in quakes") << QStringLiteral("filled-xls") << 90 << damaged;
    }
    void damagedWorkbooks()
    {
        QFETCH(QString, kind);
        QFETCH(int, percent);
        QFETCH(QString, error);
        // The percentage goes on as text, so that this table and damageReadAsData can share the
        // helper.
        refuseDamaged(kind, QString::number(percent), error);
    }

    // Damage that GDAL reads without an error and imports as good data: a
    // record of a sheet whose type changed (GDAL passes over a type it does
    // not know, and the cell is lost), a sheet list that gives one sheet's
    // name to another's rows, a stored part whose bytes changed (GDAL does
    // not compare the archive's checksums), and sheets the shared-string
    // scan must find where the workbook's relationships put them, in any
    // encoding.
    void damageReadAsData_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("error");
        const QString damaged = QStringLiteral("excel_read_failed:工作表读取失败");
        const QString sharedString = QStringLiteral("excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串");
        QTest::newRow("xls, offsets of iris and quakes swapped")
            << QStringLiteral("swapped-xls") << QString() << damaged;
        // Record type changes: OLD:NEW:the how-many-th record of OLD in quakes.
        QTest::newRow("xls, a number's type unknown")
            << QStringLiteral("retyped-xls") << QStringLiteral("0203:0213:5") << damaged;
        QTest::newRow("xls, a shared-string cell as the workbook's string table")
            << QStringLiteral("retyped-xls") << QStringLiteral("00FD:00FC:2") << damaged;
        QTest::newRow("xls, an RK cell as a BIFF2 one")
            << QStringLiteral("retyped-xls") << QStringLiteral("027E:007E:3") << damaged;
        QTest::newRow("xls, a row as a BIFF3 BOF")
            << QStringLiteral("retyped-xls") << QStringLiteral("0208:0209:10") << damaged;
        QTest::newRow("xls, a number as a formula's text without a formula")
            << QStringLiteral("retyped-xls") << QStringLiteral("0203:0207:5") << damaged;
        QTest::newRow("xls, a number as a later record without its header")
            << QStringLiteral("retyped-xls") << QStringLiteral("0203:0803:5") << damaged;
        QTest::newRow("xls, a number as a row index of the wrong length")
            << QStringLiteral("retyped-xls") << QStringLiteral("0203:020B:5") << damaged;
        // Changes a walk by type alone let pass: the new type's layout,
        // count or place in the sheet does not fit.
        QTest::newRow("xls, a multi-RK cell as a 2-byte setting")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:000F:7") << damaged;
        QTest::newRow("xls, a multi-RK cell as a block's row index")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:00D7:7") << damaged;
        QTest::newRow("xls, a multi-RK cell as page breaks")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:001A:7") << damaged;
        QTest::newRow("xls, a multi-RK cell as a drawing")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:00EC:7") << damaged;
        QTest::newRow("xls, a multi-RK cell as a scenario without a list")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:00AF:7") << damaged;
        QTest::newRow("xls, a shared-string cell as a multi-blank")
            << QStringLiteral("retyped-xls") << QStringLiteral("00FD:00BE:3") << damaged;
        QTest::newRow("xls, an RK cell as a formula's table without a formula")
            << QStringLiteral("retyped-xls") << QStringLiteral("027E:0236:3") << damaged;
        QTest::newRow("xls, a multi-RK cell as phonetic settings")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:00EF:7") << damaged;
        QTest::newRow("xls, a multi-RK cell as a filter without its list")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:009E:7") << damaged;
        QTest::newRow("xls, a shared-string cell as a window pane")
            << QStringLiteral("retyped-xls") << QStringLiteral("00FD:0041:3") << damaged;
        QTest::newRow("xls, a multi-RK cell as a comment")
            << QStringLiteral("retyped-xls") << QStringLiteral("00BD:001C:7") << damaged;
        QTest::newRow("xls, a number as a text cell")
            << QStringLiteral("retyped-xls") << QStringLiteral("0203:0204:5") << damaged;
        QTest::newRow("xlsx, a stored part changed in place")
            << QStringLiteral("stored-changed") << QString() << damaged;
        // The three targets that follow lead to different places: sheets/x.xml is xl/sheets/x.xml,
        // /x.xml lies at the root, and ../elsewhere/x.xml climbs out of xl/. A scan that looked
        // only in the usual folder would pass over the faulty index. The first two also stand in
        // cacheMatchesOgrinfo_data with a sound sheet, so refusing the unusual place itself is no
        // way to pass.
        QTest::newRow("xlsx, a sheet in xl/sheets/ naming a missing shared string")
            << QStringLiteral("moved-sheet-index") << QStringLiteral("sheets/x.xml") << sharedString;
        QTest::newRow("xlsx, the same at the root, absolute target")
            << QStringLiteral("moved-sheet-index") << QStringLiteral("/x.xml") << sharedString;
        QTest::newRow("xlsx, the same reached through ..")
            << QStringLiteral("moved-sheet-index") << QStringLiteral("../elsewhere/x.xml") << sharedString;
        QTest::newRow("xlsx, the same named by UTF-16 relationships")
            << QStringLiteral("utf16-rels-index") << QString() << sharedString;
        // GDAL finds no shared strings under another letter case and shows
        // each string's index in its place.
        QTest::newRow("xlsx, the shared strings under another letter case")
            << QStringLiteral("strings-case") << QString() << sharedString;
        QTest::newRow("xlsx, a UTF-16 workbook declaring an entity") << QStringLiteral(
            "utf16-entity") << QString() << QStringLiteral("excel_archive_limit:工作簿含有实体声明，已拒绝读取");
    }
    void damageReadAsData()
    {
        QFETCH(QString, kind);
        QFETCH(QString, argument);
        QFETCH(QString, error);
        refuseDamaged(kind, argument, error);
    }

    // Page settings after a sheet's cells belong to a custom view (which
    // Excel writes after the window settings): anywhere else they are a
    // damaged record. Records added at the end of "quakes", the last
    // substream, move no sheet.
    void xlsPageSettingsAfterCells_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<bool>("sound");
        // Builds one record: two bytes of type and two of body length, both little-endian, and
        // then the body. The margin record below thus begins 26 00 08 00 and is 12 bytes long.
        const auto record = [](quint16 type, const QByteArray &body) {
            QByteArray bytes(4, '\0');
            qToLittleEndian<quint16>(type, bytes.data());
            qToLittleEndian<quint16>(quint16(body.size()), bytes.data() + 2);
            return bytes + body;
        };
        const QByteArray header = record(0x0014, QByteArray());
        const QByteArray margin = record(0x0026, QByteArray(8, '\0'));
        // The records 01AA and 01AB open and close the custom view. The same header record is
        // accepted between them and refused right after the closing one, so what counts is whether
        // a view is still open, not whether there was one.
        QTest::newRow("in a custom view")
            << record(0x01AA, QByteArray(64, '\0')) + header + margin + record(0x01AB, QByteArray(2, '\0')) << true;
        QTest::newRow("after the custom view")
            << record(0x01AA, QByteArray(64, '\0')) + record(0x01AB, QByteArray(2, '\0')) + header << false;
        QTest::newRow("on their own") << header + margin << false;
    }
    void xlsPageSettingsAfterCells()
    {
        QFETCH(QByteArray, records);
        QFETCH(bool, sound);
        const TempFolder folder;
        // This kind gives the bare workbook stream without the compound file around it, so records
        // can be put in without rebuilding any container.
        const QString streamFile = makeWorkbook(folder, QStringLiteral("workbook-stream"), QStringLiteral("stream"));
        QFile file(streamFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray stream = file.readAll();
        // The last EOF record closes "quakes".
        const qsizetype end = stream.lastIndexOf(QByteArray::fromHex("0a000000"));
        QVERIFY(end > 0);
        // Inserting at the EOF's own offset pushes it back, so the new records are the last ones
        // before the sheet closes.
        stream.insert(end, records);
        QCOMPARE(checkError([&] { checkXlsWorkbookStream(stream); }),
            sound ? QString() : QStringLiteral("excel_read_failed:工作表读取失败"));
    }

    // readxl's other sound workbooks pass the checks of the records and of
    // the parts.
    void soundXlsWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        // The file name is also the row's name, so the name of a failing row tells which workbook
        // was refused.
        for (const char *name : { "clippy.xls", "deaths.xls", "geometry.xls", "type-me.xls", "clippy.xlsx",
                 "deaths.xlsx", "geometry.xlsx", "type-me.xlsx" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void soundXlsWorkbooks()
    {
        QFETCH(QString, file);
        const TempFolder folder;
        const QString path = copyOf(folder, file);
        QVERIFY(!path.isEmpty());
        // Only the acceptance is tested here: the build must raise no error, and the cells are not
        // compared.
        QCOMPARE(buildError(path, folder.filePath(QStringLiteral("cache"))), QString());
    }

    // A workbook stream under 4096 bytes lies in the compound file's mini
    // stream: the check reads it from there, sound or damaged.
    void xlsInTheMiniStream()
    {
        const TempFolder folder;
        const QString sound = makeWorkbook(folder, QStringLiteral("small-xls"), QStringLiteral("small.xls"));
        QVERIFY(!sound.isEmpty());
        const QString cache = folder.filePath(QStringLiteral("cache"));
        // The sound workbook comes first: if it were refused as well, the refusal of its damaged
        // twin would prove nothing.
        const QVariantMap page = previewExcelPage(sound, {}, 0, 20, cache, nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        const QString damaged = makeWorkbook(folder, QStringLiteral("small-xls-zeroed"), QStringLiteral("zeroed.xls"));
        QVERIFY(!damaged.isEmpty());
        QString error;
        // The check is called directly and not through the preview, so the error can only come
        // from its own reading of the stream and not from GDAL.
        try {
            checkXlsWorkbook(damaged);
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        QCOMPARE(error, QStringLiteral("excel_read_failed:工作表读取失败"));
    }

    void acceptedLimits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        // Each count is the largest value still allowed; refusedWorkbooks_data has the entries and
        // the rows with one more.
        QTest::newRow("4096 entries") << QStringLiteral("entries") << 4096;
        QTest::newRow("100,000 rows") << QStringLiteral("rows") << 100000;
        QTest::newRow("32,767 characters") << QStringLiteral("longcell") << 32767;
    }
    void acceptedLimits()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        const TempFolder folder;
        const QString path = makeWorkbook(folder, kind, QStringLiteral("made.xlsx"), count);
        QVERIFY(!path.isEmpty());
        if (kind == QLatin1String("entries")) {
            // An exception from this call fails the test, so coming back from it is the whole
            // result.
            checkXlsxArchive(path); // passes; the archive is no workbook
            return;
        }
        // The two other kinds are real workbooks and have to pass the complete build, not only the
        // check of the archive.
        QCOMPARE(buildError(path, folder.filePath(QStringLiteral("cache"))), QString());
    }

    void duplicateHeadersAndOptions()
    {
        const TempFolder folder;
        // The upper-case suffix is on purpose: .XLSX has to be recognised like .xlsx.
        const QString path = makeWorkbook(folder, QStringLiteral("duplicates"), QStringLiteral("DUP.XLSX"));
        QVERIFY(!path.isEmpty());
        // The options in force before a build are in force again after it.
        CPLSetThreadLocalConfigOption("OGR_XLS_HEADERS", "DISABLE");
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, folder.filePath(QStringLiteral("cache")), nullptr);
        // The options belong to the thread, so this holds for a preview that builds on the calling
        // thread. The default "" makes an unset option read as an empty text.
        QCOMPARE(QString::fromUtf8(CPLGetThreadLocalConfigOption("OGR_XLS_HEADERS", "")), QStringLiteral("DISABLE"));
        QCOMPARE(QString::fromUtf8(CPLGetThreadLocalConfigOption("OGR_XLS_FIELD_TYPES", "")), QString());
        // A null value removes the option, which would otherwise stay set for later tests on this
        // thread.
        CPLSetThreadLocalConfigOption("OGR_XLS_HEADERS", nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QStringList names;
        QStringList labels;
        // The name is the key a column's values are stored under and has to be unique; the label
        // is what the header says and may repeat. The two lists differ only where a number was
        // added.
        for (const QVariant &field : page.value(QStringLiteral("fields")).toList()) {
            names.append(field.toMap().value(QStringLiteral("name")).toString());
            labels.append(field.toMap().value(QStringLiteral("label")).toString());
        }
        // Headers alike, also only in case, are numbered: each column keeps a
        // field of its own.
        QCOMPARE(names,
            (QStringList { QStringLiteral("名称"), QStringLiteral("列2"), QStringLiteral("名称_2"),
                QStringLiteral("Code"), QStringLiteral("CODE_2") }));
        QCOMPARE(labels,
            (QStringList { QStringLiteral("名称"), QStringLiteral("列2"), QStringLiteral("名称"),
                QStringLiteral("Code"), QStringLiteral("CODE") }));
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 2);
    }

    // A blank header gets a made-up name only where no header of the sheet
    // names a column so; a header cell left empty keeps GDAL's name.
    void blankHeaders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("labels");
        // Each case runs for both formats, since they are read by different GDAL drivers and have
        // to give the same names.
        for (const char *suffix : { "xls", "xlsx" }) {
            const QString file = QStringLiteral("headers.") + QLatin1String(suffix);
            // The blank fourth header would be called 列4 after its position, but the fifth column
            // really bears that name and keeps it. The made-up one moves on to 列4_2, while its
            // label stays 列4.
            QTest::addRow("%s, a blank header before a column named 列4", suffix)
                << file << QStringLiteral("名称|lon|lat|  |列4")
                << QStringList { QStringLiteral("名称"), QStringLiteral("lon"), QStringLiteral("lat"),
                       QStringLiteral("列4_2"), QStringLiteral("列4") }
                << QStringList { QStringLiteral("名称"), QStringLiteral("lon"), QStringLiteral("lat"),
                       QStringLiteral("列4"), QStringLiteral("列4") };
            // The text begins with the separator, so the first header cell is empty and not blank:
            // it keeps Field1 and gets no name after its position.
            QTest::addRow("%s, the first header cell empty", suffix)
                << file << QStringLiteral("|名称|lon|lat")
                << QStringList { QStringLiteral("Field1"), QStringLiteral("名称"), QStringLiteral("lon"),
                       QStringLiteral("lat") }
                << QStringList { QStringLiteral("Field1"), QStringLiteral("名称"), QStringLiteral("lon"),
                       QStringLiteral("lat") };
            // 列1 is taken by the second column and 列1_2 by the third, so the blank first one ends
            // at 列1_3. The numbering has to look at the headers still to come, not only at those
            // already passed.
            QTest::addRow("%s, a blank header before 列1 and 列1_2", suffix)
                << file << QStringLiteral(" |列1|列1_2|lon|lat")
                << QStringList { QStringLiteral("列1_3"), QStringLiteral("列1"), QStringLiteral("列1_2"),
                       QStringLiteral("lon"), QStringLiteral("lat") }
                << QStringList { QStringLiteral("列1"), QStringLiteral("列1"), QStringLiteral("列1_2"),
                       QStringLiteral("lon"), QStringLiteral("lat") };
        }
    }
    void blankHeaders()
    {
        QFETCH(QString, file);
        QFETCH(QString, headers);
        QFETCH(QStringList, names);
        QFETCH(QStringList, labels);
        const TempFolder folder;
        const QString path = makeWorkbook(folder, QStringLiteral("headers"), file, headers);
        QVERIFY(!path.isEmpty());
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, folder.filePath(QStringLiteral("cache")), nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QStringList shownNames;
        QStringList shownLabels;
        for (const QVariant &field : page.value(QStringLiteral("fields")).toList()) {
            shownNames.append(field.toMap().value(QStringLiteral("name")).toString());
            shownLabels.append(field.toMap().value(QStringLiteral("label")).toString());
        }
        QCOMPARE(shownNames, names);
        QCOMPARE(shownLabels, labels);
        // Each column keeps its own values under its name.
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        // The made sheet has a single data row, which constFirst() below relies on.
        QCOMPARE(items.size(), 1);
        const QVariantList cells = items.constFirst().toMap().value(QStringLiteral("cells")).toList();
        QCOMPARE(cells.size(), names.size());
        // The row holds v1, v2 and so on from left to right, so a value that slipped into another
        // column shows at once.
        for (int i = 0; i < cells.size(); ++i)
            QCOMPARE(cells.at(i).toString(), QStringLiteral("v%1").arg(i + 1));
    }

    void fingerprintRefusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << QStringLiteral("datasets.xlsx");
        // This path is absolute and has a right suffix, so only the absence of the file can be the
        // reason.
        QTest::newRow("missing") << QStringLiteral("/nonexistent/book.xlsx");
        QTest::newRow("folder") << QStringLiteral("/tmp");
        // DESCRIPTION lies one folder above extdata in the installed package. It is a real file,
        // so only its suffix can be the reason.
        QTest::newRow("other suffix") << kReadxl + QStringLiteral("../DESCRIPTION");
    }
    void fingerprintRefusals()
    {
        QFETCH(QString, path);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, workbookFingerprint(path));
        // The refusal comes while the fingerprint is taken, before any cache is built, so nothing
        // is written to the shared temporary folder named here.
        QCOMPARE(
            buildError(path, QDir::tempPath()), QStringLiteral("excel_file_required:请选择本地 .xls 或 .xlsx 文件"));
    }
};

// Starts the tests on a QCoreApplication, so no display is needed. The moc file below has to be
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExcelImport)
#include "tst_excelimport.moc"
