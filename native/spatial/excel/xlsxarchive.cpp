#include "spatial/excel/xlsxarchive.h"

#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <exception>
#include <expat.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tessary::spatial {

namespace {

constexpr int kArchiveEntryLimit = 4096;
constexpr qint64 kArchiveUnpackedLimit = 536870912LL; // 512 MiB
constexpr size_t kChunkBytes = 1048576;

const char *const kDamaged = "excel_archive_limit:工作簿损坏，或归档内容超过 4096 项";
const char *const kTooLarge = "excel_archive_limit:工作簿解压后超过 512 MiB";
const char *const kEntities = "excel_archive_limit:工作簿含有实体声明，已拒绝读取";
const char *const kSharedString = "excel_archive_limit:工作簿损坏：单元格引用了不存在的共享字符串";

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Excel saves a password-protected workbook as an OLE compound file around
// the encrypted package, whatever the suffix says; such a file is no archive
// but has to be reported as unreadable, not as damaged.
bool isCompoundFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray::fromHex("d0cf11e0a1b11ae1");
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
// shared strings and notes the highest shared-string index a cell names.
// The parts are read by expat, the parser GDAL reads them with: a part GDAL
// would not parse either is left alone from its first XML error. Element
// and attribute names are compared without their namespace.
class PartScanner
{
public:
    enum Kind { SharedStrings, Sheet };

    PartScanner(Kind kind, qint64 &sharedStrings, qint64 &highestIndex)
        : kind(kind)
        , sharedStrings(sharedStrings)
        , highestIndex(highestIndex)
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

    const Kind kind;
    qint64 &sharedStrings;
    qint64 &highestIndex;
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
    }
};

XlsxArchiveCheck::XlsxArchiveCheck(const QString &path, std::shared_ptr<SourceTaskControl> control)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        return;
    ensureGdal();
    const QByteArray root = QByteArrayLiteral("/vsizip/") + path.toUtf8();
    char **entries = VSIReadDirRecursive(root.constData());
    const auto release = qScopeGuard([entries] { CSLDestroy(entries); });
    if (!entries && isCompoundFile(path))
        fail("excel_open_failed:无法读取工作簿，请检查格式或加密保护");
    if (!entries)
        fail(kDamaged);
    auto scan = std::make_unique<Scan>();
    scan->root = root;
    scan->control = control;
    const auto buffer = std::make_unique<char[]>(kChunkBytes);
    // A DTD may start at the end of one chunk and end in the next.
    const QByteArrayView doctype("<!DOCTYPE");
    qint64 unpacked = 0;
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
        const QByteArray lower = name.toLower();
        // Only the parts an XML parser reads: a picture or an embedded file
        // may hold any bytes.
        const bool xmlPart = lower.endsWith(".xml") || lower.endsWith(".rels");
        if (lower == "xl/sharedstrings.xml")
            scan->entries.append({ name, PartScanner::SharedStrings });
        else if (lower.startsWith("xl/worksheets/") && lower.endsWith(".xml"))
            scan->entries.append({ name, PartScanner::Sheet });
        QByteArray tail;
        inflateEntry(entry, buffer.get(), control, nullptr, [&](QByteArrayView chunk) {
            unpacked += chunk.size();
            if (unpacked > kArchiveUnpackedLimit)
                fail(kTooLarge);
            if (xmlPart) {
                const QByteArray seam
                    = tail + chunk.first(std::min<qsizetype>(chunk.size(), doctype.size())).toByteArray();
                if (seam.contains(doctype) || chunk.contains(doctype))
                    fail(kEntities);
                tail = chunk.last(std::min<qsizetype>(chunk.size(), doctype.size() - 1)).toByteArray();
            }
        });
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
