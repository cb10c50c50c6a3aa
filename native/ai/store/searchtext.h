#pragma once

#include <QByteArray>
#include <QVariantList>

namespace tessary::ai {

// The text a conversation is found by: every message's "content" followed by
// a line break, case-folded and in UTF-8, byte for byte what
// QString::toCaseFolded() and toUtf8() give on the joined text (a surrogate
// without its partner becomes "?"). Written in one pass into one buffer: an
// 8 MiB conversation otherwise builds two 16 MiB strings per save.
QByteArray conversationSearchText(const QVariantList &messages);

} // namespace tessary::ai
