#include "excelfixtures.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/excel/xlsworkbook.h"
#include "spatial/project/projectblobs.h"
#include "testsupport.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>
#include <QtEndian>

using namespace tessary::spatial;
using namespace tessary::test::excel;
using tessary::test::TempFolder;

namespace {

// The type the cache gives a column that ogrinfo prints with `ogrType`.
QString cacheType(const QString &ogrType)
{
    if (ogrType == QLatin1String("Integer") || ogrType == QLatin1String("Integer64"))
        return QStringLiteral("Integer64");
    return ogrType == QLatin1String("Real") ? QStringLiteral("Double") : QStringLiteral("String");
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
            const QVariantMap sheet = lookupWorkbookSheet(db.get(), { { QStringLiteral("sheet"), name } });
            const QList<OgrRow> expected = ogrinfoRows(path, name);
            QVERIFY2(!expected.isEmpty(), qPrintable(name));
            QCOMPARE(sheet.value(QStringLiteral("total")).toInt(), expected.size());
            if (kind == QLatin1String("rows"))
                QCOMPARE(expected.size(), 65535);
            const QVariantList fields = sheet.value(QStringLiteral("fields")).toList();
            SqliteStatement rows = prepareStatement(db.get(),
                QStringLiteral("SELECT position,line,cells FROM rows WHERE sheet=%1 ORDER BY position")
                    .arg(sheet.value(QStringLiteral("id")).toInt()));
            int position = 0;
            while (stepStatement(rows.get())) {
                QVERIFY(position < expected.size());
                const OgrRow &row = expected.at(position);
                const QString where = QStringLiteral("%1 row %2").arg(name).arg(position);
                QCOMPARE(columnInt64(rows.get(), 0), qint64(position));
                QCOMPARE(columnInt64(rows.get(), 1), row.fid >= 2 ? row.fid : position + 2);
                const QVariantList cells = decodeProjectRecord(columnBlob(rows.get(), 2)).toList();
                QCOMPARE(cells.size(), fields.size());
                // Every field ogrinfo prints is one of the sheet's.
                for (const QString &printed : row.names) {
                    bool known = false;
                    for (const QVariant &field : fields)
                        known = known || field.toMap().value(QStringLiteral("label")).toString() == printed;
                    QVERIFY2(known, qPrintable(where + QStringLiteral(": ") + printed));
                }
                for (int i = 0; i < fields.size(); ++i) {
                    const QVariantMap field = fields.at(i).toMap();
                    const qsizetype at = row.names.indexOf(field.value(QStringLiteral("label")).toString());
                    const QVariant &cell = cells.at(i);
                    if (at < 0 || row.values.at(at) == QLatin1String("(null)")) {
                        QVERIFY2(cell.isNull(), qPrintable(where + QStringLiteral(": ") + cell.toString()));
                        continue;
                    }
                    const QString &value = row.values.at(at);
                    QCOMPARE(field.value(QStringLiteral("type")).toString(), cacheType(row.types.at(at)));
                    if (cell.typeId() == QMetaType::Double)
                        QVERIFY2(qAbs(cell.toDouble() - value.toDouble()) <= 1e-12 * qMax(1.0, qAbs(value.toDouble())),
                            qPrintable(
                                where + QStringLiteral(": ") + cell.toString() + QStringLiteral(" != ") + value));
                    else
                        QVERIFY2(cell.toString() == value,
                            qPrintable(where + QStringLiteral(": ") + cell.toString().left(80) + QStringLiteral(" != ")
                                + value.left(80)));
                }
                ++position;
            }
            QCOMPARE(position, expected.size());
        }
    }

    // A cell text over two CONTINUE records, which GDAL's reader refuses
    // the whole workbook for: the refusal names the sheet and the cell, and
    // the way that imports it.
    void cellTextOverTheReaderLimit()
    {
        const TempFolder folder;
        const QString path = makeXlwtWorkbook(folder, QStringLiteral("longcell"), QStringLiteral("longcell.xls"));
        QVERIFY(!path.isEmpty());
        QCOMPARE(checkError([&] {
            buildWorkbookCache(path, workbookFingerprint(path), folder.filePath(QStringLiteral("cache")), nullptr);
        }),
            QStringLiteral("excel_cell_text_too_long:工作表“长文本”的单元格 E4 文本过长，.xls 读取器无法读取；"
                           "请将工作簿另存为 .xlsx 后导入"));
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
};

QTEST_GUILESS_MAIN(TestXlwtWorkbooks)
#include "tst_xlwtworkbooks.moc"
