#include "spatial/excel/xlsworkbook.h"

#include "common/regularfileopen.h"
#include "spatial/excel/workbookcell.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tessary::spatial {

namespace {

constexpr char kDamaged[] = "excel_read_failed:工作表读取失败";
constexpr char kUnreadable[] = "excel_open_failed:无法读取工作簿，请检查格式或加密保护";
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
constexpr quint16 kRow = 0x0208;
constexpr quint16 kIndex = 0x020B;
constexpr quint16 kString = 0x0207;
constexpr quint16 kWindow2 = 0x023E;
constexpr quint16 kDateMode = 0x0022;
constexpr quint16 kFormula = 0x0006;
constexpr quint16 kContinue = 0x003C;
// The substream kind a BOF record gives a worksheet (or dialog sheet).
constexpr quint16 kWorksheetSubstream = 0x0010;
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

// The length a cell or row record of fixed size must have; 0 for other
// records.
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
    case kRow:
        return 16;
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
    // an empty array with `found` false. Names differ in more than letter
    // case within a storage: two streams of the name are damage, since
    // either could be the one a reader takes.
    QByteArray stream(const QString &name, bool &found)
    {
        const QByteArray directory = chainBytes(m_fat, little<quint32>(m_header, 0x30), -1);
        found = false;
        qsizetype entry = -1;
        for (qsizetype at = 0; at + kDirectoryEntryBytes <= directory.size(); at += kDirectoryEntryBytes) {
            const quint16 nameBytes = std::min<quint16>(little<quint16>(directory, at + 0x40), 64);
            const QString entryName = QString::fromUtf16(
                reinterpret_cast<const char16_t *>(directory.constData() + at), std::max(0, nameBytes / 2 - 1));
            if (quint8(directory.at(at + 0x42)) != kStreamEntry || entryName.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            require(entry < 0);
            entry = at;
        }
        if (entry < 0)
            return {};
        found = true;
        const quint32 start = little<quint32>(directory, entry + 0x74);
        const qint64 size = m_sectorBytes == 512 ? little<quint32>(directory, entry + 0x78)
                                                 : qint64(little<quint64>(directory, entry + 0x78));
        require(size >= 0 && size <= m_file.size());
        if (size >= little<quint32>(m_header, 0x38))
            return chainBytes(m_fat, start, size);
        return miniStream(directory, start, size);
    }

private:
    QByteArray sector(quint32 index)
    {
        require(index < m_sectorCount);
        // The sectors of a chain mostly follow each other on disk: a seek to
        // where the file already stands would only be a system call.
        const qint64 offset = (qint64(index) + 1) * m_sectorBytes;
        require(m_file.pos() == offset || m_file.seek(offset));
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
        // Its size is bounded by the file's, which the caller has checked.
        if (size > 0)
            bytes.reserve(size + m_sectorBytes);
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
        // Its size is bounded by the file's, which the caller has checked.
        if (size > 0)
            bytes.reserve(size + miniBytes);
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

// The substream kind a BOF record names for each sheet kind of BOUNDSHEET:
// worksheet or dialog sheet, macro sheet, chart, Visual Basic module.
quint16 substreamKind(quint8 sheetKind)
{
    switch (sheetKind) {
    case 0x00:
        return 0x0010;
    case 0x01:
        return 0x0040;
    case 0x02:
        return 0x0020;
    case 0x06:
        return 0x0006;
    default:
        // No sheet of any other kind exists.
        require(false);
        return 0;
    }
}

// The records of a worksheet's cell table: rows, cells, what a formula
// brings along, and the index blocks between them.
bool cellTableRecord(quint16 type)
{
    switch (type) {
    case 0x0006: // FORMULA
    case 0x00BD: // MULRK
    case 0x00BE: // MULBLANK
    case 0x00D6: // RSTRING
    case 0x00D7: // DBCELL
    case 0x00FD: // LABELSST
    case 0x01C2: // ENTEXU2
    case 0x0201: // BLANK
    case 0x0203: // NUMBER
    case 0x0204: // LABEL
    case 0x0205: // BOOLERR
    case 0x0207: // STRING
    case 0x0208: // ROW
    case 0x0221: // ARRAY
    case 0x0236: // TABLE
    case 0x027E: // RK
    case 0x04BC: // SHRFMLA
        return true;
    default:
        return false;
    }
}

// The records of the cell table that hold one row, cell or block each and
// are never continued.
bool plainCellRecord(quint16 type)
{
    return cellTableRecord(type) && type != 0x0006 && type != 0x0207 && type != 0x0221 && type != 0x0236
        && type != 0x04BC;
}

// The records of a worksheet's head, which all come before its cell table:
// calculation, printing and page settings, and the columns' widths.
bool sheetHeadRecord(quint16 type)
{
    switch (type) {
    case 0x000C: // CALCCOUNT
    case 0x000D: // CALCMODE
    case 0x000F: // REFMODE
    case 0x0010: // DELTA
    case 0x0011: // ITERATION
    case 0x0014: // HEADER
    case 0x0015: // FOOTER
    case 0x0026: // LEFTMARGIN
    case 0x0027: // RIGHTMARGIN
    case 0x0028: // TOPMARGIN
    case 0x0029: // BOTTOMMARGIN
    case 0x002A: // PRINTHEADERS
    case 0x002B: // PRINTGRIDLINES
    case 0x004D: // PLS
    case 0x0055: // DEFCOLWIDTH
    case 0x005E: // UNCALCED
    case 0x005F: // SAVERECALC
    case 0x007D: // COLINFO
    case 0x0080: // GUTS
    case 0x0081: // WSBOOL
    case 0x0082: // GRIDSET
    case 0x0083: // HCENTER
    case 0x0084: // VCENTER
    case 0x00A1: // SETUP
    case 0x00AE: // SCENMAN
    case 0x00E9: // BITMAP
    case 0x0200: // DIMENSIONS
    case 0x020B: // INDEX
    case 0x0225: // DEFAULTROWHEIGHT
        return true;
    default:
        return false;
    }
}

// The records of a pivot table or a query table, which only follow the
// record that opens one (SXVIEW, QSI).
bool pivotOrQueryRecord(quint16 type)
{
    switch (type) {
    case 0x00B1: // SXVD
    case 0x00B2: // SXVI
    case 0x00B4: // SXIVD
    case 0x00B5: // SXLI
    case 0x00B6: // SXPI
    case 0x00C5: // SXDI
    case 0x00CD: // SXSTRING
    case 0x00DC: // PARAMQRY
    case 0x00F0: // SXRULE
    case 0x00F1: // SXEX
    case 0x00F2: // SXFILT
    case 0x00F4: // SXDXF
    case 0x00F5: // SXITM
    case 0x00F6: // SXNAME
    case 0x00F7: // SXSELECT
    case 0x00F8: // SXPAIR
    case 0x00F9: // SXFMLA
    case 0x00FB: // SXFORMAT
    case 0x0100: // SXVDEX
    case 0x0103: // SXFORMULA
        return true;
    default:
        return false;
    }
}

// Whether a record of `type` may stand at the outermost level of a
// worksheet substream of BIFF5 or BIFF8: the cell and row records GDAL's
// reader takes, and every other record the format places in a worksheet,
// which it passes over. Any other type there is a damaged record header:
// the reader would pass over it too, and the cell it held would be lost.
bool worksheetRecord(quint16 type)
{
    if (cellTableRecord(type) || sheetHeadRecord(type) || pivotOrQueryRecord(type))
        return true;
    switch (type) {
    // Protection, page breaks and the other settings.
    case 0x0012: // PROTECT
    case 0x0013: // PASSWORD
    // The format keeps window protection in the workbook globals, but
    // writers such as xlwt (and the older pandas that uses it) put it into
    // every sheet's protection block, and GDAL's reader takes those sheets.
    case 0x0019: // WINDOWPROTECT
    case 0x001A: // VERTICALPAGEBREAKS
    case 0x001B: // HORIZONTALPAGEBREAKS
    case 0x003C: // CONTINUE
    case 0x0063: // OBJPROTECT
    case 0x0097: // SYNC
    case 0x0098: // LPR
    case 0x0099: // STANDARDWIDTH
    case 0x00DD: // SCENPROTECT
    case 0x0418: // BIGNAME
    case 0x043C: // CONTINUEBIGNAME
    // BIFF5 sheets keep their own link table, with the cached values of
    // the cells it refers to.
    case 0x0016: // EXTERNCOUNT
    case 0x0017: // EXTERNSHEET
    case 0x0023: // EXTERNNAME
    case 0x0059: // XCT
    case 0x005A: // CRN
    // The format keeps the country settings in the workbook globals, but
    // Gnumeric writes them into every sheet of its Excel 95 workbooks as
    // well, and GDAL's reader takes those sheets.
    case 0x008C: // COUNTRY
    // Scenarios, sorting and filters.
    case 0x0090: // SORT
    case 0x009B: // FILTERMODE
    case 0x009D: // AUTOFILTERINFO
    case 0x009E: // AUTOFILTER
    case 0x00AF: // SCENARIO
    // Drawings, comments and embedded objects.
    case 0x001C: // NOTE
    case 0x005D: // OBJ
    case 0x007F: // IMDATA
    case 0x00EC: // MSODRAWING
    case 0x00ED: // MSODRAWINGSELECTION
    case 0x01B6: // TXO
    // Pivot tables and queries open with these; consolidation.
    case 0x0050: // DCON
    case 0x0051: // DCONREF
    case 0x0052: // DCONNAME
    case 0x00B0: // SXVIEW
    case 0x01AD: // QSI
    case 0x01B5: // DCONBIN
    // Window, views and the rest of the sheet's tail.
    case 0x001D: // SELECTION
    case 0x0033: // PRINTSIZE, only in a custom view
    case 0x0041: // PANE
    case 0x00A0: // SCL
    case 0x00E5: // MERGEDCELLS
    case 0x00EF: // PHONETICINFO
    case 0x015F: // LABELRANGES
    case 0x01AA: // USERSVIEWBEGIN
    case 0x01AB: // USERSVIEWEND
    case 0x01B0: // CONDFMT
    case 0x01B1: // CF
    case 0x01B2: // DVAL
    case 0x01B8: // HLINK
    case 0x01BA: // CODENAME
    case 0x01BE: // DV
    case 0x023E: // WINDOW2
        return true;
    default:
        return false;
    }
}

// Records of the types from 0x0800 on (but BOF) were added after BIFF8
// was set; each begins with a header that repeats its own type, so that an
// older reader can pass over it. One whose header does not repeat the type
// is not such a record.
bool laterRecord(quint16 type, const QByteArray &stream, qsizetype body, quint16 length)
{
    return type >= 0x0800 && type <= 0x08FF && length >= 4 && little<quint16>(stream, body) == type;
}

// Whether an OBJ record has the form BIFF5 gave it, which xlwt still writes
// for a picture in a BIFF8 sheet (and GDAL's reader passes over): a count
// of objects, an object type that form knows, the cells and offsets it is
// anchored to, in order, and the rest of its fixed part.
bool olderObjectRecord(const QByteArray &stream, qsizetype body, quint16 length)
{
    if (length < 34 || little<quint32>(stream, body) == 0)
        return false;
    const quint16 objectType = little<quint16>(stream, body + 4);
    const quint16 firstColumn = little<quint16>(stream, body + 10);
    const quint16 firstRow = little<quint16>(stream, body + 14);
    const quint16 lastColumn = little<quint16>(stream, body + 18);
    const quint16 lastRow = little<quint16>(stream, body + 22);
    // Offsets within a cell: 1/1024 of its width, 1/256 of its height.
    const auto within = [&](int at, int range) { return little<quint16>(stream, body + at) < range; };
    return objectType <= 0x14 && objectType != 0x0A && firstColumn <= lastColumn && lastColumn <= 0xFF
        && firstRow <= lastRow && within(12, 1024) && within(20, 1024) && within(16, 256) && within(24, 256);
}

// Whether a worksheet record of `type` may have `length` bytes: the
// records of one fixed size (or two, across the versions), and the lists
// whose length their count gives.
bool worksheetLengthFits(quint16 type, const QByteArray &stream, qsizetype body, quint16 length, bool biff8)
{
    // A list of `each` bytes per entry after `head` bytes, its count at `at`.
    const auto counted = [&](int head, int each, int at = 0) {
        return length >= at + 2 && length == head + each * little<quint16>(stream, body + at);
    };
    switch (type) {
    case 0x001A: // VERTICALPAGEBREAKS
    case 0x001B: // HORIZONTALPAGEBREAKS
        return counted(2, biff8 ? 6 : 2);
    case 0x00E5: // MERGEDCELLS
        return counted(2, 8);
    case 0x00EF: // PHONETICINFO: font, settings, then the cell ranges
        return counted(6, 8, 4);
    case 0x0204: { // LABEL: row, column, format, then the text
        if (length < 8)
            return false;
        const quint16 characters = little<quint16>(stream, body + 6);
        if (!biff8)
            return length == 8 + characters;
        const quint8 flags = length > 8 ? quint8(stream.at(body + 8)) : 0xFF;
        return (flags == 0 || flags == 1) && length == 9 + characters * (flags + 1);
    }
    case 0x001C: { // NOTE: in BIFF8 cell, flags, object and the author's name
        if (!biff8)
            return true;
        if (length < 11)
            return false;
        const quint16 characters = little<quint16>(stream, body + 8);
        const quint8 flags = quint8(stream.at(body + 10));
        const int text = 11 + characters * (flags + 1);
        // The name may be followed by one byte of padding.
        return (flags == 0 || flags == 1) && (length == text || length == text + 1);
    }
    case 0x0050: // DCON
        return length == 8;
    case 0x005D: // OBJ: in BIFF8 a list of parts that opens with the common one
        return !biff8 || (length >= 4 && little<quint16>(stream, body) == 0x0015)
            || olderObjectRecord(stream, body, length);
    case 0x00EC: // MSODRAWING: drawing records, whose types start at 0xF000
    case 0x00ED: // MSODRAWINGSELECTION: one such record
        return length >= 8 && little<quint16>(stream, body + 2) >= 0xF000;
    case 0x000C: // CALCCOUNT
    case 0x000D: // CALCMODE
    case 0x000F: // REFMODE
    case 0x0011: // ITERATION
    case 0x0012: // PROTECT
    case 0x0013: // PASSWORD
    case 0x0019: // WINDOWPROTECT
    case 0x002A: // PRINTHEADERS
    case 0x002B: // PRINTGRIDLINES
    case 0x0055: // DEFCOLWIDTH
    case 0x005E: // UNCALCED
    case 0x0033: // PRINTSIZE
    case 0x005F: // SAVERECALC
    case 0x0063: // OBJPROTECT
    case 0x0081: // WSBOOL
    case 0x0082: // GRIDSET
    case 0x0083: // HCENTER
    case 0x0084: // VCENTER
    case 0x0098: // LPR
    case 0x0099: // STANDARDWIDTH
    case 0x009D: // AUTOFILTERINFO
    case 0x00DD: // SCENPROTECT
        return length == 2;
    case 0x0097: // SYNC
    case 0x00A0: // SCL
    case 0x008C: // COUNTRY
    case 0x0225: // DEFAULTROWHEIGHT
        return length == 4;
    case 0x0010: // DELTA
    case 0x0026: // LEFTMARGIN
    case 0x0027: // RIGHTMARGIN
    case 0x0028: // TOPMARGIN
    case 0x0029: // BOTTOMMARGIN
    case 0x0080: // GUTS
        return length == 8;
    case 0x009B: // FILTERMODE
        return length == 0;
    case 0x007D: // COLINFO, whose last two bytes some writers leave out
        return length == 11 || length == 12;
    case 0x0200: // DIMENSIONS: 32-bit row numbers from BIFF8 on
        return length == (biff8 ? 14 : 10);
    case 0x0041: // PANE, whose last byte older writers leave out
        return length == 9 || length == 10;
    case 0x023E: // WINDOW2: BIFF8 added the zoom and reserved fields
        return length == (biff8 ? 18 : 10);
    default:
        return true;
    }
}

// The records at the outermost level of one worksheet substream, taken in
// order: each must be of a type the format places in a worksheet, or a
// later record that repeats its type, of a length the type allows, and
// where the type may stand. A record whose type bytes were damaged is
// almost never all of these.
class WorksheetRecords
{
public:
    explicit WorksheetRecords(quint16 version)
        : m_biff8(version >= 0x0600)
    {
    }

    void take(quint16 type, const QByteArray &stream, qsizetype body, quint16 length)
    {
        if (type == kEof)
            return;
        require(worksheetRecord(type) || laterRecord(type, stream, body, length));
        require(worksheetLengthFits(type, stream, body, length, m_biff8));
        // Rich strings and a sheet's own link table were written up to
        // BIFF5; BIFF8 keeps every text in the shared-string table and the
        // links in the workbook globals.
        if (type == 0x00D6 || type == 0x0016 || type == 0x0017 || type == 0x0023 || type == 0x0059 || type == 0x005A)
            require(!m_biff8);
        // Only a record that can run past the longest length is continued.
        if (type == 0x003C)
            require(!plainCellRecord(m_previous) && m_previous != 0x0200 && m_previous != kIndex);
        // An array, shared formula or table follows the formula it belongs
        // to, and the text a formula gave follows the formula's records.
        if (type == 0x0221 || type == 0x04BC || type == 0x0236)
            require(m_previous == 0x0006);
        if (type == kString)
            require(m_previous == 0x0006 || m_previous == 0x0221 || m_previous == 0x04BC || m_previous == 0x0236);
        // The head of the sheet comes before the cell table, and the window
        // settings after it; a custom view, after the cells, repeats page
        // settings of its own.
        if (type == 0x01AA || type == 0x01AB) // USERSVIEWBEGIN, USERSVIEWEND
            m_customView = type == 0x01AA;
        if (type == 0x0033) // PRINTSIZE
            require(m_customView);
        if (cellTableRecord(type)) {
            require(!m_window);
            m_cells = true;
        } else if (sheetHeadRecord(type)) {
            require(!m_cells || m_customView);
        } else if (type == kWindow2) {
            m_window = true;
        } else if (type == 0x0041 || type == 0x00A0 || type == 0x001D) { // PANE, SCL, SELECTION
            // Parts of the window settings.
            require(m_window);
        }
        // The parts of a pivot or query table, an automatic filter, a
        // scenario list and a consolidation follow the record that opens
        // them.
        if (type == 0x00B0 || type == 0x01AD) // SXVIEW, QSI
            m_pivotOrQuery = true;
        else if (pivotOrQueryRecord(type))
            require(m_pivotOrQuery);
        // Each block of rows ends in an index entry with one offset per row.
        if (type == kRow) {
            ++m_blockRows;
        } else if (type == 0x00D7) { // DBCELL
            require(length >= 4 && (length - 4) / 2 == m_blockRows);
            m_blockRows = 0;
        }
        if (type == 0x009D) // AUTOFILTERINFO
            m_autoFilter = true;
        else if (type == 0x009E) // AUTOFILTER
            require(m_autoFilter);
        if (type == 0x00AE) // SCENMAN
            m_scenarios = true;
        else if (type == 0x00AF) // SCENARIO
            require(m_scenarios);
        // Conditional formats and data validations follow the record that
        // heads their list.
        if (type == 0x01B0) // CONDFMT
            m_conditionalFormats = true;
        else if (type == 0x01B1) // CF
            require(m_conditionalFormats);
        if (type == 0x01B2) // DVAL
            m_validations = true;
        else if (type == 0x01BE) // DV
            require(m_validations);
        if (type == 0x0050) // DCON
            m_consolidation = true;
        else if (type == 0x0051 || type == 0x0052 || type == 0x01B5) // DCONREF, DCONNAME, DCONBIN
            require(m_consolidation);
        // A CONTINUE record is part of the record before it: what may
        // follow is what may follow that record.
        if (type != kContinue)
            m_previous = type;
    }

private:
    const bool m_biff8;
    bool m_cells = false;
    bool m_window = false;
    bool m_customView = false;
    bool m_pivotOrQuery = false;
    bool m_autoFilter = false;
    bool m_scenarios = false;
    bool m_consolidation = false;
    bool m_conditionalFormats = false;
    bool m_validations = false;
    int m_blockRows = 0;
    quint16 m_previous = 0;
};

} // namespace

void checkXlsWorkbookStream(const QByteArray &stream)
{
    struct Substream
    {
        quint32 start = 0;
        quint16 kind = 0;
    };
    struct Sheet
    {
        quint32 start = 0;
        quint8 kind = 0;
    };
    int depth = 0;
    // The walk of the worksheet being read, if one is.
    std::optional<WorksheetRecords> worksheet;
    // The outermost substreams in stream order: the workbook globals first.
    QList<Substream> substreams;
    // The sheets as the workbook globals list them.
    QList<Sheet> sheets;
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
            if (depth == 0) {
                substreams.append({ quint32(at), little<quint16>(stream, body + 2) });
                worksheet.reset();
                if (substreams.size() > 1 && substreams.last().kind == kWorksheetSubstream)
                    worksheet.emplace(little<quint16>(stream, body));
            }
            ++depth;
        } else {
            // No record type 0 exists in BIFF5 or BIFF8: a run of zero bytes
            // inside a substream is an overwritten stretch.
            require(depth > 0 && type != 0);
            // Only the records of a worksheet itself; a chart embedded in it
            // is a substream of its own with records of its own.
            if (depth == 1 && worksheet)
                worksheet->take(type, stream, body, length);
            if (type == kEof) {
                require(length == 0);
                --depth;
            } else if (type == kBoundSheet && substreams.size() == 1 && depth == 1) {
                require(length >= 6);
                sheets.append({ little<quint32>(stream, body), quint8(stream.at(body + 5)) });
            } else if (type == kDateMode && substreams.size() == 1 && depth == 1) {
                require(length == 2);
                if (const quint16 mode = little<quint16>(stream, body); mode > 1)
                    throw std::runtime_error(
                        QStringLiteral("excel_date_system_unknown:工作簿的日期系统标记为 %1，既不是 1900 也不是 1904 "
                                       "日期系统，其中的日期无法确定；请在电子表格程序中打开并另存后再导入")
                            .arg(mode)
                            .toStdString());
            } else if (const int fixed = fixedCellLength(type); fixed > 0) {
                require(length == fixed);
            } else if (type == kMulRk || type == kMulBlank) {
                // Row, first column, one value per column, last column. The
                // format asks for two columns at least, but xlwt writes the
                // blanks of a merged range one row at a time, a single
                // column among them, and GDAL's reader takes them.
                const int each = type == kMulRk ? 6 : 2;
                const int least = type == kMulRk ? 2 : 1;
                require(length >= 6 + least * each && (length - 6) % each == 0);
                const int columns = (length - 6) / each;
                require(little<quint16>(stream, body + length - 2) == little<quint16>(stream, body + 2) + columns - 1);
            } else if (type == kIndex) {
                // A fixed head (12 bytes in BIFF5, 16 in BIFF8) and one
                // offset of 4 bytes per block of rows.
                require(length >= 12 && (length - 12) % 4 == 0);
            }
        }
        at = body + length;
    }
    require(depth == 0 && !substreams.isEmpty());
    // Each sheet of the list starts where the next substream after the
    // globals does, in the list's order, and that substream is of the
    // sheet's kind. Writers keep the two in the same order; offsets that
    // were swapped or overwritten would give one sheet's name to another
    // sheet's rows, and GDAL follows them without a word.
    require(sheets.size() == substreams.size() - 1);
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const Substream &substream = substreams.at(i + 1);
        require(sheets.at(i).start == substream.start && substreamKind(sheets.at(i).kind) == substream.kind);
    }
}

namespace {

// The workbook stream of an OLE compound file: "Workbook" (BIFF8), or
// "Book" (BIFF5) when there is none; `found` false when the file is none or
// holds neither. A file of Excel 97 saved for Excel 5 as well holds both,
// and a spreadsheet reads "Workbook".
QByteArray workbookStream(QFile &file, bool &found)
{
    found = false;
    if (file.peek(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return {};
    CompoundFile compound(file);
    QByteArray stream = compound.stream(QStringLiteral("Workbook"), found);
    if (!found)
        stream = compound.stream(QStringLiteral("Book"), found);
    return stream;
}

// The bytes of a record continued over CONTINUE records, read in order. A
// text's characters take a byte of their own at the start of each
// continuation, which says whether they go on in one or two bytes each.
class ContinuedRecord
{
public:
    void append(const QByteArray &stream, qsizetype body, quint16 length) { m_parts.append(stream.mid(body, length)); }

    quint32 bytes(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i)
            value |= quint32(byte()) << (8 * i);
        return value;
    }

    void skip(qint64 count)
    {
        while (count > 0) {
            nextPartIfEnded();
            const qint64 step = std::min<qint64>(count, m_parts.at(m_part).size() - m_at);
            m_at += step;
            count -= step;
        }
    }

    // Passes over `count` characters; answers how many record boundaries
    // they run over.
    int skipCharacters(qint64 count, bool wide)
    {
        int boundaries = 0;
        while (count > 0) {
            if (m_at >= m_parts.at(m_part).size()) {
                nextPartIfEnded();
                ++boundaries;
                wide = byte() & 0x01;
            }
            const qint64 fit = (m_parts.at(m_part).size() - m_at) / (wide ? 2 : 1);
            require(fit > 0);
            const qint64 step = std::min(count, fit);
            m_at += step * (wide ? 2 : 1);
            count -= step;
        }
        return boundaries;
    }

    // Reads `count` characters, one or two bytes each as the flag bytes say.
    QString characters(qint64 count, bool wide)
    {
        QString text;
        while (count > 0) {
            if (m_at >= m_parts.at(m_part).size()) {
                nextPartIfEnded();
                wide = byte() & 0x01;
            }
            const QByteArray &part = m_parts.at(m_part);
            const qint64 fit = (part.size() - m_at) / (wide ? 2 : 1);
            require(fit > 0);
            const qint64 step = std::min(count, fit);
            if (wide)
                text += QString::fromUtf16(reinterpret_cast<const char16_t *>(part.constData() + m_at), step);
            else
                text += QString::fromLatin1(part.constData() + m_at, step);
            m_at += step * (wide ? 2 : 1);
            count -= step;
        }
        return text;
    }

    // Where the next byte lies: the part and the offset in it, past a part
    // that has ended.
    std::pair<qsizetype, qsizetype> next()
    {
        nextPartIfEnded();
        return { m_part, m_at };
    }
    // Where the bytes read so far end, which may be the end of a part.
    std::pair<qsizetype, qsizetype> end() const { return { m_part, m_at }; }

private:
    quint8 byte()
    {
        nextPartIfEnded();
        return quint8(m_parts.at(m_part).at(m_at++));
    }

    void nextPartIfEnded()
    {
        while (m_at >= m_parts.at(m_part).size()) {
            require(m_part + 1 < m_parts.size());
            ++m_part;
            m_at = 0;
        }
    }

    QList<QByteArray> m_parts;
    qsizetype m_part = 0;
    qsizetype m_at = 0;
};

// The column letters of a cell address: A to Z, AA to IV.
QString columnLetters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

} // namespace

namespace {

// The type of the records that stand in, in the copy of a workbook, for the
// bytes that shorter records leave: a drawing group, which GDAL's reader
// passes over.
constexpr quint16 kFillerRecord = 0x00EB;
// The longest record BIFF5 allows.
constexpr int kMaxBiff5RecordBytes = 2080;
// What a text over the limit becomes in that copy. GDAL's reader refuses a
// text of no characters.
const QByteArray kStandInText("\x01\x00\x00?", 4);

QByteArray recordBytes(quint16 type, const QByteArray &body)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint16>(type, bytes.data());
    qToLittleEndian<quint16>(quint16(body.size()), bytes.data() + 2);
    return bytes + body;
}

// Filler records of `gap` bytes in all (0, or 4 and more), none longer than
// `longest`.
QByteArray fillerRecords(qsizetype gap, int longest)
{
    require(gap == 0 || gap >= 4);
    QByteArray bytes;
    while (gap > 0) {
        qsizetype length = std::min<qsizetype>(gap - 4, longest);
        if (const qsizetype left = gap - 4 - length; left > 0 && left < 4)
            length -= 4;
        bytes += recordBytes(kFillerRecord, QByteArray(length, '\0'));
        gap -= 4 + length;
    }
    return bytes;
}

QString cellName(quint16 row, quint16 column)
{
    return columnLetters(column) + QString::number(row + 1);
}

QString textTooLong(const QString &sheet, const QString &cell)
{
    return QStringLiteral("excel_cell_text_too_long:工作表“%1”的单元格 %2 文本过长，.xls 读取器无法读取；"
                          "请将工作簿另存为 .xlsx 后导入")
        .arg(sheet, cell);
}

QString resultUnreadable(const QString &sheet, const QString &cell)
{
    return QStringLiteral("excel_read_failed:工作表“%1”的单元格 %2 的公式结果记录损坏，无法读取").arg(sheet, cell);
}

// The text of a BIFF5 workbook (a sheet's name) in the code page its
// CODEPAGE record names, as GDAL's reader decodes it.
QString codePageText(const QByteArray &bytes, quint16 codePage)
{
    if (codePage == 1200)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    QByteArray name;
    switch (codePage) {
    case 367:
        name = "US-ASCII";
        break;
    case 10000:
    case 32768:
        name = "macintosh";
        break;
    case 32769:
        name = "windows-1252";
        break;
    default:
        name = (codePage >= 1250 && codePage <= 1258 ? "windows-" : "cp") + QByteArray::number(codePage);
        break;
    }
    QStringDecoder decoder(name.constData());
    // A code page this build cannot decode gives names that may differ
    // from GDAL's; the build then finds no sheet of that name and says so.
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
}

// The name of the sheet a BOUNDSHEET record lists, as far as the record
// holds it: a length that runs past the record is cut to it, as GDAL's
// reader cuts it.
QString boundSheetName(const QByteArray &stream, qsizetype body, quint16 length, bool biff8, quint16 codePage)
{
    if (!biff8) {
        if (length < 7)
            return QString();
        const qsizetype characters = std::min<qsizetype>(quint8(stream.at(body + 6)), length - 7);
        return codePageText(stream.mid(body + 7, characters), codePage);
    }
    if (length < 8)
        return QString();
    const bool wide = stream.at(body + 7) & 0x01;
    const qsizetype characters = std::min<qsizetype>(quint8(stream.at(body + 6)), (length - 8) / (wide ? 2 : 1));
    return wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(stream.constData() + body + 8), characters)
                : QString::fromLatin1(stream.constData() + body + 8, characters);
}

// Bytes of the workbook stream that the copy replaces: `bytes` from `start`.
struct StreamEdit
{
    qsizetype start = 0;
    QByteArray bytes;
};

// What the formulas of one worksheet came to.
struct SheetFormulas
{
    QString refusal;
    int errors = 0;
    quint16 errorRow = 0;
    quint16 errorColumn = 0;
    // The error cells that are no formulas (an error value typed in, or
    // written by a library), which GDAL's reader takes for 1 or 0.
    int errorValues = 0;
    quint16 errorValueRow = 0;
    quint16 errorValueColumn = 0;
};

// The warning of a sheet whose error cells were left empty, empty when it
// has none: formula results and plain error cells are named apart.
QString errorCellsWarning(const QString &sheet, const SheetFormulas &formulas)
{
    EmptiedCells emptied;
    emptied.formulaErrors = formulas.errors;
    if (formulas.errors > 0)
        emptied.firstFormulaError = cellName(formulas.errorRow, formulas.errorColumn);
    emptied.errorValues = formulas.errorValues;
    if (formulas.errorValues > 0)
        emptied.firstErrorValue = cellName(formulas.errorValueRow, formulas.errorValueColumn);
    return emptied.warning(sheet);
}

// The body of a record at `at` with the CONTINUE records after it; `end` is
// left where they end.
QByteArray continuedBody(const QByteArray &stream, qsizetype at, qsizetype &end)
{
    QByteArray body = stream.mid(at + 4, little<quint16>(stream, at + 2));
    end = at + 4 + body.size();
    while (end + 4 <= stream.size() && little<quint16>(stream, end) == kContinue) {
        const quint16 length = little<quint16>(stream, end + 2);
        body += stream.mid(end + 4, length);
        end += 4 + length;
    }
    require(end <= stream.size());
    return body;
}

// The plain cell record of the result a FORMULA record (at `at`) stores,
// with the records it brings along, as bytes of the same length as the
// formula and those records; `end` is left where they end. A result that
// cannot be read, and a text result that no plain cell record holds, are
// refused for the sheet in `formulas`.
QByteArray formulaResultCell(
    const QByteArray &stream, qsizetype at, bool biff8, const QString &sheet, SheetFormulas &formulas, qsizetype &end)
{
    // The filler keeps to the longest record of the workbook's version.
    const int longest = biff8 ? kMaxRecordBytes : kMaxBiff5RecordBytes;
    // A writer may continue a formula's record anywhere, even within its
    // result: the parts are read as one.
    const QByteArray formula = continuedBody(stream, at, end);
    // A sheet that is refused is not read: the bytes of the formula and its
    // records only have to pass as records.
    const auto refuse = [&](const QString &refusal) {
        if (formulas.refusal.isEmpty())
            formulas.refusal = refusal;
        return fillerRecords(end - at, longest);
    };
    if (formula.size() < 6) {
        // Not even the cell: the sheet is refused naming the record.
        return refuse(QStringLiteral("excel_read_failed:工作表“%1”中位于工作簿流第 %2 字节的公式记录损坏，无法读取")
                          .arg(sheet)
                          .arg(at));
    }
    // Row, column and cell format stay as the formula had them: a date's
    // format keeps it a date.
    const quint16 row = little<quint16>(formula, 0);
    const quint16 column = little<quint16>(formula, 2);
    const auto record = [&](quint16 type, const QByteArray &tail) {
        const QByteArray bytes = recordBytes(type, formula.left(6) + tail);
        // A formula record shorter than the format's least may leave no
        // room for the plain cell and a filler record after it.
        const qsizetype gap = end - at - bytes.size();
        if (gap < 0 || (gap > 0 && gap < 4))
            return refuse(resultUnreadable(sheet, cellName(row, column)));
        return bytes + fillerRecords(gap, longest);
    };
    if (formula.size() < 14)
        return refuse(resultUnreadable(sheet, cellName(row, column)));
    // A number fills all eight bytes of the result; the others mark their
    // last two bytes 0xFFFF and name their kind in the first.
    if (little<quint16>(formula, 12) != 0xFFFF) {
        const double number = qFromLittleEndian<double>(formula.constData() + 6);
        // A whole number is stored as a spreadsheet stores a plain one: as
        // an RK value, which GDAL's reader takes for an integer.
        if (number >= -536870912.0 && number < 536870912.0 && number == double(qint32(number))) {
            QByteArray rk(4, '\0');
            qToLittleEndian<qint32>(qint32(number) * 4 + 2, rk.data());
            return record(0x027E, rk);
        }
        return record(0x0203, formula.mid(6, 8));
    }
    const quint8 kind = quint8(formula.at(6));
    if (kind == 1) // a boolean
        return record(0x0205, QByteArray(1, formula.at(8) ? '\1' : '\0') + QByteArray(1, '\0'));
    if (kind == 2) { // an error
        if (formulas.errors++ == 0) {
            formulas.errorRow = row;
            formulas.errorColumn = column;
        }
        return record(0x0201, {});
    }
    if (kind == 3) // an empty text
        return record(0x0201, {});
    if (kind != 0)
        return refuse(resultUnreadable(sheet, cellName(row, column)));
    // A text, in the STRING record after the formula and what it brings
    // along (a shared formula, an array or a table, each maybe continued).
    qsizetype next = end;
    while (next + 4 <= stream.size()) {
        const quint16 type = little<quint16>(stream, next);
        if (type != 0x04BC && type != 0x0221 && type != 0x0236 && type != kContinue)
            break;
        next += 4 + little<quint16>(stream, next + 2);
    }
    if (next + 4 > stream.size() || little<quint16>(stream, next) != kString)
        return refuse(resultUnreadable(sheet, cellName(row, column)));
    const qsizetype stringAt = next;
    ContinuedRecord text;
    text.append(stream, stringAt + 4, little<quint16>(stream, stringAt + 2));
    end = stringAt + 4 + little<quint16>(stream, stringAt + 2);
    while (end + 4 <= stream.size() && little<quint16>(stream, end) == kContinue) {
        text.append(stream, end + 4, little<quint16>(stream, end + 2));
        end += 4 + little<quint16>(stream, end + 2);
    }
    require(end <= stream.size());
    QByteArray label(2, '\0');
    try {
        const quint32 characters = text.bytes(2);
        if (characters == 0)
            return record(0x0201, {});
        // A plain cell's text stands in one record, which GDAL's reader
        // takes up to BIFF8's longest also in a BIFF5 workbook: a text
        // longer than that is refused before its characters are read (a
        // writer may have cut it short).
        if (6 + 3 + qsizetype(characters) > kMaxRecordBytes)
            return refuse(textTooLong(sheet, cellName(row, column)));
        qToLittleEndian<quint16>(quint16(characters), label.data());
        if (biff8) {
            const QString decoded = text.characters(characters, text.bytes(1) & 0x01);
            const bool wide = std::any_of(decoded.cbegin(), decoded.cend(), [](QChar c) { return c.unicode() > 0xFF; });
            label += char(wide ? 1 : 0);
            label += wide ? QByteArray(reinterpret_cast<const char *>(decoded.utf16()), decoded.size() * 2)
                          : decoded.toLatin1();
        } else {
            // BIFF5 keeps the text in the workbook's code page, as its plain
            // cells do.
            for (quint32 i = 0; i < characters; ++i)
                label += char(text.bytes(1));
        }
    } catch (const std::exception &) {
        // The record holds fewer characters than it counts.
        return refuse(resultUnreadable(sheet, cellName(row, column)));
    }
    // The plain cell must fit in one record, and where the formula's
    // records were.
    if (6 + label.size() > kMaxRecordBytes)
        return refuse(textTooLong(sheet, cellName(row, column)));
    return record(0x0204, label);
}

// Writes `stream` as the one stream "Workbook" of a compound file of its
// own (version 3, sectors of 512 bytes). A stream under 4,096 bytes is
// padded with zero bytes, which every reader passes over after the last
// substream, so that no container of small streams is needed.
void writeCompoundFile(const QString &path, QByteArray stream)
{
    constexpr qint64 sectorBytes = 512;
    constexpr qint64 perSector = sectorBytes / 4;
    constexpr quint32 free = 0xFFFFFFFF;
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    const qint64 streamSectors = (stream.size() + sectorBytes - 1) / sectorBytes;
    // Sectors of the allocation table and of the list of those beyond the
    // header's 109, each counting itself.
    qint64 fatSectors = 1;
    qint64 difatSectors = 0;
    for (;;) {
        const qint64 total = difatSectors + fatSectors + 1 + streamSectors;
        const qint64 fat = (total + perSector - 1) / perSector;
        const qint64 difat
            = fat > kHeaderDifatEntries ? (fat - kHeaderDifatEntries + perSector - 2) / (perSector - 1) : 0;
        if (fat <= fatSectors && difat <= difatSectors)
            break;
        fatSectors = std::max(fat, fatSectors);
        difatSectors = std::max(difat, difatSectors);
    }
    const quint32 firstFat = quint32(difatSectors);
    const quint32 directorySector = quint32(difatSectors + fatSectors);
    const quint32 firstStream = directorySector + 1;
    const auto put32
        = [](QByteArray &bytes, qsizetype at, quint32 value) { qToLittleEndian<quint32>(value, bytes.data() + at); };

    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    qToLittleEndian<quint16>(0x003E, header.data() + 0x18);
    qToLittleEndian<quint16>(0x0003, header.data() + 0x1A);
    qToLittleEndian<quint16>(0xFFFE, header.data() + 0x1C);
    qToLittleEndian<quint16>(9, header.data() + 0x1E);
    qToLittleEndian<quint16>(6, header.data() + 0x20);
    put32(header, 0x2C, quint32(fatSectors));
    put32(header, 0x30, directorySector);
    put32(header, 0x38, 4096);
    put32(header, 0x3C, kEndOfChain);
    put32(header, 0x44, difatSectors > 0 ? 0 : kEndOfChain);
    put32(header, 0x48, quint32(difatSectors));
    for (int i = 0; i < kHeaderDifatEntries; ++i)
        put32(header, 0x4C + 4 * i, i < fatSectors ? firstFat + quint32(i) : free);

    QByteArray difat(difatSectors * sectorBytes, '\xFF');
    for (qint64 i = kHeaderDifatEntries; i < fatSectors; ++i) {
        const qint64 index = i - kHeaderDifatEntries;
        put32(difat, (index / (perSector - 1)) * sectorBytes + (index % (perSector - 1)) * 4, firstFat + quint32(i));
    }
    for (qint64 d = 0; d < difatSectors; ++d)
        put32(difat, d * sectorBytes + (perSector - 1) * 4, d + 1 < difatSectors ? quint32(d + 1) : kEndOfChain);

    QByteArray fat(fatSectors * sectorBytes, '\xFF');
    for (qint64 i = 0; i < difatSectors; ++i)
        put32(fat, 4 * i, 0xFFFFFFFC);
    for (qint64 i = 0; i < fatSectors; ++i)
        put32(fat, 4 * (firstFat + i), 0xFFFFFFFD);
    put32(fat, 4 * qint64(directorySector), kEndOfChain);
    for (qint64 i = 0; i < streamSectors; ++i)
        put32(fat, 4 * (firstStream + i), i + 1 < streamSectors ? quint32(firstStream + i + 1) : kEndOfChain);

    QByteArray directory(sectorBytes, '\0');
    const auto entry = [&](int index, const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        const qsizetype at = index * kDirectoryEntryBytes;
        const QString terminated = name + QChar(u'\0');
        directory.replace(at, terminated.size() * 2,
            QByteArray(reinterpret_cast<const char *>(terminated.utf16()), terminated.size() * 2));
        qToLittleEndian<quint16>(quint16(terminated.size() * 2), directory.data() + at + 0x40);
        directory[at + 0x42] = char(type);
        directory[at + 0x43] = 1; // black, in the tree of one
        put32(directory, at + 0x44, free);
        put32(directory, at + 0x48, free);
        put32(directory, at + 0x4C, child);
        put32(directory, at + 0x74, start);
        put32(directory, at + 0x78, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    entry(1, QStringLiteral("Workbook"), kStreamEntry, free, firstStream, quint32(stream.size()));
    for (int unused = 2; unused < 4; ++unused) {
        const qsizetype at = unused * kDirectoryEntryBytes;
        put32(directory, at + 0x44, free);
        put32(directory, at + 0x48, free);
        put32(directory, at + 0x4C, free);
    }
    stream.append(QByteArray(streamSectors * sectorBytes - stream.size(), '\0'));

    QFile copy(path);
    require(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QByteArray *part : { &header, &difat, &fat, &directory, &stream })
        require(copy.write(*part) == part->size());
    require(copy.flush());
}

} // namespace

XlsReadableCopy writeXlsReadableCopy(
    const QString &path, const QString &copyPath, const std::function<void(const XlsReadableCopy &)> &beforeWriting)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) != 0)
        return {};
    QFile file;
    if (openRegularFile(file, path) != RegularOpen::Opened)
        return {};
    bool found = false;
    QByteArray stream;
    try {
        stream = workbookStream(file, found);
    } catch (const std::exception &) {
        throw std::runtime_error(kUnreadable);
    }
    if (!found)
        return {};
    require(stream.size() >= 8 && little<quint16>(stream, 0) == kBof);
    const bool biff8 = little<quint16>(stream, 4) >= 0x0600;
    // The sheets by where their substreams start, and the records of the
    // shared-string table: the SST record and its CONTINUE records, from
    // `tableStart` to `tableEnd` in the stream. A sheet's name needs the
    // code page, which comes first in the globals.
    struct ListedSheet
    {
        qsizetype body = 0;
        quint16 length = 0;
    };
    QHash<quint32, ListedSheet> listed;
    quint16 codePage = 1252;
    // A BIFF5 workbook's number formats (FORMAT records by index, each
    // with its place) and cell formats (XF records, by place).
    QHash<quint16, QByteArray> numberFormats;
    QList<qsizetype> formatRecords;
    QList<qsizetype> cellFormats;
    QList<QByteArray> tableRecords;
    ContinuedRecord table;
    bool inTable = false;
    quint32 tableTexts = 0;
    qsizetype tableStart = -1;
    qsizetype tableEnd = -1;
    qsizetype at = 0;
    qsizetype globalsEnd = 0;
    while (at + 4 <= stream.size() && globalsEnd == 0) {
        const quint16 type = little<quint16>(stream, at);
        const quint16 length = little<quint16>(stream, at + 2);
        const qsizetype body = at + 4;
        require(body + length <= stream.size());
        if (type == 0x00FC && tableStart < 0 && biff8) { // SST
            require(length >= 8);
            tableTexts = little<quint32>(stream, body + 4);
            table.append(stream, body + 8, length - 8);
            tableRecords.append(stream.mid(body, length));
            tableStart = at;
            tableEnd = body + length;
            inTable = true;
        } else if (type == kContinue && inTable) {
            table.append(stream, body, length);
            tableRecords.append(stream.mid(body, length));
            tableEnd = body + length;
        } else {
            inTable = false;
            if (type == kBoundSheet && length >= 4) {
                listed.insert(little<quint32>(stream, body), { body, length });
            } else if (type == 0x041E && !biff8 && length >= 3) { // FORMAT: index, then a counted text
                numberFormats.insert(little<quint16>(stream, body),
                    stream.mid(body + 3, std::min<qsizetype>(quint8(stream.at(body + 2)), length - 3)));
                formatRecords.append(at);
            } else if (type == 0x00E0 && !biff8 && length >= 4) { // XF: font, then the number format
                cellFormats.append(body + 2);
            } else if (type == 0x0042 && length == 2) { // CODEPAGE
                codePage = little<quint16>(stream, body);
            } else if (type == kEof) {
                globalsEnd = body + length;
            }
        }
        at = body + length;
    }
    QHash<quint32, QString> sheets;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        sheets.insert(it.key(), boundSheetName(stream, it->body, it->length, biff8, codePage));
    // The texts over the limit, each with where it starts and ends among
    // the table's records (offsets in the first one counted from its
    // start, before the two counts).
    struct Span
    {
        std::pair<qsizetype, qsizetype> start;
        std::pair<qsizetype, qsizetype> end;
    };
    QSet<quint32> overLimit;
    QList<Span> spans;
    for (quint32 text = 0; text < tableTexts; ++text) {
        try {
            const auto start = table.next();
            const quint32 characters = table.bytes(2);
            const quint8 flags = quint8(table.bytes(1));
            const quint32 runs = flags & 0x08 ? table.bytes(2) : 0;
            const quint32 phonetic = flags & 0x04 ? table.bytes(4) : 0;
            const bool over = table.skipCharacters(characters, flags & 0x01) > 1;
            table.skip(4 * qint64(runs) + phonetic);
            if (over) {
                overLimit.insert(text);
                spans.append({ start, table.end() });
            }
        } catch (const std::exception &) {
            // Every cell's text is found by its place in the table: past
            // a text that runs off the table no text can be told.
            throw std::runtime_error(
                QStringLiteral("excel_read_failed:工作簿的共享文本表（SST 记录）在第 %1 条文本处损坏，无法读取")
                    .arg(text + 1)
                    .toStdString());
        }
    }
    QList<StreamEdit> edits;
    // GDAL's reader misreads the number formats of a BIFF5 workbook: which
    // format it takes for a date, a time or neither changes with the order
    // in which the writer numbered them (Gnumeric numbers them anew on each
    // save), and a time of day comes in as the date 1900/01/01. In the copy
    // each cell format names the built-in format of the date parts its own
    // format code shows, and the FORMAT records are fillers it passes over.
    const auto builtinFormat = [](const DateFormatParts &parts) -> quint16 {
        if (parts.elapsed && !parts.date)
            return 46; // [h]:mm:ss
        if (parts.date && parts.time)
            return 22; // m/d/yy h:mm
        if (parts.date)
            return 14; // m/d/yy
        return parts.time ? 21 : 0; // h:mm:ss, General
    };
    for (const qsizetype place : std::as_const(cellFormats)) {
        const auto format = numberFormats.constFind(little<quint16>(stream, place));
        if (format == numberFormats.cend())
            continue;
        QByteArray index(2, '\0');
        qToLittleEndian<quint16>(builtinFormat(numberFormatDateParts(codePageText(*format, codePage))), index.data());
        edits.append({ place, index });
    }
    for (const qsizetype place : std::as_const(formatRecords)) {
        QByteArray type(2, '\0');
        qToLittleEndian<quint16>(kFillerRecord, type.data());
        edits.append({ place, type });
    }
    // The worksheets: the first cell of each that shows a text over the
    // limit, each formula's result as a plain cell, and the size GDAL's
    // reader gives the sheet (from its dimensions record).
    XlsReadableCopy copied;
    QString sheet;
    bool worksheet = false;
    SheetFormulas formulas;
    qint64 sheetRows = 0;
    qint64 sheetColumns = 0;
    int depth = 0;
    for (at = globalsEnd; at + 4 <= stream.size();) {
        const quint16 type = little<quint16>(stream, at);
        const quint16 length = little<quint16>(stream, at + 2);
        const qsizetype body = at + 4;
        require(body + length <= stream.size());
        qsizetype next = body + length;
        if (type == kBof) {
            require(length >= 4);
            if (depth++ == 0) {
                sheet = sheets.value(quint32(at));
                worksheet = sheets.contains(quint32(at)) && little<quint16>(stream, body + 2) == kWorksheetSubstream;
                formulas = {};
                sheetRows = 0;
                sheetColumns = 0;
            }
        } else if (type == kEof) {
            if (--depth == 0 && worksheet) {
                if (!formulas.refusal.isEmpty()) {
                    copied.refused.append({ sheet, formulas.refusal });
                } else {
                    copied.sizes.append({ sheet, std::max<qint64>(0, sheetRows - 1), sheetColumns });
                }
                if (const QString warning = errorCellsWarning(sheet, formulas);
                    !warning.isEmpty() && formulas.refusal.isEmpty())
                    copied.warnings.append({ sheet, warning });
            }
        } else if (depth == 1 && worksheet && type == 0x0200) { // DIMENSIONS: rows and columns past the last
            if (biff8 && length >= 14) {
                sheetRows = little<quint32>(stream, body + 4);
                sheetColumns = little<quint16>(stream, body + 10);
            } else if (!biff8 && length >= 10) {
                sheetRows = little<quint16>(stream, body + 2);
                sheetColumns = little<quint16>(stream, body + 6);
            }
        } else if (depth == 1 && worksheet && type == 0x00FD && length == 10 && formulas.refusal.isEmpty()
            && overLimit.contains(little<quint32>(stream, body + 6))) {
            formulas.refusal
                = textTooLong(sheet, cellName(little<quint16>(stream, body), little<quint16>(stream, body + 2)));
        } else if (depth == 1 && worksheet && type == 0x0205 && length == 8 && stream.at(body + 7) != 0) {
            // BOOLERR holding an error value: GDAL's reader takes its code
            // for a boolean. The cell is left out (a filler record in its
            // place) and counted, as an error result is.
            if (formulas.errorValues++ == 0) {
                formulas.errorValueRow = little<quint16>(stream, body);
                formulas.errorValueColumn = little<quint16>(stream, body + 2);
            }
            edits.append({ at, fillerRecords(4 + length, kMaxRecordBytes) });
        } else if (depth == 1 && worksheet && type == kFormula) {
            edits.append({ at, formulaResultCell(stream, at, biff8, sheet, formulas, next) });
        }
        at = next;
    }
    // Each text over the limit cut down to one character where it starts,
    // the records it filled dropped, and what followed it in its last
    // record carried on in a record of its own. Done from the last text on,
    // so that the places of the earlier ones stay as they were.
    if (!overLimit.isEmpty()) {
        for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
            auto [startRecord, startAt] = it->start;
            const auto [endRecord, endAt] = it->end;
            if (startRecord == 0)
                startAt += 8;
            const qsizetype tail = endAt + (endRecord == 0 ? 8 : 0);
            require(startAt + kStandInText.size() <= kMaxRecordBytes && endRecord > startRecord);
            QList<QByteArray> replaced;
            replaced.append(tableRecords.at(startRecord).left(startAt) + kStandInText);
            if (tail < tableRecords.at(endRecord).size())
                replaced.append(tableRecords.at(endRecord).mid(tail));
            tableRecords.remove(startRecord, endRecord - startRecord + 1);
            for (qsizetype i = 0; i < replaced.size(); ++i)
                tableRecords.insert(startRecord + i, replaced.at(i));
        }
        QByteArray rewritten;
        for (qsizetype i = 0; i < tableRecords.size(); ++i)
            rewritten += recordBytes(i == 0 ? 0x00FC : kContinue, tableRecords.at(i));
        // The stream keeps its length, and every sheet its place in it.
        rewritten += fillerRecords(tableEnd - tableStart - rewritten.size(), kMaxRecordBytes);
        edits.prepend({ tableStart, rewritten });
    }
    for (const StreamEdit &edit : std::as_const(edits)) {
        require(edit.start + edit.bytes.size() <= stream.size());
        stream.replace(edit.start, edit.bytes.size(), edit.bytes);
    }
    if (beforeWriting)
        beforeWriting(copied);
    // GDAL reads a file that holds this one stream and nothing else, so
    // that what it reads is what was walked, whichever entries the
    // workbook's own directory holds.
    writeCompoundFile(copyPath, stream);
    copied.written = true;
    return copied;
}

void checkXlsWorkbook(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) != 0)
        return;
    // Through a descriptor checked to be a regular file: a named pipe in its
    // place would hold the open.
    QFile file;
    const RegularOpen opened = openRegularFile(file, path);
    if (opened == RegularOpen::NotRegular)
        throw std::runtime_error(kNotRegularDataFile);
    require(opened == RegularOpen::Opened);
    bool found = false;
    QByteArray stream;
    try {
        stream = workbookStream(file, found);
    } catch (const std::exception &) {
        // A compound file whose sectors cannot be followed (a file cut
        // short, say) is one GDAL's reader cannot open either: the answer
        // is the one its refusal gets.
        throw std::runtime_error(kUnreadable);
    }
    if (found)
        checkXlsWorkbookStream(stream);
}

} // namespace tessary::spatial
