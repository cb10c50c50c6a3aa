#include "spatial/excel/workbookcache.h"

#include "common/filepublication.h"
#include "common/regularfileopen.h"
#include "spatial/cache/batchpipe.h"
#include "spatial/cache/cacheworkfolder.h"
#include "spatial/cache/cancelableopen.h"
#include "spatial/cache/quietgdalerrors.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/cache/threadconfigoptions.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/excel/workbookreader.h"
#include "spatial/excel/workbooksheetbuilder.h"
#include "spatial/excel/xlsworkbook.h"
#include "spatial/excel/xlsxworkbook.h"
#include "spatial/project/projectblobs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QtEndian>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace tessary::spatial {

namespace {

constexpr qint64 kFreeSpaceToStart = 536870912LL; // 512 MiB
constexpr qint64 kFreeSpaceToContinue = 268435456LL; // 256 MiB
constexpr int kSheetLimit = 100;
constexpr int kColumnLimit = 256;
constexpr qint64 kSheetRowLimit = 100000;
constexpr qint64 kWorkbookCellLimit = 2000000;
constexpr int kCellTextLimit = 32767;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Whether the file is as long as its SQLite header says. SQLite writes the
// page count into the header of every file it commits (valid while the
// change counter beside it matches), so a file cut short is found from its
// first 100 bytes, without reading its pages.
bool lengthMatchesHeader(const QString &file)
{
    QFile cache(file);
    if (!cache.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = cache.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return false;
    const uchar *bytes = reinterpret_cast<const uchar *>(header.constData());
    const quint32 pageSize = qFromBigEndian<quint16>(bytes + 16) == 1 ? 65536 : qFromBigEndian<quint16>(bytes + 16);
    const quint32 pages = qFromBigEndian<quint32>(bytes + 28);
    const bool countValid = qFromBigEndian<quint32>(bytes + 24) == qFromBigEndian<quint32>(bytes + 92);
    return countValid && pages > 0 && cache.size() == qint64(pages) * pageSize;
}

bool isXlsx(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

struct DatasetCloser
{
    void operator()(void *dataset) const
    {
        if (dataset)
            GDALClose(dataset);
    }
};
using DatasetHolder = std::unique_ptr<void, DatasetCloser>;

struct FeatureDestroyer
{
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using FeatureHolder = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer>;

// Name, label and type of each column of one sheet.
QVariantList sheetFields(OGRLayerH layer)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const int count = OGR_FD_GetFieldCount(definition);
    if (count > kColumnLimit)
        fail("excel_column_limit:每张工作表最多 256 列");
    QStringList labels;
    QStringList types;
    for (int i = 0; i < count; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
        labels.append(QString::fromUtf8(OGR_Fld_GetNameRef(field)));
        QString type = QStringLiteral("String");
        if (OGR_Fld_GetSubType(field) == OFSTBoolean) {
            type = QStringLiteral("Boolean");
        } else {
            switch (OGR_Fld_GetType(field)) {
            case OFTInteger:
            case OFTInteger64:
                type = QStringLiteral("Integer64");
                break;
            case OFTReal:
                type = QStringLiteral("Double");
                break;
            default:
                break;
            }
        }
        types.append(type);
    }
    return WorkbookSheetBuilder::fieldList(labels, types);
}

QVariantList rowCells(OGRFeatureH feature, const QList<QString> &types)
{
    QVariantList cells;
    cells.reserve(types.size());
    for (int i = 0; i < types.size(); ++i) {
        if (!OGR_F_IsFieldSetAndNotNull(feature, i)) {
            cells.append(QVariant());
            continue;
        }
        const QString &type = types.at(i);
        if (type == QLatin1String("Integer64")) {
            cells.append(qint64(OGR_F_GetFieldAsInteger64(feature, i)));
        } else if (type == QLatin1String("Double")) {
            cells.append(OGR_F_GetFieldAsDouble(feature, i));
        } else if (type == QLatin1String("Boolean")) {
            cells.append(OGR_F_GetFieldAsInteger(feature, i) != 0);
        } else {
            const QString text = QString::fromUtf8(OGR_F_GetFieldAsString(feature, i));
            if (text.size() > kCellTextLimit)
                fail("excel_cell_limit:单元格内容过长");
            cells.append(text);
        }
    }
    return cells;
}

void checkFreeSpace(QStorageInfo &storage)
{
    storage.refresh();
    if (storage.isValid() && storage.bytesAvailable() < kFreeSpaceToContinue)
        fail("excel_disk_space_low:缓存磁盘空间不足");
}

// One stored row, made on the thread that reads GDAL's features.
struct StoredRow
{
    qint64 sheet = 0;
    qint64 position = 0;
    qint64 line = 0;
    QByteArray cells;
};

struct SheetRecord
{
    qint64 id = 0;
    QString name;
    QByteArray fields;
    qint64 rows = 0;
    // Why the sheet cannot be read; empty for a sheet that was.
    QString error;
    // What the user must know of a sheet that was read (formula cells whose
    // results are errors, imported empty); empty when nothing.
    QString warning;
};

// The work file of a build: its two tables, the rows inserted on a thread
// of their own while the caller reads and encodes the next ones (the two
// take about as long each), and the sheet records after the rows, in one
// transaction.
class CacheFileWriter
{
public:
    explicit CacheFileWriter(const QString &workFile)
        : m_db(openSqlite(workFile, true))
    {
        // Like the source caches: the file is published only after its
        // commit and removed with its work folder when anything fails, so
        // waiting for the disk at the commit protects nothing.
        execSql(m_db.get(), QStringLiteral("PRAGMA synchronous=OFF;"));
        execSql(m_db.get(),
            QStringLiteral(
                "PRAGMA journal_mode=OFF; CREATE TABLE sheets(id INTEGER PRIMARY KEY,name TEXT,fields "
                "BLOB,rows INTEGER,error TEXT,warning TEXT);CREATE TABLE rows(sheet INTEGER,position INTEGER,line "
                "INTEGER,cells BLOB,PRIMARY KEY(sheet,position)); BEGIN;"));
        m_insertRow = prepareStatement(m_db.get(), QStringLiteral("INSERT INTO rows VALUES(?,?,?,?)"));
        m_insertSheet = prepareStatement(m_db.get(), QStringLiteral("INSERT INTO sheets VALUES(?,?,?,?,?,?)"));
        m_inserter = std::make_unique<BatchWorker<StoredRow>>([statement = m_insertRow.get()](const StoredRow &row) {
            bindInt64(statement, 1, row.sheet);
            bindInt64(statement, 2, row.position);
            bindInt64(statement, 3, row.line);
            bindBlob(statement, 4, row.cells);
            stepStatement(statement);
            resetStatement(statement);
        });
    }

    void addRow(StoredRow &&row) { m_inserter->add(std::move(row)); }
    void addSheet(SheetRecord &&record) { m_sheets.append(std::move(record)); }

    // Waits for the row inserts, writes the sheet records and commits.
    void commit()
    {
        m_inserter->finish();
        for (const SheetRecord &record : std::as_const(m_sheets)) {
            bindInt64(m_insertSheet.get(), 1, record.id);
            bindText(m_insertSheet.get(), 2, record.name);
            bindBlob(m_insertSheet.get(), 3, record.fields);
            bindInt64(m_insertSheet.get(), 4, record.rows);
            for (const auto &[column, text] : { std::pair { 5, &record.error }, std::pair { 6, &record.warning } }) {
                if (text->isEmpty())
                    bindNull(m_insertSheet.get(), column);
                else
                    bindText(m_insertSheet.get(), column, *text);
            }
            stepStatement(m_insertSheet.get());
            resetStatement(m_insertSheet.get());
        }
        execSql(m_db.get(), QStringLiteral("COMMIT"));
    }

private:
    // Declared in the order of use: the inserter stops before the
    // statements and the connection close.
    SqliteDatabase m_db;
    SqliteStatement m_insertRow;
    SqliteStatement m_insertSheet;
    std::unique_ptr<BatchWorker<StoredRow>> m_inserter;
    QList<SheetRecord> m_sheets;
};

// The name GDAL opens a workbook by. GDAL reads an .xls workbook through a
// library that opens the path itself, without the checks GDAL's own opens
// get, and would wait there on a named pipe swapped in for the file; it is
// given a link in the work folder to a descriptor checked here instead,
// which names the checked file whatever happens to the path. An .xlsx
// workbook is read through GDAL's checked opens by its own path.
struct CheckedWorkbook
{
    CheckedWorkbook(const QString &path, const QString &workFolder)
        : openPath(path)
    {
#ifdef Q_OS_LINUX
        if (isXlsx(path))
            return;
        RegularOpen opened = RegularOpen::Failed;
        descriptor = openRegularFileDescriptor(path, opened);
        if (opened == RegularOpen::NotRegular)
            fail(kNotRegularDataFile);
        if (descriptor < 0)
            fail("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
        // The suffix tells GDAL which reader to use.
        const QString link = QDir(workFolder).filePath(QStringLiteral("workbook.xls"));
        if (!QFile::link(QStringLiteral("/proc/self/fd/%1").arg(descriptor), link))
            fail("source_cache_not_writable");
        openPath = link;
#else
        Q_UNUSED(workFolder);
#endif
    }
    ~CheckedWorkbook()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    CheckedWorkbook(const CheckedWorkbook &) = delete;
    CheckedWorkbook &operator=(const CheckedWorkbook &) = delete;

    QString openPath;
    int descriptor = -1;
};

} // namespace

QString workbookFingerprint(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (path.isEmpty() || info.isRelative() || !info.isFile()
        || (suffix != QLatin1String("xls") && suffix != QLatin1String("xlsx")))
        fail("excel_file_required:请选择本地 .xls 或 .xlsx 文件");
    const QString text = QStringLiteral("Tessary workbook v5|%1|%2|%3")
                             .arg(info.canonicalFilePath())
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

// Every sheet of an .xlsx workbook into the work file, each cell decided
// from the workbook's own parts (XlsxWorkbook) and each sheet shaped and
// typed by the sheet builder; returns the file's path.
QString copyXlsxSheets(const QString &path, const QString &workFolder, QStorageInfo &storage,
    const std::shared_ptr<SourceTaskControl> &control)
{
    ensureSpreadsheetDrivers();
    // GDAL's zip reader reports an inflate failure; the parts' readers
    // check for one after each chunk.
    QuietGdalErrors quiet;
    QElapsedTimer sinceSpaceCheck;
    sinceSpaceCheck.start();
    const auto poll = [&] {
        throwIfCanceled(control);
        if (sinceSpaceCheck.elapsed() >= 1000) {
            checkFreeSpace(storage);
            sinceSpaceCheck.restart();
        }
    };
    XlsxWorkbook workbook(path, poll);
    const QStringList &names = workbook.sheetNames();
    if (names.isEmpty() || names.size() > kSheetLimit)
        fail("excel_sheet_limit:工作表数量须为 1–100");
    const QString workFile = QDir(workFolder).filePath(QStringLiteral("workbook.sqlite"));
    {
        CacheFileWriter writer(workFile);
        qint64 workbookCells = 0;
        for (int sheet = 0; sheet < names.size(); ++sheet) {
            throwIfCanceled(control);
            WorkbookSheetBuilder builder(names.at(sheet), kWorkbookCellLimit - workbookCells);
            workbook.readSheet(sheet, builder);
            builder.finish();
            for (qint64 position = 0; position < builder.rowCount(); ++position) {
                poll();
                writer.addRow(
                    { sheet, position, builder.rowLine(position), encodeProjectRecord(builder.rowCells(position)) });
            }
            workbookCells += builder.cellCount();
            writer.addSheet({ sheet, names.at(sheet), encodeProjectRecord(builder.fields()), builder.rowCount(),
                QString(), builder.warning() });
        }
        writer.commit();
    }
    return workFile;
}

// Every sheet of the workbook into the work file "workbook.sqlite" of the
// work folder `workFolder`; returns the file's path.
QString copySheets(const QString &path, const QString &workFolder, QStorageInfo &storage,
    const std::shared_ptr<SourceTaskControl> &control)
{
    if (isXlsx(path))
        return copyXlsxSheets(path, workFolder, storage, control);
    ensureSpreadsheetDrivers();

    // Declared in the reverse order of clean-up: the dataset closes before
    // the options and the error handler come back.
    QuietGdalErrors quiet;
    ThreadConfigOptionsGuard options;
    options.set("OGR_XLS_HEADERS", "FORCE");
    options.set("OGR_XLS_FIELD_TYPES", "AUTO");
    // The XLSX driver of GDAL 3.6 has no open options for these and reads
    // only its own configuration keys; without them a sheet whose every
    // cell is text (Chinese headers over text coordinates) loses its header.
    options.set("OGR_XLSX_HEADERS", "FORCE");
    options.set("OGR_XLSX_FIELD_TYPES", "AUTO");

    // Lives as long as the dataset, which may open the workbook again.
    const CheckedWorkbook workbook(path, workFolder);

    // GDAL's .xls reader trusts the records it reads: a damaged one (a
    // picture's record cut short, so that its bytes are read as records)
    // can crash it and the program with it. The records are walked first,
    // through the checked descriptor, and a workbook the walk refuses
    // never reaches GDAL; GDAL then reads a copy of the very stream that
    // was walked.
    checkXlsWorkbook(workbook.openPath);
    throwIfCanceled(control);

    const char *const drivers[] = { "XLSX", "XLS", nullptr };
    const char *const xlsxOptions[] = { "HEADERS=FORCE", "FIELD_TYPES=AUTO", nullptr };
    const auto open = [&](const QString &openPath) {
        return DatasetHolder(GDALOpenEx(openPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
            isXlsx(path) ? xlsxOptions : nullptr, nullptr));
    };
    // GDAL's .xls reader passes over formula cells, and a text over more
    // than one CONTINUE record of the shared-string table is beyond it (from
    // one process to the next it refuses the workbook or reads the text cut
    // short with stray characters after it). GDAL reads a copy of the
    // workbook stream that was walked, in which each formula is the plain
    // cell of its stored result and those texts are cut short; the sheets
    // that show such a text, or a result the copy cannot give, stay in the
    // list with their refusal.
    const QString copy = QDir(workFolder).filePath(QStringLiteral("readable.xls"));
    // The sizes the walk read are the ones GDAL will find: a workbook over
    // the limits is told so before GDAL, which may not open one that large
    // at all.
    const XlsReadableCopy readable = writeXlsReadableCopy(workbook.openPath, copy, [](const XlsReadableCopy &walked) {
        qint64 cells = 0;
        for (const XlsReadableCopy::SheetSize &size : walked.sizes) {
            cells += size.rows * size.columns;
            if (size.rows > kSheetRowLimit || cells > kWorkbookCellLimit)
                fail("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
        }
    });
    const QList<std::pair<QString, QString>> &refused = readable.refused;
    // The sheets that cannot be read, by name, each with its refusal, and
    // the warnings of the others.
    QHash<QString, QString> refusedSheets;
    for (const auto &[sheet, refusal] : refused)
        refusedSheets.insert(sheet, refusal);
    QHash<QString, QString> sheetWarnings;
    for (const auto &[sheet, warning] : readable.warnings)
        sheetWarnings.insert(sheet, warning);
    const quint64 irregularOpens = irregularOpensOnThisThread();
    DatasetHolder dataset = open(readable.written ? copy : workbook.openPath);
    if (irregularOpensOnThisThread() != irregularOpens)
        fail(kNotRegularDataFile);
    if (!dataset) {
        if (!refused.isEmpty())
            throw std::runtime_error(refused.constFirst().second.toStdString());
        fail("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
    }
    QSet<QString> layerNames;
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset.get()); ++i)
        layerNames.insert(QString::fromUtf8(OGR_L_GetName(GDALDatasetGetLayer(dataset.get(), i))));
    // A refusal or warning is found by the sheet's name; one whose sheet
    // GDAL names otherwise would be lost, and the sheet read as if sound.
    for (const auto &[sheet, refusal] : refused) {
        if (!layerNames.contains(sheet))
            throw std::runtime_error(refusal.toStdString());
    }
    for (const auto &[sheet, warning] : readable.warnings) {
        if (!layerNames.contains(sheet))
            fail("excel_read_failed:工作表读取失败");
    }
    if (!refused.isEmpty()) {
        bool readable = false;
        for (const QString &name : std::as_const(layerNames))
            readable = readable || !refusedSheets.contains(name);
        if (!readable)
            throw std::runtime_error(refused.constFirst().second.toStdString());
    }

    const int sheetCount = GDALDatasetGetLayerCount(dataset.get());
    if (sheetCount < 1 || sheetCount > kSheetLimit)
        fail("excel_sheet_limit:工作表数量须为 1–100");

    const QString workFile = QDir(workFolder).filePath(QStringLiteral("workbook.sqlite"));
    {
        CacheFileWriter writer(workFile);
        QElapsedTimer sinceSpaceCheck;
        sinceSpaceCheck.start();
        qint64 workbookCells = 0;

        for (int sheet = 0; sheet < sheetCount; ++sheet) {
            throwIfCanceled(control);
            OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), sheet);
            const QString name = QString::fromUtf8(OGR_L_GetName(layer));
            if (const auto refused = refusedSheets.constFind(name); refused != refusedSheets.cend()) {
                writer.addSheet({ sheet, name, encodeProjectRecord(QVariantList()), 0, *refused, QString() });
                continue;
            }
            const QVariantList fields = sheetFields(layer);
            QList<QString> types;
            for (const QVariant &field : fields)
                types.append(field.toMap().value(QStringLiteral("type")).toString());

            OGR_L_ResetReading(layer);
            qint64 rows = 0;
            for (;;) {
                throwIfCanceled(control);
                if (sinceSpaceCheck.elapsed() >= 1000) {
                    checkFreeSpace(storage);
                    sinceSpaceCheck.restart();
                }
                CPLErrorReset();
                const FeatureHolder feature(OGR_L_GetNextFeature(layer));
                if (!feature)
                    break;
                if (rows + 1 > kSheetRowLimit || workbookCells + fields.size() > kWorkbookCellLimit)
                    fail("excel_row_limit:单表最多 10 万行，工作簿合计最多 200 万单元格");
                const qint64 fid = OGR_F_GetFID(feature.get());
                writer.addRow(
                    { sheet, rows, fid >= 2 ? fid : rows + 2, encodeProjectRecord(rowCells(feature.get(), types)) });
                ++rows;
                workbookCells += fields.size();
            }
            // The XLS driver may report a damaged record once and then hand
            // out the rows before the damage: any failure since the
            // workbook was opened counts.
            if (quiet.sawFailure() || CPLGetLastErrorType() >= CE_Failure)
                fail("excel_read_failed:工作表读取失败");
            writer.addSheet({ sheet, name, encodeProjectRecord(fields), rows, QString(), sheetWarnings.value(name) });
        }
        writer.commit();
    }
    return workFile;
}

} // namespace

QString writeWorkbookCacheFile(const QString &path, const QString &workFolder)
{
    const std::shared_ptr<SourceTaskControl> control;
    QStorageInfo storage(workFolder);
    const CancelableOpen cancelable(path, control);
    // A part that could not be read because the workbook was refused as a
    // named pipe is no damage of the workbook.
    const auto refusedOr = [&cancelable](auto &&step) {
        try {
            return step();
        } catch (...) {
            if (cancelable.metIrregularFile())
                fail(kNotRegularDataFile);
            throw;
        }
    };
    XlsxArchiveCheck check = refusedOr([&] { return XlsxArchiveCheck(path, control); });
    QString workFile;
    try {
        workFile = copySheets(path, workFolder, storage, control);
    } catch (...) {
        // GDAL may trip over a part the scan refuses (a sheet that names
        // shared strings that are not there): the scan's finding is the
        // fault to report, unless a file was refused as a named pipe.
        if (cancelable.metIrregularFile())
            fail(kNotRegularDataFile);
        check.finish();
        throw;
    }
    if (cancelable.metIrregularFile())
        fail(kNotRegularDataFile);
    check.finish();
    return workFile;
}

QString buildWorkbookCache(const QString &path, const QString &fingerprint, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control)
{
    const QString cacheFile = QDir(cacheRoot).filePath(QStringLiteral("excel-%1.sqlite").arg(fingerprint));
    if (QFileInfo::exists(cacheFile)) {
        if (lengthMatchesHeader(cacheFile))
            return cacheFile;
        // Cut short or not SQLite: it would fail every read until the
        // workbook changes, so it makes way for a new build.
        QFile::remove(cacheFile);
    }

    if (!QDir().mkpath(cacheRoot))
        fail("source_cache_not_writable");
    const QStorageInfo storage(cacheRoot);
    // A volume whose free space is unknown is not trusted with the build.
    if (!storage.isValid() || storage.bytesAvailable() < kFreeSpaceToStart)
        fail("excel_disk_space_low:缓存磁盘空间不足");

    throwIfCanceled(control);
    // Removed with what is in it, whichever way the build ends.
    const CacheWorkFolder folder(cacheRoot, QStringLiteral("excel-preparing-"));
    if (!folder.isValid())
        fail("source_cache_not_writable");
    // Everything that reads the workbook's bytes through GDAL runs in the
    // helper, which a damaged workbook may crash.
    const QString workFile = runWorkbookReader(path, folder.path(), control);
    throwIfCanceled(control);
    if (workbookFingerprint(path) != fingerprint)
        fail("excel_file_changed:读取期间文件发生变化，请重新预览");

    // The build writes without waiting for the disk; the file is on it
    // before its name is published, and the name after, so that a power
    // cut leaves either no cache or a whole one.
    if (!syncToDisk(workFile) || !syncToDisk(folder.path()))
        fail("source_cache_publish_failed");
    // QFile::rename never replaces: a file that a concurrent build published
    // first stays, and this build uses it.
    if (!QFile::rename(workFile, cacheFile) && !QFileInfo::exists(cacheFile))
        fail("source_cache_publish_failed");
    if (!syncToDisk(cacheRoot))
        fail("source_cache_publish_failed");
    return cacheFile;
}

bool workbookCacheReadable(const QString &file)
{
    if (!lengthMatchesHeader(file))
        return false;
    try {
        const SqliteDatabase db = openSqliteConnection(file, false);
        SqliteStatement check = prepareStatement(db.get(), QStringLiteral("PRAGMA quick_check"));
        if (!stepStatement(check.get()) || columnText(check.get(), 0) != QLatin1String("ok"))
            return false;
        // The columns every reader of the cache asks for.
        for (const char *query : { "SELECT id,name,fields,rows,error,warning FROM sheets",
                 "SELECT sheet,position,line,cells FROM rows LIMIT 1" }) {
            SqliteStatement statement = prepareStatement(db.get(), QString::fromLatin1(query));
            while (stepStatement(statement.get())) { }
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void readWorkbookCache(const QString &path, const QString &fingerprint, const QString &cacheRoot,
    const std::shared_ptr<SourceTaskControl> &control, const std::function<void(const SqliteDatabase &db)> &read)
{
    for (int attempt = 0;; ++attempt) {
        const QString cacheFile = buildWorkbookCache(path, fingerprint, cacheRoot, control);
        try {
            const SqliteDatabase db = openSqlite(cacheFile, false);
            read(db);
            return;
        } catch (const std::exception &) {
            // A failure of the read's own (a sheet that is not there, the
            // workbook changed) leaves a sound file; only a file that cannot
            // be read is built again.
            if ((control && control->canceled.load()) || workbookCacheReadable(cacheFile))
                throw;
            QFile::remove(cacheFile);
            if (attempt > 0)
                fail("excel_cache_unreadable:工作簿缓存文件无法读取，重建后仍然失败，请检查缓存所在的磁盘");
        }
    }
}

QVariantMap lookupWorkbookSheet(sqlite3 *db, const QVariantMap &mapping)
{
    SqliteStatement query
        = prepareStatement(db, QStringLiteral("SELECT id,name,fields,rows,error,warning FROM sheets WHERE name=?"));
    bindText(query.get(), 1, mapping.value(QStringLiteral("sheet")).toString());
    if (!stepStatement(query.get()))
        fail("excel_sheet_missing:工作表不存在，请重新选择");
    return { { QStringLiteral("id"), int(columnInt64(query.get(), 0)) },
        { QStringLiteral("sheet"), columnText(query.get(), 1) },
        { QStringLiteral("fields"), decodeProjectRecord(columnBlob(query.get(), 2)).toList() },
        { QStringLiteral("total"), int(columnInt64(query.get(), 3)) },
        { QStringLiteral("error"), columnText(query.get(), 4) },
        { QStringLiteral("warning"), columnText(query.get(), 5) } };
}

} // namespace tessary::spatial
