#include "common/streamedvariant.h"

#include <QStringList>
#include <QtEndian>
#include <cstring>

namespace tessary {

namespace {

// A value's bytes are counted first and then written into room made once:
// a row is a few dozen numbers and texts, and growing the array for each
// would cost more than the writing.
constexpr qsizetype kLengthBytes = 4;
// The type's number and whether the variant holds no value.
constexpr qsizetype kVariantHeaderBytes = 4 + 1;

qsizetype variantSize(const QVariant &value);

qsizetype textSize(const QString &text)
{
    return kLengthBytes + (text.isNull() ? 0 : text.size() * 2);
}

// The bytes of the value alone, or -1 for a value the stream must write.
qsizetype valueSize(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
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
    return size < 0 ? -1 : kVariantHeaderBytes + size;
}

// Writes at `at` and moves past what it wrote, in the stream's byte order
// (big-endian, its default) and double precision (eight bytes, its
// default).
class Writer
{
public:
    explicit Writer(char *at)
        : m_at(at)
    {
    }

    template <typename T> void number(T value)
    {
        qToBigEndian(value, m_at);
        m_at += sizeof(T);
    }

    // The length in bytes, 0xFFFFFFFF for the null string, then UTF-16.
    void text(const QString &text)
    {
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
        default:
            break;
        }
    }

    const char *at() const { return m_at; }

private:
    char *m_at;
};

} // namespace

bool appendStreamedVariant(QByteArray &out, const QVariant &value)
{
    const qsizetype size = variantSize(value);
    if (size < 0)
        return false;
    const qsizetype start = out.size();
    out.resize(start + size);
    Writer writer(out.data() + start);
    writer.variant(value);
    Q_ASSERT(writer.at() == out.constData() + out.size());
    return true;
}

} // namespace tessary
