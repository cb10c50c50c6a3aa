#include "spatial/excel/xlsxarchive.h"

#include "spatial/cache/sourceogr.h"
#include "spatial/cache/sourcesqlite.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <memory>
#include <stdexcept>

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
// shared strings and notes the highest shared-string index a cell names. A
// part GDAL would not parse either is left alone from its first XML error.
class PartScanner
{
public:
    enum Kind { SharedStrings, Sheet };

    PartScanner(Kind kind, qint64 &sharedStrings, qint64 &highestIndex)
        : kind(kind)
        , sharedStrings(sharedStrings)
        , highestIndex(highestIndex)
    {
    }

    void feed(const char *data, qsizetype size)
    {
        if (stopped)
            return;
        xml.addData(QByteArray(data, size));
        while (!stopped) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (xml.hasError()) {
                stopped = xml.error() != QXmlStreamReader::PrematureEndOfDocumentError;
                return;
            }
            switch (token) {
            case QXmlStreamReader::DTD:
                fail(kEntities);
            case QXmlStreamReader::StartElement:
                startElement();
                break;
            case QXmlStreamReader::Characters:
                if (inValue)
                    value += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::EndDocument:
                stopped = true;
                break;
            default:
                break;
            }
        }
    }

private:
    void startElement()
    {
        const QStringView name = xml.name();
        if (kind == SharedStrings) {
            // The items of <sst>; rich text runs inside one item are not
            // counted again.
            if (name == QLatin1String("si") && depth == 1)
                ++sharedStrings;
        } else if (name == QLatin1String("c")) {
            sharedCell = xml.attributes().value(QLatin1String("t")) == QLatin1String("s");
        } else if (name == QLatin1String("v") && sharedCell) {
            inValue = true;
            value.clear();
        }
        ++depth;
    }

    void endElement()
    {
        --depth;
        const QStringView name = xml.name();
        if (kind == Sheet && name == QLatin1String("v") && inValue) {
            inValue = false;
            bool ok = false;
            const qint64 index = value.trimmed().toLongLong(&ok);
            if (!ok || index < 0)
                fail(kSharedString);
            highestIndex = std::max(highestIndex, index);
        } else if (name == QLatin1String("c")) {
            sharedCell = false;
        }
    }

    const Kind kind;
    qint64 &sharedStrings;
    qint64 &highestIndex;
    QXmlStreamReader xml;
    bool stopped = false;
    int depth = 0;
    bool sharedCell = false;
    bool inValue = false;
    QString value;
};

} // namespace

void checkXlsxArchive(const QString &path, const std::shared_ptr<SourceTaskControl> &control)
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
    const auto buffer = std::make_unique<char[]>(kChunkBytes);
    // A DTD may start at the end of one chunk and end in the next.
    const QByteArrayView doctype("<!DOCTYPE");
    qint64 unpacked = 0;
    qint64 sharedStrings = 0;
    qint64 highestIndex = -1;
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
        std::unique_ptr<PartScanner> scanner;
        const QByteArray lower = name.toLower();
        // Only the parts an XML parser reads: a picture or an embedded file
        // may hold any bytes.
        const bool xmlPart = lower.endsWith(".xml") || lower.endsWith(".rels");
        if (lower == "xl/sharedstrings.xml")
            scanner = std::make_unique<PartScanner>(PartScanner::SharedStrings, sharedStrings, highestIndex);
        else if (lower.startsWith("xl/worksheets/") && lower.endsWith(".xml"))
            scanner = std::make_unique<PartScanner>(PartScanner::Sheet, sharedStrings, highestIndex);
        const std::unique_ptr<VSILFILE, VsiFileCloser> file(VSIFOpenL(entry.constData(), "rb"));
        if (!file)
            fail(kDamaged);
        QByteArray tail;
        for (;;) {
            const size_t read = VSIFReadL(buffer.get(), 1, kChunkBytes, file.get());
            if (read == 0)
                break;
            unpacked += qint64(read);
            if (unpacked > kArchiveUnpackedLimit)
                fail(kTooLarge);
            const QByteArrayView chunk(buffer.get(), qsizetype(read));
            if (xmlPart) {
                const QByteArray seam
                    = tail + chunk.first(std::min<qsizetype>(chunk.size(), doctype.size())).toByteArray();
                if (seam.contains(doctype) || chunk.contains(doctype))
                    fail(kEntities);
                tail = chunk.last(std::min<qsizetype>(chunk.size(), doctype.size() - 1)).toByteArray();
            }
            if (scanner)
                scanner->feed(buffer.get(), qsizetype(read));
            throwIfCanceled(control);
        }
    }
    if (highestIndex >= sharedStrings)
        fail(kSharedString);
}

} // namespace tessary::spatial
