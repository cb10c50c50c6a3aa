#include "spatial/excel/workbookreader.h"

#include "common/converterprocess.h"
#include "common/throwunless.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/excel/workbookcache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr char kProgram[] = "tessary-workbook-reader";
constexpr char kCacheFile[] = "workbook.sqlite";
constexpr char kCompleteMarker[] = "complete";
constexpr char kRefusalFile[] = "refusal.txt";
// The helper's exit codes: read, refused with its text in the refusal file,
// anything else.
constexpr int kExitRead = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;
constexpr int kPollMs = 50;
constexpr int kStartTimeoutMs = 30000;
// Far above what GDAL needs for the largest workbook the limits let through
// (2 million cells); a damaged workbook that makes the reader allocate
// without end fails there instead of taking the machine's memory.
constexpr qint64 kDataLimit = 8LL * 1024 * 1024 * 1024;
constexpr char kReaderFailed[] = "excel_reader_failed:工作簿已损坏或格式异常，无法读取";

std::atomic<bool> readingInThisProcess { false };

QString readerProgram()
{
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(kProgram));
}

bool writeWhole(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

} // namespace

void readWorkbooksInThisProcess()
{
    readingInThisProcess.store(true);
}

QString runWorkbookReader(
    const QString &path, const QString &workFolder, const std::shared_ptr<SourceTaskControl> &control)
{
    if (readingInThisProcess.load())
        return writeWorkbookCacheFile(path, workFolder);
    const QString program = readerProgram();
    throwUnless(QFileInfo(program).isExecutable(), "excel_reader_unavailable:缺少随包的工作簿读取程序，请修复安装");
    const QDir folder(workFolder);
    {
        ConverterProcess process(kDataLimit);
        throwIfCanceled(control);
        if (!process.start(program, { path, workFolder }, workFolder, kStartTimeoutMs))
            throw std::runtime_error("excel_reader_start_failed:无法启动工作簿读取程序");
        // Any throw below leaves through the process's destructor, which
        // kills the group and reaps the helper.
        while (!process.waitForFinished(kPollMs)) {
            process.takeOutput();
            throwIfCanceled(control);
        }
        process.takeOutput();
        process.killGroup();
        if (!process.crashed() && process.exitCode() == kExitRefused) {
            QFile refusal(folder.filePath(QLatin1String(kRefusalFile)));
            const QByteArray text = refusal.open(QIODevice::ReadOnly) ? refusal.readAll() : QByteArray();
            if (!text.isEmpty())
                throw std::runtime_error(text.toStdString());
        }
        throwUnless(!process.crashed() && process.exitCode() == kExitRead, kReaderFailed);
    }
    throwUnless(QFileInfo::exists(folder.filePath(QLatin1String(kCompleteMarker))), kReaderFailed);
    // The helper's word is not taken for the file: one that is cut short,
    // not SQLite or without its tables would be published and fail every
    // read until the workbook changes.
    const QString cacheFile = folder.filePath(QLatin1String(kCacheFile));
    throwUnless(workbookCacheReadable(cacheFile), kReaderFailed);
    return cacheFile;
}

int workbookReaderMain(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WORKBOOK WORKFOLDER\n", kProgram);
        return kExitFailed;
    }
    const QCoreApplication application(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    try {
        const QString written = writeWorkbookCacheFile(path, folder.path());
        if (written != folder.filePath(QLatin1String(kCacheFile)))
            return kExitFailed;
        // Last, after the cache file is committed and closed: the parent
        // takes the file only with this marker beside it.
        return writeWhole(folder.filePath(QLatin1String(kCompleteMarker)), QByteArray("1")) ? kExitRead : kExitFailed;
    } catch (const std::bad_alloc &) {
        // Out of memory under the data limit: no refusal of the workbook's
        // own, the parent answers the damaged workbook.
        return kExitFailed;
    } catch (const std::exception &refusal) {
        return writeWhole(folder.filePath(QLatin1String(kRefusalFile)), QByteArray(refusal.what())) ? kExitRefused
                                                                                                    : kExitFailed;
    }
}

} // namespace tessary::spatial
