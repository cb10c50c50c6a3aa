#include "spatial/query/attributeblobreader_p.h"
#include "spatial/query/sourcerowvalues.h"

#include <QtEndian>
#include <cstring>

namespace tessary::spatial {

namespace {

// A bounds-checked cursor over the blob.
class Cursor
{
public:
    Cursor(const char *data, qsizetype size)
        : m_data(reinterpret_cast<const uchar *>(data))
        , m_size(size)
    {
    }

    bool has(qsizetype n) const { return n >= 0 && m_size - m_pos >= n; }
    const uchar *take(qsizetype n)
    {
        const uchar *p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    bool u8(quint8 &v)
    {
        if (!has(1))
            return false;
        v = *take(1);
        return true;
    }
    bool u32(quint32 &v)
    {
        if (!has(4))
            return false;
        v = qFromBigEndian<quint32>(take(4));
        return true;
    }
    bool u64(quint64 &v)
    {
        if (!has(8))
            return false;
        v = qFromBigEndian<quint64>(take(8));
        return true;
    }

private:
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Reads one string's bytes (UTF-16 big-endian); `null` for the null string.
bool stringBytes(Cursor &cursor, const uchar *&bytes, quint32 &length, bool &null)
{
    if (!cursor.u32(length))
        return false;
    null = length == 0xFFFFFFFFu;
    if (null) {
        length = 0;
        bytes = nullptr;
        return true;
    }
    if ((length & 1) || !cursor.has(length))
        return false;
    bytes = cursor.take(length);
    return true;
}

QString decodeString(const uchar *bytes, quint32 length)
{
    QString text(qsizetype(length / 2), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (quint32 i = 0; i < length / 2; ++i)
        out[i] = qFromBigEndian<quint16>(bytes + 2 * i);
    return text;
}

// Reads (when `keep`) or skips one QVariant. False for a type it does not parse.
bool readVariant(Cursor &cursor, bool keep, QVariant &value)
{
    quint32 type = 0;
    quint8 isNull = 0;
    if (!cursor.u32(type) || !cursor.u8(isNull))
        return false;
    quint64 raw = 0;
    quint32 raw32 = 0;
    quint8 raw8 = 0;
    switch (type) {
    case QMetaType::UnknownType:
        if (keep)
            value = QVariant();
        return true;
    case QMetaType::Nullptr:
        if (keep)
            value = QVariant::fromValue(nullptr);
        return true;
    case QMetaType::Bool:
        if (!cursor.u8(raw8))
            return false;
        if (keep)
            value = raw8 != 0;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
        if (!cursor.u32(raw32))
            return false;
        if (keep)
            value = type == QMetaType::Int ? QVariant(qint32(raw32)) : QVariant(raw32);
        return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        if (!cursor.u64(raw))
            return false;
        if (keep) {
            if (type == QMetaType::LongLong) {
                value = qint64(raw);
            } else if (type == QMetaType::ULongLong) {
                value = raw;
            } else {
                double d = 0;
                std::memcpy(&d, &raw, sizeof d);
                value = d;
            }
        }
        return true;
    case QMetaType::QString: {
        const uchar *bytes = nullptr;
        quint32 length = 0;
        bool null = false;
        if (!stringBytes(cursor, bytes, length, null))
            return false;
        if (keep)
            value = null ? QString() : decodeString(bytes, length);
        return true;
    }
    default:
        return false;
    }
}

QByteArray encodeName(const QString &name)
{
    QByteArray bytes(name.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        qToBigEndian<quint16>(name.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

} // namespace

AttributeBlobReader::AttributeBlobReader(const QStringList &names)
    : m_names(names)
{
    for (const QString &name : names)
        m_encoded.append(encodeName(name));
}

bool AttributeBlobReader::read(const char *data, qsizetype size, QList<QVariant> &values) const
{
    values.resize(m_names.size());
    for (QVariant &value : values)
        value.clear();
    Cursor cursor(data, size);
    quint32 type = 0;
    quint8 isNull = 0;
    quint32 count = 0;
    if (!cursor.u32(type) || type != QMetaType::QVariantMap || !cursor.u8(isNull) || !cursor.u32(count)
        || count == 0xFFFFFFFEu || count == 0xFFFFFFFFu)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const uchar *key = nullptr;
        quint32 length = 0;
        bool null = false;
        if (!stringBytes(cursor, key, length, null))
            return false;
        qsizetype wanted = -1;
        for (qsizetype n = 0; n < m_encoded.size(); ++n) {
            const QByteArray &encoded = m_encoded.at(n);
            if (encoded.size() == qsizetype(length)
                && (length == 0 || std::memcmp(encoded.constData(), key, length) == 0)) {
                wanted = n;
                break;
            }
        }
        QVariant value;
        if (!readVariant(cursor, wanted >= 0, value))
            return false;
        if (wanted >= 0)
            values[wanted] = value;
    }
    return true;
}

void AttributeBlobReader::readAll(const char *data, qsizetype size, QList<QVariant> &values) const
{
    if (read(data, size, values))
        return;
    const QVariantMap attributes = decodeAttributeBlob(QByteArray::fromRawData(data, size));
    values.fill(QVariant(), m_names.size());
    for (qsizetype n = 0; n < m_names.size(); ++n) {
        const auto it = attributes.constFind(m_names.at(n));
        if (it != attributes.cend())
            values[n] = *it;
    }
}

} // namespace tessary::spatial
