#pragma once

#include <QString>

namespace tessary {

// The first `limit` UTF-16 code units of `text`, one fewer when the cut would
// fall inside a surrogate pair: fixed-length cuts of user text never leave
// half a character behind. Pure; any thread.
QString leftWithoutSplitting(const QString &text, qsizetype limit);

} // namespace tessary
