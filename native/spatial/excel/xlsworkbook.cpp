#include "spatial/excel/xlsworkbook.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr char kDamaged[] = "excel_read_failed:工作表读取失败";
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr int kHeaderDifatEntries = 109;
constexpr int kDirectoryEntryBytes = 128;
constexpr quint8 kStreamEntry = 2;

// Record types of BIFF5 and BIFF8.
constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kMulRk = 0x00BD;
constexpr quint16 kMulBlank = 0x00BE;
// The longest record BIFF8 allows (BIFF5 allows less).
constexpr int kMaxRecordBytes = 8224;

void require(bool sound)
{
    if (!sound)
        throw std::runtime_error(kDamaged);
}

template <typename T> T little(const QByteArray &data, qsizetype at)
{
    require(at >= 0 && at + qsizetype(sizeof(T)) <= data.size());
    return qFromLittleEndian<T>(data.constData() + at);
}

// The length a cell record of fixed size must have; 0 for other records.
int fixedCellLength(quint16 type)
{
    switch (type) {
    case 0x0203: // NUMBER
        return 14;
    case 0x027E: // RK
        return 10;
    case 0x00FD: // LABELSST
        return 10;
    case 0x0201: // BLANK
        return 6;
    case 0x0205: // BOOLERR
        return 8;
    default:
        return 0;
    }
}

// The sectors of an OLE compound file, read through the file as the chains
// name them. Every index, chain and size is checked against the file: a
// chain that loops or leaves the file is damage.
class CompoundFile
{
public:
    explicit CompoundFile(QFile &file)
        : m_file(file)
    {
        m_header = file.read(512);
        const quint16 shift = little<quint16>(m_header, 0x1E);
        require(shift == 9 || shift == 12);
        m_sectorBytes = qsizetype(1) << shift;
        m_sectorCount = std::max<qint64>(0, (file.size() - m_sectorBytes) / m_sectorBytes);
        const quint32 fatSectors = little<quint32>(m_header, 0x2C);
        require(fatSectors <= m_sectorCount);
        std::vector<quint32> fatPlaces;
        for (int i = 0; i < kHeaderDifatEntries && fatPlaces.size() < fatSectors; ++i)
            fatPlaces.push_back(little<quint32>(m_header, 0x4C + 4 * i));
        quint32 difat = little<quint32>(m_header, 0x44);
        for (quint32 seen = 0; fatPlaces.size() < fatSectors; ++seen) {
            require(seen < little<quint32>(m_header, 0x48));
            const QByteArray block = sector(difat);
            const int entries = int(m_sectorBytes / 4) - 1;
            for (int i = 0; i < entries && fatPlaces.size() < fatSectors; ++i)
                fatPlaces.push_back(little<quint32>(block, 4 * i));
            difat = little<quint32>(block, 4 * entries);
        }
        for (const quint32 place : fatPlaces)
            appendEntries(m_fat, sector(place));
    }

    // The stream of the root storage named `name` (letter case aside), or
    // an empty array with `found` false.
    QByteArray stream(const QString &name, bool &found)
    {
        const QByteArray directory = chainBytes(m_fat, little<quint32>(m_header, 0x30), -1);
        found = false;
        for (qsizetype at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes) {
            const quint16 nameBytes = std::min<quint16>(little<quint16>(directory, at + 0x40), 64);
            const QString entryName = QString::fromUtf16(
                reinterpret_cast<const char16_t *>(directory.constData() + at), std::max(0, nameBytes / 2 - 1));
            if (quint8(directory.at(at + 0x42)) != kStreamEntry || entryName.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            found = true;
            const quint32 start = little<quint32>(directory, at + 0x74);
            const qint64 size = m_sectorBytes == 512 ? little<quint32>(directory, at + 0x78)
                                                     : qint64(little<quint64>(directory, at + 0x78));
            require(size >= 0 && size <= m_file.size());
            if (size >= little<quint32>(m_header, 0x38))
                return chainBytes(m_fat, start, size);
            return miniStream(directory, start, size);
        }
        return {};
    }

private:
    QByteArray sector(quint32 index)
    {
        require(index < m_sectorCount && m_file.seek((qint64(index) + 1) * m_sectorBytes));
        QByteArray block = m_file.read(m_sectorBytes);
        require(block.size() == m_sectorBytes);
        return block;
    }

    static void appendEntries(std::vector<quint32> &table, const QByteArray &block)
    {
        for (qsizetype at = 0; at + 4 <= block.size(); at += 4)
            table.push_back(little<quint32>(block, at));
    }

    // The bytes of the chain from `start` in `table` (the FAT), `size` of
    // them; the whole chain when `size` is -1.
    QByteArray chainBytes(const std::vector<quint32> &table, quint32 start, qint64 size)
    {
        QByteArray bytes;
        qint64 steps = 0;
        for (quint32 at = start; at != kEndOfChain && (size < 0 || bytes.size() < size); at = table[at]) {
            require(at < table.size() && ++steps <= m_sectorCount);
            bytes += sector(at);
        }
        require(size < 0 || bytes.size() >= size);
        if (size >= 0)
            bytes.truncate(size);
        return bytes;
    }

    // A stream under the cut-off size lives in 64-byte sectors of the mini
    // stream, which the root entry holds; the mini FAT chains them.
    QByteArray miniStream(const QByteArray &directory, quint32 start, qint64 size)
    {
        const quint16 miniShift = little<quint16>(m_header, 0x20);
        require(miniShift == 6);
        const qint64 miniBytes = qint64(1) << miniShift;
        const qint64 containerSize
            = m_sectorBytes == 512 ? little<quint32>(directory, 0x78) : qint64(little<quint64>(directory, 0x78));
        require(containerSize >= 0 && containerSize <= m_file.size());
        const QByteArray container = chainBytes(m_fat, little<quint32>(directory, 0x74), containerSize);
        std::vector<quint32> miniFat;
        appendEntries(miniFat, chainBytes(m_fat, little<quint32>(m_header, 0x3C), -1));
        QByteArray bytes;
        qint64 steps = 0;
        for (quint32 at = start; at != kEndOfChain && bytes.size() < size; at = miniFat[at]) {
            require(at < miniFat.size() && ++steps <= container.size() / miniBytes);
            require((at + 1) * miniBytes <= container.size());
            bytes += container.mid(at * miniBytes, miniBytes);
        }
        require(bytes.size() >= size);
        bytes.truncate(size);
        return bytes;
    }

    QFile &m_file;
    QByteArray m_header;
    qint64 m_sectorBytes = 512;
    qint64 m_sectorCount = 0;
    std::vector<quint32> m_fat;
};

// Walks the workbook stream record by record (see the header).
void checkRecords(const QByteArray &stream)
{
    int depth = 0;
    // Where each outermost substream starts: the workbook globals first.
    QList<quint32> substreams;
    QList<quint32> worksheets;
    qsizetype at = 0;
    while (at < stream.size()) {
        if (depth == 0 && !substreams.isEmpty() && (stream.size() - at < 4 || little<quint16>(stream, at) != kBof)) {
            // After the last substream only padding may follow.
            require(std::all_of(stream.cbegin() + at, stream.cend(), [](char byte) { return byte == 0; }));
            break;
        }
        const quint16 type = little<quint16>(stream, at);
        const quint16 length = little<quint16>(stream, at + 2);
        require(length <= kMaxRecordBytes && at + 4 + length <= stream.size());
        const qsizetype body = at + 4;
        if (type == kBof) {
            require(length >= 4);
            if (depth == 0)
                substreams.append(quint32(at));
            ++depth;
        } else {
            // No record type 0 exists in BIFF5 or BIFF8: a run of zero bytes
            // inside a substream is an overwritten stretch.
            require(depth > 0 && type != 0);
            if (type == kEof) {
                require(length == 0);
                --depth;
            } else if (type == kBoundSheet && substreams.size() == 1 && depth == 1) {
                require(length >= 6);
                // Sheet kind 0: a worksheet (or dialog sheet), what is read.
                if (quint8(stream.at(body + 5)) == 0)
                    worksheets.append(little<quint32>(stream, body));
            } else if (const int fixed = fixedCellLength(type); fixed > 0) {
                require(length == fixed);
            } else if (type == kMulRk || type == kMulBlank) {
                const int each = type == kMulRk ? 6 : 2;
                require(length >= 6 && (length - 6) % each == 0);
            }
        }
        at = body + length;
    }
    require(depth == 0 && !substreams.isEmpty());
    for (const quint32 start : worksheets)
        require(start != substreams.first() && substreams.contains(start));
}

} // namespace

void checkXlsWorkbook(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) != 0)
        return;
    QFile file(path);
    require(file.open(QIODevice::ReadOnly));
    if (file.peek(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return;
    CompoundFile compound(file);
    bool found = false;
    QByteArray stream = compound.stream(QStringLiteral("Workbook"), found);
    if (!found)
        stream = compound.stream(QStringLiteral("Book"), found);
    if (found)
        checkRecords(stream);
}

} // namespace tessary::spatial
