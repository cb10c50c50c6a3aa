#pragma once

#include <QString>

namespace tessary {

// The first `limit` UTF-16 code units of `text`, one fewer when the cut would
// fall inside a surrogate pair: fixed-length cuts of user text never leave
// half a character behind. Pure; any thread.
QString leftWithoutSplitting(const QString &text, qsizetype limit);

// Whether `text` holds a control character (U+0000–U+001F, U+007F–U+009F) or
// half a surrogate pair. Neither survives a file name or a stored text as
// given: the C file calls cut a path at U+0000, and a lone surrogate comes
// back as "?" from UTF-8. Pure; any thread.
bool hasControlOrLoneSurrogate(const QString &text);
// `text` with every control character made a space and every lone surrogate
// made U+FFFD: a name read from a data file, stored on one line and read
// back as it was written. Pure; any thread.
QString withControlsAsSpaces(const QString &text);

// `text` as one line of plain text: line breaks, tabs and other control
// characters, the Unicode line and paragraph separators and the marks that
// turn the direction of text are shown as visible escapes (\n, \t,
// \u2028 …), so that a name chosen by someone else can neither add a line
// of its own to what the user reads nor reorder it. Pure; any thread.
QString shownOnOneLine(const QString &text);
// The visible escape of one character as shownOnOneLine writes it: \u and
// four upper-case hexadecimal digits. Pure; any thread.
QString visibleEscape(char16_t c);

} // namespace tessary
