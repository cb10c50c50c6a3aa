#include "ai/store/searchtext.h"

#include <QVariantMap>
#include <array>
#include <memory>

namespace tessary::ai {

namespace {

char *putUtf8(char *out, char32_t code)
{
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xc0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        *out++ = char(0xe0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
        *out++ = char(0x80 | (code & 0x3f));
    } else {
        *out++ = char(0xf0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3f));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
        *out++ = char(0x80 | (code & 0x3f));
    }
    return out;
}

// The folding of every BMP code point, made once: a lookup instead of a call
// into Qt's tables for each of the millions of characters of a large save.
const std::array<char32_t, 0x10000> &bmpFolds()
{
    static const std::unique_ptr<std::array<char32_t, 0x10000>> folds = [] {
        auto table = std::make_unique<std::array<char32_t, 0x10000>>();
        for (char32_t code = 0; code < 0x10000; ++code)
            (*table)[code] = QChar::toCaseFolded(code);
        return table;
    }();
    return *folds;
}

// Folding is per code point: Qt's string folding has no multi-character or
// context-dependent cases. What it does with a surrogate without its partner
// depends on where it stands: before the first character that folding
// changes the text is kept as it was (and UTF-8 turns the surrogate into
// "?"), from there on it is rebuilt and the surrogate becomes U+FFFD. The
// joined text always ends with a line break, so the exception Qt makes for a
// high surrogate at the very end never applies.
char *putFolded(char *out, const QString &text, bool &changed)
{
    const std::array<char32_t, 0x10000> &folds = bmpFolds();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = in + text.size();
    while (in != end) {
        const char16_t u = *in++;
        if (u < 0x80) {
            const bool upper = u >= u'A' && u <= u'Z';
            changed = changed || upper;
            *out++ = char(upper ? u + 0x20 : u);
            continue;
        }
        char32_t code = u;
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in)) {
                code = QChar::surrogateToUcs4(u, *in++);
            } else if (changed) {
                code = QChar::ReplacementCharacter;
            } else {
                *out++ = '?';
                continue;
            }
        }
        const char32_t folded = code < 0x10000 ? folds[code] : QChar::toCaseFolded(code);
        changed = changed || folded != code;
        out = putUtf8(out, folded);
    }
    return out;
}

} // namespace

QByteArray conversationSearchText(const QVariantList &messages)
{
    const QString key = QStringLiteral("content");
    QList<QString> contents;
    contents.reserve(messages.size());
    qsizetype units = 0;
    for (const QVariant &entry : messages) {
        contents.append(entry.toMap().value(key).toString());
        units += contents.constLast().size() + 1;
    }
    // At most three bytes per UTF-16 unit: a pair of units makes four.
    QByteArray text(units * 3, Qt::Uninitialized);
    char *out = text.data();
    bool changed = false;
    for (const QString &content : std::as_const(contents)) {
        out = putFolded(out, content, changed);
        *out++ = '\n';
    }
    text.truncate(out - text.constData());
    return text;
}

} // namespace tessary::ai
