/*
 * Encodes and decodes variants in QDataStream's layout directly in memory. Appending takes two
 * passes: variantSize() adds up the exact byte count or refuses the value, then the array grows
 * once and Writer fills the new room. Reading walks a Reader over the bytes, checks each step
 * against the end, and hands the result over only when everything was consumed. The type cases in
 * valueSize(), Writer::variant() and Reader::variant() belong together: a type added to one needs
 * the same width in the others.
 */
#include "common/streamedvariant.h"

#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace tessary {

namespace {

// A value's bytes are counted first and then written into room made once:
// a row is a few dozen numbers and texts, and growing the array for each
// would cost more than the writing.
constexpr qsizetype kLengthBytes = 4;
// The type's number and whether the variant holds no value.
constexpr qsizetype kVariantHeaderBytes = 4 + 1;

// Declared ahead because it and valueSize() call each other for nested lists and maps.
qsizetype variantSize(const QVariant &value);

qsizetype textSize(const QString &text)
{
    // Two bytes for each UTF-16 unit: "abc" takes 4 + 6 = 10, while a null and an empty string
    // both take just the 4 of the length.
    return kLengthBytes + (text.isNull() ? 0 : text.size() * 2);
}

// The bytes of the value alone, or -1 for a value the stream must write.
qsizetype valueSize(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        // The header alone describes an empty variant, 5 bytes in all.
        return 0;
    case QMetaType::Bool:
        return 1;
    case QMetaType::Int:
    case QMetaType::UInt:
        return 4;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return 8;
    case QMetaType::QString:
        return textSize(*static_cast<const QString *>(value.constData()));
    case QMetaType::QByteArray: {
        const auto &bytes = *static_cast<const QByteArray *>(value.constData());
        return kLengthBytes + (bytes.isNull() ? 0 : bytes.size());
    }
    case QMetaType::QStringList: {
        qsizetype size = kLengthBytes;
        for (const QString &text : *static_cast<const QStringList *>(value.constData()))
            size += textSize(text);
        return size;
    }
    case QMetaType::QVariantList: {
        qsizetype size = kLengthBytes;
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData())) {
            const qsizetype itemSize = variantSize(item);
            // The -1 climbs through every level, so one unsupported item deep inside refuses the
            // whole value before a byte is written.
            if (itemSize < 0)
                return -1;
            size += itemSize;
        }
        return size;
    }
    case QMetaType::QVariantMap: {
        qsizetype size = kLengthBytes;
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const qsizetype itemSize = variantSize(it.value());
            if (itemSize < 0)
                return -1;
            // A key is a bare text, its value a full variant with header: a map of "a" to the int
            // 1 takes 4 + 6 + 9 = 19 bytes.
            size += textSize(it.key()) + itemSize;
        }
        return size;
    }
    default:
        return -1;
    }
}

qsizetype variantSize(const QVariant &value)
{
    const qsizetype size = valueSize(value);
    // Without the test, -1 plus the header would come out as 4 and pass for a valid size.
    return size < 0 ? -1 : kVariantHeaderBytes + size;
}

// Writes at `at` and moves past what it wrote, in the stream's byte order
// (big-endian, its default) and double precision (eight bytes, its
// default).
class Writer
{
public:
    // The caller must have made room for variantSize() bytes at `at`; nothing in this class checks
    // for the end.
    explicit Writer(char *at)
        : m_at(at)
    {
    }

    // T alone sets the width written, which is why callers name it: number<quint32>(1) writes 00
    // 00 00 01.
    template <typename T> void number(T value)
    {
        qToBigEndian(value, m_at);
        m_at += sizeof(T);
    }

    // The length in bytes, 0xFFFFFFFF for the null string, then UTF-16.
    void text(const QString &text)
    {
        // Null and empty stay distinct: null is the marker alone, empty is a length of 0.
        if (text.isNull()) {
            number<quint32>(0xFFFFFFFFu);
            return;
        }
        number<quint32>(quint32(text.size()) * 2);
        qToBigEndian<char16_t>(text.utf16(), text.size(), m_at);
        m_at += text.size() * 2;
    }

    void variant(const QVariant &value)
    {
        number<quint32>(quint32(value.metaType().id()));
        // A typed variant marked null still gets its value's bytes below, just as valueSize()
        // counts them; Reader::variant() leaves such a value to the stream.
        number<qint8>(value.isNull() ? 1 : 0);
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            number<qint8>(*static_cast<const bool *>(value.constData()) ? 1 : 0);
            break;
        case QMetaType::Int:
            number<qint32>(*static_cast<const int *>(value.constData()));
            break;
        case QMetaType::UInt:
            number<quint32>(*static_cast<const uint *>(value.constData()));
            break;
        case QMetaType::LongLong:
            number<qint64>(*static_cast<const qlonglong *>(value.constData()));
            break;
        case QMetaType::ULongLong:
            number<quint64>(*static_cast<const qulonglong *>(value.constData()));
            break;
        case QMetaType::Double: {
            quint64 bits = 0;
            // The bits travel as an integer, so only their byte order changes: 1.0 becomes 3F F0
            // and six zero bytes.
            std::memcpy(&bits, value.constData(), sizeof(bits));
            number<quint64>(bits);
            break;
        }
        case QMetaType::QString:
            text(*static_cast<const QString *>(value.constData()));
            break;
        case QMetaType::QByteArray: {
            const auto &bytes = *static_cast<const QByteArray *>(value.constData());
            if (bytes.isNull()) {
                number<quint32>(0xFFFFFFFFu);
                break;
            }
            number<quint32>(quint32(bytes.size()));
            std::memcpy(m_at, bytes.constData(), size_t(bytes.size()));
            m_at += bytes.size();
            break;
        }
        case QMetaType::QStringList: {
            const auto &list = *static_cast<const QStringList *>(value.constData());
            number<quint32>(quint32(list.size()));
            for (const QString &item : list)
                text(item);
            break;
        }
        case QMetaType::QVariantList: {
            const auto &list = *static_cast<const QVariantList *>(value.constData());
            number<quint32>(quint32(list.size()));
            for (const QVariant &item : list)
                variant(item);
            break;
        }
        case QMetaType::QVariantMap: {
            // A map's keys are unique: the stream writes them in the map's
            // order.
            const auto &map = *static_cast<const QVariantMap *>(value.constData());
            number<quint32>(quint32(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                text(it.key());
                variant(it.value());
            }
            break;
        }
        // Only the empty variant ends up here, since valueSize() has refused every other unlisted
        // type; its header is already complete.
        default:
            break;
        }
    }

    const char *at() const { return m_at; }

private:
    char *m_at;
};

// Reads from the bytes in order and answers false at the first thing it
// cannot take as the stream would.
class Reader
{
public:
    Reader(const char *at, const char *end)
        : m_at(at)
        , m_end(end)
    {
    }

    bool atEnd() const { return m_at == m_end; }

    template <typename T> bool number(T &value)
    {
        // Compares what is left instead of moving first, so a failed read changes neither the
        // position nor `value`.
        if (m_end - m_at < qsizetype(sizeof(T)))
            return false;
        value = qFromBigEndian<T>(m_at);
        m_at += sizeof(T);
        return true;
    }

    // Works for byte lengths and item counts alike, as every item takes at least one byte. With 10
    // bytes left, 11 fails and 10 passes. The null marker passes too, and each caller decides
    // whether it makes sense there.
    bool length(quint32 &count)
    {
        // What is left bounds any count, so that a damaged one cannot
        // make room for more than the bytes hold.
        return number(count)
            && (count == 0xFFFFFFFFu || count <= quint32(std::min<qsizetype>(m_end - m_at, 0x7FFFFFFF)));
    }

    bool text(QString &text)
    {
        quint32 bytes = 0;
        if (!length(bytes))
            return false;
        if (bytes == 0xFFFFFFFFu) {
            text = QString();
            return true;
        }
        if (bytes % 2 != 0)
            return false;
        // Left uninitialised because the next line overwrites every unit; length() has already
        // made sure the bytes are there.
        text = QString(qsizetype(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(m_at, text.size(), text.data());
        m_at += bytes;
        return true;
    }

    bool variant(QVariant &value)
    {
        quint32 type = 0;
        qint8 none = 0;
        if (!number(type) || !number(none))
            return false;
        if (type == QMetaType::UnknownType) {
            value = QVariant();
            // An empty variant is valid only with its flag set to 1.
            return none == 1;
        }
        // From here on a value must follow, so the cases below need not deal with typed nulls.
        if (none != 0)
            return false;
        switch (type) {
        case QMetaType::Bool: {
            qint8 flag = 0;
            if (!number(flag))
                return false;
            value = QVariant(flag != 0);
            return true;
        }
        case QMetaType::Int:
            return numberVariant<qint32, int>(value);
        case QMetaType::UInt:
            return numberVariant<quint32, uint>(value);
        case QMetaType::LongLong:
            return numberVariant<qint64, qlonglong>(value);
        case QMetaType::ULongLong:
            return numberVariant<quint64, qulonglong>(value);
        case QMetaType::Double: {
            quint64 bits = 0;
            if (!number(bits))
                return false;
            double number = 0;
            std::memcpy(&number, &bits, sizeof(number));
            value = QVariant(number);
            return true;
        }
        case QMetaType::QString: {
            QString item;
            if (!text(item))
                return false;
            value = QVariant(std::move(item));
            return true;
        }
        case QMetaType::QByteArray: {
            quint32 bytes = 0;
            if (!length(bytes))
                return false;
            if (bytes == 0xFFFFFFFFu) {
                value = QVariant(QByteArray());
                return true;
            }
            // Copies the bytes, so the value does not depend on the input array staying alive.
            value = QVariant(QByteArray(m_at, qsizetype(bytes)));
            m_at += bytes;
            return true;
        }
        case QMetaType::QStringList:
            // The member pointer picks how an item is read: bare texts here, full variants with
            // headers below, which recurse for nested lists.
            return list<QString>(value, &Reader::text);
        case QMetaType::QVariantList:
            return list<QVariant>(value, &Reader::variant);
        case QMetaType::QVariantMap: {
            quint32 count = 0;
            // The null marker means nothing for a container, and as a count it would run far past
            // the data.
            if (!length(count) || count == 0xFFFFFFFFu)
                return false;
            // The stream inserts each pair in turn, the last of a repeated
            // key winning; so does this.
            QVariantMap map;
            for (quint32 i = 0; i < count; ++i) {
                QString key;
                QVariant item;
                if (!text(key) || !variant(item))
                    return false;
                map.insert(key, std::move(item));
            }
            value = QVariant(std::move(map));
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A count, then the items; a QStringList or a QVariantList.
    template <typename Item> bool list(QVariant &value, bool (Reader::*readItem)(Item &))
    {
        quint32 count = 0;
        if (!length(count) || count == 0xFFFFFFFFu)
            return false;
        QList<Item> items;
        // length() has capped the count at the number of bytes left, so a damaged count cannot ask
        // for billions of items.
        items.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            Item item;
            if (!(this->*readItem)(item))
                return false;
            items.append(std::move(item));
        }
        value = QVariant(std::move(items));
        return true;
    }

    // Stored fixes the width in the bytes, Held the C++ type and with it the type the variant
    // reports.
    template <typename Stored, typename Held> bool numberVariant(QVariant &value)
    {
        Stored number = 0;
        if (!this->number(number))
            return false;
        value = QVariant(Held(number));
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

bool readStreamedVariant(const QByteArray &bytes, QVariant &value)
{
    Reader reader(bytes.constData(), bytes.constData() + bytes.size());
    // Decoded into a local first, so a failure halfway leaves the caller's `value` untouched.
    QVariant read;
    if (!reader.variant(read) || !reader.atEnd())
        return false;
    value = std::move(read);
    return true;
}

bool appendStreamedVariant(QByteArray &out, const QVariant &value)
{
    // Measured before `out` is touched, so a refusal needs no undoing.
    const qsizetype size = variantSize(value);
    if (size < 0)
        return false;
    // Kept as an offset because resize() may move the array. With 10 bytes in `out`, an int adds 5
    // + 4 = 9 and is written from offset 10 up to 19.
    const qsizetype start = out.size();
    out.resize(start + size);
    Writer writer(out.data() + start);
    writer.variant(value);
    // Catches a type whose counted and written widths differ; checked only in builds with
    // assertions on.
    Q_ASSERT(writer.at() == out.constData() + out.size());
    return true;
}

} // namespace tessary
