#include "excelfixtures.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/excel/workbookreader.h"
#include "spatial/excel/xlsworkbook.h"
#include "spatial/project/projectblobs.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtEndian>
#include <cstdio>
#include <sys/resource.h>

using namespace tessary::spatial;
using namespace tessary::test::excel;
using tessary::test::TempFolder;

namespace {

constexpr char kPreviewChild[] = "--preview-child";

// The child: previews the workbooks listed in `listFile` (one path a line)
// from the `first`, one line per workbook on standard output: its index and
// "ok" or the error. A workbook that crashes the reader ends the child
// before its line.
int previewChild(const QString &listFile, int first, const QString &cacheRoot)
{
    rlimit core { 0, 0 };
    setrlimit(RLIMIT_CORE, &core);
    // This child is the process whose crash the test watches for: it reads
    // the workbooks itself, as the program's workbook helper does.
    readWorkbooksInThisProcess();
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly))
        return 2;
    const QList<QByteArray> paths = list.readAll().split('\n');
    for (int i = first; i < paths.size(); ++i) {
        if (paths.at(i).isEmpty())
            continue;
        const QVariantMap page = previewExcelPage(QString::fromUtf8(paths.at(i)), {}, 0, 20, cacheRoot, nullptr);
        const QString outcome = page.value(QStringLiteral("ok")).toBool()
            ? QStringLiteral("ok")
            : page.value(QStringLiteral("error")).toString().replace(u'\n', u' ');
        std::printf("%d\t%s\n", i, outcome.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}

// The outcome of previewing each of `paths` in a child process: "ok", the
// error, or "crashed" for one that ended the child (the next child goes on
// after it).
QStringList previewInChildren(const TempFolder &folder, const QStringList &paths)
{
    const QString listFile = folder.writeFile(QStringLiteral("previews.txt"), paths.join(u'\n').toUtf8());
    QStringList outcomes(paths.size());
    int next = 0;
    while (next < paths.size()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QLatin1String(kPreviewChild), listFile, QString::number(next),
                folder.filePath(QStringLiteral("cache")) });
        if (!child.waitForStarted() || !child.waitForFinished(-1))
            return {};
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab < 0)
                continue;
            const int index = line.left(tab).toInt();
            outcomes[index] = QString::fromUtf8(line.mid(tab + 1));
            next = index + 1;
        }
        if (child.exitStatus() == QProcess::CrashExit && next < paths.size())
            outcomes[next++] = QStringLiteral("crashed");
        else if (child.exitCode() != 0)
            return {};
    }
    return outcomes;
}

// A workbook of `kind` that xlwt wrote, with its "Workbook" stream and
// where the stream starts in the file (xlwt writes it in one run of
// sectors); `origin` is -1 when any of it failed.
struct XlwtFile
{
    QString path;
    QByteArray file;
    QByteArray stream;
    qsizetype origin = -1;
};

XlwtFile xlwtFile(const TempFolder &folder, const QString &kind)
{
    XlwtFile made;
    made.path = makeXlwtWorkbook(folder, kind, kind + QStringLiteral(".xls"));
    const QString streamFile
        = makeWorkbook(folder, QStringLiteral("workbook-stream"), kind + QStringLiteral(".stream"), made.path);
    QFile in(made.path);
    QFile streamIn(streamFile);
    if (made.path.isEmpty() || streamFile.isEmpty() || !in.open(QIODevice::ReadOnly)
        || !streamIn.open(QIODevice::ReadOnly))
        return made;
    made.file = in.readAll();
    made.stream = streamIn.readAll();
    const qsizetype origin = made.file.indexOf(made.stream.left(512));
    if (origin >= 0 && made.file.mid(origin, made.stream.size()) == made.stream)
        made.origin = origin;
    return made;
}

struct StreamRecord
{
    qsizetype at = 0;
    quint16 type = 0;
    quint16 length = 0;
    int substream = 0;
};

// The records of a sound stream up to the padding after its last substream;
// `substream` counts the substreams from the globals (0).
QList<StreamRecord> streamRecords(const QByteArray &stream)
{
    QList<StreamRecord> records;
    int depth = 0;
    int substream = -1;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        if (depth == 0 && type != 0x0809)
            break;
        if (type == 0x0809 && depth++ == 0)
            ++substream;
        else if (type == 0x000A)
            --depth;
        records.append({ at, type, length, substream });
        at += 4 + length;
    }
    return records;
}

} // namespace

// Workbooks that xlwt writes (as many tools and older pandas do) pass the
// record check of .xls files and reach the cache with what GDAL's XLS driver
// reads, cell for cell; and the check still refuses damage in them.
class TestXlwtWorkbooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/xlwt/__init__.py")),
            "python3-xlwt is not installed");
    }

    void cacheMatchesOgrinfo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("sheets");
        QTest::newRow("plain") << QStringLiteral(
            "plain") << QStringList { QStringLiteral("城市"), QStringLiteral("second"), QStringLiteral("text") };
        QTest::newRow("65,535 rows") << QStringLiteral("rows") << QStringList { QStringLiteral("rows") };
        QTest::newRow("long strings over CONTINUE records")
            << QStringLiteral("longstrings") << QStringList { QStringLiteral("long") };
        QTest::newRow("merged cells") << QStringLiteral("merged") << QStringList { QStringLiteral("merged") };
        QTest::newRow("formulas") << QStringLiteral("formulas") << QStringList { QStringLiteral("formulas") };
        QTest::newRow("dates and times") << QStringLiteral("dates") << QStringList { QStringLiteral("dates") };
        QTest::newRow("frozen and split panes")
            << QStringLiteral("frozen") << QStringList { QStringLiteral("frozen"), QStringLiteral("split") };
        QTest::newRow("protected sheet and workbook")
            << QStringLiteral("protected") << QStringList { QStringLiteral("locked") };
        QTest::newRow("picture over the points") << QStringLiteral("picture") << QStringList { QStringLiteral("图片") };
    }
    void cacheMatchesOgrinfo()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, sheets);
        const TempFolder folder;
        const QString path = makeXlwtWorkbook(folder, kind, kind + QStringLiteral(".xls"));
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        QString cacheFile;
        QCOMPARE(
            checkError([&] { cacheFile = buildWorkbookCache(path, workbookFingerprint(path), cacheRoot, nullptr); }),
            QString());
        const SqliteDatabase db = openSqlite(cacheFile, false);
        SqliteStatement count = prepareStatement(db.get(), QStringLiteral("SELECT COUNT(*) FROM sheets"));
        QVERIFY(stepStatement(count.get()));
        QCOMPARE(columnInt64(count.get(), 0), qint64(sheets.size()));
        for (const QString &name : std::as_const(sheets)) {
            QVERIFY2(sheetMatchesOgrinfo(db.get(), name, path, kind == QLatin1String("rows") ? 65535 : -1),
                qPrintable(name));
        }
    }

    // The limits of rows per sheet and cells per workbook, counted as the
    // cache build counts them (data rows below the header times columns),
    // are told from the workbook's own records before GDAL gets it: GDAL
    // cannot open the text-rich workbook of 65,000 rows and 40 columns (some
    // 65 MB) at all. The workbook of exactly 2,000,000 cells imports.
    void cellLimitBeforeGdal_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rows");
        const QString limit = QStringLiteral("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
        QTest::newRow("65,000 rows of 40 columns, half of them texts") << QStringLiteral("65000x40t") << limit << 0;
        QTest::newRow("50,000 rows of 40 numbers: 2,000,000 cells") << QStringLiteral("50000x40") << QString() << 50000;
        QTest::newRow("50,001 rows of 40 numbers") << QStringLiteral("50001x40") << limit << 0;
    }
    void cellLimitBeforeGdal()
    {
        QFETCH(QString, grid);
        QFETCH(QString, error);
        QFETCH(int, rows);
        const TempFolder folder;
        const QString path = makeWorkbook(folder, QStringLiteral("xlwt-grid"), QStringLiteral("grid.xls"), grid);
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        QString cacheFile;
        QCOMPARE(
            checkError([&] { cacheFile = buildWorkbookCache(path, workbookFingerprint(path), cacheRoot, nullptr); }),
            error);
        if (!error.isEmpty()) {
            QCOMPARE(QDir(cacheRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        const SqliteDatabase db = openSqlite(cacheFile, false);
        QCOMPARE(lookupWorkbookSheet(db.get(), { { QStringLiteral("sheet"), QStringLiteral("grid") } })
                     .value(QStringLiteral("total"))
                     .toInt(),
            rows);
    }

    // A cell text over two CONTINUE records, which GDAL's reader refuses
    // the whole workbook for, refuses only the sheet that shows it: the
    // refusal names the sheet and the cell and the way that imports it,
    // and the other sheets preview and import with the values GDAL reads
    // from the same workbook with a short text in that cell.
    void cellTextOverTheReaderLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("cell");
        QTest::newRow("long text before the sound sheet's texts")
            << QStringLiteral("longnote") << QStringLiteral("shortnote") << QStringLiteral("站点")
            << QStringLiteral("备注") << QStringLiteral("A2");
        QTest::newRow("long text last") << QStringLiteral("longcell") << QString() << QStringLiteral("first")
                                        << QStringLiteral("长文本") << QStringLiteral("E4");
    }
    void cellTextOverTheReaderLimit()
    {
        QFETCH(QString, kind);
        QFETCH(QString, twin);
        QFETCH(QString, sound);
        QFETCH(QString, refused);
        QFETCH(QString, cell);
        const TempFolder folder;
        const QString path = makeXlwtWorkbook(folder, kind, kind + QStringLiteral(".xls"));
        QVERIFY(!path.isEmpty());
        const QString refusal = QStringLiteral("excel_cell_text_too_long:工作表“%1”的单元格 %2 文本过长，.xls "
                                               "读取器无法读取；请将工作簿另存为 .xlsx 后导入")
                                    .arg(refused, cell);
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        QString cacheFile;
        QCOMPARE(
            checkError([&] { cacheFile = buildWorkbookCache(path, workbookFingerprint(path), cacheRoot, nullptr); }),
            QString());
        if (!twin.isEmpty()) {
            const QString oracle = makeXlwtWorkbook(folder, twin, twin + QStringLiteral(".xls"));
            QVERIFY(!oracle.isEmpty());
            const SqliteDatabase db = openSqlite(cacheFile, false);
            QVERIFY(sheetMatchesOgrinfo(db.get(), sound, oracle, -1));
        }

        // The sound sheet previews and imports; the list keeps both sheets.
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        QCOMPARE(page.value(QStringLiteral("mapping")).toMap().value(QStringLiteral("sheet")).toString(), sound);
        QVERIFY(page.value(QStringLiteral("canImport")).toBool());
        const QVariantList sheets = page.value(QStringLiteral("sheets")).toList();
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets.at(0).toMap().value(QStringLiteral("name")).toString(), sound);
        QCOMPARE(sheets.at(0).toMap().value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(sheets.at(1).toMap().value(QStringLiteral("name")).toString(), refused);
        QCOMPARE(sheets.at(1).toMap().value(QStringLiteral("error")).toString(), refusal);
        QVariantMap mapping = page.value(QStringLiteral("mapping")).toMap();
        const SourceLoadResult imported
            = prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
        QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
        QCOMPARE(imported.sources.size(), 1);
        QCOMPARE(imported.sources.constFirst()->count, page.value(QStringLiteral("total")).toInt());

        // The refused sheet, when chosen, says why and cannot be imported.
        const QVariantMap chosen
            = previewExcelPage(path, { { QStringLiteral("sheet"), refused } }, 0, 20, cacheRoot, nullptr);
        QVERIFY(chosen.value(QStringLiteral("ok")).toBool());
        QCOMPARE(chosen.value(QStringLiteral("mappingError")).toString(), refusal);
        QVERIFY(!chosen.value(QStringLiteral("canImport")).toBool());
        QCOMPARE(chosen.value(QStringLiteral("items")).toList().size(), 0);
        QCOMPARE(chosen.value(QStringLiteral("sheets")).toList(), sheets);
        mapping.insert(QStringLiteral("sheet"), refused);
        QCOMPARE(
            prepareExcel(path, mapping, page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr).error,
            refusal);
    }

    // A text over the reader's limit that the shared-string table holds
    // but no cell shows (the cell was changed since) is cut short in the
    // copy GDAL reads as well: both sheets preview, the one that once showed
    // it with its cell's new text, and import.
    void overLongTextNoCellShows()
    {
        const TempFolder folder;
        const XlwtFile sound = xlwtFile(folder, QStringLiteral("longnote"));
        QVERIFY(sound.origin >= 0);
        // 备注!A2 (the long text) is made to show the text of A3.
        qsizetype note = -1;
        qsizetype after = -1;
        for (const StreamRecord &record : streamRecords(sound.stream)) {
            const char *body = sound.stream.constData() + record.at + 4;
            if (record.type != 0x00FD || record.substream != 2 || qFromLittleEndian<quint16>(body + 2) != 0)
                continue;
            if (qFromLittleEndian<quint16>(body) == 1)
                note = record.at;
            else if (qFromLittleEndian<quint16>(body) == 2)
                after = record.at;
        }
        QVERIFY(note >= 0 && after >= 0);
        QByteArray changed = sound.file;
        changed.replace(sound.origin + note + 10, 4, sound.stream.mid(after + 10, 4));
        const QString path = folder.writeFile(QStringLiteral("unused.xls"), changed);
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));

        const QVariantMap page = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
        QVERIFY2(page.value(QStringLiteral("ok")).toBool(), qPrintable(page.value(QStringLiteral("error")).toString()));
        for (const QVariant &sheet : page.value(QStringLiteral("sheets")).toList())
            QCOMPARE(sheet.toMap().value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(page.value(QStringLiteral("total")).toInt(), 12);
        const SourceLoadResult imported = prepareExcel(path, page.value(QStringLiteral("mapping")).toMap(),
            page.value(QStringLiteral("fingerprint")).toString(), cacheRoot, nullptr);
        QVERIFY2(imported.error.isEmpty(), qPrintable(imported.error));
        QCOMPARE(imported.sources.constFirst()->count, qint64(12));

        const QVariantMap notes = previewExcelPage(
            path, { { QStringLiteral("sheet"), QStringLiteral("备注") } }, 0, 20, cacheRoot, nullptr);
        QVERIFY(notes.value(QStringLiteral("ok")).toBool());
        const QVariantList items = notes.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 2);
        for (const QVariant &item : items)
            QCOMPARE(
                item.toMap().value(QStringLiteral("cells")).toList().value(0).toString(), QStringLiteral("后面的文本"));
    }

    // The workbook's date system (DATEMODE: 0 counts from 1900, 1 from
    // 1904) decides every date it holds. Any other value leaves the dates
    // unknown: GDAL's reader would take it for 1904 and move every date by
    // 1,462 days under a sound preview. Such a workbook is refused.
    void unknownDateSystem_data()
    {
        QTest::addColumn<quint16>("mode");
        QTest::addColumn<QString>("error");
        const auto refusal = [](int mode) {
            return QStringLiteral("excel_date_system_unknown:工作簿的日期系统标记为 %1，既不是 1900 也不是 1904 "
                                  "日期系统，其中的日期无法确定；请在电子表格程序中打开并另存后再导入")
                .arg(mode);
        };
        QTest::newRow("1900") << quint16(0) << QString();
        QTest::newRow("1904") << quint16(1) << QString();
        QTest::newRow("2") << quint16(2) << refusal(2);
        QTest::newRow("0xFFFF") << quint16(0xFFFF) << refusal(65535);
    }
    void unknownDateSystem()
    {
        QFETCH(quint16, mode);
        QFETCH(QString, error);
        const TempFolder folder;
        const XlwtFile sound = xlwtFile(folder, QStringLiteral("dates"));
        QVERIFY(sound.origin >= 0);
        QByteArray changed = sound.file;
        int records = 0;
        for (const StreamRecord &record : streamRecords(sound.stream)) {
            if (record.type == 0x0022 && record.substream == 0) {
                QCOMPARE(record.length, quint16(2));
                qToLittleEndian<quint16>(mode, changed.data() + sound.origin + record.at + 4);
                ++records;
            }
        }
        QCOMPARE(records, 1);
        const QString path = folder.writeFile(QStringLiteral("dates.xls"), changed);
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, folder.filePath(QStringLiteral("cache")), nullptr);
        QCOMPARE(page.value(QStringLiteral("error")).toString(), error);
        if (!error.isEmpty())
            return;
        // The dates are xlrd's in the system the workbook names.
        const XlrdSheet expected = xlrdSheet(path, QStringLiteral("dates"));
        QCOMPARE(expected.datemode, int(mode));
        const QVariantList items = page.value(QStringLiteral("items")).toList();
        QCOMPARE(items.size(), 20);
        for (const QVariant &item : items) {
            const int row = item.toMap().value(QStringLiteral("row")).toInt();
            const QString why = xlrdMismatch(
                item.toMap().value(QStringLiteral("cells")).toList().value(0), expected.rows.value(row - 1).value(0));
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    // A workbook none of whose sheets can be read is refused with the
    // refusal of its first, and leaves nothing behind.
    void everySheetOverTheReaderLimit()
    {
        const TempFolder folder;
        const QString path = makeXlwtWorkbook(folder, QStringLiteral("longonly"), QStringLiteral("longonly.xls"));
        QVERIFY(!path.isEmpty());
        const QString cacheRoot = folder.filePath(QStringLiteral("cache"));
        const QVariantMap page = previewExcelPage(path, {}, 0, 20, cacheRoot, nullptr);
        QCOMPARE(page.value(QStringLiteral("error")).toString(),
            QStringLiteral("excel_cell_text_too_long:工作表“长”的单元格 F2 文本过长，.xls 读取器无法读取；"
                           "请将工作簿另存为 .xlsx 后导入"));
        QCOMPARE(tessary::test::folderEntries(cacheRoot), QStringList());
    }

    // GDAL's .xls reader answers a text over more than one CONTINUE record
    // differently from one process to the next: it refuses the workbook, or
    // opens it and gives the text cut short with stray characters after it.
    // Such a text must never reach it: every fresh process refuses the sheet.
    void overLongTextInFreshProcesses()
    {
        const TempFolder folder;
        const QString path = makeXlwtWorkbook(folder, QStringLiteral("longonly"), QStringLiteral("longonly.xls"));
        QVERIFY(!path.isEmpty());
        const QString refusal = QStringLiteral("excel_cell_text_too_long:工作表“长”的单元格 F2 文本过长，.xls "
                                               "读取器无法读取；请将工作簿另存为 .xlsx 后导入");
        for (int run = 0; run < 8; ++run)
            QCOMPARE(previewInChildren(folder, { path }), QStringList { refusal });
    }

    // Every single-bit change of the type of a record of a worksheet's cell
    // table is refused: either the type is none a worksheet holds, or the
    // record's length or place does not fit it. The first 40 records of each
    // type in each sheet, in readxl's datasets.xls and in workbooks that
    // xlwt writes; each sound stream passes first.
    void cellTypeBitFlips_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("least");
        QTest::newRow("readxl's datasets.xls") << QString() << 500;
        for (const char *kind : { "plain", "merged", "formulas", "dates", "frozen", "protected", "picture" })
            QTest::newRow(qPrintable(QStringLiteral("xlwt, ") + QLatin1String(kind)))
                << QString::fromLatin1(kind) << 20;
    }
    void cellTypeBitFlips()
    {
        QFETCH(QString, kind);
        QFETCH(int, least);
        const TempFolder folder;
        QString source;
        if (!kind.isEmpty()) {
            source = makeXlwtWorkbook(folder, kind, kind + QStringLiteral(".xls"));
            QVERIFY(!source.isEmpty());
        }
        const QString streamFile
            = makeWorkbook(folder, QStringLiteral("workbook-stream"), QStringLiteral("stream"), source);
        QVERIFY(!streamFile.isEmpty());
        QFile file(streamFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray stream = file.readAll();
        QCOMPARE(checkError([&] { checkXlsWorkbookStream(stream); }), QString());
        const QSet<quint16> cellTable
            = { 0x0006, 0x00BD, 0x00BE, 0x00D7, 0x00FD, 0x0201, 0x0203, 0x0204, 0x0205, 0x0208, 0x027E };
        int flipped = 0;
        QStringList accepted;
        bool inSheet = false;
        QHash<quint16, int> seen;
        for (qsizetype at = 0; at + 4 <= stream.size();) {
            const quint16 type = qFromLittleEndian<quint16>(stream.constData() + at);
            const quint16 length = qFromLittleEndian<quint16>(stream.constData() + at + 2);
            if (type == 0x0809) {
                inSheet = qFromLittleEndian<quint16>(stream.constData() + at + 6) == 0x0010;
                seen.clear();
            }
            if (inSheet && cellTable.contains(type) && ++seen[type] <= 40) {
                for (int bit = 0; bit < 16; ++bit) {
                    const qsizetype byte = at + bit / 8;
                    stream[byte] = char(stream.at(byte) ^ (1 << (bit % 8)));
                    if (checkError([&] { checkXlsWorkbookStream(stream); }).isEmpty())
                        accepted.append(
                            QStringLiteral("%1 at %2, bit %3").arg(type, 4, 16, QLatin1Char('0')).arg(at).arg(bit));
                    stream[byte] = char(stream.at(byte) ^ (1 << (bit % 8)));
                    ++flipped;
                }
            }
            at += 4 + length;
        }
        QVERIFY2(flipped >= 16 * least, qPrintable(QString::number(flipped)));
        QVERIFY2(accepted.isEmpty(), qPrintable(accepted.mid(0, 20).join(u'\n')));
    }

    // GDAL's .xls reader trusts the records it reads: the OBJ record of a
    // picture cut to length 0 makes it read the picture's bytes as records
    // and crash the program. The preview refuses the workbook instead; the
    // preview runs in a child process, so that a crash fails the test.
    void pictureRecordOfLengthZero()
    {
        const TempFolder folder;
        const XlwtFile sound = xlwtFile(folder, QStringLiteral("picture"));
        QVERIFY(sound.origin >= 0);
        QStringList objects;
        for (const StreamRecord &record : streamRecords(sound.stream)) {
            if (record.type != 0x005D)
                continue;
            QByteArray damaged = sound.file;
            qToLittleEndian<quint16>(0, damaged.data() + sound.origin + record.at + 2);
            objects.append(folder.writeFile(QStringLiteral("object%1.xls").arg(objects.size()), damaged));
        }
        QCOMPARE(objects.size(), 1);
        QCOMPARE(previewInChildren(folder, QStringList { sound.path } + objects),
            (QStringList { QStringLiteral("ok"), QStringLiteral("excel_read_failed:工作表读取失败") }));
    }

    // Every record of a workbook with a picture, a long text and two sheets
    // damaged in its length (0, 1, 0xFFFF, past the stream's end), and the
    // first record of each type in each substream in its first fields (set
    // to 0, 1 and 0xFFFF): no preview crashes, and each either reads or is
    // refused with a sentence.
    void damagedRecordsNeverCrash()
    {
        const TempFolder folder;
        const XlwtFile sound = xlwtFile(folder, QStringLiteral("mixed"));
        QVERIFY(sound.origin >= 0);
        const QByteArray &file = sound.file;
        const QByteArray &stream = sound.stream;
        const qsizetype origin = sound.origin;
        QStringList paths { sound.path };
        QStringList variants { QStringLiteral("sound") };
        const auto add = [&](const StreamRecord &record, qsizetype at, quint16 value, const QString &what) {
            if (qFromLittleEndian<quint16>(file.constData() + origin + at) == value)
                return;
            QByteArray damaged = file;
            qToLittleEndian<quint16>(value, damaged.data() + origin + at);
            paths.append(folder.writeFile(QStringLiteral("v/%1.xls").arg(paths.size()), damaged));
            variants.append(QStringLiteral("%1 at %2 (sheet %3): %4 = %5")
                                .arg(record.type, 4, 16, QLatin1Char('0'))
                                .arg(record.at)
                                .arg(record.substream)
                                .arg(what)
                                .arg(value, 4, 16, QLatin1Char('0')));
        };
        QSet<QPair<int, quint16>> seen;
        const QList<StreamRecord> records = streamRecords(stream);
        for (const StreamRecord &record : records) {
            const quint16 pastTheEnd = quint16(qMin<qsizetype>(0xFFFF, stream.size() - record.at - 3));
            for (const quint16 length : { quint16(0), quint16(1), quint16(0xFFFF), pastTheEnd })
                add(record, record.at + 2, length, QStringLiteral("length"));
            if (seen.contains({ record.substream, record.type }))
                continue;
            seen.insert({ record.substream, record.type });
            for (int field = 0; field + 2 <= qMin<int>(record.length, 8); field += 2)
                for (const quint16 value : { quint16(0), quint16(1), quint16(0xFFFF) })
                    add(record, record.at + 4 + field, value, QStringLiteral("field %1").arg(field));
        }
        const QStringList outcomes = previewInChildren(folder, paths);
        QCOMPARE(outcomes.size(), paths.size());
        QCOMPARE(outcomes.constFirst(), QStringLiteral("ok"));
        static const QRegularExpression sentence(QStringLiteral("^(ok|[a-z_]+:\\S.*)$"));
        QStringList faults;
        int refused = 0;
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            if (!sentence.match(outcomes.at(i)).hasMatch())
                faults.append(variants.at(i) + QStringLiteral(": ") + outcomes.at(i));
            refused += outcomes.at(i) != QLatin1String("ok");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Both ends are reached.
        QVERIFY2(refused > 100 && paths.size() - refused > 100, qPrintable(QString::number(refused)));
        qInfo("%lld variants, %d refused", qlonglong(paths.size()), refused);
    }

    // The walk refuses no sound workbook: every .xls file found on the
    // machine (readxl's, one of them written by LibreOffice) and the
    // workbooks of every kind xlwt writes here preview.
    void soundWorkbooksPreview()
    {
        const TempFolder folder;
        QStringList paths;
        for (const char *root : { "/usr/lib", "/usr/share" }) {
            QDirIterator found(QLatin1String(root), { QStringLiteral("*.xls"), QStringLiteral("*.XLS") }, QDir::Files,
                QDirIterator::Subdirectories);
            while (found.hasNext())
                paths.append(found.next());
        }
        QVERIFY2(paths.size() >= 5, qPrintable(paths.join(u' ')));
        for (const char *kind :
            { "plain", "longstrings", "merged", "formulas", "dates", "frozen", "protected", "picture", "mixed" })
            paths.append(makeXlwtWorkbook(folder, QLatin1String(kind), QLatin1String(kind) + QStringLiteral(".xls")));
        QStringList refused;
        for (const QString &path : std::as_const(paths)) {
            const QVariantMap page
                = previewExcelPage(path, {}, 0, 20, folder.filePath(QStringLiteral("cache")), nullptr);
            if (!page.value(QStringLiteral("ok")).toBool())
                refused.append(path + QStringLiteral(": ") + page.value(QStringLiteral("error")).toString());
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], kPreviewChild) == 0)
        return previewChild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    TestXlwtWorkbooks test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xlwtworkbooks.moc"
