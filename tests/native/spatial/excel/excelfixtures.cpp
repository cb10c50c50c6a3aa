/*
 * Makes workbooks by running Python scripts, reads them back with outside readers, and compares
 * those readings with what the workbook cache, the preview and the point import hold. The outside
 * readings come in two forms: ogrinfo's printed text, parsed into rows of names, types and values,
 * and JSON from Python readers, parsed into cells of a kind and a value. The mismatch functions
 * judge one cell and return an empty text on a match, so sheetDifferences can apply whichever of
 * them the caller passes to a whole sheet. compareSheetWithOgrinfo and previewRows record failures
 * with QTest directly, while the mismatch functions leave the verdict to the caller.
 */
#include "excelfixtures.h"

#include "../cache/sourcefixtures.h"
#include "spatial/cache/sourcecache.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/spatialsource.h"
#include "spatial/excel/excelimport.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/project/projectblobs.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <limits>
#include <QTest>

namespace tessary::test::excel {

using namespace tessary::spatial;

namespace {

// The error text of the tool alone decides the result. The callers put `output` among the script's
// arguments as well, and get it back unchanged on success or an empty string after a warning, so
// isEmpty() is the failure test. The file itself is not looked for here.
QString runScript(const QString &script, const QStringList &arguments, const QString &output)
{
    QString error;
    cache::runTool(QStringLiteral("/usr/bin/python3"),
        QStringList { testDataDir() + QStringLiteral("/excel/") + script } + arguments, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(script), qPrintable(error));
    return error.isEmpty() ? output : QString();
}

} // namespace

QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, const QString &argument)
{
    const QString output = folder.filePath(name);
    return runScript(QStringLiteral("makeworkbook.py"), { kind, output, argument }, output);
}

QString makeXlsxCellWorkbook(const TempFolder &folder, const QString &kind, const QString &name, const QString &cell)
{
    const QString output = folder.filePath(name);
    QStringList arguments { kind, output };
    // An empty cell is left out altogether, so the script gets two arguments and not a third empty
    // one; makeWorkbook, in contrast, passes its argument on even when it is empty.
    if (!cell.isEmpty())
        arguments.append(cell);
    return runScript(QStringLiteral("xlsxcellbooks.py"), arguments, output);
}

QString makeWorkbook(const TempFolder &folder, const QString &kind, const QString &name, int count)
{
    // The count travels as text, so a call without one hands the script "0" and not an absent
    // argument.
    return makeWorkbook(folder, kind, name, QString::number(count));
}

QString makeXlwtWorkbook(const TempFolder &folder, const QString &kind, const QString &name)
{
    const QString output = folder.filePath(name);
    return runScript(QStringLiteral("makexlwt.py"), { kind, output }, output);
}

QString makeScriptWorkbook(const TempFolder &folder, const QString &script, const QStringList &arguments,
    const QString &name, const QString &argument)
{
    const QString output = folder.filePath(name);
    // The output path stands between the caller's arguments and the optional last one: {a, b} with
    // the argument c becomes a, b, OUTPUT, c.
    QStringList all = arguments;
    all.append(output);
    if (!argument.isEmpty())
        all.append(argument);
    return runScript(script, all, output);
}

QString checkError(const std::function<void()> &check)
{
    // Only exceptions derived from std::exception become text; anything else that `check` throws
    // passes on to the caller.
    try {
        check();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

// Works through ogrinfo's text line by line: a feature line opens a row, and the field lines after
// it are added to the row opened last. Lines that fit neither pattern are passed over.
QList<OgrRow> ogrinfoRows(const QString &path, const QString &sheet)
{
    QStringList arguments = { QStringLiteral("-ro"), QStringLiteral("-q") };
    // The same two settings, first row as headers and detected field types, go in by different
    // ways: the .xlsx driver takes them as open options, the .xls driver as configuration options.
    if (path.endsWith(QLatin1String(".xlsx")))
        arguments << QStringLiteral("-oo") << QStringLiteral("HEADERS=FORCE") << QStringLiteral("-oo")
                  << QStringLiteral("FIELD_TYPES=AUTO");
    else
        arguments << QStringLiteral("--config") << QStringLiteral("OGR_XLS_HEADERS") << QStringLiteral("FORCE")
                  << QStringLiteral("--config") << QStringLiteral("OGR_XLS_FIELD_TYPES") << QStringLiteral("AUTO");
    arguments << path << sheet;
    const QString text = QString::fromUtf8(cache::runTool(QStringLiteral("ogrinfo"), arguments));
    // "OGRFeature(quakes):2" gives the feature id 2.
    static const QRegularExpression featureLine(QStringLiteral("^OGRFeature\\(.*\\):(\\d+)$"));
    // The first group is greedy, so a header with parentheses of its own stays whole: "  len (cm)
    // (Real) = 5" gives the name "len (cm)", the type "Real" and the value "5".
    static const QRegularExpression fieldLine(QStringLiteral("^  (.*) \\((\\w+)\\) = (.*)$"));
    QList<OgrRow> rows;
    for (const QString &line : text.split(u'\n')) {
        if (const auto m = featureLine.match(line); m.hasMatch()) {
            rows.append(OgrRow { m.captured(1).toLongLong(), {}, {}, {} });
        } else if (const auto f = fieldLine.match(line); f.hasMatch() && !rows.isEmpty()) {
            // The three lists grow together, so one index gives a field's name, type and value.
            // The condition above asks for an open row because last() needs a list that is not
            // empty.
            rows.last().names.append(f.captured(1));
            rows.last().types.append(f.captured(2));
            rows.last().values.append(f.captured(3));
        }
    }
    return rows;
}

// Both integer widths map to the one integer type, and whatever is no number, a date included,
// counts as String.
QString cacheType(const QString &ogrType)
{
    if (ogrType == QLatin1String("Integer") || ogrType == QLatin1String("Integer64"))
        return QStringLiteral("Integer64");
    return ogrType == QLatin1String("Real") ? QStringLiteral("Double") : QStringLiteral("String");
}

// The QTest macros return from this function at the first difference, but not from its caller. A
// caller that must stop there has to ask QTest::currentTestFailed(), as sheetMatchesOgrinfo does.
void compareSheetWithOgrinfo(sqlite3 *db, const QString &name, const QString &oracle, int expectedRows)
{
    const QVariantMap sheet = lookupWorkbookSheet(db, { { QStringLiteral("sheet"), name } });
    const QList<OgrRow> expected = ogrinfoRows(oracle, name);
    // An empty reading is refused first; otherwise an ogrinfo run that printed nothing would agree
    // with a sheet that was cached empty.
    QVERIFY2(!expected.isEmpty(), qPrintable(name));
    QCOMPARE(sheet.value(QStringLiteral("total")).toInt(), expected.size());
    if (expectedRows >= 0)
        QCOMPARE(expected.size(), expectedRows);
    const QVariantList fields = sheet.value(QStringLiteral("fields")).toList();
    // The order by position is what lets the loop counter double as the index into ogrinfo's rows.
    SqliteStatement rows = prepareStatement(db,
        QStringLiteral("SELECT position,line,cells FROM rows WHERE sheet=%1 ORDER BY position")
            .arg(sheet.value(QStringLiteral("id")).toInt()));
    int position = 0;
    while (stepStatement(rows.get())) {
        // Keeps a cache with surplus rows from indexing past the end of `expected`.
        QVERIFY(position < expected.size());
        const OgrRow &row = expected.at(position);
        const QString where = QStringLiteral("%1 row %2").arg(name).arg(position);
        QCOMPARE(columnInt64(rows.get(), 0), qint64(position));
        // `line` is the spreadsheet's row number. A feature id from 2 upwards is already that
        // number; a smaller one is replaced by the position, with the header on row 1, so position
        // 0 gives row 2.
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
            // Fields are found by label and not by index, because ogrinfo leaves out unset fields
            // and the later ones of that row then move forward.
            const qsizetype at = row.names.indexOf(field.value(QStringLiteral("label")).toString());
            const QVariant &cell = cells.at(i);
            // A field left out and one printed as "(null)" both mean no value, and the cache must
            // hold null for either, not an empty text or a zero.
            if (at < 0 || row.values.at(at) == QLatin1String("(null)")) {
                QVERIFY2(cell.isNull(), qPrintable(where + QStringLiteral(": ") + cell.toString()));
                continue;
            }
            const QString &value = row.values.at(at);
            QCOMPARE(field.value(QStringLiteral("type")).toString(), cacheType(row.types.at(at)));
            // ogrinfo's number arrives as printed text, so doubles are compared within a
            // tolerance: relative above 1 and absolute below it. A value of 2000 allows 2e-9, a
            // value of 0.5 allows 1e-12.
            if (cell.typeId() == QMetaType::Double)
                QVERIFY2(qAbs(cell.toDouble() - value.toDouble()) <= 1e-12 * qMax(1.0, qAbs(value.toDouble())),
                    qPrintable(where + QStringLiteral(": ") + cell.toString() + QStringLiteral(" != ") + value));
            else
                QVERIFY2(cell.toString() == value,
                    qPrintable(where + QStringLiteral(": ") + cell.toString().left(80) + QStringLiteral(" != ")
                        + value.left(80)));
        }
        ++position;
    }
    // The check inside the loop catches surplus rows; this one catches rows that the cache lacks.
    QCOMPARE(position, expected.size());
}

bool sheetMatchesOgrinfo(sqlite3 *db, const QString &name, const QString &oracle, int expectedRows)
{
    compareSheetWithOgrinfo(db, name, oracle, expectedRows);
    // The flag covers the whole running test, so a failure recorded before this call also gives
    // false.
    return !QTest::currentTestFailed();
}

XlrdSheet xlrdSheet(const QString &path, const QString &sheet)
{
    return oracleSheet(QStringLiteral("xlrdcells.py"), path, sheet);
}

XlrdSheet oracleSheet(const QString &script, const QString &path, const QString &sheet)
{
    QString error;
    const QByteArray json = cache::runTool(QStringLiteral("/usr/bin/python3"),
        { testDataDir() + QStringLiteral("/excel/") + script, path, sheet }, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(script), qPrintable(error));
    // The script prints an object with "datemode" and "rows", each cell being a pair of kind and
    // value. Output that is no JSON object leaves the sheet without rows and with datemode -1.
    const QJsonObject read = QJsonDocument::fromJson(json).object();
    XlrdSheet result;
    result.datemode = read.value(QStringLiteral("datemode")).toInt(-1);
    for (const QJsonValue &row : read.value(QStringLiteral("rows")).toArray()) {
        QList<XlrdCell> cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append({ cell.toArray().at(0).toString(), cell.toArray().at(1).toVariant() });
        result.rows.append(cells);
    }
    return result;
}

QString xlrdMismatch(const QVariant &cached, const XlrdCell &expected)
{
    return oracleMismatch(cached, expected, QStringLiteral("xlrd"), 1e-12);
}

// The order of the cases matters. Empty results are settled first, so the text, date, boolean and
// number cases below deal only with cells that hold something on both sides.
QString oracleMismatch(const QVariant &cached, const XlrdCell &expected, const QString &reader, double tolerance)
{
    const QString shown = cached.isNull() ? QStringLiteral("(null)") : cached.toString();
    const QString why
        = QStringLiteral("%1 where %2 reads %3 %4").arg(shown, reader, expected.kind, expected.value.toString());
    // Null and an empty text count as the same emptiness.
    const bool empty = cached.isNull() || cached.toString().isEmpty();
    // An error result and an empty text are left empty.
    if (expected.kind == QLatin1String("empty") || expected.kind == QLatin1String("error")
        || (expected.kind == QLatin1String("text") && expected.value.toString().isEmpty()))
        return empty ? QString() : why;
    // From here on the reader found a value, so an empty cell is a difference.
    if (empty)
        return why;
    if (expected.kind == QLatin1String("text"))
        return cached.toString() == expected.value.toString() ? QString() : why;
    if (expected.kind == QLatin1String("date")) {
        // The cache writes dates with slashes; a cell whose format shows a
        // time of day may show midnight, which the readers leave out.
        QString text = cached.toString();
        // "2020/01/02 00:00:00" becomes "2020-01-02" and equals a reader's "2020-01-02"; the nine
        // characters cut are the space and the time. Where the reader's date has a colon it gives
        // a time itself, and midnight stays to be compared.
        text.replace(u'/', u'-');
        if (text.endsWith(QLatin1String(" 00:00:00")) && !expected.value.toString().contains(u':'))
            text.chop(9);
        return text == expected.value.toString() ? QString() : why;
    }
    // The preview shows a Boolean column's cells as true and false.
    if (expected.kind == QLatin1String("boolean") && cached.typeId() == QMetaType::QString
        && (cached == QLatin1String("true") || cached == QLatin1String("false")))
        return (cached == QLatin1String("true")) == (expected.value.toInt() == 1) ? QString() : why;
    // Numbers and booleans (1 or 0), in a number column or as the text of a
    // text column.
    bool ok = false;
    // `ok` is not set for a Boolean, which becomes 1 or 0 without a conversion that could fail;
    // the check below therefore leaves Booleans out.
    const double number = cached.typeId() == QMetaType::Bool ? double(cached.toBool()) : cached.toDouble(&ok);
    if (cached.typeId() != QMetaType::Bool && !ok)
        return why;
    const double wanted = expected.value.toDouble();
    return qAbs(number - wanted) <= tolerance * qMax(1.0, qAbs(wanted)) ? QString() : why;
}

QString exactMismatch(const QVariant &cached, const XlrdCell &expected, const QString &reader)
{
    const bool text = cached.typeId() == QMetaType::QString;
    const bool shownBoolean
        = text && (cached.toString() == QLatin1String("true") || cached.toString() == QLatin1String("false"));
    // Only a cell with content against a number is judged strictly below. Everything else goes to
    // oracleMismatch, after ruling out a shown true or false where the reader has neither a
    // boolean nor a text.
    if (expected.kind != QLatin1String("number") || cached.isNull() || (text && cached.toString().isEmpty())) {
        if (shownBoolean && expected.kind != QLatin1String("boolean") && expected.kind != QLatin1String("text"))
            return QStringLiteral("%1 where %2 reads %3 %4")
                .arg(cached.toString(), reader, expected.kind, expected.value.toString());
        return oracleMismatch(cached, expected, reader, 1e-12);
    }
    const QString why = QStringLiteral("%1 where %2 reads number %3")
                            .arg(cached.toString(), reader, expected.value.toString());
    // oracleMismatch would take true for the number 1; here a Boolean never stands for a number.
    if (cached.typeId() == QMetaType::Bool || shownBoolean)
        return why;
    if (text) {
        // The significant digits: no leading zeros, and no trailing zeros of
        // a whole number (a large one shows its shortest digits padded).
        static const QRegularExpression form(QStringLiteral("^-?([0-9]*)(?:\\.([0-9]*))?(?:e[-+]?[0-9]+)?$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = form.match(cached.toString());
        if (!match.hasMatch())
            return why;
        // Counts the digits that carry the value: "0.00120" leaves "120", since zeros after a
        // decimal point are kept, and "1500000" leaves "15".
        QString digits = match.captured(1) + match.captured(2);
        while (digits.startsWith(u'0'))
            digits.remove(0, 1);
        if (match.captured(2).isEmpty()) {
            while (digits.endsWith(u'0'))
                digits.chop(1);
        }
        // Seventeen significant digits are enough to tell any two doubles apart, so more of them
        // mean the text was not made from the double's own digits.
        if (digits.size() > 17)
            return why;
    }
    bool isNumber = false;
    const double a = cached.toDouble(&isNumber);
    const double b = expected.value.toDouble();
    // The margin scales with the larger of the two values and has no floor at 1, so small numbers
    // are held as strictly as large ones. Two zeros pass, as 0 <= 0.
    return isNumber && qAbs(a - b) <= 2 * std::numeric_limits<double>::epsilon() * qMax(qAbs(a), qAbs(b))
        ? QString()
        : why;
}

// Every page of the sheet's preview: the cell texts by row number. Fails the
// current test when a page fails, unless `error` takes the failure.
QHash<int, QVariantList> previewRows(
    const QString &path, const QString &sheet, const QString &cacheRoot, QVariantMap *firstPage, QString *error)
{
    QHash<int, QVariantList> rows;
    // Each page names the offset of the next, and a negative one ends the loop. Pages of 100 rows
    // are the largest the preview accepts.
    for (int offset = 0; offset >= 0;) {
        const QVariantMap page
            = previewExcelPage(path, { { QStringLiteral("sheet"), sheet } }, offset, 100, cacheRoot, nullptr);
        if (!page.value(QStringLiteral("ok")).toBool()) {
            if (error)
                *error = page.value(QStringLiteral("error")).toString();
            else
                QTest::qFail(qPrintable(page.value(QStringLiteral("error")).toString()), __FILE__, __LINE__);
            // Pages read before the failing one are dropped, so a caller never compares part of a
            // sheet.
            return {};
        }
        if (firstPage && offset == 0)
            *firstPage = page;
        for (const QVariant &item : page.value(QStringLiteral("items")).toList())
            rows.insert(item.toMap().value(QStringLiteral("row")).toInt(),
                item.toMap().value(QStringLiteral("cells")).toList());
        offset = int(page.value(QStringLiteral("nextOffset")).toLongLong());
    }
    return rows;
}

// The differences between what xlrd reads from each data row of the sheet
// and `rows` (the cells by row number); a row that is not there must be
// empty in the sheet. The preview shows the first 512 characters of a text
// (`cut`).
QStringList sheetDifferences(const XlrdSheet &expected, const QHash<int, QVariantList> &rows, const QString &what,
    int cut, const std::function<QString(const QVariant &, const XlrdCell &)> &mismatch)
{
    QStringList differences;
    // Index 0 is the header row. Index r is spreadsheet row r + 1, so the data begin at index 1,
    // which is row 2.
    for (qsizetype r = 1; r < expected.rows.size(); ++r) {
        const QList<XlrdCell> &cells = expected.rows.at(r);
        // A row that is not there gives an empty list, and its cells read as null. It is thus
        // reported only in the columns where the reader found something.
        const QVariantList found = rows.value(int(r) + 1);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            XlrdCell cell = cells.at(c);
            // The cut is made on a copy of the expected cell and only for a positive `cut`; -1
            // compares texts at full length.
            if (cut > 0 && cell.kind == QLatin1String("text"))
                cell.value = cell.value.toString().left(cut);
            const QString why = mismatch(found.value(c), cell);
            if (!why.isEmpty())
                differences.append(QStringLiteral("%1 row %2 column %3: %4").arg(what).arg(r + 1).arg(c + 1).arg(why));
        }
    }
    // The loop above goes by the expected rows and cannot see numbers outside them. With five
    // expected rows the keys 2 to 5 are right, while 1, the header, and 6 are reported.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.key() < 2 || it.key() > expected.rows.size())
            differences.append(QStringLiteral("%1 row %2 is no row of the sheet").arg(what).arg(it.key()));
    }
    return differences;
}

// The attributes of the imported points, in the order of the sheet's
// `fields`, by row number.
QHash<int, QVariantList> importedRows(const SpatialSource &source, const QVariantList &fields)
{
    QHash<int, QVariantList> rows;
    SqliteDatabase db = openSourceDatabase(source);
    SqliteStatement features = prepareStatement(db.get(), QStringLiteral("SELECT fid,attrs FROM features"));
    while (stepStatement(features.get())) {
        // Attributes are stored under the field's name, not its label, and are put back into
        // column order here so that they can be compared by index. One that was not stored reads
        // as null.
        const QVariantMap attributes = decodeSourceValue(columnBlob(features.get(), 1)).toMap();
        QVariantList cells;
        for (const QVariant &field : fields)
            cells.append(attributes.value(field.toMap().value(QStringLiteral("name")).toString()));
        rows.insert(int(columnInt64(features.get(), 0)), cells);
    }
    return rows;
}

QStringList importedDifferences(const SpatialSource &source, const QVariantList &fields, const XlrdSheet &expected,
    const std::function<QString(const QVariant &, const XlrdCell &)> &mismatch)
{
    const QHash<int, QVariantList> rows = importedRows(source, fields);
    QStringList differences;
    // The rows are keyed by their number, so two points stored for one row fall into one entry and
    // show up here as too small a count.
    if (rows.size() != source.count)
        differences.append(
            QStringLiteral("import: %1 points stored where the source counts %2").arg(rows.size()).arg(source.count));
    // Only the rows that gave a point are imported.
    XlrdSheet importedPart = expected;
    for (qsizetype r = 1; r < importedPart.rows.size(); ++r) {
        // Rows that gave no point are emptied and not removed: they then have no cells to compare,
        // and the index of each later row still fits its row number.
        if (!rows.contains(int(r) + 1))
            importedPart.rows[r] = {};
    }
    return differences + sheetDifferences(importedPart, rows, QStringLiteral("import"), -1, mismatch);
}

} // namespace tessary::test::excel
