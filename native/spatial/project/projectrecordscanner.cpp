#include "spatial/project/projectrecordscanner_p.h"

#include <QtEndian>

namespace tessary::spatial {

namespace {

constexpr int kMaxDepth = 64;
// Smallest stream form of a variant (type id and null flag) and of a string
// or byte array (its length).
constexpr qint64 kMinVariant = 5;
constexpr qint64 kMinSized = 4;
constexpr quint32 kColorTypeId = 0x1003;

class Scanner
{
public:
    Scanner(const uchar *data, qint64 size)
        : m_data(data)
        , m_size(size)
    {
    }

    qint64 position() const { return m_pos; }

    bool skip(qint64 bytes)
    {
        if (bytes < 0 || bytes > m_size - m_pos)
            return false;
        m_pos += bytes;
        return true;
    }

    bool readUInt32(quint32 &value)
    {
        if (m_size - m_pos < 4)
            return false;
        value = qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    bool readUInt8(quint8 &value)
    {
        if (m_size - m_pos < 1)
            return false;
        value = m_data[m_pos++];
        return true;
    }

    // A container count: 32 bits, or the marker 0xFFFFFFFE and 64 bits. Each
    // item takes at least `itemBytes`, so a count beyond what is left fails.
    bool readCount(qint64 itemBytes, qint64 &count)
    {
        quint32 small = 0;
        if (!readUInt32(small) || small == 0xFFFFFFFFu)
            return false;
        if (small == 0xFFFFFFFEu) {
            if (m_size - m_pos < 8)
                return false;
            count = qFromBigEndian<qint64>(m_data + m_pos);
            m_pos += 8;
        } else {
            count = small;
        }
        return count >= 0 && count <= (m_size - m_pos) / itemBytes;
    }

    // QString: byte length (even) or 0xFFFFFFFF for a null string.
    bool string()
    {
        quint32 bytes = 0;
        if (!readUInt32(bytes))
            return false;
        if (bytes == 0xFFFFFFFFu)
            return true;
        return (bytes & 1u) == 0 && skip(bytes);
    }

    bool byteArray()
    {
        quint32 bytes = 0;
        if (!readUInt32(bytes))
            return false;
        return bytes == 0xFFFFFFFFu || skip(bytes);
    }

    bool dateTime()
    {
        quint8 spec = 0;
        if (!skip(8 + 4) || !readUInt8(spec))
            return false;
        switch (spec) {
        case 0: // local time
        case 1: // UTC
            return true;
        case 2: // offset from UTC
            return skip(4);
        default: // time zones carry data this store does not read
            return false;
        }
    }

    template <typename Item> bool sequence(qint64 itemBytes, Item item)
    {
        qint64 count = 0;
        if (!readCount(itemBytes, count))
            return false;
        for (qint64 i = 0; i < count; ++i)
            if (!item())
                return false;
        return true;
    }

    bool variant(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        quint32 type = 0;
        quint8 isNull = 0;
        if (!readUInt32(type) || !readUInt8(isNull))
            return false;
        switch (type) {
        case 0: // invalid variant: nothing follows
        case 51: // nullptr
            return true;
        case 1: // bool
        case 34: // char
        case 37: // unsigned char
        case 40: // signed char
            return skip(1);
        case 7: // QChar
        case 33: // short
        case 36: // unsigned short
            return skip(2);
        case 2: // int
        case 3: // unsigned int
        case 15: // QTime
            return skip(4);
        case 4: // long long
        case 5: // unsigned long long
        case 6: // double
        case 14: // QDate
        case 21: // QSize
        case 25: // QPoint
        case 32: // long
        case 35: // unsigned long
        case 38: // float, written with double precision
            return skip(8);
        case 16:
            return dateTime();
        case 19: // QRect
        case 22: // QSizeF
        case 23: // QLine
        case 26: // QPointF
        case 30: // QUuid
            return skip(16);
        case 20: // QRectF
        case 24: // QLineF
            return skip(32);
        case kColorTypeId:
            return skip(11);
        case 10: // QString
        case 17: // QUrl
            return string();
        case 12:
            return byteArray();
        case 11: // QStringList
            return sequence(kMinSized, [this] { return string(); });
        case 49: // QByteArrayList
            return sequence(kMinSized, [this] { return byteArray(); });
        case 9: // QVariantList
            return sequence(kMinVariant, [this, depth] { return variant(depth + 1); });
        case 8: // QVariantMap
        case 28: // QVariantHash
            return sequence(kMinSized + kMinVariant, [this, depth] { return string() && variant(depth + 1); });
        default:
            return false;
        }
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

} // namespace

qint64 scanProjectRecord(const char *data, qint64 size)
{
    Scanner scanner(reinterpret_cast<const uchar *>(data), size);
    if (!scanner.variant(0))
        return -1;
    return scanner.position();
}

} // namespace tessary::spatial
