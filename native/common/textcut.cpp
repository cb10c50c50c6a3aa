/*
 * Cuts, checks and rewrites text one UTF-16 code unit at a time. A high surrogate directly
 * followed by a low one counts as one character and is kept whole; a surrogate without its partner
 * is treated as damage. The one-line display differs: it escapes controls, separators and
 * direction marks but lets surrogates through unchanged.
 */
#include "common/textcut.h"

#include <algorithm>

namespace tessary {

QString leftWithoutSplitting(const QString &text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    // Reading at(end) stays in range because the text is longer than limit here. For "a" followed
    // by one surrogate pair (three units), limit 2 would split the pair, so end drops to 1 and "a"
    // is left.
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

bool hasControlOrLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Steps over the low half, which the next round would otherwise take for a lone one.
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

QString withControlsAsSpaces(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) {
            result[i] = u' ';
        } else if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

namespace {

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E
        || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString visibleEscape(char16_t c)
{
    return QStringLiteral("\\u") + QString::number(c, 16).rightJustified(4, u'0').toUpper();
}

QString shownOnOneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsEscape(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            if (needsEscape(c.unicode()))
                shown += visibleEscape(c.unicode());
            else
                shown += c;
        }
    }
    return shown;
}

} // namespace tessary
