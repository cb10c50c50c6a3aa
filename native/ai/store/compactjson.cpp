/*
 * Serialises a list of variants to JSON in one recursive walk that appends to a single buffer.
 * compactJson() starts the walk with array(), which hands each element to value(); value() picks a
 * writer by the variant's type id and comes back through array() or object() for nested
 * containers. The buffer is kept larger than the text, so the writers share a separate count of
 * the bytes used, and take() must come last to cut off the surplus.
 */
#include "ai/store/compactjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QVariantMap>
#include <array>

namespace tessary::ai {

namespace {

// What follows a backslash for the ASCII characters JSON escapes; 'u' for
// the control characters written as \u00XX, 0 for characters written as
// they are.
constexpr std::array<char, 128> escapes()
{
    std::array<char, 128> table {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 128> kEscapes = escapes();

// Takes a value from 0 to 15, so callers shift or mask first; 11 gives 'a' + 1, which is 'b'.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

class Writer
{
public:
    QByteArray take()
    {
        // Drops the spare room that reserve() added. The buffer is then moved out while m_size
        // keeps its old value, so a writer serves for one text only.
        m_out.truncate(m_size);
        return std::move(m_out);
    }

    void value(const QVariant &value)
    {
        // The type id settles what constData() points to, which lets each cast below read the
        // stored container or string in place, without a copy.
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            object(*static_cast<const QVariantMap *>(value.constData()));
            break;
        case QMetaType::QVariantList:
            array(*static_cast<const QVariantList *>(value.constData()));
            break;
        case QMetaType::QStringList: {
            const QStringList &list = *static_cast<const QStringList *>(value.constData());
            put('[');
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    put(',');
                string(list.at(i));
            }
            put(']');
            break;
        }
        case QMetaType::QString:
            string(*static_cast<const QString *>(value.constData()));
            break;
        case QMetaType::Bool:
            append(value.toBool() ? QByteArrayView("true") : QByteArrayView("false"));
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            // Both widths go through a 64-bit integer and never through a double, which would lose
            // digits above 2^53.
            append(QByteArray::number(value.toLongLong()));
            break;
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            append("null");
            break;
        default:
            converted(value);
            break;
        }
    }

    void array(const QVariantList &list)
    {
        put('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                put(',');
            value(list.at(i));
        }
        put(']');
    }

private:
    void object(const QVariantMap &map)
    {
        put('{');
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                put(',');
            first = false;
            string(it.key());
            put(':');
            value(it.value());
        }
        put('}');
    }

    // Any other value exactly as Qt converts and writes it: the one-element
    // array's text without its brackets.
    void converted(const QVariant &value)
    {
        // The array is only a wrapper to get a document around a single value: 1.5 becomes the
        // five bytes [1.5], and sliced(1, 3) keeps 1.5.
        const QByteArray text = QJsonDocument(QJsonArray::fromVariantList({ value })).toJson(QJsonDocument::Compact);
        append(QByteArrayView(text).sliced(1, text.size() - 2));
    }

    // UTF-8 between quotes with JSON's escapes; a surrogate without its
    // partner is written as \uXXXX.
    void string(const QString &text)
    {
        // At most six bytes per UTF-16 unit (\u00XX), and the quotes.
        reserve(text.size() * 6 + 2);
        // Taken after reserve(), which may move the buffer. The writes through this pointer have
        // no bounds checks of their own and rely on that reservation.
        char *out = m_out.data() + m_size;
        *out++ = '"';
        const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
        const char16_t *const end = in + text.size();
        while (in != end) {
            const char16_t u = *in++;
            if (u < 0x80) {
                const char escape = kEscapes[u];
                if (!escape) {
                    *out++ = char(u);
                } else {
                    *out++ = '\\';
                    *out++ = escape;
                    if (escape == 'u') {
                        *out++ = '0';
                        *out++ = '0';
                        *out++ = hexDigit(u >> 4);
                        *out++ = hexDigit(u & 0xf);
                    }
                }
            } else if (u < 0x800) {
                *out++ = char(0xc0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (!QChar::isSurrogate(u)) {
                *out++ = char(0xe0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in)) {
                // Also steps over the low half, so that the next turn starts behind the pair.
                // U+1F600 arrives as D83D DE00 and leaves as F0 9F 98 80.
                const char32_t code = QChar::surrogateToUcs4(u, *in++);
                *out++ = char(0xf0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3f));
                *out++ = char(0x80 | ((code >> 6) & 0x3f));
                *out++ = char(0x80 | (code & 0x3f));
            } else {
                *out++ = '\\';
                *out++ = 'u';
                *out++ = hexDigit(u >> 12);
                *out++ = hexDigit((u >> 8) & 0xf);
                *out++ = hexDigit((u >> 4) & 0xf);
                *out++ = hexDigit(u & 0xf);
            }
        }
        *out++ = '"';
        // Until this point m_size still marks the start of the string; the bytes written through
        // the pointer count only from here on.
        m_size = out - m_out.constData();
    }

    void reserve(qsizetype extra)
    {
        if (m_out.size() - m_size >= extra)
            return;
        // Doubling keeps reallocations rare as the text grows. The other term wins while the
        // buffer is small or the request is large: the first put() asks for 1 byte and gets 4097.
        m_out.resize(std::max(m_out.size() * 2, m_size + extra + 4096));
    }
    void put(char c)
    {
        reserve(1);
        m_out.data()[m_size++] = c;
    }
    void append(QByteArrayView bytes)
    {
        reserve(bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_out.data() + m_size);
        m_size += bytes.size();
    }

    QByteArray m_out;
    // Length of the text so far, never above m_out.size(); the bytes behind it are spare room.
    qsizetype m_size = 0;
};

} // namespace

QByteArray compactJson(const QVariantList &list)
{
    Writer writer;
    writer.array(list);
    return writer.take();
}

} // namespace tessary::ai
