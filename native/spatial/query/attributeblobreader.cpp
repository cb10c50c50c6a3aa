#include "spatial/query/attributeblobreader_p.h"
#include "spatial/query/sourcerowvalues.h"

#include <QtEndian>
#include <algorithm>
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
    qsizetype remaining() const { return m_size - m_pos; }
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
Q_ALWAYS_INLINE bool stringBytes(Cursor &cursor, const uchar *&bytes, quint32 &length, bool &null)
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

// One stored value as the stream holds it, before it becomes a QVariant or a
// ConditionValue.
struct RawValue
{
    quint32 type = QMetaType::UnknownType;
    quint64 bits = 0;
    const uchar *text = nullptr;
    quint32 textBytes = 0;
    bool nullText = false;
    // The variant's own null mark, kept apart from its payload.
    bool markedNull = false;
};

// Reads one QVariant's type and payload. False for a type it does not parse.
Q_ALWAYS_INLINE bool readRaw(Cursor &cursor, RawValue &value)
{
    quint8 isNull = 0;
    if (!cursor.u32(value.type) || !cursor.u8(isNull))
        return false;
    value.markedNull = isNull != 0;
    quint32 raw32 = 0;
    quint8 raw8 = 0;
    switch (value.type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::Bool:
        if (!cursor.u8(raw8))
            return false;
        value.bits = raw8;
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
        if (!cursor.u32(raw32))
            return false;
        value.bits = raw32;
        return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return cursor.u64(value.bits);
    case QMetaType::QString:
        return stringBytes(cursor, value.text, value.textBytes, value.nullText);
    default:
        return false;
    }
}

double doubleOf(quint64 bits)
{
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QVariant variantOf(const RawValue &raw)
{
    switch (raw.type) {
    case QMetaType::Nullptr:
        return QVariant::fromValue(nullptr);
    case QMetaType::Bool:
        return raw.bits != 0;
    case QMetaType::Int:
        return qint32(quint32(raw.bits));
    case QMetaType::UInt:
        return quint32(raw.bits);
    case QMetaType::LongLong:
        return qint64(raw.bits);
    case QMetaType::ULongLong:
        return raw.bits;
    case QMetaType::Double:
        return doubleOf(raw.bits);
    case QMetaType::QString:
        return raw.nullText ? QString() : decodeString(raw.text, raw.textBytes);
    default:
        return {};
    }
}

// The text of a string value goes into `buffer`, whose capacity is reused
// from row to row.
ConditionValue rawConditionValue(const RawValue &raw, QString &buffer)
{
    switch (raw.type) {
    case QMetaType::Bool:
        return ConditionValue::fromBoolean(raw.bits != 0);
    case QMetaType::Int:
        return ConditionValue::fromInteger(qint32(quint32(raw.bits)));
    case QMetaType::UInt:
        return ConditionValue::fromInteger(quint32(raw.bits));
    case QMetaType::LongLong:
        return ConditionValue::fromInteger(qint64(raw.bits));
    case QMetaType::ULongLong:
        return ConditionValue::fromUnsigned(raw.bits);
    case QMetaType::Double:
        return ConditionValue::fromDouble(doubleOf(raw.bits));
    case QMetaType::QString: {
        // A null text is a text, empty, as it is in a QVariant.
        if (raw.nullText)
            return ConditionValue::fromText(QStringView());
        buffer.resize(qsizetype(raw.textBytes / 2));
        char16_t *out = reinterpret_cast<char16_t *>(buffer.data());
        for (quint32 i = 0; i < raw.textBytes / 2; ++i)
            out[i] = qFromBigEndian<quint16>(raw.text + 2 * i);
        return ConditionValue::fromText(buffer);
    }
    default:
        return {};
    }
}

// Walks the map in the blob and hands each entry (key bytes, their length,
// whether the key is the null string, raw value) to `entry`, which answers
// whether to go on. False when the blob holds something this reader does not
// parse or `entry` stops; `exact` tells whether the map was unmarked and the
// blob ended with it.
template <typename Entry> bool walkEntries(const char *data, qsizetype size, bool &exact, Entry entry)
{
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
        RawValue value;
        if (!readRaw(cursor, value) || !entry(key, length, null, value))
            return false;
    }
    exact = isNull == 0 && cursor.remaining() == 0;
    return true;
}

// Hands each wanted entry (its index among `names`) with its raw value to
// `take`. False when the blob holds something this reader does not parse.
template <typename Take> bool walkMap(const char *data, qsizetype size, const QList<QByteArray> &names, Take take)
{
    bool exact = false;
    return walkEntries(data, size, exact, [&](const uchar *key, quint32 length, bool, const RawValue &value) {
        for (qsizetype n = 0; n < names.size(); ++n) {
            const QByteArray &encoded = names.at(n);
            if (encoded.size() == qsizetype(length)
                && (length == 0 || std::memcmp(encoded.constData(), key, length) == 0)) {
                take(n, value);
                break;
            }
        }
        return true;
    });
}

// A map key as the stream holds it, after `prefix`.
QString decodeKey(const uchar *bytes, quint32 length, bool null, QStringView prefix)
{
    if (null && prefix.isEmpty())
        return QString();
    QString text(prefix.size() + qsizetype(length / 2), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    std::copy(prefix.utf16(), prefix.utf16() + prefix.size(), out);
    out += prefix.size();
    for (quint32 i = 0; i < length / 2; ++i)
        out[i] = qFromBigEndian<quint16>(bytes + 2 * i);
    return text;
}

QByteArray encodeName(const QString &name)
{
    QByteArray bytes(name.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        qToBigEndian<quint16>(name.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

} // namespace

bool readAttributeMap(const char *data, qsizetype size, QVariantMap &attributes, QStringView keyPrefix)
{
    attributes.clear();
    bool exact = false;
    const bool read = walkEntries(
        data, size, exact, [&](const uchar *key, quint32 length, bool nullKey, const RawValue &value) {
            // A typed value marked null keeps that mark in a QVariant, which
            // only the stream's own reader sets.
            if (value.markedNull && value.type != QMetaType::UnknownType && value.type != QMetaType::Nullptr)
                return false;
            // The stream holds a map's keys in order: the hint makes each
            // insert constant time, and a key repeated by a damaged blob still
            // replaces the value before it, as the stream's reader does.
            attributes.insert(attributes.cend(), decodeKey(key, length, nullKey, keyPrefix), variantOf(value));
            return true;
        });
    return read && exact;
}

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
    return walkMap(data, size, m_encoded, [&](qsizetype n, const RawValue &raw) { values[n] = variantOf(raw); });
}

bool AttributeBlobReader::readStored(const char *data, qsizetype size, StoredAttributeValue &value) const
{
    value = StoredAttributeValue();
    if (m_encoded.isEmpty())
        return false;
    const QByteArray &name = m_encoded.first();
    bool exact = false;
    return walkEntries(data, size, exact, [&](const uchar *key, quint32 length, bool, const RawValue &raw) {
        if (name.size() == qsizetype(length) && (length == 0 || std::memcmp(name.constData(), key, length) == 0)) {
            value.found = true;
            value.type = raw.type;
            value.bits = raw.bits;
            value.text = raw.nullText ? nullptr : raw.text;
            value.textBytes = raw.nullText ? 0 : raw.textBytes;
        }
        return true;
    });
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

void AttributeBlobReader::readConditionValues(
    const char *data, qsizetype size, ConditionValue *values, QString *texts, QVariant *variants) const
{
    std::fill(values, values + m_names.size(), ConditionValue());
    if (walkMap(data, size, m_encoded,
            [&](qsizetype n, const RawValue &raw) { values[n] = rawConditionValue(raw, texts[n]); }))
        return;
    // A type the walk does not parse (a date, a list ...): the whole map,
    // each wanted value kept in `variants` while the row is evaluated.
    const QVariantMap attributes = decodeAttributeBlob(QByteArray::fromRawData(data, size));
    for (qsizetype n = 0; n < m_names.size(); ++n) {
        variants[n] = attributes.value(m_names.at(n));
        values[n] = conditionValueOf(variants[n], texts[n]);
    }
}

} // namespace tessary::spatial
