#include "spatial/core/echoedinput.h"

namespace tessary::spatial {

QString echoedInput(const QString &text)
{
    constexpr qsizetype limit = 64;
    return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

} // namespace tessary::spatial
