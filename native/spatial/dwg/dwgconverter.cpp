/*
 * Turns a drawing into DXF text by running an external converter in a work folder, then filters
 * that text. The source is first copied into the folder, so the converter reads a private copy
 * under a fixed name. While the process runs, a polling loop feeds its output to a collector and
 * checks memory, cancel, disk budget and time in turn. The thickness filter comes second, because
 * it rewrites the DXF the converter left in the same folder. Failures are exceptions whose text
 * starts with a code, and callers choose their next step by that code.
 */
#include "spatial/dwg/dwgconverter.h"

#include "common/regularfileopen.h"
#include "common/throwunless.h"
#include "spatial/cache/diskbudget.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "common/converterprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kChunk = 1048576;
constexpr int kStartTimeoutMs = 5000;
constexpr int kPollMs = 50;
constexpr int kPendingLimit = 8192;
constexpr int kExampleBytes = 512;
constexpr int kExampleCount = 5;
// The converter's exit status for a decoding that ran out of memory: a
// refused allocation ends it at once, often before a poll sees its size.
constexpr int kExitOutOfMemory = 3;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

const char *const kMemoryLimit = "dwg_decode_memory_limit:图纸解析超过 2 GiB 内存上限，请拆分图纸后加载";

// Copies in chunks of 1 MiB so that a cancel and the disk budget are noticed between chunks,
// however large the drawing is.
void copyDrawing(const QString &path, const QString &folder, const std::shared_ptr<SourceTaskControl> &control)
{
    // The version was read through a descriptor of its own: the path may
    // name a named pipe by now.
    QFile input;
    const RegularOpen opened = openRegularFile(input, path);
    throwUnless(opened != RegularOpen::NotRegular, kNotRegularDataFile);
    throwUnless(opened == RegularOpen::Opened, "dwg_open_failed:无法读取 DWG 文件");
    const QString copyPath = QDir(folder).filePath(QStringLiteral("input.dwg"));
    QFile copy(copyPath);
    throwUnless(copy.open(QIODevice::WriteOnly | QIODevice::Truncate), "source_cache_not_writable");
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        throwIfCanceled(control);
        const qint64 got = input.read(buffer.data(), kChunk);
        throwUnless(got >= 0, "dwg_copy_failed");
        if (got == 0)
            break;
        throwUnless(copy.write(buffer.constData(), got) == got, "dwg_copy_failed");
        // Without the flush, part of the chunk could still sit in QFile's buffer when the budget
        // is checked.
        throwUnless(copy.flush(), "dwg_copy_failed");
        checkDiskBudget(folder, copyPath);
    }
    // close() returns nothing, so a failure while closing shows only in error() afterwards.
    copy.close();
    throwUnless(copy.error() == QFileDevice::NoError, "dwg_copy_failed");
}

// A refused allocation leaves the converter a little under its limit.
bool nearLimit(qint64 bytes, qint64 limit)
{
    // With the default limit of 2147483648 bytes the sixteenth is 134217728, so 2013265920 bytes
    // or more count as having reached the limit. A negative size means no reading and never
    // matches; the caller's peak starts at -1.
    return bytes >= 0 && bytes >= limit - limit / 16;
}

} // namespace

QString DwgLimits::converterProgram() const
{
    if (!converter.isEmpty())
        return converter;
    // applicationDirPath() needs an application object. Without one the folder is empty and the
    // program path is relative to the working directory.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
#ifdef Q_OS_WIN
    return QDir(folder).filePath(QStringLiteral("tools/dwg/dwg2dxf.exe"));
#else
    return QDir(folder).filePath(QStringLiteral("tools/dwg/dwg2dxf"));
#endif
}

void ConverterOutputCollector::append(const QByteArray &output)
{
    // Output arrives in arbitrary pieces, so the text after the last line feed waits here for the
    // next call. "War" followed by "ning: x\n" is counted once, when its line feed arrives.
    m_pending += output;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = m_pending.mid(start, end - start);
        if (line.startsWith("Warning") || line.startsWith("ERROR") || line.startsWith("Error")) {
            ++m_warnings;
            if (m_examples.size() < kExampleCount)
                m_examples.append(QString::fromUtf8(line.left(kExampleBytes)));
        }
        start = end + 1;
    }
    m_pending.remove(0, start);
    // Bounds the memory used by output that sends no line feed. The newest bytes stay: of 10000
    // pending bytes the first 1808 go.
    if (m_pending.size() > kPendingLimit)
        m_pending.remove(0, m_pending.size() - kPendingLimit);
}

QString dwgOutputVersion(const QString &tag)
{
    // These are the same seven tags that acceptedTags() in dwgdrawing.cpp lets through. A tag
    // added there but not here would hand the converter an empty version argument.
    static const QVariantMap versions { { QStringLiteral("AC1014"), QStringLiteral("r14") },
        { QStringLiteral("AC1015"), QStringLiteral("r2000") }, { QStringLiteral("AC1018"), QStringLiteral("r2004") },
        { QStringLiteral("AC1021"), QStringLiteral("r2007") }, { QStringLiteral("AC1024"), QStringLiteral("r2010") },
        { QStringLiteral("AC1027"), QStringLiteral("r2013") }, { QStringLiteral("AC1032"), QStringLiteral("r2018") } };
    return versions.value(tag).toString();
}

QVariantMap runDwgConverter(const QString &path, const QString &folder, const QString &tag,
    const std::shared_ptr<SourceTaskControl> &control, const DwgLimits &limits)
{
    copyDrawing(path, folder, control);
    const QString program = limits.converterProgram();
    throwUnless(QFileInfo(program).isFile(), "dwg_decoder_unavailable:缺少随包 DWG 读取器，请修复安装");

    const QString output = QDir(folder).filePath(QStringLiteral("drawing.dxf"));
    ConverterOutputCollector collector;
    {
        // The braces end the process object before the output file is measured and the input copy
        // removed.
        ConverterProcess process(limits.memoryBytes);
        if (!process.start(program,
                { QStringLiteral("-v1"), QStringLiteral("-a"), dwgOutputVersion(tag), QStringLiteral("-o"),
                    QStringLiteral("drawing.dxf"), QStringLiteral("input.dwg") },
                folder, kStartTimeoutMs))
            fail("dwg_decoder_start_failed:无法启动 DWG 读取器");
        QElapsedTimer timer;
        timer.start();
        // Any throw below leaves through the process's destructor, which kills
        // the group and reaps the converter.
        qint64 peak = -1;
        // Each round waits up to 50 ms for the exit. Memory is judged first, so it names the
        // failure when a cancel or the timeout is due in the same round. The peak outlives the
        // loop because it is judged again after the exit.
        while (!process.waitForFinished(kPollMs)) {
            collector.append(process.takeOutput());
            peak = std::max(peak, process.dataBytes());
            if (nearLimit(peak, limits.memoryBytes))
                fail(kMemoryLimit);
            throwIfCanceled(control);
            checkDiskBudget(folder, output);
            if (timer.elapsed() >= limits.timeLimitMs)
                fail("dwg_decode_timeout:图纸解析超过五分钟");
        }
        // Fetches what was written between the last poll and the exit.
        collector.append(process.takeOutput());
        // What it started goes with it, also on success.
        process.killGroup();
        // Must come before the general failure test, since status 3 is also nonzero. Reported as
        // "dwg_decode_failed", an R2000 drawing that ran out of memory would be passed on to
        // GDAL's driver by decode(). The exit status is read only when the process did not crash.
        if (nearLimit(peak, limits.memoryBytes) || (!process.crashed() && process.exitCode() == kExitOutOfMemory))
            fail(kMemoryLimit);
        if (process.crashed() || process.exitCode() != 0)
            fail("dwg_decode_failed:图纸解析失败，请检查文件是否损坏或含不支持的对象");
    }
    // QFileInfo gives size 0 for a missing file too, so this catches both an absent and an empty
    // result.
    throwUnless(QFileInfo(output).size() > 0, "dwg_decode_failed");
    // Removed only after success: after a failed decoding, decode() looks for this copy before it
    // tries the other driver.
    QFile::remove(QDir(folder).filePath(QStringLiteral("input.dwg")));
    return { { QStringLiteral("decoderWarnings"), collector.warnings() },
        { QStringLiteral("decoderWarningExamples"), collector.examples() } };
}

qint64 stripDxfThickness(const QString &folder, const std::shared_ptr<SourceTaskControl> &control)
{
    const QDir dir(folder);
    const QString drawingPath = dir.filePath(QStringLiteral("drawing.dxf"));
    const QString flatPath = dir.filePath(QStringLiteral("flat.dxf"));
    QFile input(drawingPath);
    QFile flat(flatPath);
    throwUnless(input.open(QIODevice::ReadOnly), "dwg_cache_write_failed");
    throwUnless(flat.open(QIODevice::WriteOnly | QIODevice::Truncate), "dwg_cache_write_failed");

    // The file is read in chunks into one buffer and cut into lines there;
    // only a line that runs over the end of a chunk is copied. The cancel and
    // the disk budget are checked once a chunk.
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray carry;
    QByteArray codeLine;
    bool haveCode = false;
    QByteArray buffer;
    buffer.reserve(2 * kChunk);
    auto writeOut = [&] {
        throwUnless(flat.write(buffer) == buffer.size(), "dwg_cache_write_failed");
        // resize(0) keeps the reserved capacity, which clear() would give up.
        buffer.resize(0);
    };
    qint64 dropped = 0;
    bool sectionAnnounced = false;
    bool filtered = false;
    bool endSeen = false;
    // Handles one group code with its value. The pair 0/SECTION followed by 2/ENTITIES turns the
    // filter on, a following 39/2.5 is dropped and counted, and 0/ENDSEC turns the filter off. A
    // 39 in another section, such as HEADER, is copied.
    auto takePair = [&](QByteArrayView valueLine) {
        bool numeric = false;
        // Trimming serves only the comparison: " 39\r\n" reads as 39, while the untouched lines go
        // to the output.
        const int code = QByteArrayView(codeLine).trimmed().toInt(&numeric);
        throwUnless(numeric && codeLine.endsWith('\n'), "dwg_invalid_dxf");
        const QByteArrayView value = valueLine.trimmed();
        if (code == 0) {
            if (value == "SECTION") {
                sectionAnnounced = true;
            } else if (value == "ENDSEC") {
                filtered = false;
            } else if (value == "EOF") {
                endSeen = true;
            }
        } else if (code == 2 && sectionAnnounced) {
            // Only the first code 2 after SECTION names the section. Later ones, such as a block's
            // name, must not switch the filter.
            sectionAnnounced = false;
            filtered = value == "ENTITIES" || value == "BLOCKS";
        }
        if (filtered && code == 39) {
            ++dropped;
            // Leaves before either line is appended, so code and value vanish together and the
            // output still alternates between the two.
            return;
        }
        buffer += codeLine;
        buffer += valueLine;
        if (buffer.size() >= kChunk)
            writeOut();
    };
    auto takeLine = [&](QByteArrayView line) {
        if (haveCode) {
            haveCode = false;
            takePair(line);
        } else {
            // The code line is copied because its view points into the chunk or the carry, which
            // may be overwritten before the value line arrives.
            codeLine.resize(0);
            codeLine += line;
            haveCode = true;
        }
    };
    for (;;) {
        throwIfCanceled(control);
        const qint64 got = input.read(chunk.data(), kChunk);
        throwUnless(got >= 0, "dwg_invalid_dxf");
        if (got == 0)
            break;
        const QByteArrayView data(chunk.constData(), got);
        qsizetype start = 0;
        for (qsizetype end = data.indexOf('\n'); end >= 0; end = data.indexOf('\n', start)) {
            // The slice includes the line feed, which is how line endings reach the output
            // unchanged.
            const QByteArrayView line = data.sliced(start, end + 1 - start);
            if (carry.isEmpty()) {
                takeLine(line);
            } else {
                carry += line;
                // No line of a DXF file comes near a megabyte.
                throwUnless(carry.size() <= kChunk, "dwg_invalid_dxf");
                // takeLine() copies what it needs before it returns, so the carry can be emptied
                // right after.
                takeLine(carry);
                carry.resize(0);
            }
            start = end + 1;
        }
        carry += data.sliced(start);
        // Stops a file without line feeds from piling up in memory: a full first chunk just fits,
        // and the next byte fails.
        throwUnless(carry.size() <= kChunk, "dwg_invalid_dxf");
        checkDiskBudget(folder, flatPath);
    }
    // The last value may end without a line feed; a code line may not.
    if (!carry.isEmpty())
        takeLine(carry);
    // A code still waiting for its value means an odd number of lines.
    throwUnless(!haveCode, "dwg_invalid_dxf");
    writeOut();
    // A DXF file ends with the pair 0/EOF, so a result that was cut short, or is empty, is
    // rejected here.
    throwUnless(input.error() == QFileDevice::NoError && flat.flush() && endSeen, "dwg_invalid_dxf");
    input.close();
    flat.close();
    throwUnless(flat.error() == QFileDevice::NoError, "dwg_cache_write_failed");
    // QFile::rename() does not overwrite, so the old file has to go first. Both files are closed
    // by now, as Windows refuses to remove or rename an open one.
    throwUnless(QFile::remove(drawingPath) && QFile::rename(flatPath, drawingPath), "dwg_cache_write_failed");
    return dropped;
}

} // namespace tessary::spatial
