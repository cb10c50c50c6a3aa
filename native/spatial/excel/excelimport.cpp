/*
 * Turns a worksheet held in the workbook cache into a page of checked rows or into a point source.
 * Both entry points check the mapping, take the workbook's fingerprint, read the cached rows
 * inside a readWorkbookCache callback, place them with parseExcelCoordinate and compare the
 * fingerprint again before answering. The preview hands out the fingerprint that the import
 * demands back, so both refer to the same state of the file. Faults inside are thrown and become
 * an error text at the entry points. The import decodes on a second thread and writes on the
 * calling one, with a batch pipe between them.
 */
#include "spatial/excel/excelimport.h"

#include "spatial/cache/batchpipe.h"
#include "spatial/cache/pointsourcebuilder.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/excel/excelmapping.h"
#include "spatial/excel/workbookcache.h"
#include "spatial/project/projectblobs.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace tessary::spatial {

namespace {

constexpr int kPreviewCellLimit = 512;
constexpr int kExampleLimit = 20;

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// A set cancel flag wins over the exception's own text, so whatever error a canceled job happens
// to stop with is reported as "canceled".
QString failureText(const std::exception &error, const SourceTaskControl *control)
{
    if (control && control->canceled.load())
        return QStringLiteral("canceled");
    return QString::fromUtf8(error.what());
}

QVariantList previewCells(const QVariantList &cells)
{
    QVariantList texts;
    texts.reserve(cells.size());
    // The cut applies to the display text alone; coordinates are parsed from the full cells, so a
    // long cell can look shortened and still be valid.
    for (const QVariant &cell : cells)
        texts.append(attributeDisplayText(cell).left(kPreviewCellLimit));
    return texts;
}

QString pointSourceKey(const QString &fingerprint, const QVariantMap &mapping)
{
    // The whole mapping goes into the hash, the layer name included, so a changed name or column
    // gives another key. QVariantMap keeps its keys sorted, so the order in which they were
    // inserted does not matter.
    const QByteArray text
        = fingerprint.toUtf8() + QJsonDocument(QJsonObject::fromVariantMap(mapping)).toJson(QJsonDocument::Compact);
    return QStringLiteral("excel-points-v3-")
        + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// A row of the sheet decoded and placed: its attributes, or why it cannot be
// placed.
struct PlacedRow
{
    qint64 line = 0;
    QVariantMap attributes;
    ExcelCoordinate coordinate;
};

using RowPipe = BatchPipe<PlacedRow>;

} // namespace

QVariantMap previewExcelPage(const QString &path, const QVariantMap &mapping, int offset, int limit,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
{
    try {
        throwIfCanceled(control);
        // A preview may come without a sheet or layer name; both are filled in below.
        if (const QString invalid = parseExcelMapping(mapping, false); !invalid.isEmpty())
            fail(invalid);
        if (offset < 0 || limit < 1 || limit > 100)
            fail(QStringLiteral("invalid_excel_page"));

        const QString fingerprint = workbookFingerprint(path);
        QVariantMap answer;
        // Lists and counters live inside the callback and the answer is assigned as a whole at its
        // end, so a repeated run starts from zero instead of adding to the first.
        readWorkbookCache(path, fingerprint, cacheRoot, control, [&](const SqliteDatabase &db) {
            QVariantList sheets;
            {
                SqliteStatement list
                    = prepareStatement(db.get(), QStringLiteral("SELECT name,rows,error FROM sheets ORDER BY id"));
                while (stepStatement(list.get())) {
                    QVariantMap entry { { QStringLiteral("name"), columnText(list.get(), 0) },
                        { QStringLiteral("rows"), int(columnInt64(list.get(), 1)) } };
                    // A sheet that cannot be read stays in the list, with why.
                    if (const QString error = columnText(list.get(), 2); !error.isEmpty())
                        entry.insert(QStringLiteral("error"), error);
                    sheets.append(entry);
                }
            }

            // Without a chosen sheet the first one by id is shown. Only this copy is changed, not
            // the caller's mapping.
            QVariantMap chosen = mapping;
            if (chosen.value(QStringLiteral("sheet")).toString().isEmpty() && !sheets.isEmpty())
                chosen.insert(QStringLiteral("sheet"), sheets.constFirst().toMap().value(QStringLiteral("name")));
            const QVariantMap sheet = lookupWorkbookSheet(db.get(), chosen);
            const QVariantList fields = sheet.value(QStringLiteral("fields")).toList();
            const int total = sheet.value(QStringLiteral("total")).toInt();

            // The effective mapping is built in layers, later ones winning: guessed columns, the
            // resolved sheet, a layer name from the file name (cut to the 120 characters
            // parseExcelMapping accepts), then the caller's keys. If the headers give columns 0
            // and 1 and the caller sends yColumn 3, the result is 0 and 3; a sent -1 also replaces
            // a guess.
            QVariantMap effective = detectExcelColumns(fields);
            effective.insert(QStringLiteral("sheet"), sheet.value(QStringLiteral("sheet")));
            effective.insert(QStringLiteral("name"), QFileInfo(path).completeBaseName().left(120));
            for (auto it = chosen.cbegin(); it != chosen.cend(); ++it)
                effective.insert(it.key(), it.value());
            // A sheet that cannot be read is shown with its refusal, and the
            // others can still be chosen.
            const QString sheetError = sheet.value(QStringLiteral("error")).toString();
            const QString mappingError
                = sheetError.isEmpty() ? validateExcelColumns(effective, int(fields.size())) : sheetError;
            // What the user must know of the sheet's values (formula cells whose
            // results are errors, shown empty).
            QStringList warnings;
            if (const QString warning = sheet.value(QStringLiteral("warning")).toString(); !warning.isEmpty())
                warnings.append(warning);

            // The page starts by position instead of by an SQL OFFSET, so position must run from 0
            // without gaps for "nextOffset" to be right.
            SqliteStatement page = prepareStatement(db.get(),
                QStringLiteral("SELECT line,cells FROM rows WHERE sheet=? AND position>=? ORDER BY position LIMIT ?"));
            bindInt64(page.get(), 1, sheet.value(QStringLiteral("id")).toInt());
            bindInt64(page.get(), 2, offset);
            bindInt64(page.get(), 3, limit);
            QVariantList items;
            int valid = 0;
            int invalid = 0;
            int corrected = 0;
            while (stepStatement(page.get())) {
                throwIfCanceled(control);
                const QVariantList cells = decodeProjectRecord(columnBlob(page.get(), 1)).toList();
                ExcelCoordinate coordinate;
                // With an unusable mapping the rows are still listed for the user to look at, but
                // none is parsed and each carries the mapping's fault as its reason.
                if (mappingError.isEmpty())
                    coordinate = parseExcelCoordinate(cells, effective);
                else
                    coordinate.reason = mappingError;
                const bool ok = coordinate.reason.isEmpty();
                items.append(QVariantMap { { QStringLiteral("row"), int(columnInt64(page.get(), 0)) },
                    { QStringLiteral("cells"), previewCells(cells) }, { QStringLiteral("valid"), ok },
                    { QStringLiteral("reason"), coordinate.reason },
                    { QStringLiteral("corrected"), coordinate.corrected } });
                if (ok) {
                    ++valid;
                    // Counted among valid rows only. A row with X 89 and Y 120 may be exchanged
                    // and then refused for its latitude: its item says corrected, yet it counts as
                    // invalid.
                    if (coordinate.corrected)
                        ++corrected;
                } else {
                    ++invalid;
                }
            }
            throwIfCanceled(control);
            // Checked after the rows were read and before the answer is filled, so a workbook
            // saved in between gives an error and no page.
            if (workbookFingerprint(path) != fingerprint)
                fail(QStringLiteral("excel_file_changed:文件发生变化，请重新预览"));

            // The sum is made in 64 bits so that a large offset cannot overflow. With 250 rows,
            // offset 200 and 50 items it is 250, which is not below the total, so "nextOffset" is
            // -1.
            const qint64 next = qint64(offset) + items.size();
            answer = { { QStringLiteral("ok"), true }, { QStringLiteral("fingerprint"), fingerprint },
                { QStringLiteral("fileName"), QFileInfo(path).fileName() }, { QStringLiteral("sheets"), sheets },
                { QStringLiteral("fields"), fields }, { QStringLiteral("mapping"), effective },
                { QStringLiteral("items"), items }, { QStringLiteral("total"), total },
                { QStringLiteral("offset"), offset },
                { QStringLiteral("nextOffset"), next < total ? next : qint64(-1) }, { QStringLiteral("valid"), valid },
                { QStringLiteral("invalid"), invalid }, { QStringLiteral("corrected"), corrected },
                { QStringLiteral("mappingError"), mappingError },
                { QStringLiteral("canImport"), mappingError.isEmpty() && total > 0 },
                { QStringLiteral("warnings"), warnings } };
        });
        return answer;
    } catch (const std::exception &error) {
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), failureText(error, control.get()) } };
    }
}

// Checks everything that can be refused without touching rows first, then lets preparePointSource
// pull the points through produceRows. Errors from either thread arrive here as exceptions and end
// up in the result.
SourceLoadResult prepareExcel(const QString &path, const QVariantMap &mapping, const QString &fingerprint,
    const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control)
{
    QElapsedTimer timer;
    timer.start();
    SourceLoadResult result;
    try {
        throwIfCanceled(control);
        if (const QString invalid = parseExcelMapping(mapping, true); !invalid.isEmpty())
            fail(invalid);
        const QString current = workbookFingerprint(path);
        // From here on the given and the current fingerprint are equal, so the later comparisons
        // may use either.
        if (current != fingerprint)
            fail(QStringLiteral("excel_file_changed:文件与预览不一致，请重新预览"));

        readWorkbookCache(path, current, cacheRoot, control, [&](const SqliteDatabase &db) {
            const QVariantMap sheet = lookupWorkbookSheet(db.get(), mapping);
            if (const QString refused = sheet.value(QStringLiteral("error")).toString(); !refused.isEmpty())
                fail(refused);
            const QVariantList fields = sheet.value(QStringLiteral("fields")).toList();
            if (const QString invalid = validateExcelColumns(mapping, int(fields.size())); !invalid.isEmpty())
                fail(invalid);

            SpatialSource source;
            source.key = pointSourceKey(fingerprint, mapping);
            source.path = QFileInfo(path).canonicalFilePath();
            source.name = mapping.value(QStringLiteral("name")).toString().trimmed();
            source.crs = mapping.value(QStringLiteral("crs"), QStringLiteral("EPSG:4326")).toString();
            source.fields = fields;
            const int nameColumn = mapping.value(QStringLiteral("nameColumn"), -1).toInt();
            // The name column is stored by its header text, since the attributes of a point are
            // keyed by field name and not by index.
            if (nameColumn >= 0)
                source.importInfo.insert(QStringLiteral("nameField"),
                    fields.value(nameColumn).toMap().value(QStringLiteral("name")).toString());

            const int sheetId = sheet.value(QStringLiteral("id")).toInt();
            const QString warning = sheet.value(QStringLiteral("warning")).toString();
            // Read once for all rows: the coordinate settings and the field names.
            const ExcelCoordinateRule rule(mapping);
            QStringList fieldNames;
            for (const QVariant &field : fields)
                fieldNames.append(field.toMap().value(QStringLiteral("name")).toString());
            // At least 1, because the progress calculation divides by it.
            const qint64 sheetRows = std::max(sheet.value(QStringLiteral("total")).toInt(), 1);
            // The stored rows are decoded and placed on a thread of their own
            // while this one writes the rows before them: decoding takes about
            // as long as writing, and the two then overlap.
            const auto produceRows = [&](const PointSink &emitPoint) {
                // Declared before the thread and the guard, so it is destroyed after both and the
                // reader cannot outlive the pipe it refers to.
                RowPipe pipe;
                std::thread reader([&] {
                    try {
                        SqliteStatement rows = prepareStatement(
                            db.get(), QStringLiteral("SELECT line,cells FROM rows WHERE sheet=? ORDER BY position"));
                        bindInt64(rows.get(), 1, sheetId);
                        QList<PlacedRow> batch;
                        batch.reserve(RowPipe::kBatchItems);
                        while (stepStatement(rows.get())) {
                            throwIfCanceled(control);
                            PlacedRow row;
                            row.line = columnInt64(rows.get(), 0);
                            const QVariantList cells = decodeProjectRecord(columnBlob(rows.get(), 1)).toList();
                            row.coordinate = parseExcelCoordinate(cells, rule);
                            // A refused row gets no attributes but still goes through the pipe,
                            // because the writing side counts it and reports its reason. For a row
                            // shorter than the field list, value(i) gives an invalid QVariant, so
                            // the point still has every field.
                            if (row.coordinate.reason.isEmpty()) {
                                for (int i = 0; i < fieldNames.size(); ++i)
                                    row.attributes.insert(fieldNames.at(i), cells.value(i));
                            }
                            batch.append(std::move(row));
                            if (batch.size() == RowPipe::kBatchItems) {
                                // When push answers false the reader just ends; there is nobody
                                // left to close the pipe for.
                                if (!pipe.push(std::move(batch)))
                                    return;
                                // The list was moved from, so it is set to a fresh one before it
                                // is filled again.
                                batch = {};
                                batch.reserve(RowPipe::kBatchItems);
                            }
                        }
                        // The last batch is usually shorter than kBatchItems and would be lost
                        // without this push.
                        if (!batch.isEmpty() && !pipe.push(std::move(batch)))
                            return;
                        pipe.close(nullptr);
                    } catch (...) {
                        // An exception leaving a thread function would end the process through
                        // std::terminate, so it is handed to the pipe instead.
                        pipe.close(std::current_exception());
                    }
                });
                // Runs on normal return and on a throw alike, since destroying a joinable
                // std::thread would terminate the process. The pipe is abandoned before the join,
                // so that a reader still at work is told to stop before it is waited for.
                const auto join = qScopeGuard([&] {
                    pipe.abandon();
                    reader.join();
                });
                qint64 total = 0;
                qint64 imported = 0;
                qint64 skipped = 0;
                qint64 corrected = 0;
                QVariantList examples;
                QList<PlacedRow> batch;
                while (pipe.pop(batch)) {
                    for (const PlacedRow &row : std::as_const(batch)) {
                        throwIfCanceled(control);
                        ++total;
                        // Skipped rows count towards progress too: row 50 of 200 stores 25 whether
                        // or not it gave a point.
                        if (control)
                            control->progress.store(int(total * 100 / sheetRows));
                        // Every refused row is counted, but only the first kExampleLimit are kept
                        // with their reason, which bounds the statistics for a sheet full of bad
                        // rows.
                        if (!row.coordinate.reason.isEmpty()) {
                            ++skipped;
                            if (examples.size() < kExampleLimit)
                                examples.append(QVariantMap { { QStringLiteral("row"), row.line },
                                    { QStringLiteral("reason"), row.coordinate.reason } });
                            continue;
                        }
                        // The point's x is the longitude and its y the latitude, both already in
                        // degrees whatever system the mapping names.
                        emitPoint(row.line, row.attributes, QPointF(row.coordinate.longitude, row.coordinate.latitude));
                        ++imported;
                        if (row.coordinate.corrected)
                            ++corrected;
                    }
                    pipe.recycle(std::move(batch));
                    batch = {};
                }
                // Thrown from inside the builder's call, before it receives any statistics to
                // finish the source with.
                if (workbookFingerprint(path) != fingerprint)
                    fail(QStringLiteral("excel_file_changed:导入期间文件发生变化"));
                // The total is the sum of imported and skipped, and corrected rows are part of the
                // imported ones: 10 rows with 3 refused give 7 and 3.
                QVariantMap statistics { { QStringLiteral("format"), QStringLiteral("excel") },
                    { QStringLiteral("sheet"), mapping.value(QStringLiteral("sheet")) },
                    { QStringLiteral("mapping"), mapping }, { QStringLiteral("total"), total },
                    { QStringLiteral("imported"), imported }, { QStringLiteral("skipped"), skipped },
                    { QStringLiteral("corrected"), corrected }, { QStringLiteral("examples"), examples } };
                if (!warning.isEmpty())
                    statistics.insert(QStringLiteral("warnings"), QStringList { warning });
                return statistics;
            };
            // produceRows refers to locals of this callback, so it must not be kept or called
            // after this call returns.
            result = preparePointSource(source, cacheRoot, control, produceRows);
            // A cache file that fails while its rows are read is built again
            // and read once more.
            if (!result.error.isEmpty())
                fail(result.error);
        });
        // A last comparison once the cache read is over, covering the time the builder spent after
        // the final row.
        if (result.error.isEmpty()) {
            throwIfCanceled(control);
            if (workbookFingerprint(path) != fingerprint)
                fail(QStringLiteral("excel_file_changed:导入期间文件发生变化"));
        }
    } catch (const std::exception &error) {
        result.fail(error, control.get());
    }
    // A failed import hands out no source, even if one had been prepared before the last check
    // failed.
    if (!result.error.isEmpty())
        result.sources.clear();
    result.milliseconds = timer.elapsed();
    return result;
}

} // namespace tessary::spatial
