#include "spatial/excel/xlsxarchive.h"

#include "common/regularfileopen.h"
#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <exception>
#include <expat.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <zlib.h>

namespace tessary::spatial {

namespace {

constexpr int kArchiveEntryLimit = 4096;
constexpr qint64 kArchiveUnpackedLimit = 536870912LL; // 512 MiB
constexpr size_t kChunkBytes = 1048576;
// The end record of a zip archive: 22 bytes and a comment of at most 65535.
constexpr qint64 kEndRecordSearch = 22 + 65535;
// Far more central directory than 4096 entries with long names take.
constexpr qint64 kDirectoryLimit = 16777216LL; // 16 MiB

const char *const kDamaged = "excel_archive_limit:工作簿损坏，或归档内容超过 4096 项";
const char *const kTooLarge = "excel_archive_limit:工作簿解压后超过 512 MiB";
const char *const kEntities = "excel_archive_limit:工作簿含有实体声明，已拒绝读取";
const char *const kSharedString = "excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串";
const char *const kReadFailed = "excel_read_failed:工作表读取失败";

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Excel saves a password-protected workbook as an OLE compound file around
// the encrypted package, whatever the suffix says; such a file is no archive
// but has to be reported as unreadable, not as damaged.
bool isCompoundFile(const QString &path)
{
    QFile file;
    return openRegularFile(file, path) == RegularOpen::Opened
        && file.read(8) == QByteArray::fromHex("d0cf11e0a1b11ae1");
}

template <typename T> T little(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + qint64(sizeof(T)) > data.size())
        fail(kDamaged);
    return qFromLittleEndian<T>(data.constData() + at);
}

QByteArray readAt(QFile &file, qint64 at, qint64 size)
{
    if (at < 0 || size < 0 || !file.seek(at))
        fail(kDamaged);
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        fail(kDamaged);
    return bytes;
}

// The CRC-32 the archive's central directory records for each entry, by
// name. GDAL's zip reader never compares it with what it inflates, so a
// stored part whose bytes have changed reads as good data.
QHash<QByteArray, quint32> entryChecksums(const QString &path)
{
    QFile file;
    const RegularOpen opened = openRegularFile(file, path);
    if (opened == RegularOpen::NotRegular)
        fail(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        fail(kDamaged);
    const qint64 tailStart = std::max<qint64>(0, file.size() - kEndRecordSearch);
    const QByteArray tail = readAt(file, tailStart, file.size() - tailStart);
    const qsizetype end = tail.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (end < 0)
        fail(kDamaged);
    quint64 entries = little<quint16>(tail, end + 10);
    quint64 directorySize = little<quint32>(tail, end + 12);
    // The directory lies right before the end record (or the ZIP64 end
    // record), which also holds where bytes in front of the archive would
    // have moved it.
    qint64 directoryEnd = tailStart + end;
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || little<quint32>(tail, end + 16) == 0xFFFFFFFF) {
        if (end < 20 || tail.mid(end - 20, 4) != QByteArrayView("PK\x06\x07", 4))
            fail(kDamaged);
        const qint64 recordAt = qint64(little<quint64>(tail, end - 20 + 8));
        const QByteArray record = readAt(file, recordAt, 56);
        if (record.first(4) != QByteArrayView("PK\x06\x06", 4))
            fail(kDamaged);
        entries = little<quint64>(record, 32);
        directorySize = little<quint64>(record, 40);
        directoryEnd = recordAt;
    }
    if (directorySize > quint64(std::min(kDirectoryLimit, directoryEnd)))
        fail(kDamaged);
    const QByteArray directory = readAt(file, directoryEnd - qint64(directorySize), qint64(directorySize));
    QHash<QByteArray, quint32> checksums;
    const auto record = [&checksums](const QByteArray &name, quint32 checksum) {
        // Two entries of one name and different contents: which one GDAL
        // reads cannot be told.
        if (checksums.value(name, checksum) != checksum)
            fail(kDamaged);
        checksums.insert(name, checksum);
    };
    qint64 at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (little<quint32>(directory, at) != 0x02014B50)
            fail(kDamaged);
        const quint16 flags = little<quint16>(directory, at + 8);
        const quint32 checksum = little<quint32>(directory, at + 16);
        const qint64 nameBytes = little<quint16>(directory, at + 28);
        const qint64 next
            = at + 46 + nameBytes + little<quint16>(directory, at + 30) + little<quint16>(directory, at + 32);
        if (next > directory.size())
            fail(kDamaged);
        // GDAL lists a name written with backslashes with slashes.
        const QByteArray name = directory.mid(at + 46, nameBytes).replace('\\', '/');
        record(name, checksum);
        // A name not flagged as UTF-8 is in code page 437, which GDAL
        // may list converted.
        if (!(flags & 0x0800) && std::any_of(name.cbegin(), name.cend(), [](char c) { return c & 0x80; })) {
            char *converted = CPLRecode(name.constData(), "CP437", CPL_ENC_UTF8);
            record(QByteArray(converted), checksum);
            CPLFree(converted);
        }
        at = next;
    }
    return checksums;
}

// A DTD declaration in each encoding expat reads a part in: UTF-8 and the
// encodings that share ASCII's bytes, and UTF-16 in either byte order.
const std::array<QByteArray, 3> &doctypeMarks()
{
    static const std::array<QByteArray, 3> marks = [] {
        const QString mark = QStringLiteral("<!DOCTYPE");
        QByteArray littleEndian;
        QByteArray bigEndian;
        for (const QChar c : mark) {
            littleEndian += char(c.unicode()) + QByteArray(1, '\0');
            bigEndian += QByteArray(1, '\0') + char(c.unicode());
        }
        return std::array<QByteArray, 3> { mark.toLatin1(), littleEndian, bigEndian };
    }();
    return marks;
}

struct VsiFileCloser
{
    void operator()(VSILFILE *file) const
    {
        if (file)
            VSIFCloseL(file);
    }
};

// Follows the shared-string part and the sheets as they inflate: counts the
// shared strings and notes the highest shared-string index a cell names;
// and the workbook's relationships, noting the target of each worksheet.
// The parts are read by expat, the parser GDAL reads them with (in any
// encoding it reads): a part GDAL would not parse either is left alone from
// its first XML error. Element and attribute names are compared without
// their namespace.
class PartScanner
{
public:
    enum Kind { SharedStrings, Sheet, Relationships };

    PartScanner(Kind kind, qint64 &sharedStrings, qint64 &highestIndex, QList<QByteArray> *worksheets = nullptr)
        : kind(kind)
        , sharedStrings(sharedStrings)
        , highestIndex(highestIndex)
        , worksheets(worksheets)
        , parser(XML_ParserCreateNS(nullptr, kNamespaceSeparator))
    {
        if (!parser)
            throw std::bad_alloc();
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &PartScanner::onStart, &PartScanner::onEnd);
        XML_SetCharacterDataHandler(parser.get(), &PartScanner::onCharacters);
        XML_SetStartDoctypeDeclHandler(parser.get(), &PartScanner::onDoctype);
    }

    void feed(const char *data, qsizetype size) { parse(data, int(size), false); }
    void finish() { parse("", 0, true); }

private:
    static constexpr XML_Char kNamespaceSeparator = '\x01';

    struct ParserFree
    {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    void parse(const char *data, int size, bool final)
    {
        if (stopped)
            return;
        if (XML_Parse(parser.get(), data, size, final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            stopped = true;
        // Thrown here, outside the parser's own frames.
        if (failure)
            fail(failure);
    }

    void stop(const char *code)
    {
        failure = code;
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // The local part of an expanded name ("uri\x01local" or "local").
    static QByteArrayView localName(const XML_Char *name)
    {
        const QByteArrayView full(name);
        const qsizetype separator = full.lastIndexOf(kNamespaceSeparator);
        return separator < 0 ? full : full.sliced(separator + 1);
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        auto *self = static_cast<PartScanner *>(data);
        const QByteArrayView local = localName(name);
        if (self->kind == SharedStrings) {
            // The items of <sst>; rich text runs inside one item are not
            // counted again.
            if (local == "si" && self->depth == 1)
                ++self->sharedStrings;
        } else if (self->kind == Relationships) {
            if (local == "Relationship")
                self->noteWorksheet(attributes);
        } else if (local == "c") {
            self->sharedCell = false;
            for (int i = 0; attributes[i]; i += 2) {
                if (QByteArrayView(attributes[i]) == "t")
                    self->sharedCell = QByteArrayView(attributes[i + 1]) == "s";
            }
        } else if (local == "v" && self->sharedCell) {
            self->inValue = true;
            self->value.clear();
        }
        ++self->depth;
    }

    static void XMLCALL onEnd(void *data, const XML_Char *name)
    {
        auto *self = static_cast<PartScanner *>(data);
        --self->depth;
        const QByteArrayView local = localName(name);
        if (self->kind == Sheet && local == "v" && self->inValue) {
            self->inValue = false;
            bool ok = false;
            const qint64 index = self->value.trimmed().toLongLong(&ok);
            if (!ok || index < 0)
                return self->stop(kSharedString);
            self->highestIndex = std::max(self->highestIndex, index);
        } else if (local == "c") {
            self->sharedCell = false;
        }
    }

    static void XMLCALL onCharacters(void *data, const XML_Char *text, int length)
    {
        auto *self = static_cast<PartScanner *>(data);
        if (self->inValue)
            self->value.append(text, length);
    }

    static void XMLCALL onDoctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        static_cast<PartScanner *>(data)->stop(kEntities);
    }

    // GDAL takes a relationship whose type ends in "/worksheet" for a sheet
    // of the workbook, wherever its target lies.
    void noteWorksheet(const XML_Char **attributes)
    {
        QByteArray type;
        QByteArray target;
        for (int i = 0; attributes[i]; i += 2) {
            const QByteArrayView name = localName(attributes[i]);
            if (name == "Type")
                type = QByteArray(attributes[i + 1]);
            else if (name == "Target")
                target = QByteArray(attributes[i + 1]);
        }
        if (type.toLower().endsWith("/worksheet") && !target.isEmpty())
            worksheets->append(target);
    }

    const Kind kind;
    qint64 &sharedStrings;
    qint64 &highestIndex;
    QList<QByteArray> *const worksheets;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser;
    const char *failure = nullptr;
    bool stopped = false;
    int depth = 0;
    bool sharedCell = false;
    bool inValue = false;
    QByteArray value;
};

// Reads one entry to its end in chunks, handing each to `take`; stops with
// "canceled" when the job is cancelled and quietly when `stop` is raised.
template <typename Take>
void inflateEntry(const QByteArray &entry, char *buffer, const std::shared_ptr<SourceTaskControl> &control,
    const std::atomic<bool> *stop, Take take)
{
    const std::unique_ptr<VSILFILE, VsiFileCloser> file(VSIFOpenL(entry.constData(), "rb"));
    if (!file)
        fail(kDamaged);
    for (;;) {
        if (stop && stop->load())
            return;
        const size_t read = VSIFReadL(buffer, 1, kChunkBytes, file.get());
        if (read == 0)
            return;
        take(QByteArrayView(buffer, qsizetype(read)));
        throwIfCanceled(control);
    }
}

} // namespace

// The entry a worksheet relationship of the workbook names, resolved as
// GDAL resolves it: from the archive's root for a target that starts with
// "/", else from "xl/". Empty when the target leaves the archive.
QByteArray xlsxRelationshipEntry(const QByteArray &target)
{
    const QByteArray path = target.startsWith('/') ? target.mid(1) : QByteArrayLiteral("xl/") + target;
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join('/');
}

struct XlsxArchiveCheck::Scan
{
    QByteArray root;
    // The shared strings and the sheets, each with how to read it.
    QList<std::pair<QByteArray, PartScanner::Kind>> entries;
    std::shared_ptr<SourceTaskControl> control;
    std::atomic<bool> stop { false };
    std::exception_ptr failure;
    std::thread thread;

    void run()
    {
        const quint64 irregularOpens = irregularOpensOnThisThread();
        try {
            const auto buffer = std::make_unique<char[]>(kChunkBytes);
            qint64 unpacked = 0;
            qint64 sharedStrings = 0;
            qint64 highestIndex = -1;
            for (const auto &[name, kind] : std::as_const(entries)) {
                PartScanner scanner(kind, sharedStrings, highestIndex);
                inflateEntry(root + '/' + name, buffer.get(), control, &stop, [&](QByteArrayView chunk) {
                    // The archive pass counted these bytes already; a part
                    // that inflates to more now has changed since.
                    unpacked += chunk.size();
                    if (unpacked > kArchiveUnpackedLimit)
                        fail(kTooLarge);
                    scanner.feed(chunk.data(), chunk.size());
                });
                if (stop.load())
                    return;
                scanner.finish();
            }
            if (highestIndex >= sharedStrings)
                fail(kSharedString);
        } catch (...) {
            failure = std::current_exception();
        }
        // A part that could not be read because the workbook was refused as
        // a named pipe is no fault of the workbook.
        if (irregularOpensOnThisThread() != irregularOpens)
            failure = std::make_exception_ptr(std::runtime_error(kNotRegularDataFile));
    }
};

XlsxArchiveCheck::XlsxArchiveCheck(const QString &path, std::shared_ptr<SourceTaskControl> control)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        return;
    ensureSpreadsheetDrivers();
    const QByteArray root = QByteArrayLiteral("/vsizip/") + path.toUtf8();
    const quint64 irregularOpens = irregularOpensOnThisThread();
    char **entries = VSIReadDirRecursive(root.constData());
    if (!entries && irregularOpensOnThisThread() != irregularOpens)
        fail(kNotRegularDataFile);
    const auto release = qScopeGuard([entries] { CSLDestroy(entries); });
    if (!entries && isCompoundFile(path))
        fail("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
    if (!entries)
        fail(kDamaged);
    const QHash<QByteArray, quint32> checksums = entryChecksums(path);
    auto scan = std::make_unique<Scan>();
    scan->root = root;
    scan->control = control;
    const auto buffer = std::make_unique<char[]>(kChunkBytes);
    // A DTD may start at the end of one chunk and end in the next.
    const std::array<QByteArray, 3> &doctypes = doctypeMarks();
    const qsizetype longestDoctype = doctypes.back().size();
    qint64 unpacked = 0;
    // The parts the workbook's relationships name as worksheets, and every
    // part of the archive by its name in lower case.
    QList<QByteArray> worksheetTargets;
    QMultiHash<QByteArray, QByteArray> partNames;
    // The relationships hold no strings and no cells.
    qint64 unusedStrings = 0;
    qint64 unusedIndex = -1;
    for (int i = 0; entries[i]; ++i) {
        if (i + 1 > kArchiveEntryLimit)
            fail(kDamaged);
        throwIfCanceled(control);
        const QByteArray name(entries[i]);
        const QByteArray entry = root + '/' + name;
        VSIStatBufL stat;
        if (VSIStatL(entry.constData(), &stat) != 0)
            fail(kDamaged);
        if (!VSI_ISREG(stat.st_mode))
            continue;
        const auto expected = checksums.constFind(name);
        if (expected == checksums.cend())
            fail(kDamaged);
        const QByteArray lower = name.toLower();
        partNames.insert(lower, name);
        // Only the parts an XML parser reads: a picture or an embedded file
        // may hold any bytes.
        const bool xmlPart = lower.endsWith(".xml") || lower.endsWith(".rels");
        // GDAL reads the shared strings from this name alone, letter case
        // and all: strings under another name are none to it.
        if (name == "xl/sharedStrings.xml")
            scan->entries.append({ name, PartScanner::SharedStrings });
        else if (lower.startsWith("xl/worksheets/") && lower.endsWith(".xml"))
            scan->entries.append({ name, PartScanner::Sheet });
        // GDAL finds the sheets through this part alone.
        std::unique_ptr<PartScanner> relationships;
        if (lower == "xl/_rels/workbook.xml.rels")
            relationships = std::make_unique<PartScanner>(
                PartScanner::Relationships, unusedStrings, unusedIndex, &worksheetTargets);
        uLong checksum = crc32(0, nullptr, 0);
        QByteArray tail;
        inflateEntry(entry, buffer.get(), control, nullptr, [&](QByteArrayView chunk) {
            unpacked += chunk.size();
            if (unpacked > kArchiveUnpackedLimit)
                fail(kTooLarge);
            checksum = crc32(checksum, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
            if (xmlPart) {
                const QByteArray seam
                    = tail + chunk.first(std::min<qsizetype>(chunk.size(), longestDoctype)).toByteArray();
                for (const QByteArray &doctype : doctypes) {
                    if (seam.contains(doctype) || chunk.contains(doctype))
                        fail(kEntities);
                }
                tail = chunk.last(std::min<qsizetype>(chunk.size(), longestDoctype - 1)).toByteArray();
            }
            if (relationships)
                relationships->feed(chunk.data(), chunk.size());
        });
        // What was inflated is what the archive stored, or the part is
        // damaged: a changed byte of a stored part would read as a changed
        // value.
        if (quint32(checksum) != *expected)
            fail(kReadFailed);
        if (relationships)
            relationships->finish();
    }
    // A sheet may lie anywhere in the package: each one the relationships
    // name is scanned too (letter case aside, so that no spelling GDAL
    // might find escapes).
    for (const QByteArray &target : std::as_const(worksheetTargets)) {
        const QByteArray entry = xlsxRelationshipEntry(target);
        if (entry.isEmpty())
            continue;
        for (const QByteArray &name : partNames.values(entry.toLower())) {
            const bool listed = std::any_of(scan->entries.cbegin(), scan->entries.cend(),
                [&name](const auto &scanned) { return scanned.first == name; });
            if (!listed)
                scan->entries.append({ name, PartScanner::Sheet });
        }
    }
    Scan *running = scan.get();
    scan->thread = std::thread([running] { running->run(); });
    m_scan = std::move(scan);
}

XlsxArchiveCheck::~XlsxArchiveCheck()
{
    if (m_scan && m_scan->thread.joinable()) {
        m_scan->stop.store(true);
        m_scan->thread.join();
    }
}

void XlsxArchiveCheck::finish()
{
    if (!m_scan)
        return;
    if (m_scan->thread.joinable())
        m_scan->thread.join();
    if (m_scan->failure)
        std::rethrow_exception(m_scan->failure);
}

void checkXlsxArchive(const QString &path, const std::shared_ptr<SourceTaskControl> &control)
{
    XlsxArchiveCheck check(path, control);
    check.finish();
}

} // namespace tessary::spatial
